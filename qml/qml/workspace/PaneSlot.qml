import QtQuick
import QtQuick.Controls
import Vellora

// One pane of the pane row whose content is a component of another part of
// the program, loaded by name. A pane that is built on first show stays
// built once shown; a component this build does not contain leaves an
// honest empty pane instead of a stand-in.
Loader {
    id: slot

    // The pane's component as folder and type name within the module, e.g.
    // "reading/BlockList".
    property string componentPath
    property string label
    // Built at window creation whether shown or not.
    property bool buildAtStart: false
    // True from the first moment the pane is visible; never reset.
    property bool everShown: false
    property bool resizing: false
    property var split: null
    property var marker: null
    property real gripTop: 7

    signal reordered()

    readonly property url componentUrl: componentPath ? Qt.resolvedUrl("../" + componentPath + ".qml") : ""
    // Built at start, or from the first time it is shown on.
    readonly property bool wanted: buildAtStart || visible || everShown
    // Checked once, when the pane is first wanted (compiling a pane is a good
    // part of building it, and a hidden one need not cost the start): a
    // missing file is a property of the build, not of the run.
    readonly property bool available: {
        if (!componentPath || !wanted)
            return false
        const probe = Qt.createComponent(componentUrl, Component.PreferSynchronous)
        const ok = probe.status === Component.Ready
        // A file that exists but does not load is a fault worth a log line;
        // only a file the build left out is silent.
        if (probe.status === Component.Error && !probe.errorString().includes("No such file"))
            console.warn("Pane " + componentPath + " cannot be built: " + probe.errorString())
        probe.destroy()
        return ok
    }

    function markShown() {
        if (visible)
            everShown = true
    }

    onVisibleChanged: markShown()
    Component.onCompleted: markShown()

    active: available && wanted
    asynchronous: false
    source: available ? componentUrl : ""

    Binding {
        target: slot.item
        property: "resizing"
        value: slot.resizing
        when: slot.item !== null && slot.item.resizing !== undefined
        restoreMode: Binding.RestoreNone
    }

    Rectangle {
        anchors.fill: parent
        visible: !slot.available
        color: Theme.paneBg

        Label {
            objectName: "unavailableLabel"
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spaceL
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.dimText
            text: qsTr("%1: not available in this version.").arg(slot.label)
        }
    }

    DockGrip {
        x: 4
        y: slot.gripTop
        pane: slot
        split: slot.split
        marker: slot.marker
        onReordered: slot.reordered()
    }
}
