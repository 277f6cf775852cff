import QtQuick
import QtQuick.Layouts
import Vellora

// The method module of a close reading: what goes in and comes out, the
// steps with whether each is the paper's own, and a worked example.
Column {
    // The module moduleBody whose content and helpers the part reads.
    required property Item moduleBody

    spacing: 8
    BulletList {
        width: parent.width
        heading: qsTr("What goes in")
        items: moduleBody.mod.inputs
        fs: moduleBody.fs
    }
    BulletList {
        width: parent.width
        heading: qsTr("What comes out")
        items: moduleBody.mod.outputs
        fs: moduleBody.fs
    }
    Column {
        width: parent.width
        spacing: 6
        visible: moduleBody.list(moduleBody.mod.steps).length > 0
        ModuleGroupTitle {
            width: parent.width
            size: moduleBody.fs
            text: qsTr("Step by step")
        }
        Repeater {
            model: moduleBody.list(moduleBody.mod.steps)
            delegate: RowLayout {
                id: stepRow
                required property var modelData
                required property int index
                readonly property bool novel: moduleBody.field(modelData, "novel") === true
                width: parent.width
                spacing: 6
                ClaimBlock {
                    objectName: "stepCard"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    fs: moduleBody.fs
                    bullet: (stepRow.index + 1) + ". "
                    claim: ({ text: moduleBody.text(moduleBody.field(stepRow.modelData, "step")),
                              evidence: moduleBody.list(moduleBody.field(stepRow.modelData, "evidence")) })
                    onEvidenceRequested: (page, blockId, quote) => moduleBody.host.passEvidence(page, blockId, quote)
                    onAskAiRequested: text => moduleBody.host.passAsk(text)
                    onNoteRequested: text => moduleBody.host.saveNote(text, moduleBody.moduleId)
                }
                MiniPill {
                    objectName: "stepNoveltyChip"
                    Layout.alignment: Qt.AlignTop
                    fs: moduleBody.fs
                    label: stepRow.novel ? qsTr("new here") : qsTr("prior work")
                    tint: stepRow.novel ? Theme.accent : Theme.dimText
                    hint: stepRow.novel ? qsTr("This step is the paper's own contribution.")
                                        : qsTr("This step is taken from earlier work.")
                }
            }
        }
    }
    Column {
        width: parent.width
        spacing: 4
        visible: moduleBody.text(moduleBody.mod.workedExample).length > 0
        ModuleGroupTitle {
            width: parent.width
            size: moduleBody.fs
            text: qsTr("A worked example")
        }
        Text {
            width: parent.width
            text: moduleBody.text(moduleBody.mod.workedExample)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: moduleBody.fs
            color: Theme.bodyText
        }
    }
}
