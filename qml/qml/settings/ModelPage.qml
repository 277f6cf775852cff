import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of the model that reads: provider, model, endpoint, key
// and the request limits.
SettingsPage {
    id: modelPage

    required property var providerOptions
    required property bool customUrlAllowed
    required property string providerNow

    property alias providerBox: providerBox
    property alias modelBox: modelBox
    property alias baseUrlField: baseUrlField
    property alias apiKeyField: apiKeyField
    property alias tempSlider: tempSlider
    property alias maxTokensField: maxTokensField
    property alias contextWindowField: contextWindowField
    property alias keyNote: keyNote
    // The endpoint shown, as a key is bound to it: the provider and its address.
    readonly property string endpointShown: providerNow + " " + settings.resolveBaseUrl(providerNow, baseUrlField.text)

    objectName: "modelPage"

    AppSectionLabel { text: qsTr("The model that reads") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Provider") }
        AppComboBox {
            id: providerBox
            objectName: "providerBox"
            Layout.fillWidth: true
            model: modelPage.providerOptions
            onActivated: modelBox.fromOtherProvider = true
        }

        SettingsFormLabel { text: qsTr("Model") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            ModelBox {
                id: modelBox
                objectName: "modelBox"
                Layout.fillWidth: true
                choices: settings.availableModels
            }
            AppButton {
                objectName: "fetchButton"
                text: settings.fetchingModels ? qsTr("Fetching…") : qsTr("Fetch")
                enabled: !settings.fetchingModels && apiKeyField.text.length > 0
                         && (!modelPage.customUrlAllowed || baseUrlField.text.trim().length > 0)
                onClicked: settings.fetchModels(modelPage.providerNow, baseUrlField.text, apiKeyField.text,
                                                keyNote.confirmed)
            }
        }

        SettingsFormLabel { text: qsTr("Base URL") }
        Item {
            Layout.fillWidth: true
            implicitHeight: Theme.controlH
            AppTextField {
                id: baseUrlField
                objectName: "baseUrlField"
                anchors.fill: parent
                visible: modelPage.customUrlAllowed
                placeholderText: "http://localhost:8080"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            EndpointLine {
                objectName: "officialUrlLabel"
                anchors.fill: parent
                visible: !modelPage.customUrlAllowed
                text: settings.officialBaseUrl(modelPage.providerNow)
            }
        }

        SettingsFormLabel {
            text: qsTr("API key")
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            // Level with the field when the warning makes the cell taller.
            Layout.topMargin: Math.max(0, (apiKeyField.height - height) / 2)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceXs
            KeyField {
                id: apiKeyField
                objectName: "apiKeyField"
                Layout.fillWidth: true
                // The shape of a key of the chosen provider.
                placeholderText: modelPage.providerNow === "anthropic" ? "sk-ant-…"
                                 : modelPage.providerNow === "openai" || modelPage.providerNow === "deepseek"
                                   ? "sk-…" : qsTr("API key")
            }
            Label {
                objectName: "emptyKeyWarning"
                Layout.fillWidth: true
                // Wraps to the field's width instead of widening the grid.
                Layout.preferredWidth: 0
                visible: apiKeyField.text.trim().length === 0
                text: qsTr("The key is empty — until one is saved, the toolbar will show \"LLM not configured\" and nothing can call the model. Keys stay on this machine; they do not sync with the account.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: Theme.danger
            }
            KeyBindingNote {
                id: keyNote
                noticeName: "keyEndpointNotice"
                buttonName: "confirmKeyEndpointButton"
                heldBack: {
                    // Read again when a stored key or where it is bound changes.
                    void [settings.apiKey, settings.translationApiKey, settings.apiKeyBoundTo,
                          settings.translationApiKeyBoundTo]
                    return settings.keyHeldBackFrom(apiKeyField.text, modelPage.providerNow, baseUrlField.text)
                }
                boundTo: settings.apiKeyBoundTo
                endpoint: modelPage.endpointShown
            }
        }

        SettingsFormLabel { text: qsTr("Temperature") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceM
            Slider {
                id: tempSlider
                objectName: "tempSlider"
                Layout.fillWidth: true
                from: 0
                to: 1
                stepSize: 0.05
                snapMode: Slider.SnapAlways
            }
            Label {
                Layout.preferredWidth: 36
                text: tempSlider.value.toFixed(2)
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.text
                horizontalAlignment: Text.AlignRight
            }
        }

        SettingsFormLabel { text: qsTr("Max output tokens") }
        AppSpinBox {
            id: maxTokensField
            objectName: "maxTokensField"
            Layout.fillWidth: true
            from: 256
            to: 131072
            stepSize: 256
        }

        SettingsFormLabel { text: qsTr("Context window") }
        AppSpinBox {
            id: contextWindowField
            objectName: "contextWindowField"
            Layout.fillWidth: true
            from: 0
            to: 2000000
            stepSize: 1024
        }
    }

    AppHintLabel {
        objectName: "endpointHint"
        visible: !modelPage.customUrlAllowed
        text: qsTr("The endpoint follows the provider. Pick “openai-compatible” to point at a gateway of your own.")
    }
    AppHintLabel {
        text: qsTr("This model does the reading: interpretation, the close reading, the project-wide analyses, chat, summaries and vision. Only translation can be pointed somewhere else.")
    }
    FetchStatus {
        objectName: "fetchStatus"
        error: settings.modelsError
        count: settings.availableModels.length
    }
    AppHintLabel {
        objectName: "keychainStatusLabel"
        text: settings.keychainStatus
    }
    AppHintLabel {
        text: qsTr("Settings are stored per-user in the OS-native settings location. The API keys live only in the OS keychain (Keychain on macOS, Credential Manager on Windows, the Secret Service on Linux); when no keychain is available a key is kept in memory for this session only and never written to disk in plain text.")
    }
}
