import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// What a second start on a profile in use shows when the running program
// does not answer: the reader clicked the launcher and no window came.
ApplicationWindow {
    id: window

    readonly property string message: qsTr("Vellora is already running with this profile, but it does not answer. Wait a moment for its window, or end the running Vellora and start it again.")

    objectName: "profileInUseWindow"
    visible: true
    flags: Qt.Dialog
    title: "Vellora"
    width: 440
    height: content.implicitHeight + 2 * Theme.dialogPadding
    // Where the reader looks for the window that did not come.
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.dialogBg

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: Theme.dialogPadding
        spacing: Theme.spaceL

        Label {
            objectName: "profileInUseMessage"
            Layout.fillWidth: true
            text: window.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.text
        }
        AppButton {
            objectName: "profileInUseClose"
            Layout.alignment: Qt.AlignRight
            primary: true
            text: qsTr("Close")
            onClicked: window.close()
        }
    }
}
