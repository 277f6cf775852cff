import QtQuick
import QtQuick.Controls
import Vellora

// The grip in a pane's top-left corner: dragging it sideways moves the pane
// to another place in the row, with a marker on the boundary it lands on.
Rectangle {
    id: grip
    objectName: "dockGrip"

    // The split view child this grip moves (a loaded pane's Loader).
    required property Item pane
    required property var split
    required property Item marker

    signal reordered()

    readonly property bool cursorHelper: typeof cursorUtil !== "undefined" && cursorUtil !== null

    width: 18
    height: 18
    radius: 3
    z: 100
    color: area.pressed ? Theme.primaryBg : area.containsMouse ? Theme.buttonHover : "transparent"
    border.width: 1
    border.color: area.containsMouse && !area.pressed ? Theme.border : "transparent"

    Text {
        anchors.centerIn: parent
        text: "⋮⋮"
        font.pixelSize: 11
        font.bold: true
        color: area.pressed ? Theme.onPrimary : area.containsMouse ? Theme.text : Theme.dimText
    }

    ToolTip.visible: area.containsMouse && !area.pressed
    ToolTip.delay: 600
    ToolTip.text: qsTr("Drag to reorder this panel")

    // The slot a point (in the grip's coordinates) would drop on, and the x
    // of that boundary in the split view. Slot i + 1 is child i's right edge.
    function slotAt(px, py) {
        const p = grip.mapToItem(split, px, py)
        const x = Math.max(0, Math.min(split.width, p.x))
        const count = split.count
        const first = count > 0 ? split.itemAt(0) : null
        let bestSlot = 0
        let bestEdge = first ? first.x : 0
        let bestDist = Math.abs(x - bestEdge)
        for (let i = 0; i < count; ++i) {
            const child = split.itemAt(i)
            if (!child)
                continue
            const edge = child.x + child.width
            if (Math.abs(x - edge) < bestDist) {
                bestDist = Math.abs(x - edge)
                bestSlot = i + 1
                bestEdge = edge
            }
        }
        return { slot: bestSlot, edge: bestEdge }
    }

    function updateMarker(px, py) {
        const best = slotAt(px, py)
        area.targetSlot = best.slot
        const m = split.mapToItem(marker.parent, best.edge, 0)
        marker.x = Math.round(m.x) - Math.floor(marker.width / 2)
        marker.y = Math.round(m.y)
        marker.height = split.height
        marker.visible = true
    }

    // Moves the pane onto `slot`; true when its place changed.
    function dropOn(slot) {
        if (slot < 0)
            return false
        let index = -1
        for (let i = 0; i < split.count; ++i) {
            if (split.itemAt(i) === pane) {
                index = i
                break
            }
        }
        if (index < 0)
            return false
        const destination = slot > index ? slot - 1 : slot
        if (destination === index)
            return false
        const item = split.takeItem(index)
        split.insertItem(destination, item)
        return true
    }

    function endDrag() {
        marker.visible = false
        if (cursorHelper)
            cursorUtil.popOverrideCursor()
    }

    MouseArea {
        id: area

        property int targetSlot: -1

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        cursorShape: Qt.SizeAllCursor

        onPressed: mouse => {
            targetSlot = -1
            if (grip.cursorHelper)
                cursorUtil.pushOverrideCursor(Qt.SizeAllCursor)
            grip.updateMarker(mouse.x, mouse.y)
        }
        onPositionChanged: mouse => {
            if (pressed)
                grip.updateMarker(mouse.x, mouse.y)
        }
        onReleased: {
            grip.endDrag()
            const slot = targetSlot
            targetSlot = -1
            if (grip.dropOn(slot))
                grip.reordered()
        }
        onCanceled: {
            targetSlot = -1
            grip.endDrag()
        }
    }
}
