import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One message of the chat: the reader's question, or the model's reply
// as it streams in and as typed items once it has finished.
Item {
    id: messageRow

    // The chat pane the message is shown in.
    required property Item chatPane

    required property string role
    required property int status
    required property string error
    required property int index
    // The row's data, read only where needed: a streaming reply's whole
    // text would be copied into the script engine at every chunk.
    required property var model
    readonly property string msgRole: role
    readonly property int msgStatus: status
    readonly property string msgError: error
    readonly property bool isUser: msgRole === "user"
    readonly property bool finishedReply: !isUser && msgStatus === 0
    // Whether this row saw its reply stream in. Such a reply's typed items
    // are cut in the frame after it finished, while the streamed text stays
    // on show until they are made; a reply already finished when its row is
    // made is cut at once, so the row has its height from the start.
    property bool streamedHere: false
    property bool itemsWanted: false
    // Some of the typed items were made; they stay on show from then on.
    property bool itemsMade: false
    // The typed items are on show, in place of the streamed text.
    readonly property bool itemsShown: finishedReply && itemsWanted
                                       && (!streamedHere || itemsMade || itemPieces.pieceCount === 0)
    readonly property bool lastRow: index === chatPane.messageCount - 1
    readonly property bool bodyPiecesShown: bodyPieces.pieceCount > 0
    readonly property bool wholeWidth: !isUser && (bodyPiecesShown || itemsWanted)
    // How much of a streaming reply is rendered (it trails the text by a
    // frame), and in how many pieces.
    readonly property int renderedLength: bodyPieces.textLength
    readonly property int pieceCount: bodyPieces.pieceCount

    signal linkActivated(string link)

    // The rendered tail of a streaming or failed reply, refreshed at most
    // once per frame however fast the chunks arrive, a piece at a time.
    property string bodyHtml: ""

    function renderBody() {
        if (isUser || itemsShown)
            return
        bodyPieces.refresh()
        bodyHtml = bodyPieces.tailHtml !== "" ? bodyPieces.tailHtml
                 : bodyPieces.settledLength > 0 ? "" : msgStatus === 1 ? "..." : " "
    }

    ReplyPieceModel {
        id: bodyPieces
        renderer: markdown
        ink: Theme.text
        // A reply finished before its row was made shows its typed items at
        // once and has no use for pieces.
        rows: messageRow.isUser || (messageRow.finishedReply && !messageRow.streamedHere) ? null
              : messageRow.chatPane.messageModel
        row: messageRow.index
        onMoreToSettle: frameTimer.start()
        onTextChanged: {
            if (!frameTimer.running)
                frameTimer.start()
        }
    }

    // The finished reply as its typed items, only those near the view made.
    ReplyPieceModel {
        id: itemPieces
        typed: true
        renderer: markdown
        ink: Theme.text
        rows: messageRow.itemsWanted ? messageRow.chatPane.messageModel : null
        row: messageRow.index
        onTextChanged: refresh()
    }

    function wantItems() {
        itemsWanted = finishedReply
    }

    onFinishedReplyChanged: {
        if (!finishedReply) {
            itemsWanted = false
            itemsMade = false
        } else if (streamedHere)
            Qt.callLater(wantItems)
        else
            wantItems()
    }
    onMsgStatusChanged: {
        if (msgStatus === 1)
            streamedHere = true
        renderBody()
    }
    onItemsShownChanged: {
        // The typed items replace the streamed text.
        if (itemsShown) {
            bodyPieces.rows = null
            bodyHtml = ""
        }
    }
    Component.onCompleted: {
        streamedHere = !isUser && msgStatus === 1
        wantItems()
        renderBody()
    }

    Timer {
        id: frameTimer
        interval: 16
        onTriggered: messageRow.renderBody()
    }

    objectName: "messageRow"
    height: bubble.height + 12

    Rectangle {
        id: bubble
        objectName: "bubble"
        radius: 6
        border.width: 1
        border.color: messageRow.msgStatus === 2 ? Theme.danger : Theme.border
        color: messageRow.isUser ? Theme.bubbleUser : Theme.bubbleAssistant
        anchors.top: parent.top
        x: messageRow.isUser ? messageRow.width - width - 10 : 10
        // A reply laid out in pieces or as its items takes the whole row: a
        // width that followed its content would follow the few words after
        // the last piece (or none), and every piece in view would be laid
        // out again whenever it changed.
        width: messageRow.wholeWidth ? messageRow.width - 20
                                     : Math.min(messageRow.width - 20, Math.max(column.implicitWidth + 16, 120))
        height: column.implicitHeight + 16

        ColumnLayout {
            id: column
            x: 8
            y: 8
            width: bubble.width - 16
            spacing: 4

            Label {
                text: messageRow.isUser ? qsTr("You") : qsTr("Assistant")
                font.pixelSize: 10
                color: Theme.dimText
            }

            ReplyPiecesView {
                id: bodyView
                objectName: "messageBodyPieces"
                visible: !messageRow.itemsShown && messageRow.bodyPiecesShown
                pieces: bodyPieces
                Layout.fillWidth: true
                Layout.maximumWidth: messageRow.width - 36
                Layout.preferredHeight: visible ? implicitHeight : 0
                // The list's visible band, in the view's own coordinates.
                viewTop: messageRow.chatPane.viewTop - messageRow.y - bubble.y - column.y - y
                viewBottom: viewTop + messageRow.chatPane.viewHeight
                pixelSize: settings.chatFontSize
                selectionColor: Theme.selection
                onLinkActivated: link => messageRow.linkActivated(link)
            }

            TextEdit {
                objectName: "messageBody"
                visible: !messageRow.itemsShown && (messageRow.bodyHtml !== "" || bodyPieces.settledLength === 0)
                Layout.fillWidth: true
                Layout.maximumWidth: messageRow.width - 36
                readOnly: true
                selectByMouse: true
                cursorVisible: false
                activeFocusOnPress: false
                wrapMode: TextEdit.Wrap
                color: Theme.text
                selectionColor: Theme.selection
                font.pixelSize: settings.chatFontSize
                // Model text goes through the program's own Markdown
                // renderer, which neutralises raw HTML.
                textFormat: messageRow.isUser ? TextEdit.PlainText : TextEdit.RichText
                text: messageRow.isUser ? (messageRow.model.content !== "" ? messageRow.model.content : " ") : messageRow.bodyHtml
                onLinkActivated: link => messageRow.linkActivated(link)

                HoverHandler {
                    cursorShape: Qt.IBeamCursor
                }
            }

            ReplyPiecesView {
                id: itemsView
                objectName: "replyItems"
                visible: messageRow.itemsWanted
                pieces: itemPieces
                itemSpacing: 6
                Layout.fillWidth: true
                Layout.maximumWidth: messageRow.width - 36
                // While its first items are made it takes the row's width, so
                // their text is laid out once at the width it is shown at, and
                // no height.
                Layout.preferredHeight: messageRow.itemsShown ? implicitHeight : 0
                opacity: messageRow.itemsShown ? 1 : 0
                clip: !messageRow.itemsShown
                onMadeCountChanged: {
                    if (madeCount > 0)
                        messageRow.itemsMade = true
                }
                // Until they are shown, the items to make are those at the
                // same share of the reply as the streamed text in view, which
                // they will take the place of.
                readonly property real rowTop: messageRow.chatPane.viewTop - messageRow.y - bubble.y - column.y
                readonly property real streamedHeight: bodyView.implicitHeight
                viewTop: messageRow.itemsShown ? rowTop - y
                         : Math.max(1 - messageRow.chatPane.viewHeight,
                                    Math.min(pieces.contentHeight - 1, (rowTop - bodyView.y)
                                             * (streamedHeight > 0 ? pieces.contentHeight / streamedHeight : 1)))
                viewBottom: viewTop + messageRow.chatPane.viewHeight
                pixelSize: settings.chatFontSize
                selectionColor: Theme.selection
                onLinkActivated: link => messageRow.linkActivated(link)
            }

            RowLayout {
                visible: messageRow.msgStatus === 2
                Layout.fillWidth: true
                Layout.maximumWidth: messageRow.width - 36
                spacing: 6

                Label {
                    objectName: "messageError"
                    Layout.fillWidth: true
                    text: qsTr("Error: %1").arg(messageRow.msgError)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.danger
                }
                // Only the last turn can be asked again: a later question
                // was asked without its answer.
                ToolButton {
                    id: retryButton
                    objectName: "retryButton"
                    visible: messageRow.lastRow && !messageRow.isUser
                    enabled: chatPane.canCompose && !chat.busy
                    text: qsTr("Retry")
                    palette.buttonText: Theme.text
                    font.pixelSize: 11
                    padding: 2
                    Layout.alignment: Qt.AlignTop
                    onClicked: chat.retryLastTurn()

                    // Also over the disabled button, to say why it is.
                    HoverHandler {
                        id: retryHover
                    }
                    PlainToolTip {
                        objectName: "retryTip"
                        visible: retryHover.hovered
                        text: !chatPane.paperReady ? qsTr("Open a PDF first.")
                              : !settings.isConfigured ? qsTr("No model is configured. Open Settings to add a model and API key.")
                              : qsTr("Ask the same question again")
                    }
                }
            }
        }
    }
}
