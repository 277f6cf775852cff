import QtQuick
import QtQuick.Controls
import Vellora

// The one text field style, with an accent outline and a focus ring while
// it has active focus.
TextField {
    id: control

    implicitHeight: Theme.controlH
    leftPadding: Theme.spaceM - 2
    rightPadding: Theme.spaceM - 2
    font.pixelSize: 13
    color: Theme.text
    placeholderTextColor: Theme.dimText
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent

    background: FieldFrame {
        focused: control.activeFocus
    }
}
