import QtQuick
import Vellora

// What the panes ask of one another, wired through the pane row: the
// paragraph list's model and state, and the requests of the paragraph
// list, the outline, the interpretation, the research and the folder panes.
Item {
    // The row whose panes are wired.
    required property Item paneRow

    Binding {
        target: paneRow.slots.blocks ? paneRow.slots.blocks.item : null
        property: "model"
        value: typeof paperController !== "undefined" ? paperController.blocks : null
        when: !!paneRow.slots.blocks && paneRow.slots.blocks.item !== null
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: paneRow.slots.blocks ? paneRow.slots.blocks.item : null
        property: "paperStatus"
        value: typeof paperController !== "undefined" ? paperController.status : 0
        when: !!paneRow.slots.blocks && paneRow.slots.blocks.item !== null
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: paneRow.slots.blocks ? paneRow.slots.blocks.item : null
        property: "waitingForPassword"
        value: !!paneRow.host && !!paneRow.host.passwordDialog && paneRow.host.passwordDialog.visible
        when: !!paneRow.slots.blocks && paneRow.slots.blocks.item !== null
        restoreMode: Binding.RestoreNone
    }
    Connections {
        target: paneRow.slots.blocks ? paneRow.slots.blocks.item : null
        ignoreUnknownSignals: true
        function onPageRequested(page) {
            paneRow.readingPane.followParagraphPage(page)
        }
        function onAskInChatRequested(text, page) {
            paneRow.askChat(text, page + 1)
        }
        function onTranslateBlockRequested(r) {
            translation.translateBlock(r)
            // The same refusal twice changes no error text, so nothing
            // would show the second time: show it for each request.
            if (translation.lastError.length > 0)
                paneRow.host.showError(qsTr("Translation"), translation.lastError)
        }
        function onSegmentRequested() {
            paneRow.host.askResegment()
        }
    }
    Connections {
        target: paneRow.slots.toc ? paneRow.slots.toc.item : null
        ignoreUnknownSignals: true
        function onSectionClicked(blockId, page) {
            paneRow.showSection(page)
        }
    }
    Connections {
        target: paneRow.slots.analysis ? paneRow.slots.analysis.item : null
        ignoreUnknownSignals: true
        function onEvidenceRequested(page, blockId, quote) {
            paneRow.showEvidence(page, blockId, quote)
        }
        function onAskAiRequested(text) {
            paneRow.askChat(text, 0)
        }
    }
    Connections {
        target: paneRow.slots.research ? paneRow.slots.research.item : null
        ignoreUnknownSignals: true
        function onPaperActivated(paperId) {
            paneRow.openLibraryPaper(paperId)
        }
        function onAskAiRequested(text) {
            paneRow.askChat(text, 0)
        }
    }
    Connections {
        target: paneRow.slots.folder ? paneRow.slots.folder.item : null
        ignoreUnknownSignals: true
        function onPdfChosen(url) {
            tabs.openPaper(url)
        }
    }
    Binding {
        target: paneRow.slots.folder ? paneRow.slots.folder.item : null
        property: "openPaperPath"
        value: {
            if (typeof paperController === "undefined" || !paperController.paperId)
                return ""
            return libraryModel.localPathForPaperId(paperController.paperId)
        }
        when: !!paneRow.slots.folder && paneRow.slots.folder.item !== null
        restoreMode: Binding.RestoreNone
    }
}
