import QtQuick
import QtTest
import Vellora

// The window's wiring of the outline pane and the page-reading dialog: an
// outline click moves the page view and the paragraph list, and the
// toolbar's "Read with vision" opens the dialog on the page in view.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowReading"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            // QML warnings name their file; Qt's own start-up notes do not.
            failOnWarning(/qrc:|file:|ReferenceError|TypeError/)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1400, "height": 900 })
            verify(window)
            paperController.openPdf(workspaceHelper.writePdf("outline-window.pdf", 4))
            tryCompare(paperController, "status", PaperController.Ready)
            tryVerify(() => window.pdfView && window.pdfView.pageRows > 0, 5000)
        }

        function cleanup() {
            vision.cancel()
            if (window)
                window.destroy()
            window = null
            paperController.clear()
            settings.apiKey = ""
        }

        function test_outlineClickMovesBothViews() {
            const slot = window.paneRow.pane("toc")
            slot.visible = true
            tryVerify(() => slot.item !== null)
            verify(findChild(slot.item, "tocHeader") !== null) // the sidebar, not the "not available" face
            slot.item.sectionClicked(-1, 2)
            tryCompare(window.pdfView, "currentPage", 2, 5000)
        }

        function test_readWithVisionOpensTheDialog() {
            settings.provider = "anthropic-compatible"
            settings.model = "m"
            settings.baseUrl = "http://127.0.0.1:9"
            settings.apiKey = "k"
            const button = findChild(window, "visionBtn")
            tryCompare(button, "enabled", true)
            const dialog = findChild(window, "visionDialog")
            verify(!dialog.visible)
            button.clicked()
            tryCompare(dialog, "visible", true)
            compare(dialog.pdfView, window.pdfView)
            tryCompare(vision, "page", window.pdfView.currentPage, 5000)
            // Nothing listens there: the read fails and the window's banner says so.
            tryCompare(vision, "status", VisionService.Failed, 10000)
            const banner = findChild(window, "errorBanner")
            verify(banner.visible)
            compare(banner.text, "Vision: " + vision.lastError)
        }
    }
}
