import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The signed-in reader's projects; choosing one makes it the current project.
AppComboBox {
    id: projectCombo
    objectName: "projectCombo"
    visible: auth.authenticated && projects.list.length > 0
    model: projects.list
    textRole: "name"
    function syncIndex() {
        const list = projects.list
        let found = -1
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === projects.currentId) {
                found = i
                break
            }
        }
        currentIndex = found
    }
    Component.onCompleted: syncIndex()
    onActivated: index => {
        if (index >= 0)
            projects.selectProject(projects.list[index].id)
    }
    Connections {
        target: projects
        function onCurrentChanged() {
            projectCombo.syncIndex()
        }
        function onListChanged() {
            projectCombo.syncIndex()
        }
    }
}
