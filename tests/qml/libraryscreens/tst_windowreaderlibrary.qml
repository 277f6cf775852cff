import QtQuick
import QtTest
import Vellora

// An empty shared project in the real window: a writer is asked to add a
// paper, a viewer, who cannot, is told who does. The server changes the
// reader's role, as an owner would in the members dialog.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowReaderLibrary"
        when: windowShown

        readonly property string reader: "emptyreader@example.org"
        property string projectId: ""
        property var window: null

        function initTestCase() {
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(reader), "signed in")
            tryCompare(auth, "userEmail", reader, 20000)
            projects.createProject("Empty shared", "")
            tryVerify(() => projects.currentName === "Empty shared" && projects.currentRole === "owner", 20000)
            projectId = projects.currentId
        }
        function cleanupTestCase() {
            screensHelper.setServerRole(projectId, reader, "owner")
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1366, height: 768 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function test_emptyProjectTellsEachRoleWhatTheyCanDo_data() {
            return [
                { tag: "viewer", role: "viewer",
                  text: "No papers in this project yet. Its owners and editors add them." },
                { tag: "editor", role: "editor", text: "No papers yet. Open a PDF, then click + Add." },
            ]
        }
        function test_emptyProjectTellsEachRoleWhatTheyCanDo(data) {
            screensHelper.setServerRole(projectId, reader, data.role)
            projects.refresh()
            tryCompare(projects, "currentRole", data.role, 20000)
            compare(projects.currentId, projectId)
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            const empty = findChild(slot.item, "libraryEmptyText")
            verify(empty)
            tryCompare(empty, "text", data.text, 5000)
            verify(empty.visible)
        }
    }
}
