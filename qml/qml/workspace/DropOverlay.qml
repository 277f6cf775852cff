import QtQuick
import Vellora

// Above the panes while a droppable drag is over the window; the same
// in both colour schemes.
Rectangle {
    objectName: "dropOverlay"
    anchors.fill: parent
    z: 999
    color: "#332b6cff"
    border.width: 2
    border.color: "#5b8def"

    Rectangle {
        anchors.centerIn: parent
        width: dropCaption.implicitWidth + 32
        height: dropCaption.implicitHeight + 16
        radius: Theme.radiusM
        color: "#d91f3a5a"

        Text {
            id: dropCaption
            anchors.centerIn: parent
            text: qsTr("Drop PDF to open")
            color: "#ffffff"
            font.pixelSize: 20
        }
    }
}
