import QtQuick
import QtTest
import Vellora

Item {
    id: top
    width: 420
    height: 600

    BlockList {
        id: pane
        width: top.width
        height: top.height
        model: paperController.blocks
        paperStatus: PaperController.Ready
        // Wired as the window wires it.
        onTranslateBlockRequested: row => translation.translateBlock(row)
    }

    SignalSpy {
        id: pageSpy
        target: pane
        signalName: "pageRequested"
    }
    SignalSpy {
        id: askSpy
        target: pane
        signalName: "askInChatRequested"
    }
    SignalSpy {
        id: segmentSpy
        target: pane
        signalName: "segmentRequested"
    }

    TestCase {
        id: testCase
        name: "BlockList"
        when: windowShown

        function list() {
            return findChild(pane, "blockListView")
        }

        function rowItem(index) {
            const l = list()
            l.positionViewAtIndex(index, 0)
            wait(0)
            const item = l.itemAtIndex(index)
            verify(item, "row " + index)
            return item
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        // Whether the part is there and in sight; a part a row does not need
        // is not built at all.
        function shown(item, name) {
            const found = findChild(item, name)
            return found !== null && found.visible
        }

        function configure(on) {
            settings.provider = "anthropic"
            settings.model = on ? "claude-test" : ""
            settings.apiKey = on ? "sk-test" : ""
            compare(settings.isConfigured, on)
        }

        function threeRows() {
            surfaces.setBlocks([
                { page: 0, kind: 1, text: "Introduction" },
                { page: 0, text: "The first paragraph has some words in it.", translation: "Der erste Absatz.",
                  status: 3 },
                { page: 1, kind: 2, text: "Figure 1: a caption", status: 4, error: "The model refused." },
            ])
            tryCompare(list(), "count", 3)
        }

        // The folder is also scanned by the window's own QML test, which
        // has no fixtures for these cases.
        function initTestCase() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            paperController.clear()
        }

        function init() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            surfaces.clearBlocks()
            translation.reset()
            paperSync.setLabels("", "")
            pane.paperStatus = PaperController.Ready
            pane.resizing = false
            pane.width = top.width
            pageSpy.clear()
            askSpy.clear()
            segmentSpy.clear()
            configure(false)
        }

        function test_emptyStates_data() {
            return [
                { tag: "no paper", status: PaperController.Empty, text: "Open a PDF to see extracted text.", button: false },
                { tag: "loading", status: PaperController.Loading, text: "Extracting paragraphs…", button: false },
                { tag: "failed", status: PaperController.Error, text: "No paragraphs (load failed).", button: false },
                { tag: "ready", status: PaperController.Ready, text: "This paper hasn't been split into paragraphs yet.",
                  button: true },
            ]
        }

        function test_emptyStates(data) {
            pane.paperStatus = data.status
            compare(child(pane, "blocksTitle").text, "Paragraphs")
            verify(child(pane, "emptyState").visible)
            verify(!list().visible)
            compare(child(pane, "emptyText").text, data.text)
            const button = child(pane, "segmentButton")
            compare(button.visible, data.button)
            if (data.button) {
                mouseClick(button)
                compare(segmentSpy.count, 1)
            }
        }

        function test_title_data() {
            return [
                { tag: "nothing translated", done: 0, title: "Paragraphs (40)" },
                { tag: "three translated", done: 3, title: "Paragraphs (40 · 3 translated)" },
            ]
        }

        function test_title(data) {
            surfaces.setManyBlocks(40, 4)
            translation.setProgress(false, data.done, 40, 0, 0)
            tryCompare(child(pane, "blocksTitle"), "text", data.title)
            verify(!child(pane, "emptyState").visible)
        }

        function test_headerCounters_data() {
            return [
                { tag: "running", busy: true, failed: 2, background: 0, progress: "translating 3/10…", failedText: "",
                  backgroundText: "" },
                { tag: "failed once idle", busy: false, failed: 2, background: 0, progress: "",
                  failedText: "2 failed", backgroundText: "" },
                { tag: "one other paper", busy: false, failed: 0, background: 1, progress: "", failedText: "",
                  backgroundText: "1 other paper translating" },
                { tag: "two other papers", busy: true, failed: 0, background: 2, progress: "translating 3/10…",
                  failedText: "", backgroundText: "2 other papers translating" },
            ]
        }

        function test_headerCounters(data) {
            translation.setProgress(data.busy, 3, 10, data.failed, data.background)
            const progress = child(pane, "progressLabel")
            const failed = child(pane, "failedLabel")
            const background = child(pane, "backgroundLabel")
            compare(progress.visible, data.progress.length > 0)
            if (progress.visible)
                compare(progress.text, data.progress)
            compare(failed.visible, data.failedText.length > 0)
            if (failed.visible)
                compare(failed.text, data.failedText)
            compare(background.visible, data.backgroundText.length > 0)
            if (background.visible)
                compare(background.text, data.backgroundText)
        }

        function test_originBadgeAndNotice() {
            const badge = child(pane, "splitOriginBadge")
            const strip = child(pane, "noticeStrip")
            verify(!badge.visible)
            verify(!strip.visible)
            // It takes no room: the paragraphs start right under the header.
            // (A strip an earlier case showed keeps its last height, hidden.)
            compare(list().parent.y, child(pane, "blocksHeader").height)
            paperSync.setLabels("Ana", "The project handed you Ana's split.")
            verify(badge.visible)
            compare(badge.text, "split by Ana")
            verify(strip.visible)
            tryVerify(() => strip.height > 12)
            compare(child(pane, "noticeText").text, "The project handed you Ana's split.")
            mouseClick(child(pane, "dismissNotice"))
            compare(paperSync.notice, "")
            verify(!strip.visible)
        }

        // Split and translation credits name their author, or, while the
        // reader's account is not known, say only that the work is shared in
        // the project: a label that reads whole, not as a name.
        function test_creditsNameOrOnlySayShared_data() {
            return [
                { tag: "named", label: "Ana", named: true, split: "split by Ana", translation: "from Ana",
                  tip: "Translated by Ana, shared through the project. Translating this paragraph yourself replaces it." },
                { tag: "not named yet", label: "shared in this project", named: false,
                  split: "shared in this project", translation: "shared in this project",
                  tip: "Shared through the project; who translated it shows once your account is known. Translating this paragraph yourself replaces it." },
            ]
        }
        function test_creditsNameOrOnlySayShared(data) {
            paperSync.setLabels(data.label, "", data.named)
            const badge = child(pane, "splitOriginBadge")
            verify(badge.visible)
            compare(badge.text, data.split)
            surfaces.setBlocks([{ page: 0, text: "A paragraph.", translation: "Ein Absatz.", status: 3,
                                  origin: data.label, unattributed: !data.named }])
            tryCompare(list(), "count", 1)
            const origin = child(rowItem(0), "originBadge")
            compare(origin.text, data.translation)
            compare(origin.toolTip, data.tip)
            paperSync.setLabels("", "")
        }

        // A paper whose saved split cannot be read: the notice over the pane
        // says what the pane shows, no paragraphs with the button to segment,
        // then the fresh split once the reader has segmented. The word about
        // the paper's translations stands beside it.
        function test_unreadSplitNoticeMatchesThePane() {
            const url = surfaces.pdfWithUnreadSplit()
            verify(url.toString().length > 0, "a split file that cannot be read")
            paperController.openPdf(url)
            tryCompare(paperController, "status", PaperController.Ready, 120000)
            surfaces.makeSplitReadable()
            const noticeText = child(pane, "noticeText")
            verify(child(pane, "noticeStrip").visible)
            compare(child(pane, "emptyText").text, "This paper hasn't been split into paragraphs yet.")
            verify(child(pane, "segmentButton").visible)
            compare(noticeText.text, paperController.notice)
            verify(noticeText.text.indexOf("They are left as they are, and none are shown.") > 0, noticeText.text)
            verify(noticeText.text.indexOf("the paragraphs shown are a fresh split") < 0, noticeText.text)

            translation.setNotice("The saved translations of this paper could not be read.")
            compare(noticeText.text, paperController.notice
                    + "\nThe saved translations of this paper could not be read.")

            // As the window does with no paragraphs: segmenting starts at once.
            mouseClick(child(pane, "segmentButton"))
            compare(segmentSpy.count, 1)
            paperController.rebuildBlocks()
            tryVerify(() => list().count > 0 && !paperController.extracting, 120000)
            verify(!child(pane, "emptyState").visible)
            verify(noticeText.text.indexOf("the paragraphs shown are a fresh split") > 0, noticeText.text)
            verify(noticeText.text.indexOf("none are shown") < 0, noticeText.text)
            verify(noticeText.text.endsWith("\nThe saved translations of this paper could not be read."))

            // One dismissal takes every word of the strip away.
            mouseClick(child(pane, "dismissNotice"))
            compare(paperController.notice, "")
            compare(translation.notice, "")
            verify(!child(pane, "noticeStrip").visible)
            paperController.clear()
        }

        function test_rowLabelsAndBadges() {
            threeRows()
            const heading = rowItem(0)
            compare(child(heading, "rowCaption").text, "p.1 · heading")
            // Idle shows no badge, and an untranslated row has no toggles.
            verify(!shown(heading, "statusBadge"))
            verify(!shown(heading, "sourceToggle"))
            compare(child(heading, "sourceText").font.pixelSize, settings.paragraphFontSize + 2)

            const translated = rowItem(1)
            compare(child(translated, "rowCaption").text, "p.1 · paragraph")
            const badge = child(translated, "statusBadge")
            verify(badge.visible)
            compare(badge.text, "translated")
            compare(badge.tint, Theme.success)
            compare(child(translated, "translationText").text, "Der erste Absatz.")
            compare(child(translated, "translationText").font.pixelSize, settings.paragraphFontSize + 2)

            const caption = rowItem(2)
            compare(child(caption, "rowCaption").text, "p.2 · caption")
            verify(child(caption, "sourceText").font.italic)
            compare(child(caption, "statusBadge").text, "failed")
            compare(child(caption, "statusBadge").tint, Theme.danger)
            const failure = child(caption, "failureText")
            verify(failure.visible)
            compare(failure.text, "The model refused.")
        }

        // In a narrow pane a row with every header part showing keeps its
        // texts and badges inside the row; the title has room and shows whole.
        function test_narrowRowKeepsItsHeaderAndTextsInside() {
            pane.width = 240
            surfaces.setBlocks([
                { page: 0, text: "A paragraph long enough to wrap over several lines of the narrow pane.",
                  translation: "Ein Absatz, lang genug, um umzubrechen.", status: 3, origin: "Alexandra Example" },
            ])
            tryCompare(list(), "count", 1)
            const row = rowItem(0)
            const right = item => item.mapToItem(row, item.width, 0).x
            tryVerify(() => child(row, "statusBadge").visible && child(row, "sourceToggle").visible)
            // Once the row has laid out at the narrow width.
            const inside = item => right(item) <= row.width - 12 + 0.5
            tryVerify(() => inside(child(row, "statusBadge")), 3000, "status badge")
            tryVerify(() => right(child(row, "originBadge")) <= child(row, "statusBadge").mapToItem(row, 0, 0).x + 0.5,
                      3000, "origin badge")
            tryVerify(() => inside(child(row, "sourceText")), 3000, "source text")
            tryVerify(() => inside(child(row, "translationText")), 3000, "translation text")
            tryVerify(() => !findChild(pane, "blocksTitle").truncated, 3000, "title")
            pane.width = top.width
        }

        function test_failedRowWithoutErrorShowsNoErrorLine() {
            surfaces.setBlocks([{ page: 0, text: "Some text", status: 4 }])
            tryCompare(list(), "count", 1)
            const row = rowItem(0)
            verify(child(row, "statusBadge").visible)
            verify(!shown(row, "failureText"))
        }

        function test_sourceAndTranslationToggles() {
            threeRows()
            const row = rowItem(1)
            const source = child(row, "sourceText")
            const trans = child(row, "translationText")
            const srcToggle = child(row, "sourceToggle")
            const transToggle = child(row, "translationToggle")
            verify(source.visible && trans.visible)
            compare(srcToggle.text, "▲ Src")
            mouseClick(srcToggle)
            compare(row.sourceVisible, false)
            verify(!source.visible)
            compare(srcToggle.text, "▼ Src")
            // Hiding both halves shows the source.
            mouseClick(transToggle)
            compare(transToggle.text, "▼ Trans")
            verify(!trans.visible)
            verify(source.visible)
            mouseClick(transToggle)
            verify(trans.visible)
            verify(!source.visible)
        }

        function test_untranslatedRowAlwaysShowsItsSource() {
            surfaces.setBlocks([{ page: 0, text: "Only source", sourceVisible: false }])
            tryCompare(list(), "count", 1)
            const row = rowItem(0)
            verify(child(row, "sourceText").visible)
            verify(!shown(row, "sourceToggle"))
            verify(!shown(row, "translationToggle"))
        }

        // A paper switch builds every row in sight at once, so a row builds
        // only the parts its paragraph needs; a translation that streams in
        // later brings its parts with it.
        function test_untranslatedRowsBuildNoTranslationParts() {
            surfaces.setBlocks([{ page: 0, text: "First paragraph" }, { page: 0, text: "Second paragraph" }])
            tryCompare(list(), "count", 2)
            const parts = ["sourceToggle", "translationToggle", "originBadge", "statusBadge", "translationText",
                           "failureText"]
            for (let index = 0; index < 2; ++index) {
                const row = rowItem(index)
                for (const name of parts)
                    compare(findChild(row, name), null, name + " of row " + index)
            }
            surfaces.streamTranslation(1, "Zweiter", 2)
            const row = rowItem(1)
            compare(child(row, "statusBadge").text, "translating")
            compare(child(row, "translationText").text, "Zweiter")
            verify(child(row, "translationText").visible)
            verify(child(row, "sourceToggle").visible)
            compare(findChild(rowItem(0), "translationText"), null)
            surfaces.streamTranslation(1, " Absatz", 3)
            compare(child(row, "translationText").text, "Zweiter Absatz")
            compare(child(row, "statusBadge").text, "translated")
        }

        // A row shows its source as plain text and builds the editor that
        // takes a selection only once the pointer comes over it: a paper
        // switch builds every row in sight at once. The editor lies on the
        // text where it stood, and the row keeps its height.
        function test_sourceEditorIsBuiltWhenThePointerComesOver() {
            threeRows()
            const row = rowItem(1)
            compare(findChild(row, "sourceEditor"), null)
            const text = child(row, "sourceText")
            const height = row.height
            mouseMove(row, row.width / 2, row.height / 2)
            tryVerify(() => findChild(row, "sourceEditor") !== null)
            const editor = child(row, "sourceEditor")
            compare(editor.text, text.text)
            compare(editor.mapToItem(row, 0, 0), text.mapToItem(row, 0, 0))
            compare(editor.height, text.height)
            compare(row.height, height)
            compare(text.opacity, 0)
            // The reader's selection is the editor's.
            mouseDrag(editor, 2, 4, editor.positionToRectangle(9).x - 2, 0)
            verify(editor.selectedText.length > 0)
            compare(findChild(rowItem(0), "sourceEditor"), null)
            // A touch, which never hovers, builds it with its press.
            const touched = rowItem(2)
            compare(findChild(touched, "sourceEditor"), null)
            const touch = touchEvent(touched)
            touch.press(0, touched, touched.width / 2, touched.height / 2).commit()
            touch.release(0, touched, touched.width / 2, touched.height / 2).commit()
            tryVerify(() => findChild(touched, "sourceEditor") !== null)
        }

        function openMenuOn(index, x, y) {
            const row = rowItem(index)
            const source = child(row, "sourceText")
            const p = source.mapToItem(row, x, y)
            mousePress(row, p.x, p.y, Qt.RightButton)
            mouseRelease(row, p.x, p.y, Qt.RightButton)
            const menu = child(pane, "blockMenu")
            tryCompare(menu, "opened", true)
            return menu
        }

        function closeMenu(menu) {
            menu.close()
            tryCompare(menu, "opened", false)
        }

        function test_splitOffsetFollowsThePress() {
            threeRows()
            const source = rowItem(1).editor()
            // Inside the text.
            let menu = openMenuOn(1, source.positionToRectangle(10).x + 1, 4)
            compare(menu.splitOffset, 10)
            verify(child(menu, "splitItem").enabled)
            closeMenu(menu)
            // Before the first character and after the last one.
            menu = openMenuOn(1, 0, 2)
            compare(menu.splitOffset, -1)
            verify(!child(menu, "splitItem").enabled)
            closeMenu(menu)
            menu = openMenuOn(1, source.width - 1, source.height - 2)
            compare(menu.splitOffset, -1)
            closeMenu(menu)
        }

        function test_splitMergeDelete() {
            threeRows()
            const source = rowItem(1).editor()
            let menu = openMenuOn(1, source.positionToRectangle(10).x + 1, 4)
            child(menu, "splitItem").triggered()
            closeMenu(menu)
            tryCompare(list(), "count", 4)
            compare(rowItem(1).text, "The first")

            menu = openMenuOn(0, 4, 4)
            verify(!child(menu, "mergePreviousItem").enabled)
            verify(child(menu, "mergeNextItem").enabled)
            closeMenu(menu)

            menu = openMenuOn(3, 4, 4)
            verify(child(menu, "mergePreviousItem").enabled)
            verify(!child(menu, "mergeNextItem").enabled)
            closeMenu(menu)

            menu = openMenuOn(2, 4, 4)
            child(menu, "mergePreviousItem").triggered()
            closeMenu(menu)
            tryCompare(list(), "count", 3)
            compare(rowItem(1).text.indexOf("The first"), 0)

            menu = openMenuOn(0, 4, 4)
            child(menu, "deleteItem").triggered()
            closeMenu(menu)
            tryCompare(list(), "count", 2)
            compare(rowItem(0).text.indexOf("The first"), 0)
        }

        // A new split of the paper arrives while the menu is open: it
        // numbers its paragraphs afresh, so the paragraph pressed on is no
        // longer there, and no entry acts on the one now under its number.
        function test_menuOfAReplacedParagraphActsOnNothing_data() {
            return [
                { tag: "delete", item: "deleteItem" },
                { tag: "split here", item: "splitItem" },
                { tag: "merge with next", item: "mergeNextItem" },
            ]
        }

        function test_menuOfAReplacedParagraphActsOnNothing(data) {
            threeRows()
            const source = rowItem(1).editor()
            const menu = openMenuOn(1, source.positionToRectangle(10).x + 1, 4)
            const arrived = ["Abstract: we study sleep.", "1 Introduction to the question", "2 Methods and data",
                             "3 Results"]
            surfaces.setBlocks(arrived.map(text => ({ page: 0, text: text })))
            tryCompare(list(), "count", 4)
            tryCompare(menu, "opened", false)
            const notice = child(pane, "noticeText")
            verify(notice.text.indexOf("no longer there") >= 0, notice.text)

            // An entry reached all the same changes nothing either.
            child(menu, data.item).triggered()
            compare(list().count, 4)
            for (let i = 0; i < arrived.length; ++i)
                compare(rowItem(i).text, arrived[i])

            // The paragraph still there is acted on as before, and the word goes.
            const again = openMenuOn(1, 4, 4)
            compare(notice.text, "")
            verify(!child(pane, "noticeStrip").visible)
            child(again, "deleteItem").triggered()
            closeMenu(again)
            tryCompare(list(), "count", 3)
            compare(rowItem(1).text, arrived[2])
        }

        function test_translateOneParagraph_data() {
            return [
                { tag: "idle", status: 0, enabled: true },
                { tag: "queued", status: 1, enabled: false },
                { tag: "translating", status: 2, enabled: false },
                { tag: "translated", status: 3, enabled: true },
                { tag: "failed", status: 4, enabled: true },
                { tag: "skipped", status: 5, enabled: true },
            ]
        }

        function test_translateOneParagraph(data) {
            surfaces.setBlocks([{ page: 0, text: "First" }, { page: 2, text: "Second paragraph", status: data.status }])
            tryCompare(list(), "count", 2)
            let menu = openMenuOn(1, 4, 4)
            // No model configured: offered all the same, so that the service
            // can say what is missing.
            compare(child(menu, "translateItem").enabled, data.enabled)
            closeMenu(menu)
            configure(true)
            menu = openMenuOn(1, 4, 4)
            const item = child(menu, "translateItem")
            compare(item.enabled, data.enabled)
            if (data.enabled) {
                item.triggered()
                compare(translation.translatedRows, [1])
            }
            child(menu, "askItem").triggered()
            compare(askSpy.count, 1)
            compare(askSpy.signalArguments[0][0], "Second paragraph")
            compare(askSpy.signalArguments[0][1], 2)
            closeMenu(menu)
        }

        function test_showPageAndShowRow() {
            // Five paragraphs per page, and page 7 has none.
            const rows = []
            for (let i = 0; i < 200; ++i) {
                const page = Math.floor(i / 5)
                rows.push({ page: page >= 7 ? page + 1 : page, text: "Paragraph " + i + " with a little text." })
            }
            surfaces.setBlocks(rows)
            tryCompare(list(), "count", 200)
            const l = list()
            pane.showPage(3)
            compare(l.indexAt(l.width / 2, l.contentY + 1), 15)
            verify(!pane.syncEnabled)
            wait(0)
            verify(pane.syncEnabled)
            // Moving for the host reports nothing back.
            wait(50)
            compare(pageSpy.count, 0)
            // A page without paragraphs brings the next page's first one.
            pane.showPage(7)
            compare(l.indexAt(l.width / 2, l.contentY + 1), 35)
            // Past the last paragraph's page: nothing moves.
            const y = l.contentY
            pane.showPage(500)
            compare(l.contentY, y)
            pane.showRow(-1)
            compare(l.contentY, y)
            pane.showRow(120)
            compare(l.indexAt(l.width / 2, l.contentY + 1), 120)
            wait(50)
            compare(pageSpy.count, 0)
        }

        function test_scrollingReportsEachNewPageOnce() {
            surfaces.setManyBlocks(100, 5)
            tryCompare(list(), "count", 100)
            const l = list()
            l.contentY = l.originY
            wait(0)
            pageSpy.clear()
            pane.lastReportedPage = -1
            l.contentY = l.originY + 2
            compare(pageSpy.count, 1)
            compare(pageSpy.signalArguments[0][0], 0)
            // Within the page: nothing new.
            l.contentY = l.originY + 10
            compare(pageSpy.count, 1)
            // Onto another page.
            pane.showRow(12)
            wait(0)
            l.contentY += 1
            compare(pageSpy.count, 2)
            compare(pageSpy.signalArguments[1][0], 2)
        }

        function test_resizingRewrapsLaterAndReportsNothing() {
            surfaces.setManyBlocks(100, 5)
            tryCompare(list(), "count", 100)
            const l = list()
            wait(0)
            compare(pane.layoutWidth, l.width)
            pane.resizing = true
            pageSpy.clear()
            pane.lastReportedPage = -1
            pane.width = 300
            // The rows keep their width until the timer runs.
            compare(pane.layoutWidth, 420)
            verify(child(pane, "rewrapTimer").running)
            tryCompare(pane, "layoutWidth", 300)
            // Re-wrapping moves the top row, but a relayout is not the reader.
            l.contentY += 200
            compare(pageSpy.count, 0)
            pane.width = 360
            pane.resizing = false
            compare(pane.layoutWidth, 360)
            verify(!child(pane, "rewrapTimer").running)
        }

        function test_fiveThousandParagraphsBuildOnlyVisibleRows() {
            surfaces.setManyBlocks(5000, 8)
            tryCompare(list(), "count", 5000)
            const l = list()
            let most = 0
            for (let step = 0; step < 40; ++step) {
                l.contentY = l.originY + step * (l.contentHeight / 40)
                wait(0)
                let built = 0
                for (let i = 0; i < l.contentItem.children.length; ++i) {
                    if (l.contentItem.children[i].visible)
                        ++built
                }
                most = Math.max(most, built)
            }
            verify(most > 3)
            verify(most < 60, most + " rows built")
            pane.showRow(4999)
            wait(0)
            verify(l.itemAtIndex(4999))
        }

        function test_keysScrollOnceFocused() {
            surfaces.setManyBlocks(100, 5)
            tryCompare(list(), "count", 100)
            const l = list()
            l.contentY = l.originY
            // A click gives the pane the keyboard.
            mouseClick(rowItem(0), 5, 5)
            verify(pane.activeFocus)
            const y = l.contentY
            keyClick(Qt.Key_PageDown)
            verify(l.contentY > y)
            keyClick(Qt.Key_Home)
            compare(l.contentY, l.originY)
        }
    }
}
