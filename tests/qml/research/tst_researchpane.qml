import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

Item {
    id: top
    width: 460
    height: 900

    ResearchPane {
        id: pane
        anchors.fill: parent
    }

    SignalSpy {
        id: activatedSpy
        target: pane
        signalName: "paperActivated"
    }
    SignalSpy {
        id: askSpy
        target: pane
        signalName: "askAiRequested"
    }

    readonly property var kinds: ["taxonomy", "map", "consensus", "evolution", "coverage", "opportunities", "actions"]
    readonly property var pageNames: ["taxonomyPage", "mapPage", "consensusPage", "evolutionPage", "coveragePage",
        "opportunitiesPage", "actionsPage"]

    // A small category system: two categories in one dimension, one alone in
    // another.
    function taxonomy() {
        return {
            dimensions: [
                { dimension: "method_route", categories: [
                    { id: "cat-a", name: "Graph networks", description: "Message passing over scene graphs.",
                      paperIds: ["p1", "p2", "p3"], confirmed: true, source: "ai" },
                    { id: "cat-b", name: "Transformers", paperIds: ["p4"], locked: true, source: "ai" }
                ] },
                { dimension: "custom_axis", categories: [
                    { id: "cat-c", name: "Mine", paperIds: [], source: "user" }
                ] }
            ]
        }
    }

    Component {
        id: paneMaker
        ResearchPane {}
    }

    TestCase {
        id: testCase
        name: "ResearchPane"
        when: windowShown

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }
        function page(kind) {
            return child(pane, pageNames[kinds.indexOf(kind)])
        }
        // The tab's page, once its result's view and all its rows are made.
        function show(kind) {
            pane.tabs.currentIndex = kinds.indexOf(kind)
            const shown = page(kind)
            // A safety net: rows are made one per turn, slow on a busy machine.
            tryVerify(() => !shown.filling, 60000, "the page is filled")
            // Paper chips are made once their list has been drawn.
            waitForRendering(pane)
            return shown
        }
        function typeText(text) {
            for (const c of text)
                keyClick(c)
        }
        function callNames() {
            return research.calls.map(call => call.name)
        }
        function lastCall() {
            verify(research.calls.length > 0, "a call was made")
            return research.calls[research.calls.length - 1]
        }
        // A row's button, clicked once it can act. The pointer leaves first:
        // resting where the last case left it, it keeps that button's tip
        // open, and after the tip's delay the tip lies over the buttons.
        function clickWhenReady(button) {
            mouseMove(pane, 1, 1)
            tryVerify(() => button.visible && button.enabled && button.width > 0, 5000, button.objectName)
            waitForRendering(button)
            mouseClick(button)
        }
        function categoryRow(id) {
            return child(page("taxonomy"), "category_" + id)
        }
        function textsOf(item, found) {
            found = found || []
            if (item.text !== undefined && item.visible)
                found.push(String(item.text))
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                textsOf(kids[i], found)
            return found
        }
        function itemWithText(item, text) {
            if (item.visible && item.text === text && item.width > 0)
                return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = itemWithText(kids[i], text)
                if (found)
                    return found
            }
            return null
        }
        function shows(item, text) {
            return textsOf(item).indexOf(text) >= 0
        }

        function init() {
            failOnWarning(/.*/)
            research.reset()
            pane.tabs.currentIndex = 0
            activatedSpy.clear()
            askSpy.clear()
        }

        function cleanup() {
            // A dialog still fading out eats the next test's first click.
            const dialog = findChild(pane, "splitDialog")
            if (dialog) {
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function test_tabsInOrderWithEmptyStates() {
            research.setState("", false, 1, "")
            const labels = ["Categories", "Map", "Consensus", "Timeline", "Coverage", "Openings", "Next steps"]
            const titles = ["Categories", "Research map", "Consensus & conflicts", "How the field moved",
                "Coverage of this library", "Candidate openings", "What to read and try next"]
            compare(pane.tabs.count, 7)
            for (let i = 0; i < 7; ++i) {
                compare(pane.tabs.itemAt(i).text, labels[i])
                const p = show(kinds[i])
                compare(child(p, "tabTitle").text, titles[i])
                verify(child(p, "emptyState").visible, kinds[i])
                verify(!child(p, "resultScroll").visible)
                compare(child(p, "emptyCount").text,
                    "It is written from the papers' interpretations, never from the PDFs — 1 interpreted so far.")
                const button = child(p, "generateButton")
                compare(button.text, "Generate")
                verify(!button.enabled)
                verify(!child(p, "historyButton").enabled)
                verify(!child(p, "stampLine").visible)
            }
            verify(!child(pane, "generateAllButton").enabled)
            verify(child(pane, "exportButton").enabled)
        }

        function test_generateAndGenerateAll() {
            research.setState("", true, 5, "")
            research.setResult("map", { questions: [] , note: "x" }, "", "2026-01-02T03:04:05Z", 4)
            for (let i = 0; i < 7; ++i) {
                const p = show(kinds[i])
                const button = child(p, "generateButton")
                compare(button.text, kinds[i] === "map" ? "Regenerate" : "Generate")
                verify(button.enabled)
                research.clearCalls()
                mouseClick(button)
                compare(research.calls.length, 1)
                compare(lastCall().name, "generate")
                compare(lastCall().args, [kinds[i]])
            }
            research.clearCalls()
            const all = child(pane, "generateAllButton")
            compare(all.text, "Generate all")
            mouseClick(all)
            compare(callNames(), ["generateAll"])
        }

        function test_runningKindCancelsEverywhere() {
            research.setState("map", false, 5, "The model is unreachable.")
            verify(child(pane, "paneBusy").visible)
            for (let i = 0; i < 7; ++i) {
                const p = show(kinds[i])
                const button = child(p, "generateButton")
                const running = kinds[i] === "map"
                compare(button.text, running ? "Cancel" : "Generate")
                compare(button.enabled, running)
                compare(child(p, "tabBusy").visible, running)
                verify(!child(p, "errorLine").visible, "no error while a run is under way")
            }
            const all = child(pane, "generateAllButton")
            compare(all.text, "Generating map…")
            verify(all.enabled)
            research.clearCalls()
            mouseClick(all)
            compare(callNames(), ["cancel"])
            const p = show("map")
            research.clearCalls()
            mouseClick(child(p, "generateButton"))
            compare(callNames(), ["cancel"])

            // Once nothing runs, the same error shows on every tab.
            research.setState("", true, 5, "The model is unreachable.")
            verify(!child(pane, "paneBusy").visible)
            for (let i = 0; i < 7; ++i) {
                const line = child(show(kinds[i]), "errorLine")
                verify(line.visible)
                compare(line.text, "The model is unreachable.")
            }
        }

        function test_stampAndStaleLines_data() {
            return [
                { tag: "with author", author: "ann@example.org", when: "not a date", count: 7,
                  expected: "generated by ann@example.org · 7 papers · not a date" },
                { tag: "without author", author: "", when: "still not a date", count: 3,
                  expected: "3 papers · still not a date" },
                { tag: "one paper", author: "", when: "later", count: 1,
                  expected: "1 paper · later" },
                { tag: "one paper with author", author: "ann@example.org", when: "later", count: 1,
                  expected: "generated by ann@example.org · 1 paper · later" },
                // A version put back from an older history that kept no count.
                { tag: "count not known", author: "ann@example.org", when: "later", count: -1,
                  expected: "generated by ann@example.org · later" },
                { tag: "count not known, no author", author: "", when: "later", count: -1, expected: "later" }
            ]
        }
        function test_stampAndStaleLines(data) {
            research.setResult("coverage", { thin: [] , x: 1 }, data.author, data.when, data.count)
            const p = show("coverage")
            compare(child(p, "stampLine").text, data.expected)
            verify(!child(p, "staleLine").visible)
            research.setStale("coverage", true)
            verify(child(p, "staleLine").visible)
            compare(child(p, "staleLine").text,
                    "Papers have been interpreted since this was written — generate it again to take them in.")
            // Each cause says what changed, and nothing else.
            research.setStaleCause("coverage", "model")
            compare(child(p, "staleLine").text, "This was written with another model than the one set here.")
            research.setStaleCause("coverage", "profile")
            compare(child(p, "staleLine").text,
                    "The research profile has changed since this was written — generate it again to take it in.")
            research.setStaleCause("coverage", "")
            verify(!child(p, "staleLine").visible)
        }

        // A version put back from the earlier versions says who made it and
        // when, over how many papers, and beside that who put it back when.
        function test_restoredVersionSaysWhoRestoredIt() {
            research.setResult("map", { questions: [] , x: 1 }, "bob@example.org", "made then", 2)
            const p = show("map")
            verify(!child(p, "restoredLine").visible)
            research.setRestored("map", "ann@example.org", "restored now")
            compare(child(p, "stampLine").text, "generated by bob@example.org · 2 papers · made then")
            verify(child(p, "restoredLine").visible)
            compare(child(p, "restoredLine").text, "restored by ann@example.org · restored now")
            compare(child(p, "restoredLine").textFormat, Text.PlainText)
            research.setRestored("map", "", "")
            verify(!child(p, "restoredLine").visible)
        }

        // An edited version keeps who made it, when and over how many papers,
        // and who put it back; beside those, who edited it last and when.
        function test_editedVersionSaysWhoEditedIt() {
            research.setResult("taxonomy", taxonomy(), "bob@example.org", "made then", 3)
            research.setRestored("taxonomy", "cy@example.org", "restored then")
            const p = show("taxonomy")
            verify(!child(p, "editedLine").visible)
            research.setEdited("taxonomy", "ann@example.org", "edited now")
            compare(child(p, "stampLine").text, "generated by bob@example.org · 3 papers · made then")
            compare(child(p, "restoredLine").text, "restored by cy@example.org · restored then")
            verify(child(p, "editedLine").visible)
            compare(child(p, "editedLine").text, "edited by ann@example.org · edited now")
            compare(child(p, "editedLine").textFormat, Text.PlainText)
            research.setEdited("taxonomy", "", "")
            verify(!child(p, "editedLine").visible)
        }

        // One run's failure stays on its own tab while the others run and
        // after, until she dismisses it; the pane says how many of the seven
        // failed, and which. A word on a run that stored its answer is said
        // on its tab without counting as a failure.
        function test_runFailuresStayOnTheirTabs() {
            research.setState("actions", false, 5, "")
            research.setRunError("coverage", "The answer lacked its disclaimer.", true)
            research.setRunError("map", "The model is overloaded.", true)
            research.setRunError("taxonomy", "“Paper 3” could not be placed.", false)
            const summary = child(pane, "failedSummary")
            verify(summary.visible)
            compare(summary.text, "2 of 7 analyses failed: Map, Coverage. Each tab says why.")
            const expected = { taxonomy: "“Paper 3” could not be placed.", map: "The model is overloaded.",
                coverage: "The answer lacked its disclaimer." }
            for (let i = 0; i < 7; ++i) {
                const p = show(kinds[i])
                const row = child(p, "runErrorRow")
                const word = expected[kinds[i]] || ""
                compare(row.visible, word.length > 0, kinds[i])
                compare(child(p, "runErrorLine").text, word)
                compare(child(p, "runErrorLine").textFormat, Text.PlainText)
                if (kinds[i] === "taxonomy")
                    compare(child(p, "runErrorLine").color, Theme.accent)
                if (kinds[i] === "map")
                    compare(child(p, "runErrorLine").color, Theme.danger)
            }
            // Hidden while its own kind runs again.
            research.setState("coverage", false, 5, "")
            verify(!child(show("coverage"), "runErrorRow").visible)
            research.setState("", true, 5, "")
            const coverage = show("coverage")
            verify(child(coverage, "runErrorRow").visible)
            research.clearCalls()
            clickWhenReady(child(coverage, "dismissRunError"))
            compare(callNames(), ["dismissError"])
            compare(lastCall().args, ["coverage"])
            verify(!child(coverage, "runErrorRow").visible)
            compare(summary.text, "1 of 7 analyses failed: Map. Each tab says why.")
            research.setRunError("map", "", false)
            verify(!summary.visible)
        }

        // Her version that one written at the same time replaced is said on
        // the tab, as the service words it, and goes when the service has
        // nothing to say.
        function test_replacedVersionIsSaid() {
            research.setResult("map", { questions: [] }, "bob@example.org", "later", 2)
            const p = show("map")
            verify(!child(p, "replacedLine").visible)
            research.setReplacedNotice("map", "Your version was replaced <b>by</b> Bob.")
            verify(child(p, "replacedLine").visible)
            compare(child(p, "replacedLine").text, "Your version was replaced <b>by</b> Bob.")
            compare(child(p, "replacedLine").textFormat, Text.PlainText)
            research.setReplacedNotice("map", "")
            verify(!child(p, "replacedLine").visible)
        }

        function test_historyMenuRestores() {
            research.setResult("consensus", { agreed: [] , y: 1 }, "a@b.c", "2026-01-02T03:04:05Z", 2)
            research.setHistory("consensus", [
                { generatedAt: "not a date", generatedByEmail: "bo@example.org" },
                { generatedAt: "2025-11-01T10:00:00Z" },
                { generatedByEmail: "" }
            ])
            const p = show("consensus")
            const button = child(p, "historyButton")
            verify(button.enabled)
            mouseClick(button)
            const menu = child(p, "historyMenu")
            tryCompare(menu, "opened", true)
            compare(menu.count, 3)
            compare(menu.itemAt(0).text, "Restore the version from not a date by bo@example.org")
            verify(menu.itemAt(1).text.endsWith(" by someone"))
            verify(!menu.itemAt(1).text.startsWith("Restore the version from  by"))
            compare(menu.itemAt(2).text, "Restore the version from  by someone")
            // The open list follows the history as it is re-read.
            research.setHistory("consensus", [{ generatedAt: "x", generatedByEmail: "z@example.org" },
                { generatedAt: "y", generatedByEmail: "w@example.org" }])
            compare(menu.count, 2)
            compare(menu.itemAt(1).text, "Restore the version from y by w@example.org")
            waitForRendering(pane)
            research.clearCalls()
            mouseClick(menu.itemAt(1))
            compare(callNames(), ["restoreVersion"])
            compare(lastCall().args, ["consensus", 1])
            tryCompare(menu, "visible", false)
        }

        // Names, titles and e-mail addresses come from collaborators and
        // models: every place that shows them draws them as written.
        function test_outsideTextStaysPlain() {
            const markup = "<b>Bold</b> <img src=\"http://127.0.0.1:9/x.png\"> & co"
            const drawnPlain = (control, what) => {
                verify(control.text.indexOf(markup) >= 0, what + " keeps the text: " + control.text)
                compare(control.contentItem.textFormat, Text.PlainText, what)
            }
            const names = taxonomy()
            names.dimensions[0].categories[1].name = markup
            research.setPaperTitles({ p1: markup, p2: "Two", p3: "Three" })
            research.setResult("taxonomy", names)
            research.setHistory("taxonomy", [{ generatedAt: "2025-11-01T10:00:00Z", generatedByEmail: markup }])
            show("taxonomy")

            const nameLabel = child(categoryRow("cat-b"), "categoryName")
            compare(nameLabel.text, markup)
            compare(nameLabel.textFormat, Text.PlainText)

            const row = categoryRow("cat-a")
            mouseClick(child(row, "mergeButton"))
            const mergeMenu = child(row, "mergeMenu")
            tryCompare(mergeMenu, "opened", true)
            drawnPlain(mergeMenu.itemAt(1), "merge entry")
            mergeMenu.close()
            tryCompare(mergeMenu, "visible", false)

            mouseClick(child(page("taxonomy"), "historyButton"))
            const historyMenu = child(page("taxonomy"), "historyMenu")
            tryCompare(historyMenu, "opened", true)
            drawnPlain(historyMenu.itemAt(0), "history entry")
            historyMenu.close()
            tryCompare(historyMenu, "visible", false)

            mouseClick(child(row, "splitButton"))
            const dialog = child(pane, "splitDialog")
            tryCompare(dialog, "opened", true)
            drawnPlain(child(dialog.contentItem, "splitPaperList").itemAtIndex(0), "paper to split off")
        }

        function test_paperTitlesFollowTheService() {
            research.setResult("map", { questions: [{ question: "Q", routes: [{ route: "R", paperIds: ["p1"] }] }] })
            const p = show("map")
            verify(shows(p, "p1"), "an unknown paper shows its id")
            research.setPaperTitles({ p1: "Attention Is Enough" })
            verify(shows(p, "Attention Is Enough"))
            verify(!shows(p, "p1"))
        }

        function test_paperChipsOpenThePaper() {
            research.setPaperTitles({ p1: "First paper", p2: "Second paper" })
            research.setResult("consensus", { conflicts: [{ claim: "X beats Y", kind: "real",
                paperIds: ["p1"], opposingPaperIds: ["p2"] }] })
            const p = show("consensus")
            const chips = []
            const walk = item => {
                if (item.paperId !== undefined && item.maxWidth !== undefined)
                    chips.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(p)
            compare(chips.length, 2)
            mouseClick(chips[1])
            compare(activatedSpy.count, 1)
            compare(activatedSpy.signalArguments[0][0], "p2")
        }

        function test_consensusGroupsAndConflictKinds_data() {
            return [
                { tag: "real", kind: "real", label: "a real disagreement", danger: true,
                  hint: "The papers were doing comparable things and still disagree — one of them is wrong, or the effect does not hold as widely as claimed." },
                { tag: "apparent", kind: "apparent", label: "only looks like one", danger: false,
                  hint: "Different task, data, or setup. The numbers look opposed but the papers are not actually answering the same question." },
                { tag: "undecidable", kind: "undecidable", label: "cannot be settled here", danger: false,
                  hint: "Nothing in these interpretations settles it. It needs the papers themselves, or a new experiment." },
                { tag: "missing", kind: undefined, label: "unclassified", danger: false,
                  hint: "The model did not say what kind of conflict this is." },
                { tag: "unknown", kind: "sideways", label: "unclassified", danger: false,
                  hint: "The model did not say what kind of conflict this is." }
            ]
        }
        function test_consensusGroupsAndConflictKinds(data) {
            const conflict = { claim: "Pillars miss small fruit", paperIds: ["p1"], opposingPaperIds: [] }
            if (data.kind !== undefined)
                conflict.kind = data.kind
            research.setResult("consensus", { conflicts: [conflict] })
            const p = show("consensus")
            verify(!child(p, "agreedGroup").visible)
            verify(!child(p, "singleSourceGroup").visible)
            verify(!child(p, "repeatedGroup").visible)
            verify(child(p, "conflictGroup").visible)
            const chip = child(p, "conflictChip")
            compare(chip.label, data.label)
            compare(chip.hint, data.hint)
            compare(Qt.colorEqual(chip.tint, Theme.danger), data.danger)
            verify(shows(p, "One side"))
            verify(!shows(p, "The other"), "no opposing papers, no label")
        }

        // Rows that wait their turn in a first fill and are then taken away by
        // a new result must leave the queue: the page fills with the new rows
        // and never asks a row that is being torn down to make itself.
        function test_rowsTakenAwayWhileTheyWait() {
            const claims = (prefix) => {
                const list = []
                for (let i = 0; i < 30; ++i)
                    list.push({ claim: prefix + " " + i, paperIds: [] })
                return list
            }
            research.setResult("consensus", { agreed: claims("First") })
            const fresh = createTemporaryObject(paneMaker, top, { width: 460, height: 900 })
            fresh.tabs.currentIndex = kinds.indexOf("consensus")
            const p = child(fresh, "consensusPage")
            // The new result lands the moment the view is made, while the
            // later rows of the first fill still wait their turn.
            let waitingWhenReplaced = -1
            p.builtChanged.connect(() => {
                if (p.built && waitingWhenReplaced < 0) {
                    waitingWhenReplaced = p.scroll.waitingRows.length
                    research.setResult("consensus", { agreed: claims("Second") })
                }
            })
            tryVerify(() => p.built && !p.filling, 50000, "the page is filled")
            verify(waitingWhenReplaced > 0, "rows were waiting when the result changed")
            waitForRendering(fresh)
            verify(shows(p, "• Second 29"))
            verify(!shows(p, "• First 0"))
        }

        function test_statementCardAsksAboutTheStatement() {
            research.setResult("consensus", { agreed: [{ claim: "Leaves cause most misses.", paperIds: [] }] })
            const p = show("consensus")
            mouseClick(child(p, "claimMenuButton"))
            // The menu's entries live in the window's overlay.
            const root = top.Window.window.contentItem
            tryVerify(() => itemWithText(root, "Give me an example") !== null)
            verify(itemWithText(root, "Challenge this"))
            verify(!itemWithText(root, "Save as a note"), "a project-wide statement is no paper's note")
            mouseClick(itemWithText(root, "Give me an example"))
            compare(askSpy.count, 1)
            compare(askSpy.signalArguments[0][0], "Give a concrete example that makes this clear:\n\nLeaves cause most misses.")
        }

        function test_openingChips_data() {
            return [
                { tag: "low difficulty", field: "difficulty", value: "low", chip: "difficultyChip",
                  label: "difficulty: low", tint: "success" },
                { tag: "unknown difficulty", field: "difficulty", value: "brutal", chip: "difficultyChip",
                  label: "difficulty: brutal", tint: "dimText" },
                { tag: "high difficulty", field: "difficulty", value: "high", chip: "difficultyChip",
                  label: "difficulty: high", tint: "danger" },
                { tag: "low confidence", field: "confidence", value: "low", chip: "confidenceChip",
                  label: "confidence: low", tint: "dimText" },
                { tag: "high confidence", field: "confidence", value: "high", chip: "confidenceChip",
                  label: "confidence: high", tint: "success" },
                { tag: "library gap", field: "gapType", value: "library_gap", chip: "gapChip",
                  label: "nothing in this library covers it", tint: "heading" },
                { tag: "unknown gap", field: "gapType", value: "odd_gap", chip: "gapChip",
                  label: "odd_gap", tint: "dimText" }
            ]
        }
        function test_openingChips(data) {
            const opening = { question: "Is it open?" }
            opening[data.field] = data.value
            research.setResult("opportunities", { opportunities: [opening] })
            const p = show("opportunities")
            const chip = child(p, data.chip)
            verify(chip.visible)
            compare(chip.label, data.label)
            verify(Qt.colorEqual(chip.tint, Theme[data.tint]), data.tint)
            if (data.value === "odd_gap")
                compare(chip.hint, "")
            for (const other of ["difficultyChip", "confidenceChip", "gapChip"]) {
                if (other !== data.chip)
                    verify(!child(p, other).visible, other + " hidden without its field")
            }
        }

        function test_disclaimersAndCaveat() {
            // Before any result the built-in wording stands above the empty state.
            compare(child(show("coverage"), "disclaimerBanner").text,
                "This looks only at the papers in this project. Not covered here does not mean it does not exist in the field.")
            compare(child(show("opportunities"), "disclaimerBanner").text,
                "These are leads to check, not proven gaps. Nothing here replaces a literature search.")
            verify(!child(show("map"), "disclaimerBanner").visible)

            research.setResult("coverage", { disclaimer: "", thin: [{ topic: "T" }] })
            compare(child(show("coverage"), "disclaimerBanner").text,
                "This looks only at the papers in this project. Not covered here does not mean it does not exist in the field.")
            research.setResult("opportunities", { disclaimer: "Only nine papers.", opportunities: [] })
            compare(child(show("opportunities"), "disclaimerBanner").text, "Only nine papers.")

            research.setResult("evolution", { caveat: "", periods: [{ label: "Early" }] })
            let p = show("evolution")
            verify(!child(p, "caveatBanner").visible)
            verify(!shows(p, "Representative papers"))
            research.setResult("evolution", { caveat: "Few papers.", periods: [{ label: "Early",
                representativePaperIds: ["p1"] }] })
            p = show("evolution")
            verify(child(p, "caveatBanner").visible)
            compare(child(p, "caveatBanner").text, "Few papers.")
            verify(shows(p, "Representative papers"))
        }

        function test_mapRouteWithoutDetailsShowsNameAndPapers() {
            research.setResult("map", { questions: [{ question: "How?", routes: [{ route: "By pillars",
                paperIds: ["p1"] }, { route: "By voxels", paperIds: [], datasets: ["KITTI", null, ""],
                metrics: ["mAP"] }] }] })
            const p = show("map")
            const texts = textsOf(p)
            verify(texts.indexOf("By pillars") >= 0)
            verify(texts.indexOf("Tried on") >= 0)
            compare(texts.filter(t => t === "Tried on").length, 1, "only the route with datasets")
            verify(texts.indexOf("KITTI") >= 0, "nulls and empty items are dropped from the list")
            verify(texts.indexOf("What came out") < 0)
        }

        // The report's chooser proposes a name, takes a typed one at once
        // and saves on Return.
        function test_exportWritesTheReport() {
            verify(!findChild(pane, "exportDialog"), "made when first used")
            mouseClick(child(pane, "exportButton"))
            const dialog = child(pane, "exportDialog")
            compare(dialog.title, "Export research report")
            tryCompare(dialog, "opened", true)
            const field = child(dialog.contentItem, "fileNameField")
            compare(field.text, "Research report.md")
            tryVerify(() => field.activeFocus)
            dialog.currentFolder = researchHelper.fileUrl("")
            typeText("report")
            verify(child(dialog.contentItem, "saveButton").enabled)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            const file = researchHelper.fileUrl("report.md")
            const written = researchHelper.readFile(file)
            verify(written.startsWith("# "), written)
            verify(written.indexOf("Generated by Vellora from the interpretations") > 0, written)
            verify(!child(pane, "exportNotice").visible)
        }

        // A report that cannot be written says so in the pane until the
        // reader closes it or an export succeeds.
        function test_failedExportIsShown() {
            const notice = child(pane, "exportNotice")
            verify(!pane.exportTo(researchHelper.fileUrl("missing-folder/report.md")))
            verify(notice.visible)
            const text = child(pane, "exportNoticeText").text
            verify(text.startsWith("Export failed: "), text)
            verify(text.length > "Export failed: ".length, text)
            mouseClick(child(pane, "exportNoticeClose"))
            verify(!notice.visible)
            verify(!pane.exportTo(researchHelper.fileUrl("missing-folder/report.md")))
            verify(notice.visible)
            verify(pane.exportTo(researchHelper.fileUrl("report.md")))
            verify(!notice.visible)
        }

        function test_reflowWhileDragging() {
            const start = pane.width
            compare(pane.layoutWidth, start)
            pane.resizing = true
            top.width = 520
            compare(pane.layoutWidth, start, "no reflow on the move itself")
            tryCompare(pane, "layoutWidth", 520)
            top.width = 500
            pane.resizing = false
            compare(pane.layoutWidth, 500, "releasing reflows at once")
            top.width = 460
            compare(pane.layoutWidth, 460)
        }

        function test_keysPageTheCurrentTab() {
            research.loadProject(sampleProjectPath)
            const p = show("opportunities")
            const flick = p.scroll
            verify(flick.contentHeight > flick.height, "the sample overflows the tab")
            mouseClick(child(p, "tabTitle"))
            verify(pane.activeFocus)
            keyClick(Qt.Key_End)
            tryCompare(flick, "contentY", ScrollKeys.maxY(flick))
            keyClick(Qt.Key_Home)
            tryCompare(flick, "contentY", flick.originY)
        }

        function test_sampleProjectFillsEveryTab() {
            verify(research.loadProject(sampleProjectPath))
            for (let i = 0; i < 7; ++i) {
                const p = show(kinds[i])
                verify(!child(p, "emptyState").visible, kinds[i])
                verify(p.scroll.contentHeight > 100, kinds[i])
            }
        }

        // At the pane's minimum width the seven tabs do not fit: the arrows
        // beside the bar step through them, each coming into view whole, and
        // a tab in view takes a click.
        function test_everyTabReachableAtMinimumWidth() {
            top.width = 300
            const bar = child(pane, "researchTabs")
            tryVerify(() => bar.overflowing, 2000, "seven tabs do not fit")
            const left = child(pane, "scrollTabsLeft")
            const right = child(pane, "scrollTabsRight")
            tryVerify(() => left.visible && right.visible)
            verify(!left.enabled, "at the first tab already")
            verify(left.mapToItem(pane, 0, 0).x >= 0, "the left arrow inside the pane")
            verify(right.mapToItem(pane, right.width, 0).x <= pane.width + 0.5, "the right arrow inside the pane")
            const strip = bar.contentItem
            const inView = tab => {
                const box = tab.mapToItem(strip, 0, 0)
                return box.x >= -0.5 && box.x + tab.width <= strip.width + 0.5
            }
            verify(!inView(bar.itemAt(6)), "the last tab starts hidden")
            for (let i = 1; i < bar.count; ++i) {
                mouseClick(right)
                compare(bar.currentIndex, i)
                const tab = bar.itemAt(i)
                tryVerify(() => inView(tab), 2000, "tab " + i + " in view")
                verify(!tab.contentItem.truncated, "tab " + i + " whole")
            }
            verify(!right.enabled, "at the last tab")
            mouseClick(left)
            verify(left.enabled && right.enabled && bar.currentIndex < 6, "stepped back")
            waitForRendering(bar)
            let shown = null
            for (let i = 0; i < bar.count && !shown; ++i) {
                if (i !== bar.currentIndex && inView(bar.itemAt(i)))
                    shown = bar.itemAt(i)
            }
            verify(shown, "another tab in view")
            mouseClick(shown)
            tryCompare(bar, "currentIndex", shown.TabBar.index)
            top.width = 700
            tryVerify(() => !bar.overflowing)
            tryVerify(() => !left.visible && !right.visible)
            top.width = 460
        }

        // A large project's tabs hold thousands of rows: a page is made when
        // its tab is first shown, and stays made.
        function test_pagesAreMadeWhenFirstShown() {
            research.loadProject(sampleProjectPath)
            const fresh = createTemporaryObject(paneMaker, top, { width: 460, height: 900 })
            const pageOf = i => child(fresh, pageNames[i])
            // The page is made with the pane, its result's view after the
            // page's first frame.
            verify(child(pageOf(0), "tabHeader"))
            verify(!pageOf(0).built, "the view waits for the first frame")
            tryVerify(() => pageOf(0).built)
            verify(child(pageOf(0), "categoryView"))
            for (let i = 1; i < 7; ++i) {
                verify(!pageOf(i).built, kinds[i])
                compare(findChild(pageOf(i), "tabHeader"), null, kinds[i])
            }
            fresh.tabs.currentIndex = 2
            verify(child(pageOf(2), "tabHeader"))
            verify(!pageOf(2).built)
            tryVerify(() => pageOf(2).built)
            fresh.tabs.currentIndex = 0
            verify(pageOf(2).built, "kept once made")
            verify(!pageOf(1).built)
        }

        // The chips of a finding far down a long page are made once the page
        // scrolls near it.
        function test_chipsAreMadeNearTheVisiblePart() {
            const agreed = []
            for (let i = 0; i < 40; ++i)
                agreed.push({ claim: "Statement " + i, paperIds: ["p" + i, "q" + i] })
            agreed.push({ claim: "The last statement", paperIds: ["last"] })
            research.setPaperTitles({ "p0": "First paper", "last": "Last paper" })
            research.setResult("consensus", { agreed: agreed })
            const p = show("consensus")
            tryVerify(() => !p.filling, 60000, "the rows past the first screen are made after it")
            tryVerify(() => shows(p, "First paper"))
            verify(!shows(p, "Last paper"))
            p.scroll.contentY = p.scroll.contentHeight - p.scroll.height
            tryVerify(() => shows(p, "Last paper"))
        }

        // A long page shows its header at once, its first rows after the
        // header's first frame and the rest of its rows after them, in the
        // page's order.
        function test_longPageMakesTheRestAfterItsFirstScreen() {
            const agreed = []
            for (let i = 0; i < 30; ++i)
                agreed.push({ claim: "Statement " + i, paperIds: [] })
            research.setResult("consensus", { agreed: agreed })
            const fresh = createTemporaryObject(paneMaker, top, { width: 460, height: 900 })
            fresh.tabs.currentIndex = kinds.indexOf("consensus")
            const p = child(fresh, "consensusPage")
            verify(child(p, "tabHeader"))
            verify(!shows(p, "• Statement 0"), "the rows wait for the header's first frame")
            // Looked at the moment the view is made: by the next poll a fast
            // machine has made many of the later rows.
            let atBuilt = null
            p.builtChanged.connect(() => {
                if (p.built && atBuilt === null)
                    atBuilt = { first: shows(p, "• Statement 0"), later: shows(p, "• Statement 12"), filling: p.filling }
            })
            tryVerify(() => p.built)
            verify(atBuilt !== null)
            verify(atBuilt.first)
            verify(!atBuilt.later, "not made before the first rows are on screen")
            verify(atBuilt.filling)
            const group = child(p, "agreedGroup")
            const blocks = () => Array.from(group.children).filter(item => item.makeLater !== undefined)
            compare(blocks().length, 30)
            let outOfOrder = -1
            tryVerify(() => {
                const made = blocks().map(block => block.item !== null)
                const firstMissing = made.indexOf(false)
                if (firstMissing >= 0 && made.lastIndexOf(true) > firstMissing)
                    outOfOrder = firstMissing
                return !p.filling
            }, 10000)
            compare(outOfOrder, -1, "a row was made before the one above it")
            verify(shows(p, "• Statement 29"))
        }

        // A member who may only read: every result shows, nothing can be
        // generated, and the screen leaves refusing edits to the service.
        function test_readOnlyViewer() {
            const reason = "You can only read this project. An owner can make you an editor."
            research.loadProject(sampleProjectPath)
            research.blockedReason = reason
            research.editBlockedReason = reason
            research.setState("", false, 9, "")
            for (let i = 0; i < 7; ++i) {
                const p = show(kinds[i])
                verify(!child(p, "emptyState").visible, kinds[i])
                const button = child(p, "generateButton")
                compare(button.text, "Regenerate")
                verify(!button.enabled, kinds[i])
            }
            const all = child(pane, "generateAllButton")
            verify(!all.enabled)
            compare(all.disabledReason, reason)
            mouseMove(all, all.width / 2, all.height / 2)
            tryVerify(() => child(all, "reasonToolTip").visible)
            compare(child(all, "reasonToolTip").text, reason)
            verify(child(pane, "exportButton").enabled)
            const p = show("taxonomy")
            verify(child(p, "placeRow").visible)
            verify(!child(p, "placeButton").enabled)
            compare(child(p, "placeButton").disabledReason, reason)
            // Every edit of the category system is shown, disabled, with the reason.
            research.clearCalls()
            const row = categoryRow("1a2b3c4d-5e6")
            for (const name of ["renameButton", "lockButton", "confirmButton", "mergeButton", "splitButton",
                                "deleteButton"]) {
                verify(!child(row, name).enabled, name)
                compare(child(row, name).disabledReason, reason, name)
            }
            verify(!child(p, "addCategoryField").enabled)
            const confirm = child(row, "confirmButton")
            mouseClick(confirm)
            mouseDoubleClickSequence(child(row, "categoryName"))
            verify(!row.renaming)
            compare(callNames(), [])
            mouseMove(confirm, confirm.width / 2, confirm.height / 2)
            const tip = child(confirm, "glyphTip")
            tryVerify(() => tip.item !== null && tip.item.visible)
            compare(tip.item.text, reason)
        }

        // The category system.

        function test_renameCommitsOnlyChangedNames_data() {
            return [
                { tag: "enter", typed: "  Graph nets  ", key: Qt.Key_Return, expected: ["cat-a", "Graph nets"] },
                { tag: "unchanged", typed: "Graph networks", key: Qt.Key_Return, expected: null },
                { tag: "spaces", typed: "   ", key: Qt.Key_Return, expected: null },
                { tag: "escape", typed: "Other", key: Qt.Key_Escape, expected: null }
            ]
        }
        function test_renameCommitsOnlyChangedNames(data) {
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            const row = categoryRow("cat-a")
            clickWhenReady(child(row, "renameButton"))
            const field = child(row, "renameField")
            verify(field.visible)
            compare(field.text, "Graph networks")
            compare(field.selectedText, "Graph networks")
            tryVerify(() => field.activeFocus, 2000)
            field.text = data.typed
            research.clearCalls()
            keyClick(data.key)
            verify(!row.renaming)
            verify(!field.visible)
            // Losing the focus afterwards commits nothing more.
            pane.forceActiveFocus()
            if (data.expected === null) {
                compare(research.calls.length, 0)
            } else {
                compare(callNames(), ["renameCategory"])
                compare(lastCall().args, data.expected)
            }
        }

        function test_doubleClickRenamesAndFocusLossCommits() {
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            const row = categoryRow("cat-b")
            mouseDoubleClickSequence(child(row, "categoryName"))
            verify(row.renaming)
            child(row, "renameField").text = "Attention models"
            research.clearCalls()
            pane.forceActiveFocus()
            compare(callNames(), ["renameCategory"])
            compare(lastCall().args, ["cat-b", "Attention models"])
        }

        function test_mergeOffersOnlyTheSameDimension() {
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            verify(!child(categoryRow("cat-c"), "mergeButton").enabled, "alone in its dimension")
            const row = categoryRow("cat-a")
            const button = child(row, "mergeButton")
            verify(button.enabled)
            mouseClick(button)
            const menu = child(row, "mergeMenu")
            tryCompare(menu, "opened", true)
            compare(menu.count, 2)
            compare(menu.itemAt(0).text, "Merge into…")
            verify(!menu.itemAt(0).enabled)
            compare(menu.itemAt(1).text, "Merge into “Transformers”")
            research.clearCalls()
            mouseClick(menu.itemAt(1))
            compare(callNames(), ["mergeCategories"])
            compare(lastCall().args, ["cat-b", "cat-a"])
        }

        // The menu grows to show a long name whole, and a name longer than
        // the window ends in an ellipsis inside the window.
        function test_mergeMenuFitsItsEntries_data() {
            return [
                { tag: "long name", name: "Electrode mapping of cortical surfaces", whole: true },
                { tag: "longer than the window", name: "Electrode mapping ".repeat(8), whole: false }
            ]
        }
        function test_mergeMenuFitsItsEntries(data) {
            const names = taxonomy()
            names.dimensions[0].categories[1].name = data.name
            research.setResult("taxonomy", names)
            show("taxonomy")
            const row = categoryRow("cat-a")
            mouseClick(child(row, "mergeButton"))
            const menu = child(row, "mergeMenu")
            tryCompare(menu, "opened", true)
            const entry = menu.itemAt(1).contentItem
            compare(entry.truncated, !data.whole)
            const box = menu.contentItem.mapToItem(top, 0, 0)
            verify(box.x >= 0 && box.x + menu.contentItem.width <= top.width,
                   "menu from " + box.x + " to " + (box.x + menu.contentItem.width))
            menu.close()
            tryCompare(menu, "visible", false)
        }

        function test_rowButtonsCallTheService() {
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            const rowA = categoryRow("cat-a")
            const rowB = categoryRow("cat-b")
            compare(child(rowA, "lockButton").tip, "Lock this category so regenerating cannot change it.")
            compare(child(rowB, "lockButton").tip,
                "Locked — this one is yours, and the next regeneration will leave it exactly as it is.")
            compare(child(rowA, "confirmButton").text, "✔")
            compare(child(rowB, "confirmButton").text, "○")
            verify(!child(rowA, "yoursLabel").visible)
            verify(!child(rowB, "yoursLabel").visible)
            verify(child(categoryRow("cat-c"), "yoursLabel").visible)
            compare(child(rowA, "paperCount").text, "3 papers")

            const cases = [
                ["cat-a", "lockButton", "setCategoryLocked", ["cat-a", true]],
                ["cat-b", "lockButton", "setCategoryLocked", ["cat-b", false]],
                ["cat-a", "confirmButton", "setCategoryConfirmed", ["cat-a", false]],
                ["cat-b", "confirmButton", "setCategoryConfirmed", ["cat-b", true]],
                ["cat-b", "deleteButton", "removeCategory", ["cat-b"]]
            ]
            for (const [id, button, name, args] of cases) {
                research.clearCalls()
                clickWhenReady(child(categoryRow(id), button))
                compare(callNames(), [name], button)
                compare(lastCall().args, args, button)
            }
        }

        function test_expandedRowTakesPapersOut() {
            research.setPaperTitles({ p2: "Second paper" })
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            let row = categoryRow("cat-c")
            mouseClick(child(row, "expander"))
            verify(shows(row, "Nothing in here yet."))
            row = categoryRow("cat-a")
            mouseClick(child(row, "expander"))
            verify(row.expanded)
            waitForRendering(row)
            verify(shows(row, "Second paper"))
            const removers = []
            const walk = item => {
                if (item.objectName === "removePaperButton")
                    removers.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(row)
            compare(removers.length, 3)
            removers.sort((a, b) => a.mapToItem(row, 0, 0).y - b.mapToItem(row, 0, 0).y)
            research.clearCalls()
            mouseClick(removers[1])
            compare(callNames(), ["assignPaper"])
            compare(lastCall().args, ["p2", "cat-a", false])
        }

        function test_splitDialogRules() {
            research.setPaperTitles({ p1: "One", p2: "Two", p3: "Three" })
            research.setResult("taxonomy", taxonomy())
            show("taxonomy")
            verify(!child(categoryRow("cat-b"), "splitButton").enabled, "one paper cannot be split")
            verify(!child(categoryRow("cat-c"), "splitButton").enabled, "no papers cannot be split")
            mouseClick(child(categoryRow("cat-a"), "splitButton"))
            const dialog = child(pane, "splitDialog")
            tryCompare(dialog, "opened", true)
            const name = child(dialog.contentItem, "splitNameField")
            compare(name.text, "Graph networks (part)")
            const list = child(dialog.contentItem, "splitPaperList")
            compare(list.count, 3)
            const box = i => list.itemAtIndex(i)
            compare(box(0).text, "One")
            const split = child(dialog.contentItem, "splitConfirmButton")
            verify(!split.enabled, "nothing ticked")
            mouseClick(box(2))
            mouseClick(box(0))
            verify(split.enabled)
            mouseClick(box(1))
            verify(!split.enabled, "every paper ticked")
            mouseClick(box(1))
            mouseClick(box(2))
            mouseClick(box(2))
            compare(dialog.picked, ["p1", "p3"], "one entry per paper, in the order of the last ticks")
            name.selectAll()
            name.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(!split.enabled, "a name of spaces only")
            name.selectAll()
            typeText("Near  ")
            verify(split.enabled)
            research.clearCalls()
            mouseClick(split)
            compare(callNames(), ["splitCategory"])
            compare(lastCall().args, ["cat-a", "Near", ["p1", "p3"]])
            tryCompare(dialog, "visible", false)
        }

        // A name the service refuses keeps the dialog, or the field, with the
        // typed text and says why; the next keystroke clears the message.
        function test_refusedCategoryNamesSayWhy() {
            research.setPaperTitles({ p1: "One", p2: "Two", p3: "Three" })
            research.setResult("taxonomy", taxonomy())
            const p = show("taxonomy")
            const refusal = "There is already a category named “Transformers” here. Pick another name."
            research.nameRefusal = refusal
            const dimension = child(p, "dimension_method_route")
            const field = child(dimension, "addCategoryField")
            const error = child(dimension, "addCategoryError")
            mouseClick(field)
            typeText("Transformers")
            keyClick(Qt.Key_Return)
            compare(callNames(), ["addCategory"])
            compare(field.text, "Transformers")
            verify(error.visible)
            compare(error.text, refusal)
            keyClick(Qt.Key_Backspace)
            verify(!error.visible)

            mouseClick(child(categoryRow("cat-a"), "splitButton"))
            const dialog = child(pane, "splitDialog")
            tryCompare(dialog, "opened", true)
            const name = child(dialog.contentItem, "splitNameField")
            name.selectAll()
            name.forceActiveFocus()
            typeText("Transformers")
            mouseClick(child(dialog.contentItem, "splitPaperList").itemAtIndex(0))
            mouseClick(child(dialog.contentItem, "splitConfirmButton"))
            wait(50)
            verify(dialog.visible)
            compare(name.text, "Transformers")
            compare(child(dialog.contentItem, "splitError").text, refusal)
            research.nameRefusal = ""
            name.forceActiveFocus()
            typeText("s")
            verify(!child(dialog.contentItem, "splitError").visible)
            mouseClick(child(dialog.contentItem, "splitConfirmButton"))
            tryCompare(dialog, "visible", false)
            compare(lastCall().args, ["cat-a", "Transformerss", ["p1"]])
        }

        function test_pageKeysPageTheSplitList() {
            const many = taxonomy()
            const ids = []
            for (let i = 0; i < 30; ++i)
                ids.push("q" + i)
            many.dimensions[0].categories[0].paperIds = ids
            research.setResult("taxonomy", many)
            show("taxonomy")
            mouseClick(child(categoryRow("cat-a"), "splitButton"))
            const dialog = child(pane, "splitDialog")
            tryCompare(dialog, "opened", true)
            const list = child(dialog.contentItem, "splitPaperList")
            verify(list.contentHeight > list.height)
            keyClick(Qt.Key_End)
            tryCompare(list, "contentY", ScrollKeys.maxY(list))
            // Page Up and Down also while the name field has the keyboard
            // (the field keeps Home and End for its cursor).
            child(dialog.contentItem, "splitNameField").forceActiveFocus()
            keyClick(Qt.Key_PageUp)
            verify(list.contentY < ScrollKeys.maxY(list))
        }

        function test_addCategoryFromTheField() {
            research.setResult("taxonomy", taxonomy())
            const p = show("taxonomy")
            const dimension = child(p, "dimension_custom_axis")
            const field = child(dimension, "addCategoryField")
            const button = child(dimension, "addCategoryButton")
            verify(!button.enabled)
            mouseClick(field)
            typeText("   ")
            verify(!button.enabled)
            research.clearCalls()
            keyClick(Qt.Key_Return)
            compare(research.calls.length, 0)
            typeText(" Field robots ")
            verify(button.enabled)
            keyClick(Qt.Key_Return)
            compare(callNames(), ["addCategory"])
            compare(lastCall().args, ["custom_axis", "Field robots"])
            compare(field.text, "")
            // The unknown dimension code is its own title.
            verify(shows(dimension, "custom_axis"))
            verify(shows(child(p, "dimension_method_route"), "Method route"))
        }

        function test_placeNewPapersAndAmbiguous() {
            research.setResult("taxonomy", taxonomy())
            const p = show("taxonomy")
            verify(!child(p, "placeRow").visible, "every paper is placed")
            verify(!child(p, "ambiguousGroup").visible)

            research.setUnclassified(["p7"])
            const button = child(p, "placeButton")
            verify(child(p, "placeRow").visible)
            compare(button.text, "Place 1 new paper")
            research.setUnclassified(["p7", "p8"])
            compare(button.text, "Place 2 new papers")
            verify(!button.enabled, "shown but disabled while nothing may run")
            research.setState("", true, 8, "")
            verify(button.enabled)
            research.clearCalls()
            mouseClick(button)
            compare(callNames(), ["classifyNewPapers"])

            const withAmbiguous = taxonomy()
            withAmbiguous.ambiguous = [{ paperId: "p7", note: "Could be either." }]
            research.setPaperTitles({ p7: "Seventh" })
            research.setResult("taxonomy", withAmbiguous)
            const group = child(p, "ambiguousGroup")
            verify(group.visible)
            verify(shows(group, "Seventh"))
            verify(shows(group, "Could be either."))
        }

        function test_rowsFollowTheStoredSystem() {
            research.setResult("taxonomy", taxonomy())
            const p = show("taxonomy")
            const edited = taxonomy()
            edited.dimensions[0].categories[0].name = "Graph nets"
            edited.dimensions[0].categories[0].paperIds = ["p1"]
            edited.dimensions[0].categories.pop()
            research.setResult("taxonomy", edited)
            compare(child(categoryRow("cat-a"), "categoryName").text, "Graph nets")
            compare(child(categoryRow("cat-a"), "paperCount").text, "1 paper")
            verify(!findChild(p, "category_cat-b"), "a removed category leaves")
            verify(!child(categoryRow("cat-a"), "mergeButton").enabled, "now alone in its dimension")
        }
    }
}
