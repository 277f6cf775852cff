import QtQuick
import QtQuick.Controls
import Vellora

// The layer over the pages that turns presses and drags into selections
// and link clicks, scrolls at the edges while a drag selects, and opens
// the context menu on a right click.
MouseArea {
    id: selectionLayer
    objectName: "selectionLayer"

    // The view it selects in, its page table and the menu a right click opens.
    required property Item view
    required property TableView table
    required property PdfContextMenu contextMenu

    property int clickCount: 1
    property real lastPressTime: 0
    property real lastPressX: -1e6
    property real lastPressY: -1e6
    property bool selecting: false
    property var pressLink: null
    property bool dragMoved: false
    property real lastMouseX: 0
    property real lastMouseY: 0
    property bool overText: false
    property bool overLink: false
    // The page the active end was last extended to; -1 after a press.
    property int extendPage: -1

    readonly property int edgeBand: 34
    readonly property real maxStep: 28

    // Click series: a press within 450 ms and closer than 5 px to the
    // previous one continues it; there is no upper limit.
    function countClick(x, y, now) {
        const dx = x - lastPressX
        const dy = y - lastPressY
        if (now - lastPressTime < 450 && dx * dx + dy * dy < 25)
            ++clickCount
        else
            clickCount = 1
        lastPressTime = now
        lastPressX = x
        lastPressY = y
    }

    // Auto-scroll step for a pointer at y: grows with the distance into
    // the edge band and on past the edge, up to maxStep per tick.
    function edgeSpeed(y) {
        if (y < edgeBand)
            return -Math.min(maxStep, (edgeBand - y) * 0.45)
        if (y > height - edgeBand)
            return Math.min(maxStep, (y - (height - edgeBand)) * 0.45)
        return 0
    }

    // A pointer past the view's edge extends to what lies at the edge.
    function extendAt(x, y) {
        const cx = Math.max(0, Math.min(width - 1, x))
        const cy = Math.max(0, Math.min(height - 1, y))
        const hit = view.hitAt(cx, cy)
        if (!hit || !view.selectionModel)
            return
        // Moving the active end changes the pages between its old and
        // its new page only; the other pages keep their highlights.
        const previous = extendPage >= 0 ? extendPage : hit.page
        view.changedFrom = Math.min(previous, hit.page)
        view.changedTo = Math.max(previous, hit.page)
        extendPage = hit.page
        view.selectionModel.extendTo(hit.page, hit.pos)
        view.changedFrom = -1
        view.changedTo = -1
    }

    function updateHover(x, y) {
        const hit = view.hitAt(x, y)
        if (!hit || !view.selectionModel) {
            overText = false
            overLink = false
            return
        }
        overText = view.selectionModel.overText(hit.page, hit.pos)
        overLink = view.selectionModel.linkAt(hit.page, hit.pos).found === true
    }

    function stopGesture() {
        autoScroll.stop()
        autoScroll.vy = 0
        pressLink = null
        selecting = false
    }

    anchors.fill: parent
    anchors.rightMargin: view.vScrollWidth
    anchors.bottomMargin: view.hScrollHeight
    z: 1
    visible: view.selectionEnabled && view.selectionModel !== null
    hoverEnabled: true
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    preventStealing: true
    cursorShape: overLink && !selecting ? Qt.PointingHandCursor
                 : overText || selecting ? Qt.IBeamCursor : Qt.ArrowCursor

    onPressed: mouse => {
        // Touch goes on to the pages: their pinch needs both fingers and
        // their tap clears the selection. A layer that took the mouse
        // press Qt makes from the first finger would keep it from them.
        if (mouse.source === Qt.MouseEventSynthesizedByQt) {
            mouse.accepted = false
            return
        }
        // Keys of the host's focus scope reach the view even after a
        // drag that produced no click.
        view.forceActiveFocus()
        const hit = view.hitAt(mouse.x, mouse.y)
        if (mouse.button === Qt.RightButton) {
            contextMenu.pageIdx = hit ? hit.page : view.currentPage
            contextMenu.originX = mouse.x
            contextMenu.originY = mouse.y
            contextMenu.popup(selectionLayer, mouse.x, mouse.y)
            return
        }
        countClick(mouse.x, mouse.y, Date.now())
        dragMoved = false
        pressLink = null
        lastMouseX = mouse.x
        lastMouseY = mouse.y
        if (!hit) {
            view.selectionModel.clear()
            return
        }
        const link = view.selectionModel.linkAt(hit.page, hit.pos, true)
        if (link.found === true && clickCount === 1) {
            // A click or a drag? The release decides.
            pressLink = link
            return
        }
        selecting = true
        extendPage = hit.page
        view.selectionModel.beginAt(hit.page, hit.pos, clickCount)
    }

    onPositionChanged: mouse => {
        lastMouseX = mouse.x
        lastMouseY = mouse.y
        if (pressed && (selecting || pressLink)) {
            if (Math.abs(mouse.x - lastPressX) > 4 || Math.abs(mouse.y - lastPressY) > 4)
                dragMoved = true
            if (!selecting)
                return
            const vy = edgeSpeed(mouse.y)
            autoScroll.vy = vy
            autoScroll.running = vy !== 0
            extendAt(mouse.x, mouse.y)
            return
        }
        updateHover(mouse.x, mouse.y)
    }

    onReleased: mouse => {
        autoScroll.stop()
        if (mouse.button === Qt.LeftButton && pressLink && !dragMoved) {
            const link = pressLink
            view.selectionModel.clear()
            view.followLink(link)
        }
        pressLink = null
        selecting = false
    }

    onCanceled: stopGesture()

    Timer {
        id: autoScroll
        objectName: "autoScroll"

        property real vy: 0

        interval: 16
        repeat: true
        onTriggered: {
            const top = table.originY
            const bottom = Math.max(top, top + table.contentHeight - table.height)
            table.contentY = Math.max(top, Math.min(bottom, table.contentY + vy))
            selectionLayer.extendAt(selectionLayer.lastMouseX, selectionLayer.lastMouseY)
        }
    }
}
