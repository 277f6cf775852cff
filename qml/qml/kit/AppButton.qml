import QtQuick
import QtQuick.Controls
import Vellora

// The one button style: secondary (no flag), primary, ghost or danger. The
// fill follows the first flag set in the order danger, primary, ghost.
Button {
    id: control

    property bool primary: false
    property bool ghost: false
    property bool danger: false
    // Why the button cannot act; shown on hover while it is disabled.
    property string disabledReason

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Theme.controlH
    leftPadding: Theme.spaceL
    rightPadding: Theme.spaceL
    font.pixelSize: 13
    font.weight: danger || primary ? Font.DemiBold : Font.Normal

    HoverHandler {
        id: hover
    }
    // The tips are made only while they may show: a window holds hundreds of
    // buttons, and two popups each would cost every pane's opening.
    Loader {
        // A label cut short by a narrow pane shows whole on hover.
        active: control.contentItem.truncated && control.hovered
        sourceComponent: PlainToolTip {
            objectName: "elidedTextTip"
            parent: control
            visible: true
            text: control.text
        }
    }
    Loader {
        active: !control.enabled && hover.hovered && control.disabledReason.length > 0
        sourceComponent: PlainToolTip {
            objectName: "reasonToolTip"
            parent: control
            visible: true
            text: control.disabledReason
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.45
        color: control.danger || control.primary ? Theme.onPrimary
                              : control.ghost && !control.hovered ? Theme.dimText : Theme.text
        Behavior on color { ColorAnimation { duration: Theme.animMs } }
    }

    background: Rectangle {
        implicitHeight: Theme.controlH
        radius: Theme.radiusS
        opacity: control.enabled ? 1 : 0.45
        color: {
            if (control.danger)
                return control.down ? Qt.darker(Theme.danger, 1.3)
                                    : control.hovered ? Qt.lighter(Theme.danger, 1.1) : Theme.danger
            if (control.primary)
                return control.down ? Theme.primaryPressed
                                    : control.hovered ? Theme.primaryHover : Theme.primaryBg
            if (control.ghost)
                return control.down ? Theme.buttonPressed
                                    : control.hovered ? Theme.buttonHover : "transparent"
            return control.down ? Theme.buttonPressed : control.hovered ? Theme.buttonHover : Theme.buttonBg
        }
        // Only the secondary variant has a border, and so a focus mark.
        border.width: control.danger || control.primary || control.ghost ? 0 : 1
        border.color: control.visualFocus ? Theme.accent : Theme.border
        Behavior on color { ColorAnimation { duration: Theme.animMs } }
    }
}
