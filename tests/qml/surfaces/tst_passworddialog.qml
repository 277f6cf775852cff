import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

Item {
    id: top
    width: 800
    height: 600

    PasswordDialog {
        id: dialog
    }

    SignalSpy {
        id: acceptedSpy
        target: dialog
        signalName: "accepted"
    }

    SignalSpy {
        id: rejectedSpy
        target: dialog
        signalName: "rejected"
    }

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: testCase
        name: "PasswordDialog"
        when: windowShown

        function field(root) {
            return findChild(root.contentItem, "passwordField")
        }

        // The folder is also scanned by the window's own QML test, which
        // has no fixtures for these cases.
        function initTestCase() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
        }

        // Qt's asynchronous page images read the document on the pixmap
        // reader thread; reloading a document under a running read crashes
        // this Qt version. Leave nothing open or rendering for the next file.
        function cleanupTestCase() {
            if (typeof surfaces === "undefined")
                return
            wait(300)
            paperController.clear()
            wait(300)
        }

        function init() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            acceptedSpy.clear()
            rejectedSpy.clear()
        }

        function test_defaults() {
            compare(dialog.title, "Password required")
            compare(dialog.promptText, "This PDF is encrypted. Enter the password:")
            compare(dialog.width, 400)
            compare(dialog.passwordRejected, false)
        }

        function test_fieldIsEmptiedAndFocusedOnEveryOpening() {
            dialog.open()
            tryCompare(dialog, "opened", true)
            const f = field(dialog)
            tryCompare(f, "activeFocus", true)
            compare(f.echoMode, TextInput.Password)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_E)
            compare(dialog.password, "se")
            // Enter in the field is OK.
            keyClick(Qt.Key_Return)
            compare(acceptedSpy.count, 1)
            tryCompare(dialog, "visible", false)

            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.password, "")
            tryCompare(field(dialog), "activeFocus", true)
            keyClick(Qt.Key_Escape)
            compare(rejectedSpy.count, 1)
            tryCompare(dialog, "visible", false)
        }

        function test_rejectedNote() {
            const note = findChild(dialog.contentItem, "passwordRejectedNote")
            verify(!note.visible)
            dialog.passwordRejected = true
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(note.visible)
            compare(note.text, "That password was not accepted.")
            dialog.close()
            tryCompare(dialog, "visible", false)
            dialog.passwordRejected = false
        }

        // The window's prompt over the real paper controller and a locked PDF.
        function test_windowAsksAgainAfterAWrongPassword() {
            const url = surfaces.encryptedPdf("opensesame")
            if (url.toString().length === 0)
                skip("qpdf is not installed")
            const window = createTemporaryObject(mainComponent, testCase)
            verify(window)
            window.visible = true
            // Made when the paper first asks.
            verify(!window.passwordDialog)

            paperController.openPdf(url)
            tryVerify(() => window.passwordDialog)
            const prompt = window.passwordDialog
            compare(prompt.objectName, "passwordDialog")
            tryCompare(prompt, "opened", true)
            compare(prompt.promptText, "\"locked.pdf\" is encrypted. Enter the password:")
            compare(prompt.passwordRejected, false)
            compare(paperController.status, PaperController.Loading)

            // A wrong password brings the prompt back with the note ...
            prompt.password = "wrong"
            prompt.accept()
            tryCompare(prompt, "opened", true)
            compare(prompt.password, "")
            verify(prompt.passwordRejected)
            // ... and so does the same wrong password a second time.
            prompt.password = "wrong"
            prompt.accept()
            tryCompare(prompt, "opened", true)
            verify(prompt.passwordRejected)
            compare(paperController.status, PaperController.Loading)

            prompt.password = "opensesame"
            prompt.accept()
            tryCompare(paperController, "status", PaperController.Ready)
            tryCompare(prompt, "visible", false)
            wait(300)
            compare(prompt.visible, false)
            // The unlocked paper's pages are drawn with the password it took.
            tryVerify(() => {
                const image = window.pdfView ? findChild(window.pdfView, "pageImage") : null
                return image !== null && image.status === Image.Ready
            }, 5000)

            // Cancel drops the locked paper (its tab, or the paper itself
            // when no tab is active) instead of leaving it loading.
            paperController.clear()
            paperController.openPdf(url)
            tryCompare(prompt, "opened", true)
            compare(prompt.passwordRejected, false)
            prompt.reject()
            tryVerify(() => paperController.status !== PaperController.Loading)
            verify(paperController.pdfSource.toString() !== url.toString())
        }
    }
}
