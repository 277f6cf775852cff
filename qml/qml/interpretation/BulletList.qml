import QtQuick
import Vellora

// A titled list of short texts, one bulleted line each; hidden while empty.
Column {
    id: list

    property string heading
    property var items: []
    property int fs: 13

    readonly property var entries: Array.isArray(items)
                                   ? items.filter(t => typeof t === "string" && t.trim().length > 0) : []

    visible: entries.length > 0
    spacing: 3

    Text {
        objectName: "bulletListHeading"
        width: list.width
        visible: list.heading.length > 0
        text: list.heading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: list.fs
        font.bold: true
        color: Theme.heading
        bottomPadding: 2
    }

    Repeater {
        model: list.entries
        delegate: Text {
            required property string modelData
            width: list.width
            text: "• " + modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: list.fs
            color: Theme.text
        }
    }
}
