import QtQuick
import QtQuick.Controls
import Vellora

// The frame every dialog wears: dimmed backdrop, raised surface with a drop
// edge, titled header with a rule, and a footer of AppButtons in which the
// accepting (or lone) button is filled. Escape rejects; a press outside
// does nothing, and none inside reaches the window behind.
Dialog {
    id: dialog

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay

    padding: Theme.dialogPadding
    topPadding: Theme.spaceL

    palette.window: Theme.dialogBg
    palette.windowText: Theme.text
    palette.base: Theme.fieldBg
    palette.text: Theme.text
    palette.button: Theme.buttonBg
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.onAccent
    palette.placeholderText: Theme.dimText

    enter: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.animMs
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                property: "scale"
                from: 0.97
                to: 1
                duration: Theme.animMs
                easing.type: Easing.OutCubic
            }
        }
    }

    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: Math.round(Theme.animMs * 0.7)
            easing.type: Easing.InCubic
        }
    }

    // Qt 6.4 names the standard buttons (OK, Cancel, …) once, when it makes
    // them: after the interface language changes they are made again, so
    // that they speak the new one. Deferred, so that the new translators are
    // in place whichever handler of the change runs first.
    function remakeStandardButtons() {
        const buttons = dialog.standardButtons
        if (buttons === Dialog.NoButton)
            return
        dialog.standardButtons = Dialog.NoButton
        dialog.standardButtons = buttons
    }
    Connections {
        target: typeof settings !== "undefined" ? settings : null
        ignoreUnknownSignals: true
        function onUiLanguageChanged() {
            Qt.callLater(dialog.remakeStandardButtons)
        }
    }

    Overlay.modal: Rectangle {
        color: Theme.overlayDim
        Behavior on opacity { NumberAnimation { duration: Theme.animMs } }
    }

    background: Item {
        // A press that the dialog's controls leave to passive handlers (a
        // TapHandler of a list entry) would go on to the handlers of the
        // window behind, past the modal backdrop: the surface takes it, unless
        // a control holds it or takes it over later.
        TapHandler {
            gesturePolicy: TapHandler.WithinBounds
            grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        }

        // Drop edge: shows as a 2 px band under the surface's bottom edge.
        Rectangle {
            width: parent.width
            height: parent.height
            y: 2
            radius: Theme.radiusL + 1
            color: Theme.dialogShadow
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusL
            color: Theme.dialogBg
            border.width: 1
            border.color: Theme.border
        }
    }

    // A dialog without a title gets no header at all, not an empty strip.
    header: Item {
        visible: dialog.title.length > 0
        implicitHeight: visible ? titleLabel.implicitHeight + Theme.spaceL + Theme.spaceM + 1 : 0

        Label {
            id: titleLabel
            x: Theme.dialogPadding
            y: Theme.spaceL
            width: parent.width - 2 * Theme.dialogPadding
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.text
            elide: Text.ElideRight
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    footer: DialogButtonBox {
        id: buttonBox

        visible: count > 0
        alignment: Qt.AlignRight
        spacing: Theme.spaceS
        leftPadding: Theme.dialogPadding
        rightPadding: Theme.dialogPadding
        topPadding: Theme.spaceM
        bottomPadding: Theme.spaceL

        background: Item {
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        delegate: AppButton {
            // The accepting button is filled; so is a lone button, so that a
            // dialog with only Close does not look as if it had no action.
            primary: DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole || buttonBox.count === 1
        }
    }
}
