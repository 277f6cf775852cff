import QtQuick
import QtTest
import Vellora
import "fixtures.js" as Fixtures

// Not a test: pictures of the interpretation screens for a person to look
// at, the pane alone on each tab, the profile dialog, and the window after a
// citation was followed. Its name keeps it out of the suite; run it by hand
// under Xvfb with the interpretation tests' set-up:
//   VELLORA_SHOT_DIR=<folder> tst_interpretation -input <this file>
Item {
    id: root
    width: 460
    height: 980

    AnalysisPane {
        id: pane
        anchors.fill: parent
    }

    Component {
        id: dialogComponent
        ProjectProfileDialog {}
    }

    TestCase {
        name: "Screens"
        when: windowShown

        function init() {
            if (interpretationHelper.shotFolder().length === 0)
                fail("set VELLORA_SHOT_DIR to the folder for the pictures")
            analysis.reset()
        }

        function save(item, name) {
            wait(300)
            const image = grabImage(item)
            image.save(interpretationHelper.shotFolder() + "/" + name)
        }

        function test_pane() {
            analysis.quick = Fixtures.quick()
            analysis.quickModel = "claude-sonnet"
            analysis.quickIsMine = false
            analysis.quickAuthorEmail = "bo@example.org"
            save(pane, "pane-quick.png")
            const modules = Fixtures.deepModules()
            analysis.deep = { modules: modules }
            analysis.deepRunning = true
            analysis.busyModules = ["experiments"]
            analysis.moduleErrors = { limitations: "The model did not answer in time." }
            pane.mode = 1
            const view = findChild(pane, "deepView")
            view.openById = { method: true, critique: true, repro: true }
            save(pane, "pane-deep.png")
            findChild(pane, "deepFlick").contentY = 800
            save(pane, "pane-deep-2.png")
            analysis.saveNote("Check whether the sham nights were blinded.", "quick")
            analysis.saveNote("Ask Bo about the headband.", "")
            pane.mode = 2
            save(pane, "pane-notes.png")
        }

        // A viewer's own result, after the owner made them an editor.
        function test_unsavedNote() {
            analysis.quick = Fixtures.quick()
            analysis.quickSaved = false
            analysis.quickUnsavedReason = AnalysisService.ReadOnly
            analysis.deep = { modules: Fixtures.deepModules() }
            analysis.deepSaved = false
            analysis.deepUnsavedReason = AnalysisService.ReadOnly
            save(pane, "pane-unsaved-note.png")
            pane.mode = 1
            save(pane, "pane-deep-unsaved-note.png")
            // The reader has a close reading of their own stored here already.
            analysis.hasOwnSavedDeep = true
            save(pane, "pane-deep-unsaved-note-own-stored.png")
        }

        // Another member's part-way close reading: the offer is one of the
        // reader's own.
        function test_othersCloseReading() {
            const modules = Fixtures.deepModules()
            const his = {}
            for (const id of analysis.moduleIds.slice(0, 5))
                his[id] = modules[id]
            analysis.deep = { modules: his }
            analysis.deepIsMine = false
            analysis.deepAuthorEmail = "bob@example.org"
            pane.mode = 1
            save(pane, "pane-deep-others.png")
        }

        function test_profileDialog() {
            verify(interpretationHelper.signInWithProject("ann@example.org", "Sleep and memory"))
            verify(profile.save({ goal: "Find out whether slow-wave sleep stimulation can help older adults remember",
                                  questions: "Does stimulation raise recall?\nFor whom does it work?",
                                  scope: "Closed-loop auditory stimulation at home",
                                  stage: "narrowing a topic" }))
            root.width = 900
            const dialog = createTemporaryObject(dialogComponent, root)
            dialog.open()
            tryVerify(() => dialog.opened)
            save(root, "profile-dialog.png")
            dialog.close()
            root.width = 460
        }

        function test_window() {
            // No tour or changelog over the window.
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null, { width: 1600, height: 1000 })
            verify(window)
            window.visible = true
            paperController.openPdf(interpretationHelper.writePdf("sleep.pdf", 4))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 0, 10000)
            const list = findChild(window.paneRow.pane("blocks").item, "blockListView")
            const row = paperController.blocks.firstRowOnPage(1) + 3
            list.positionViewAtIndex(row, ListView.Beginning)
            tryVerify(() => list.itemAtIndex(row) !== null)
            const cited = { page: list.itemAtIndex(row).page, blockId: list.itemAtIndex(row).model.blockId,
                            quote: list.itemAtIndex(row).text.split(/\s+/).slice(2, 9).join(" ") }
            list.positionViewAtBeginning()

            const result = Fixtures.quick()
            result.problem.evidence = [{ quote: cited.quote, blockId: cited.blockId, verified: true,
                                         page: cited.page + 1, section: "2 Right Section" }]
            analysis.quick = result
            analysis.quickModel = "claude-sonnet"
            const slot = window.paneRow.pane("analysis")
            slot.visible = true
            tryVerify(() => slot.item !== null)
            wait(500)
            const chip = findChild(findChild(slot.item, "quickSection"), "evidenceChip0")
            // The window is a top-level of its own: the click goes to it.
            const at = chip.mapToItem(window.contentItem, chip.width / 2, chip.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
            tryCompare(window.pdfView, "currentPage", cited.page, 5000)
            wait(400)
            save(window.contentItem, "window-citation.png")
            window.destroy()
            paperController.clear()
        }
    }
}
