import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The three questions between a toolbar button and its action, over
// recording stand-ins for the services they call.
Item {
    id: root
    width: 900
    height: 700

    QtObject {
        id: fakePaper
        property int blockCount: 0
        property int rebuilds: 0
        function rebuildBlocks() {
            rebuilds += 1
        }
    }

    QtObject {
        id: fakeTranslation
        property int translated: 0
        property int untranslated: 0
        property var calls: []
        function translatedParagraphs() {
            return translated
        }
        function untranslatedParagraphs() {
            return untranslated
        }
        function translateAll() {
            calls.push("translateAll")
        }
        function retranslateAll() {
            calls.push("retranslateAll")
        }
    }

    QtObject {
        id: fakeProjects
        property var created: []
        function createProject(name, description) {
            created.push([name, description])
        }
    }

    Component {
        id: resegmentComponent
        ResegmentDialog {
            paper: fakePaper
            translator: fakeTranslation
        }
    }
    Component {
        id: choiceComponent
        TranslateChoiceDialog {
            translator: fakeTranslation
        }
    }
    Component {
        id: projectComponent
        CreateProjectDialog {
            projectService: fakeProjects
        }
    }

    TestCase {
        name: "ToolbarDialogs"
        when: windowShown

        function init() {
            // These run in the folder's own executable, which provides the
            // helper; the module-wide QML test walks in here too and skips.
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            fakePaper.rebuilds = 0
            fakeTranslation.calls = []
            fakeProjects.created = []
        }

        function test_segmentAgain_data() {
            return [
                { tag: "no paragraphs: at once", blocks: 0, translated: 0, opens: false },
                { tag: "paragraphs, none translated", blocks: 40, translated: 0, opens: true,
                  summary: "This paper is already split into 40 paragraphs.",
                  explanation: "Splitting it again replaces that division, including any paragraph you merged or split by hand.",
                  danger: false },
                { tag: "with translations", blocks: 40, translated: 12, opens: true,
                  summary: "This paper is already split into 40 paragraphs, and 12 of them are translated.",
                  explanation: "Splitting it again replaces that division and any paragraph you merged or split by hand. The existing translations are tied to the old paragraphs, so most of them will no longer match and would have to be translated again.",
                  danger: true }
            ]
        }
        function test_segmentAgain(data) {
            fakePaper.blockCount = data.blocks
            fakeTranslation.translated = data.translated
            const dialog = createTemporaryObject(resegmentComponent, root)
            dialog.ask()
            if (!data.opens) {
                verify(!dialog.visible)
                compare(fakePaper.rebuilds, 1)
                return
            }
            tryCompare(dialog, "opened", true)
            compare(fakePaper.rebuilds, 0)
            compare(findChild(dialog.contentItem, "resegmentSummary").text, data.summary)
            compare(findChild(dialog.contentItem, "resegmentExplanation").text, data.explanation)
            const confirm = findChild(dialog.contentItem, "resegmentConfirm")
            compare(confirm.danger, data.danger)
            compare(confirm.primary, !data.danger)
            // The numbers were sampled at opening.
            fakePaper.blockCount = 99
            compare(dialog.paragraphs, data.blocks)
            mouseClick(confirm)
            tryCompare(dialog, "visible", false)
            compare(fakePaper.rebuilds, 1)
        }

        function test_escapeActsAsCancel() {
            fakePaper.blockCount = 5
            fakeTranslation.translated = 0
            const dialog = createTemporaryObject(resegmentComponent, root)
            dialog.ask()
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(fakePaper.rebuilds, 0)
        }

        function test_translatePartlyTranslated_data() {
            return [
                { tag: "some left", done: 30, left: 10,
                  summary: "30 of these paragraphs already translated, 10 not yet.",
                  remaining: true, startOver: "Start over — re-translate all 40" },
                { tag: "all done", done: 25, left: 0,
                  summary: "All 25 paragraphs are already translated.",
                  remaining: false, startOver: "Start over — re-translate all 25" }
            ]
        }
        function test_translatePartlyTranslated(data) {
            fakeTranslation.translated = data.done
            fakeTranslation.untranslated = data.left
            const dialog = createTemporaryObject(choiceComponent, root)
            dialog.ask()
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "translateSummary").text, data.summary)
            const remaining = findChild(dialog.contentItem, "translateRemaining")
            compare(remaining.visible, data.remaining)
            const startOver = findChild(dialog.contentItem, "translateStartOver")
            compare(startOver.text, data.startOver)
            mouseClick(data.remaining ? remaining : startOver)
            tryCompare(dialog, "visible", false)
            compare(fakeTranslation.calls, [data.remaining ? "translateAll" : "retranslateAll"])
        }

        function test_newProject_data() {
            return [
                { tag: "named", name: "  Reading group ", description: "weekly ", created: [["Reading group", "weekly "]] },
                { tag: "spaces only", name: "   ", description: "x", created: [] }
            ]
        }
        function test_newProject(data) {
            const dialog = createTemporaryObject(projectComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            dialog.nameField.text = data.name
            dialog.descriptionField.text = data.description
            dialog.accept()
            tryCompare(dialog, "visible", false)
            compare(fakeProjects.created, data.created)
            compare(dialog.nameField.text, "")
            compare(dialog.descriptionField.text, "")
        }

        function test_newProjectCancelKeepsTheText() {
            const dialog = createTemporaryObject(projectComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            dialog.nameField.text = "Draft"
            dialog.reject()
            tryCompare(dialog, "visible", false)
            compare(fakeProjects.created, [])
            dialog.open()
            compare(dialog.nameField.text, "Draft")
        }
    }

}
