import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The progress of the interpretation run: a bar with the count and a stop
// button while it runs, and its last status line.
ColumnLayout {
    objectName: "batchProgress"
    Layout.fillWidth: true
    Layout.leftMargin: Theme.spaceS
    Layout.rightMargin: Theme.spaceS
    Layout.bottomMargin: Theme.spaceXs
    visible: batchAnalysis.busy || batchAnalysis.status.length > 0
    spacing: 2

    RowLayout {
        Layout.fillWidth: true
        visible: batchAnalysis.busy
        spacing: Theme.spaceXs

        readonly property int handled: batchAnalysis.done + batchAnalysis.failed + batchAnalysis.skipped

        ProgressBar {
            objectName: "batchProgressBar"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, batchAnalysis.total)
            value: parent.handled
        }
        Text {
            objectName: "batchProgressCount"
            text: parent.handled + "/" + batchAnalysis.total
            font.pixelSize: 11
            color: Theme.dimText
        }
        AppButton {
            id: stopButton
            objectName: "batchStopButton"
            text: "✕"
            ghost: true
            implicitHeight: 22
            leftPadding: Theme.spaceXs
            rightPadding: Theme.spaceXs
            onClicked: batchAnalysis.cancel()
            PlainToolTip {
                visible: stopButton.hovered
                text: qsTr("Stop the run")
            }
        }
    }
    Text {
        objectName: "batchStatus"
        Layout.fillWidth: true
        text: batchAnalysis.status
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.dimText
        elide: Text.ElideRight
    }
}
