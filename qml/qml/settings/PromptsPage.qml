import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of the system prompts. Four editors that each want the
// whole height sit behind tabs; the page does not scroll.
Item {
    id: promptsPage

    property alias translationPromptEditor: translationPromptEditor
    property alias tocPromptEditor: tocPromptEditor
    property alias visionPromptEditor: visionPromptEditor
    property alias chatPromptEditor: chatPromptEditor
    property alias chatIncludeCheck: chatIncludeCheck

    objectName: "promptsPage"

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spaceM

        AppTabBar {
            id: promptTabs
            objectName: "promptTabs"
            Layout.fillWidth: true
            spacing: Theme.spaceXs
            background: Item {
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
            }
            AppTabButton { text: qsTr("Translation") }
            AppTabButton { text: qsTr("TOC") }
            AppTabButton { text: qsTr("Vision") }
            AppTabButton { text: qsTr("Chat") }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: promptTabs.currentIndex

            PromptEditor {
                id: translationPromptEditor
                objectName: "translationPromptEditor"
                defaultText: translation.defaultSystemPrompt
                hint: qsTr("System prompt for per-paragraph translation. Variable: {{lang}} → target language. Leave empty to use the built-in default.")
            }
            PromptEditor {
                id: tocPromptEditor
                objectName: "tocPromptEditor"
                defaultText: toc.defaultSystemPrompt
                hint: qsTr("System prompt for TOC extraction. No variables. Output must be JSON only. Leave empty to use the built-in default.")
            }
            PromptEditor {
                id: visionPromptEditor
                objectName: "visionPromptEditor"
                defaultText: vision.defaultSystemPrompt
                hint: qsTr("System prompt for the Read-page-with-vision command. No variables. Leave empty to use the built-in default.")
            }
            ColumnLayout {
                spacing: Theme.spaceS
                PromptEditor {
                    id: chatPromptEditor
                    objectName: "chatPromptEditor"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    defaultText: chat.defaultSystemPrompt
                    hint: qsTr("System prompt for the Chat pane. The paper file name, page count, and (when generated) the TOC are appended automatically. No variables. Leave empty to use the built-in default.")
                }
                CheckOption {
                    id: chatIncludeCheck
                    objectName: "chatIncludeCheck"
                    Layout.fillWidth: true
                    text: qsTr("Append full paper text to the chat system prompt (truncated to ≈70% of the configured context window)")
                }
            }
        }
    }
}
