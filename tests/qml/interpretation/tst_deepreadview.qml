import QtQuick
import QtTest
import Vellora
import "fixtures.js" as Fixtures

Item {
    id: root
    width: 460
    height: 800

    // A pane of its own for every test: bodies once built stay built.
    Component {
        id: paneComponent
        AnalysisPane {
            anchors.fill: parent
            mode: 1
        }
    }
    property var pane: null

    SignalSpy {
        id: evidenceSpy
        target: root.pane
        signalName: "evidenceRequested"
    }

    TestCase {
        name: "DeepReadView"
        when: windowShown

        function init() {
            analysis.reset()
            root.pane = createTemporaryObject(paneComponent, root)
            verify(root.pane)
            // Clicks land where the modules are once they have been laid out.
            waitForRendering(root.pane)
            evidenceSpy.clear()
        }

        function view() {
            return findChild(root.pane, "deepView")
        }
        function child(name, parentItem) {
            const found = findChild(parentItem || view(), name)
            verify(found, name)
            return found
        }
        function section(id) {
            return child("module_" + id)
        }
        function openIds() {
            return analysis.moduleIds.filter(id => section(id).open)
        }
        // What pick() answers for every item below, depth first.
        function gather(item, pick) {
            const found = []
            const walk = it => {
                for (let i = 0; i < it.children.length; ++i) {
                    const value = pick(it.children[i])
                    if (value !== undefined)
                        found.push(value)
                    walk(it.children[i])
                }
            }
            walk(item)
            return found
        }
        function write(modules) {
            analysis.deep = { modules: modules, meta: { modulesTotal: 9 } }
        }

        function test_onlyTheFirstModuleStartsOpenAndOnlyOpenedBodiesAreBuilt() {
            compare(openIds(), ["basics"])
            verify(findChild(section("basics"), "moduleBody").item !== null)
            verify(findChild(section("method"), "moduleBody").item === null)
            mouseClick(child("moduleHeader", section("method")), 40, 10)
            compare(openIds(), ["basics", "method"])
            const built = findChild(section("method"), "moduleBody").item
            verify(built !== null)
            mouseClick(child("moduleHeader", section("method")), 40, 10)
            compare(openIds(), ["basics"])
            compare(findChild(section("method"), "moduleBody").item, built, "kept once built")
            mouseClick(child("moduleHeader", section("basics")), 40, 10)
            compare(openIds(), [])
        }

        // A module being written opens and stays open after it lands, also
        // when the reader had closed it.
        function test_busyModuleOpensAndStaysOpen() {
            view().openById = { experiments: false }
            analysis.deepRunning = true
            analysis.busyModules = ["experiments"]
            verify(section("experiments").open)
            compare(child("moduleState", section("experiments")).text, "writing…")
            compare(child("moduleStateText", findChild(section("experiments"), "moduleBody").item).text,
                    "Writing this part now…")
            verify(!child("moduleRedo", section("experiments")).enabled)
            analysis.busyModules = []
            write({ experiments: { summary: "Two datasets." } })
            analysis.deepRunning = false
            verify(section("experiments").open)
            compare(view().openById.experiments, true)
        }

        function test_mainButton_data() {
            return [
                { tag: "nothing", done: 0, running: false, canRun: true, shown: true, text: "Read closely",
                  enabled: true, call: "generateDeep(false)" },
                { tag: "part way", done: 3, running: false, canRun: true, shown: true, text: "Continue",
                  enabled: true, call: "generateDeep(false)" },
                { tag: "cannot run", done: 3, running: false, canRun: false, shown: true, text: "Continue",
                  enabled: false },
                { tag: "running", done: 3, running: true, canRun: false, shown: true, text: "Cancel", enabled: true,
                  call: "cancelDeep()" },
                { tag: "all written", done: 9, running: false, canRun: true, shown: false },
                // Another member's reading is his: the offer is one of her own.
                { tag: "another member's, part way", done: 5, mine: false, running: false, canRun: true,
                  shown: true, text: "Write my own close reading", enabled: true, call: "generateDeep(false)" },
                { tag: "another member's, all written", done: 9, mine: false, running: false, canRun: true,
                  shown: true, text: "Write my own close reading", enabled: true, call: "generateDeep(false)" }
            ]
        }
        function test_mainButton(data) {
            const modules = {}
            for (const id of analysis.moduleIds.slice(0, data.done))
                modules[id] = { summary: id }
            write(modules)
            analysis.deepIsMine = data.mine !== false
            analysis.canRun = data.canRun
            analysis.deepRunning = data.running
            compare(child("deepProgress").text, data.done + " of 9 written")
            compare(child("deepBusy").visible, data.running)
            const button = child("deepMainButton")
            compare(button.visible, data.shown)
            if (!data.shown)
                return
            compare(button.text, data.text)
            compare(button.enabled, data.enabled)
            if (data.enabled) {
                mouseClick(button)
                compare(analysis.calls, [data.call])
            }
        }

        function test_menu_data() {
            return [
                { tag: "own", mine: true, running: false, rewrite: true, discard: true },
                { tag: "collaborator's", mine: false, running: false, rewrite: true, discard: false },
                { tag: "running", mine: true, running: true, rewrite: false, discard: true }
            ]
        }
        function test_menu(data) {
            const modules = {}
            for (const id of analysis.moduleIds)
                modules[id] = { summary: id }
            write(modules)
            analysis.deepIsMine = data.mine
            analysis.deepRunning = data.running
            mouseClick(child("deepMenuButton"))
            const menu = child("deepMenu")
            tryVerify(() => menu.opened)
            compare(child("rewriteAll").enabled, data.rewrite)
            compare(child("discardDeep").enabled, data.discard)
            if (data.rewrite) {
                mouseClick(child("rewriteAll"))
                compare(analysis.calls, ["generateDeep(true)"])
            } else {
                mouseClick(child("discardDeep"))
                compare(analysis.calls, ["discardDeep()"])
            }
            tryVerify(() => !menu.visible)
        }

        function test_noticesAndIntro() {
            verify(child("deepIntro").visible)
            verify(child("deepProfileTip").visible)
            verify(!child("deepNotices").visible)
            analysis.deepRunning = true
            verify(!child("deepIntro").visible)
            analysis.deepRunning = false
            write({ basics: { summary: "x" } })
            verify(!child("deepIntro").visible)
            verify(!child("deepProfileTip").visible)
            analysis.deepIsMine = false
            analysis.deepAuthorEmail = "bo@example.org"
            analysis.deepSaved = false
            analysis.deepStale = true
            verify(child("deepNotices").visible)
            compare(child("deepAuthorNotice").text, "Written by bo@example.org. Rewrite a part to make it your own.")
            verify(child("deepUnsavedNotice").visible)
            verify(child("deepStaleNotice").visible)
            verify(Qt.colorEqual(child("deepStaleNotice").color, Theme.danger))
            // A reader of the project is not invited to make it their own;
            // the pane above the tabs says what a run of theirs does.
            analysis.readOnlyReason = "You can only read this project."
            compare(child("deepAuthorNotice").text, "Written by bo@example.org.")
            verify(!child("deepUnsavedNotice").visible)
            // and each part's ↻ says it before the request is sent.
            compare(child("redoTip", section("basics")).text,
                    "Write this part again, on its own\nYou can only read this project.")
        }

        // What rewriting a part keeps: all that is shown, or, when the
        // reader has a close reading stored here already, that one with the
        // part, the rest shown being let go.
        function test_unsavedNoteAfterARoleChange_data() {
            const joins = " A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept."
            return [
                { tag: "written as a viewer", reason: AnalysisService.ReadOnly, before: "You can only read this project.",
                  text: "Not saved: it was written while you could only read this project. Rewrite a part to keep and share it all." },
                { tag: "written signed out", reason: AnalysisService.SignedOut, before: "You are signed out.",
                  text: "Not saved: it was written while you were signed out. Rewrite a part to keep and share it all." },
                { tag: "written without a project", reason: AnalysisService.NoProject, before: "No project is chosen.",
                  text: "Not saved: it was written while no project was chosen. Rewrite a part to keep and share it all." },
                { tag: "refused while writable", reason: AnalysisService.Refused, before: "",
                  text: "Not saved: the project did not take it. Rewrite a part to try again." },
                { tag: "written as a viewer, one stored", reason: AnalysisService.ReadOnly, stored: true,
                  before: "You can only read this project.",
                  text: "Not saved: it was written while you could only read this project." + joins },
                { tag: "written signed out, one stored", reason: AnalysisService.SignedOut, stored: true,
                  before: "You are signed out.",
                  text: "Not saved: it was written while you were signed out." + joins },
                { tag: "written without a project, one stored", reason: AnalysisService.NoProject, stored: true,
                  before: "No project is chosen.",
                  text: "Not saved: it was written while no project was chosen." + joins },
                { tag: "refused while writable, one stored", reason: AnalysisService.Refused, stored: true, before: "",
                  text: "Not saved: the project did not take it." + joins },
            ]
        }
        function test_unsavedNoteAfterARoleChange(data) {
            write({ basics: { summary: "x" } })
            analysis.deepSaved = false
            analysis.deepUnsavedReason = data.reason
            analysis.hasOwnSavedDeep = data.stored === true
            analysis.readOnlyReason = data.before
            const unsaved = child("deepUnsavedNotice")
            verify(unsaved.visible === (data.before.length === 0))
            analysis.readOnlyReason = ""
            verify(unsaved.visible)
            compare(unsaved.text, data.text)
        }

        function test_stateHints_data() {
            return [
                { tag: "not written", module: null, text: "not written", danger: false,
                  bodyText: "Not written yet — use ↻ to write just this part." },
                { tag: "failed", module: null, error: "Timed out", text: "failed", danger: true, bodyText: "" },
                { tag: "written with evidence", module: { summary: "s", meta: { evidenceTotal: 4, evidenceVerified: 3 } },
                  text: "3 of 4 citations check out", danger: false, bodyText: "" },
                { tag: "written without meta", module: { summary: "s" }, text: "", danger: false, bodyText: "" },
                { tag: "failed rewrite of a written one", module: { summary: "s" }, error: "Refused", text: "failed",
                  danger: true, bodyText: "" }
            ]
        }
        function test_stateHints(data) {
            if (data.module)
                write({ basics: data.module })
            if (data.error)
                analysis.moduleErrors = { basics: data.error }
            const hint = child("moduleState", section("basics"))
            compare(hint.text, data.text)
            verify(Qt.colorEqual(hint.color, data.danger ? Theme.danger : Theme.dimText))
            const built = findChild(section("basics"), "moduleBody").item
            compare(child("moduleStateText", built).text, data.bodyText)
            compare(child("moduleErrorText", built).visible, !!data.error)
            if (data.error)
                compare(child("moduleErrorText", built).text, data.error)
            verify(!child("moduleFooter", built).visible || data.module.meta !== undefined)
            const redo = child("moduleRedo", section("basics"))
            verify(redo.enabled)
            mouseClick(redo)
            compare(analysis.calls, ["regenerateModule(basics)"])
        }

        // A close reading of several modules: each body shows its own layout,
        // statements carry their chips and notes file under the module.
        function test_modulesShowTheirParts() {
            write(Fixtures.deepModules())
            const basics = findChild(section("basics"), "moduleBody").item
            compare(child("moduleSummary", basics).text, "An experiment on sleep and memory in adults.")
            compare(findChild(child("fieldChip", basics), "pillText").text, "cognitive neuroscience")
            compare(child("moduleFooter", basics).text,
                    "1 of 2 citations check out · 1 statement(s) demoted to AI reading · the paper was too long to send in full · not a date")
            const chip = findChild(basics, "evidenceChip0")
            verify(chip)
            waitForRendering(chip)
            mouseClick(chip)
            compare(evidenceSpy.count, 1)
            compare(evidenceSpy.signalArguments[0][1], 3)
            compare(evidenceSpy.signalArguments[0][2], "we ask whether slow-wave sleep itself")

            view().openById = { method: true, critique: true, repro: true, background: true }
            const method = findChild(section("method"), "moduleBody").item
            compare(gather(method, c => c.objectName === "stepCard" ? findChild(c, "claimText").text : undefined),
                    ["1. Learn the pairs in the evening.", "2. Stimulate during slow waves."])
            compare(gather(method, c => c.objectName === "stepNoveltyChip" ? findChild(c, "pillText").text : undefined),
                    ["prior work", "new here"])
            findChild(method, "stepCard").noteRequested("A step to copy")
            compare(analysis.calls, ["saveNote(A step to copy|method)"])

            const critique = findChild(section("critique"), "moduleBody").item
            compare(gather(critique, c => c.objectName === "verdictPill" && c.visible
                                          ? [findChild(c, "pillText").text, Qt.colorEqual(c.tint, Theme.danger)]
                                          : undefined),
                    [["weak", true], ["holds up", false]])

            const repro = findChild(section("repro"), "moduleBody").item
            compare(gather(repro, c => c.objectName === "checkStatus" ? c.text
                                       : c.objectName === "checkDetail" ? (c.visible ? "detail" : "no detail")
                                                                        : undefined),
                    ["available", "detail", "absent", "no detail", "unclear", "no detail"])

            const background = findChild(section("background"), "moduleBody").item
            compare(gather(background, c => c.objectName === "termRole" ? (c.visible ? c.text : "") : undefined),
                    ["In this paper: What is boosted.", ""])
        }

        function test_footerTimeInTheLocaleFormat() {
            write({ basics: { summary: "s", meta: { generatedAt: "2026-12-01T09:30:00Z" } } })
            const built = findChild(section("basics"), "moduleBody").item
            compare(child("moduleFooter", built).text,
                    new Date("2026-12-01T09:30:00Z").toLocaleString(Qt.locale(), Locale.ShortFormat))
        }
    }
}
