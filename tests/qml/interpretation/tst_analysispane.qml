import QtQuick
import QtTest
import Vellora
import "fixtures.js" as Fixtures

Item {
    id: root
    width: 440
    height: 760

    AnalysisPane {
        id: pane
        anchors.fill: parent
    }

    SignalSpy {
        id: evidenceSpy
        target: pane
        signalName: "evidenceRequested"
    }
    SignalSpy {
        id: askSpy
        target: pane
        signalName: "askAiRequested"
    }

    TestCase {
        id: testCase
        name: "AnalysisPane"
        when: windowShown

        function init() {
            analysis.reset()
            pane.mode = 0
            pane.exportError = ""
            pane.resizing = false
            evidenceSpy.clear()
            askSpy.clear()
        }

        function child(name, parentItem) {
            const found = findChild(parentItem || pane, name)
            verify(found, name)
            return found
        }
        function showQuick() {
            analysis.quick = Fixtures.quick()
            analysis.quickModel = "model-a"
            verify(analysis.hasQuick)
        }
        function openMenu() {
            mouseClick(child("analysisMenuButton"))
            const menu = child("analysisMenu")
            tryVerify(() => menu.opened)
            return menu
        }
        function closeMenu(menu) {
            menu.close()
            tryVerify(() => !menu.visible)
        }

        function test_mainButton_data() {
            return [
                { tag: "nothing yet", status: AnalysisService.Idle, canRun: true, quick: false, text: "Interpret",
                  enabled: true, call: "generateQuick(true)" },
                { tag: "cannot run", status: AnalysisService.Idle, canRun: false, quick: false, text: "Interpret",
                  enabled: false },
                { tag: "written", status: AnalysisService.Done, canRun: true, quick: true, text: "Regenerate",
                  enabled: true, call: "generateQuick(true)" },
                { tag: "failed", status: AnalysisService.Failed, canRun: true, quick: false, text: "Interpret",
                  enabled: true, call: "generateQuick(true)" },
                { tag: "running", status: AnalysisService.Running, canRun: false, quick: false, text: "Cancel",
                  enabled: true, call: "cancel()" },
                { tag: "running over a result", status: AnalysisService.Running, canRun: true, quick: true,
                  text: "Cancel", enabled: true, call: "cancel()" }
            ]
        }
        function test_mainButton(data) {
            analysis.canRun = data.canRun
            analysis.status = data.status
            if (data.quick)
                showQuick()
            const button = child("analysisMainButton")
            compare(button.text, data.text)
            compare(button.enabled, data.enabled)
            compare(child("analysisBusy").visible, data.status === AnalysisService.Running)
            if (!data.enabled)
                return
            mouseClick(button)
            compare(analysis.calls, [data.call])
        }

        // During a first run the empty state stays and its button too; the
        // service is the one that ignores a second start.
        function test_emptyState() {
            const empty = child("quickEmpty")
            verify(empty.visible)
            verify(!child("quickFlick").visible)
            verify(child("quickProfileTip").visible, "no research profile in this store")
            const button = child("interpretButton")
            analysis.status = AnalysisService.Running
            verify(empty.visible)
            verify(button.enabled)
            mouseClick(button)
            compare(analysis.calls, ["generateQuick(true)"])
            analysis.canRun = false
            verify(!button.enabled)
            showQuick()
            verify(!empty.visible)
            verify(child("quickFlick").visible)
        }

        function test_notices_data() {
            return [
                { tag: "failed", set: { status: AnalysisService.Failed, lastError: "The model refused." },
                  name: "failedNotice", text: "The model refused.", danger: true },
                { tag: "stale", quick: true, set: { quickStale: true }, name: "staleNotice",
                  text: "The paper, the research profile or the model has changed since this was written — it may be out of date.",
                  danger: true },
                { tag: "collaborator", quick: true, set: { quickIsMine: false, quickAuthorEmail: "bo@example.org" },
                  name: "authorNotice", text: "Written by bo@example.org. Regenerate to make your own." },
                { tag: "not saved", quick: true, set: { quickSaved: false }, name: "unsavedNotice",
                  text: "Not saved: sign in and pick a project you can write to, and interpretations are kept and shared." },
                { tag: "read-only project", set: { readOnlyReason: "You can only read this project." },
                  name: "readOnlyNotice", text: "You can only read this project." },
                // A reader of the project is not invited to make it their own,
                // and is told once that what they run is not kept.
                { tag: "collaborator in a read-only project", quick: true,
                  set: { quickIsMine: false, quickAuthorEmail: "bo@example.org", quickSaved: false,
                         readOnlyReason: "You can only read this project." },
                  name: ["readOnlyNotice", "authorNotice"],
                  text: ["You can only read this project.", "Written by bo@example.org."] },
                { tag: "insufficient", quick: { insufficient: true, insufficientReason: "Only the abstract." },
                  name: "insufficientNotice", text: "Not enough usable text: Only the abstract.", danger: true },
                { tag: "insufficient without reason", quick: { insufficient: true }, name: "insufficientNotice",
                  text: "Not enough usable text: ", danger: true },
                { tag: "truncated", quick: { oneLiner: "x", meta: { truncated: true, blocksIncluded: 120, blocksTotal: 300 } },
                  name: "truncatedNotice",
                  text: "The paper was too long to send in full — only the first 120 of 300 paragraphs were read." },
                { tag: "truncated without counts", quick: { meta: { truncated: true } }, name: "truncatedNotice",
                  text: "The paper was too long to send in full — only the first 0 of 0 paragraphs were read." }
            ]
        }
        // One condition shows the strip on every tab, with only its line.
        function test_notices(data) {
            const strip = child("analysisNotices")
            verify(!strip.visible)
            if (data.quick === true)
                showQuick()
            else if (data.quick)
                analysis.quick = data.quick
            verify(!strip.visible || data.set === undefined)
            for (const key in data.set || {})
                analysis[key] = data.set[key]
            for (const mode of [0, 1, 2]) {
                pane.mode = mode
                verify(strip.visible, "tab " + mode)
            }
            const names = ["failedNotice", "staleNotice", "readOnlyNotice", "authorNotice", "unsavedNotice",
                           "insufficientNotice", "truncatedNotice", "exportNotice"]
            const shown = Array.isArray(data.name) ? data.name : [data.name]
            const texts = Array.isArray(data.text) ? data.text : [data.text]
            for (const name of names)
                compare(child(name).visible, shown.indexOf(name) >= 0, name)
            for (let i = 0; i < shown.length; ++i) {
                const line = child(shown[i])
                compare(line.text, texts[i])
                compare(line.textFormat, Text.PlainText)
                verify(Qt.colorEqual(line.color, data.danger ? Theme.danger : Theme.dimText))
            }
        }

        function test_unsavedNoteAfterARoleChange_data() {
            return [
                { tag: "made as a viewer", reason: AnalysisService.ReadOnly,
                  before: "You can only read this project: an interpretation you run here is shown to you and not saved.",
                  text: "Not saved: it was made while you could only read this project. Regenerate to keep and share it." },
                { tag: "made signed out", reason: AnalysisService.SignedOut,
                  before: "You are signed out: an interpretation you run here is shown to you and not saved. Sign in to keep it.",
                  text: "Not saved: it was made while you were signed out. Regenerate to keep and share it." },
                { tag: "made without a project", reason: AnalysisService.NoProject,
                  before: "No project is chosen: an interpretation you run here is shown to you and not saved. Choose or create a project to keep it.",
                  text: "Not saved: it was made while no project was chosen. Regenerate to keep and share it." },
                { tag: "refused while writable", reason: AnalysisService.Refused, before: "",
                  text: "Not saved: the project did not take it. Regenerate to try again." },
            ]
        }
        // The reader's own result that was only shown says, once they may
        // write, why it was not kept then and what keeps it now; while they
        // still cannot write, only the reason of the moment speaks.
        function test_unsavedNoteAfterARoleChange(data) {
            showQuick()
            analysis.quickSaved = false
            analysis.quickUnsavedReason = data.reason
            analysis.readOnlyReason = data.before
            const unsaved = child("unsavedNotice")
            if (data.before.length > 0) {
                verify(child("readOnlyNotice").visible)
                verify(!unsaved.visible)
                analysis.readOnlyReason = ""
            }
            verify(!child("readOnlyNotice").visible)
            verify(unsaved.visible)
            compare(unsaved.text, data.text)
            compare(child("analysisMainButton").text, "Regenerate")
        }

        function test_regenerateSaysWhetherARunIsKept_data() {
            return [
                { tag: "editor", reason: "", tip: false },
                { tag: "viewer", reason: "You can only read this project: an interpretation you run here is shown to you and not saved.",
                  tip: true },
                { tag: "signed out", reason: "You are signed out: an interpretation you run here is shown to you and not saved. Sign in to keep it.",
                  tip: true },
                { tag: "no project", reason: "No project is chosen: an interpretation you run here is shown to you and not saved. Choose or create a project to keep it.",
                  tip: true },
            ]
        }
        // Before the request is sent, the button that sends it says whether
        // the run will be kept, and the header invites no one to make a
        // collaborator's interpretation their own when it would not be.
        function test_regenerateSaysWhetherARunIsKept(data) {
            showQuick()
            analysis.quickIsMine = false
            analysis.quickAuthorEmail = "bo@example.org"
            analysis.readOnlyReason = data.reason
            const button = child("analysisMainButton")
            compare(button.text, "Regenerate")
            verify(button.enabled)
            compare(child("authorNotice").text, data.tip ? "Written by bo@example.org."
                                                         : "Written by bo@example.org. Regenerate to make your own.")
            compare(child("readOnlyNotice").visible, data.tip)
            mouseMove(button, button.width / 2, button.height / 2)
            const tip = child("notKeptTip", button)
            tryCompare(tip, "visible", data.tip)
            if (data.tip)
                compare(tip.text, data.reason)
            mouseMove(pane, 5, pane.height - 5)
            tryCompare(tip, "visible", false)
        }

        function test_tabLabels() {
            compare(child("deepTab").text, "Close read")
            compare(child("notesTab").text, "Notes")
            analysis.deep = { modules: { basics: { summary: "x" } } }
            compare(child("deepTab").text, "Close read (1/9)")
            analysis.saveNote("first", "")
            compare(child("notesTab").text, "Notes (1)")
            mouseClick(child("notesTab"))
            compare(pane.mode, 2)
            pane.mode = 1
            verify(child("deepTab").checked)
        }

        // In a pane as narrow as the window lets it be, no tab's label is
        // cut short, the close reading's count included.
        function test_tabLabelsStayWholeWhenNarrow() {
            analysis.deep = { modules: { basics: { summary: "x" }, background: { summary: "x" } } }
            analysis.saveNote("first", "")
            root.width = 280
            waitForRendering(pane)
            for (const name of ["quickTab", "deepTab", "notesTab"]) {
                const tab = child(name)
                verify(!tab.contentItem.truncated, name + ": " + tab.text)
                verify(tab.x + tab.width <= child("analysisTabs").availableWidth + 0.5, name)
            }
            root.width = 440
        }

        function test_quickContent() {
            showQuick()
            const view = child("quickView")
            compare(child("oneLiner", view).text, Fixtures.quick().oneLiner)
            compare(findChild(child("advicePill", view), "pillText").text, "Read method + experiments")
            compare(child("advicePill", view).hint, "The protocol is what your study would reuse.")
            compare(findChild(child("relevancePill", view), "pillText").text, "highly relevant")
            verify(Qt.colorEqual(child("relevancePill", view).tint, Theme.success))
            compare(child("relevanceReason", view).text, "It measures recall after sleep, your core question.")
            compare(pane.sectionList.map(s => s.title),
                    ["The problem", "Why it matters", "What they did", "Main results", "Contributions", "Limitations"])
            compare(pane.sectionList.map(s => s.claims.length), [1, 1, 1, 2, 1, 0])
            // The empty limitations section is hidden; the others show their cards.
            const shown = []
            for (let i = 0; i < view.children.length; ++i) {
                const item = view.children[i]
                if (item.objectName === "quickSection" && item.visible)
                    shown.push(item.heading)
            }
            compare(shown, ["The problem", "Why it matters", "What they did", "Main results", "Contributions"])
            compare(child("quickFooter", view).text, "4 of 5 citations check out · 1 statement(s) demoted to AI reading · model-a")
        }

        function test_pillLabels_data() {
            return [
                { tag: "read full", advice: "read_full", level: "medium", adviceText: "Read the whole paper",
                  levelText: "somewhat relevant", tint: Theme.accent },
                { tag: "background", advice: "background", level: "low", adviceText: "Background / related work",
                  levelText: "barely relevant", tint: Theme.dimText },
                { tag: "low relevance", advice: "low_relevance", level: "unclear", adviceText: "Low relevance",
                  levelText: "relevance unclear", tint: Theme.accent },
                { tag: "missing", advice: undefined, level: undefined, adviceText: "Not enough information",
                  levelText: "relevance unclear", tint: Theme.accent }
            ]
        }
        function test_pillLabels(data) {
            analysis.quick = { oneLiner: "x", advice: { code: data.advice }, relevance: { level: data.level } }
            compare(findChild(child("advicePill"), "pillText").text, data.adviceText)
            compare(findChild(child("relevancePill"), "pillText").text, data.levelText)
            verify(Qt.colorEqual(child("relevancePill").tint, data.tint))
            verify(!child("relevanceReason").visible)
            verify(!child("readFirst").visible)
            verify(!child("atAGlance").visible)
            verify(!child("quickFooter").visible)
        }

        function test_footerParts_data() {
            return [
                { tag: "no demotions, no model", meta: { evidenceVerified: 3, evidenceTotal: 3, claimsDemoted: 0 },
                  model: "", text: "3 of 3 citations check out" },
                { tag: "with model", meta: { evidenceVerified: 0, evidenceTotal: 2 }, model: "m", text: "0 of 2 citations check out · m" }
            ]
        }
        function test_footerParts(data) {
            analysis.quick = { oneLiner: "x", meta: data.meta }
            analysis.quickModel = data.model
            compare(child("quickFooter").text, data.text)
        }

        function test_facetsInOrderWithoutBlanks() {
            showQuick()
            compare(child("quickView").facetLabels(Fixtures.quick().facets),
                    ["closed-loop stimulation", "empirical study", "word pairs", "recall rate", "sham stimulation"])
            verify(child("atAGlance").visible)
        }

        function test_readFirstRaisesTheBlock_data() {
            return [
                { tag: "with block", row: 0, blockId: 14 },
                { tag: "without block", row: 1, blockId: -1 },
                { tag: "block zero", row: 2, blockId: 0 }
            ]
        }
        function test_readFirstRaisesTheBlock(data) {
            showQuick()
            const row = child("readFirst" + data.row)
            waitForRendering(row)
            mouseClick(row, 10, 5)
            compare(evidenceSpy.count, 1)
            compare(evidenceSpy.signalArguments[0][0], 0)
            compare(evidenceSpy.signalArguments[0][1], data.blockId)
        }

        // A chip of a quick statement reaches the host with its quote; a
        // card's note is filed under "quick", its question passed on.
        function test_cardsReachTheHost() {
            showQuick()
            const view = child("quickView")
            const problem = findChild(view, "quickSection")
            const chip = findChild(problem, "evidenceChip0")
            verify(chip)
            waitForRendering(chip)
            mouseClick(chip)
            compare(evidenceSpy.count, 1)
            compare(evidenceSpy.signalArguments[0][0], 1)
            compare(evidenceSpy.signalArguments[0][1], 3)
            compare(evidenceSpy.signalArguments[0][2], "we ask whether slow-wave sleep itself")
            const card = findChild(problem, "claimText").parent
            card.noteRequested("Worth keeping")
            card.askAiRequested("Why?")
            compare(analysis.calls, ["saveNote(Worth keeping|quick)"])
            compare(askSpy.count, 1)
            compare(askSpy.signalArguments[0][0], "Why?")
        }

        function test_menuEnablings_data() {
            return [
                { tag: "nothing", quick: false, mine: true, deep: false, discard: false, exportable: false },
                { tag: "own quick", quick: true, mine: true, deep: false, discard: true, exportable: true },
                { tag: "collaborator's quick", quick: true, mine: false, deep: false, discard: false, exportable: true },
                { tag: "close reading only", quick: false, mine: true, deep: true, discard: false, exportable: true }
            ]
        }
        function test_menuEnablings(data) {
            if (data.quick)
                showQuick()
            analysis.quickIsMine = data.mine
            if (data.deep)
                analysis.deep = { modules: { basics: { summary: "x" } } }
            const menu = openMenu()
            // Every entry is shown whole, the longest included.
            for (const name of ["discardItem", "restoreItem", "exportItem"])
                verify(child(name).width >= child(name).implicitWidth, name + " is cut short")
            compare(child("discardItem").enabled, data.discard)
            compare(child("exportItem").enabled, data.exportable)
            if (data.discard) {
                mouseClick(child("discardItem"))
                compare(analysis.calls, ["discardQuick()"])
            }
            closeMenu(menu)
        }

        // The history is read when the menu opens; the close-reading tab
        // restores the close reading, the other two the quick one.
        function test_restorePrevious_data() {
            return [
                { tag: "quick tab", mode: 0, quickVersions: 1, deepVersions: 0, enabled: true, call: "restoreQuick(0)" },
                { tag: "notes tab", mode: 2, quickVersions: 1, deepVersions: 0, enabled: true, call: "restoreQuick(0)" },
                { tag: "close-reading tab", mode: 1, quickVersions: 0, deepVersions: 2, enabled: true, call: "restoreDeep(0)" },
                { tag: "close reading without history", mode: 1, quickVersions: 1, deepVersions: 0, enabled: false },
                { tag: "quick without history", mode: 0, quickVersions: 0, deepVersions: 1, enabled: false }
            ]
        }
        function test_restorePrevious(data) {
            pane.mode = data.mode
            const entry = { updatedAt: "2026-12-01T00:00:00Z", model: "m" }
            analysis.quickVersions = Array(data.quickVersions).fill(entry)
            analysis.deepVersions = Array(data.deepVersions).fill(entry)
            let menu = openMenu()
            compare(child("restoreItem").enabled, data.enabled)
            if (data.enabled) {
                mouseClick(child("restoreItem"))
                compare(analysis.calls, [data.call])
                tryVerify(() => !menu.visible)
            } else {
                closeMenu(menu)
            }
            // A history that appeared since is seen on the next opening.
            analysis.quickVersions = [entry]
            analysis.deepVersions = [entry]
            menu = openMenu()
            verify(child("restoreItem").enabled)
            closeMenu(menu)
        }

        function test_notes() {
            pane.mode = 2
            const list = child("noteList")
            verify(child("noNotes").visible)
            const field = child("noteField")
            const add = child("addNote")
            verify(!add.enabled)
            field.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(!add.enabled, "blanks only")
            field.text = "  Check the sham condition  "
            verify(add.enabled)
            mouseClick(add)
            compare(field.text, "")
            compare(analysis.notes.length, 1)
            compare(analysis.notes[0].text, "Check the sham condition")
            field.forceActiveFocus()
            field.text = "<i>second</i>"
            keyClick(Qt.Key_Return)
            compare(field.text, "")
            compare(analysis.calls, ["saveNote(  Check the sham condition  |)", "saveNote(<i>second</i>|)"])
            tryCompare(list, "count", 2)
            verify(!child("noNotes").visible)
            const second = child("note1")
            compare(child("noteText", second).text, "<i>second</i>")
            compare(child("noteText", second).textFormat, Text.PlainText)
            mouseClick(child("removeNote", second))
            compare(analysis.calls[2], "removeNote(1)")
            tryCompare(list, "count", 1)
        }

        // Pressing Enter on a blank field drops the note and empties the field.
        function test_blankNoteEmptiesTheField() {
            pane.mode = 2
            const field = child("noteField")
            field.forceActiveFocus()
            field.text = "   "
            keyClick(Qt.Key_Return)
            compare(field.text, "")
            compare(analysis.notes.length, 0)
        }

        function test_reflowWhileResizing() {
            const timer = child("reflowTimer")
            compare(pane.layoutWidth, pane.width)
            pane.resizing = true
            root.width = 400
            verify(timer.running)
            compare(pane.layoutWidth, 440)
            root.width = 380
            tryCompare(pane, "layoutWidth", 380)
            root.width = 360
            pane.resizing = false
            verify(!timer.running)
            compare(pane.layoutWidth, 360)
            root.width = 440
            compare(pane.layoutWidth, 440)
        }

        function test_pagingKeysScrollTheTabShown() {
            showQuick()
            const flick = child("quickFlick")
            waitForRendering(flick)
            verify(flick.contentHeight > flick.height, "content " + flick.contentHeight)
            mouseClick(child("analysisTitle"))
            keyClick(Qt.Key_PageDown)
            verify(flick.contentY > 0)
            keyClick(Qt.Key_Home)
            compare(flick.contentY, 0)
        }

        // The export goes through the real exporter of a signed-in store; a
        // file that cannot be written is reported in the pane.
        function test_export() {
            verify(interpretationHelper.signInWithProject("ann@example.org", "Sleep"))
            analysis.paperId = "paper-export"
            verify(interpretationHelper.storeQuick("paper-export", Fixtures.quick(), "Sleep and recall"))
            showQuick()
            const url = interpretationHelper.fileUrl("export.md")
            verify(pane.exportTo(url))
            const written = interpretationHelper.readFile(url)
            compare(written, exporter.paperMarkdown("paper-export"))
            verify(written.startsWith("# Sleep and recall\n\n"), written.slice(0, 40))
            verify(!child("exportNotice").visible)

            verify(!pane.exportTo(interpretationHelper.fileUrl("missing-folder/export.md")))
            const notice = child("exportNotice")
            verify(notice.visible)
            verify(child("analysisNotices").visible)
            verify(notice.text.startsWith("Export failed: "), notice.text)
            analysis.paperId = "paper-2"
            verify(!notice.visible)
        }

        // Model texts never turn into markup anywhere in the pane.
        function test_outsideTextIsPlain() {
            const result = Fixtures.quick()
            result.oneLiner = "<h1>big</h1>"
            result.relevance.reason = "<a href='x'>link</a>"
            analysis.quick = result
            analysis.quickIsMine = false
            analysis.quickAuthorEmail = "<b>bo</b>"
            compare(child("oneLiner").textFormat, Text.PlainText)
            compare(child("relevanceReason").textFormat, Text.PlainText)
            compare(child("authorNotice").text, "Written by <b>bo</b>. Regenerate to make your own.")
            compare(child("authorNotice").textFormat, Text.PlainText)
        }
    }
}
