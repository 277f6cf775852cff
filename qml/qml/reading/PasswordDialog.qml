import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Asks for the password of an encrypted PDF. The host opens it whenever the
// paper asks for a password, and sets passwordRejected when the password it
// sent last was refused, so that a second wrong entry does not look as if
// nothing happened.
AppDialog {
    id: dialog

    property alias password: field.text
    property string promptText: qsTr("This PDF is encrypted. Enter the password:")
    property bool passwordRejected: false

    title: qsTr("Password required")
    standardButtons: Dialog.Ok | Dialog.Cancel
    width: 400

    onAboutToShow: field.text = ""
    onOpened: field.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spaceM

        Label {
            objectName: "passwordPrompt"
            Layout.fillWidth: true
            text: dialog.promptText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.bodyText
            font.pixelSize: 13
        }

        Label {
            objectName: "passwordRejectedNote"
            Layout.fillWidth: true
            visible: dialog.passwordRejected
            text: qsTr("That password was not accepted.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
            font.pixelSize: 12
        }

        AppTextField {
            id: field
            objectName: "passwordField"
            Layout.fillWidth: true
            Layout.preferredWidth: 320
            echoMode: TextInput.Password
            onAccepted: dialog.accept()
        }
    }
}
