import QtQuick
import QtQuick.Controls
import Vellora

// One statement of an interpretation with what the reader needs to judge it:
// where it came from, the checked passages behind it as page chips, and a
// menu of follow-up questions. It calls no service; its host decides what
// the signals do.
Column {
    id: card

    property var claim: null
    property int fs: 13
    property string bullet: "• "
    property bool allowNotes: true
    readonly property string claimText: claim && claim.text ? String(claim.text) : ""
    readonly property var evidence: claim && Array.isArray(claim.evidence) ? claim.evidence : []

    // The quote travels along so the host can mark it in the paragraph.
    signal evidenceRequested(int page, int blockId, string quote)
    signal askAiRequested(string text)
    signal noteRequested(string text)

    function verdictLabel(code) {
        switch (code) {
        case "solid":
            return qsTr("holds up")
        case "adequate":
            return qsTr("adequate")
        case "weak":
            return qsTr("weak")
        }
        return qsTr("can't tell")
    }
    function verdictTint(code) {
        switch (code) {
        case "solid":
            return Theme.success
        case "adequate":
            return Theme.accent
        case "weak":
            return Theme.danger
        }
        return Theme.dimText
    }
    function sourceLabel(code) {
        switch (code) {
        case "author_claim":
            return qsTr("authors")
        case "experimental":
            return qsTr("experiment")
        case "speculation":
            return qsTr("speculation")
        }
        return qsTr("AI reading")
    }
    function sourceTint(code) {
        switch (code) {
        case "author_claim":
            return Theme.accent
        case "experimental":
            return Theme.success
        case "speculation":
            return Theme.danger
        }
        return Theme.dimText
    }
    function sourceHint(code) {
        switch (code) {
        case "author_claim":
            return qsTr("The authors state this.")
        case "experimental":
            return qsTr("An experiment in this paper shows this.")
        case "speculation":
            return qsTr("A guess — nothing in the paper supports it.")
        }
        return qsTr("The model's own reading, not stated in the paper.")
    }
    function typeLabel(code) {
        switch (code) {
        case "problem":
            return qsTr("new problem")
        case "method":
            return qsTr("new method")
        case "system":
            return qsTr("system")
        case "dataset":
            return qsTr("dataset / benchmark")
        case "finding":
            return qsTr("empirical finding")
        case "theory":
            return qsTr("theory")
        case "engineering":
            return qsTr("engineering")
        }
        return code
    }
    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }
    // All placeholders in one pass: a quote or heading that itself holds
    // "%2" must not swallow the next argument, as chained arg() calls would.
    function fill(template, args) {
        return template.replace(/%(\d)/g, (match, n) => n >= 1 && n <= args.length ? textOf(args[n - 1]) : match)
    }
    function chipHint(entry) {
        const quote = textOf(entry.quote)
        if (entry.verified !== true) {
            // Found by the check once, lost when the paragraphs were joined,
            // split or segmented anew: not the model's invention.
            if (entry.paragraphsChanged === true)
                return qsTr("The paragraphs changed after the model read them, and this passage is not found in them now: “%1”").arg(quote)
            return qsTr("The model cited a passage that is not in the paper: “%1”").arg(quote)
        }
        // The evidence check writes the section as the text of a heading of
        // the paper; anything else in its place is not named.
        const section = typeof entry.section === "string" ? entry.section.trim() : ""
        if (section.length > 0)
            return fill(qsTr("%1, page %2\n“%3”\nClick to open this passage."), [section, entry.page, quote])
        return qsTr("“%1”\nClick to open this passage.").arg(quote)
    }
    function openEntry(entry) {
        if (entry.verified !== true)
            return
        const page = typeof entry.page === "number" ? entry.page : 0
        const blockId = typeof entry.blockId === "number" ? entry.blockId : -1
        evidenceRequested(page, blockId, textOf(entry.quote))
    }
    function ask(template) {
        askAiRequested(template.arg(claimText))
    }

    spacing: 3

    Text {
        objectName: "claimText"
        width: card.width
        text: card.bullet + card.claimText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
        font.pixelSize: card.fs
    }

    Flow {
        id: tags
        objectName: "claimTags"
        x: 10
        width: card.width - 10
        spacing: 4

        MiniPill {
            objectName: "verdictPill"
            visible: !!card.claim && card.textOf(card.claim.verdict).length > 0
            fs: card.fs
            maximumWidth: tags.width
            label: card.claim ? card.verdictLabel(card.claim.verdict) : ""
            tint: card.claim ? card.verdictTint(card.claim.verdict) : Theme.dimText
        }
        MiniPill {
            objectName: "sourcePill"
            fs: card.fs
            maximumWidth: tags.width
            label: card.sourceLabel(card.claim ? card.claim.source : "")
            tint: card.sourceTint(card.claim ? card.claim.source : "")
            hint: card.sourceHint(card.claim ? card.claim.source : "")
        }
        MiniPill {
            objectName: "typePill"
            visible: !!card.claim && card.textOf(card.claim.type).length > 0
            fs: card.fs
            maximumWidth: tags.width
            label: card.claim ? card.typeLabel(card.textOf(card.claim.type)) : ""
            tint: Theme.heading
        }
        MiniPill {
            objectName: "unsupportedPill"
            visible: !!card.claim && card.claim.unsupported === true
            fs: card.fs
            maximumWidth: tags.width
            label: qsTr("no evidence found")
            tint: Theme.danger
            hint: qsTr("This was presented as the authors' or as an experimental result, but nothing in the paper backed it up, so it is shown as the model's own reading.")
        }
        Repeater {
            model: card.evidence
            delegate: ToolButton {
                id: chip

                required property var modelData
                required property int index
                readonly property bool verified: modelData && modelData.verified === true
                readonly property color tint: verified ? Theme.accent : Theme.danger

                objectName: "evidenceChip" + index
                flat: true
                height: card.fs + 8
                topPadding: 0
                bottomPadding: 0
                leftPadding: 5
                rightPadding: 5
                font.pixelSize: card.fs - 2
                // A verified entry without a page still opens its paragraph.
                text: !verified ? qsTr("unverified")
                      : typeof modelData.page === "number" ? qsTr("p%1").arg(modelData.page) : qsTr("p?")
                hoverEnabled: true
                contentItem: Text {
                    text: chip.text
                    textFormat: Text.PlainText
                    font.pixelSize: chip.font.pixelSize
                    font.underline: chip.verified && chip.hovered
                    color: chip.tint
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 4
                    color: chip.verified && chip.hovered ? Theme.buttonHover : "transparent"
                    border.width: 1
                    border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.35)
                }
                onClicked: card.openEntry(modelData)

                PlainToolTip {
                    visible: chip.hovered
                    delay: 300
                    text: card.chipHint(chip.modelData)
                }
            }
        }
        ToolButton {
            id: moreButton
            objectName: "claimMenuButton"
            flat: true
            height: card.fs + 8
            width: card.fs + 12
            padding: 0
            text: "⋯"
            font.pixelSize: card.fs
            contentItem: Text {
                text: moreButton.text
                textFormat: Text.PlainText
                font: moreButton.font
                color: Theme.dimText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                followUps.active = true
                followUps.item.popup()
            }

            // A screen shows dozens of statements: each one's menu is made
            // when it is first asked for.
            Loader {
                id: followUps
                active: false
                sourceComponent: followUpMenu
            }
        }
    }

    Component {
        id: followUpMenu

        Menu {
            objectName: "claimMenu"

            MenuItem {
                objectName: "askSimpler"
                text: qsTr("Explain this more simply")
                onTriggered: card.ask(qsTr("Explain this more simply, for someone new to the area:\n\n%1"))
            }
            MenuItem {
                objectName: "askExample"
                text: qsTr("Give me an example")
                onTriggered: card.ask(qsTr("Give a concrete example that makes this clear:\n\n%1"))
            }
            MenuItem {
                objectName: "askEquation"
                text: qsTr("Explain the equation / figure behind it")
                onTriggered: card.ask(qsTr("Walk me through the equation, figure or table this rests on, step by step:\n\n%1"))
            }
            MenuItem {
                objectName: "askChallenge"
                text: qsTr("Challenge this")
                onTriggered: card.ask(qsTr("I am not convinced by this. What would have to be true for it to hold, what in the paper argues against it, and what would settle it?\n\n%1"))
            }
            MenuItem {
                objectName: "askAbout"
                text: qsTr("Ask about this")
                onTriggered: card.ask(qsTr("About this point:\n\n%1\n\n"))
            }
            MenuSeparator {
                objectName: "noteSeparator"
                visible: card.allowNotes
                height: visible ? implicitHeight : 0
            }
            MenuItem {
                objectName: "saveNote"
                text: qsTr("Save as a note")
                visible: card.allowNotes
                height: visible ? implicitHeight : 0
                onTriggered: card.noteRequested(card.claimText)
            }
        }
    }
}
