import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A new cloud project: a name and an optional description.
AppDialog {
    id: createProjectDialog
    objectName: "createProjectDialog"

    // The service it acts on; a test may hand in its own.
    property var projectService: projects
    readonly property alias nameField: newProjName
    readonly property alias descriptionField: newProjDesc

    title: qsTr("New project")
    width: 360
    standardButtons: Dialog.Ok | Dialog.Cancel

    onOpened: newProjName.forceActiveFocus()

    // An empty name creates nothing; the fields are emptied either way.
    // Cancel keeps what was typed for the next opening.
    onAccepted: {
        const name = newProjName.text.trim()
        if (name.length > 0)
            projectService.createProject(name, newProjDesc.text)
        newProjName.text = ""
        newProjDesc.text = ""
    }

    ColumnLayout {
        width: parent.width
        spacing: 8

        AppTextField {
            id: newProjName
            objectName: "newProjName"
            Layout.fillWidth: true
            placeholderText: qsTr("Project name")
            onAccepted: createProjectDialog.accept()
        }
        AppTextField {
            id: newProjDesc
            objectName: "newProjDesc"
            Layout.fillWidth: true
            placeholderText: qsTr("Description (optional)")
        }
    }
}
