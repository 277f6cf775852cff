import QtQuick
import QtQuick.Controls
import Vellora

// A labelled line of a result: the label in a narrow dim column, the value
// wrapping beside it.
Row {
    id: line

    property var pane: null
    property string label
    property string value

    readonly property int fs: pane ? pane.fs : 13

    width: parent ? parent.width : implicitWidth
    spacing: 6
    visible: value.length > 0

    Label {
        width: 120
        text: line.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: line.fs - 1
        color: Theme.dimText
    }
    Label {
        width: Math.max(0, line.width - 126)
        text: line.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: line.fs
        color: Theme.text
    }
}
