import QtQuick
import QtQuick.Controls
import Vellora

// A small dim caption, e.g. over a row of paper chips.
Label {
    property var pane: null

    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.pixelSize: (pane ? pane.fs : 13) - 2
    color: Theme.dimText
}
