import QtQuick
import QtTest
import Vellora

// A sync the account server refuses reaches the library pane of the real
// window, and goes once a sync goes through again.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowSync"
        when: windowShown

        readonly property string owner: "syncwindow@example.org"
        property var window: null

        function initTestCase() {
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Sync window", "")
            // An earlier test file's project may still be current.
            tryVerify(() => projects.currentName === "Sync window" && projects.currentRole === "owner", 20000)
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            screensHelper.failRequestsWith(0)
            screensHelper.setOnline(true)
            screensHelper.setServerRole(projects.currentId, owner, "owner")
            settings.uiLanguage = "en"
            // What a failed case left under "Edits not saved". The list
            // shrinks with each discard: read it whole first.
            for (const entry of Array.from(sync.setAside.entries))
                sync.setAside.discard(entry.key, entry.objectId)
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function syncAndWait() {
            tryCompare(sync, "syncing", false, 20000)
            sync.syncNow()
            tryCompare(sync, "syncing", false, 20000)
        }

        function libraryPane() {
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            return slot.item
        }

        function rowOfEdit(list, objectId) {
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const row = list.itemAtIndex(i)
                if (row && row.modelData.objectId === objectId)
                    return row
            }
            fail("no set-aside row for " + objectId)
        }

        // Another member added the same paper, and her entry is the one a
        // join keeps: the list of edits not saved names the title that lost
        // as the reader's own and says whose entry was kept; Restore puts it
        // back on the paper.
        function test_aJoinTellsTheReaderWhatOfHersLost() {
            const pane = libraryPane()
            const setAside = findChild(pane, "setAsideStrip")
            syncAndWait()
            const paper = "c".repeat(64)
            const mine = "ffffffff-ffff-4fff-bfff-ffffffffffff"
            verify(sync.putObject("item", mine, { title: "Sleep and memory consolidation", paperId: paper,
                                                  localPath: "/home/reader/sleep.pdf" }))
            const hers = "00000000-0000-4000-8000-000000000001"
            screensHelper.addServerItem(projects.currentId, hers, { title: "Sleep", paperId: paper,
                                                                    localPath: "/home/ann/sleep.pdf" },
                                        "ann@example.org")
            syncAndWait()
            tryVerify(() => setAside.visible)
            const list = findChild(setAside, "setAsideList")
            tryCompare(list, "count", 1)
            const row = rowOfEdit(list, hers)
            compare(findChild(row, "setAsideRowTitle").text, "Sleep")
            compare(findChild(row, "setAsideRowFields").text, "Title: Sleep and memory consolidation")
            compare(findChild(row, "setAsideRowNow").text, "In the project now: Title: Sleep")
            compare(findChild(row, "setAsideRowReason").text,
                    "Not kept: another member added this paper too, and the two entries were joined into one. "
                    + "Where they differed, that member's value was kept; Restore puts yours in its place.")
            waitForRendering(pane)
            screensHelper.shoot(window, "joined-other")
            settings.uiLanguage = "zh_CN"
            waitForRendering(pane)
            screensHelper.shoot(window, "joined-other-zh")
            settings.uiLanguage = "en"

            // The rows are made again in the language of the moment.
            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, hers), "setAsideRestore"))
            tryCompare(sync.setAside, "count", 0)
            syncAndWait()
            compare(screensHelper.serverData(projects.currentId, hers).title, "Sleep and memory consolidation")
        }

        // Two edits refused for the role (a changed title and a removal)
        // are reported once, by the set-aside list, which names the removal;
        // its rows go with Restore and Discard, and no notice speaks of them
        // afterwards. Offline, the sync error says so and promises to send
        // later what Restore put back; online again it goes.
        function test_setAsideNoticesBeforeAndAfterRestoreAndDiscard_data() {
            return [ { tag: "online", offline: false }, { tag: "offline", offline: true } ]
        }
        function test_setAsideNoticesBeforeAndAfterRestoreAndDiscard(data) {
            const pane = libraryPane()
            const setAside = findChild(pane, "setAsideStrip")
            const notice = findChild(pane, "syncNotice")
            const errorStrip = findChild(pane, "syncErrorStrip")
            syncAndWait()
            const kept = libraryModel.addPaper("Kept " + data.tag, "", "")
            const gone = libraryModel.addPaper("Gone " + data.tag, "", "")
            syncAndWait()
            compare(projects.unsyncedCount(projects.currentId), 0)

            screensHelper.setServerRole(projects.currentId, owner, "viewer")
            verify(libraryModel.updateItem(kept, { title: "Kept " + data.tag + ", retitled" }))
            libraryModel.removeItem(gone)
            syncAndWait()
            tryCompare(sync.setAside, "count", 2)
            screensHelper.setServerRole(projects.currentId, owner, "owner")
            projects.refresh()
            tryCompare(projects, "canWrite", true, 20000)

            // One report, in the set-aside list; no notice or sync error beside it.
            tryVerify(() => setAside.visible)
            compare(findChild(setAside, "setAsideTitle").text, "Edits not saved (2)")
            verify(findChild(setAside, "setAsideExplanation").visible)
            verify(!notice.visible)
            verify(!errorStrip.visible)
            const list = findChild(setAside, "setAsideList")
            tryCompare(list, "count", 2)
            const removal = rowOfEdit(list, gone)
            compare(findChild(removal, "setAsideRowTitle").text, "Removal of “Gone " + data.tag + "”")
            const reason = findChild(removal, "setAsideRowReason")
            compare(reason.text, "Not saved: you could only read this project.")
            compare(reason.wrapMode, Text.Wrap)
            // The edit is named by the paper as the list shows it, with the
            // title it would restore.
            const retitled = rowOfEdit(list, kept)
            compare(findChild(retitled, "setAsideRowTitle").text, "Kept " + data.tag)
            compare(findChild(retitled, "setAsideRowFields").text, "Title: Kept " + data.tag + ", retitled")

            if (data.offline) {
                verify(screensHelper.setOnline(false))
                syncAndWait()
                compare(sync.lastError,
                        "Pull failed: the server could not be reached; this computer may be offline.")
                tryVerify(() => errorStrip.visible)
                compare(findChild(errorStrip, "syncErrorLabel").text,
                        "Not synced: Pull failed: the server could not be reached; this computer may be offline. "
                        + "Your changes stay on this computer and are sent at the next sync.")
            }

            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, gone), "setAsideRestore"))
            tryCompare(sync.setAside, "count", 1)
            compare(sync.setAside.status, "")
            // The removal is back in force at once, synced or not.
            tryVerify(() => analysisList.visibleItemIds().indexOf(gone) < 0)
            compare(findChild(setAside, "setAsideTitle").text, "Edits not saved (1)")
            verify(!notice.visible)
            compare(errorStrip.visible, data.offline)

            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, kept), "setAsideDiscard"))
            tryCompare(sync.setAside, "count", 0)
            tryVerify(() => !setAside.visible)
            verify(!notice.visible)
            compare(errorStrip.visible, data.offline)

            if (data.offline)
                verify(screensHelper.setOnline(true))
            syncAndWait()
            compare(sync.lastError, "")
            tryVerify(() => !errorStrip.visible)
            verify(!notice.visible)
            verify(!setAside.visible)
            // The restored removal went out; the discarded title did not.
            compare(projects.unsyncedCount(projects.currentId), 0)
            tryVerify(() => analysisList.visibleItemIds().indexOf(gone) < 0)
            verify(analysisList.visibleItemIds().indexOf(kept) >= 0)
            compare(libraryModel.itemFields(kept).title, "Kept " + data.tag)
        }

        // Edits of these papers that the server refuses for the role: two
        // changes of their fields and a removal. Answers the papers' ids.
        function refuseThreeEdits(titles) {
            syncAndWait()
            const ids = titles.map(title => libraryModel.addPaper(title, "", ""))
            syncAndWait()
            screensHelper.setServerRole(projects.currentId, owner, "viewer")
            verify(libraryModel.updateItem(ids[0], { title: titles[0] + ", revised after the second review" }))
            verify(libraryModel.updateItem(ids[1], { publication: "Proceedings of the Annual Meeting of the "
                                                                  + "Cognitive Science Society" }))
            libraryModel.removeItem(ids[2])
            syncAndWait()
            tryCompare(sync.setAside, "count", 3)
            screensHelper.setServerRole(projects.currentId, owner, "owner")
            projects.refresh()
            tryCompare(projects, "canWrite", true, 20000)
            // The server's copies come back in place of the refused edits.
            syncAndWait()
            return ids
        }

        // Splits kept aside of two papers opened but not added to the
        // library: each row names its paper as its tab does, by the file's
        // name, so that the two can be told apart.
        function test_papersOutsideTheLibraryAreNamedAsTheirTabs() {
            const names = ["Spindles in sleep.pdf", "Memory replay.pdf"]
            const folder = screensHelper.makePdfFolder(names)
            for (const name of names) {
                tabs.openPaper("file://" + folder + "/" + name)
                verify(screensHelper.keepSplitAside(folder + "/" + name))
            }
            compare(tabs.nameAt(0), names[0])
            sync.setAside.reload()
            const list = findChild(libraryPane(), "setAsideList")
            tryCompare(list, "count", 2)
            const titles = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                tryVerify(() => list.itemAtIndex(i) !== null)
                titles.push(findChild(list.itemAtIndex(i), "setAsideRowTitle").text)
            }
            compare(titles.sort(), names.map(name => "Shared paragraph split of “" + name + "”").sort())
            tabs.closeAll()
        }

        // Three edits not saved in a window of the commonest laptop size:
        // the strip's explanation leaves room for the rows, and every row is
        // whole on screen, none cut at the edge of the list or of the window.
        function test_threeEditsNotSavedShowWholeAt1366x768_data() {
            return [ { tag: "English", language: "en" }, { tag: "Simplified Chinese", language: "zh_CN" } ]
        }
        function test_threeEditsNotSavedShowWholeAt1366x768(data) {
            settings.uiLanguage = data.language
            window.width = 1366
            window.height = 768
            tryCompare(window, "height", 768)
            const pane = libraryPane()
            refuseThreeEdits(["Sleep spindles and the consolidation of declarative memory in older adults",
                              "Targeted memory reactivation during slow-wave sleep",
                              "Hippocampal ripples coordinate cortical replay"])
            const strip = findChild(pane, "setAsideStrip")
            const list = findChild(strip, "setAsideList")
            tryCompare(list, "count", 3)
            waitForRendering(pane)
            screensHelper.shoot(window, "edits-not-saved-1366x768-" + data.language)
            verify(list.contentY <= list.originY)
            const listBottom = list.mapToItem(window.contentItem, 0, list.height).y
            verify(listBottom <= window.contentItem.height, "the list ends inside the window")
            for (let i = 0; i < 3; ++i) {
                const row = list.itemAtIndex(i)
                verify(row, "row " + i)
                const top = row.mapToItem(list, 0, 0).y
                verify(top >= 0 && top + row.height <= list.height + 0.5,
                       "row " + i + " at " + top + " of " + row.height + " in a list of " + list.height)
                // Every line of it whole: the title alone may be cut, with
                // its whole text in a tooltip.
                for (const name of ["setAsideRowFields", "setAsideRowNow", "setAsideRowReason"]) {
                    const text = findChild(row, name)
                    if (text && text.visible)
                        verify(!text.truncated, name + " of row " + i + " is cut: " + text.text)
                }
            }
        }

        // A live switch of the interface language reaches what the entries
        // compose (the labels of the fields, the paper's current values) as
        // well as the strip's own texts, and back.
        function test_editsNotSavedFollowALanguageSwitch() {
            const pane = libraryPane()
            const ids = refuseThreeEdits(["Sleep spindles", "Memory traces", "Ripples"])
            const list = findChild(pane, "setAsideList")
            tryCompare(list, "count", 3)
            // The rows are made again when the list is read again.
            const texts = () => {
                const row = rowOfEdit(list, ids[1])
                return ["setAsideRowFields", "setAsideRowNow", "setAsideRowReason"].map(
                    name => findChild(row, name).text)
            }
            const english = ["Source: Proceedings of the Annual Meeting of the Cognitive Science Society",
                             "In the project now: Source: (empty)",
                             "Not saved: you could only read this project."]
            compare(texts(), english)

            settings.uiLanguage = "zh_CN"
            tryVerify(() => JSON.stringify(texts()) === JSON.stringify(
                          ["来源：Proceedings of the Annual Meeting of the Cognitive Science Society",
                           "项目中现在是：来源：（空）",
                           "未保存：您在此项目中只有只读权限。"]), 5000, JSON.stringify(texts()))
            compare(findChild(pane, "setAsideTitle").text, "未保存的编辑（3）")
            screensHelper.shoot(window, "edits-not-saved-zh_CN")

            settings.uiLanguage = "en"
            tryVerify(() => JSON.stringify(texts()) === JSON.stringify(english), 5000, JSON.stringify(texts()))
        }

        // Her correction waited while the project was not listed for her
        // (an earlier version took a wrong list for her leaving it), and
        // another member changed the title after it: it is not sent again
        // over his change, and its row says why; Restore puts it over his.
        // His restore of an older title of his over hers is listed with her
        // title, and Restore puts hers back.
        function test_editsSentAgainSayWhyTheyWait() {
            const pane = libraryPane()
            const setAside = findChild(pane, "setAsideStrip")
            syncAndWait()
            const member = "bob.sync@example.org"
            screensHelper.addUser(member)
            projects.addMember(member, "editor")
            tryVerify(() => screensHelper.serverRole(projects.currentId, member) === "editor", 20000)
            const id = libraryModel.addPaper("Sleep", "e".repeat(64), "/home/reader/sleep.pdf")
            verify(id.length > 0)
            syncAndWait()
            verify(screensHelper.memberOpens(member, projects.currentId), "his machine holds the project")

            verify(screensHelper.setOnline(false))
            verify(libraryModel.updateItem(id, { title: "Sleep and memory consolidation" }))
            verify(screensHelper.setPendingAsideAsLeft())
            verify(screensHelper.setOnline(true))
            verify(screensHelper.memberEditsItem(id, { title: "Sleep, a review" }))
            syncAndWait()
            projects.refresh()
            tryVerify(() => setAside.visible)
            const list = findChild(setAside, "setAsideList")
            tryCompare(list, "count", 1)
            let row = rowOfEdit(list, id)
            compare(findChild(row, "setAsideRowFields").text, "Title: Sleep and memory consolidation")
            compare(findChild(row, "setAsideRowNow").text, "In the project now: Title: Sleep, a review")
            compare(findChild(row, "setAsideRowReason").text,
                    "Not sent again: it was changed after this edit was made, on this computer or by another "
                    + "member. Restore puts it back over that change.")
            waitForRendering(pane)
            screensHelper.shoot(window, "sent-again-held")
            settings.uiLanguage = "zh_CN"
            waitForRendering(pane)
            screensHelper.shoot(window, "sent-again-held-zh")
            settings.uiLanguage = "en"
            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, id), "setAsideRestore"))
            tryCompare(sync.setAside, "count", 0)
            syncAndWait()
            compare(screensHelper.serverData(projects.currentId, id).title, "Sleep and memory consolidation")

            verify(screensHelper.memberRestoresOver(id, "title", "Sleep (Bob's notes)"))
            syncAndWait()
            tryCompare(list, "count", 1)
            row = rowOfEdit(list, id)
            compare(findChild(row, "setAsideRowFields").text, "Title: Sleep and memory consolidation")
            compare(findChild(row, "setAsideRowNow").text, "In the project now: Title: Sleep (Bob's notes)")
            compare(findChild(row, "setAsideRowReason").text,
                    "Replaced by an edit another member sent again after yours. Restore puts yours back.")
            waitForRendering(pane)
            screensHelper.shoot(window, "restored-over")
            settings.uiLanguage = "zh_CN"
            waitForRendering(pane)
            screensHelper.shoot(window, "restored-over-zh")
            settings.uiLanguage = "en"
            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, id), "setAsideRestore"))
            tryCompare(sync.setAside, "count", 0)
            syncAndWait()
            compare(screensHelper.serverData(projects.currentId, id).title, "Sleep and memory consolidation")
            screensHelper.memberLeaves()
        }

        function test_refusedSyncShowsUntilOneGoesThrough() {
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            const strip = findChild(slot.item, "syncErrorStrip")
            verify(strip)
            syncAndWait()
            compare(sync.lastError, "")
            verify(!strip.visible)

            screensHelper.failRequestsWith(403)
            syncAndWait()
            compare(sync.lastError, "Pull failed (HTTP 403)")
            tryVerify(() => strip.visible)
            compare(findChild(strip, "syncErrorLabel").text,
                    "Not synced: Pull failed (HTTP 403). Your changes stay on this computer and are sent at the next sync.")

            // The server takes requests again: the next sync ends the message.
            screensHelper.failRequestsWith(0)
            syncAndWait()
            compare(sync.lastError, "")
            tryVerify(() => !strip.visible)
        }
    }
}
