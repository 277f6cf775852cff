import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Window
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

    // The picture the button shows: a window whose start waits for its
    // first frame (firstFramePending) gets the toolbar's pictures after that
    // frame, decoding some thirty SVG files being no part of it. Until then
    // a blank picture of the icon's size holds the icon's place, so the
    // toolbar lays out the same with or without the pictures.
    readonly property url shownIconSource: !Window.window || Window.window.firstFramePending !== true
                                           ? icon.source : "qrc:/icons/icon-placeholder.png"

    contentItem: IconLabel {
        objectName: "toolIconLabel"
        spacing: button.spacing
        mirrored: button.mirrored
        display: button.display
        icon.source: button.shownIconSource
        icon.width: button.icon.width
        icon.height: button.icon.height
        icon.color: button.icon.color
        text: button.text
        font: button.font
        color: button.palette.buttonText
    }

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
