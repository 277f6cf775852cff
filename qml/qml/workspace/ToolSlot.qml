import QtQuick
import QtQuick.Controls
import Vellora

// Holds one toolbar button, declared inside it and anchored to its left
// edge, and keeps room for the widest text the button shows beside its icon
// (a count, "Stop"). A text coming, growing or going then moves no control
// of the row, the button's own icon included, and leaves the row's width,
// from which the toolbar decides what it shows, as it was.
Item {
    id: slot

    required property Item button
    // The widest text the slot keeps room for; a longer one widens it.
    property string widestText: ""

    implicitWidth: Math.max(button.implicitWidth, probe.implicitWidth)
    implicitHeight: Math.max(button.implicitHeight, probe.implicitHeight)

    ToolIcon {
        id: probe
        visible: false
        icon.source: slot.button.icon.source
        text: slot.widestText
        display: AbstractButton.TextBesideIcon
    }
}
