import QtQuick
import QtQuick.Controls
import Vellora

// Where papers contradict each other: the statement, what kind of conflict
// it is, and the papers on either side.
Column {
    id: group

    property var pane: null
    property string heading
    property var items: []

    readonly property int fs: pane ? pane.fs : 13
    readonly property var entries: pane ? pane.asList(items) : []

    function conflictLabel(kind) {
        switch (kind) {
        case "real":
            return qsTranslate("ResearchPane", "a real disagreement")
        case "apparent":
            return qsTranslate("ResearchPane", "only looks like one")
        case "undecidable":
            return qsTranslate("ResearchPane", "cannot be settled here")
        }
        return qsTranslate("ResearchPane", "unclassified")
    }

    function conflictHint(kind) {
        switch (kind) {
        case "real":
            return qsTranslate("ResearchPane", "The papers were doing comparable things and still disagree — one of them is wrong, or the effect does not hold as widely as claimed.")
        case "apparent":
            return qsTranslate("ResearchPane", "Different task, data, or setup. The numbers look opposed but the papers are not actually answering the same question.")
        case "undecidable":
            return qsTranslate("ResearchPane", "Nothing in these interpretations settles it. It needs the papers themselves, or a new experiment.")
        }
        return qsTranslate("ResearchPane", "The model did not say what kind of conflict this is.")
    }

    width: parent ? parent.width : implicitWidth
    spacing: 6
    visible: entries.length > 0

    GroupTitle {
        pane: group.pane
        text: group.heading
    }
    Repeater {
        model: group.entries
        delegate: LazyBlock {
            id: itemBlock
            required property var modelData
            sourceComponent: Column {
                id: item
                readonly property var modelData: itemBlock.modelData
                readonly property string kind: group.pane.textAt(modelData, "kind")
                readonly property var oneSide: group.pane.listAt(modelData, "paperIds")
                readonly property var otherSide: group.pane.listAt(modelData, "opposingPaperIds")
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
                    Chip {
                        objectName: "conflictChip"
                        pane: group.pane
                        label: group.conflictLabel(item.kind)
                        tint: item.kind === "real" ? Theme.danger : Theme.dimText
                        hint: group.conflictHint(item.kind)
                    }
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
                    SmallLabel {
                        pane: group.pane
                        visible: item.oneSide.length > 0
                        text: qsTranslate("ResearchPane", "One side")
                    }
                    PaperChips {
                        pane: group.pane
                        ids: item.oneSide
                    }
                    SmallLabel {
                        pane: group.pane
                        visible: item.otherSide.length > 0
                        text: qsTranslate("ResearchPane", "The other")
                    }
                    PaperChips {
                        pane: group.pane
                        ids: item.otherSide
                    }
                }
            }
        }
    }
}
