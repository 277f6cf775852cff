import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The research profile of the project current when the dialog opens: nine
// plain answers about what the project is trying to find out, which every
// interpretation is written against. Reads and writes only through
// `profile`, and only that project's profile, whatever becomes current while
// it is open. Save stores the fields the reader changed since the dialog
// opened, over the profile as it is then. While the dialog is open, a field
// whose stored text changes (another member's edit, taken in by a sync)
// shows the new text when the reader left it as it opened, and says so under
// it when she changed it: Save then keeps hers, and the other text under
// "Edits not saved". Where the project is gone for her or no longer hers to
// write, the dialog says so and keeps her text, read-only, to copy.
AppDialog {
    id: dialog

    objectName: "projectProfileDialog"
    title: qsTr("Research profile")
    width: 560
    height: Math.min(660, (parent ? parent.height : 720) - 60)
    parent: Overlay.overlay

    // Set when the store refused the last save; the dialog then stays open.
    property string saveError
    // The project and reader the dialog opened for, and the project's name:
    // as the list calls it now, or as it was last listed.
    property string formProject
    property string formUser
    property string projectName
    // Raised on every change of the profile, the project list or the
    // sign-in, so that what the dialog reads of its project follows them.
    property int rev: 0
    readonly property string access: accessOf(formProject, formUser, rev)
    readonly property bool writable: access === "edit"
    // Whether it could be edited when it opened: fields that could not stay
    // disabled; fields that could keep her text, read-only, once it cannot.
    property bool openedWritable: false
    // What each field showed of the stored profile: at the opening, and
    // since, where the reader left the field as it was.
    property var loaded: ({})
    // Of the fields the reader changed, those stored otherwise since, with
    // the stored text.
    property var elsewhere: ({})

    readonly property var fields: [
        { key: "goal", label: qsTr("Research goal"), lines: 54,
          placeholder: qsTr("What are you trying to find out or build?") },
        { key: "questions", label: qsTr("Core questions (one per line)"), lines: 66,
          placeholder: qsTr("The questions this project has to answer") },
        { key: "scenarios", label: qsTr("Application setting"), lines: 0,
          placeholder: qsTr("Where the work has to hold up in practice") },
        { key: "hypotheses", label: qsTr("Current hypotheses (one per line)"), lines: 54,
          placeholder: qsTr("What you currently believe, and want tested") },
        { key: "scope", label: qsTr("In scope"), lines: 48,
          placeholder: qsTr("Methods, settings or data this project covers") },
        { key: "outOfScope", label: qsTr("Explicitly out of scope"), lines: 48,
          placeholder: qsTr("What you have decided not to pursue — this keeps papers from being recommended back at you") },
        { key: "dimensions", label: qsTr("Dimensions to pay attention to"), lines: 48,
          placeholder: qsTr("e.g. inference cost, data requirements, reproducibility, real-world validation") },
        { key: "stage", label: qsTr("Where you are in the work"), lines: 0,
          placeholder: qsTr("e.g. first survey, narrowing a topic, running experiments") },
        { key: "background", label: qsTr("Your background"), lines: 0,
          placeholder: qsTr("So explanations land at the right level") }
    ]

    function input(key) {
        for (let i = 0; i < inputs.count; ++i) {
            const item = inputs.itemAt(i)
            if (item && item.key === key)
                return item
        }
        return null
    }
    function storedText(stored, key) {
        const value = stored[key]
        return typeof value === "string" ? value : ""
    }
    function accessOf(project, user, r) {
        return profile.formAccess(project, user)
    }
    function storedProfile(r) {
        return profile.profileIn(formProject, formUser) || {}
    }
    function listedName(project) {
        for (const listed of projects.list) {
            if (listed.id === project)
                return listed.name
        }
        return ""
    }
    function load() {
        rev++
        const opened = profile.formContext()
        formProject = opened.projectId
        formUser = opened.userId
        projectName = listedName(formProject) || projects.currentName
        openedWritable = writable
        const stored = storedProfile(rev)
        const shown = {}
        for (let i = 0; i < inputs.count; ++i) {
            const item = inputs.itemAt(i)
            shown[item.key] = storedText(stored, item.key)
            item.load(shown[item.key])
        }
        loaded = shown
        elsewhere = {}
        saveError = ""
    }
    // Takes in what the stored profile holds now. Of a project gone for her,
    // or while she is signed out, nothing is read: what she sees stands.
    function takeStoredChanges() {
        if (access === "gone" || access === "signedOut")
            return
        const stored = storedProfile(rev)
        const shown = Object.assign({}, loaded)
        const notes = {}
        for (let i = 0; i < inputs.count; ++i) {
            const item = inputs.itemAt(i)
            const now = storedText(stored, item.key)
            if (now === shown[item.key])
                continue
            if (item.text === shown[item.key]) {
                item.load(now)
                shown[item.key] = now
            } else if (item.text.trim() !== now) {
                notes[item.key] = now
            }
        }
        loaded = shown
        elsewhere = notes
    }
    function save() {
        if (!writable) {
            saveError = qsTr("The profile could not be saved. Check that you are signed in and may edit this project.")
            return
        }
        const changed = {}
        const shown = {}
        for (let i = 0; i < inputs.count; ++i) {
            const item = inputs.itemAt(i)
            if (item.text === loaded[item.key])
                continue
            changed[item.key] = item.text
            shown[item.key] = loaded[item.key]
        }
        if (profile.saveChanges(changed, shown, formProject, formUser))
            close()
        else
            saveError = qsTr("The profile could not be saved. Check that you are signed in and may edit this project.")
    }

    onAboutToShow: load()

    // A sync brings another member's edit while the dialog is open; a new
    // project list or sign-in may take her project from her.
    Connections {
        target: profile
        enabled: dialog.visible
        function onChanged() {
            dialog.rev++
            dialog.takeStoredChanges()
        }
    }
    Connections {
        target: projects
        enabled: dialog.visible
        function onListChanged() {
            dialog.rev++
            // Renamed since it opened; a project no longer listed keeps the
            // name it had.
            const name = dialog.listedName(dialog.formProject)
            if (name.length > 0)
                dialog.projectName = name
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spaceM

        Label {
            objectName: "profileProject"
            Layout.fillWidth: true
            visible: dialog.projectName.length > 0
            text: qsTr("Project: %1").arg(dialog.projectName)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Label {
            objectName: "profileIntro"
            Layout.fillWidth: true
            text: qsTr("Every interpretation in this project is written against these answers. Leave anything blank you don't know yet.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.dimText
        }

        ScrollView {
            id: scroller
            objectName: "profileScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            FocusScope {
                id: form
                objectName: "profileForm"
                width: scroller.availableWidth
                implicitHeight: formColumn.implicitHeight
                activeFocusOnTab: true
                Keys.onPressed: event => ScrollKeys.handle(event, scroller.contentItem)

                Column {
                    id: formColumn
                    width: parent.width - 12
                    spacing: Theme.spaceS

                    Repeater {
                        id: inputs
                        model: dialog.fields
                        delegate: Column {
                            id: fieldItem
                            required property var modelData
                            readonly property string key: modelData.key
                            readonly property bool multiLine: modelData.lines > 0
                            readonly property alias text: proxy.text

                            // Set imperatively: a binding from the stored text
                            // would be cut by the first keystroke.
                            function load(value) {
                                proxy.text = value
                                lineInput.text = value
                                boxInput.load(value)
                            }

                            objectName: "field_" + key
                            width: formColumn.width
                            spacing: 4

                            // Holds the text for whichever input is shown.
                            QtObject {
                                id: proxy
                                property string text
                            }

                            FieldLabel {
                                text: fieldItem.modelData.label
                            }
                            AppTextField {
                                id: lineInput
                                objectName: fieldItem.multiLine ? "" : "input_" + fieldItem.key
                                visible: !fieldItem.multiLine
                                width: parent.width
                                enabled: dialog.openedWritable || dialog.writable
                                readOnly: !dialog.writable
                                placeholderText: fieldItem.modelData.placeholder
                                onTextChanged: {
                                    if (!fieldItem.multiLine)
                                        proxy.text = text
                                }
                            }
                            FieldBox {
                                id: boxInput
                                visible: fieldItem.multiLine
                                width: parent.width
                                height: fieldItem.modelData.lines
                                inputName: fieldItem.multiLine ? "input_" + fieldItem.key : ""
                                placeholder: fieldItem.modelData.placeholder
                                onEdited: text => {
                                    if (fieldItem.multiLine)
                                        proxy.text = text
                                }
                            }
                            AppHintLabel {
                                objectName: "note_" + fieldItem.key
                                width: parent.width
                                text: {
                                    const stored = dialog.elsewhere[fieldItem.key]
                                    if (stored === undefined)
                                        return ""
                                    // Worded as the metadata form says it.
                                    return stored.length > 0
                                           ? qsTranslate("MetadataDialog", "Changed elsewhere to: %1").arg(stored)
                                           : qsTranslate("MetadataDialog", "Cleared elsewhere.")
                                }
                            }
                        }
                    }
                }
            }
        }

        Label {
            objectName: "profileReadOnlyNotice"
            Layout.fillWidth: true
            visible: !dialog.writable
            text: {
                switch (dialog.access) {
                case "gone":
                    return qsTr("“%1” is no longer one of your projects: you were removed from it, or it was deleted. Nothing was saved; your text is still here to copy.").arg(dialog.projectName)
                case "signedOut":
                    return qsTr("Sign in again with the account this was opened with to save the profile of “%1”. Your text is still here to copy.").arg(dialog.projectName)
                case "viewOnly":
                    return qsTr("You have view-only access to this project, so its research profile can't be changed.")
                default:
                    return qsTr("Select a project first — the profile belongs to a project.")
                }
            }
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.dimText
        }
        Label {
            objectName: "profileSaveError"
            Layout.fillWidth: true
            visible: dialog.saveError.length > 0
            text: dialog.saveError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

            Label {
                id: profileEditedBy
                objectName: "profileEditedBy"
                readonly property string editor: dialog.storedProfile(dialog.rev).updatedByEmail || ""
                Layout.fillWidth: true
                visible: editor.length > 0
                text: qsTr("Last edited by %1").arg(editor)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.dimText
            }
            Item {
                Layout.fillWidth: true
                visible: !profileEditedBy.visible
            }
            AppButton {
                objectName: "profileSave"
                primary: true
                text: qsTr("Save")
                enabled: dialog.writable
                onClicked: dialog.save()
            }
            AppButton {
                objectName: "profileClose"
                text: qsTr("Close")
                onClicked: dialog.close()
            }
        }
    }

    component FieldLabel: Label {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.dimText
    }

    // A wrapping, scrolling text area in the frame of the single-line fields.
    component FieldBox: Rectangle {
        id: box

        property string inputName
        property string placeholder
        signal edited(string text)

        function load(value) {
            area.text = value
        }

        radius: Theme.radiusS
        color: Theme.fieldBg
        border.width: 1
        border.color: area.activeFocus ? Theme.accent : Theme.fieldBorder

        ScrollView {
            anchors.fill: parent
            anchors.margins: 1
            TextArea {
                id: area
                objectName: box.inputName
                enabled: dialog.openedWritable || dialog.writable
                readOnly: !dialog.writable
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                placeholderText: box.placeholder
                placeholderTextColor: Theme.dimText
                color: Theme.text
                font.pixelSize: 13
                selectionColor: Theme.accent
                selectedTextColor: Theme.onAccent
                background: null
                onTextChanged: box.edited(text)
            }
        }
    }
}
