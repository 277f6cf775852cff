import QtQuick
import QtQuick.Controls
import Vellora

// How the field moved: one period per row along a rail, then what stayed
// open the whole way through.
Column {
    id: view

    property var pane: null
    property var res: ({})

    readonly property var longstanding: pane.listAt(res, "longstanding")

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceS

    Repeater {
        model: view.pane.listAt(view.res, "periods")
        delegate: LazyBlock {
            id: periodBlock
            required property var modelData
            sourceComponent: Item {
                id: period
                readonly property var modelData: periodBlock.modelData
                readonly property var representative: view.pane.listAt(modelData, "representativePaperIds")
                width: view.width
                implicitHeight: body.implicitHeight + Theme.spaceM

                Item {
                    id: rail
                    width: 14
                    height: period.height
                    Rectangle {
                        x: 6
                        width: 2
                        height: parent.height
                        color: Theme.divider
                    }
                    Rectangle {
                        x: 2.5
                        y: 5
                        width: 9
                        height: 9
                        radius: 4.5
                        color: Theme.accent
                    }
                }

                Column {
                    id: body
                    x: rail.width + 6
                    width: Math.max(0, period.width - x)
                    spacing: 4

                    Row {
                        width: body.width
                        spacing: 8
                        Label {
                            id: periodLabel
                            width: Math.min(implicitWidth, body.width)
                            text: view.pane.textAt(period.modelData, "label")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: view.pane.fs
                            font.weight: Font.DemiBold
                            color: Theme.heading
                        }
                        Label {
                            width: Math.max(0, body.width - periodLabel.width - 8)
                            anchors.baseline: periodLabel.baseline
                            text: view.pane.textAt(period.modelData, "years")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: view.pane.fs - 1
                            color: Theme.dimText
                        }
                    }
                    FindingList {
                        pane: view.pane
                        heading: qsTranslate("ResearchPane", "Problems")
                        items: view.pane.listAt(period.modelData, "problems")
                    }
                    FindingList {
                        pane: view.pane
                        heading: qsTranslate("ResearchPane", "Methods")
                        items: view.pane.listAt(period.modelData, "methods")
                    }
                    FindingList {
                        pane: view.pane
                        heading: qsTranslate("ResearchPane", "Data")
                        items: view.pane.listAt(period.modelData, "data")
                    }
                    FindingList {
                        pane: view.pane
                        heading: qsTranslate("ResearchPane", "How it was judged")
                        items: view.pane.listAt(period.modelData, "evaluation")
                    }
                    SmallLabel {
                        pane: view.pane
                        visible: period.representative.length > 0
                        text: qsTranslate("ResearchPane", "Representative papers")
                    }
                    PaperChips {
                        pane: view.pane
                        ids: period.representative
                    }
                    FieldLine {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "Turning point")
                        value: view.pane.textAt(period.modelData, "turningPoint")
                    }
                }
            }
        }
    }

    GroupTitle {
        pane: view.pane
        visible: view.longstanding.length > 0
        topPadding: Theme.spaceS
        text: qsTranslate("ResearchPane", "Open the whole way through")
    }
    FindingList {
        pane: view.pane
        items: view.longstanding
    }
}
