import QtQuick
import Vellora

// Which page the reader is on, and keeping the paragraph list on it. The
// reading page is the first page showing at least half of itself (or half
// the view) from the top down, the rule the paragraph list follows too.
// Right after a jump it is the page jumped to, for as long as the view stays
// where the jump put it: a jump keeps the offset into the page, and at a low
// zoom several pages fit below it.
Item {
    id: tracker

    // The page view, its scrolling table and the paragraph pane.
    property var pdfView: null
    property var table: null
    property var blockList: null
    property var paper: null

    property int shownPage: -1
    // Whether shownPage was read from the view now shown: right after a
    // switch it still names the page of the view shown before.
    property bool shownOfThisView: false
    readonly property int readingPage: shownPage >= 0 ? shownPage : (pdfView ? pdfView.currentPage : -1)
    // Set while a look at the rows is due: right after a move the rows at
    // the new place may not have loaded, and the reading page may still move.
    readonly property bool lookingAgain: settleTimer.running
    property int jumpedPage: -1
    property real jumpedY: NaN
    // How many more frames to wait for a jump to land or rows to load.
    property int landingChecks: 0
    // Set while the view follows the paragraph list, so the move is not
    // sent back to it.
    property bool suppressSync: false
    property int lastShownPage: -1
    // Set when another paper's view shows: the page it is on goes to the
    // paragraph list once the list holds that paper's paragraphs.
    property bool resync: false

    function viewChanged() {
        shownOfThisView = false
        jumpedPage = -1
        lastShownPage = -1
        resync = true
        updateSoon()
    }
    function flushResync() {
        if (!resync || readingPage < 0 || !paper || paper.blockCount === 0)
            return
        resync = false
        pageShown(readingPage)
    }

    function show(page) {
        shownPage = page
        shownOfThisView = true
    }

    function update() {
        const f = table
        if (!f || typeof f.cellAtPos !== "function") {
            show(-1)
            return
        }
        if (jumpedPage >= 0 && jumpedPage < pdfView.pageRows) {
            // A jump lands on a later frame; once its page covers the top of
            // the view, that place is where the jump put the reader.
            const target = f.itemAtCell(Qt.point(0, jumpedPage))
            if (isNaN(jumpedY) && target && target.y <= f.contentY + 1 && target.y + target.height > f.contentY)
                jumpedY = f.contentY
            if (isNaN(jumpedY) && landingChecks > 0) {
                --landingChecks
                updateSoon()
                return
            }
            if (Math.abs(f.contentY - jumpedY) < 1) {
                show(jumpedPage)
                return
            }
        }
        jumpedPage = -1
        // Across the middle of the pages, which may be narrower than the view.
        const top = f.cellAtPos(Math.min(f.width, f.contentWidth) / 2, 0, true).y
        if (top < 0) {
            if (!pdfView || pdfView.pageRows === 0) {
                show(-1)
            } else if (landingChecks > 0) {
                // The rows at a new place load on a later frame.
                --landingChecks
                updateSoon()
            }
            // Otherwise the view tells when pages are laid out there, however
            // long the window takes to draw (a position put back before the
            // first frame, a window drawn late under load).
            return
        }
        for (let row = top; row < pdfView.pageRows; ++row) {
            const item = f.itemAtCell(Qt.point(0, row))
            if (!item)
                break
            const seen = Math.min(item.y + item.height, f.contentY + f.height) - Math.max(item.y, f.contentY)
            if (seen >= Math.min(item.height, f.height) / 2 - 0.5) {
                show(row)
                return
            }
        }
        show(top)
    }
    // Rows load on the frame after a scroll; look again once they have.
    function updateSoon() {
        settleTimer.restart()
    }

    // Jumps to a page; when the view's own current page is stale because
    // the reader scrolled away from it (or a restored position put the view
    // elsewhere), the view would take the jump for a no-op, so the table is
    // positioned directly unless this view is known to show that page
    // already.
    function goToPage(page) {
        if (!pdfView || page < 0)
            return
        const f = table
        if (page < pdfView.pageRows) {
            jumpedPage = page
            jumpedY = NaN
        }
        landingChecks = 25
        if (pdfView.currentPage === page && (!shownOfThisView || shownPage !== page) && f
            && typeof f.positionViewAtRow === "function")
            f.positionViewAtRow(page, TableView.AlignTop)
        else
            pdfView.goToPage(page)
        updateSoon()
    }

    function pageShown(p) {
        if (p < 0)
            return
        if (typeof pdfSelection !== "undefined")
            pdfSelection.prefetchAround(p)
        if (suppressSync || p === lastShownPage)
            return
        lastShownPage = p
        if (blockList)
            blockList.showPage(p)
    }
    onReadingPageChanged: pageShown(readingPage)

    // A turn after the view followed the list; the tracker may be gone by
    // then, with its window.
    function resumeSync() {
        suppressSync = false
    }
    function followParagraphPage(p) {
        if (p < 0 || !pdfView || p === readingPage)
            return
        suppressSync = true
        lastShownPage = p
        goToPage(p)
        Qt.callLater(tracker.resumeSync)
    }

    Timer {
        id: settleTimer
        interval: 20
        onTriggered: {
            tracker.update()
            tracker.flushResync()
        }
    }

    Connections {
        target: tracker.paper
        enabled: tracker.resync
        ignoreUnknownSignals: true
        function onBlocksChanged() {
            tracker.updateSoon()
        }
    }
    Connections {
        target: tracker.pdfView
        ignoreUnknownSignals: true
        function onViewportYChanged() {
            tracker.update()
            tracker.updateSoon()
        }
        function onRenderScaleChanged() {
            tracker.updateSoon()
        }
        function onPageRowsChanged() {
            tracker.updateSoon()
        }
        function onPagesPlaced() {
            tracker.updateSoon()
        }
        function onCurrentPageChanged() {
            tracker.updateSoon()
        }
    }
}
