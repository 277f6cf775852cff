import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The bar that offers a newer version: its number and date, why a download
// or hand-off failed, "Update now" and dismiss.
Rectangle {
    id: updateBanner
    objectName: "updateBanner"

    readonly property bool downloadable: updates.downloadUrl.length > 0

    height: visible ? 38 : 0
    // Hidden, not shown by default, when no update checker is set.
    visible: typeof updates !== "undefined" && updates.updateAvailable && !updates.dismissed
    color: "#1f3a5a"

    // Its content is made while it shows: most runs never offer an update.
    Loader {
        anchors.fill: parent
        active: updateBanner.visible
        sourceComponent: RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 12

            Label {
                objectName: "updateHeadline"
                text: qsTr("Update available: v%1").arg(updates.latestVersion)
                textFormat: Text.PlainText
                color: "#ffffff"
                font.bold: true
            }
            Label {
                objectName: "updateDate"
                visible: updates.releaseDate.length > 0
                text: "(" + updates.releaseDate + ")"
                textFormat: Text.PlainText
                color: "#c6d9ff"
                font.pixelSize: 11
            }
            // A failed download or hand-off says why, or "Update now"
            // would seem to do nothing.
            Label {
                id: updateErrorLabel
                objectName: "updateError"
                Layout.fillWidth: true
                visible: updates.lastError.length > 0 && !updates.downloading && !updates.installing
                text: updates.lastError
                textFormat: Text.PlainText
                color: "#ffd0d0"
                elide: Text.ElideRight
                PlainToolTip {
                    visible: errorHover.hovered && updateErrorLabel.truncated
                    text: updates.lastError
                }
                HoverHandler {
                    id: errorHover
                }
            }
            Item {
                Layout.fillWidth: true
                visible: !updateErrorLabel.visible
            }
            Button {
                id: updateDownloadBtn
                objectName: "updateDownloadBtn"
                text: updates.installing ? qsTr("Restarting…")
                      : updates.downloading ? qsTr("Downloading… %1%").arg(Math.round(updates.downloadProgress * 100))
                      : qsTr("Update now")
                enabled: updateBanner.downloadable && !updates.downloading && !updates.installing
                hoverEnabled: true
                readonly property string toolTipText: updateBanner.downloadable
                    ? qsTr("Downloads and installs automatically, then restarts the app.")
                    : qsTr("No download for this platform yet — check the website.")
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: toolTipText
                contentItem: Text {
                    text: updateDownloadBtn.text
                    textFormat: Text.PlainText
                    font: updateDownloadBtn.font
                    color: updateDownloadBtn.enabled ? Theme.onPrimary : "#a6b8cc"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 28
                    radius: Theme.radiusS
                    color: !updateDownloadBtn.enabled ? "#33ffffff"
                           : updateDownloadBtn.down ? Theme.primaryPressed
                           : updateDownloadBtn.hovered ? Theme.primaryHover : Theme.primaryBg
                }
                onClicked: updates.downloadAndInstall()
            }
            BannerCloseButton {
                id: updateDismissBtn
                objectName: "updateDismissBtn"
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: qsTr("Dismiss")
                onClicked: updates.dismiss()
            }
        }
    }
}
