import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A toolbar button that is on exactly while its pane shows, whatever
// showed or hid it.
ToolIcon {
    id: toggle

    // The toolbar whose panes the toggles show and hide.
    required property Item bar

    property string paneId
    readonly property var pane: bar.paneItem(paneId)
    name: bar.host.paneLabels[paneId] || ""
    checked: pane ? pane.visible : false
    onClicked: {
        if (blocked) {
            bar.host.resolveProjectBlock()
            return
        }
        bar.togglePane(paneId)
    }
}
