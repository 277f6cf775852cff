import QtQuick
import QtTest
import Vellora

// The real window over work the last run left unfinished, closed with Escape
// at start: that work waits for her answer, and only that work. A batch she
// starts later and that a switch of project pauses goes on when its project
// is open again, and the tasks pane tells what waits and lets her resume it.
TestCase {
    id: testCase
    name: "HeldPending"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function child(parentItem, name) {
        const found = findChild(parentItem, name)
        verify(found, name)
        return found
    }

    function waitLines(pane) {
        const lines = []
        const repeater = child(pane, "pendingWaits")
        for (let i = 0; i < repeater.count; ++i)
            lines.push(repeater.itemAt(i).text)
        return lines
    }

    function makeProject(name) {
        const before = projects.currentId
        projects.createProject(name, "")
        tryVerify(() => projects.currentId !== "" && projects.currentId !== before && projects.canWrite, 10000)
        return projects.currentId
    }

    function shoot(window, name) {
        const folder = heldHelper.shotFolder()
        if (folder)
            grabImage(window.contentItem).save(folder + "/" + name + ".png")
    }

    function selectProject(id) {
        projects.selectProject(id)
        tryCompare(projects, "currentId", id)
    }

    function test_unansweredHoldsOnlyTheLastRunsWork() {
        Theme.animMs = 0
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion(settings.appVersion)
        compare(tasks.pendingCount, 1)
        verify(tasks.pendingHeld)

        const window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        window.visible = true
        tryVerify(() => findChild(window, "resumeTasksDialog"))
        const resume = child(window, "resumeTasksDialog")
        tryCompare(resume, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(resume, "visible", false)
        compare(tasks.pendingCount, 1)

        const tasksSlot = window.paneRow.pane("tasks")
        tasksSlot.visible = true
        tryVerify(() => tasksSlot.item !== null)
        const pane = tasksSlot.item
        const held = "Waiting to resume: Translate paragraphs — Left from the last run: it goes on when you choose Resume."
        tryCompare(child(pane, "pendingWaits"), "count", 1)
        compare(waitLines(pane), [held])
        verify(child(pane, "resumePendingButton").visible)
        shoot(window, "held-empty-pane")

        // A batch of this run, waiting for the one slot, is paused by a
        // switch of project and goes among the pending work.
        verify(heldHelper.signIn("ann@example.org"))
        heldHelper.configureModel()
        const home = makeProject("Home")
        const elsewhere = makeProject("Elsewhere")
        selectProject(home)
        tryVerify(() => batchAnalysis.canRun)
        const blocker = heldHelper.occupyTheOnlySlot()
        verify(blocker !== "")
        batchAnalysis.startItems(["item-1", "item-2"])
        compare(tasks.queuedCount, 1)
        selectProject(elsewhere)
        tryCompare(tasks, "pendingCount", 2)
        tryVerify(() => waitLines(pane).length === 2)
        verify(waitLines(pane).indexOf("Waiting to resume: Interpret the library — Resumes when its project is open.") >= 0,
               waitLines(pane).join("\n"))
        // Its row says why it stopped, not what it did before.
        const list = child(pane, "taskList")
        tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).taskState === 5)
        compare(list.itemAtIndex(0).note, "Paused: the run goes on when its project is open again.")

        // Back in its project it goes on, while the last run's work still
        // waits for her answer and stays in the file for the next start.
        selectProject(home)
        tryCompare(tasks, "pendingCount", 1)
        compare(tasks.queuedCount, 1)
        tryCompare(batchAnalysis, "status", "Queued…")
        tryVerify(() => waitLines(pane).length === 1)
        compare(waitLines(pane), [held])
        compare(heldHelper.pendingFileTitles().sort(), ["Interpret the library", "Translate paragraphs"])
        shoot(window, "held-under-rows")

        // Resume in the pane is her answer: the work goes back to its
        // service, which waits for its paper, and the line says so.
        const button = child(pane, "resumePendingButton")
        verify(button.visible)
        mouseClick(button)
        verify(!tasks.pendingHeld)
        compare(tasks.pendingCount, 1)
        tryVerify(() => !button.visible)
        compare(waitLines(pane), ["Waiting to resume: Translate paragraphs — Resumes when its paper is open."])
        shoot(window, "held-resumed")

        tasks.cancelAll()
        tasks.discardPending()
        Theme.animMs = 120
    }
}
