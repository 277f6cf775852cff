import QtQuick
import QtQuick.Controls
import Vellora

// A menu entry that says why it cannot act: while it is disabled, hovering
// it shows the reason.
MenuItem {
    id: entry

    property string disabledReason

    HoverHandler {
        id: hover
    }
    PlainToolTip {
        objectName: "reasonToolTip"
        visible: !entry.enabled && hover.hovered && entry.disabledReason.length > 0
        text: entry.disabledReason
    }
}
