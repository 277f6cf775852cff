import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The right-aligned label in front of a form field.
Label {
    textFormat: Text.PlainText
    font.pixelSize: 13
    color: Theme.bodyText
    horizontalAlignment: Text.AlignRight
    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
}
