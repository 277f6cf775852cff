import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

Item {
    id: root
    width: 1000
    height: 700

    Item {
        id: contentArea
        anchors.fill: parent
        ResumeTasksDialog { id: resumeDialog }
        ChangelogDialog { id: changelogDialog }
    }

    Item {
        id: smallArea
        width: 600
        height: 500
        ChangelogDialog { id: smallChangelog }
    }

    TestCase {
        id: testCase
        name: "ResumeAndChangelog"
        // The folder of every QML test is also scanned by the module's other
        // test runner, which has stand-ins instead of the real services: there
        // every case here is skipped.
        readonly property bool realServices: typeof panelsHelper !== "undefined"
        when: windowShown

        function init() {
            if (!realServices)
                skip("needs the real services of tst_panels")
            Theme.animMs = 0
        }

        function cleanup() {
            settings.uiLanguage = ""
            changelogDialog.close()
            smallChangelog.close()
            resumeDialog.close()
            tryCompare(changelogDialog, "visible", false)
            tryCompare(resumeDialog, "visible", false)
            Theme.animMs = 120
        }

        function rowTexts(dialog) {
            const scroll = findChild(dialog.contentItem, "pendingScroll")
            const rows = []
            const column = scroll.contentChildren[0]
            for (let i = 0; i < column.children.length; ++i) {
                const row = column.children[i]
                if (!row.modelData)
                    continue
                const labels = []
                for (let j = 0; j < row.children.length; ++j) {
                    if (row.children[j].visible)
                        labels.push(row.children[j].text)
                }
                rows.push(labels.join(" | "))
            }
            return rows
        }

        // The pending-task file of a "last run" was written before the queue
        // was built: three interrupted tasks, the oldest first. Resuming
        // hands the translations to their resumer; the analysis, with no
        // resumer, stays, and the dialog says what it waits for instead of
        // closing as if all went well; discarding forgets it and the file.
        function test_aResumeFromPendingFile() {
            compare(tasks.pendingCount, 3)
            verify(panelsHelper.pendingFileExists())
            resumeDialog.open()
            tryCompare(resumeDialog, "opened", true)
            compare(resumeDialog.title, "Unfinished from last time")
            compare(rowTexts(resumeDialog), [
                "Translate paragraphs — Attention Is All You Need | Translation | 3/10",
                "Library analysis | Library analysis",
                "Translate figures — BERT | Translation | 0/4",
            ])
            tryCompare(findChild(resumeDialog.contentItem, "pendingScroll"), "height", 78)

            const before = tasks.model.count
            mouseClick(findChild(resumeDialog.contentItem, "resumeButton"))
            compare(panelsHelper.resumedCount(), 2)
            compare(tasks.model.count, before + 2)
            compare(tasks.pendingCount, 1)
            verify(panelsHelper.pendingFileExists())
            wait(50)
            verify(resumeDialog.visible)
            compare(rowTexts(resumeDialog), [
                "Library analysis | Library analysis | No model is configured. Add an API key in Settings; this work then resumes by itself.",
            ])
            verify(!findChild(resumeDialog.contentItem, "resumeButton").visible)
            mouseClick(findChild(resumeDialog.contentItem, "closeButton"))
            tryCompare(resumeDialog, "visible", false)
            compare(tasks.pendingCount, 1)

            resumeDialog.open()
            tryCompare(resumeDialog, "opened", true)
            compare(rowTexts(resumeDialog), ["Library analysis | Library analysis"])
            // The buttons of the first answer are back: click once they are laid out.
            tryVerify(() => !isPolishScheduled(findChild(resumeDialog.contentItem, "discardButton").parent))
            waitForRendering(resumeDialog.contentItem)
            mouseClick(findChild(resumeDialog.contentItem, "discardButton"))
            tryCompare(resumeDialog, "visible", false)
            compare(tasks.pendingCount, 0)
            // The resumed translations still run, so the file keeps them
            // until they end.
            verify(panelsHelper.pendingFileExists())
            tasks.cancelAll()
            tasks.clearFinished()
            tryVerify(() => !panelsHelper.pendingFileExists(), 5000)
        }

        function test_readChangelog_data() {
            return [
                { tag: "zh_CN", code: "zh_CN", title: "# Vellora 更新日志" },
                { tag: "en", code: "en", title: "# Vellora changelog" },
                { tag: "zh_TW", code: "zh_TW", title: "# Vellora 更新日志" },
                { tag: "zh", code: "zh", title: "# Vellora 更新日志" },
                { tag: "de_DE", code: "de_DE", title: "# Vellora changelog" },
            ]
        }

        function test_readChangelog(data) {
            const text = layoutSettings.readChangelog(data.code)
            compare(text.split("\n")[0], data.title)
        }

        function releases(text) {
            return text.split("\n").filter(line => line.startsWith("## "))
        }

        // The shape both files keep: the same releases, newest first, the
        // running version on top, and the same sections in each release.
        function test_changelogShape() {
            const en = layoutSettings.readChangelog("en")
            const zh = layoutSettings.readChangelog("zh_CN")
            for (const text of [en, zh]) {
                verify(text.endsWith("\n"))
                verify(text.indexOf("\t") < 0)
                verify(!/ \n/.test(text), "no trailing blanks")
                verify(!/^####/m.test(text))
            }
            for (const line of en.split("\n"))
                verify(line.length <= 80, line)

            const heads = releases(en)
            compare(releases(zh), heads)
            verify(heads.length > 0)
            const pattern = /^## v(\d+)\.(\d+)\.(\d+) — (\d{4}-\d\d-\d\d)$/
            compare(heads[0].match(pattern).slice(1, 4).join("."), settings.appVersion)
            for (let i = 1; i < heads.length; ++i) {
                const newer = heads[i - 1].match(pattern)
                const older = heads[i].match(pattern)
                verify(older, heads[i])
                const a = newer.slice(1, 4).map(Number)
                const b = older.slice(1, 4).map(Number)
                verify(a[0] > b[0] || (a[0] === b[0] && (a[1] > b[1] || (a[1] === b[1] && a[2] > b[2]))), heads[i])
                verify(newer[4] >= older[4], heads[i])
            }
            const sections = text => text.split("\n## ").map(part => (part.match(/^### /mg) || []).length)
            compare(sections(zh), sections(en))
        }

        function test_changelogDialog_data() {
            return [
                { tag: "English by Close", language: "en", heading: "Vellora changelog", escape: false },
                { tag: "Chinese by Escape", language: "zh_CN", heading: "Vellora 更新日志", escape: true },
            ]
        }

        // Every opening reads the changelog in the interface's language;
        // however it closes, the running version is stamped as seen.
        function test_changelogDialog(data) {
            layoutSettings.setLastSeenVersion("1.3.28")
            settings.uiLanguage = data.language
            changelogDialog.open()
            tryCompare(changelogDialog, "opened", true)
            compare(changelogDialog.title, "What's new in v" + settings.appVersion)
            compare(changelogDialog.width, 640)
            compare(changelogDialog.height, 520)
            const body = findChild(changelogDialog.contentItem, "body")
            const plain = body.getText(0, body.length)
            compare(plain.split(/[\n\u2029]/)[0], data.heading)
            verify(plain.indexOf("v" + settings.appVersion) > 0)
            verify(body.readOnly)
            verify(body.selectByMouse)
            // Taller than the view: it scrolls.
            const scroll = changelogDialog.contentItem
            verify(scroll.contentHeight > scroll.height)
            if (data.escape) {
                keyClick(Qt.Key_Escape)
            } else {
                keyClick(Qt.Key_End)
                verify(scroll.contentY > 0)
                mouseClick(changelogDialog.footer.standardButton(Dialog.Close))
            }
            tryCompare(changelogDialog, "visible", false)
            compare(layoutSettings.lastSeenVersion(), settings.appVersion)
        }

        // Set PANELS_SCREENSHOT_DIR to look at the dialog.
        function test_zScreenshot() {
            const dir = panelsHelper.screenshotDir()
            if (!dir)
                skip("PANELS_SCREENSHOT_DIR not set")
            changelogDialog.open()
            tryCompare(changelogDialog, "opened", true)
            // Past the buttons' first colour transition.
            wait(1000)
            grabImage(root).save(dir + "/changelog.png")
        }

        function test_changelogSizeFollowsContentArea() {
            compare(smallChangelog.width, 520)
            compare(smallChangelog.height, 420)
        }
    }
}
