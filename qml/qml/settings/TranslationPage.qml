import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of the translation model and how it translates.
SettingsPage {
    id: translationPage

    required property var translationProviderLabels
    required property var translationResolved
    required property bool translationCustomUrlAllowed
    // The reader confirmed on the Model page that the main key, which
    // translation borrows without a key of its own, is meant for its endpoint.
    required property bool mainKeyConfirmed

    property alias translationProviderBox: translationProviderBox
    property alias translationModelBox: translationModelBox
    property alias translationBaseUrlField: translationBaseUrlField
    property alias translationApiKeyField: translationApiKeyField
    property alias targetLangField: targetLangField
    property alias concurrencyField: concurrencyField
    property alias keyNote: keyNote
    // Whether the key translation would send is its own, not the main one it borrows.
    readonly property bool sendsOwnKey: translationApiKeyField.text.trim().length > 0

    objectName: "translationPage"

    AppSectionLabel { text: qsTr("Translation model") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Provider") }
        AppComboBox {
            id: translationProviderBox
            objectName: "translationProviderBox"
            Layout.fillWidth: true
            model: translationPage.translationProviderLabels
            onActivated: translationModelBox.fromOtherProvider = true
        }

        SettingsFormLabel { text: qsTr("Model") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            ModelBox {
                id: translationModelBox
                objectName: "translationModelBox"
                Layout.fillWidth: true
                choices: settings.availableTranslationModels
            }
            AppButton {
                objectName: "translationFetchButton"
                text: settings.fetchingTranslationModels ? qsTr("Fetching…") : qsTr("Fetch")
                enabled: !settings.fetchingTranslationModels && translationPage.translationResolved.apiKey.length > 0
                onClicked: settings.fetchTranslationModels(translationPage.translationResolved.provider,
                                                           translationPage.translationResolved.baseUrl,
                                                           translationPage.translationResolved.apiKey,
                                                           translationPage.sendsOwnKey ? keyNote.confirmed
                                                                                       : translationPage.mainKeyConfirmed)
            }
        }

        SettingsFormLabel { text: qsTr("Base URL") }
        Item {
            Layout.fillWidth: true
            implicitHeight: Theme.controlH
            AppTextField {
                id: translationBaseUrlField
                objectName: "translationBaseUrlField"
                anchors.fill: parent
                visible: translationPage.translationCustomUrlAllowed
                placeholderText: qsTr("Same as the main base URL")
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            EndpointLine {
                objectName: "translationResolvedUrlLabel"
                anchors.fill: parent
                visible: !translationPage.translationCustomUrlAllowed
                text: translationPage.translationResolved.baseUrl
            }
        }

        SettingsFormLabel {
            text: qsTr("API key")
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            Layout.topMargin: Math.max(0, (translationApiKeyField.height - height) / 2)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceXs
            KeyField {
                id: translationApiKeyField
                objectName: "translationApiKeyField"
                Layout.fillWidth: true
                placeholderText: qsTr("Same as the main API key")
            }
            // The main key it borrows is confirmed on the Model page.
            KeyBindingNote {
                id: keyNote
                noticeName: "translationKeyEndpointNotice"
                buttonName: "confirmTranslationKeyEndpointButton"
                heldBack: {
                    // Read again when a stored key or where it is bound changes.
                    void [settings.apiKey, settings.translationApiKey, settings.apiKeyBoundTo,
                          settings.translationApiKeyBoundTo]
                    return translationPage.sendsOwnKey
                        && settings.keyHeldBackFrom(translationApiKeyField.text,
                                                    translationPage.translationResolved.provider,
                                                    translationPage.translationResolved.baseUrl)
                }
                boundTo: settings.translationApiKeyBoundTo
                endpoint: translationPage.translationResolved.provider + " "
                          + translationPage.translationResolved.baseUrl
            }
        }
    }

    FetchStatus {
        objectName: "translationFetchStatus"
        error: settings.translationModelsError
        count: settings.availableTranslationModels.length
    }
    AppHintLabel {
        text: qsTr("Translation runs on every paragraph of every paper, so a fast, cheap model usually serves it better than the one doing the reading. Leave a field blank to use the main setting.")
    }
    AppHintLabel {
        objectName: "translationRunsOn"
        text: qsTr("Translation will run on: %1").arg(translationPage.translationResolved.model)
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("How it translates")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Translate into") }
        AppTextField {
            id: targetLangField
            objectName: "targetLangField"
            Layout.fillWidth: true
            placeholderText: "zh-CN"
        }

        SettingsFormLabel { text: qsTr("Paragraphs at once") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceM
            AppSpinBox {
                id: concurrencyField
                objectName: "concurrencyField"
                from: 1
                to: 16
                stepSize: 1
            }
            SettingsNote {
                text: qsTr("Shared across every paper being translated. Raising it is limited by what your provider will accept.")
            }
        }
    }
}
