import QtQuick
import QtTest
import Vellora
import "fixtures.js" as Fixtures

// The file choosers of the panes, opened from their menus in the real window:
// a pane built while hidden must still open its chooser once it is shown.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowDialogs"
        when: windowShown

        property var window: null

        function init() {
            analysis.reset()
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1600, height: 1000 })
            verify(window)
            window.visible = true
            tryCompare(window, "active", true)
        }
        function cleanup() {
            window.paneRow.pane("analysis").visible = false
            window.destroy()
            window = null
        }

        function clickOn(item) {
            const at = item.mapToItem(window.contentItem, item.width / 2, item.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
        }

        function test_interpretationExportOpensItsChooser() {
            analysis.quick = Fixtures.quick()
            const slot = window.paneRow.pane("analysis")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            wait(100)
            clickOn(findChild(slot.item, "analysisMenuButton"))
            const menu = findChild(slot.item, "analysisMenu")
            tryCompare(menu, "opened", true)
            const item = findChild(slot.item, "exportItem")
            verify(item.enabled)
            clickOn(item)
            const dialog = findChild(slot.item, "exportDialog")
            tryCompare(dialog, "visible", true, 3000, "the export chooser opens")
            dialog.reject()
            tryCompare(dialog, "visible", false)
        }

        function openExport(slot) {
            clickOn(findChild(slot.item, "analysisMenuButton"))
            tryCompare(findChild(slot.item, "analysisMenu"), "opened", true)
            clickOn(findChild(slot.item, "exportItem"))
            const dialog = findChild(slot.item, "exportDialog")
            tryCompare(dialog, "opened", true, 3000, "the export chooser opens")
            return dialog
        }
        function typeName(dialog, name) {
            const field = findChild(dialog.contentItem, "fileNameField")
            tryVerify(() => field.activeFocus, 3000, "the name field has the focus")
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of name)
                keyClick(c)
        }

        // The save chooser proposes the paper's title, saves as soon as a
        // name is typed and Return is pressed, and warns before it replaces.
        function test_interpretationExportSavesWhereTyped() {
            verify(interpretationHelper.signInWithProject("ann@example.org", "Sleep"))
            analysis.paperId = "paper-export"
            verify(interpretationHelper.storeQuick("paper-export", Fixtures.quick(), "Sleep: and recall?"))
            analysis.quick = Fixtures.quick()
            const slot = window.paneRow.pane("analysis")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)

            let dialog = openExport(slot)
            const field = findChild(dialog.contentItem, "fileNameField")
            const save = findChild(dialog.contentItem, "saveButton")
            compare(field.text, "Sleep and recall.md")
            compare(field.selectedText, "Sleep and recall", "the stem is selected, the suffix kept")
            compare(save.text, "Save")
            verify(dialog.width > slot.item.width, "as wide as the window allows, not as the pane")
            dialog.currentFolder = interpretationHelper.fileUrl("")

            typeName(dialog, "")
            verify(!save.enabled, "no name, nothing to save")
            keyClick(Qt.Key_Return)
            verify(dialog.opened)
            typeName(dialog, "my notes")
            verify(save.enabled, "enabled while the field still has the focus")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            const url = interpretationHelper.fileUrl("my notes.md")
            compare(interpretationHelper.readFile(url), exporter.paperMarkdown("paper-export"))

            dialog = openExport(slot)
            typeName(dialog, "my notes")
            tryCompare(save, "text", "Replace", 5000, "an existing file is named before it is replaced")
            verify(findChild(dialog.contentItem, "replaceLabel").visible)
            typeName(dialog, "my notes 2.markdown")
            tryCompare(save, "text", "Save")
            typeName(dialog, "a/b")
            verify(!save.enabled)
            verify(findChild(dialog.contentItem, "replaceLabel").visible)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }
    }
}
