import QtQuick
import Vellora

// The services' failures, each put into the window's error banner under the
// name of what failed.
QtObject {
    id: reporter
    // The window: showError(prefix, message).
    property var host: null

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
                if (toc.status === TocService.Failed)
                    reporter.host.showError(qsTr("TOC"), toc.lastError)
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
        }
    ]
}
