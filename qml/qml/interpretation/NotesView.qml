import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The reader's own notes on the open paper, kept apart from the
// interpretations, with a field to add one.
ColumnLayout {
    id: notesView

    property int fs: 13
    readonly property alias list: noteList

    function addNote() {
        // A blank note is dropped by the service; the field empties anyway.
        analysis.saveNote(noteField.text, "")
        noteField.clear()
    }

    spacing: 8

    Text {
        objectName: "notesExplanation"
        Layout.fillWidth: true
        text: qsTr("Your own notes on this paper. They are kept in their own place, so regenerating an interpretation never touches them.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: notesView.fs - 1
        color: Theme.dimText
    }

    ListView {
        id: noteList
        objectName: "noteList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        model: analysis.notes
        ScrollBar.vertical: ScrollBar {}

        delegate: Rectangle {
            id: noteCard
            required property var modelData
            required property int index
            objectName: "note" + index
            width: noteList.width
            height: Math.max(noteText.implicitHeight, removeButton.implicitHeight) + 16
            radius: 4
            color: Theme.cardBg

            Text {
                id: noteText
                objectName: "noteText"
                x: 10
                y: 8
                width: parent.width - 20 - removeButton.width
                text: noteCard.modelData && typeof noteCard.modelData.text === "string" ? noteCard.modelData.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: notesView.fs
                color: Theme.text
            }
            ToolButton {
                id: removeButton
                objectName: "removeNote"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 4
                width: 24
                height: 24
                padding: 0
                flat: true
                text: "✕"
                contentItem: Text {
                    text: removeButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: notesView.fs - 2
                    color: removeButton.hovered ? Theme.danger : Theme.dimText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: analysis.removeNote(noteCard.index)
            }
        }

        Text {
            objectName: "noNotes"
            width: noteList.width
            visible: noteList.count === 0
            text: qsTr("Nothing yet. Any statement in an interpretation can be saved here from its ⋯ menu.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: notesView.fs - 1
            color: Theme.dimText
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        AppTextField {
            id: noteField
            objectName: "noteField"
            Layout.fillWidth: true
            placeholderText: qsTr("Write a note…")
            onAccepted: notesView.addNote()
        }
        AppButton {
            objectName: "addNote"
            primary: true
            text: qsTr("Add")
            enabled: noteField.text.trim().length > 0
            onClicked: notesView.addNote()
        }
    }
}
