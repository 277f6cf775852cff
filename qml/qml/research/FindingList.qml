import QtQuick
import QtQuick.Controls
import Vellora

// The research views' list of findings: an optional dim heading over one
// indented, bulleted line per item, sized by the pane.
Column {
    id: list

    property var pane: null
    property string heading
    property var items: []

    readonly property int fs: pane ? pane.fs : 13
    readonly property var entries: pane ? pane.asList(items) : []

    width: parent ? parent.width : implicitWidth
    spacing: 2
    visible: entries.length > 0

    Label {
        visible: list.heading.length > 0
        width: list.width
        text: list.heading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: list.fs - 1
        color: Theme.dimText
    }
    Repeater {
        model: list.entries
        delegate: Label {
            required property var modelData
            x: 10
            width: Math.max(0, list.width - 10)
            text: "• " + (modelData === undefined || modelData === null ? "" : String(modelData))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: list.fs
            color: Theme.text
        }
    }
}
