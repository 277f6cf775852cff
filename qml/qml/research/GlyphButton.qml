import QtQuick
import QtQuick.Controls
import Vellora

// A small flat button showing one symbol, with a hover hint.
AbstractButton {
    id: control

    property var pane: null
    property string tip
    // Why the button cannot act; on hover while it is disabled, in place of the tip.
    property string disabledReason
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

    // A disabled button is not "hovered"; the handler still sees the pointer.
    HoverHandler {
        id: hover
    }
    // Made on hover only: a category row carries several of these buttons.
    Loader {
        id: tipLoader
        objectName: "glyphTip"
        readonly property string shown: control.enabled || control.disabledReason.length === 0
                                        ? control.tip : control.disabledReason
        active: hover.hovered && shown.length > 0
        sourceComponent: PlainToolTip {
            visible: hover.hovered
            delay: 400
            text: tipLoader.shown
        }
    }
}
