import QtQuick
import QtTest
import Vellora

// A reader signed in with no project at all: a dimmed project control opens
// "New project", the only thing that lifts the block, and its tip says so.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowNoProject"
        when: windowShown

        readonly property string reader: "noprojects@example.org"
        property var window: null

        function initTestCase() {
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(reader), "signed in")
            tryCompare(auth, "userEmail", reader, 20000)
            tryVerify(() => projects.list.length === 0 && projects.currentId.length === 0, 20000)
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1366, height: 768 })
            verify(window)
            window.visible = true
            waitForRendering(window.contentItem, 3000)
        }
        function cleanup() {
            window.destroy()
            window = null
        }

        function test_dimmedControlOpensNewProject_data() {
            return [
                { tag: "project analyses toggle", name: "researchToggleBtn", label: "Project analyses" },
                { tag: "project settings", name: "projectSettingsBtn", label: "Project settings" },
                { tag: "members", name: "membersBtn", label: "Members" },
                { tag: "research profile", name: "profileBtn", label: "Research profile" },
            ]
        }
        function test_dimmedControlOpensNewProject(data) {
            const combo = findChild(window, "projectCombo")
            verify(combo)
            verify(!combo.visible)
            const button = findChild(window, data.name)
            verify(button, data.name)
            verify(button.blocked)
            compare(button.toolTipText, data.label + " — create a project first")
            tryVerify(() => button.visible && button.width > 0)
            mouseClick(button)
            const dialog = findChild(window, "createProjectDialog")
            verify(dialog, "the New project dialog is made")
            tryCompare(dialog, "visible", true)
            verify(!combo.popup.visible, "no empty project list")
            dialog.reject()
            tryCompare(dialog, "visible", false)
            compare(projects.list.length, 0)
        }
    }
}
