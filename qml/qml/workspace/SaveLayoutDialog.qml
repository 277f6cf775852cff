import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Names a layout: saving the arrangement on screen, or giving a saved one a
// new name. A taken name is dealt with here, in front of the name that
// caused it: saving offers to replace, renaming refuses.
AppDialog {
    id: dialog

    // Empty while saving; the stored name of the layout being renamed.
    property string renaming: ""

    signal saveConfirmed(string name)
    signal renameConfirmed(string from, string to)

    readonly property string typed: nameField.text.trim()
    readonly property string clashesWith: {
        if (typed.length === 0)
            return ""
        // A change of case only is no clash.
        if (renaming.length > 0 && typed.toLowerCase() === renaming.toLowerCase())
            return ""
        // Read again whenever the stored names change.
        void layouts.names
        return layouts.existingName(typed)
    }
    readonly property bool renamingClash: renaming.length > 0 && clashesWith.length > 0
    readonly property bool acceptable: typed.length > 0 && !renamingClash

    function prefillAndOpen(text) {
        nameField.text = text
        open()
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    function openForSave() {
        renaming = ""
        prefillAndOpen(layouts.current)
    }

    function openForRename(name) {
        renaming = name
        prefillAndOpen(name)
    }

    function commit() {
        if (!acceptable)
            return
        const name = typed
        const from = renaming
        close()
        if (from.length > 0)
            renameConfirmed(from, name)
        else
            saveConfirmed(name)
    }

    width: 400
    title: renaming.length > 0 ? qsTr("Rename layout") : qsTr("Save layout")
    standardButtons: Dialog.NoButton

    contentItem: ColumnLayout {
        spacing: Theme.spaceM

        Label {
            Layout.fillWidth: true
            text: dialog.renaming.length > 0
                  ? qsTr("What should this layout be called?")
                  : qsTr("Saves which panes are showing, how wide each one is and the order they sit in. Widths are kept as a share of the window, so the layout still works on a smaller screen.")
            font.pixelSize: 12
            color: Theme.dimText
            wrapMode: Text.WordWrap
        }

        AppTextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Layout name")
            onAccepted: dialog.commit()
        }

        Label {
            objectName: "clashLabel"
            Layout.fillWidth: true
            visible: dialog.clashesWith.length > 0
            text: dialog.renaming.length > 0
                  ? qsTr("Another layout is already called “%1”.").arg(dialog.clashesWith)
                  : qsTr("A layout called “%1” already exists. Saving replaces it.").arg(dialog.clashesWith)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: dialog.renaming.length > 0 ? Theme.danger : Theme.dimText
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
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "commitButton"
                readonly property bool replacing: dialog.renaming.length === 0 && dialog.clashesWith.length > 0
                text: dialog.renaming.length > 0 ? qsTr("Rename")
                                                 : replacing ? qsTr("Replace") : qsTr("Save")
                enabled: dialog.acceptable
                danger: replacing
                primary: !replacing
                onClicked: dialog.commit()
            }
        }
    }
}
