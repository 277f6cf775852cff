import QtQuick
import Vellora

// The title of a group inside a close-reading module.
Text {
    property int size: 13
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: size
    font.bold: true
    color: Theme.heading
}
