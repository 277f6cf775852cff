import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

Item {
    id: root
    width: 800
    height: 600

    TestCase {
        id: testCase
        name: "AppDialog"
        when: windowShown

        Component {
            id: dialogComponent
            AppDialog {
                width: 400
                title: "Rename layout"
                standardButtons: Dialog.Ok | Dialog.Cancel
                Label { text: "Body" }
            }
        }

        SignalSpy { id: acceptedSpy; signalName: "accepted" }
        SignalSpy { id: rejectedSpy; signalName: "rejected" }

        function init() {
            Theme.animMs = 0
            acceptedSpy.clear()
            rejectedSpy.clear()
        }

        function cleanup() {
            Theme.animMs = 120
        }

        function openDialog(properties) {
            const dialog = createTemporaryObject(dialogComponent, root, properties || {})
            acceptedSpy.target = dialog
            rejectedSpy.target = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function buttons(dialog) {
            const box = dialog.footer
            const result = []
            for (let i = 0; i < box.count; ++i)
                result.push(box.itemAt(i))
            return result
        }

        function buttonWithText(dialog, text) {
            return buttons(dialog).find(b => b.text === text)
        }

        function test_header() {
            const dialog = openDialog()
            verify(dialog.header.visible)
            compare(dialog.header.height, dialog.header.children[0].implicitHeight + 29)
            dialog.title = ""
            verify(!dialog.header.visible)
            compare(dialog.header.implicitHeight, 0)
        }

        function test_noFooterWithoutButtons() {
            const dialog = openDialog({ standardButtons: Dialog.NoButton })
            verify(!dialog.footer.visible)
        }

        function test_okCancelFillsOk() {
            const dialog = openDialog()
            compare(buttons(dialog).length, 2)
            verify(buttonWithText(dialog, "OK").primary)
            verify(!buttonWithText(dialog, "Cancel").primary)
            verify(Qt.colorEqual(buttonWithText(dialog, "OK").background.color, Theme.primaryBg))
        }

        function test_loneButtonFilled_data() {
            return [
                { tag: "Cancel", buttons: Dialog.Cancel, text: "Cancel" },
                { tag: "Close", buttons: Dialog.Close, text: "Close" },
            ]
        }

        function test_loneButtonFilled(data) {
            const dialog = openDialog({ standardButtons: data.buttons })
            compare(buttons(dialog).length, 1)
            verify(buttonWithText(dialog, data.text).primary)
        }

        function test_buttonsAcceptAndReject() {
            let dialog = openDialog()
            mouseClick(buttonWithText(dialog, "OK"))
            compare(acceptedSpy.count, 1)
            tryCompare(dialog, "visible", false)
            dialog = openDialog()
            mouseClick(buttonWithText(dialog, "Cancel"))
            compare(rejectedSpy.count, 1)
        }

        function test_escapeRejects_data() {
            return [
                { tag: "with buttons", buttons: Dialog.Ok | Dialog.Cancel },
                { tag: "without buttons", buttons: Dialog.NoButton },
            ]
        }

        function test_escapeRejects(data) {
            const dialog = openDialog({ standardButtons: data.buttons })
            keyClick(Qt.Key_Escape)
            compare(rejectedSpy.count, 1)
            compare(acceptedSpy.count, 0)
            tryCompare(dialog, "visible", false)
        }

        function test_clickOutsideKeepsOpen() {
            const dialog = openDialog()
            mouseClick(root, 5, 5)
            wait(20)
            verify(dialog.visible)
            compare(rejectedSpy.count, 0)
        }

        // Opening runs over animMs, closing over 0.7 of it. Long durations
        // keep the measurement clear of scheduling noise.
        function test_transitions() {
            Theme.animMs = 1000
            const dialog = createTemporaryObject(dialogComponent, root)
            let start = Date.now()
            dialog.open()
            tryCompare(dialog, "opened", true, 3000)
            const opening = Date.now() - start
            start = Date.now()
            dialog.close()
            tryCompare(dialog, "visible", false, 3000)
            const closing = Date.now() - start
            verify(opening >= 950, "opening took " + opening + " ms")
            verify(closing >= 650 && closing < 950, "closing took " + closing + " ms")

            Theme.animMs = 0
            start = Date.now()
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.opacity, 1)
            compare(dialog.scale, 1)
            dialog.close()
            tryCompare(dialog, "visible", false)
            verify(Date.now() - start < 300)
        }

        function test_centredAndThemed() {
            const dialog = openDialog()
            compare(dialog.x, Math.round((root.Window.width - dialog.width) / 2), 1)
            compare(dialog.modal, true)
            compare(dialog.closePolicy, Popup.CloseOnEscape)
            verify(Qt.colorEqual(dialog.palette.window, Theme.dialogBg))
            verify(Qt.colorEqual(dialog.palette.highlight, Theme.accent))
        }
    }
}
