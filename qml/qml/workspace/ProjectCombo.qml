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
    // The box is narrow in the toolbar; the list shows the names whole, up
    // to a limit.
    popupWidth: {
        let widest = 0
        for (const project of projects.list)
            widest = Math.max(widest, nameMetrics.advanceWidth(project.name))
        return Math.min(360, Math.ceil(widest) + 2 * Theme.spaceS + 2 * Theme.spaceXs + 16)
    }
    FontMetrics {
        id: nameMetrics
        font: projectCombo.font
    }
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
