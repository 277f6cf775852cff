import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One chat session in the strip above the chat: its name, renamed in
// place, and its close button.
Rectangle {
    id: tab

    required property string sessionId
    required property string sessionName
    required property bool isActive
    property bool renaming: false

    objectName: "sessionTab"
    height: 30
    width: Math.min(180, Math.max(90, nameMetrics.advanceWidth + 44))
    color: isActive ? Theme.paneBg : "transparent"
    border.width: isActive ? 1 : 0
    border.color: Theme.border

    TextMetrics {
        id: nameMetrics
        font.pixelSize: 12
        text: tab.sessionName
    }

    Rectangle {
        visible: tab.isActive
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 2
        color: Theme.accent
    }
    Rectangle {
        visible: !tab.isActive
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: parent.height - 8
        color: Theme.divider
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton
        onClicked: mouse => {
            if (mouse.button === Qt.MiddleButton)
                chat.deleteSession(tab.sessionId)
            else
                chat.activateSession(tab.sessionId)
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                tab.startRename()
        }
    }

    Label {
        objectName: "sessionName"
        visible: !tab.renaming
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: closeButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: tab.sessionName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: tab.isActive ? Theme.text : Theme.dimText
    }

    TextField {
        id: renameField
        objectName: "renameField"
        visible: tab.renaming
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.right: closeButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 12
        selectByMouse: true
        padding: 2
        background: Rectangle {
            color: Theme.paneBg
            border.color: Theme.border
            radius: 2
        }
        Keys.onReturnPressed: tab.commitRename()
        Keys.onEnterPressed: tab.commitRename()
        Keys.onEscapePressed: tab.renaming = false
        onActiveFocusChanged: {
            if (!activeFocus && tab.renaming)
                tab.commitRename()
        }
    }

    ToolButton {
        id: closeButton
        objectName: "closeSession"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        padding: 0
        flat: true
        text: "×"
        font.pixelSize: 14
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: qsTr("Close session")
        onClicked: chat.deleteSession(tab.sessionId)
    }

    function startRename() {
        renameField.text = tab.sessionName
        renaming = true
        renameField.selectAll()
        renameField.forceActiveFocus()
    }

    function commitRename() {
        if (!renaming)
            return
        renaming = false
        chat.renameSession(tab.sessionId, renameField.text.trim())
    }
}
