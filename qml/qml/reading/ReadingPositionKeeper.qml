import QtQuick
import Vellora

// The reading position kept per paper: the scroll offset and the zoom it
// was taken at, saved as the reader scrolls and put back when the paper
// opens again.
Item {
    id: keeper

    property var pdfView: null
    property var paper: null

    // Paper id that scrolling is attributed to; empty while positions are
    // not being saved. `readingSource` is the address it was taken for, so a
    // reset of the view for the next paper is never saved for this one.
    property string readingKey: ""
    property string readingSource: ""
    property bool restoringPosition: false
    property real pendingRestoreY: 0
    // Set once the reader moves the view shown (a jump, a scroll, the wheel,
    // a key, a zoom): from then on the reader's place wins over the one kept
    // for the paper, which a restore still waiting would put back. Cleared
    // when another view or another document shows.
    property bool movedByReader: false
    // Whether a restore is waiting for the view's pages to settle.
    readonly property bool restorePending: restoreTimer.running || settleTimer.running
    // The zoom a position was saved at is kept beside it, so the place comes
    // back at that zoom instead of as a pixel offset at another one.
    readonly property string zoomKeySuffix: "@zoom"

    function stopAttribution() {
        readingKey = ""
        restoreTimer.restart()
    }
    function restoreSoon() {
        restoreTimer.restart()
    }

    // Called after each move of the reader's: a restore still waiting is
    // dropped, and the place is saved now, or once the paper's id is known
    // if it is still loading.
    function readerMoved() {
        movedByReader = true
        restoreTimer.stop()
        settleTimer.stop()
        restoringPosition = false
        if (attribute())
            savePosition()
    }

    // Positions are saved for the paper shown from now on; false while its
    // id or its pages are not known yet.
    function attribute() {
        const key = paper ? paper.paperId : ""
        if (!key || !pdfView || pdfView.pageRows === 0)
            return false
        readingKey = key
        readingSource = paper.pdfSource.toString()
        return true
    }

    function savePosition() {
        if (!readingKey || restoringPosition || !pdfView || !paper)
            return
        if (paper.pdfSource.toString() !== readingSource)
            return
        layoutSettings.setReadingPosition(readingKey, pdfView.viewportY)
        layoutSettings.setReadingPosition(readingKey + zoomKeySuffix, pdfView.renderScale)
    }

    // Called a turn after a restore; the keeper may be gone by then, with
    // its window.
    function endRestore() {
        restoringPosition = false
    }

    function restoreReadingPosition() {
        if (!attribute())
            return
        if (movedByReader) {
            savePosition()
            return
        }
        const key = readingKey
        const y = layoutSettings.readingPosition(key)
        const zoom = layoutSettings.readingPosition(key + zoomKeySuffix)
        const rezoom = zoom > 0 && Math.abs(zoom - pdfView.renderScale) > 1e-9
        if (y <= 0 && !rezoom)
            return
        restoringPosition = true
        if (rezoom)
            pdfView.renderScale = zoom
        pendingRestoreY = y
        if (y > 0)
            pdfView.viewportY = y
        // A new zoom lays the pages out again on the next frame; the offset
        // is put back once more after that.
        if (rezoom)
            settleTimer.restart()
        else
            Qt.callLater(keeper.endRestore)
    }

    Timer {
        id: restoreTimer
        interval: 120
        onTriggered: keeper.restoreReadingPosition()
    }
    Timer {
        id: settleTimer
        interval: 60
        onTriggered: {
            if (keeper.pdfView && keeper.pendingRestoreY > 0)
                keeper.pdfView.viewportY = keeper.pendingRestoreY
            Qt.callLater(keeper.endRestore)
        }
    }

    Connections {
        target: keeper.paper
        ignoreUnknownSignals: true
        function onPdfSourceChanged() {
            keeper.movedByReader = false
            keeper.stopAttribution()
        }
        function onBlocksChanged() {
            keeper.stopAttribution()
        }
    }
    onPdfViewChanged: movedByReader = false

    Connections {
        target: keeper.pdfView
        ignoreUnknownSignals: true
        function onViewportYChanged() {
            keeper.savePosition()
        }
        function onRenderScaleChanged() {
            keeper.savePosition()
        }
        function onPageRowsChanged() {
            keeper.restoreSoon()
        }
    }
}
