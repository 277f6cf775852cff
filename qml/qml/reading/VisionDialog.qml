import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// What the vision model reads from one page: its status, the page as
// Markdown growing while the model writes, and a button that cancels the
// read or runs it again. The dialog keeps no state of the read; closing it
// leaves a running read going.
AppDialog {
    id: dialog

    // The host's page view, for the page in view before the first read.
    property var pdfView: null

    readonly property bool running: vision.status === VisionService.Rendering
                                    || vision.status === VisionService.Generating
    readonly property bool canRead: paperController.status === PaperController.Ready && settings.isConfigured
    // What the empty result area says: how to start a read, or why none can start.
    readonly property string hintText: {
        if (paperController.status !== PaperController.Ready)
            return qsTr("Open a PDF first.")
        if (!settings.isConfigured)
            return qsTr("No model is configured. Add an API key in Settings to read pages with vision.")
        return qsTr("Click “Re-run” to send the page image to the model.")
    }
    readonly property string statusText: {
        switch (vision.status) {
        case VisionService.Rendering:
            return qsTr("Rendering page…")
        case VisionService.Generating:
            return qsTr("Reading with vision…")
        case VisionService.Failed:
            return qsTr("Failed: %1").arg(vision.lastError)
        case VisionService.Done:
            // A read that could not be kept says so after it.
            return vision.lastError.length > 0 ? qsTr("Done.") + " " + vision.lastError : qsTr("Done.")
        }
        return ""
    }

    // The read as rich text from the program's own Markdown renderer, so its
    // formulas are typeset and raw HTML from the model is neutralised. While
    // the text streams in it is rendered at most once per frame, a piece at a
    // time: resultHtml is what follows the pieces.
    property string resultHtml: ""
    readonly property ReplyPieceModel resultPieces: ReplyPieceModel {
        renderer: markdown
        ink: Theme.text
        source: vision
        sourceProperty: "text"
        onMoreToSettle: renderTimer.start()
        onTextChanged: {
            if (vision.status === VisionService.Generating)
                dialog.streamPending = true
            if (!renderTimer.running)
                renderTimer.start()
        }
    }
    // Text that arrived while the model wrote and is not rendered yet: its
    // rendering still follows the stream, even when the read ended meanwhile.
    property bool streamPending: false
    // The view follows the rendered text to its end: the pieces are laid out
    // and measured after the render, so the follow waits for the height they
    // give.
    property bool followEnd: false

    title: vision.page >= 0 ? qsTr("Page %1 — Vision read").arg(vision.page + 1) : qsTr("Vision read")
    width: parent ? Math.min(760, parent.width - 48) : 760
    height: parent ? Math.min(620, parent.height - 48) : 620
    standardButtons: Dialog.Close

    function rerun() {
        if (running) {
            vision.cancel()
            return
        }
        const page = vision.page >= 0 ? vision.page : (pdfView ? pdfView.currentPage : 0)
        vision.readPage(page)
    }

    function renderResult() {
        const follow = streamPending || vision.status === VisionService.Generating
        streamPending = false
        // Once followed, the end stays followed until the reader moves.
        if (follow)
            followEnd = true
        resultPieces.refresh()
        resultHtml = resultPieces.tailHtml
        if (follow)
            Qt.callLater(scrollToEnd)
    }

    Connections {
        target: vision
        // A read that ends or stops shows all it received at once, also
        // what arrived since the last word of the text's change.
        function onStatusChanged() {
            renderTimer.stop()
            dialog.renderResult()
        }
    }
    Timer {
        id: renderTimer
        interval: 16
        onTriggered: dialog.renderResult()
    }
    Component.onCompleted: renderResult()

    function scrollToEnd() {
        if (!followEnd && vision.status !== VisionService.Generating)
            return
        const flick = resultScroll.contentItem
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
    }

    Connections {
        target: resultScroll.contentItem
        // Pieces are measured as the reader scrolls, which changes the
        // height: a read the reader moved in is not pulled to its end.
        function onMovementStarted() {
            dialog.followEnd = false
        }
    }

    onOpened: content.forceActiveFocus()
    // The read's first formula would otherwise read the math fonts while the
    // text streams.
    onAboutToShow: markdown.prepareMath()

    ColumnLayout {
        id: content
        objectName: "visionContent"
        anchors.fill: parent
        spacing: Theme.spaceM
        focus: true

        Keys.onPressed: event => {
            if (ScrollKeys.handle(event, resultScroll.contentItem))
                dialog.followEnd = false
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

            BusyIndicator {
                objectName: "visionBusy"
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                running: dialog.running
                visible: running
            }
            Label {
                objectName: "visionStatus"
                Layout.fillWidth: true
                text: dialog.statusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                // A reason is read whole.
                wrapMode: Text.Wrap
                color: vision.status === VisionService.Failed ? Theme.danger : Theme.dimText
            }
            AppButton {
                objectName: "visionRerun"
                text: dialog.running ? qsTr("Cancel") : qsTr("Re-run")
                enabled: dialog.canRead
                onClicked: dialog.rerun()
            }
        }

        AppSectionCard {
            Layout.fillHeight: true
            clip: true

            ScrollView {
                id: resultScroll
                objectName: "visionScroll"
                anchors.fill: parent
                anchors.margins: 1
                clip: true

                Column {
                    width: resultScroll.availableWidth

                    // Follows the stream to its end, also after the reader scrolled up.
                    onHeightChanged: {
                        if (dialog.followEnd || vision.status === VisionService.Generating)
                            Qt.callLater(dialog.scrollToEnd)
                    }

                    ReplyPiecesView {
                        id: resultView
                        objectName: "visionPieces"
                        width: parent.width
                        visible: dialog.resultPieces.pieceCount > 0
                        height: visible ? implicitHeight : 0
                        pieces: dialog.resultPieces
                        viewTop: resultScroll.contentItem.contentY - y
                        viewBottom: viewTop + resultScroll.height
                        pixelSize: 13
                        selectionColor: Theme.accent
                        selectedTextColor: Theme.onAccent
                        sidePadding: Theme.spaceL
                        firstTopPadding: Theme.spaceM
                    }

                    TextArea {
                        id: resultText
                        objectName: "visionText"
                        width: parent.width
                        readOnly: true
                        wrapMode: TextEdit.Wrap
                        textFormat: dialog.resultHtml.length > 0 ? TextEdit.RichText : TextEdit.PlainText
                        visible: dialog.resultHtml.length > 0 || dialog.resultPieces.settledLength === 0
                        background: null
                        color: Theme.text
                        selectionColor: Theme.accent
                        selectedTextColor: Theme.onAccent
                        font.pixelSize: 13
                        leftPadding: Theme.spaceL
                        rightPadding: Theme.spaceL
                        topPadding: dialog.resultPieces.settledLength > 0 ? 0 : Theme.spaceM
                        bottomPadding: Theme.spaceM
                        text: dialog.resultHtml.length > 0 ? dialog.resultHtml
                              : dialog.resultPieces.settledLength > 0 ? "" : dialog.hintText
                    }
                }
            }
        }
    }
}
