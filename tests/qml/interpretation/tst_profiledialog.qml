import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 800
    height: 900

    ProjectProfileDialog {
        id: dialog
    }

    TestCase {
        name: "ProjectProfileDialog"
        when: windowShown

        readonly property var keys: ["goal", "questions", "scenarios", "hypotheses", "scope", "outOfScope",
                                     "dimensions", "stage", "background"]

        function input(key) {
            const found = findChild(dialog.contentItem, "input_" + key)
            verify(found, key)
            return found
        }
        function child(name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }
        function openDialog() {
            dialog.open()
            tryVerify(() => dialog.opened)
        }
        function closeDialog() {
            if (dialog.visible) {
                dialog.close()
                tryVerify(() => !dialog.visible)
            }
        }
        function fieldText(key) {
            return findChild(dialog.contentItem, "field_" + key).text
        }

        function cleanup() {
            closeDialog()
        }

        // Signed in, no project yet: nothing can be edited.
        function test_1_withoutProject() {
            verify(interpretationHelper.signInWithProject("ann@example.org", "Sleep"))
            interpretationHelper.leaveProject()
            openDialog()
            verify(!profile.canEdit)
            for (const key of keys)
                verify(!input(key).enabled, key)
            verify(!child("profileSave").enabled)
            compare(child("profileReadOnlyNotice").text, "Select a project first — the profile belongs to a project.")
            verify(child("profileReadOnlyNotice").visible)
            verify(!child("profileEditedBy").visible)
            mouseClick(child("profileClose"))
            tryVerify(() => !dialog.visible)
        }

        function test_2_saveTrimsStoresAndCloses() {
            interpretationHelper.returnToProject()
            verify(profile.canEdit)
            openDialog()
            verify(!child("profileReadOnlyNotice").visible)
            verify(!child("profileEditedBy").visible, "never saved")
            for (const key of keys)
                verify(input(key).enabled, key)
            compare(input("goal").placeholderText, "What are you trying to find out or build?")
            input("goal").text = "  Why sleep helps recall  "
            input("questions").text = "Does it?\nHow much?"
            input("stage").text = "running experiments"
            mouseClick(child("profileSave"))
            tryVerify(() => !dialog.visible)
            compare(profile.profile.goal, "Why sleep helps recall")
            compare(profile.profile.questions, "Does it?\nHow much?")
            compare(profile.profile.stage, "running experiments")
            compare(profile.profile.scope, "")

            // What was typed and not saved is gone on the next opening.
            openDialog()
            compare(fieldText("goal"), "Why sleep helps recall")
            compare(child("profileEditedBy").text, "Last edited by ann@example.org")
            input("goal").text = "typed, never saved"
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(profile.profile.goal, "Why sleep helps recall")
            openDialog()
            compare(fieldText("goal"), "Why sleep helps recall")
            compare(input("goal").text, "Why sleep helps recall")

            // Clearing every field stores an empty profile.
            for (const key of keys)
                input(key).text = ""
            mouseClick(child("profileSave"))
            tryVerify(() => !dialog.visible)
            verify(!profile.hasProfile)
        }

        // A viewer sees the owner's answers and who wrote them, and can change
        // nothing; a refused save would keep the dialog open.
        function test_3_viewer() {
            verify(interpretationHelper.becomeViewerOf({ goal: "Sleep and recall", background: "<b>Psychology</b>" },
                                                      "vic@example.org"))
            verify(!profile.canEdit)
            openDialog()
            compare(fieldText("goal"), "Sleep and recall")
            compare(fieldText("scope"), "", "a key the profile lacks")
            compare(input("background").text, "<b>Psychology</b>")
            for (const key of keys)
                verify(!input(key).enabled, key)
            verify(!child("profileSave").enabled)
            compare(child("profileReadOnlyNotice").text,
                    "You have view-only access to this project, so its research profile can't be changed.")
            compare(child("profileEditedBy").text, "Last edited by ann@example.org")
            dialog.save()
            verify(dialog.visible)
            verify(child("profileSaveError").visible)
            compare(profile.profile.goal, "Sleep and recall")
            mouseClick(child("profileClose"))
            tryVerify(() => !dialog.visible)
        }
    }
}
