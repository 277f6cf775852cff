import QtQuick
import QtTest
import Vellora

// The library pane of the real window over a library file the store refused:
// the reader reads why the library is empty, not the invitation to add papers.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "UnusableStore"
        when: windowShown

        property var window: null

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function test_libraryPaneSaysWhyTheLibraryIsEmpty() {
            verify(!libraryDb.ready)
            const error = libraryDb.openError
            verify(error.startsWith("The library file ") && error.indexOf(" is not a library. ") > 0, error)

            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            const text = findChild(slot.item, "libraryEmptyText")
            verify(text)
            tryCompare(text, "text", error)
            verify(text.visible)
            compare(text.textFormat, Text.PlainText)
            verify(text.width > 0 && text.height > 0)

            // The search field says why it is off, and no sync strip promises
            // to send later what this file cannot keep.
            const field = findChild(slot.item, "librarySearchField")
            compare(field.placeholderText, "Search unavailable: the library file cannot be used.")
            verify(!field.enabled)
            slot.item.syncError = "Sync is off: the library file cannot be used."
            compare(findChild(slot.item, "syncErrorLabel").text, "Sync is off: the library file cannot be used.")
        }
    }
}
