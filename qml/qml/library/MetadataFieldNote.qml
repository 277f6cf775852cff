import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The note under a field of the metadata form; where a look-up's value
// replaced one the item holds or one the reader typed, a button that puts
// that back; where a look-up found another value than the one she typed, a
// button that takes it.
RowLayout {
    id: note

    // The object name of the note's text; the button's adds "Keep".
    property string name: ""
    property alias text: label.text
    property bool canKeep: false
    property string keepTip: qsTr("Keep the value saved before")
    property bool canTake: false
    signal keep()
    signal take()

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
            text: note.keepTip
        }
    }
    AppButton {
        objectName: note.name + "Use"
        Layout.alignment: Qt.AlignTop
        visible: note.canTake
        text: qsTr("Use")
        ghost: true
        implicitHeight: 22
        leftPadding: Theme.spaceXs
        rightPadding: Theme.spaceXs
        onClicked: note.take()
        PlainToolTip {
            visible: parent.hovered
            text: qsTr("Put the value the look-up found in the field")
        }
    }
}
