import QtQuick
import QtQuick.Controls
import Vellora

// What a start shows when it does not run on its profile (yet): the reader
// clicked the launcher and no window came. Either it waits for the run before
// it to end or to answer, or the running program does not answer, or it quits and has not
// ended, or it runs where this start cannot reach it, or another profile's run
// holds the settings folder, or a lock file that no program holds stands in
// the way.
ApplicationWindow {
    id: window

    // "waiting", "waitingForAnswer", "notAnswering", "stillQuitting", "otherMachine", "otherUser",
    // "startedAsOtherUser", "outOfReach", "unreachable", "settingsFolderInUse" or "lockFileInTheWay".
    property string problem: "notAnswering"
    // The lock file in the way, and why: "otherUser", "folder", "unreadable",
    // "unremovable" or "copied".
    property string lockFile
    property string obstacle
    // The run out of reach: its process as its lock names it, its machine
    // and the user it runs as.
    property string holderPid
    property string holderMachine
    property string holderUser
    // The user this start runs as, where the profile is another's.
    property string startUser
    // The settings folder that another profile's run holds.
    property string settingsFolder

    readonly property string message: {
        if (problem === "waiting")
            return qsTr("Waiting for the Vellora that used this profile to finish closing. Vellora starts as soon as it has ended.")
        if (problem === "waitingForAnswer")
            return qsTr("Waiting for the Vellora already running with this profile to answer: its window comes forward as soon as it does. Should it end instead, Vellora starts here.")
        if (problem === "otherMachine")
            return qsTr("Vellora cannot start: this profile is in use by Vellora on the computer %1 (process %2), which this start cannot reach. Close Vellora on that computer, then start it again here.").arg(holderMachine).arg(holderPid)
        if (problem === "otherUser")
            return qsTr("Vellora cannot start: this profile is in use by a Vellora that runs as the user %1 (process %2), for example one started with sudo, and its window cannot be brought forward from here. Close that Vellora, then start Vellora again as yourself.").arg(holderUser).arg(holderPid)
        if (problem === "startedAsOtherUser")
            return qsTr("Vellora cannot start as the user %1: this profile belongs to the user %2, whose Vellora (process %3) is already running with it, and its window cannot be brought forward from here. Switch to that window, and start Vellora as %2 rather than as %1, for example without sudo or su.").arg(startUser).arg(holderUser).arg(holderPid)
        if (problem === "unreachable")
            return holderPid === "0"
                    ? qsTr("Vellora is already running with this profile on this computer, in a sandbox whose processes this start cannot see, and this start cannot reach it to bring its window forward. Switch to its window; to start Vellora here instead, close that one first.")
                    : qsTr("Vellora is already running with this profile on this computer (process %1), but this start cannot reach it to bring its window forward: one of the two runs in a sandbox or in another session, with a temporary or runtime folder of its own. Switch to its window; to start Vellora here instead, close that one first.").arg(holderPid)
        if (problem === "outOfReach")
            return qsTr("Vellora cannot start: this profile is in use by the Vellora of process %1 on this computer, which this start cannot reach (the path of its connection would be too long). Switch to its window, or close it and start Vellora again.").arg(holderPid)
        if (problem === "settingsFolderInUse")
            return qsTr("Vellora cannot start: its settings folder %2 is in use by the Vellora of another profile (process %1), which keeps its data in another folder. Two profiles cannot share one settings folder: close that Vellora, or give this profile a settings folder of its own.").arg(holderPid).arg(settingsFolder)
        if (problem === "stillQuitting")
            return qsTr("The Vellora running with this profile is closing, but it is taking long to end. Wait until it has ended, or end it, then start Vellora again.")
        if (problem !== "lockFileInTheWay")
            return qsTr("Vellora is already running with this profile, but it does not answer. Wait a moment for its window, or end the running Vellora and start it again.")
        switch (obstacle) {
        case "otherUser":
            return qsTr("Vellora cannot start: its lock file %1, left by an earlier run, belongs to another user (a run with sudo leaves it so), and Vellora may not remove it. Remove that file, for example with sudo rm, then start Vellora again.").arg(lockFile)
        case "folder":
            return qsTr("Vellora cannot start: where its lock file belongs, there is a folder with files in it: %1. Move that folder elsewhere, then start Vellora again.").arg(lockFile)
        case "copied":
            return qsTr("Vellora cannot start: its lock file %1 was copied from the profile of a Vellora that is running, and Vellora may not remove it. A copy of a profile needs none of its lock files: remove that file, then start Vellora again.").arg(lockFile)
        case "unreadable":
            return qsTr("Vellora cannot start: its lock file %1, left by an earlier run, may not be read, and Vellora may not remove it. Remove that file, then start Vellora again.").arg(lockFile)
        }
        return qsTr("Vellora cannot start: its lock file %1, left by an earlier run, may not be removed, as its folder may not be changed. Remove that file, then start Vellora again.").arg(lockFile)
    }

    objectName: "profileInUseWindow"
    visible: true
    flags: Qt.Dialog
    title: "Vellora"
    width: 440
    // Known before the window shows, from the text wrapped at its final
    // width: a window manager keeps a fixed-size window at the size it first
    // had, so a height that a layout pass corrected later stayed cut.
    height: text.implicitHeight + Theme.spaceL + closeButton.implicitHeight + 2 * Theme.dialogPadding
    // Where the reader looks for the window that did not come.
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.dialogBg

    Label {
        id: text

        objectName: "profileInUseMessage"
        x: Theme.dialogPadding
        y: Theme.dialogPadding
        width: window.width - 2 * Theme.dialogPadding
        text: window.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.text
    }
    AppButton {
        id: closeButton

        objectName: "profileInUseClose"
        anchors.right: text.right
        y: text.y + text.implicitHeight + Theme.spaceL
        primary: true
        text: qsTr("Close")
        onClicked: window.close()
    }
}
