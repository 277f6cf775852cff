import QtQuick
import Vellora

// Background of the text-entry controls: the field fill and outline, with
// the focus ring 2 px outside it while the owner has active focus.
Rectangle {
    id: frame

    // Whether the owning control has active focus.
    property bool focused: false
    // Whether the ring shows with the accent outline.
    property bool ringOnFocus: true

    implicitWidth: 120
    implicitHeight: Theme.controlH
    radius: Theme.radiusS
    color: Theme.fieldBg
    border.width: 1
    border.color: focused ? Theme.accent : Theme.fieldBorder
    Behavior on border.color { ColorAnimation { duration: Theme.animMs } }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: Theme.radiusS + 2
        color: "transparent"
        border.width: 2
        border.color: Theme.focusRing
        visible: frame.ringOnFocus && frame.focused
    }
}
