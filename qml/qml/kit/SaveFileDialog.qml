import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Vellora

// Asks where to save a file: a folder and a file name, the name proposed by
// the caller and selected so that typing replaces it. Qt 6.4's own dialog in
// its non-native form labels its button "Open", drops a proposed name and
// reads the typed name only once the field loses focus; this one saves on
// Return and says before it replaces a file that is already there.
// Reads like a FileDialog to its users: open(), accepted(), selectedFile.
AppDialog {
    id: dialog

    // The folder the file goes into.
    property url currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
    // Opens in the folder the reader last opened or saved a file in, and
    // remembers the folder it saves in. A caller that chooses the folder
    // itself turns this off.
    property bool remembersFolder: true
    readonly property bool canRemember: typeof layoutSettings !== "undefined" && layoutSettings !== null
    // Proposed name, shown selected when the dialog opens.
    property string fileName: ""
    // Added when the typed name has no suffix of its own.
    property string defaultSuffix: ""
    // The file chosen; valid once accepted() has been emitted.
    property url selectedFile

    readonly property string typed: nameField.text.trim()
    readonly property string finalName: {
        if (typed.length === 0 || defaultSuffix.length === 0)
            return typed
        const dot = typed.lastIndexOf(".")
        return dot > 0 && dot < typed.length - 1 ? typed : typed.replace(/\.$/, "") + "." + defaultSuffix
    }
    readonly property bool nameRefused: typed.indexOf("/") >= 0
    readonly property url candidate: finalName.length > 0 && !nameRefused
                                     ? folderText(currentFolder) + "/" + encodeURIComponent(finalName) : ""
    // Read again whenever the folder listing changes under the dialog. By
    // name, not by URL: the two sides may escape a URL differently.
    readonly property bool replacing: {
        if (!acceptable || folderModel.status !== FolderListModel.Ready)
            return false
        for (let i = 0; i < folderModel.count; ++i) {
            if (folderModel.get(i, "fileName") === finalName)
                return true
        }
        return false
    }
    readonly property bool acceptable: finalName.length > 0 && !nameRefused

    function folderText(folder) {
        const text = folder.toString()
        return text.endsWith("/") ? text.substring(0, text.length - 1) : text
    }

    function commit() {
        if (!acceptable)
            return
        selectedFile = candidate
        if (remembersFolder && canRemember)
            layoutSettings.rememberChooserFolder(currentFolder)
        accept()
    }

    // As wide as the window allows, not as the pane it is declared in.
    width: Math.min(520, Overlay.overlay ? Overlay.overlay.width - 2 * Theme.spaceL : 520)
    standardButtons: Dialog.NoButton

    onAboutToShow: {
        if (remembersFolder && canRemember)
            currentFolder = layoutSettings.chooserFolder("")
        nameField.text = fileName
        nameField.forceActiveFocus()
        // The stem only, so that typing keeps the suffix.
        const dot = fileName.lastIndexOf(".")
        nameField.select(0, dot > 0 ? dot : fileName.length)
    }

    FolderListModel {
        id: folderModel
        folder: dialog.currentFolder
        showDirsFirst: true
        showHidden: true
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        parentWindow: dialog.Window.window
        title: qsTr("Choose a folder")
        currentFolder: dialog.currentFolder
        onAccepted: dialog.currentFolder = selectedFolder
    }

    contentItem: ColumnLayout {
        spacing: Theme.spaceM

        Label {
            text: qsTr("Folder")
            font.pixelSize: 12
            color: Theme.dimText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

            Label {
                objectName: "folderLabel"
                Layout.fillWidth: true
                text: decodeURIComponent(dialog.folderText(dialog.currentFolder).replace(/^file:\/\//, ""))
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 13
                color: Theme.text
            }
            AppButton {
                objectName: "changeFolderButton"
                text: qsTr("Change…")
                onClicked: folderDialog.open()
            }
        }

        Label {
            text: qsTr("File name")
            font.pixelSize: 12
            color: Theme.dimText
        }
        AppTextField {
            id: nameField
            objectName: "fileNameField"
            Layout.fillWidth: true
            onAccepted: dialog.commit()
        }

        Label {
            objectName: "replaceLabel"
            Layout.fillWidth: true
            visible: dialog.replacing || dialog.nameRefused
            text: dialog.nameRefused ? qsTr("A file name cannot contain “/”.")
                                     : qsTr("“%1” is already in this folder. Saving replaces it.").arg(dialog.finalName)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: dialog.nameRefused ? Theme.danger : Theme.dimText
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: dialog.reject()
            }
            AppButton {
                objectName: "saveButton"
                text: dialog.replacing ? qsTr("Replace") : qsTr("Save")
                enabled: dialog.acceptable
                danger: dialog.replacing
                primary: !dialog.replacing
                onClicked: dialog.commit()
            }
        }
    }
}
