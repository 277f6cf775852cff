import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The strip at the foot of the library that tells how the PDF transfers go.
// What did not go up can take a few sentences: up to three lines show.
Rectangle {
    Layout.fillWidth: true
    Layout.preferredHeight: Math.max(26, transferText.implicitHeight + 2 * Theme.spaceXs)
    visible: fileSync.status.length > 0
    color: Theme.headerBg

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spaceS
        anchors.rightMargin: Theme.spaceS
        spacing: Theme.spaceXs

        BusyIndicator {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            padding: 0
            running: fileSync.busy
            visible: fileSync.busy
        }
        Text {
            id: transferText
            Layout.fillWidth: true
            text: fileSync.status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.dimText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight

            HoverHandler {
                id: transferHover
            }
            PlainToolTip {
                visible: transferHover.hovered && transferText.truncated
                text: fileSync.status
            }
        }
    }
}
