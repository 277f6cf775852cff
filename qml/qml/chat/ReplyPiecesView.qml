import QtQuick
import Vellora

// The settled pieces of a streaming reply, each a selectable block of text
// rendered by the program's own Markdown renderer. Only the pieces in or near
// the visible band are made; the rest keep their place by their heights, so
// a reply of any length costs the window only what is in view.
Item {
    id: view

    required property ReplyPieceModel pieces
    // The visible band in this item's own coordinates.
    property real viewTop: 0
    property real viewBottom: 0
    // Pieces this far beyond the band are made too, ready for a scroll.
    readonly property real margin: Math.max(200, viewBottom - viewTop)

    property int pixelSize: 13
    property color textColor: Theme.text
    property color selectionColor: Theme.selection
    property color selectedTextColor: Theme.text
    property real sidePadding: 0
    property real firstTopPadding: 0

    signal linkActivated(string link)

    implicitHeight: pieces.contentHeight

    function updateView() {
        pieces.setView(viewTop - margin, viewBottom + margin)
    }
    onViewTopChanged: updateView()
    onViewBottomChanged: updateView()
    onWidthChanged: pieces.setLayoutWidth(width)
    Component.onCompleted: {
        pieces.setLayoutWidth(width)
        updateView()
    }

    Repeater {
        model: view.pieces
        delegate: TextEdit {
            required property string html
            required property real pieceTop
            required property int piece
            objectName: "replyPiece"
            y: pieceTop
            width: view.width
            readOnly: true
            selectByMouse: true
            cursorVisible: false
            activeFocusOnPress: false
            wrapMode: TextEdit.Wrap
            color: view.textColor
            selectionColor: view.selectionColor
            selectedTextColor: view.selectedTextColor
            font.pixelSize: view.pixelSize
            leftPadding: view.sidePadding
            rightPadding: view.sidePadding
            topPadding: piece === 0 ? view.firstTopPadding : 0
            // Rendered by the program's own Markdown renderer, which
            // neutralises raw HTML.
            textFormat: TextEdit.RichText
            text: html
            onLinkActivated: link => view.linkActivated(link)
            onImplicitHeightChanged: view.pieces.setPieceHeight(piece, implicitHeight)
            Component.onCompleted: view.pieces.setPieceHeight(piece, implicitHeight)

            HoverHandler {
                cursorShape: Qt.IBeamCursor
            }
        }
    }
}
