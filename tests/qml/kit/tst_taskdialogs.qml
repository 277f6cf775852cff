import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 900
    height: 700

    TestCase {
        id: testCase
        name: "TaskDialogs"
        when: windowShown

        Component { id: resumeComponent; ResumeTasksDialog {} }
        Component { id: quitComponent; QuitTasksDialog {} }

        SignalSpy { id: pendingSpy; target: tasks; signalName: "pendingChanged" }
        SignalSpy { id: confirmedSpy; signalName: "confirmed" }

        function init() {
            Theme.animMs = 0
            pendingSpy.clear()
            confirmedSpy.clear()
        }

        function cleanup() {
            Theme.animMs = 120
            tasks.cancelAll()
            tasks.clearFinished()
        }

        function child(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        function test_rowTitle_data() {
            return [
                { tag: "with paper", item: { title: "Translate", paperTitle: "Attention" }, text: "Translate — Attention" },
                { tag: "without paper", item: { title: "Library analysis", paperTitle: "" }, text: "Library analysis" },
                { tag: "no fields", item: {}, text: "" },
            ]
        }

        function test_rowTitle(data) {
            const dialog = createTemporaryObject(resumeComponent, root)
            compare(dialog.rowTitle(data.item), data.text)
        }

        function test_rowSteps_data() {
            return [
                { tag: "3 of 10", item: { steps: 10, done: 3 }, text: "3/10" },
                { tag: "done absent", item: { steps: 10 }, text: "0/10" },
                { tag: "no steps", item: { steps: 0, done: 2 }, text: "" },
                { tag: "steps absent", item: { done: 2 }, text: "" },
            ]
        }

        function test_rowSteps(data) {
            const dialog = createTemporaryObject(resumeComponent, root)
            compare(dialog.rowSteps(data.item), data.text)
        }

        function test_resumeListHeight_data() {
            return [
                { tag: "one entry", count: 1, height: 26 },
                { tag: "eight entries", count: 8, height: 200 },
                { tag: "none", count: 0, height: 26 },
            ]
        }

        function test_resumeListHeight(data) {
            const dialog = createTemporaryObject(resumeComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const entries = []
            for (let i = 0; i < data.count; ++i)
                entries.push({ title: "Task " + i, kindLabel: "Translation", steps: 4, done: 1 })
            dialog.items = entries
            tryCompare(child(dialog, "pendingScroll"), "height", data.height)
        }

        function test_resumeButtons_data() {
            return [
                { tag: "Discard", button: "discardButton", calls: 1 },
                { tag: "Resume", button: "resumeButton", calls: 1 },
                { tag: "Escape", button: "", calls: 0 },
            ]
        }

        // Each way out closes the prompt; only the buttons touch the queue.
        function test_resumeButtons(data) {
            const dialog = createTemporaryObject(resumeComponent, root)
            const closedSpy = signalSpy.createObject(testCase, { target: dialog, signalName: "closed" })
            dialog.open()
            tryCompare(dialog, "opened", true)
            if (data.button)
                mouseClick(child(dialog, data.button))
            else
                keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(closedSpy.count, 1)
            compare(pendingSpy.count, data.calls)
            closedSpy.destroy()
        }

        Component { id: signalSpy; SignalSpy {} }

        // Waits until the list's row shows the task (the view applies group
        // changes on its next layout).
        function compareRow(list, index, title) {
            tryVerify(() => list.itemAtIndex(index) !== null && list.itemAtIndex(index).title === title, 2000,
                      "row " + index + " shows " + title)
        }

        function openQuit(running, queued) {
            const dialog = createTemporaryObject(quitComponent, root)
            confirmedSpy.target = dialog
            dialog.runningCount = running
            dialog.queuedCount = queued
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function test_quitHeading() {
            let dialog = openQuit(2, 0)
            compare(child(dialog, "heading").text, "2 still running.")
            verify(!child(dialog, "moreLine").visible)
            dialog.close()
            dialog = openQuit(2, 5)
            compare(child(dialog, "heading").text, "2 running, 5 waiting to start.")
            verify(child(dialog, "moreLine").visible)
            compare(child(dialog, "moreLine").text, "…and 1 more")
        }

        // Seven unfinished tasks: six rows, newest first; a task that ends
        // leaves the list at once while the heading keeps its counts.
        function test_quitListFollowsQueue() {
            const ids = []
            for (let i = 1; i <= 7; ++i)
                ids.push(testHelper.submitEndlessTask("Task " + i))
            compare(tasks.activeCount, 7)
            const dialog = openQuit(tasks.runningCount, tasks.queuedCount)
            const list = child(dialog, "unfinishedList")
            tryCompare(list, "count", 6)
            compareRow(list, 0, "Task 7")
            compareRow(list, 5, "Task 2")
            compare(child(dialog, "unfinishedBox").height, 6 * 22 + 2)
            // Seven tasks in six rows: the line beneath counts the seventh.
            verify(child(dialog, "moreLine").visible)
            compare(child(dialog, "moreLine").text, "…and 1 more")

            tasks.cancel(ids[6])
            tryCompare(list, "count", 6)
            compareRow(list, 0, "Task 6")
            compareRow(list, 5, "Task 1")
            tasks.cancel(ids[5])
            tryCompare(list, "count", 5)
            compare(child(dialog, "heading").text, "%1 running, %2 waiting to start."
                    .arg(dialog.runningCount).arg(dialog.queuedCount))
            compare(dialog.unfinished, 7)

            // Every task ended: an empty box, and Close anyway still confirms.
            tasks.cancelAll()
            tryCompare(list, "count", 0)
            tryCompare(child(dialog, "unfinishedBox"), "height", 2)
            mouseClick(child(dialog, "closeAnywayButton"))
            compare(confirmedSpy.count, 1)
            tryCompare(dialog, "visible", false)
        }

        // Hundreds of finished tasks: the list still builds only the
        // unfinished rows.
        function test_quitListSkipsFinished() {
            for (let i = 0; i < 200; ++i)
                tasks.cancel(testHelper.submitEndlessTask("Done " + i))
            testHelper.submitEndlessTask("Still going")
            const dialog = openQuit(tasks.runningCount, tasks.queuedCount)
            const list = child(dialog, "unfinishedList")
            tryCompare(list, "count", 1)
            compareRow(list, 0, "Still going")
        }

        function test_quitKeepWorking_data() {
            return [
                { tag: "button", key: false },
                { tag: "Escape", key: true },
            ]
        }

        function test_quitKeepWorking(data) {
            const dialog = openQuit(1, 0)
            const rejectedSpy = signalSpy.createObject(testCase, { target: dialog, signalName: "rejected" })
            if (data.key)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(child(dialog, "keepWorkingButton"))
            tryCompare(dialog, "visible", false)
            compare(rejectedSpy.count, 1)
            compare(confirmedSpy.count, 0)
            rejectedSpy.destroy()
        }
    }
}
