import QtQuick
import QtQuick.Pdf
import QtTest
import Vellora

// The reading pane around a stand-in page view: zoom, wheel, keys, the hand
// tool, the page the reader sees, the scroll sync and reading positions.
Item {
    id: root
    width: 500
    height: 600

    QtObject {
        id: fakeDoc
        property int status: PdfDocument.Ready
        property int pageCount: 300
    }

    // The paper controller as the reading pane sees it.
    QtObject {
        id: fakePaper
        property string paperId: "paper-a"
        property url pdfSource: "file:///papers/a.pdf"
        property int status: PaperController.Ready
        property bool extracting: false
        property int blockCount: 0
        signal blocksChanged()
        function setCurrentSelection(text, page) {}
    }

    // The paragraph pane: records the pages it was asked to show.
    QtObject {
        id: fakeBlocks
        property var shown: []
        function showPage(page) {
            shown.push(page)
        }
    }

    PdfDocument {
        id: realDoc
    }

    // The reading pane around the program's own page view.
    Component {
        id: realPaneComponent
        ReadingPane {
            width: 500
            height: 600
            document: realDoc
            paper: fakePaper
            tabList: null
        }
    }

    Component {
        id: paneComponent
        ReadingPane {
            width: 500
            height: 600
            document: fakeDoc
            paper: fakePaper
            tabList: null
            blockList: fakeBlocks
            pageViewSource: Qt.resolvedUrl("StandInPdfView.qml")
        }
    }

    TestCase {
        id: test
        name: "ReadingPane"
        when: windowShown

        property var pane: null

        function init() {
            // These run in the folder's own executable, which provides the
            // helper; the module-wide QML test walks in here too and skips.
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            fakePaper.paperId = "paper-a"
            fakePaper.pdfSource = "file:///papers/a.pdf"
            fakeBlocks.shown = []
            // Each test starts at the top, at 100 %.
            layoutSettings.setReadingPosition("paper-a", 0)
            layoutSettings.setReadingPosition("paper-a" + "@zoom", 0)
            pane = createTemporaryObject(paneComponent, root)
            verify(pane)
            tryVerify(() => pane.pdfView !== null && pane.pdfView.pageRows === 300)
            // The restore of the opening paper has run.
            tryVerify(() => pane.readingKey === "paper-a")
        }

        function flick() {
            return pane._flick()
        }

        function test_zoomSteps_data() {
            return [
                { tag: "eight steps in", from: 1.0, ins: 8, outs: 0, expected: Math.pow(1.2, 8) },
                { tag: "ninth step in stops at 500 %", from: 1.0, ins: 9, outs: 0, expected: 5.0 },
                { tag: "further steps stay at 500 %", from: 1.0, ins: 14, outs: 0, expected: 5.0 },
                { tag: "one step out of 500 %", from: 5.0, ins: 0, outs: 1, expected: 5.0 / 1.2 },
                { tag: "out at 25 % stays", from: 0.25, ins: 0, outs: 1, expected: 0.25 },
                { tag: "below the floor", from: 0.3, ins: 0, outs: 2, expected: 0.25 }
            ]
        }
        function test_zoomSteps(data) {
            pane.pdfView.renderScale = data.from
            for (let i = 0; i < data.ins; ++i)
                pane.zoomIn()
            for (let j = 0; j < data.outs; ++j)
                pane.zoomOut()
            fuzzyCompare(pane.pdfView.renderScale, data.expected, 1e-9)
            pane.resetZoom()
            compare(pane.pdfView.renderScale, 1.0)
        }

        function test_fitWidthIsClamped_data() {
            return [
                { tag: "narrow pane", fit: 0.1, expected: 0.25 },
                { tag: "tiny page", fit: 7.5, expected: 5.0 },
                { tag: "in range", fit: 1.37, expected: 1.37 },
                { tag: "nothing to fit", fit: 0, expected: 2.0 }
            ]
        }
        function test_fitWidthIsClamped(data) {
            pane.pdfView.renderScale = 2.0
            pane.pdfView.fitScale = data.fit
            pane.fitWidth()
            fuzzyCompare(pane.pdfView.renderScale, data.expected, 1e-9)
        }

        function test_controlWheelZoomsOneStepPerEvent_data() {
            return [
                { tag: "large delta in", angle: 960, pixel: 0, expected: 1.2 },
                { tag: "small delta in", angle: 15, pixel: 0, expected: 1.2 },
                { tag: "out", angle: -120, pixel: 0, expected: 1 / 1.2 },
                { tag: "pixels only", angle: 0, pixel: 3, expected: 1.2 },
                { tag: "no delta", angle: 0, pixel: 0, expected: 1.0 }
            ]
        }
        function test_controlWheelZoomsOneStepPerEvent(data) {
            const y = flick().contentY
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, data.angle, 0, data.pixel, Qt.ControlModifier)
            fuzzyCompare(pane.pdfView.renderScale, data.expected, 1e-9)
            compare(flick().contentY, y)
        }

        function test_wheelScrollsAndStopsAtTheEnds() {
            const f = flick()
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, -120, 0, 0, 0)
            compare(f.contentY, f.originY + 100)
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, -120, 0, -37, 0)
            compare(f.contentY, f.originY + 137)
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, 12000, 0, 0, 0)
            compare(f.contentY, f.originY)
            const bottom = f.originY + Math.max(0, f.contentHeight - f.height)
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, -120 * 5000, 0, 0, 0)
            compare(f.contentY, bottom)
            // The page is wider than the view: sideways it stops at its edge.
            workspaceHelper.wheel(pane.pdfView, 100, 100, -120 * 50, 0, 0, 0, 0)
            compare(f.contentX, f.originX + f.contentWidth - f.width)
        }

        function test_arrowKeysMoveSixtyPixels() {
            const f = flick()
            pane.pdfViewport.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(f.contentY, f.originY + 60)
            keyClick(Qt.Key_Right)
            compare(f.contentX, f.originX + 60)
            keyClick(Qt.Key_Left)
            compare(f.contentX, f.originX)
            keyClick(Qt.Key_PageDown)
            verify(f.contentY > f.originY + 60)
        }

        function test_handToolFollowsThePointer() {
            pane.panMode = true
            const pan = findChild(pane.pdfView, "pdfPan")
            verify(pan && pan.visible)
            compare(pane.pdfView.selectionEnabled, false)
            const f = flick()
            const y0 = f.contentY
            mousePress(pan, 200, 300)
            mouseMove(pan, 200, 250)
            mouseMove(pan, 200, 200)
            mouseRelease(pan, 200, 200)
            compare(f.contentY, y0 + 100)
            wait(50)
            compare(f.contentY, y0 + 100)
            pane.panMode = false
            verify(!pan.visible)
        }

        // Every way of scrolling moves the page the reader is on, so the
        // counter, "this page" actions and the sync act on what is seen.
        function test_readingPageFollowsEveryScroll() {
            const f = flick()
            compare(pane.readingPage, 0)
            workspaceHelper.wheel(pane.pdfView, 100, 100, 0, -120 * 40, 0, 0, 0)  // 4000 px
            tryCompare(pane, "readingPage", 5)
            compare(pane.pdfView.currentPage, 0)
            tryVerify(() => fakeBlocks.shown.indexOf(5) >= 0)

            pane.pdfViewport.forceActiveFocus()
            keyClick(Qt.Key_End)
            tryCompare(pane, "readingPage", 299)

            pane.panMode = true
            const pan = findChild(pane.pdfView, "pdfPan")
            keyClick(Qt.Key_Home)
            tryCompare(pane, "readingPage", 0)
            mousePress(pan, 200, 580)
            mouseMove(pan, 200, 300)
            mouseMove(pan, 200, 20)
            mouseRelease(pan, 200, 20)
            pane.panMode = false
            tryCompare(pane, "readingPage", 1)   // 560 px down: the centre is on page 1

            // A jump to the page the view still calls current is not lost.
            f.contentY = 8000 * 1  // page 10
            tryCompare(pane, "readingPage", 10)
            pane.goToPage(0)
            tryCompare(pane, "readingPage", 0)
        }

        function test_paragraphPaneDrivesThePageViewOnce() {
            pane.followParagraphPage(7)
            compare(pane.pdfView.currentPage, 7)
            tryCompare(pane, "readingPage", 7)
            wait(50)
            // The page change that followed is not sent back to the list.
            compare(fakeBlocks.shown.indexOf(7), -1)
            const jumps = pane.pdfView.jumps.length
            pane.followParagraphPage(7)
            compare(pane.pdfView.jumps.length, jumps)
        }

        // At a low zoom several pages fit below the one a jump puts at the
        // top; the reader stays on the page asked for, and a small scroll
        // from there does not send the paragraph list pages ahead.
        function test_lowZoomJumpsKeepThePageAskedFor() {
            pane.pdfView.renderScale = 0.25           // 200 px pages in a 600 px view
            tryCompare(pane, "readingPage", 0)
            fakeBlocks.shown = []
            pane.followParagraphPage(7)
            tryCompare(pane, "readingPage", 7)
            wait(60)
            compare(fakeBlocks.shown, [])
            flick().contentY += 40
            wait(60)
            compare(pane.readingPage, 7)
            compare(fakeBlocks.shown, [])
            // Scrolled until most of page 7 is gone: the next page.
            flick().contentY += 80
            tryCompare(pane, "readingPage", 8)
            compare(fakeBlocks.shown, [8])
            pane.goToPage(20)
            tryCompare(pane, "readingPage", 20)
            wait(60)
            compare(fakeBlocks.shown, [8, 20])
        }

        function test_positionsAreKeptPerPaper() {
            pane.pdfView.viewportY = 3200
            compare(layoutSettings.readingPosition("paper-a"), 3200)

            // Switching papers: the view resets, which is not saved for A.
            fakePaper.pdfSource = "file:///papers/b.pdf"
            fakePaper.paperId = "paper-b"
            compare(pane.readingKey, "")
            pane.pdfView.viewportY = 0
            fakePaper.blocksChanged()
            tryCompare(pane, "readingKey", "paper-b")
            compare(layoutSettings.readingPosition("paper-a"), 3200)
            compare(pane.pdfView.viewportY, 0)
            pane.pdfView.viewportY = 900
            compare(layoutSettings.readingPosition("paper-b"), 900)

            fakePaper.pdfSource = "file:///papers/a.pdf"
            fakePaper.paperId = "paper-a"
            pane.pdfView.viewportY = 0
            fakePaper.blocksChanged()
            tryCompare(pane, "readingKey", "paper-a")
            tryCompare(pane.pdfView, "viewportY", 3200)
            compare(layoutSettings.readingPosition("paper-b"), 900)
        }

        // The place saved at 200 % comes back at 200 %, not as the same
        // pixel offset at the zoom the view reset to.
        function test_positionSavedWhileZoomedRestoresAtThatZoom() {
            fakePaper.paperId = "paper-zoomed"
            fakePaper.pdfSource = "file:///papers/zoomed.pdf"
            fakePaper.blocksChanged()
            tryCompare(pane, "readingKey", "paper-zoomed")
            pane.pdfView.renderScale = 2.0
            pane.pdfView.viewportY = 16000 + 400      // page 10 at 200 %, a quarter in
            tryCompare(pane, "readingPage", 10)

            fakePaper.paperId = "paper-other"
            fakePaper.pdfSource = "file:///papers/other.pdf"
            pane.pdfView.renderScale = 1.0             // the view's own reset
            pane.pdfView.viewportY = 0
            fakePaper.blocksChanged()
            tryCompare(pane, "readingKey", "paper-other")

            fakePaper.paperId = "paper-zoomed"
            fakePaper.pdfSource = "file:///papers/zoomed.pdf"
            pane.pdfView.renderScale = 1.0
            pane.pdfView.viewportY = 0
            fakePaper.blocksChanged()
            tryCompare(pane, "readingKey", "paper-zoomed")
            tryCompare(pane, "restoringPosition", false)
            compare(pane.pdfView.renderScale, 2.0)
            compare(pane.pdfView.viewportY, 16400)
            tryCompare(pane, "readingPage", 10)
        }

        function test_restoreIsNotSavedBack() {
            layoutSettings.setReadingPosition("paper-quiet", 1234)
            fakePaper.paperId = "paper-quiet"
            fakePaper.pdfSource = "file:///papers/quiet.pdf"
            fakePaper.blocksChanged()
            // Scrolling while the restore waits is not saved.
            pane.pdfView.viewportY = 50
            compare(layoutSettings.readingPosition("paper-quiet"), 1234)
            tryCompare(pane, "readingKey", "paper-quiet")
            tryCompare(pane.pdfView, "viewportY", 1234)
        }

        // The same with the real page view: its own current page moves only
        // on jumps, the page the reader is on follows the wheel and keys.
        function test_realPageViewFollowsWheelAndKeys() {
            realDoc.source = workspaceHelper.writePdf("twenty.pdf", 20)
            tryCompare(realDoc, "status", PdfDocument.Ready)
            const real = createTemporaryObject(realPaneComponent, root)
            tryVerify(() => real.pdfView !== null && real.pdfView.pageRows === 20)
            const f = real._flick()
            verify(f)
            verify(!f.interactive)
            compare(real.readingPage, 0)
            for (let i = 0; i < 30; ++i)
                workspaceHelper.wheel(real.pdfView, 100, 100, 0, -120, 0, 0, 0)
            compare(f.contentY, f.originY + 3000)
            tryVerify(() => real.readingPage >= 3)
            const onPage = real.readingPage
            real.pdfViewport.forceActiveFocus()
            keyClick(Qt.Key_End)
            tryCompare(real, "readingPage", 19)
            keyClick(Qt.Key_Home)
            tryCompare(real, "readingPage", 0)
            verify(onPage < 19)
            real.zoomIn()
            fuzzyCompare(real.pdfView.renderScale, 1.2, 1e-9)
        }

        function test_emptyStateShowsWithoutAPaper() {
            const empty = findChild(pane, "emptyState")
            verify(!empty.visible)
            fakePaper.status = PaperController.Empty
            verify(empty.visible)
            fakePaper.status = PaperController.Error
            verify(!empty.visible)
            fakePaper.pdfSource = ""
            verify(empty.visible)
            fakePaper.status = PaperController.Ready
        }
    }

}
