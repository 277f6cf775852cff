import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The note under a field of the metadata form, and, where a look-up's value
// replaced one the item holds, a button that puts the held value back.
RowLayout {
    id: note

    // The object name of the note's text; the button's adds "Keep".
    property string name: ""
    property alias text: label.text
    property bool canKeep: false
    signal keep()

    Layout.fillWidth: true
    spacing: Theme.spaceS
    visible: label.text.length > 0

    AppHintLabel {
        id: label
        objectName: note.name
        Layout.fillWidth: true
    }
    AppButton {
        objectName: note.name + "Keep"
        Layout.alignment: Qt.AlignTop
        visible: note.canKeep
        text: qsTr("Keep")
        ghost: true
        implicitHeight: 22
        leftPadding: Theme.spaceXs
        rightPadding: Theme.spaceXs
        onClicked: note.keep()
        PlainToolTip {
            visible: parent.hovered
            text: qsTr("Keep the value saved before")
        }
    }
}
