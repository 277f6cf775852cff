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
    // The program's start: a pane wanted when the window is made is built
    // in the frames after the window's first, so the window shows sooner.
    // A pane first shown later is built at once: whoever shows it may use
    // it straight away.
    property bool buildAfterFirstFrame: false
    property bool builtAfterFirstFrame: buildAfterFirstFrame && wanted
    // Raised once the window's first frame is out. Until then such a pane
    // is not even read: reading it would compete with the frame.
    property bool firstFrameShown: false
    // True from the first moment the pane is visible; never reset.
    property bool everShown: false
    // Raised at the end of the slot's own completion.
    property bool completed: false
    property bool resizing: false
    property var split: null
    property var marker: null
    property real gripTop: 7
    // Set by the row when the window has no room for the pane's minimum
    // width: the pane stands as a narrow strip that names it, instead of a
    // sliver nobody can use. Its content stays built and keeps its state.
    property bool folded: false
    readonly property int foldedWidth: 28
    // The narrowest width at which the content's header keeps its title
    // whole and its controls in sight, as the content reports it.
    readonly property real contentMinimumWidth: item && item.minimumPaneWidth !== undefined
                                                ? item.minimumPaneWidth : 0

    signal reordered()
    // The reader clicked the folded strip: the pane wants its room back.
    signal unfoldRequested()

    readonly property url componentUrl: componentPath ? Qt.resolvedUrl("../" + componentPath + ".qml") : ""
    // Built at start, or from the first time it is shown on.
    readonly property bool wanted: buildAtStart || visible || everShown
    // Checked once, when the pane is first wanted (compiling a pane is a good
    // part of building it, and a hidden one need not cost the start): a
    // missing file is a property of the build, not of the run.
    readonly property bool available: {
        // Not before the slot is complete: while it is being made, its
        // bindings see "wanted" before they see that the pane waits for the
        // first frame, and a probe then would read the pane right away.
        if (!componentPath || !wanted || !completed)
            return false
        // Read with the pane after the first frame, off the window's thread;
        // a file the build left out shows as the loader's error instead.
        if (builtAfterFirstFrame)
            return true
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
    Component.onCompleted: {
        // Read once: only the panes of the start wait for the first frame.
        builtAfterFirstFrame = builtAfterFirstFrame
        markShown()
        completed = true
    }

    active: available && wanted && (!builtAfterFirstFrame || firstFrameShown)
    asynchronous: builtAfterFirstFrame
    source: available ? componentUrl : ""

    Binding {
        target: slot.item
        property: "resizing"
        value: slot.resizing
        when: slot.item !== null && slot.item.resizing !== undefined
        restoreMode: Binding.RestoreNone
    }

    // The faces below are made only while they show: every pane of the row
    // has them, and few panes ever need them.
    Loader {
        anchors.fill: parent
        active: slot.completed && slot.wanted && (!slot.available || slot.status === Loader.Error)
        sourceComponent: Rectangle {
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
    }

    Loader {
        anchors.fill: parent
        z: 101
        active: slot.folded
        sourceComponent: Rectangle {
            objectName: "foldedStrip"
            color: Theme.headerBg

            Label {
                anchors.centerIn: parent
                rotation: 90
                text: slot.label
                textFormat: Text.PlainText
                font.bold: true
                color: Theme.text
            }
            // Covers the content, so nothing behind the strip takes a click
            // or a wheel turn.
            MouseArea {
                id: stripArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: slot.unfoldRequested()
                onWheel: wheel => wheel.accepted = true
            }
            Loader {
                active: stripArea.containsMouse
                sourceComponent: PlainToolTip {
                    objectName: "foldedTip"
                    parent: stripArea
                    visible: true
                    text: qsTr("%1 is folded: the window is too narrow for every pane. Click to open it; another pane folds instead.")
                          .arg(slot.label)
                }
            }
        }
    }

    // Made once the pane is first shown: a hidden pane has no grip to drag.
    Loader {
        x: 4
        y: slot.gripTop
        z: 100
        active: slot.everShown
        visible: !slot.folded
        sourceComponent: DockGrip {
            pane: slot
            split: slot.split
            marker: slot.marker
            onReordered: slot.reordered()
        }
    }
}
