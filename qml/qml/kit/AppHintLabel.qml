import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The quiet explanatory line under a control; an empty hint takes no room.
Label {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    lineHeight: 1.25
    color: Theme.dimText
    visible: text.length > 0
}
