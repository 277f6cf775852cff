import QtQuick
import Vellora

// A tinted pill with an optional hover hint.
Rectangle {
    id: chip

    property var pane: null
    property string label
    property color tint: Theme.dimText
    property string hint

    readonly property int fs: pane ? pane.fs : 13

    implicitWidth: labelText.implicitWidth + 12
    implicitHeight: fs + 6
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.22 : 0.13)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)

    Text {
        id: labelText
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: chip.fs - 2
        color: chip.tint
    }

    HoverHandler {
        id: hover
    }

    PlainToolTip {
        visible: hover.hovered && chip.hint.length > 0
        text: chip.hint
        delay: 400
    }
}
