import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 420
    height: 600

    ClaimBlock {
        id: card
        width: 400
    }

    SignalSpy {
        id: evidenceSpy
        target: card
        signalName: "evidenceRequested"
    }
    SignalSpy {
        id: askSpy
        target: card
        signalName: "askAiRequested"
    }
    SignalSpy {
        id: noteSpy
        target: card
        signalName: "noteRequested"
    }

    TestCase {
        name: "ClaimBlock"
        when: windowShown

        function init() {
            card.claim = null
            card.bullet = "• "
            card.allowNotes = true
            evidenceSpy.clear()
            askSpy.clear()
            noteSpy.clear()
        }

        function child(name) {
            const found = findChild(card, name)
            verify(found, name)
            return found
        }
        function pillLabel(name) {
            return findChild(child(name), "pillText").text
        }

        function test_sourcePill_data() {
            return [
                { tag: "authors", source: "author_claim", label: "authors", tint: Theme.accent,
                  hint: "The authors state this." },
                { tag: "experiment", source: "experimental", label: "experiment", tint: Theme.success,
                  hint: "An experiment in this paper shows this." },
                { tag: "speculation", source: "speculation", label: "speculation", tint: Theme.danger,
                  hint: "A guess — nothing in the paper supports it." },
                { tag: "model", source: "ai_analysis", label: "AI reading", tint: Theme.dimText,
                  hint: "The model's own reading, not stated in the paper." },
                { tag: "missing", source: undefined, label: "AI reading", tint: Theme.dimText,
                  hint: "The model's own reading, not stated in the paper." },
                { tag: "case differs", source: "Author_Claim", label: "AI reading", tint: Theme.dimText,
                  hint: "The model's own reading, not stated in the paper." }
            ]
        }
        function test_sourcePill(data) {
            card.claim = { text: "A statement", source: data.source }
            const pill = child("sourcePill")
            verify(pill.visible)
            compare(pillLabel("sourcePill"), data.label)
            verify(Qt.colorEqual(pill.tint, data.tint))
            compare(pill.hint, data.hint)
        }

        function test_optionalPills_data() {
            return [
                { tag: "verdict solid", claim: { text: "x", verdict: "solid" }, name: "verdictPill", label: "holds up",
                  tint: Theme.success },
                { tag: "verdict weak", claim: { text: "x", verdict: "weak" }, name: "verdictPill", label: "weak",
                  tint: Theme.danger },
                { tag: "verdict adequate", claim: { text: "x", verdict: "adequate" }, name: "verdictPill",
                  label: "adequate", tint: Theme.accent },
                { tag: "verdict other", claim: { text: "x", verdict: "maybe" }, name: "verdictPill",
                  label: "can't tell", tint: Theme.dimText },
                { tag: "type known", claim: { text: "x", type: "dataset" }, name: "typePill",
                  label: "dataset / benchmark", tint: Theme.heading },
                { tag: "type unknown", claim: { text: "x", type: "survey" }, name: "typePill", label: "survey",
                  tint: Theme.heading },
                { tag: "unsupported", claim: { text: "x", unsupported: true }, name: "unsupportedPill",
                  label: "no evidence found", tint: Theme.danger }
            ]
        }
        function test_optionalPills(data) {
            card.claim = { text: "x" }
            for (const name of ["verdictPill", "typePill", "unsupportedPill"])
                verify(!child(name).visible, name + " without its field")
            card.claim = data.claim
            verify(child(data.name).visible)
            compare(pillLabel(data.name), data.label)
            verify(Qt.colorEqual(child(data.name).tint, data.tint))
        }

        // Only an entry whose verified flag is exactly true opens a passage;
        // a missing page reads 0 and only a missing block id reads -1.
        function test_chips_data() {
            return [
                { tag: "verified with section", entry: { quote: "q", blockId: 7, verified: true, page: 3,
                                                         section: "Methods" },
                  text: "p3", args: [3, 7, "q"], hint: "Methods, page 3\n“q”\nClick to open this passage." },
                { tag: "verified without section", entry: { quote: "q", blockId: 7, verified: true, page: 3 },
                  text: "p3", args: [3, 7, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "blank section", entry: { quote: "q", blockId: 7, verified: true, page: 3, section: "  " },
                  text: "p3", args: [3, 7, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "section that is not text", entry: { quote: "q", blockId: 7, verified: true, page: 3,
                                                            section: { title: "Open Access" } },
                  text: "p3", args: [3, 7, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "block zero", entry: { quote: "q", blockId: 0, verified: true, page: 1 },
                  text: "p1", args: [1, 0, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "no page", entry: { quote: "q", blockId: 4, verified: true },
                  text: "p?", args: [0, 4, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "no block", entry: { quote: "q", verified: true, page: 2 },
                  text: "p2", args: [2, -1, "q"], hint: "“q”\nClick to open this passage." },
                { tag: "unverified", entry: { quote: "made up", blockId: 4, verified: false, page: 2 },
                  text: "unverified", args: null,
                  hint: "The model cited a passage that is not in the paper: “made up”" },
                { tag: "lost when the paragraphs changed",
                  entry: { quote: "was here", blockId: 4, verified: false, paragraphsChanged: true, page: 2 },
                  text: "unverified", args: null,
                  hint: "The paragraphs changed after the model read them, and this passage is not found in them now: “was here”" },
                { tag: "verified missing", entry: { quote: "made up", blockId: 4, page: 2 },
                  text: "unverified", args: null,
                  hint: "The model cited a passage that is not in the paper: “made up”" },
                { tag: "verified as text", entry: { quote: "made up", blockId: 4, verified: "true", page: 2 },
                  text: "unverified", args: null,
                  hint: "The model cited a passage that is not in the paper: “made up”" },
                { tag: "section holding a placeholder", entry: { quote: "q %1", blockId: 1, verified: true, page: 2,
                                                                 section: "Part %2" },
                  text: "p2", args: [2, 1, "q %1"], hint: "Part %2, page 2\n“q %1”\nClick to open this passage." }
            ]
        }
        function test_chips(data) {
            card.claim = { text: "x", evidence: [data.entry] }
            const chip = child("evidenceChip0")
            compare(chip.text, data.text)
            compare(card.chipHint(data.entry), data.hint)
            mouseClick(chip)
            if (data.args === null) {
                compare(evidenceSpy.count, 0)
            } else {
                compare(evidenceSpy.count, 1)
                compare(evidenceSpy.signalArguments[0][0], data.args[0])
                compare(evidenceSpy.signalArguments[0][1], data.args[1])
                compare(evidenceSpy.signalArguments[0][2], data.args[2])
            }
        }

        function test_noEvidenceNoChipsButTheMenu() {
            card.claim = { text: "x" }
            verify(!findChild(card, "evidenceChip0"))
            verify(child("claimMenuButton").visible)
            card.claim = { text: "x", evidence: [{ verified: true, page: 1, blockId: 1 }, { verified: false }] }
            verify(child("evidenceChip0"))
            verify(child("evidenceChip1"))
        }

        function test_followUps_data() {
            return [
                { tag: "simpler", item: "askSimpler",
                  question: "Explain this more simply, for someone new to the area:\n\nSleep helps %1 recall." },
                { tag: "example", item: "askExample",
                  question: "Give a concrete example that makes this clear:\n\nSleep helps %1 recall." },
                { tag: "equation", item: "askEquation",
                  question: "Walk me through the equation, figure or table this rests on, step by step:\n\nSleep helps %1 recall." },
                { tag: "challenge", item: "askChallenge",
                  question: "I am not convinced by this. What would have to be true for it to hold, what in the paper argues against it, and what would settle it?\n\nSleep helps %1 recall." },
                { tag: "about", item: "askAbout", question: "About this point:\n\nSleep helps %1 recall.\n\n" }
            ]
        }
        function test_followUps(data) {
            card.claim = { text: "Sleep helps %1 recall." }
            mouseClick(child("claimMenuButton"))
            const menu = child("claimMenu")
            tryVerify(() => menu.opened)
            const item = child(data.item)
            mouseClick(item)
            compare(askSpy.count, 1)
            compare(askSpy.signalArguments[0][0], data.question)
            compare(noteSpy.count, 0)
            tryVerify(() => !menu.visible)
        }

        function test_saveAsNote() {
            card.claim = { text: "Worth keeping." }
            mouseClick(child("claimMenuButton"))
            tryVerify(() => child("claimMenu").opened)
            waitForRendering(child("claimMenu").contentItem)
            verify(child("noteSeparator").visible)
            mouseClick(child("saveNote"))
            compare(noteSpy.count, 1)
            compare(noteSpy.signalArguments[0][0], "Worth keeping.")
            compare(askSpy.count, 0)
            tryVerify(() => !child("claimMenu").visible)
        }

        function test_withoutNotesTheMenuEndsAfterAsking() {
            card.allowNotes = false
            card.claim = { text: "Project-wide." }
            mouseClick(child("claimMenuButton"))
            const menu = child("claimMenu")
            tryVerify(() => menu.opened)
            verify(!child("noteSeparator").visible)
            verify(!child("saveNote").visible)
            compare(child("saveNote").height, 0)
            compare(child("noteSeparator").height, 0)
            menu.close()
            tryVerify(() => !menu.visible)
        }

        function test_bulletAndPlainText() {
            card.claim = { text: "<b>bold</b> &amp; text" }
            const text = child("claimText")
            compare(text.text, "• <b>bold</b> &amp; text")
            compare(text.textFormat, Text.PlainText)
            card.bullet = ""
            compare(text.text, "<b>bold</b> &amp; text")
            card.claim = null
            compare(card.claimText, "")
            verify(child("sourcePill").visible)
        }
    }
}
