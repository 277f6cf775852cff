import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A display formula of a chat reply: the drawn image centred on a light
// card, or, when it could not be drawn, its LaTeX in a pale-yellow box.
Item {
    id: block

    property string latex: ""
    property string dataUrl: ""

    readonly property bool drawn: dataUrl !== ""

    Layout.fillWidth: true
    implicitHeight: 16 + (drawn ? image.height : fallback.implicitHeight)
    implicitWidth: 16 + (drawn ? image.sourceSize.width : raw.implicitWidth + 12)

    Rectangle {
        anchors.fill: parent
        color: "#fafafa"
        border.color: "#eaeaea"
        border.width: 1
        radius: 4
    }

    Image {
        id: image
        objectName: "mathImage"
        visible: block.drawn
        anchors.centerIn: parent
        source: block.dataUrl
        fillMode: Image.PreserveAspectFit
        width: Math.min(sourceSize.width, Math.max(0, block.width - 16))
        height: sourceSize.width > 0 ? width * sourceSize.height / Math.max(1, sourceSize.width) : 0

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: menu.popup()
        }

        Menu {
            id: menu
            MenuItem {
                text: qsTr("Copy LaTeX source")
                onTriggered: block.copyLatex()
            }
        }
    }

    Rectangle {
        id: fallback
        objectName: "mathFallback"
        visible: !block.drawn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        color: "#fff8d6"
        radius: 3
        implicitHeight: raw.implicitHeight + 12
        height: implicitHeight

        TextEdit {
            id: raw
            objectName: "mathSource"
            anchors.fill: parent
            anchors.margins: 6
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            color: "#5a3e00"
            selectionColor: "#b6d7ff"
            selectedTextColor: "#1d1d1d"
            text: "$$" + block.latex + "$$"
        }
    }

    TextField {
        id: copyField
        visible: false
        width: 0
        height: 0
        text: block.latex
    }

    function copyLatex() {
        copyField.selectAll()
        copyField.copy()
        copyField.deselect()
    }
}
