import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 640
    height: 480

    TasksPane {
        id: pane
        anchors.fill: parent
    }

    TestCase {
        id: testCase
        name: "TasksPane"
        // The folder of every QML test is also scanned by the module's other
        // test runner, which has stand-ins instead of the real services: there
        // every case here is skipped.
        readonly property bool realServices: typeof panelsHelper !== "undefined"
        when: windowShown

        function init() {
            if (!realServices)
                skip("needs the real services of tst_panels")
            Theme.animMs = 120
        }

        function cleanup() {
            Theme.animMs = 120
            pane.resizing = false
            tasks.cancelAll()
            tasks.clearFinished()
        }

        function child(parentItem, name) {
            const found = findChild(parentItem, name)
            verify(found, name)
            return found
        }

        // The delegate showing the task with this id (the model puts the
        // newest task at row 0).
        function rowOf(taskId) {
            const list = child(pane, "taskList")
            let found = null
            tryVerify(() => {
                for (let i = 0; i < list.count; ++i) {
                    const item = list.itemAtIndex(i)
                    if (item && item.taskId === taskId) {
                        found = item
                        return true
                    }
                }
                return false
            }, 2000, "a row for " + taskId)
            return found
        }

        function test_clock_data() {
            return [
                { tag: "zero", ms: 0, text: "0:00" },
                { tag: "1:05", ms: 65400, text: "1:05" },
                { tag: "no hours", ms: 3725000, text: "62:05" },
                { tag: "75:03", ms: 4503000, text: "75:03" },
                { tag: "negative", ms: -4000, text: "0:00" },
                { tag: "rounds up", ms: 59600, text: "1:00" },
            ]
        }

        function test_clock(data) {
            compare(pane.clock(data.ms), data.text)
        }

        function test_numbers_data() {
            return [
                { tag: "all parts", done: 3, total: 10, elapsed: 65000, eta: 130000, text: "3/10 · 1:05 · ~2:10 left" },
                { tag: "no steps", done: 0, total: 0, elapsed: 65000, eta: -1, text: "1:05" },
                { tag: "estimate of zero", done: 10, total: 10, elapsed: 5000, eta: 0, text: "10/10 · 0:05 · ~0:00 left" },
                { tag: "not started", done: 0, total: 4, elapsed: 0, eta: -1, text: "0/4" },
                { tag: "nothing", done: 0, total: 0, elapsed: 0, eta: -1, text: "" },
            ]
        }

        function test_numbers(data) {
            compare(pane.numbers(data.done, data.total, data.elapsed, data.eta), data.text)
        }

        function test_labels() {
            compare(pane.rowTitle("Translate", "Attention"), "Translate — Attention")
            compare(pane.rowTitle("Library analysis", ""), "Library analysis")
            compare(pane.rowTitle(undefined, undefined), "")
            compare(pane.endLabel(3, "Fehlgeschlagen"), "Fehlgeschlagen")
            compare(pane.endLabel(3, ""), "Failed")
            compare(pane.endLabel(4, ""), "Canceled")
            compare(pane.endLabel(5, ""), "Interrupted")
            compare(pane.endLabel(9, ""), "Finished")
            compare(pane.kindTint("translate"), Theme.accent)
            compare(pane.kindTint("deep_interpret"), Theme.heading)
            compare(pane.kindTint("library_analysis"), Theme.success)
            compare(pane.kindTint("segment"), Theme.dimText)
            compare(pane.kindTint("other"), Theme.dimText)
        }

        function test_emptyQueue() {
            compare(tasks.model.count, 0)
            verify(!child(pane, "taskList").visible)
            verify(child(pane, "emptyState").visible)
            verify(!child(pane, "summary").visible)
            verify(!child(pane, "busySpinner").visible)
            verify(!child(pane, "busyDot").visible)
            verify(!child(pane, "cancelAllButton").enabled)
            verify(!child(pane, "clearFinishedButton").enabled)
        }

        // Two may run at once; the rest wait, dimmed, with a still bar.
        function test_headerAndQueuedRows() {
            const ids = []
            for (let i = 0; i < 5; ++i)
                ids.push(panelsHelper.submit("translate", "Task " + i, "Paper", 10, false))
            compare(tasks.runningCount, 2)
            compare(tasks.queuedCount, 3)
            const summary = child(pane, "summary")
            verify(summary.visible)
            compare(summary.text, "2 running · 3 waiting")
            verify(child(pane, "busySpinner").visible)
            verify(child(pane, "cancelAllButton").enabled)
            verify(!child(pane, "emptyState").visible)

            const queued = rowOf(ids[4])
            compare(queued.opacity, 0.65)
            compare(child(queued, "numbers").text, "Waiting")
            verify(child(queued, "stopButton").visible)
            verify(child(queued, "progressBar").visible)
            verify(!child(queued, "progressBar").indeterminate)
            compare(child(queued, "rowTitle").text, "Task 4 — Paper")
            compare(child(queued, "kindChip").children[0].text, "Translation")

            // Stop on a waiting task cancels it without it ever starting.
            mouseClick(child(queued, "stopButton"))
            compare(tasks.queuedCount, 2)
            for (let i = 2; i < 4; ++i)
                tasks.cancel(ids[i])
            tasks.cancel(ids[0])
            compare(summary.text, "1 running")
        }

        // The queue's tick moves the elapsed time; reported steps give an
        // estimate; the bar follows the fraction.
        function test_liveProgress() {
            const id = panelsHelper.submit("translate", "Translate paragraphs", "Attention", 10, false)
            const row = rowOf(id)
            const numbers = child(row, "numbers")
            panelsHelper.progress(id, 1, 10)
            wait(300)
            panelsHelper.progress(id, 3, 10)
            compare(child(row, "progressBar").value, 0.3)
            verify(/^3\/10 · \d+:\d\d · ~\d+:\d\d left$/.test(numbers.text), numbers.text)
            // The tick alone moves the clock past zero; how far it has gone
            // by the time the test looks is the machine's affair.
            tryVerify(() => /^3\/10 · \d+:\d\d/.test(numbers.text) && !numbers.text.startsWith("3/10 · 0:00"), 30000,
                      numbers.text)

            panelsHelper.note(id, "Paragraph 4 of 10")
            compare(child(row, "noteLine").text, "Paragraph 4 of 10")
            verify(child(row, "noteLine").visible)

            panelsHelper.finish(id, true, "")
            const done = rowOf(id)
            verify(!child(done, "progressLine").visible)
            verify(!child(done, "noteLine").visible)
            verify(!child(done, "stopButton").visible)
            verify(child(done, "successLabel").visible)
            const success = child(done, "successLabel").text
            verify(/^✓ \d+:\d\d$/.test(success) && success !== "✓ 0:00", success)
        }

        function test_runningWithoutSteps_data() {
            return [
                { tag: "local", animMs: 120, sweep: true },
                { tag: "remote session", animMs: 0, sweep: false },
            ]
        }

        function test_runningWithoutSteps(data) {
            Theme.animMs = data.animMs
            const id = panelsHelper.submit("segment", "Segment", "", 0, false)
            const row = rowOf(id)
            compare(child(row, "progressBar").visible, data.sweep)
            compare(child(row, "progressBar").indeterminate, data.sweep)
            compare(child(row, "staticBar").visible, !data.sweep)
            compare(child(pane, "busySpinner").visible, data.sweep)
            compare(child(pane, "busyDot").visible, !data.sweep)
            compare(child(row, "rowTitle").text, "Segment")
            // The elapsed time alone stands in the row once the tick moved it.
            const numbers = child(row, "numbers")
            tryVerify(() => /^\d+:\d\d$/.test(numbers.text) && numbers.text !== "0:00", 30000, numbers.text)
        }

        function test_failedRows_data() {
            return [
                { tag: "with error", error: "HTTP 529: Overloaded", errorLine: true },
                { tag: "without error", error: "", errorLine: false },
            ]
        }

        function test_failedRows(data) {
            const id = panelsHelper.submit("vision", "Read page 3", "BERT", 0, false)
            panelsHelper.note(id, "Asking the model")
            panelsHelper.finish(id, false, data.error)
            const row = rowOf(id)
            const end = child(row, "endLabel")
            verify(end.visible)
            compare(end.text, "Failed")
            compare(end.color, Theme.danger)
            compare(child(row, "errorLine").visible, data.errorLine)
            if (data.errorLine)
                compare(child(row, "errorLine").text, data.error)
            verify(child(row, "noteLine").visible)
            verify(!child(row, "progressLine").visible)
            verify(!child(row, "stopButton").visible)
            // Not resumable: nothing to retry.
            verify(!child(row, "retryButton").visible)
        }

        // Stop a running task, retry it as a new task at the top, then clear
        // the finished rows away.
        function test_stopRetryClear() {
            const id = panelsHelper.submit("other", "Scripted work", "", 5, true)
            const row = rowOf(id)
            verify(!child(row, "retryButton").visible)
            mouseClick(child(row, "stopButton"))
            compare(tasks.runningCount, 0)
            const stopped = rowOf(id)
            compare(child(stopped, "endLabel").text, "Canceled")
            compare(child(stopped, "endLabel").color, Theme.dimText)
            verify(child(stopped, "retryButton").visible)
            verify(child(pane, "clearFinishedButton").enabled)

            const before = tasks.model.count
            const resumed = panelsHelper.resumedCount()
            mouseClick(child(stopped, "retryButton"))
            compare(panelsHelper.resumedCount(), resumed + 1)
            compare(tasks.model.count, before + 1)
            compare(tasks.runningCount, 1)
            const list = child(pane, "taskList")
            tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).taskId !== id)
            compare(child(list.itemAtIndex(0), "rowTitle").text, "Scripted work")

            mouseClick(child(pane, "cancelAllButton"))
            compare(tasks.activeCount, 0)
            mouseClick(child(pane, "clearFinishedButton"))
            compare(tasks.model.count, 0)
            verify(child(pane, "emptyState").visible)
            verify(!child(pane, "clearFinishedButton").enabled)
        }

        // While a splitter is dragged the content keeps its width and
        // catches up at most every 32 ms, and exactly on release.
        function test_resizing() {
            compare(pane.layoutWidth, pane.width)
            pane.resizing = true
            const start = pane.width
            root.width = 500
            compare(pane.layoutWidth, start)
            tryCompare(pane, "layoutWidth", 500, 200)
            root.width = 450
            root.width = 420
            compare(pane.layoutWidth, 500)
            pane.resizing = false
            compare(pane.layoutWidth, 420)
            root.width = 640
            compare(pane.layoutWidth, 640)
        }

        function test_keyboardPaging() {
            for (let i = 0; i < 30; ++i)
                panelsHelper.submit("other", "Task " + i, "", 0, false)
            const list = child(pane, "taskList")
            tryVerify(() => list.contentHeight > list.height)
            mouseClick(pane, 10, 10)
            verify(pane.activeFocus)
            keyClick(Qt.Key_End)
            tryVerify(() => Math.abs(list.contentY - (list.originY + list.contentHeight - list.height)) < 1)
            keyClick(Qt.Key_Home)
            compare(list.contentY, list.originY)
        }

        // Interrupted rows are neither finished nor cleared. Named to run
        // last: nothing clears them from the queue.
        function test_zInterruptedRowsStay() {
            const id = panelsHelper.submit("translate", "Long translation", "Attention", 20, true)
            compare(panelsHelper.interruptAll(), 1)
            compare(tasks.finishedCount, 0)
            verify(!child(pane, "clearFinishedButton").enabled)
            const row = rowOf(id)
            compare(child(row, "endLabel").text, "Interrupted")
            tasks.clearFinished()
            compare(tasks.model.count, 1)
        }

        // Set PANELS_SCREENSHOT_DIR to look at the pane with a few tasks.
        function test_screenshot() {
            const dir = panelsHelper.screenshotDir()
            if (!dir)
                skip("PANELS_SCREENSHOT_DIR not set")
            const a = panelsHelper.submit("translate", "Translate paragraphs", "Attention Is All You Need", 40, false)
            panelsHelper.progress(a, 12, 40)
            panelsHelper.submit("deep_interpret", "Deep reading", "BERT", 0, false)
            panelsHelper.submit("library_analysis", "Library analysis", "", 0, false)
            const f = panelsHelper.submit("vision", "Read page 4", "ResNet", 0, true)
            panelsHelper.note(f, "Asking the model")
            const failed = panelsHelper.submit("vision", "Read page 4", "ResNet", 0, true)
            panelsHelper.finish(failed, false, "HTTP 529: Overloaded — the provider is busy, try again later.")
            const ok = panelsHelper.submit("toc", "Table of contents", "ResNet", 0, false)
            panelsHelper.finish(ok, true, "")
            panelsHelper.progress(a, 14, 40)
            wait(1200)
            grabImage(root).save(dir + "/taskspane.png")
        }
    }
}
