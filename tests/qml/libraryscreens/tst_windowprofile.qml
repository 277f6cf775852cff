import QtQuick
import QtTest
import Vellora

// The research profile dialog, opened from the toolbar of the real window,
// while another member of the project changes the profile on his machine
// and his change reaches this one.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowProfile"
        when: windowShown

        readonly property string owner: "profile-ann@example.org"
        readonly property string member: "profile-bob@example.org"
        property string projectId: ""
        property var window: null

        function initTestCase() {
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Profile window", "")
            tryVerify(() => projects.currentName === "Profile window" && projects.currentRole === "owner", 20000)
            projectId = projects.currentId
            screensHelper.addUser(member)
            projects.addMember(member, "editor")
            tryVerify(() => screensHelper.serverRole(projectId, member) === "editor", 20000)
            verify(screensHelper.memberOpens(member, projectId), "his machine holds the project")
        }
        function cleanupTestCase() {
            screensHelper.memberLeaves()
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
            tryCompare(window, "active", true)
        }
        function cleanup() {
            for (const entry of Array.from(sync.setAside.entries))
                sync.setAside.discard(entry.key, entry.objectId)
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function syncHere() {
            tryCompare(sync, "syncing", false, 20000)
            sync.syncNow()
            tryCompare(sync, "syncing", false, 20000)
        }
        function clickOn(item) {
            const at = item.mapToItem(window.contentItem, item.width / 2, item.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
        }
        function openProfile() {
            const button = findChild(window, "profileBtn")
            tryVerify(() => button.visible && button.width > 0 && !button.blocked, 20000)
            waitForRendering(button)
            clickOn(button)
            const dialog = window.optionalDialog("projectProfileDialog")
            verify(dialog)
            tryCompare(dialog, "opened", true)
            return dialog
        }
        function child(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        // She opens the dialog; Bob changes the core questions on his
        // machine and his change reaches hers while it is open; she has
        // typed a new research goal (and, in the second row, questions of
        // her own) and saves. Another field: his questions show in the
        // dialog and stand on both machines beside her goal. The same
        // field: the dialog says his questions were saved meanwhile, hers
        // stand, and his are listed under "Edits not saved" on his machine,
        // from where he puts them back.
        function test_aSaveKeepsAnotherMembersEdit_data() {
            return [
                { tag: "another field", ownQuestions: "" },
                { tag: "the same field", ownQuestions: "Ann's questions" },
            ]
        }
        function test_aSaveKeepsAnotherMembersEdit(data) {
            verify(profile.save({ goal: "Recall", questions: "Old questions" }))
            syncHere()
            compare(screensHelper.memberProfile().questions, "Old questions")

            const dialog = openProfile()
            compare(child(dialog, "input_questions").text, "Old questions")
            child(dialog, "input_goal").text = "Why sleep helps recall"
            if (data.ownQuestions.length > 0)
                child(dialog, "input_questions").text = data.ownQuestions

            verify(screensHelper.memberSavesProfile({ questions: "Bob's questions" }))
            syncHere()
            tryCompare(profile.profile, "questions", "Bob's questions", 20000)
            verify(dialog.opened)
            const questionsNow = data.ownQuestions.length > 0 ? data.ownQuestions : "Bob's questions"
            compare(child(dialog, "input_questions").text, questionsNow)
            compare(child(dialog, "input_goal").text, "Why sleep helps recall")
            compare(child(dialog, "note_questions").text,
                    data.ownQuestions.length > 0 ? "Changed elsewhere to: Bob's questions" : "")
            compare(child(dialog, "note_goal").text, "")
            screensHelper.shoot(window, "profile-dialog-" + data.tag.replace(/ /g, "-"))

            clickOn(child(dialog, "profileSave"))
            tryCompare(dialog, "visible", false)
            syncHere()
            for (const held of [profile.profile, screensHelper.memberProfile(),
                                screensHelper.serverData(projectId, screensHelper.profileObjectId(projectId))]) {
                compare(held.goal, "Why sleep helps recall")
                compare(held.questions, questionsNow)
            }
            compare(profile.updatedByEmail, owner)
            // His questions are his to take back: they are listed on his
            // computer, not on hers.
            compare(sync.setAside.count, 0)
            if (data.ownQuestions.length === 0) {
                compare(screensHelper.memberSetAside().length, 0)
                return
            }
            const his = screensHelper.memberSetAside()
            compare(his.length, 1)
            verify(JSON.stringify(his[0]).indexOf("Bob's questions") >= 0)
            verify(screensHelper.memberRestoresFirstSetAside())
            syncHere()
            tryCompare(profile.profile, "questions", "Bob's questions", 20000)
            for (const held of [profile.profile, screensHelper.memberProfile()]) {
                compare(held.goal, "Why sleep helps recall")
                compare(held.questions, "Bob's questions")
            }
            compare(screensHelper.memberSetAside().length, 0)
        }

        // She has two projects. She opens the profile of one and types a new
        // goal; meanwhile she is removed from it (or it is deleted) and the
        // next project list makes the other current. The dialog stays on its
        // project: it names it, keeps her text and its other fields, says
        // the project is gone for her, and saves nothing, least of all into
        // the project current now. Control: no switch, her goal is saved
        // into the project the dialog opened on, the other untouched.
        function test_dialogKeepsToItsProject_data() {
            return [
                { tag: "removed from it", removed: true },
                { tag: "no switch", removed: false },
            ]
        }
        function test_dialogKeepsToItsProject(data) {
            const suffix = data.removed ? "A" : "B"
            projects.createProject("Elsewhere " + suffix, "")
            tryVerify(() => projects.currentName === "Elsewhere " + suffix && projects.canWrite, 20000)
            const other = projects.currentId
            verify(profile.save({ goal: "The other goal" }))
            projects.createProject("Left " + suffix, "")
            tryVerify(() => projects.currentName === "Left " + suffix && projects.canWrite, 20000)
            const mine = projects.currentId
            verify(profile.save({ goal: "My goal", questions: "My questions" }))
            syncHere()

            const dialog = openProfile()
            compare(child(dialog, "profileProject").text, "Project: Left " + suffix)
            child(dialog, "input_goal").text = "My new goal"
            if (data.removed) {
                screensHelper.setServerRole(mine, owner, "")
                projects.refresh()
                tryVerify(() => projects.currentId !== mine && projects.currentId.length > 0, 20000)
                const currentBefore = JSON.stringify(profile.profile)
                verify(dialog.opened)
                compare(child(dialog, "input_goal").text, "My new goal")
                compare(child(dialog, "input_questions").text, "My questions")
                compare(child(dialog, "note_goal").text, "")
                compare(child(dialog, "note_questions").text, "")
                compare(child(dialog, "profileProject").text, "Project: Left " + suffix)
                const notice = child(dialog, "profileReadOnlyNotice")
                verify(notice.visible)
                compare(notice.text, "“Left " + suffix + "” is no longer one of your projects: you were removed from "
                        + "it, or it was deleted. Nothing was saved; your text is still here to copy.")
                // Hers to select and copy, not to save.
                const goal = child(dialog, "input_goal")
                verify(goal.enabled)
                verify(goal.readOnly)
                goal.selectAll()
                compare(goal.selectedText, "My new goal")
                verify(!child(dialog, "profileSave").enabled)
                screensHelper.shoot(window, "profile-dialog-project-gone")
                dialog.save()
                verify(dialog.visible)
                clickOn(child(dialog, "profileClose"))
                tryCompare(dialog, "visible", false)
                syncHere()
                compare(JSON.stringify(profile.profile), currentBefore)
            } else {
                clickOn(child(dialog, "profileSave"))
                tryCompare(dialog, "visible", false)
                syncHere()
                compare(screensHelper.serverData(mine, screensHelper.profileObjectId(mine)).goal, "My new goal")
            }
            // Saved just before the switch, it goes out after the current
            // project's sync, without that project being opened again.
            tryVerify(() => screensHelper.serverData(other, screensHelper.profileObjectId(other)).goal
                      === "The other goal", 20000)
            compare(sync.setAside.count, 0)
            projects.selectProject(projectId)
            tryCompare(projects, "currentId", projectId)
        }

        // She renames the project while its profile is open: the dialog names
        // it as it is called now, and keeps that name where she is then
        // removed from it. Control: saved, her goal goes into that project.
        function test_dialogNamesItsProjectAsItIsCalledNow_data() {
            return [
                { tag: "renamed", removed: false },
                { tag: "renamed, then removed from it", removed: true },
            ]
        }
        function test_dialogNamesItsProjectAsItIsCalledNow(data) {
            const suffix = data.removed ? "C" : "D"
            projects.createProject("Before " + suffix, "")
            tryVerify(() => projects.currentName === "Before " + suffix && projects.canWrite, 20000)
            const mine = projects.currentId
            syncHere()

            const dialog = openProfile()
            compare(child(dialog, "profileProject").text, "Project: Before " + suffix)
            child(dialog, "input_goal").text = "A goal under a new name"
            projects.updateProject(mine, "After " + suffix, "")
            tryCompare(projects, "currentName", "After " + suffix, 20000)
            verify(dialog.opened)
            compare(child(dialog, "profileProject").text, "Project: After " + suffix)
            screensHelper.shoot(window, "profile-dialog-renamed-" + suffix)
            if (data.removed) {
                screensHelper.setServerRole(mine, owner, "")
                projects.refresh()
                tryVerify(() => projects.currentId !== mine && projects.currentId.length > 0, 20000)
                compare(child(dialog, "profileProject").text, "Project: After " + suffix)
                compare(child(dialog, "profileReadOnlyNotice").text, "“After " + suffix + "” is no longer one of your "
                        + "projects: you were removed from it, or it was deleted. Nothing was saved; your text is "
                        + "still here to copy.")
                clickOn(child(dialog, "profileClose"))
                tryCompare(dialog, "visible", false)
            } else {
                clickOn(child(dialog, "profileSave"))
                tryCompare(dialog, "visible", false)
                syncHere()
                compare(screensHelper.serverData(mine, screensHelper.profileObjectId(mine)).goal,
                        "A goal under a new name")
            }
            projects.selectProject(projectId)
            tryCompare(projects, "currentId", projectId)
        }
    }
}
