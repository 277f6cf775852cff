import QtQuick
import QtQuick.Controls
import Vellora

// The research map: each question, the routes taken to it, what each route
// was tried on and what it left unsolved.
Column {
    id: view

    property var pane: null
    property var res: ({})

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceL

    Repeater {
        model: view.pane.listAt(view.res, "questions")
        delegate: Column {
            id: question
            required property var modelData
            width: view.width
            spacing: Theme.spaceS

            GroupTitle {
                pane: view.pane
                text: view.pane.textAt(question.modelData, "question")
            }
            Repeater {
                model: view.pane.listAt(question.modelData, "routes")
                delegate: LazyBlock {
                    id: routeBlock
                    required property var modelData
                    sourceComponent: Column {
                        id: route
                        readonly property var modelData: routeBlock.modelData
                        x: 12
                        width: Math.max(0, question.width - 12)
                        spacing: 4

                        Label {
                            width: route.width
                            text: view.pane.textAt(route.modelData, "route")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: view.pane.fs
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        PaperChips {
                            pane: view.pane
                            ids: view.pane.listAt(route.modelData, "paperIds")
                        }
                        MiniList {
                            pane: view.pane
                            label: qsTranslate("ResearchPane", "Tried on")
                            items: view.pane.listAt(route.modelData, "datasets")
                        }
                        MiniList {
                            pane: view.pane
                            label: qsTranslate("ResearchPane", "Measured by")
                            items: view.pane.listAt(route.modelData, "metrics")
                        }
                        MiniList {
                            pane: view.pane
                            label: qsTranslate("ResearchPane", "What came out")
                            items: view.pane.listAt(route.modelData, "results")
                        }
                        MiniList {
                            pane: view.pane
                            label: qsTranslate("ResearchPane", "Still wrong with it")
                            items: view.pane.listAt(route.modelData, "limitations")
                        }
                    }
                }
            }
        }
    }
}
