import QtQuick
import Vellora

// The next moves the library suggests.
Column {
    id: view

    property var pane: null
    property var res: ({})

    readonly property var groups: [
        { heading: qsTranslate("ResearchPane", "Read these next"), field: "readNext" },
        { heading: qsTranslate("ResearchPane", "Go and search for"), field: "searchFor" },
        { heading: qsTranslate("ResearchPane", "Worth reproducing"), field: "reproduce" },
        { heading: qsTranslate("ResearchPane", "Worth comparing head to head"), field: "compare" },
        { heading: qsTranslate("ResearchPane", "Small experiments you could run now"), field: "smallExperiments" },
        { heading: qsTranslate("ResearchPane", "Ask your advisor"), field: "advisorQuestions" }
    ]

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceL

    Repeater {
        model: view.groups
        delegate: NoteGroup {
            required property var modelData
            pane: view.pane
            heading: modelData.heading
            items: view.pane.listAt(view.res, modelData.field)
            titleKey: "what"
            noteKey: "why"
        }
    }
}
