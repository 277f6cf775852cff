import QtQuick
import Vellora

// One line of a notices strip: wrapped plain text, dim unless told
// otherwise, taking no room while not shown.
Text {
    property bool shown: false
    property int fs: 13

    width: parent ? parent.width : implicitWidth
    visible: shown
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: fs - 1
    color: Theme.dimText
}
