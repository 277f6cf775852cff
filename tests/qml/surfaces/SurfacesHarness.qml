import QtQuick
import QtQuick.Pdf
import Vellora

// The reading surfaces side by side, as the window will host them: the page
// view with its cards on the left, the paragraph pane on the right. Used to
// look at them under Xvfb.
Rectangle {
    id: harness
    width: 1400
    height: 860
    color: Theme.paneBg

    property alias pdfView: view
    property alias blockList: blocks

    PdfDocument {
        id: doc
        source: paperController.pdfSource
        password: paperController.pdfPassword
    }

    Item {
        id: pdfViewport
        x: 0
        width: parent.width - blocks.width - 1
        height: parent.height
        clip: true

        AiPdfView {
            id: view
            anchors.fill: parent
            document: doc
            selectionModel: pdfSelection
            canTranslateSelection: true
            visible: doc.status === PdfDocument.Ready
        }

        Repeater {
            model: translation.snippets
            delegate: SelectionTranslateCard {
                required property var model
                snippetId: model.snippetId
                translatedText: model.text
                status: model.status
                errorText: model.error
                fromParagraph: model.paragraph
                openX: 330
                openY: 150
                z: 3
            }
        }
    }

    Rectangle {
        x: pdfViewport.width
        width: 1
        height: parent.height
        color: Theme.border
    }

    BlockList {
        id: blocks
        x: parent.width - width
        width: 520
        height: parent.height
        model: paperController.blocks
        paperStatus: paperController.status
    }
}
