import QtQuick
import QtTest
import Vellora

// The window's wiring of the outline pane and the page-reading dialog: an
// outline click moves the page view and the paragraph list, and the
// toolbar's "Read with vision" opens the dialog on the page in view.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowReading"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            // QML warnings name their file; Qt's own start-up notes do not.
            failOnWarning(/qrc:|file:|ReferenceError|TypeError/)
            // No welcome tour or changelog over the window.
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1400, "height": 900 })
            verify(window)
            paperController.openPdf(workspaceHelper.writePdf("outline-window.pdf", 4))
            tryCompare(paperController, "status", PaperController.Ready)
            tryVerify(() => window.pdfView && window.pdfView.pageRows > 0, 5000)
        }

        function cleanup() {
            vision.cancel()
            if (window)
                window.destroy()
            window = null
            paperController.clear()
            settings.apiKey = ""
        }

        function test_outlineClickMovesBothViews() {
            const slot = window.paneRow.pane("toc")
            slot.visible = true
            tryVerify(() => slot.item !== null)
            verify(findChild(slot.item, "tocHeader") !== null) // the sidebar, not the "not available" face
            slot.item.sectionClicked(-1, 2)
            tryCompare(window.pdfView, "currentPage", 2, 5000)
        }

        function test_readWithVisionOpensTheDialog() {
            settings.provider = "anthropic-compatible"
            settings.model = "m"
            settings.baseUrl = "http://127.0.0.1:9"
            settings.apiKey = "k"
            const button = findChild(window, "visionBtn")
            tryCompare(button, "enabled", true)
            // Made when first asked for.
            verify(!findChild(window, "visionDialog"))
            button.clicked()
            const dialog = findChild(window, "visionDialog")
            verify(dialog)
            tryCompare(dialog, "visible", true)
            compare(dialog.pdfView, window.pdfView)
            tryCompare(vision, "page", window.pdfView.currentPage, 5000)
            // Nothing listens there: the read fails and the window's banner says so.
            tryCompare(vision, "status", VisionService.Failed, 10000)
            const banner = findChild(window, "errorBanner")
            verify(banner.visible)
            compare(banner.text, "Vision: " + vision.lastError)
        }

        // Without a model, asking for a paragraph's translation says what
        // is missing, every time it is asked.
        function test_translateWithoutAModelSaysWhatIsMissing() {
            settings.apiKey = ""
            verify(!settings.isConfigured)
            paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 0, 10000)
            const blocks = window.paneRow.pane("blocks").item
            verify(blocks)
            const banner = findChild(window, "errorBanner")
            for (let attempt = 0; attempt < 2; ++attempt) {
                window.hideError()
                blocks.translateBlockRequested(0)
                verify(banner.visible, "attempt " + (attempt + 1))
                compare(banner.text, "Translation: LLM is not configured. Open Settings to add a model and API key.")
            }
        }

        // A citation clicked in the interpretation pane moves the paragraph
        // list to the cited paragraph and selects the quote in it, found
        // despite the model's own spacing and case, and marks the paragraph
        // on its page.
        function test_citationMarksTheParagraphAndThePage() {
            // Shown, so that the page view reports the page it lands on.
            window.visible = true
            paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 0, 10000)
            const blocks = window.paneRow.pane("blocks").item
            const list = findChild(blocks, "blockListView")
            const model = paperController.blocks
            // The paragraph under the page's first heading.
            const row = model.firstRowOnPage(2) + 1
            verify(row > 1)
            compare(model.pageOfRow(row), 2)
            list.positionViewAtIndex(row, ListView.Beginning)
            tryVerify(() => list.itemAtIndex(row) !== null)
            const text = list.itemAtIndex(row).text
            const words = text.split(/\s+/).slice(1, 5)
            verify(words.length === 4, text)
            const quote = "  " + words.join("   ").toUpperCase() + " "
            const blockId = list.itemAtIndex(row).model.blockId
            list.positionViewAtBeginning()

            // The interpretation pane is built when first shown.
            const analysis = window.paneRow.pane("analysis")
            analysis.visible = true
            tryVerify(() => analysis.item !== null)
            analysis.item.evidenceRequested(3, blockId, quote)
            compare(blocks.markedRow, row)
            tryVerify(() => list.itemAtIndex(row) !== null)
            const delegate = list.itemAtIndex(row)
            verify(findChild(delegate, "passageMark").visible)
            compare(delegate.sourceItem.selectedText.split(/\s+/).join(" ").toUpperCase(), words.join(" ").toUpperCase())
            tryCompare(window.pdfView, "currentPage", 2, 5000)
            // Once the page view has landed, the list still shows the cited
            // paragraph rather than the top of its page.
            tryCompare(window.readingPane, "readingPage", 2, 5000)
            wait(100)
            compare(list.indexAt(list.width / 2, list.contentY + 1), row)
            compare(window.pdfView.passage.page, 2)
            verify(window.pdfView.passage.rect.width > 0)

            // A quote the paragraph does not hold still marks the paragraph.
            window.paneRow.pane("analysis").item.evidenceRequested(3, blockId, "nowhere in this text")
            compare(blocks.markedRow, row)
            compare(list.itemAtIndex(row).sourceItem.selectedText, "")
            // A changed split drops the mark rather than move it to another paragraph.
            model.removeBlock(0)
            compare(blocks.markedRow, -1)
        }

        // During a translation, a paragraph that lands above the view grows
        // while the pointer rests on a paragraph below it: that paragraph
        // stays under the pointer, and the context menu opened on it acts on
        // it, even when the rows have moved by the time an entry is chosen.
        function test_pointedParagraphStaysAndTheMenuActsOnIt() {
            window.visible = true
            settings.provider = "anthropic-compatible"
            settings.model = "stand-in"
            settings.baseUrl = workspaceHelper.streamingModel("Übersetzt. ".repeat(80), 48, 2)
            settings.apiKey = "k"
            settings.grobidEnabled = false
            paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 6 && !paperController.extracting, 10000)
            const blocks = window.paneRow.pane("blocks").item
            const list = findChild(blocks, "blockListView")
            const model = paperController.blocks
            // The paper's place is put back once it has settled; the list
            // follows the page view then.
            tryCompare(window.readingPane, "restorePending", false, 5000)
            waitForRendering(list, 5000)
            // The third paragraph at the top, its first lines above the view.
            list.positionViewAtIndex(2, ListView.Beginning)
            list.contentY += 10
            waitForRendering(list, 5000)
            const top = list.indexAt(list.width / 2, list.contentY + 1)
            compare(top, 2)
            const x = list.width / 2
            const topRow = list.itemAtIndex(top)
            const y = topRow.y + topRow.height - list.contentY + list.spacing + 10
            verify(y < list.height, "the pointer over a row below the top one, at " + y)
            waitForRendering(list, 5000)
            // Into the window, then over the row.
            mouseMove(window.contentItem, 5, 5)
            mouseMove(list, x, y)
            const rowAtPointer = () => list.itemAtIndex(list.indexAt(x, list.contentY + y))
            tryVerify(() => rowAtPointer() && Qt.colorEqual(rowAtPointer().color, Theme.hover), 3000, "hovered")
            // A row builds its editor when first hovered; it may settle first.
            waitForRendering(list, 3000)
            const pointed = list.indexAt(x, list.contentY + y)
            verify(pointed > top)
            const before = list.itemAtIndex(pointed).y - list.contentY
            const topHeight = topRow.height

            translation.translateBlock(top)
            tryVerify(() => list.itemAtIndex(top).translation.length > 0 && !translation.busy, 20000,
                      "the translation lands")
            verify(list.itemAtIndex(top).height > topHeight + 50, "the row above grew")
            waitForRendering(list, 3000)
            compare(list.indexAt(x, list.contentY + y), pointed)
            fuzzyCompare(list.itemAtIndex(pointed).y - list.contentY, before, 1)

            const pointedId = list.itemAtIndex(pointed).model.blockId
            const pointedText = list.itemAtIndex(pointed).text
            const previousId = list.itemAtIndex(pointed - 1).model.blockId
            const previousText = list.itemAtIndex(pointed - 1).text
            mouseClick(list, x, y, Qt.RightButton)
            const menu = findChild(blocks, "blockMenu")
            tryCompare(menu, "opened", true)
            // Rows above change while the menu is open: two of them join.
            verify(model.mergeWithNext(0))
            const item = findChild(menu, "mergePreviousItem")
            verify(item && item.enabled)
            item.triggered()
            compare(model.rowForBlockId(pointedId), -1)
            const merged = model.rowForBlockId(previousId)
            verify(merged > 0)
            // The view takes the model's changes in at its next layout.
            const joined = previousText + " " + pointedText
            tryVerify(() => list.itemAtIndex(merged) !== null && list.itemAtIndex(merged).text === joined, 3000,
                      "the pressed paragraph joined the one before it")
        }

        // A file that is no PDF keeps saying why in its tab once the banner
        // has gone, instead of leaving an empty grey page.
        function test_unreadablePdfKeepsItsReasonInTheTab() {
            paperController.openPdf(workspaceHelper.writeTextFile("broken.pdf"))
            tryCompare(paperController, "status", PaperController.Error, 10000)
            verify(paperController.errorString.length > 0)
            window.hideError()
            const face = findChild(window, "openFailedState")
            verify(face.visible)
            verify(!findChild(window, "emptyState").visible)
            compare(findChild(face, "openFailedReason").text, paperController.errorString)
            compare(findChild(face, "openFailedFile").text, "broken.pdf")
        }
    }

    // Its own case: pages still being decoded when their paper closes make
    // Qt PDF warn, which the case above counts as a failure.
    TestCase {
        name: "WindowReadingPosition"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            failOnWarning(/ReferenceError|TypeError/)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1366, "height": 768 })
            verify(window)
        }

        function cleanup() {
            tabs.closeAll()
            if (window)
                window.destroy()
            window = null
            paperController.clear()
        }

        // The page a row of the page table starts at, in view pixels.
        function rowTop(page) {
            const view = window.pdfView
            const table = window.readingPane._flick()
            let y = 0
            for (let row = 0; row < page; ++row)
                y += view.pageSizeAt(row).height * view.renderScale + table.rowSpacing
            return y
        }
        function openAndLayOut(url) {
            tabs.openPaper(url)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryVerify(() => window.pdfView.pageRows === 6 && window.pdfView.pageSizeAt(3).height > 1, 5000)
        }
        // The counter names the page the view stands at, and a jump to the
        // first page, as an outline entry or a "p1" chip asks for it, moves
        // the view there at the first request.
        function expectPageThenJumpToFirst(what, into, page, jump) {
            const readout = findChild(window, "readout")
            tryVerify(() => Math.abs(window.pdfView.viewportY - into) < 1, 5000, what + ": the position comes back")
            // The long counter or, when the toolbar is short of room, the short one.
            const counter = new RegExp("^(page )?" + (page + 1) + " / 6")
            tryVerify(() => counter.test(readout.text), 5000, what + ": " + readout.text)
            compare(window.readingPane.readingPage, page, what)
            jump()
            tryVerify(() => window.pdfView.viewportY < rowTop(1), 3000,
                      what + ": the first jump moves the view, at " + window.pdfView.viewportY)
            tryVerify(() => /^(page )?1 \/ 6/.test(readout.text), 3000, what + ": " + readout.text)
        }
        // Where the view stands scrolled to the last page: its top, or as
        // far down as the view goes when the page is shorter than the view.
        // The reading page once the rows at the end have loaded and the
        // tracker has looked at them: the first look after a scroll may
        // find the last page not laid out yet and name the one before.
        function settledPageAtTheEnd() {
            const tracker = findChild(window.readingPane, "pageTracker")
            const table = window.readingPane._flick()
            tryVerify(() => window.readingPane.readingPage >= 4 && !tracker.lookingAgain
                          && table.itemAtCell(Qt.point(0, 5)) !== null, 5000, "scrolled to the end")
            return window.readingPane.readingPage
        }
        function lastPageTop() {
            const table = window.readingPane._flick()
            return Math.min(rowTop(5) + 40, table.contentHeight - table.height)
        }

        // The pages of the paper shown sit in a column as wide as they are
        // (or as the view), whatever the width of the paper shown before:
        // a column left at the other paper's width shows the page off its
        // centre, its left edge cut off or a margin beside it.
        function expectColumnFitsThePages(what, pageWidth) {
            const table = window.readingPane._flick()
            const view = window.pdfView
            tryCompare(view.pageSizeAt(0), "width", pageWidth, 5000, what)
            // Zoomed in, the pages are wider than the view.
            view.renderScale = 2
            verify(table.width > 0 && table.width < 2 * pageWidth, "a view of " + table.width)
            const want = 2 * pageWidth
            tryVerify(() => table.itemAtCell(0, 0) !== null, 5000, what)
            tryVerify(() => Math.abs(table.itemAtCell(0, 0).width - want) < 1, 3000,
                      what + ": a column of " + table.itemAtCell(0, 0).width + " for pages of " + want)
            compare(view.pageDisplayWidth, pageWidth * view.renderScale, what)
            // Its pages drawn before the next paper replaces it: a page
            // still being decoded when its paper closes can bring Qt down.
            tryVerify(pagesDrawn, 15000, what + ": no page is being decoded")
            wait(300)
        }
        function pagesDrawn() {
            return pageImagesInSight().every(image => image.status !== Image.Loading)
        }
        function pageImagesInSight() {
            const table = window.readingPane._flick()
            const images = []
            for (let row = 0; row < window.pdfView.pageRows; ++row) {
                const holder = table.itemAtCell(0, row)
                if (holder)
                    images.push(findChild(holder, "pageImage"))
            }
            return images
        }
        // Every page in sight of the paper shown has its picture, none
        // left white by a failed drawing.
        function expectPagesInSightDrawn(what) {
            tryVerify(() => pageImagesInSight().length > 0 && pagesDrawn(), 10000, what)
            for (const image of pageImagesInSight())
                compare(image.status, Image.Ready, what + ": " + image.source)
        }
        // Papers of different page widths in two tabs, switched between.
        function test_tabSwitchBetweenPageWidths() {
            window.visible = true
            const wide = workspaceHelper.writeLandscapePdf("wide.pdf", 2)
            const narrow = workspaceHelper.writePdf("narrow.pdf", 2)
            tabs.openPaper(wide)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            expectColumnFitsThePages("wide", 792)
            tabs.openPaper(narrow)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            expectColumnFitsThePages("narrow", 612)
            tabs.activatePaper(0)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            expectColumnFitsThePages("wide again", 792)
        }

        // A switch between two open papers loads no document: the view of
        // the paper switched to was kept, and shows at once the page, zoom
        // and counter it was left with, the other paper's included.
        function test_switchKeepsEachPapersDocumentAndPlace() {
            tabs.closeAll()
            window.visible = true
            const a = workspaceHelper.writePdf("keep-a.pdf", 6)
            const b = workspaceHelper.writePdf("keep-b.pdf", 3)
            openAndLayOut(a)
            const viewOfA = window.pdfView
            tryVerify(() => window.readingPane.readingKey.length > 0, 5000, "saving positions for the paper")
            viewOfA.renderScale = 1.2
            const into = lastPageTop()
            viewOfA.viewportY = into
            const page = settledPageAtTheEnd()
            tabs.openPaper(b)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryVerify(() => window.pdfView.pageRows === 3, 5000)
            const viewOfB = window.pdfView
            verify(viewOfB !== viewOfA)
            const stack = findChild(window, "paperViews")
            verify(stack)
            const loads = stack.documentLoads
            const readout = findChild(window, "readout")

            for (let round = 0; round < 2; ++round) {
                tabs.activatePaper(0)
                compare(window.pdfView, viewOfA)
                verify(viewOfA.visible && !viewOfB.visible)
                compare(viewOfA.document.source.toString(), a.toString())
                compare(viewOfA.pageRows, 6)
                compare(viewOfA.renderScale, 1.2)
                fuzzyCompare(viewOfA.viewportY, into, 1)
                tryCompare(window.readingPane, "readingPage", page, 2000)
                tryVerify(() => new RegExp("^(page )?" + (page + 1) + " / 6").test(readout.text), 2000, readout.text)
                expectPagesInSightDrawn("the first paper, round " + round)

                tabs.activatePaper(1)
                compare(window.pdfView, viewOfB)
                verify(viewOfB.visible && !viewOfA.visible)
                compare(viewOfB.document.source.toString(), b.toString())
                compare(viewOfB.renderScale, 1)
                tryVerify(() => /^(page )?1 \/ 3/.test(readout.text), 2000, readout.text)
                expectPagesInSightDrawn("the second paper, round " + round)
            }
            compare(stack.documentLoads, loads, "a switch loaded a document again")

            // A closed tab's view goes with its document; the other stays.
            tabs.closePaper(0)
            compare(window.pdfView, viewOfB)
            tabs.openPaper(a)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            compare(stack.documentLoads, loads + 1)
            verify(window.pdfView !== viewOfA)
            tryVerify(() => window.pdfView.pageRows === 6, 5000)
        }

        function test_readerMoveWinsOverTheKeptPlace_data() {
            const moves = [
                { name: "outline entry", move: () => window.paneRow.showSection(0), toTop: true },
                { name: "p1 chip", move: () => window.paneRow.showEvidence(1, -1, ""), toTop: true },
                { name: "Home key", move: () => keyClick(Qt.Key_Home), toTop: true },
                // Ten notches up, a thousand pixels, as the page's wheel area
                // hands them to the pane.
                { name: "wheel", move: () => window.readingPane.handleWheel({ modifiers: Qt.NoModifier,
                      angleDelta: Qt.point(0, 1200), pixelDelta: Qt.point(0, 0), accepted: false }), toTop: false },
            ]
            const rows = []
            for (const loaded of [false, true]) {
                for (const m of moves)
                    rows.push({ tag: m.name + (loaded ? ", once loaded" : ", while loading"), move: m.move,
                                toTop: m.toTop, loaded: loaded })
            }
            return rows
        }

        // Switched back to a paper, the place kept for it is put back once
        // its pages settle. A move of the reader's in the meantime, while the
        // paper loads (its id not known yet) or right after it has, wins over
        // that place and is the place saved for the paper.
        function test_readerMoveWinsOverTheKeptPlace(data) {
            window.visible = true
            window.requestActivate()
            const a = workspaceHelper.writePdf("moved-a.pdf", 6)
            const b = workspaceHelper.writePdf("moved-b.pdf", 3)
            openAndLayOut(a)
            tryVerify(() => window.readingPane.readingKey.length > 0, 5000, "saving positions for the paper")
            const into = lastPageTop()
            window.pdfView.viewportY = into
            tabs.openPaper(b)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryVerify(() => window.pdfView.pageRows === 3, 5000)
            window.readingPane.pdfViewport.forceActiveFocus()

            let pendingAtMove = false
            if (data.loaded) {
                // Delivered in the same turn as the paper's paragraphs, which
                // set the restore off again.
                const onStatus = () => {
                    if (paperController.status !== PaperController.Ready)
                        return
                    paperController.statusChanged.disconnect(onStatus)
                    pendingAtMove = window.readingPane.restorePending
                    data.move()
                }
                paperController.statusChanged.connect(onStatus)
                tabs.activatePaper(0)
                compare(paperController.status, PaperController.Loading)
            } else {
                tabs.activatePaper(0)
                compare(paperController.status, PaperController.Loading)
                compare(paperController.paperId, "")
                pendingAtMove = window.readingPane.restorePending
                data.move()
            }
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            verify(pendingAtMove, "the move came while the restore was waiting")
            // A jump lands when the page table lays itself out, a frame or
            // more after the move; the place is read once it has, and once
            // no restore waits that could still undo it.
            if (data.toTop)
                tryVerify(() => window.pdfView.viewportY < rowTop(1), 5000,
                          "the jump lands, the view at " + window.pdfView.viewportY)
            tryCompare(window.readingPane, "restorePending", false, 5000)

            const y = window.pdfView.viewportY
            if (data.toTop)
                verify(y < rowTop(1), "the view went back to " + y)
            else
                fuzzyCompare(y, into - 1000, 1)
            tryVerify(() => Math.abs(layoutSettings.readingPosition(paperController.paperId) - window.pdfView.viewportY) < 1,
                      5000, "saved " + layoutSettings.readingPosition(paperController.paperId))
        }

        function test_counterAndJumpsAgreeAfterSwitchAndRestart_data() {
            return [
                { tag: "outline entry", jump: () => window.paneRow.showSection(0) },
                { tag: "p1 chip", jump: () => window.paneRow.showEvidence(1, -1, "") },
            ]
        }

        // After a tab switch, and after a restart, the toolbar's counter
        // names the page the view shows, and the first jump to another page
        // moves the view, not only the paragraph list.
        function test_counterAndJumpsAgreeAfterSwitchAndRestart(data) {
            tabs.closeAll()
            window.visible = true
            const a = workspaceHelper.writePdf("counter-a.pdf", 6)
            const b = workspaceHelper.writePdf("counter-b.pdf", 6)
            openAndLayOut(a)
            // Scrolled to the last page without a jump: the view's own
            // current page stays at the first page.
            tryVerify(() => window.readingPane.readingKey.length > 0, 5000, "saving positions for the paper")
            const into = lastPageTop()
            window.pdfView.viewportY = into
            const page = settledPageAtTheEnd()
            compare(window.pdfView.currentPage, 0)

            // Another paper in a new tab, then back once its pages are drawn
            // (a page still being decoded when its paper closes only warns).
            openAndLayOut(b)
            tryCompare(window.readingPane, "readingPage", 0, 5000)
            waitForRendering(window.contentItem, 3000)
            wait(300)
            workspaceHelper.shoot(window, "tab-switch-second-paper")
            tabs.activatePaper(0)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            waitForRendering(window.contentItem, 3000)
            workspaceHelper.shoot(window, "tab-switch-back")
            expectPageThenJumpToFirst("tab switch", into, page, data.jump)

            // A restart: a new window over the same stored position.
            window.pdfView.viewportY = into
            tryCompare(window.readingPane, "readingPage", page, 5000)
            waitForRendering(window.contentItem, 3000)
            tryVerify(() => Math.abs(layoutSettings.readingPosition(paperController.paperId) - into) < 1, 5000,
                      "the position is saved: " + layoutSettings.readingPosition(paperController.paperId))
            window.destroy()
            tabs.closeAll()
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            window = component.createObject(null, { "width": 1366, "height": 768 })
            verify(window)
            // At start-up the position may come back before the window
            // draws: the pages at that place are laid out only once it does,
            // here more than a second later.
            tabs.openPaper(a)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryVerify(() => Math.abs(window.pdfView.viewportY - into) < 1, 5000, "restart: the position comes back")
            wait(1500)
            window.visible = true
            expectPageThenJumpToFirst("restart", into, page, data.jump)
            tabs.closeAll()
        }
    }
}
