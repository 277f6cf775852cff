import QtQuick
import QtQuick.Controls
import Vellora

// A small flat button showing one symbol, with a hover hint.
AbstractButton {
    id: control

    property var pane: null
    property string tip
    property color glyphColor: Theme.bodyText

    readonly property int fs: pane ? pane.fs : 13

    implicitWidth: Math.max(implicitHeight, glyph.implicitWidth + 8)
    implicitHeight: fs + 10
    hoverEnabled: true

    contentItem: Text {
        id: glyph
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: control.fs
        color: control.glyphColor
        opacity: control.enabled ? 1 : 0.35
    }

    background: Rectangle {
        radius: Theme.radiusS
        color: control.down ? Theme.buttonPressed : control.hovered && control.enabled ? Theme.buttonHover
                                                                                       : "transparent"
    }

    // Made on hover only: a category row carries several of these buttons.
    Loader {
        active: control.hovered && control.tip.length > 0
        sourceComponent: PlainToolTip {
            visible: control.hovered
            delay: 400
            text: control.tip
        }
    }
}
