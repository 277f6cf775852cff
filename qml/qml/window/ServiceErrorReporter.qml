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
                reporter.tabsNoticeDue = true
                reporter.showTabsNotice()
            }
        },
        // The paper restored in their place clears the banner once it is
        // ready: the tabs' word waits for it.
        Connections {
            target: reporter.host ? reporter.host.paper : null
            enabled: reporter.tabsNoticeDue
            function onStatusChanged() {
                Qt.callLater(reporter.showTabsNotice)
            }
        }
    ]

    // The tabs held back at the start, said once the window is there and the
    // paper opened in their place has loaded; they stay until closed.
    property bool tabsNoticeDue: true
    function showTabsNotice() {
        const paper = host.paper
        const restoring = tabs.count > 0 && paper && paper.status !== PaperController.Ready
                          && paper.status !== PaperController.Error
        if (!tabsNoticeDue || restoring)
            return
        tabsNoticeDue = false
        if (tabs.notice.length > 0)
            host.showKeptError(qsTr("Open papers"), tabs.notice)
    }
    Component.onCompleted: showTabsNotice()
}
