import QtQuick
import Vellora

// The services' failures, each put into the window's error banner under the
// name of what failed.
QtObject {
    id: reporter
    // The window: showError(prefix, message), showKeptError, hideErrorIfShowing.
    property var host: null
    // The outline failure on the banner, taken down once the outline is no longer failed.
    property string tocErrorShown

    readonly property list<QtObject> watchers: [
        Connections {
            target: translation
            function onLastErrorChanged() {
                reporter.host.showError(qsTr("Translation"), translation.lastError)
            }
        },
        Connections {
            target: toc
            function onStatusChanged() {
                if (toc.status === TocService.Failed) {
                    reporter.tocErrorShown = reporter.host.showKeptError(qsTr("TOC"), toc.lastError)
                } else if (reporter.tocErrorShown.length > 0) {
                    reporter.host.hideErrorIfShowing(reporter.tocErrorShown)
                    reporter.tocErrorShown = ""
                }
            }
        },
        Connections {
            target: vision
            function onStatusChanged() {
                if (vision.status === VisionService.Failed)
                    reporter.host.showError(qsTr("Vision"), vision.lastError)
            }
        },
        Connections {
            target: analysis
            function onNoteFailed(message) {
                reporter.host.showError(qsTr("Notes"), message)
            }
        },
        Connections {
            target: chat
            function onLastErrorChanged() {
                reporter.host.showError(qsTr("Chat"), chat.lastError)
            }
        },
        Connections {
            target: tabs
            function onNoticeChanged() {
                reporter.showTabsNotice()
            }
        }
    ]

    // The tabs held back at the start are said once the window is there.
    function showTabsNotice() {
        if (tabs.notice.length > 0)
            reporter.host.showError(qsTr("Open papers"), tabs.notice)
    }
    Component.onCompleted: showTabsNotice()
}
