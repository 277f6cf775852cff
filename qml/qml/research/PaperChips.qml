import QtQuick
import Vellora

// The papers a finding rests on, one chip each, wrapping.
Flow {
    id: chips

    property var pane: null
    property var ids: []
    property real chipWidth: 260

    readonly property var entries: pane ? pane.asList(ids) : []

    width: parent ? parent.width : implicitWidth
    spacing: 4
    visible: entries.length > 0

    Repeater {
        model: chips.entries
        delegate: PaperChip {
            required property var modelData
            pane: chips.pane
            paperId: modelData === undefined || modelData === null ? "" : String(modelData)
            maxWidth: Math.min(chips.chipWidth, chips.width)
        }
    }
}
