import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The toolbar's group of actions on the open paper: segment, translate, retry
// the failed paragraphs, read the page with vision, quote the selection.
RowLayout {
    id: group

    // The toolbar whose state and window the actions use.
    required property Item bar

    property alias translateBtn: translateBtn
    // Why the actions that ask the model cannot run.
    readonly property string modelActionBlocked: !bar.paperReady ? qsTr("Open a PDF first.")
        : !settings.isConfigured ? qsTr("No model is configured. Open Settings to add a model and API key.")
        : ""

    spacing: 2

    ToolIcon {
        objectName: "segmentBtn"
        icon.source: "qrc:/icons/segment.svg"
        name: paperController.blockCount === 0 ? qsTr("Split into paragraphs") : qsTr("Split again")
        tip: paperController.blockCount === 0 ? qsTr("Needed for translation, outline and chat")
                                              : qsTr("Discards the current division")
        enabled: group.bar.paperReady && !paperController.extracting
        disabledReason: group.bar.paperReady ? "" : qsTr("Open a PDF first.")
        onClicked: group.bar.host.askResegment()
    }
    // Room is kept for "Stop" beside the icon: a run starting or ending
    // moves no button, and the toolbar does not give up a readout for it.
    ToolSlot {
        objectName: "translateSlot"
        button: translateBtn
        widestText: qsTr("Stop")

        ToolIcon {
            id: translateBtn
            objectName: "translateBtn"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "qrc:/icons/translate.svg"
            name: translation.busy ? qsTr("Stop translating") : qsTr("Translate")
            tip: translation.busy ? "" : qsTr("Every paragraph")
            text: translation.busy ? qsTr("Stop") : ""
            display: translation.busy ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
            enabled: group.bar.paperReady && (translation.busy || settings.isConfigured)
            disabledReason: group.modelActionBlocked
            onClicked: {
                if (translation.busy)
                    translation.cancel()
                else if (translation.translatedParagraphs() > 0)
                    group.bar.host.askTranslateChoice()
                else
                    translation.translateAll()
            }
        }
    }
    ToolIcon {
        objectName: "retryBtn"
        icon.source: "qrc:/icons/retry.svg"
        name: qsTr("Retry translation")
        tip: qsTr("Only the paragraphs that failed")
        visible: !translation.busy && translation.failedCount > 0
        text: String(translation.failedCount)
        display: AbstractButton.TextBesideIcon
        onClicked: translation.retryFailed()
    }
    ToolIcon {
        objectName: "visionBtn"
        icon.source: "qrc:/icons/vision.svg"
        name: qsTr("Read with vision")
        tip: qsTr("Figures, tables and equations on this page")
        enabled: group.bar.paperReady && settings.isConfigured && vision.status !== VisionService.Rendering
                 && vision.status !== VisionService.Generating
        disabledReason: group.modelActionBlocked
        onClicked: group.bar.host.readPageWithVision(group.bar.reading.readingPage)
    }
    // The button's place is kept while there is no selection: the
    // buttons to its right must not move under the pointer when a
    // selection comes or goes.
    Item {
        objectName: "quoteSlot"
        implicitWidth: quoteBtn.implicitWidth
        implicitHeight: quoteBtn.implicitHeight

        ToolIcon {
            id: quoteBtn
            objectName: "quoteBtn"
            anchors.fill: parent
            icon.source: "qrc:/icons/quote.svg"
            name: qsTr("Quote to chat")
            tip: qsTr("The highlighted text")
            visible: !!paperController.currentSelection
            onClicked: group.bar.host.paneRow.askChat(paperController.currentSelection,
                                                    paperController.currentSelectionPage + 1)
        }
    }
}
