import QtQuick
import QtQuick.Controls
import Vellora

// Project-wide statements of one kind, each as a statement card with the
// papers it rests on below it.
Column {
    id: group

    property var pane: null
    property string heading
    property string hint
    property var items: []

    readonly property int fs: pane ? pane.fs : 13
    readonly property var entries: pane ? pane.asList(items) : []

    width: parent ? parent.width : implicitWidth
    spacing: 6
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
                spacing: 4

                ClaimBlock {
                    width: item.width
                    claim: group.pane.asClaim(item.modelData)
                    fs: group.fs
                    allowNotes: false
                    onAskAiRequested: text => group.pane.askAiRequested(text)
                }
                Column {
                    x: 12
                    width: Math.max(0, item.width - 12)
                    spacing: 4
                    Label {
                        readonly property string note: group.pane.textAt(item.modelData, "note")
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
