import QtQuick
import QtQuick.Controls
import Vellora

// The rounded label every interpretation screen uses for sources, verdicts,
// advice and facets: the text in the tint, a faint fill and a half-strength
// border of the same tint, and the hint as a tooltip after a short hover.
Rectangle {
    id: pill

    property string label
    property color tint: Theme.dimText
    property string hint
    property int fs: 13
    // A long label elides rather than run past the row it sits in.
    property real maximumWidth: Infinity

    implicitWidth: pillText.implicitWidth + 12
    implicitHeight: fs + 6
    width: Math.min(implicitWidth, maximumWidth)
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.22 : 0.13)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)

    Text {
        id: pillText
        objectName: "pillText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - 12)
        elide: Text.ElideRight
        text: pill.label
        textFormat: Text.PlainText
        font.pixelSize: pill.fs - 2
        color: pill.tint
    }

    HoverHandler {
        id: pillHover
        enabled: pill.hint.length > 0
    }

    // A tooltip is a popup of its own; a screen holds hundreds of pills.
    Loader {
        active: pillHover.hovered && pill.hint.length > 0
        sourceComponent: PlainToolTip {
            visible: pillHover.hovered && pill.hint.length > 0
            text: pill.hint
            delay: 400
        }
    }
}
