import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The project's category system, dimension by dimension, with placing of
// new papers, adding categories and the papers the model could not place.
Column {
    id: view

    property var pane: null
    property var res: ({})

    readonly property var unclassified: pane.unclassified(pane.rev)
    readonly property var ambiguous: pane.listAt(res, "ambiguous")

    function dimensionTitle(code) {
        switch (code) {
        case "research_problem":
            return qsTranslate("ResearchPane", "Research problem")
        case "scenario":
            return qsTranslate("ResearchPane", "Application scenario")
        case "paper_type":
            return qsTranslate("ResearchPane", "Kind of paper")
        case "method_route":
            return qsTranslate("ResearchPane", "Method route")
        case "input_type":
            return qsTranslate("ResearchPane", "Kind of input")
        case "task_type":
            return qsTranslate("ResearchPane", "Task type")
        case "dataset":
            return qsTranslate("ResearchPane", "Dataset / environment")
        case "metric":
            return qsTranslate("ResearchPane", "Evaluation metric")
        case "contribution_type":
            return qsTranslate("ResearchPane", "Kind of contribution")
        case "main_limitation":
            return qsTranslate("ResearchPane", "Main limitation")
        case "relevance":
            return qsTranslate("ResearchPane", "Relevance to this project")
        }
        return code
    }

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceL

    RowLayout {
        objectName: "placeRow"
        width: view.width
        visible: view.unclassified.length > 0
        spacing: Theme.spaceS

        AppButton {
            objectName: "placeButton"
            text: view.unclassified.length === 1 ? qsTranslate("ResearchPane", "Place 1 new paper")
                                                  : qsTranslate("ResearchPane", "Place %1 new papers").arg(view.unclassified.length)
            enabled: research.canRun
            disabledReason: research.blockedReason
            onClicked: research.classifyNewPapers()
        }
        Label {
            Layout.fillWidth: true
            text: qsTranslate("ResearchPane", "They are placed against the categories you already have — the system is not redrawn.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: view.pane.fs - 2
            color: Theme.dimText
        }
    }

    Repeater {
        model: view.pane.listAt(view.res, "dimensions")
        delegate: Column {
            id: dimension
            required property var modelData
            readonly property string code: view.pane.textAt(modelData, "dimension")
            readonly property var categories: view.pane.listAt(modelData, "categories")

            // Why the typed name was refused; the text stays for the reader to change.
            property string addError

            function addTyped() {
                const name = addField.text.trim()
                if (name.length === 0)
                    return
                addError = research.addCategory(dimension.code, name)
                if (addError.length === 0)
                    addField.text = ""
            }

            objectName: "dimension_" + code
            width: view.width
            spacing: 4

            GroupTitle {
                pane: view.pane
                text: view.dimensionTitle(dimension.code)
            }
            Repeater {
                model: dimension.categories
                delegate: LazyBlock {
                    id: lazyRow
                    required property var modelData
                    sourceComponent: CategoryRow {
                        objectName: "category_" + catId
                        width: dimension.width
                        pane: view.pane
                        category: lazyRow.modelData
                        siblings: dimension.categories
                    }
                }
            }
            RowLayout {
                spacing: Theme.spaceS
                AppTextField {
                    id: addField
                    objectName: "addCategoryField"
                    Layout.preferredWidth: 220
                    implicitHeight: view.pane.fs + 16
                    placeholderText: qsTranslate("ResearchPane", "a category of your own…")
                    enabled: research.editBlockedReason.length === 0
                    onAccepted: dimension.addTyped()
                    onTextChanged: dimension.addError = ""
                }
                AppButton {
                    objectName: "addCategoryButton"
                    implicitHeight: view.pane.fs + 16
                    text: qsTranslate("ResearchPane", "+ new category")
                    enabled: addField.enabled && addField.text.trim().length > 0
                    disabledReason: research.editBlockedReason
                    onClicked: dimension.addTyped()
                }
            }
            Label {
                objectName: "addCategoryError"
                width: dimension.width
                visible: text.length > 0
                text: dimension.addError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: view.pane.fs - 2
                color: Theme.danger
            }
        }
    }

    Column {
        objectName: "ambiguousGroup"
        width: view.width
        spacing: 4
        visible: view.ambiguous.length > 0

        GroupTitle {
            pane: view.pane
            text: qsTranslate("ResearchPane", "These need a human")
        }
        Repeater {
            model: view.ambiguous
            delegate: Column {
                id: entry
                required property var modelData
                readonly property string note: view.pane.textAt(modelData, "note")
                width: view.width
                spacing: 2
                PaperChip {
                    pane: view.pane
                    paperId: view.pane.textAt(entry.modelData, "paperId")
                    maxWidth: Math.min(420, entry.width)
                }
                Label {
                    x: 12
                    width: Math.max(0, entry.width - 12)
                    visible: entry.note.length > 0
                    text: entry.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: view.pane.fs - 1
                    color: Theme.bodyText
                }
            }
        }
    }
}
