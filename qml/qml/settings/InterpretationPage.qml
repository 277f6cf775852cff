import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of interpretation and of the chat.
SettingsPage {
    id: interpretationPage

    required property var chatSendKeyLabels

    property alias analysisMaxTokensField: analysisMaxTokensField
    property alias analysisConcurrencyField: analysisConcurrencyField
    property alias chatSendKeyBox: chatSendKeyBox
    property alias chatInputHeightField: chatInputHeightField
    property alias toolBudgetField: toolBudgetField

    objectName: "interpretationPage"

    AppSectionLabel { text: qsTr("Interpretation") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Max output tokens") }
        AppSpinBox {
            id: analysisMaxTokensField
            objectName: "analysisMaxTokensField"
            Layout.fillWidth: true
            from: 512
            to: 131072
            stepSize: 512
        }

        SettingsFormLabel { text: qsTr("Parallel interpretations") }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceM
            AppSpinBox {
                id: analysisConcurrencyField
                objectName: "analysisConcurrencyField"
                from: 1
                to: 8
                stepSize: 1
            }
            SettingsNote {
                text: qsTr("How many papers a batch interpretation reads at once.")
            }
        }
    }

    AppHintLabel {
        text: qsTr("Interpretation runs on the main model. A close reading is nine separate requests, so give it room to answer.")
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("Chat")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Send with") }
        AppComboBox {
            id: chatSendKeyBox
            objectName: "chatSendKeyBox"
            Layout.fillWidth: true
            model: interpretationPage.chatSendKeyLabels
        }

        SettingsFormLabel { text: qsTr("Input box height (px)") }
        AppSpinBox {
            id: chatInputHeightField
            objectName: "chatInputHeightField"
            Layout.fillWidth: true
            from: 36
            to: 400
            stepSize: 8
        }

        SettingsFormLabel { text: qsTr("Max tool calls per chat turn") }
        AppSpinBox {
            id: toolBudgetField
            objectName: "toolBudgetField"
            Layout.fillWidth: true
            from: 1
            to: 100
            stepSize: 1
        }
    }

    AppHintLabel {
        text: qsTr("A tool call is the model reading a page, searching the paper or looking at a figure. The budget stops a single question from turning into a long chain of them.")
    }
}
