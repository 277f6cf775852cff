import QtQuick
import QtQuick.Layouts
import Vellora

// The reproducibility module of a close reading: the checklist of what a
// reproduction needs, and what would stop one.
Column {
    // The module moduleBody whose content and helpers the part reads.
    required property Item moduleBody

    spacing: 8
    Column {
        width: parent.width
        spacing: 6
        visible: moduleBody.list(moduleBody.mod.checklist).length > 0
        ModuleGroupTitle {
            width: parent.width
            size: moduleBody.fs
            text: qsTr("What a reproduction would need")
        }
        Repeater {
            model: moduleBody.list(moduleBody.mod.checklist)
            delegate: Column {
                id: checkItem
                required property var modelData
                readonly property string status: moduleBody.text(moduleBody.field(modelData, "status"))
                readonly property string detail: moduleBody.text(moduleBody.field(modelData, "detail"))
                readonly property var evidence: moduleBody.list(moduleBody.field(modelData, "evidence"))
                width: parent.width
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        id: statusText
                        objectName: "checkStatus"
                        width: Math.max(implicitWidth, 5 * moduleBody.fs)
                        text: checkItem.status === "available" ? qsTr("available")
                              : checkItem.status === "partial" ? qsTr("partial")
                              : checkItem.status === "absent" ? qsTr("absent") : qsTr("unclear")
                        textFormat: Text.PlainText
                        font.pixelSize: moduleBody.fs - 1
                        font.bold: true
                        color: checkItem.status === "available" ? Theme.success
                               : checkItem.status === "absent" ? Theme.danger : Theme.dimText
                    }
                    Text {
                        objectName: "checkWhat"
                        width: parent.width - 6 - statusText.width
                        text: moduleBody.text(moduleBody.field(checkItem.modelData, "what"))
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: moduleBody.fs
                        color: Theme.text
                    }
                }
                ClaimBlock {
                    objectName: "checkDetail"
                    x: 5 * moduleBody.fs + 6
                    width: parent.width - x
                    visible: checkItem.detail.length > 0 || checkItem.evidence.length > 0
                    fs: moduleBody.fs - 1
                    bullet: ""
                    claim: ({ text: checkItem.detail, evidence: checkItem.evidence })
                    onEvidenceRequested: (page, blockId, quote) => moduleBody.host.passEvidence(page, blockId, quote)
                    onAskAiRequested: text => moduleBody.host.passAsk(text)
                    onNoteRequested: text => moduleBody.host.saveNote(text, moduleBody.moduleId)
                }
            }
        }
    }
    BulletList {
        width: parent.width
        heading: qsTr("What would stop someone reproducing it")
        items: moduleBody.mod.blockers
        fs: moduleBody.fs
    }
}
