import QtQuick
import QtTest
import Vellora

// The members dialog as the toolbar opens it in the real window, while the
// server refuses a role change and a removal: the owner is told, and the
// dialog shows the role the server holds, also once opened again.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowMembers"
        when: windowShown

        readonly property string owner: "members-owner@example.org"
        readonly property string member: "members-bob@example.org"
        property string projectId
        property var window: null

        function initTestCase() {
            screensHelper.addUser(member)
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Members project", "")
            tryVerify(() => projects.currentName === "Members project" && projects.currentRole === "owner", 20000)
            projectId = projects.currentId
            projects.addMember(member, "editor")
            tryVerify(() => screensHelper.serverRole(projectId, member) === "editor", 20000)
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
            screensHelper.failRequestsWith(0)
            window.destroy()
            window = null
        }

        function child(name, parentItem) {
            const found = findChild(parentItem, name)
            verify(found, name)
            return found
        }

        // Opens the dialog from the toolbar, with the members listed.
        function openMembers() {
            const button = child("membersBtn", window)
            tryVerify(() => button.visible && button.width > 0)
            mouseClick(button)
            const dialog = window.optionalDialog("membersDialog")
            verify(dialog)
            tryVerify(() => dialog.opened)
            tryVerify(() => memberRow(dialog) !== null, 20000)
            return dialog
        }

        function memberRow(dialog) {
            const list = child("memberList", dialog.contentItem)
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && child("memberEmail", item).text === member)
                    return item
            }
            return null
        }

        function closeDialog(dialog) {
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        function test_refusedRoleChangeAndRemovalAreSaid() {
            let dialog = openMembers()
            let roleBox = child("memberRole", memberRow(dialog))
            compare(roleBox.currentText, "Editor")
            screensHelper.failRequestsWith(503)

            // As she chooses it: the box's list, then its "Viewer" entry.
            mouseClick(roleBox)
            tryVerify(() => roleBox.popup.opened)
            const choices = roleBox.popup.contentItem
            tryVerify(() => choices.itemAtIndex(2) !== null)
            mouseClick(choices.itemAtIndex(2))
            tryVerify(() => !roleBox.popup.visible)

            const status = child("membersStatus", dialog.contentItem)
            tryVerify(() => status.visible, 20000)
            compare(status.text, member + " keeps their role: the server refused the change. Try again later (HTTP 503)")
            compare(roleBox.currentText, "Editor")
            compare(screensHelper.serverRole(projectId, member), "editor")
            screensHelper.shoot(window, "members-role-refused")

            closeDialog(dialog)
            dialog = openMembers()
            roleBox = child("memberRole", memberRow(dialog))
            compare(roleBox.currentText, "Editor")

            mouseClick(child("memberRemove", memberRow(dialog)))
            tryCompare(status, "text",
                       member + " is still a member: the server refused the removal. Try again later (HTTP 503)", 20000)
            verify(memberRow(dialog) !== null)
            compare(screensHelper.serverRole(projectId, member), "editor")
            screensHelper.shoot(window, "members-removal-refused")
            closeDialog(dialog)
        }
    }
}
