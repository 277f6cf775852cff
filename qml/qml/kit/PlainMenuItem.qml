import QtQuick
import QtQuick.Controls
import Vellora

// A menu entry that shows its text as written. The style's entry reads
// markup, so a name someone else typed (a category, an e-mail address) could
// restyle the menu or load remote images; entries built from such text use
// this one.
MenuItem {
    id: control

    contentItem: Text {
        objectName: "plainMenuItemText"
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0
        leftPadding: control.mirrored ? arrowPadding : indicatorPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.down || control.highlighted ? control.palette.highlightedText : control.palette.text
    }
}
