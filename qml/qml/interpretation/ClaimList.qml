import QtQuick
import Vellora

// A titled group of statements, one claim card each; hidden while it has
// none. The host passes the cards' citations and questions on and files
// their notes under moduleId.
Column {
    id: list

    property string heading
    // A list of statements, or one statement, or nothing.
    property var claims: []
    property string moduleId
    property int fs: 13
    // The screen the cards report to: passEvidence(), passAsk(), saveNote().
    property var host: null

    readonly property var entries: {
        if (Array.isArray(claims))
            return claims.filter(c => c !== null && typeof c === "object")
        return claims !== null && typeof claims === "object" ? [claims] : []
    }

    visible: entries.length > 0
    spacing: 6

    Text {
        objectName: "claimListHeading"
        width: list.width
        visible: list.heading.length > 0
        text: list.heading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: list.fs
        font.bold: true
        color: Theme.heading
    }

    Repeater {
        model: list.entries
        delegate: ClaimBlock {
            required property var modelData
            width: list.width
            claim: modelData
            fs: list.fs
            onEvidenceRequested: (page, blockId, quote) => list.host.passEvidence(page, blockId, quote)
            onAskAiRequested: text => list.host.passAsk(text)
            onNoteRequested: text => list.host.saveNote(text, list.moduleId)
        }
    }
}
