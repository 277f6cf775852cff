import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A check box whose text wraps within its grid cell rather than widening it.
CheckBox {
    id: check

    Layout.fillWidth: true
    Layout.preferredWidth: 0
    font.pixelSize: 13

    contentItem: Text {
        leftPadding: check.indicator.width + check.spacing
        text: check.text
        textFormat: Text.PlainText
        font: check.font
        color: Theme.text
        opacity: check.enabled ? 1 : 0.45
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
