import QtQuick
import QtQuick.Pdf
import QtTest
import Vellora

Item {
    id: top
    width: 700
    height: 500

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

    Component {
        id: lateView
        Item {
            property alias view: inner
            property alias doc: innerDoc
            width: 400
            height: 300
            PdfDocument {
                id: innerDoc
            }
            AiPdfView {
                id: inner
                anchors.fill: parent
                document: innerDoc
            }
        }
    }

    TestCase {
        id: testCase
        name: "AiPdfViewLinks"
        when: windowShown

        // Page-point rectangles of the fixture's two links on page 0.
        readonly property rect webLink: Qt.rect(72, 77, 200, 20)
        readonly property rect pageLink: Qt.rect(72, 127, 200, 20)

        function table() {
            return findChild(view, "pageTable")
        }

        function selLayer() {
            return findChild(view, "selectionLayer")
        }

        function centreOf(r) {
            const paper = table().itemAtCell(0, 0).paperItem
            return paper.mapToItem(view, (r.x + r.width / 2) * paper.pageScale, (r.y + r.height / 2) * paper.pageScale)
        }

        // The folder is also scanned by the window's own QML test, which
        // has no fixtures for these cases.
        function initTestCase() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            paperController.openPdf(surfaces.linkPdf())
            // The view's own document is ready well before the paper's, which
            // opens on a worker: links and selection read the paper's, so a
            // click before it has loaded finds no link.
            tryCompare(paperController, "status", PaperController.Ready, 30000)
            tryCompare(doc, "status", PdfDocument.Ready, 30000)
            tryVerify(() => view.hitAt(100, 100) !== null, 30000)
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
            const before = table().contentY
            view.goToPage(0)
            wait(50)
            table().contentY = 0
            wait(50)
            pdfSelection.clear()
            surfaces.clearOpenedUrls()
            // No click series carries over from the previous case.
            wait(460)
        }

        function test_clickOnAPageLinkJumps() {
            pdfSelection.selectAllOnPage(0)
            verify(view.selectedText.length > 0)
            const p = centreOf(pageLink)
            mouseClick(view, p.x, p.y)
            compare(view.currentPage, 1)
            compare(view.selectedText, "")
            compare(surfaces.openedUrls.length, 0)
        }

        function test_clickOnAWebLinkOpensIt() {
            const p = centreOf(webLink)
            const y = table().contentY
            mouseClick(view, p.x, p.y)
            compare(surfaces.openedUrls, ["https://example.org/paper"])
            compare(view.currentPage, 0)
            compare(table().contentY, y)
        }

        function test_dragFromALink_data() {
            return [
                { tag: "4 px is still a click", dx: 4, dy: 0, followed: true },
                { tag: "4 px down is still a click", dx: 0, dy: 4, followed: true },
                { tag: "5 px is a drag", dx: 5, dy: 0, followed: false },
                { tag: "5 px down is a drag", dx: 0, dy: 5, followed: false },
            ]
        }

        function test_dragFromALink(data) {
            const p = centreOf(webLink)
            mousePress(view, p.x, p.y, Qt.LeftButton)
            mouseMove(view, p.x + data.dx, p.y + data.dy)
            mouseRelease(view, p.x + data.dx, p.y + data.dy, Qt.LeftButton)
            compare(surfaces.openedUrls.length, data.followed ? 1 : 0)
            // A drag that starts on a link selects nothing.
            compare(view.selectedText, "")
        }

        function test_doubleClickOnALinkFollowsThenSelectsAWord() {
            const p = centreOf(webLink)
            mousePress(view, p.x, p.y, Qt.LeftButton)
            mouseRelease(view, p.x, p.y, Qt.LeftButton)
            mousePress(view, p.x + 1, p.y, Qt.LeftButton)
            mouseRelease(view, p.x + 1, p.y, Qt.LeftButton)
            compare(selLayer().clickCount, 2)
            compare(surfaces.openedUrls.length, 1)
            verify(view.selectedText.length > 0)
        }

        function test_hoverShowsTheHandOverALink() {
            const p = centreOf(webLink)
            // A press reads the page's links; hover never reads anything.
            mouseClick(view, p.x, p.y)
            mouseMove(view, p.x + 2, p.y + 1)
            mouseMove(view, p.x + 3, p.y + 1)
            tryCompare(selLayer(), "overLink", true)
            compare(selLayer().cursorShape, Qt.PointingHandCursor)
            mouseMove(view, 5, view.height - 20)
            tryCompare(selLayer(), "overLink", false)
        }

        function test_onlyWebAndMailLinksLeaveTheProgram_data() {
            return [
                { tag: "https", url: "https://example.org/a", opened: true },
                { tag: "http", url: "http://example.org/b", opened: true },
                { tag: "upper-case scheme", url: "HTTPS://example.org/c", opened: true },
                { tag: "mailto", url: "mailto:someone@example.org", opened: true },
                { tag: "file", url: "file:///etc/passwd", opened: false },
                { tag: "javascript", url: "javascript:alert(1)", opened: false },
                { tag: "custom scheme", url: "x-vellora-test:run", opened: false },
                { tag: "no scheme", url: "example.org", opened: false },
            ]
        }

        function test_onlyWebAndMailLinksLeaveTheProgram(data) {
            const y = table().contentY
            view.followLink({ found: true, page: -1, location: Qt.point(0, 0), zoom: 0, url: data.url })
            compare(surfaces.openedUrls.length, data.opened ? 1 : 0)
            compare(table().contentY, y)
        }

        function test_linkWithAZoomSetsTheScale() {
            view.followLink({ found: true, page: 1, location: Qt.point(72, 72), zoom: 1.5, url: "" })
            compare(view.renderScale, 1.5)
            compare(view.currentPage, 1)
            // The rows take the new scale at once: no page overlaps the next,
            // and the last page's bottom can be scrolled to.
            const t = table()
            const pageHeight = row => (t.rot90 ? view.pageSizeAt(row).width : view.pageSizeAt(row).height) * 1.5
            fuzzyCompare(t.rowHeight(1), pageHeight(1), 0.5)
            fuzzyCompare(t.contentHeight, pageHeight(0) + t.rowSpacing + pageHeight(1), 1)
            view.followLink({ found: true, page: 0, location: Qt.point(0, 0), zoom: 0, url: "" })
            compare(view.renderScale, 1.5)
            view.renderScale = 1
        }

        function test_jumpAskedBeforeTheRowsIsKept() {
            const holder = createTemporaryObject(lateView, top)
            holder.view.goToPage(1)
            holder.view.goToLocation(1, Qt.point(0, 100), 0)
            compare(holder.view.pendingRow, 1)
            holder.doc.source = surfaces.linkPdf()
            tryCompare(holder.view, "pageRows", 2)
            tryCompare(holder.view, "currentPage", 1)
            compare(holder.view.pendingRow, -1)
        }
    }
}
