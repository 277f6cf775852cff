import QtQuick
import QtQuick.Controls
import Vellora

// A heading over bulleted items, each with a note and its papers.
Column {
    id: group

    property var pane: null
    property string heading
    property string hint
    property var items: []
    property string titleKey: "topic"
    property string noteKey: "note"

    readonly property int fs: pane ? pane.fs : 13
    readonly property var entries: pane ? pane.asList(items) : []

    width: parent ? parent.width : implicitWidth
    spacing: 4
    visible: entries.length > 0

    GroupTitle {
        pane: group.pane
        text: group.heading
    }
    SmallLabel {
        pane: group.pane
        visible: group.hint.length > 0
        text: group.hint
    }
    Repeater {
        model: group.entries
        delegate: LazyBlock {
            id: itemBlock
            required property var modelData
            sourceComponent: Column {
                id: item
                readonly property var modelData: itemBlock.modelData
                width: group.width
                spacing: 3

                Label {
                    width: item.width
                    text: "• " + group.pane.textAt(item.modelData, group.titleKey)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: group.fs
                    color: Theme.text
                }
                Column {
                    x: 12
                    width: Math.max(0, item.width - 12)
                    spacing: 3
                    Label {
                        readonly property string note: group.pane.textAt(item.modelData, group.noteKey)
                        visible: note.length > 0
                        width: parent.width
                        text: note
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: group.fs - 1
                        color: Theme.bodyText
                    }
                    PaperChips {
                        pane: group.pane
                        ids: group.pane.listAt(item.modelData, "paperIds")
                    }
                }
            }
        }
    }
}
