import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Edits one system prompt next to its service's built-in text.
ColumnLayout {
    id: editor

    property string hint
    property string defaultText
    property alias text: area.text
    readonly property bool builtIn: area.text === defaultText

    spacing: Theme.spaceS

    Label {
        Layout.fillWidth: true
        text: editor.hint
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        lineHeight: 1.25
        color: Theme.dimText
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: Theme.radiusM
        color: Theme.fieldBg
        border.width: 1
        border.color: area.activeFocus ? Theme.accent : Theme.fieldBorder
        Behavior on border.color { ColorAnimation { duration: Theme.animMs } }
        clip: true

        ScrollView {
            anchors.fill: parent
            anchors.margins: 1
            clip: true

            TextArea {
                id: area
                objectName: "promptArea"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.text
                placeholderText: qsTr("(empty ⇒ built-in default applies on next request)")
                placeholderTextColor: Theme.dimText
                selectionColor: Theme.accent
                selectedTextColor: Theme.onAccent
                selectByMouse: true
                background: null
                padding: Theme.spaceM
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceM
        Label {
            objectName: "promptState"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.dimText
            text: editor.builtIn ? qsTr("This is the built-in prompt.")
                                 : qsTr("Edited — the built-in prompt is no longer used.")
        }
        AppButton {
            objectName: "restoreButton"
            text: qsTr("Restore built-in")
            enabled: !editor.builtIn
            onClicked: area.text = editor.defaultText
        }
    }
}
