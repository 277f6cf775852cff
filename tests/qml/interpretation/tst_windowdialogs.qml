import QtQuick
import QtTest
import Vellora
import "fixtures.js" as Fixtures

// Every file chooser of the program, opened from its control in the real
// window, opens over that window: the toolbar's, and the panes' (a pane built
// while hidden must still open its chooser once it is shown).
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
            tabs.closeAll()
            for (const id of ["analysis", "research", "folder"])
                window.paneRow.pane(id).visible = false
            window.destroy()
            window = null
        }

        function clickOn(item) {
            const at = item.mapToItem(window.contentItem, item.width / 2, item.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
        }

        // Opens a pane of the row and waits until it is laid out in the window.
        function showPane(id) {
            const slot = window.paneRow.pane(id)
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0 && slot.item.height > 0)
            waitForRendering(slot.item)
            return slot.item
        }

        // The chooser opens over the window the control sits in, then closes.
        function expectChooser(dialog) {
            verify(dialog)
            tryCompare(dialog, "visible", true, 3000, "the chooser opens")
            // A file chooser is a window of its own, over the main one; the
            // save chooser is drawn inside the main window.
            if (dialog.parentWindow !== undefined)
                compare(dialog.parentWindow, window)
            else
                compare(dialog.contentItem.Window.window, window)
            dialog.reject()
            tryCompare(dialog, "visible", false)
        }

        function test_interpretationExportOpensItsChooser() {
            analysis.quick = Fixtures.quick()
            const pane = showPane("analysis")
            clickOn(findChild(pane, "analysisMenuButton"))
            const menu = findChild(pane, "analysisMenu")
            tryCompare(menu, "opened", true)
            const item = findChild(pane, "exportItem")
            verify(item.enabled)
            clickOn(item)
            expectChooser(findChild(pane, "exportDialog"))
        }

        function test_researchReportExportOpensItsChooser() {
            const pane = showPane("research")
            const button = findChild(pane, "exportButton")
            verify(button.visible && button.enabled)
            clickOn(button)
            expectChooser(findChild(pane, "exportDialog"))
        }

        function test_folderPaneOpenOpensItsChooser() {
            const pane = showPane("folder")
            const button = findChild(pane, "folderOpenButton")
            verify(button.visible && button.enabled)
            clickOn(button)
            expectChooser(findChild(pane, "folderDialog"))
        }

        // A text export that cannot be written says so, with the reason as a sentence.
        function test_failedTextExportIsShown() {
            tabs.openPaper(interpretationHelper.writePdf("failing.pdf", 1))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            const button = findChild(window, "exportBtn")
            tryVerify(() => button.enabled && button.width > 0)
            waitForRendering(button)
            clickOn(button)
            const dialog = findChild(window, "exportTextDialog")
            tryCompare(dialog, "visible", true, 3000)
            // The reader's choice, as the chooser hands it over.
            dialog.selectedFile = interpretationHelper.fileUrl("no-such-folder/text.txt")
            dialog.accepted()
            dialog.reject()
            const banner = findChild(window, "errorBanner")
            tryVerify(() => banner.visible, 10000, "the failure reaches the banner")
            const lead = "Failed to write extracted text. "
            verify(banner.text.startsWith(lead) && banner.text.length > lead.length + 1, banner.text)
            verify(banner.text.endsWith("."), banner.text)
        }

        // The text export proposes the paper's name beside the paper, and
        // Return writes it there.
        function test_textExportProposesThePapersName() {
            tabs.openPaper(interpretationHelper.writePdf("proposed.pdf", 1))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            const button = findChild(window, "exportBtn")
            tryVerify(() => button.enabled && button.width > 0)
            waitForRendering(button)
            clickOn(button)
            const dialog = findChild(window, "exportTextDialog")
            tryCompare(dialog, "opened", true, 3000)
            const field = findChild(dialog.contentItem, "fileNameField")
            compare(field.text, "proposed.txt")
            compare(field.selectedText, "proposed")
            tryVerify(() => field.activeFocus, 3000, "the name field has the focus")
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            tryVerify(() => interpretationHelper.readFile(interpretationHelper.fileUrl("proposed.txt")).length > 0,
                      5000, "the text is written beside the paper")
        }

        // The toolbar's file buttons: the text export needs a paper in the window.
        function test_toolbarOpensItsChoosers_data() {
            return [
                { tag: "open PDF", button: "openBtn", dialog: "openPdfDialog", paper: false },
                { tag: "open folder", button: "openFolderBtn", dialog: "openFolderDialog", paper: false },
                { tag: "export text", button: "exportBtn", dialog: "exportTextDialog", paper: true },
            ]
        }
        function test_toolbarOpensItsChoosers(data) {
            if (data.paper) {
                tabs.openPaper(interpretationHelper.writePdf("dialogs.pdf", 1))
                tryCompare(paperController, "status", PaperController.Ready, 10000)
            }
            const button = findChild(window, data.button)
            tryVerify(() => button.visible && button.enabled && button.width > 0)
            waitForRendering(button)
            clickOn(button)
            expectChooser(findChild(window, data.dialog))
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
