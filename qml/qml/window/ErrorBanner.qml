import QtQuick
import QtQuick.Controls
import Vellora

// The one bar where failures reach the reader: a message, timed or kept
// until closed, and its close button.
Rectangle {
    id: errorBanner
    objectName: "errorBanner"

    property alias text: errorLabel.text

    // Puts one error into the banner for ten seconds; an empty message (a
    // service clearing its error) shows nothing.
    function show(prefix, message) {
        if (!message)
            return
        text = prefix ? qsTr("%1: %2").arg(prefix).arg(message) : message
        visible = true
        bannerHideTimer.restart()
    }

    // A message written without the timer; it stays until closed, until a
    // paper becomes ready, or until a running timer fires.
    function showUntimed(message) {
        // An empty reason would leave a red bar with only its close button.
        if (!message)
            return
        text = message
        visible = true
    }

    // A failure the reader must act on: it stays until closed or until its
    // cause is gone (hideIfShowing), whatever timer an earlier message started.
    function showKept(prefix, message) {
        if (!message)
            return ""
        text = prefix ? qsTr("%1: %2").arg(prefix).arg(message) : message
        visible = true
        bannerHideTimer.stop()
        return text
    }
    function hideIfShowing(shown) {
        if (visible && shown && text === shown)
            hide()
    }

    function hide() {
        visible = false
        bannerHideTimer.stop()
    }

    // A long message (one that names a file) wraps to a few lines instead of
    // losing its end. The label is given its width outright: a width that a
    // layout sets later leaves a wrapped text's height at one line, and the
    // lines below it would be cut by the window's edge.
    height: visible ? Math.max(36, Math.ceil(errorLabel.implicitHeight) + 16) : 0
    visible: false
    color: "#5a1f1f"

    Label {
        id: errorLabel
        objectName: "errorText"
        x: 12
        width: errorCloseBtn.x - x - 6
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        color: "#ffffff"
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    BannerCloseButton {
        id: errorCloseBtn
        objectName: "errorCloseBtn"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onClicked: errorBanner.hide()
    }

    Timer {
        id: bannerHideTimer
        objectName: "bannerHideTimer"
        interval: 10000
        onTriggered: errorBanner.visible = false
    }
}
