import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Renames and re-describes the current project; an owner can also delete
// it, behind a confirmation that asks for the project's exact name. The
// outcome of a save or a deletion arrives later as the controller's status.
AppDialog {
    id: dialog
    objectName: "projectSettingsDialog"

    readonly property bool owner: projects.currentRole === "owner"
    // Re-read whenever the project list changes (a rename or a refresh).
    readonly property string storedDescription: {
        projects.list
        return projects.currentId.length > 0 ? projects.descriptionOf(projects.currentId) : ""
    }
    readonly property bool canSave: projects.canWrite && nameField.text.trim().length > 0
        && (nameField.text.trim() !== projects.currentName || descriptionField.text !== storedDescription)

    title: qsTr("Project settings")
    width: 420

    // A rename made elsewhere meanwhile shows at the next opening.
    onAboutToShow: {
        nameField.text = projects.currentName
        descriptionField.text = projects.descriptionOf(projects.currentId)
    }
    onOpened: nameField.forceActiveFocus()

    function save() {
        if (!canSave)
            return
        projects.updateProject(projects.currentId, nameField.text.trim(), descriptionField.text)
        close()
    }

    function askDelete() {
        confirm.projectId = projects.currentId
        confirm.projectName = projects.currentName
        confirm.unsynced = projects.unsyncedCount(projects.currentId)
        confirm.open()
    }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spaceS

        Label {
            text: qsTr("Name")
            color: Theme.dimText
        }
        AppTextField {
            id: nameField
            objectName: "projectNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Project name")
            enabled: projects.canWrite
            onAccepted: dialog.save()
        }
        Label {
            text: qsTr("Description")
            color: Theme.dimText
        }
        AppTextField {
            id: descriptionField
            objectName: "projectDescriptionField"
            Layout.fillWidth: true
            placeholderText: qsTr("Description (optional)")
            enabled: projects.canWrite
            onAccepted: dialog.save()
        }
        Text {
            objectName: "viewOnlyNote"
            Layout.fillWidth: true
            visible: !projects.canWrite
            text: qsTr("You have view-only access to this project, so its details can't be changed.")
            color: Theme.dimText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spaceS

            AppButton {
                objectName: "projectSaveButton"
                primary: true
                text: qsTr("Save")
                enabled: dialog.canSave
                onClicked: dialog.save()
            }
            AppButton {
                objectName: "projectCloseButton"
                text: qsTr("Close")
                onClicked: dialog.close()
            }
        }

        Rectangle {
            objectName: "dangerZone"
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: dialog.owner
            implicitHeight: dangerColumn.implicitHeight + 20
            radius: 4
            color: "transparent"
            border.width: 1
            border.color: Theme.danger

            ColumnLayout {
                id: dangerColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: Theme.spaceS

                Text {
                    text: qsTr("Delete this project")
                    font.bold: true
                    color: Theme.danger
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Everything in it — papers, notes, annotations and AI results — is deleted for you and for every member. This can't be undone.")
                    color: Theme.dimText
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "projectDeleteButton"
                    text: qsTr("Delete project…")
                    onClicked: dialog.askDelete()
                }
            }
        }
    }

    AppDialog {
        id: confirm
        objectName: "deleteConfirmDialog"

        // Taken when it opens, so that nothing changing meanwhile can
        // retarget the deletion.
        property string projectId
        property string projectName
        property int unsynced: 0

        title: qsTr("Delete project?")
        width: 400
        onAboutToShow: confirmField.text = ""
        onOpened: confirmField.forceActiveFocus()

        ColumnLayout {
            width: parent.width
            spacing: Theme.spaceS

            Text {
                objectName: "deleteQuestion"
                Layout.fillWidth: true
                text: qsTr("\"%1\" and everything in it will be permanently deleted, for every member of the project.")
                    .arg(confirm.projectName)
                textFormat: Text.PlainText
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "unsyncedWarning"
                Layout.fillWidth: true
                visible: confirm.unsynced > 0
                text: qsTr("%1 local change(s) have not been synced yet and will be lost.").arg(confirm.unsynced)
                color: Theme.danger
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Type the project name to confirm.")
                color: Theme.dimText
                wrapMode: Text.Wrap
            }
            AppTextField {
                id: confirmField
                objectName: "deleteConfirmField"
                Layout.fillWidth: true
                placeholderText: confirm.projectName
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spaceS

                AppButton {
                    objectName: "deleteCancelButton"
                    text: qsTr("Cancel")
                    onClicked: confirm.close()
                }
                AppButton {
                    objectName: "deleteConfirmButton"
                    danger: true
                    text: qsTr("Delete")
                    enabled: confirmField.text.trim() === confirm.projectName && confirm.projectName.length > 0
                    onClicked: {
                        projects.deleteProject(confirm.projectId)
                        confirm.close()
                        dialog.close()
                    }
                }
            }
        }
    }
}
