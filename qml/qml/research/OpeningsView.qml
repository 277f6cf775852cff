import QtQuick
import QtQuick.Controls
import Vellora

// Candidate openings, one card each: the question, how sure and how hard,
// what is missing, how to attack it and where it came from.
Column {
    id: view

    property var pane: null
    property var res: ({})

    function levelWord(level) {
        switch (level) {
        case "low":
            return qsTranslate("ResearchPane", "low")
        case "medium":
            return qsTranslate("ResearchPane", "medium")
        case "high":
            return qsTranslate("ResearchPane", "high")
        }
        return level
    }

    function difficultyTint(level) {
        switch (level) {
        case "low":
            return Theme.success
        case "medium":
            return Theme.accent
        case "high":
            return Theme.danger
        }
        return Theme.dimText
    }

    function confidenceTint(level) {
        switch (level) {
        case "high":
            return Theme.success
        case "medium":
            return Theme.accent
        }
        return Theme.dimText
    }

    function gapLabel(code) {
        switch (code) {
        case "paper_left":
            return qsTranslate("ResearchPane", "a question this paper left open")
        case "library_gap":
            return qsTranslate("ResearchPane", "nothing in this library covers it")
        case "unverified_field":
            return qsTranslate("ResearchPane", "unverified — needs a literature search")
        }
        return code
    }

    function gapTint(code) {
        switch (code) {
        case "paper_left":
            return Theme.accent
        case "library_gap":
            return Theme.heading
        case "unverified_field":
            return Theme.danger
        }
        return Theme.dimText
    }

    function gapHint(code) {
        switch (code) {
        case "paper_left":
            return qsTranslate("ResearchPane", "The paper itself says this is unresolved.")
        case "library_gap":
            return qsTranslate("ResearchPane", "No paper in this project covers it — which is not the same as no paper existing.")
        case "unverified_field":
            return qsTranslate("ResearchPane", "Nobody has checked the literature for this yet. Search before believing it is open.")
        }
        return ""
    }

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spaceM

    Repeater {
        model: view.pane.listAt(view.res, "opportunities")
        delegate: LazyBlock {
            id: cardBlock
            required property var modelData
            sourceComponent: AppSectionCard {
                id: card
                readonly property var modelData: cardBlock.modelData
                readonly property string difficulty: view.pane.textAt(modelData, "difficulty")
                readonly property string confidence: view.pane.textAt(modelData, "confidence")
                readonly property string gapType: view.pane.textAt(modelData, "gapType")
                readonly property var sources: view.pane.listAt(modelData, "sourcePaperIds")
                width: view.width
                implicitHeight: body.implicitHeight + 2 * Theme.spaceM

                Column {
                    id: body
                    x: Theme.spaceM
                    y: Theme.spaceM
                    width: card.width - 2 * Theme.spaceM
                    spacing: 6

                    Label {
                        width: body.width
                        text: view.pane.textAt(card.modelData, "question")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: view.pane.fs
                        font.weight: Font.DemiBold
                        color: Theme.heading
                    }
                    Flow {
                        width: body.width
                        spacing: 4
                        visible: card.difficulty.length > 0 || card.confidence.length > 0 || card.gapType.length > 0
                        Chip {
                            objectName: "difficultyChip"
                            pane: view.pane
                            visible: card.difficulty.length > 0
                            label: qsTranslate("ResearchPane", "difficulty: %1").arg(view.levelWord(card.difficulty))
                            tint: view.difficultyTint(card.difficulty)
                        }
                        Chip {
                            objectName: "confidenceChip"
                            pane: view.pane
                            visible: card.confidence.length > 0
                            label: qsTranslate("ResearchPane", "confidence: %1").arg(view.levelWord(card.confidence))
                            tint: view.confidenceTint(card.confidence)
                            hint: qsTranslate("ResearchPane", "How sure the model is that this opening is real.")
                        }
                        Chip {
                            objectName: "gapChip"
                            pane: view.pane
                            visible: card.gapType.length > 0
                            label: view.gapLabel(card.gapType)
                            tint: view.gapTint(card.gapType)
                            hint: view.gapHint(card.gapType)
                        }
                    }
                    FieldLine {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "What is missing")
                        value: view.pane.textAt(card.modelData, "gap")
                    }
                    FieldLine {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "How to attack it")
                        value: view.pane.textAt(card.modelData, "approach")
                    }
                    FieldLine {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "Smallest experiment")
                        value: view.pane.textAt(card.modelData, "minimalExperiment")
                    }
                    MiniList {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "Baselines")
                        items: view.pane.listAt(card.modelData, "baselines")
                    }
                    MiniList {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "Data and metrics")
                        items: view.pane.listAt(card.modelData, "dataAndMetrics")
                    }
                    FieldLine {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "What it would add")
                        value: view.pane.textAt(card.modelData, "contribution")
                    }
                    MiniList {
                        pane: view.pane
                        label: qsTranslate("ResearchPane", "Risks")
                        items: view.pane.listAt(card.modelData, "risks")
                    }
                    SmallLabel {
                        pane: view.pane
                        visible: card.sources.length > 0
                        text: qsTranslate("ResearchPane", "Came from")
                    }
                    PaperChips {
                        pane: view.pane
                        ids: card.sources
                    }
                }
            }
        }
    }
}
