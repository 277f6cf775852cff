import QtQuick
import QtTest
import Vellora

// The members dialog as the toolbar opens it in the real window, while the
// server refuses a role change and a removal, or cannot be reached: the
// owner is told what happened, each action on a line of its own, and the
// dialog shows the role the server holds, also once opened again.
Item {
    id: root
    width: 100
    height: 100

    SignalSpy {
        id: membersSpy
        target: projects
        signalName: "membersChanged"
    }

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
            screensHelper.setOnline(true)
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

        // Every members read asked for since the spy was cleared has landed
        // (each rebuilds the rows), and the rows are laid out again.
        function membersLanded(reads, dialog) {
            tryVerify(() => membersSpy.count >= reads, 20000)
            waitForRendering(dialog.contentItem)
            membersSpy.clear()
        }

        // As she chooses it: the box's list, then the entry.
        function chooseRole(roleBox, index) {
            mouseClick(roleBox)
            tryVerify(() => roleBox.popup.opened)
            const choices = roleBox.popup.contentItem
            tryVerify(() => choices.itemAtIndex(index) !== null)
            mouseClick(choices.itemAtIndex(index))
            tryVerify(() => !roleBox.popup.visible)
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

            chooseRole(roleBox, 2)

            const status = child("roleStatus", dialog.contentItem)
            tryCompare(status, "text",
                       member + " keeps their role: the server refused the change. Try again later (HTTP 503)", 20000)
            compare(roleBox.currentText, "Editor")
            compare(screensHelper.serverRole(projectId, member), "editor")
            screensHelper.shoot(window, "members-role-refused")

            closeDialog(dialog)
            dialog = openMembers()
            roleBox = child("memberRole", memberRow(dialog))
            compare(roleBox.currentText, "Editor")

            mouseClick(child("memberRemove", memberRow(dialog)))
            tryCompare(child("removalStatus", dialog.contentItem), "text",
                       member + " is still a member: the server refused the removal. Try again later (HTTP 503)", 20000)
            verify(memberRow(dialog) !== null)
            compare(screensHelper.serverRole(projectId, member), "editor")
            screensHelper.shoot(window, "members-removal-refused")
            closeDialog(dialog)
        }

        // The server is stopped while she changes a role, removes a member,
        // invites someone and the list is polled; then it is back.
        function test_serverStoppedThenBack() {
            membersSpy.clear()
            const dialog = openMembers() // the window reads the members
            membersLanded(1, dialog)
            const content = dialog.contentItem
            const roleBox = child("memberRole", memberRow(dialog))
            compare(roleBox.currentText, "Editor")
            const field = child("inviteEmail", content)
            const invite = child("inviteButton", content)
            const lines = {}
            for (const action of ["role", "removal", "invite", "list"])
                lines[action] = child(action + "Status", content)
            verify(screensHelper.setOnline(false))

            // Chosen as the box reports a choice: the popup's own clicks are
            // the other test's.
            roleBox.currentIndex = 2
            roleBox.activated(2)
            tryCompare(lines.role, "text",
                       member + " keeps their role: could not reach the server; nothing was changed.", 20000)
            membersLanded(1, dialog) // shown again as the server last sent them
            compare(child("memberRole", memberRow(dialog)).currentText, "Editor")
            mouseClick(child("memberRemove", memberRow(dialog)))
            tryCompare(lines.removal, "text",
                       member + " is still a member: could not reach the server; nothing was changed.", 20000)
            field.text = "members-carol@example.org"
            mouseClick(invite)
            tryCompare(lines.invite, "text",
                       "members-carol@example.org was not invited: could not reach the server; nothing was changed.",
                       20000)
            // Nothing was sent: the address stays to be sent again.
            compare(field.text, "members-carol@example.org")
            projects.refresh()
            tryCompare(lines.list, "text", "Could not load projects: could not reach the server.", 20000)
            // The poll's line stands beside the others, replacing none.
            for (const action in lines) {
                verify(lines[action].visible, action)
                verify(!lines[action].text.includes("HTTP"), lines[action].text)
            }
            verify(memberRow(dialog) !== null)
            compare(screensHelper.serverRole(projectId, member), "editor")
            screensHelper.shoot(window, "members-server-stopped")

            verify(screensHelper.setOnline(true))
            membersSpy.clear()
            projects.refresh()
            tryCompare(lines.list, "visible", false, 20000)
            verify(lines.role.visible && lines.removal.visible && lines.invite.visible)
            mouseClick(invite)
            tryCompare(field, "text", "", 20000)
            compare(lines.invite.visible, false)
            compare(screensHelper.serverRole(projectId, "members-carol@example.org"), "editor")
            // Read after the list's read and after the invitation.
            membersLanded(2, dialog)
            const again = child("memberRole", memberRow(dialog))
            again.currentIndex = 2
            again.activated(2)
            tryVerify(() => screensHelper.serverRole(projectId, member) === "viewer", 20000)
            tryCompare(lines.role, "visible", false, 20000)
            verify(lines.removal.visible)
            membersLanded(1, dialog)
            let carol = null
            tryVerify(() => {
                const list = child("memberList", content)
                for (let i = 0; i < list.count; ++i) {
                    const item = list.itemAtIndex(i)
                    if (item && child("memberEmail", item).text === "members-carol@example.org")
                        carol = item
                }
                return carol !== null
            }, 20000)
            mouseClick(child("memberRemove", carol))
            tryVerify(() => screensHelper.serverRole(projectId, "members-carol@example.org") === "", 20000)
            tryCompare(lines.removal, "visible", false, 20000)
            screensHelper.shoot(window, "members-server-back")
            closeDialog(dialog)
            screensHelper.setServerRole(projectId, member, "editor")
            projects.refreshMembers()
        }
    }
}
