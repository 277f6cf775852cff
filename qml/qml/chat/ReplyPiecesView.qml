import QtQuick
import Vellora

// The settled pieces of a streaming reply, each a selectable block of text
// rendered by the program's own Markdown renderer, or a finished reply's
// typed items (text, parts of code blocks, display formulas). Only the pieces
// in or near the visible band are made; the rest keep their place by their
// heights, so a reply of any length costs the window only what is in view.
Item {
    id: view

    required property ReplyPieceModel pieces
    // The visible band in this item's own coordinates.
    property real viewTop: 0
    property real viewBottom: 0
    // Pieces this far beyond the band are made too, ready for a scroll. A
    // view just made makes those in the band first and the others in a later
    // turn: a session switched to makes its last replies in one stretch.
    property bool marginWanted: false
    readonly property real margin: marginWanted ? Math.max(200, viewBottom - viewTop) : 0

    property int pixelSize: 13
    property color textColor: Theme.text
    property color selectionColor: Theme.selection
    property color selectedTextColor: Theme.text
    property real sidePadding: 0
    property real firstTopPadding: 0
    // The gap between two typed items; none within a code block.
    property real itemSpacing: 0
    // How many pieces are made.
    readonly property int madeCount: made.count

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
        Qt.callLater(view.wantMargin)
    }
    function wantMargin() {
        marginWanted = true
    }
    onMarginChanged: updateView()

    Repeater {
        id: made
        model: view.pieces
        delegate: Loader {
            id: entry
            required property string html
            required property real pieceTop
            required property int piece
            required property string type
            required property string language
            required property string source
            required property string dataUrl
            required property bool firstPart
            required property bool lastPart
            readonly property real gap: piece > 0 && firstPart ? view.itemSpacing : 0
            y: pieceTop + gap
            // The width is the piece's own, given as it is made: a Loader of
            // a set width would resize it after its first layout and ask its
            // implicit width, which makes a wrapped text lay itself out again
            // unwrapped at every change.
            sourceComponent: type === "code" ? codePart : type === "math" ? mathItem : textPiece
            onImplicitHeightChanged: view.pieces.setPieceHeight(piece, implicitHeight + gap)
            onLoaded: view.pieces.setPieceHeight(piece, implicitHeight + gap)

            Component {
                id: textPiece
                TextEdit {
                    objectName: view.pieces.typed ? "replyText" : "replyPiece"
                    readonly property int piece: entry.piece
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
                    topPadding: entry.piece === 0 ? view.firstTopPadding : 0
                    // Rendered by the program's own Markdown renderer, which
                    // neutralises raw HTML.
                    textFormat: TextEdit.RichText
                    text: entry.html
                    onLinkActivated: link => view.linkActivated(link)

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }
                }
            }
            Component {
                id: codePart
                CodeBlock {
                    objectName: "replyCode"
                    readonly property int piece: entry.piece
                    width: view.width
                    html: entry.html
                    source: entry.source
                    language: entry.language
                    firstPart: entry.firstPart
                    lastPart: entry.lastPart
                }
            }
            Component {
                id: mathItem
                MathBlock {
                    objectName: "replyMath"
                    readonly property int piece: entry.piece
                    width: view.width
                    latex: entry.source
                    dataUrl: entry.dataUrl
                }
            }
        }
    }
}
