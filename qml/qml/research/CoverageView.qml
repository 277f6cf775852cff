import QtQuick
import Vellora

// What this library covers properly, what thinly, and what it lacks.
Column {
    id: view

    property var pane: null
    property var res: ({})

    readonly property var groups: [
        { heading: qsTranslate("ResearchPane", "Well covered"), hint: "", field: "wellCovered" },
        { heading: qsTranslate("ResearchPane", "Thin — only a paper or two"), hint: "", field: "thin" },
        { heading: qsTranslate("ResearchPane", "Weak evidence"),
          hint: qsTranslate("ResearchPane", "Stated confidently, supported lightly."), field: "weakEvidence" },
        { heading: qsTranslate("ResearchPane", "No fair comparison"), hint: "", field: "missingComparisons" },
        { heading: qsTranslate("ResearchPane", "Never tried in the real world"), hint: "",
          field: "noRealWorldValidation" },
        { heading: qsTranslate("ResearchPane", "No shared metric"),
          hint: qsTranslate("ResearchPane", "Everyone measures something different, so the numbers cannot be lined up."),
          field: "noSharedMetric" },
        { heading: qsTranslate("ResearchPane", "Kinds of work missing here"), hint: "", field: "missingTypes" }
    ]

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceL

    Repeater {
        model: view.groups
        delegate: NoteGroup {
            required property var modelData
            pane: view.pane
            heading: modelData.heading
            hint: modelData.hint
            items: view.pane.listAt(view.res, modelData.field)
        }
    }
}
