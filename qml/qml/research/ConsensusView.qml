import QtQuick
import Vellora

// What the papers agree on, what rests on one of them, what is repeated
// unchecked, and where they contradict each other.
Column {
    id: view

    property var pane: null
    property var res: ({})

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceL

    ClaimGroup {
        objectName: "agreedGroup"
        pane: view.pane
        heading: qsTranslate("ResearchPane", "Several papers agree")
        hint: qsTranslate("ResearchPane", "Independently supported by more than one paper in this library.")
        items: view.pane.listAt(view.res, "agreed")
    }
    ClaimGroup {
        objectName: "singleSourceGroup"
        pane: view.pane
        heading: qsTranslate("ResearchPane", "Only one paper says this")
        hint: qsTranslate("ResearchPane", "True or not, it has not been reproduced by anything else here.")
        items: view.pane.listAt(view.res, "singleSource")
    }
    ClaimGroup {
        objectName: "repeatedGroup"
        pane: view.pane
        heading: qsTranslate("ResearchPane", "Repeated, never checked")
        hint: qsTranslate("ResearchPane", "Several papers assert it, but they cite each other rather than evidence.")
        items: view.pane.listAt(view.res, "repeatedUnverified")
    }
    ConflictGroup {
        objectName: "conflictGroup"
        pane: view.pane
        heading: qsTranslate("ResearchPane", "They disagree")
        items: view.pane.listAt(view.res, "conflicts")
    }
}
