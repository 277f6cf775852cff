import QtQuick
import QtQuick.Controls
import Vellora

// What changed in the program, in the interface's language. Closing it, in
// any way, stamps the running version as seen.
AppDialog {
    id: dialog

    function loadChangelog() {
        const text = layoutSettings.readChangelog(settings.uiLanguage)
        body.text = text.length > 0 ? text : qsTr("(changelog unavailable)")
    }

    title: qsTr("What's new in v%1").arg(settings.appVersion)
    standardButtons: Dialog.Close
    width: parent ? Math.min(parent.width - 80, 640) : 640
    height: parent ? Math.min(parent.height - 80, 520) : 520
    // The text carries its own inset, so it scrolls right up to the
    // header's rule.
    padding: 0
    topPadding: 0

    onAboutToShow: loadChangelog()
    onClosed: {
        if (typeof layoutSettings !== "undefined" && layoutSettings)
            layoutSettings.setLastSeenVersion(settings.appVersion)
    }

    contentItem: Flickable {
        id: scroll
        objectName: "scroll"
        focus: true
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Keys.onPressed: event => ScrollKeys.handle(event, scroll)
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            active: true
        }

        TextArea {
            id: body
            objectName: "body"
            width: scroll.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WordWrap
            textFormat: TextEdit.MarkdownText
            background: null
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: Theme.onAccent
            font.pixelSize: 13
            leftPadding: Theme.spaceXl
            rightPadding: Theme.spaceXl
            topPadding: Theme.spaceL
            bottomPadding: Theme.spaceL
        }
    }
}
