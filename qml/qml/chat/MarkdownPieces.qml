import QtQuick
import Vellora

// Markdown that grows while a model writes it, rendered by the program's own
// renderer in pieces: text that has grown long enough is cut (after a blank
// line, else at a line end, inside a long paragraph or code block too, else
// at a space) and rendered once into a piece of its own; only the short tail
// after the last piece is rendered again. So the work of a refresh does not
// grow with the text, and the view lays out only what changed.
QtObject {
    id: pieces

    // The colour formulas are drawn in.
    property color ink: Theme.text
    // The rendered pieces (role `html`) and the rendered tail.
    readonly property ListModel model: ListModel {}
    property string tailHtml: ""
    // How much of the text the pieces hold.
    property int settledLength: 0
    // The most text settled into pieces in one refresh; text that arrives
    // faster, or a long text shown at once, settles over several refreshes.
    readonly property int settleBudget: 16384

    // The code fence open where the pieces end, and the last characters they
    // hold, to tell a text that goes on from one that was replaced.
    property string settledFence: ""
    property string settledTail: ""

    // Asks for another refresh: there is more to settle than one allows.
    signal moreToSettle()

    function reset() {
        model.clear()
        settledLength = 0
        settledFence = ""
        settledTail = ""
        tailHtml = ""
    }

    function render(text) {
        if (text.length < settledLength
                || text.slice(settledLength - settledTail.length, settledLength) !== settledTail)
            reset()
        let budget = settleBudget
        while (budget > 0) {
            const piece = chatContent.nextStreamPiece(text, settledLength, settledFence)
            if (piece.end < 0)
                break
            model.append({ html: markdown.toHtml(piece.source, ink) })
            budget -= piece.end - settledLength
            settledTail = text.slice(Math.max(settledLength, piece.end - 32), piece.end)
            settledLength = piece.end
            settledFence = piece.fence
        }
        tailHtml = text.length > settledLength
                ? markdown.toHtml(chatContent.streamTail(text, settledLength, settledFence), ink) : ""
        if (budget <= 0)
            moreToSettle()
    }
}
