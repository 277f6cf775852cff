import QtQuick
import QtTest
import Vellora

// A sync the account server refuses reaches the library pane of the real
// window, and goes once a sync goes through again.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowSync"
        when: windowShown

        readonly property string owner: "syncwindow@example.org"
        property var window: null

        function initTestCase() {
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Sync window", "")
            // An earlier test file's project may still be current.
            tryVerify(() => projects.currentName === "Sync window" && projects.currentRole === "owner", 20000)
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            screensHelper.failRequestsWith(0)
            screensHelper.setOnline(true)
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function syncAndWait() {
            tryCompare(sync, "syncing", false, 20000)
            sync.syncNow()
            tryCompare(sync, "syncing", false, 20000)
        }

        function libraryPane() {
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            return slot.item
        }

        function rowOfEdit(list, objectId) {
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const row = list.itemAtIndex(i)
                if (row && row.modelData.objectId === objectId)
                    return row
            }
            fail("no set-aside row for " + objectId)
        }

        // Two edits refused for the role (a changed title and a removal)
        // are reported once, by the set-aside list, which names the removal;
        // its rows go with Restore and Discard, and no notice speaks of them
        // afterwards. Offline, the sync error says so and promises to send
        // later what Restore put back; online again it goes.
        function test_setAsideNoticesBeforeAndAfterRestoreAndDiscard_data() {
            return [ { tag: "online", offline: false }, { tag: "offline", offline: true } ]
        }
        function test_setAsideNoticesBeforeAndAfterRestoreAndDiscard(data) {
            const pane = libraryPane()
            const setAside = findChild(pane, "setAsideStrip")
            const notice = findChild(pane, "syncNotice")
            const errorStrip = findChild(pane, "syncErrorStrip")
            syncAndWait()
            const kept = libraryModel.addPaper("Kept " + data.tag, "", "")
            const gone = libraryModel.addPaper("Gone " + data.tag, "", "")
            syncAndWait()
            compare(projects.unsyncedCount(projects.currentId), 0)

            screensHelper.setServerRole(projects.currentId, owner, "viewer")
            verify(libraryModel.updateItem(kept, { title: "Kept " + data.tag + ", retitled" }))
            libraryModel.removeItem(gone)
            syncAndWait()
            tryCompare(sync.setAside, "count", 2)
            screensHelper.setServerRole(projects.currentId, owner, "owner")
            projects.refresh()
            tryCompare(projects, "canWrite", true, 20000)

            // One report, in the set-aside list; no notice or sync error beside it.
            tryVerify(() => setAside.visible)
            compare(findChild(setAside, "setAsideTitle").text, "Edits not saved (2)")
            verify(findChild(setAside, "setAsideExplanation").visible)
            verify(!notice.visible)
            verify(!errorStrip.visible)
            const list = findChild(setAside, "setAsideList")
            tryCompare(list, "count", 2)
            const removal = rowOfEdit(list, gone)
            compare(findChild(removal, "setAsideRowTitle").text, "Removal of “Gone " + data.tag + "”")
            const reason = findChild(removal, "setAsideRowReason")
            compare(reason.text, "Not saved: you could only read this project.")
            compare(reason.wrapMode, Text.Wrap)
            // The edit is named by the paper as the list shows it, with the
            // title it would restore.
            const retitled = rowOfEdit(list, kept)
            compare(findChild(retitled, "setAsideRowTitle").text, "Kept " + data.tag)
            compare(findChild(retitled, "setAsideRowFields").text, "Title: Kept " + data.tag + ", retitled")

            if (data.offline) {
                verify(screensHelper.setOnline(false))
                syncAndWait()
                compare(sync.lastError,
                        "Pull failed: the server could not be reached; this computer may be offline.")
                tryVerify(() => errorStrip.visible)
                compare(findChild(errorStrip, "syncErrorLabel").text,
                        "Not synced: Pull failed: the server could not be reached; this computer may be offline. "
                        + "Your changes stay on this computer and are sent at the next sync.")
            }

            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, gone), "setAsideRestore"))
            tryCompare(sync.setAside, "count", 1)
            compare(sync.setAside.status, "")
            // The removal is back in force at once, synced or not.
            tryVerify(() => analysisList.visibleItemIds().indexOf(gone) < 0)
            compare(findChild(setAside, "setAsideTitle").text, "Edits not saved (1)")
            verify(!notice.visible)
            compare(errorStrip.visible, data.offline)

            waitForRendering(pane)
            mouseClick(findChild(rowOfEdit(list, kept), "setAsideDiscard"))
            tryCompare(sync.setAside, "count", 0)
            tryVerify(() => !setAside.visible)
            verify(!notice.visible)
            compare(errorStrip.visible, data.offline)

            if (data.offline)
                verify(screensHelper.setOnline(true))
            syncAndWait()
            compare(sync.lastError, "")
            tryVerify(() => !errorStrip.visible)
            verify(!notice.visible)
            verify(!setAside.visible)
            // The restored removal went out; the discarded title did not.
            compare(projects.unsyncedCount(projects.currentId), 0)
            tryVerify(() => analysisList.visibleItemIds().indexOf(gone) < 0)
            verify(analysisList.visibleItemIds().indexOf(kept) >= 0)
            compare(libraryModel.itemFields(kept).title, "Kept " + data.tag)
        }

        function test_refusedSyncShowsUntilOneGoesThrough() {
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            const strip = findChild(slot.item, "syncErrorStrip")
            verify(strip)
            syncAndWait()
            compare(sync.lastError, "")
            verify(!strip.visible)

            screensHelper.failRequestsWith(403)
            syncAndWait()
            compare(sync.lastError, "Pull failed (HTTP 403)")
            tryVerify(() => strip.visible)
            compare(findChild(strip, "syncErrorLabel").text,
                    "Not synced: Pull failed (HTTP 403). Your changes stay on this computer and are sent at the next sync.")

            // The server takes requests again: the next sync ends the message.
            screensHelper.failRequestsWith(0)
            syncAndWait()
            compare(sync.lastError, "")
            tryVerify(() => !strip.visible)
        }
    }
}
