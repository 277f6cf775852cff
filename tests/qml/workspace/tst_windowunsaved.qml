import QtQuick
import QtTest
import Vellora

// Closing the window while work cannot be saved, over the real services: a
// translation that its folder refuses stays in memory and is named when the
// window is closed; the reader may keep the window open, free the folder and
// close again, which saves it first and closes without asking.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowUnsaved"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            failOnWarning(/qrc:|file:|ReferenceError|TypeError/)
            // A returning reader: no start-up prompt stands over the window.
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
        }

        function cleanup() {
            workspaceHelper.freeCacheFolder()
            if (window)
                window.destroy()
            window = null
            paperController.clear()
            settings.apiKey = ""
        }

        function button(dialog, name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        function findChildren(item, name) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === name)
                    found.push(c)
                found = found.concat(findChildren(c, name))
            }
            return found
        }

        function test_closingNamesTheTranslationsThatCannotBeSaved() {
            const pdfUrl = workspaceHelper.writePdf("unsaved.pdf", 2)
            settings.provider = "anthropic-compatible"
            settings.model = "stand-in"
            settings.baseUrl = workspaceHelper.streamingModel("Übersetzt.", 64, 4)
            settings.apiKey = "k"
            settings.grobidEnabled = false
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1366, "height": 768 })
            verify(window)
            window.visible = true
            paperController.openPdf(pdfUrl)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            if (paperController.blockCount === 0)
                paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 0 && !paperController.extracting, 10000)
            compare(unsavedWork.lines.length, 0)

            verify(workspaceHelper.lockCacheFolder("translations"))
            translation.translateBlock(0)
            tryVerify(() => unsavedWork.lines.length === 1, 20000, "the translation is reported unsaved")
            compare(unsavedWork.lines[0], "Translations of unsaved.pdf")
            // Told a moment later: the save trouble reaches the notice queued.
            tryVerify(() => translation.notice.indexOf("nor beside it") > 0, 10000, translation.notice)

            // The close asks, and names what would be lost.
            window.close()
            verify(window.visible)
            const dialog = findChild(window, "quitTasksDialog")
            verify(dialog)
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Work cannot be saved")
            const lines = findChildren(dialog.contentItem, "unsavedLine")
            compare(lines.length, 1)
            compare(lines[0].text, "• Translations of unsaved.pdf")
            verify(!findChild(dialog.contentItem, "heading").visible)

            // Keeping the window open keeps the work; a close while the
            // folder still refuses asks again.
            mouseClick(button(dialog, "keepWorkingButton"))
            tryCompare(dialog, "visible", false)
            verify(window.visible)
            window.close()
            verify(window.visible)
            tryCompare(dialog, "opened", true)
            mouseClick(button(dialog, "keepWorkingButton"))
            tryCompare(dialog, "visible", false)

            // Once the folder is free, the close saves first and goes.
            workspaceHelper.freeCacheFolder()
            window.close()
            compare(unsavedWork.lines.length, 0)
            tryCompare(window, "visible", false)
            verify(!dialog.visible)
            verify(translation.notice === "", translation.notice)
        }
    }
}
