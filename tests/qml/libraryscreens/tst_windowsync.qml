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
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function syncAndWait() {
            tryCompare(sync, "syncing", false, 20000)
            sync.syncNow()
            tryCompare(sync, "syncing", false, 20000)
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
