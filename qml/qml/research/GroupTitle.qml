import QtQuick
import QtQuick.Controls
import Vellora

// The heading of a group of results.
Label {
    property var pane: null

    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.pixelSize: pane ? pane.fs : 13
    font.weight: Font.DemiBold
    color: Theme.heading
}
