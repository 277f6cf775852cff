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
        Connections {
            target: auth
            function onSessionNoticeChanged() {
                reporter.sessionNoticeDue = true
                reporter.showSessionNotice()
            }
        },
        // The paper restored in their place clears the banner once it is
        // ready: the words said at the start wait for it.
        Connections {
            target: reporter.host ? reporter.host.paper : null
            enabled: reporter.tabsNoticeDue || reporter.sessionNoticeDue
            function onStatusChanged() {
                Qt.callLater(reporter.showTabsNotice)
                Qt.callLater(reporter.showSessionNotice)
            }
        }
    ]

    function restoringPaper() {
        const paper = host.paper
        return tabs.count > 0 && paper && paper.status !== PaperController.Ready
               && paper.status !== PaperController.Error
    }

    // Why the stored session was not resumed: it stays until closed or
    // until she signs in or out.
    property bool sessionNoticeDue: true
    property string sessionNoticeShown
    function showSessionNotice() {
        if (!sessionNoticeDue || restoringPaper())
            return
        sessionNoticeDue = false
        if (auth.sessionNotice.length > 0) {
            sessionNoticeShown = host.showKeptError(qsTr("Account"), auth.sessionNotice)
        } else if (sessionNoticeShown.length > 0) {
            host.hideErrorIfShowing(sessionNoticeShown)
            sessionNoticeShown = ""
        }
    }

    // The tabs held back at the start, said once the window is there and the
    // paper opened in their place has loaded; they stay until closed.
    property bool tabsNoticeDue: true
    function showTabsNotice() {
        if (!tabsNoticeDue || restoringPaper())
            return
        tabsNoticeDue = false
        if (tabs.notice.length > 0)
            host.showKeptError(qsTr("Open papers"), tabs.notice)
    }
    Component.onCompleted: {
        showTabsNotice()
        showSessionNotice()
    }
}
