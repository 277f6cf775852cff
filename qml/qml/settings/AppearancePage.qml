import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of the interface language, the panes' font sizes and
// drawing over a remote desktop.
SettingsPage {
    id: appearancePage

    required property var languageLabels
    required property var remoteModeLabels

    property alias languageBox: languageBox
    property alias tocFontSizeField: tocFontSizeField
    property alias summaryFontSizeField: summaryFontSizeField
    property alias paragraphFontSizeField: paragraphFontSizeField
    property alias chatFontSizeField: chatFontSizeField
    property alias remoteModeBox: remoteModeBox

    objectName: "appearancePage"

    AppSectionLabel { text: qsTr("Language") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("UI language") }
        AppComboBox {
            id: languageBox
            objectName: "languageBox"
            Layout.fillWidth: true
            model: appearancePage.languageLabels
        }
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("Font sizes (px)")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Chapter menu") }
        FontSizeBox {
            id: tocFontSizeField
            objectName: "tocFontSizeField"
        }
        SettingsFormLabel { text: qsTr("Interpretation") }
        FontSizeBox {
            id: summaryFontSizeField
            objectName: "summaryFontSizeField"
        }
        SettingsFormLabel { text: qsTr("Paragraphs") }
        FontSizeBox {
            id: paragraphFontSizeField
            objectName: "paragraphFontSizeField"
        }
        SettingsFormLabel { text: qsTr("Chat") }
        FontSizeBox {
            id: chatFontSizeField
            objectName: "chatFontSizeField"
        }
    }

    AppHintLabel {
        text: qsTr("Each pane's body text. Headings in that pane scale with it.")
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("Remote desktop")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Draw in software") }
        AppComboBox {
            id: remoteModeBox
            objectName: "remoteModeBox"
            Layout.fillWidth: true
            model: appearancePage.remoteModeLabels
        }
    }

    AppHintLabel {
        text: qsTr("Over Remote Desktop there is no graphics card to draw with, so the usual path renders every frame as one big picture and sends the whole thing. Drawing in software instead repaints only what changed, and the small hover animations are switched off. Takes effect the next time the app starts.")
    }
    AppHintLabel {
        objectName: "remoteActiveHint"
        visible: settings.remoteRenderingActive === true
        text: qsTr("This session is drawing in software.")
    }
}
