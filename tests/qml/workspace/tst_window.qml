import QtQuick
import QtTest
import Vellora

// The window's own share of the pane row: start-up does not count as the
// reader changing the arrangement, the reader's changes do, and the toolbar
// reaches the panes and the reading pane through the window. The window
// stores pane state, so this file sorts after the pane row's first-start test.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "MainWindow"
        when: windowShown

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
        }

        function test_startupKeepsTheAppliedLayoutAndTheReaderClearsIt() {
            layouts.save("Reading", { "order": ["toc", "pdf", "blocks"], "panes": { "chat": { "visible": false } } })
            compare(layouts.current, "Reading")
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null)
            verify(window)
            compare(window.startingUp, false)
            // Panes created hidden stored their visibility without touching the layout.
            compare(layouts.current, "Reading")
            compare(layoutSettings.paneVisible("chat", true), false)

            verify(window.pdfView !== null)
            compare(window.paneSplit, window.paneRow.split)
            const toc = window.paneRow.pane("toc")
            toc.visible = !toc.visible
            compare(layouts.current, "")
            toc.visible = !toc.visible

            // The PDF pane has no toggle and cannot be hidden.
            window.paneRow.pane("pdf").visible = false
            verify(window.paneRow.pane("pdf").visible)
            window.destroy()
        }
    }
}
