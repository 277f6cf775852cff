import QtQuick
import Vellora

// The hand tool over the page view: the page follows the pointer one to
// one. Lies above the view's selection layer while the tool is on.
MouseArea {
    id: pan

    // The reading pane, for its page view and scrolling table.
    required property var readingPane

    objectName: "pdfPan"
    x: 0
    y: 0
    z: 3
    width: parent ? parent.width - readingPane.pdfView.vScrollWidth : 0
    height: parent ? parent.height - readingPane.pdfView.hScrollHeight : 0
    acceptedButtons: Qt.LeftButton
    preventStealing: true

    property real _sx: 0
    property real _sy: 0
    property real _scx: 0
    property real _scy: 0

    function updateCursor() {
        if (typeof cursorUtil === "undefined" || !cursorUtil)
            return
        if (visible)
            cursorUtil.setPanCursor(pan, pressed)
        else
            cursorUtil.clearCursor(pan)
    }
    onVisibleChanged: updateCursor()
    onPressedChanged: updateCursor()
    Component.onCompleted: updateCursor()

    onPressed: mouse => {
        const f = readingPane._flick()
        if (!f) {
            mouse.accepted = false
            return
        }
        _sx = mouse.x
        _sy = mouse.y
        _scx = f.contentX
        _scy = f.contentY
    }
    onPositionChanged: mouse => {
        const f = readingPane._flick()
        if (!pressed || !f)
            return
        f.contentX = readingPane.pdfView.clampedContentX(_scx - (mouse.x - _sx))
        f.contentY = readingPane._clampY(f, _scy - (mouse.y - _sy))
        readingPane.readerMoved()
    }
}
