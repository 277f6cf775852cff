import QtQuick
import QtQuick.Pdf
import QtTest
import Vellora

Item {
    id: top
    width: 800
    height: 600

    PdfDocument {
        id: doc
        source: paperController.pdfSource
        password: paperController.pdfPassword
    }

    AiPdfView {
        id: view
        width: top.width
        height: top.height
        document: doc
        selectionModel: pdfSelection
    }

    SignalSpy {
        id: translateSpy
        target: view
        signalName: "translateSelectionRequested"
    }

    TestCase {
        id: testCase
        name: "AiPdfView"
        when: windowShown

        function table() {
            for (let i = 0; i < view.children.length; ++i) {
                const child = view.children[i]
                if (child.contentX !== undefined && child.contentY !== undefined)
                    return child
            }
            return null
        }

        function selLayer() {
            return findChild(view, "selectionLayer")
        }

        function openPaper(url) {
            verify(url.toString().length > 0)
            paperController.openPdf(url)
            // Selection and links read the paper's document, which opens on a
            // worker after the view's own.
            tryCompare(paperController, "status", PaperController.Ready, 30000)
            tryCompare(doc, "status", PdfDocument.Ready, 30000)
            tryVerify(() => view.pageRows > 0, 30000)
            // Pages map points only once their image has a size.
            tryVerify(() => view.hitAt(selLayer().width / 2, 100) !== null, 30000)
        }

        // A page point of a loaded page, in the view's coordinates.
        function viewPoint(page, x, y) {
            const holder = table().itemAtCell(0, page)
            verify(holder, "page " + page + " is loaded")
            const paper = holder.paperItem
            return paper.mapToItem(view, x * paper.pageScale, y * paper.pageScale)
        }

        // Lets the table load the rows a scroll brought into view: it does so
        // in its polish, on the next frame, however long that takes to come.
        function settle() {
            verify(waitForItemPolished(table(), 30000), "the table laid its rows out")
        }

        // Qt's asynchronous page images read the document on the pixmap
        // reader thread; reloading a document under a running read crashes
        // this Qt version. Leave nothing open or rendering for the next file.
        function cleanupTestCase() {
            if (typeof surfaces === "undefined")
                return
            wait(300)
            paperController.clear()
            wait(300)
        }

        function init() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            table().contentX = 0
            table().contentY = 0
            view.width = top.width
            view.height = top.height
            view.resizing = false
            view.canTranslateSelection = false
            view.selectionEnabled = true
            view.renderScale = 1
            pdfSelection.clear()
            surfaces.clearOpenedUrls()
            translateSpy.clear()
            // Far enough from any earlier press that no click series continues.
            wait(460)
        }

        // The folder is also scanned by the window's own QML test, which
        // has no fixtures for these cases.
        function initTestCase() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            openPaper(surfaces.textPdf(6))
        }

        function test_pageTableAndPageSizes() {
            const t = table()
            verify(t)
            compare(t.objectName, "pageTable")
            compare(view.pageRows, 6)
            compare(view.pageSizeAt(0), Qt.size(612, 792))
            compare(view.pageSizeAt(6), Qt.size(1, 1))
            compare(view.pageSizeAt(-1), Qt.size(1, 1))
            compare(view.pageDisplayWidth, 612)
            // The column never depends on the scroll bars: it is the table's
            // width while the pages are narrower.
            compare(t.itemAtCell(0, 0).width, t.width)
            compare(t.itemAtCell(0, 0).height, 792)
            compare(view.vScrollWidth, 13)
            compare(view.hScrollHeight, 0)
            verify(Math.abs(view.fitWidthScale() - view.viewportWidth / 612) < 1e-9)
        }

        function test_clickCounting_data() {
            return [
                { tag: "double within limits", dt: 300, dx: 3, dy: 0, expected: 2 },
                { tag: "5 px away starts again", dt: 300, dx: 5, dy: 0, expected: 1 },
                { tag: "diagonal under 5 px", dt: 100, dx: 3, dy: 3, expected: 2 },
                { tag: "450 ms later starts again", dt: 450, dx: 0, dy: 0, expected: 1 },
                { tag: "449 ms continues", dt: 449, dx: 0, dy: 0, expected: 2 },
            ]
        }

        function test_clickCounting(data) {
            const l = selLayer()
            l.lastPressTime = 0
            l.lastPressX = -1e6
            l.lastPressY = -1e6
            l.countClick(100, 100, 1000000)
            compare(l.clickCount, 1)
            l.countClick(100 + data.dx, 100 + data.dy, 1000000 + data.dt)
            compare(l.clickCount, data.expected)
        }

        function test_clickSeriesHasNoUpperLimit() {
            const l = selLayer()
            l.countClick(50, 50, 5000000)
            l.countClick(50, 50, 5000100)
            l.countClick(51, 50, 5000200)
            l.countClick(51, 51, 5000300)
            compare(l.clickCount, 4)
        }

        function test_firstPressNeverContinuesASeries() {
            const fresh = Qt.createQmlObject("import QtQuick; import Vellora; AiPdfView { document: null }", top)
            const l = findChild(fresh, "selectionLayer")
            compare(l.lastPressX, -1e6)
            l.countClick(-1e6, -1e6, Date.now())
            compare(l.clickCount, 1)
            fresh.destroy()
        }

        function test_realClicksSelectWordThenParagraph() {
            const p = viewPoint(0, 100, 120)
            mousePress(view, p.x, p.y, Qt.LeftButton)
            mouseRelease(view, p.x, p.y, Qt.LeftButton)
            compare(selLayer().clickCount, 1)
            mousePress(view, p.x + 2, p.y, Qt.LeftButton)
            compare(selLayer().clickCount, 2)
            mouseRelease(view, p.x + 2, p.y, Qt.LeftButton)
            const word = view.selectedText
            verify(word.length > 0)
            verify(word.indexOf(" ") < 0, word)
            // A right press in between keeps the series.
            mousePress(view, p.x, p.y, Qt.RightButton)
            const menu = findChild(view, "pdfContextMenu")
            tryCompare(menu, "opened", true)
            menu.close()
            tryCompare(menu, "opened", false)
            mousePress(view, p.x + 1, p.y + 1, Qt.LeftButton)
            mouseRelease(view, p.x + 1, p.y + 1, Qt.LeftButton)
            compare(selLayer().clickCount, 3)
            verify(view.selectedText.length > word.length)
            verify(view.selectedText.indexOf(" ") > 0)
        }

        function test_pressOutsideEveryPageClears() {
            pdfSelection.selectAllOnPage(0)
            verify(view.selectedText.length > 0)
            const t = table()
            // Small pages leave room below the last one.
            view.renderScale = 0.1
            tryVerify(() => view.hitAt(10, 10) !== null)
            const l = selLayer()
            settle()
            const below = l.height - 2
            if (view.hitAt(l.width / 2, below) !== null)
                skip("the last page reaches the bottom edge")
            mouseClick(view, l.width / 2, below)
            compare(view.selectedText, "")
        }

        function test_edgeSpeed_data() {
            return [
                { tag: "33 px above the bottom", fromBottom: 33, step: 0.45 },
                { tag: "at the bottom edge", fromBottom: 0, step: 15.3 },
                { tag: "10 px below", fromBottom: -10, step: 19.8 },
                { tag: "far below", fromBottom: -40, step: 28 },
                { tag: "34 px above", fromBottom: 34, step: 0 },
            ]
        }

        function test_edgeSpeed(data) {
            const l = selLayer()
            fuzzyCompare(l.edgeSpeed(l.height - data.fromBottom), data.step, 1e-9)
            // The same upwards at the top edge.
            fuzzyCompare(l.edgeSpeed(data.fromBottom), -data.step, 1e-9)
        }

        function test_edgeAutoScrollExtendsTheSelection() {
            const t = table()
            t.contentY = 0
            const l = selLayer()
            const start = viewPoint(0, 60, 200)
            mousePress(view, start.x, start.y, Qt.LeftButton)
            mouseMove(view, start.x + 20, l.height - 4)
            const timer = findChild(view, "autoScroll")
            verify(timer.running)
            const before = view.selectedText.length
            tryVerify(() => t.contentY > 400, 5000)
            verify(view.selectedText.length > before)
            // Pages that appeared during the scroll draw the selection at once.
            const row = t.cellAtPosition(t.contentX + 50, t.contentY + l.height / 2, true).y
            verify(row >= 0)
            verify(t.itemAtCell(0, row).paperItem.selectionPolygons.length > 0)
            mouseRelease(view, start.x + 20, l.height - 4, Qt.LeftButton)
            verify(!timer.running)
            const y = t.contentY
            wait(50)
            compare(t.contentY, y)
        }

        function test_autoScrollStopsAtTheEnd() {
            const t = table()
            const bottom = t.originY + t.contentHeight - t.height
            t.contentY = bottom - 30
            settle()
            const l = selLayer()
            const start = Qt.point(l.width / 2, l.height / 2)
            mousePress(view, start.x, start.y, Qt.LeftButton)
            mouseMove(view, start.x, l.height + 60)
            tryCompare(t, "contentY", bottom, 30000)
            wait(60)
            compare(t.contentY, bottom)
            mouseRelease(view, start.x, l.height + 60, Qt.LeftButton)
            // The pages passed over are prepared on the builder thread; the
            // selection completes when they arrive.
            tryVerify(() => view.selectedText.length > 0, 30000)
            t.contentY = 0
        }

        function test_contextMenuOverNoPageActsOnCurrentPage() {
            view.renderScale = 0.1
            tryVerify(() => view.hitAt(10, 10) !== null)
            const l = selLayer()
            if (view.hitAt(l.width / 2, l.height - 2) !== null)
                skip("the last page reaches the bottom edge")
            mousePress(view, l.width / 2, l.height - 2, Qt.RightButton)
            const menu = findChild(view, "pdfContextMenu")
            tryCompare(menu, "opened", true)
            compare(menu.pageIdx, view.currentPage)
            findChild(menu, "selectAllItem").triggered()
            compare(pdfSelection.startPage, view.currentPage)
            menu.close()
        }

        function test_translateSelectionEmitsTheMenuOrigin() {
            pdfSelection.selectAllOnPage(0)
            const menu = findChild(view, "pdfContextMenu")
            const translateItem = findChild(menu, "translateItem")
            mousePress(view, 300, 200, Qt.RightButton)
            tryCompare(menu, "opened", true)
            verify(!translateItem.enabled)
            // The greyed entry says why.
            const hint = findChild(menu, "translateHint")
            verify(hint.visible && hint.height > 0)
            verify(findChild(menu, "copyItem").enabled)
            view.canTranslateSelection = true
            verify(translateItem.enabled)
            verify(!hint.visible)
            translateItem.triggered()
            compare(translateSpy.count, 1)
            compare(translateSpy.signalArguments[0][0], 300)
            compare(translateSpy.signalArguments[0][1], 200)
            menu.close()
            // A right press keeps the selection.
            verify(view.selectedText.length > 0)
        }

        function test_clampedContentX() {
            const t = table()
            // Narrower page: the one centred position, whatever is asked.
            const centred = view.clampedContentX(0)
            compare(view.clampedContentX(-500), centred)
            compare(view.clampedContentX(500), centred)
            // A page 200 px wider than the view moves between its two edges.
            view.renderScale = (view.viewportWidth + 200) / 612
            tryVerify(() => Math.abs(t.contentWidth - (view.viewportWidth + 200)) < 0.01)
            const low = view.clampedContentX(-1e6)
            const high = view.clampedContentX(1e6)
            fuzzyCompare(high - low, 200, 0.01)
            const holder = t.itemAtCell(view.centreCell())
            fuzzyCompare(low, holder.x + (holder.width - view.pageDisplayWidth) / 2, 0.01)
            compare(view.clampedContentX(low + 50), low + 50)
        }

        function test_horizontalBarThreshold_data() {
            return [
                { tag: "exact fit", extra: 0, shown: false },
                { tag: "0.5 px over", extra: 0.5, shown: false },
                { tag: "0.6 px over", extra: 0.6, shown: true },
            ]
        }

        function test_horizontalBarThreshold(data) {
            view.renderScale = (view.viewportWidth + data.extra) / 612
            tryCompare(view, "hScrollHeight", data.shown ? 13 : 0)
            const bar = findChild(view, "hScrollBar")
            compare(bar.visible, data.shown)
        }

        function test_goToPage() {
            view.goToPage(3)
            compare(view.currentPage, 3)
            const t = table()
            settle()
            const holder = t.itemAtCell(0, 3)
            verify(holder)
            verify(Math.abs(t.contentY - holder.y) < 1, t.contentY + " vs " + holder.y)
            const y = t.contentY
            t.contentY = y + 40
            // The current page again: nothing moves.
            view.goToPage(3)
            compare(t.contentY, y + 40)
            view.goToPage(0)
            compare(view.currentPage, 0)
        }

        // A page shown in a page item the table used for another page before
        // draws its own selection, not the one of the page it showed then.
        function test_jumpShowsNoSelectionOfAnotherPage() {
            const t = table()
            view.goToPage(0)
            settle()
            pdfSelection.selectAllOnPage(0)
            tryVerify(() => t.itemAtCell(0, 0).paperItem.selectionPolygons.length > 0)
            // Jumps to and fro: a page may well be shown in the item that
            // showed page 1 before.
            for (const page of [5, 0, 3, 5, 0, 4, 2, 5]) {
                view.goToPage(page)
                tryVerify(() => t.itemAtCell(0, page) !== null)
                settle()
                for (let row = 1; row < 6; ++row) {
                    const holder = t.itemAtCell(0, row)
                    if (holder)
                        compare(holder.paperItem.selectionPolygons.length, 0, "page " + (row + 1) + " after a jump to " + (page + 1))
                }
            }
            verify(pdfSelection.polygonsOnPage(0).length > 0, "page 1 keeps the real selection")
            view.goToPage(0)
            tryVerify(() => t.itemAtCell(0, 0) !== null)
            verify(t.itemAtCell(0, 0).paperItem.selectionPolygons.length > 0)
            pdfSelection.clear()
        }

        function test_historyGoesBackAndForward() {
            view.goToPage(0)
            view.goToPage(4)
            compare(view.currentPage, 4)
            verify(view.backEnabled)
            view.back()
            compare(view.currentPage, 0)
            verify(view.forwardEnabled)
            view.forward()
            compare(view.currentPage, 4)
        }

        function test_zoomKeepsTheColumnInStep() {
            const t = table()
            view.renderScale = 2
            // The relayout already knows the new width.
            compare(t.contentWidth, 612 * 2)
            compare(t.itemAtCell(0, 0).height, 792 * 2)
            view.renderScale = 1
            compare(t.contentWidth, t.width)
        }

        function test_relayoutLimitedWhileResizing() {
            const t = table()
            view.resizing = true
            const before = t.relayoutCount
            const started = Date.now()
            for (let i = 0; i < 60; ++i) {
                view.width = top.width - 100 + (i % 2 ? 30 : 0) + i
                wait(16)
            }
            const elapsed = Date.now() - started
            const during = t.relayoutCount - before
            verify(during <= Math.ceil(elapsed / 48) + 1, during + " relayouts in " + elapsed + " ms")
            verify(during >= 1, during + " relayouts in " + elapsed + " ms")
            view.resizing = false
            compare(t.relayoutCount - before, during + 1)
            compare(findChild(view, "relayoutTimer").running, false)
        }

        function test_selectionLayerFollowsTheHandTool() {
            const l = selLayer()
            verify(l.visible)
            view.selectionEnabled = false
            verify(!l.visible)
            view.selectionEnabled = true
            view.selectionModel = null
            verify(!l.visible)
            compare(view.selectedText, "")
            view.selectionModel = pdfSelection
            verify(l.visible)
        }

        // The page items the table holds, with their page images.
        function shownImages() {
            const images = []
            for (let row = 0; row < view.pageRows; ++row) {
                const holder = table().itemAtCell(0, row)
                if (holder)
                    images.push(findChild(holder, "pageImage"))
            }
            return images
        }

        function pageError(row) {
            return findChild(table().itemAtCell(0, row), "pageDrawError")
        }

        // A paper opened for the first time has every page in view drawn,
        // also one whose file has bytes before its PDF header (Qt's page
        // image failed those), while this thread reads its document as the
        // window does.
        function test_everyPageOfAFreshPaperIsDrawn_data() {
            return [
                { tag: "plain file", prefix: 0 },
                { tag: "bytes before the header", prefix: 128 },
            ]
        }
        function test_everyPageOfAFreshPaperIsDrawn(data) {
            for (let round = 0; round < 3; ++round) {
                const url = surfaces.freshPdf(8, data.prefix)
                paperController.openPdf(url)
                tryCompare(doc, "status", PdfDocument.Ready)
                tryCompare(view, "pageRows", 8)
                view.renderScale = 0.15
                tryVerify(() => shownImages().length >= 4)
                // Only what the window itself asks of the document: the PDF
                // library is not safe to enter outside its lock while the
                // page worker draws, and pageLabel enters it there.
                tryVerify(() => {
                    for (let page = 0; page < doc.pageCount; ++page)
                        doc.pagePointSize(page)
                    return shownImages().every(image => image.status !== Image.Loading)
                }, 5000)
                for (const image of shownImages()) {
                    compare(image.status, Image.Ready, image.source)
                    compare(image.sourceSize.width, Math.round(612 * 0.15 * Screen.devicePixelRatio))
                }
                verify(!pageError(0).visible)
            }
            openPaper(surfaces.textPdf(6))
        }

        // A page the worker cannot draw says so instead of staying white.
        function test_aPageThatCannotBeDrawnSaysSo() {
            tryVerify(() => shownImages().length > 0 && shownImages()[0].status === Image.Ready)
            verify(!pageError(0).visible)
            const key = view.pageImageKey
            pageImages.remove(key)
            view.renderScale = 1.25
            tryVerify(() => pageError(0).visible)
            compare(shownImages()[0].status, Image.Error)
            view.registerPageImages()
            verify(view.pageImageKey !== key)
            tryCompare(shownImages()[0], "status", Image.Ready)
            verify(!pageError(0).visible)
        }

        // Where a press lands on a page comes from the page's size, not from
        // its picture: a page whose picture is not there at its new size
        // (still being drawn, or never) takes a press and a selection at
        // the place under the pointer.
        function test_aPageWithoutItsPictureTakesASelection() {
            tryVerify(() => shownImages().length > 0 && shownImages()[0].status === Image.Ready)
            pageImages.remove(view.pageImageKey)
            view.renderScale = 1.25
            tryVerify(() => pageError(0).visible)
            const paper = table().itemAtCell(0, 0).paperItem
            const at = paper.mapToItem(selLayer(), 60 * 1.25, 200 * 1.25)
            const hit = view.hitAt(at.x, at.y)
            verify(hit !== null, "the press lands on the page")
            compare(hit.page, 0)
            fuzzyCompare(hit.pos.x, 60, 0.5)
            fuzzyCompare(hit.pos.y, 200, 0.5)
            const start = selLayer().mapToItem(view, at.x, at.y)
            mousePress(view, start.x, start.y, Qt.LeftButton)
            mouseMove(view, start.x + 150, start.y + 40)
            mouseRelease(view, start.x + 150, start.y + 40, Qt.LeftButton)
            verify(view.selectedText.length > 0)
            view.registerPageImages()
            tryCompare(shownImages()[0], "status", Image.Ready)
        }

        function test_zzOpeningAnotherPaperResets() {
            view.renderScale = 1.5
            table().contentY = 300
            view.goToPage(2)
            // Let the pages in view finish rendering first (see cleanupTestCase).
            wait(500)
            openPaper(surfaces.textPdf(3))
            compare(view.renderScale, 1)
            compare(table().contentY, 0)
            compare(table().contentX, 0)
            compare(view.backEnabled, false)
            compare(view.pageRows, 3)
        }
    }
}
