import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of updates and privacy. The check and the download act
// at once, whatever closes the dialog afterwards.
SettingsPage {
    id: updatesPage

    required property string builtInManifestUrl
    required property string sourcePageUrl

    property alias autoCheckBox: autoCheckBox
    property alias manifestUrlField: manifestUrlField
    property alias statusLabel: statusLabel
    property alias crashOptInBox: crashOptInBox

    objectName: "updatesPage"

    AppSectionLabel { text: qsTr("Updates") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Auto-check for updates") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            CheckOption {
                id: autoCheckBox
                objectName: "autoCheckBox"
                Layout.fillWidth: false
                Layout.preferredWidth: -1
                text: qsTr("Check on launch")
            }
            Item { Layout.fillWidth: true }
            // Checks the stored manifest address, not unsaved text.
            AppButton {
                objectName: "checkNowButton"
                text: updates.checking ? qsTr("Checking…") : qsTr("Check now")
                enabled: !updates.checking
                onClicked: updates.checkNow()
            }
        }

        SettingsFormLabel { text: qsTr("Manifest URL") }
        AppTextField {
            id: manifestUrlField
            objectName: "manifestUrlField"
            Layout.fillWidth: true
            placeholderText: updatesPage.builtInManifestUrl
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        }
    }

    // The download lives here because the update banner is dimmed
    // behind this modal updatesPage.
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceM
        visible: statusLabel.text.length > 0

        Label {
            id: statusLabel
            objectName: "statusLabel"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: updates.lastError.length > 0 ? Theme.danger : Theme.dimText
            text: updates.lastError.length > 0
                  ? qsTr("Update check failed: %1").arg(updates.lastError)
                  : updates.latestVersion.length === 0 ? ""
                  : updates.updateAvailable ? qsTr("v%1 is available.").arg(updates.latestVersion)
                  : qsTr("You're on the latest version (v%1).").arg(updates.latestVersion)
        }
        AppButton {
            objectName: "updateButton"
            primary: true
            visible: updates.updateAvailable && updates.lastError.length === 0
            enabled: !updates.downloading && !updates.installing
            text: updates.installing ? qsTr("Restarting…")
                  : updates.downloading ? qsTr("Downloading… %1%").arg(Math.round(updates.downloadProgress * 100))
                  : qsTr("Update to v%1").arg(updates.latestVersion)
            onClicked: updates.downloadAndInstall()
        }
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("Privacy")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Crash reports") }
        CheckOption {
            id: crashOptInBox
            objectName: "crashOptInBox"
            Layout.fillWidth: true
            text: qsTr("Send anonymous crash reports (off by default)")
        }
    }

    AppHintLabel {
        text: qsTr("Source code: %1").arg(updatesPage.sourcePageUrl)
    }
}
