import QtQuick
import QtQuick.Controls
import Vellora

// A toolbar button: the icon carries the meaning, the tooltip the words
// (`name` on the first line, an optional `tip` on the second).
ToolButton {
    id: button

    property string name: ""
    property string tip: ""
    readonly property string label: tip.length > 0 ? name + "\n" + tip : name
    // Means something only inside a cloud project.
    property bool needsProject: false
    // Why the button cannot act; the tip's second line while it is disabled.
    property string disabledReason: ""
    readonly property bool signedIn: typeof auth !== "undefined" && auth.authenticated
    readonly property bool blocked: needsProject
                                    && !(signedIn && typeof projects !== "undefined" && projects.currentId.length > 0)
    readonly property string toolTipText: blocked
        ? (!signedIn ? qsTr("%1 — sign in first")
                     : typeof projects !== "undefined" && projects.list.length === 0
                       ? qsTr("%1 — create a project first")
                     : qsTr("%1 — choose a project first")).arg(name)
        : !enabled && disabledReason.length > 0 ? name + "\n" + disabledReason
        : label

    display: AbstractButton.IconOnly
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    icon.width: 18
    icon.height: 18
    icon.color: enabled && !blocked ? Theme.text : Theme.dimText

    // Made only while it shows: the toolbar holds a few dozen of these, and
    // a popup each would be built before the window's first frame.
    Loader {
        active: button.hovered && button.toolTipText.length > 0
        sourceComponent: PlainToolTip {
            objectName: "toolTip"
            parent: button
            visible: true
            text: button.toolTipText
        }
    }
    Accessible.name: name
}
