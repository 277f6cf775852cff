import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The wrapping note beside a spin box.
Label {
    Layout.fillWidth: true
    Layout.preferredWidth: 0
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    color: Theme.dimText
}
