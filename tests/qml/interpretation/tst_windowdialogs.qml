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
            compare(dialog.parentWindow, window)
            dialog.reject()
            tryCompare(dialog, "visible", false)
        }
    }
}
