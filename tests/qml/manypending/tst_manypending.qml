import QtQuick
import QtTest
import Vellora

// 130 entries wait from the last run; the lists show the first 100 and say
// how many more there are.
Item {
    id: root
    width: 1000
    height: 700

    TasksPane {
        id: pane
        width: 420
        height: 700
    }

    Item {
        id: contentArea
        anchors.fill: parent
        ResumeTasksDialog { id: resumeDialog }
    }

    TestCase {
        name: "ManyPending"
        when: windowShown

        function child(parentItem, name) {
            const found = findChild(parentItem, name)
            verify(found, name)
            return found
        }

        function test_resumeDialogCountsTheRest() {
            compare(tasks.pendingCount, 130)
            resumeDialog.open()
            tryCompare(resumeDialog, "opened", true)
            compare(resumeDialog.items.length, 100)
            const more = child(resumeDialog.contentItem, "moreLabel")
            verify(more.visible)
            compare(more.text, "…and 30 more")
            resumeDialog.close()
            tryCompare(resumeDialog, "visible", false)
        }

        function test_tasksPaneCountsTheRest() {
            compare(tasks.model.count, 0)
            verify(child(pane, "emptyState").visible)
            tryCompare(child(pane, "pendingWaits"), "count", 100)
            const more = child(pane, "pendingMore")
            verify(more.visible)
            compare(more.text, "…and 30 more waiting to resume")
        }
    }
}
