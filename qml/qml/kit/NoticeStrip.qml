import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A pane's lasting word to the reader, under its header: wrapped plain text
// with a button that puts it away. Takes no room while it has nothing to say.
Rectangle {
    id: strip

    property string text
    signal dismissed()

    objectName: "noticeStrip"
    Layout.fillWidth: true
    Layout.preferredHeight: visible ? noticeRow.implicitHeight + 12 : 0
    visible: text.length > 0
    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)

    RowLayout {
        id: noticeRow
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 6

        Label {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: strip.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.dimText
        }
        ToolButton {
            id: dismissButton
            objectName: "dismissNotice"
            flat: true
            text: "×"
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            padding: 0
            contentItem: Text {
                text: dismissButton.text
                textFormat: Text.PlainText
                font: dismissButton.font
                color: Theme.dimText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: strip.dismissed()
        }
    }
}
