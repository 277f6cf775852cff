import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The batch actions under the paper list: the primary button that interprets
// the unread or close-reads the starred, and the menu of the actions on what
// the filters show.
RowLayout {
    objectName: "batchActions"

    // The libraryPane whose state and reasons the entries follow.
    required property Item libraryPane

    Layout.fillWidth: true
    Layout.margins: Theme.spaceS
    visible: libraryPane.showsList
    spacing: Theme.spaceXs

    AppButton {
        objectName: "batchPrimaryButton"
        Layout.fillWidth: true
        primary: true
        // The libraryPane is narrow and the label names a count: the text
        // gets the room the padding would take.
        leftPadding: Theme.spaceS
        rightPadding: Theme.spaceS
        text: libraryPane.primaryText()
        enabled: libraryPane.batchIdle && (analysisList.pendingWithFileCount > 0 || analysisList.deepPendingCount > 0)
        onClicked: libraryPane.runPrimary()
        HoverHandler {
            id: primaryHover
        }
        PlainToolTip {
            objectName: "batchPrimaryTip"
            visible: primaryHover.hovered && libraryPane.batchBlockedReason.length > 0
            text: libraryPane.batchBlockedReason
        }
    }
    AppButton {
        id: moreButton
        objectName: "batchMoreButton"
        text: qsTr("More…")
        leftPadding: Theme.spaceS
        rightPadding: Theme.spaceS
        onClicked: batchMenu.open()

        AppMenu {
            id: batchMenu
            objectName: "libraryBatchMenu"
            // Opens above the button that holds it, right edges aligned,
            // wide enough for the entries with their counts.
            y: -height
            x: moreButton.width - width
            width: Math.max(implicitWidth, 300)

            // The papers each run over what is shown would take up, worked
            // out once, while the menu shows (they walk the visible rows):
            // an entry names and starts the same papers, and a paper the run
            // would pass over is neither counted nor marked queued.
            readonly property var toInterpretShown: {
                analysisList.revision
                return visible ? analysisList.pendingAmong(analysisList.visibleItemIds()) : []
            }
            readonly property var toCloseReadShown: {
                analysisList.revision
                return visible ? analysisList.deepPendingAmong(analysisList.visibleItemIds()) : []
            }

            ReasonMenuItem {
                objectName: "batchInterpretShown"
                disabledReason: libraryPane.batchBlockedReason
                text: qsTr("Interpret what the filters show (%1)").arg(batchMenu.toInterpretShown.length)
                enabled: libraryPane.batchIdle && batchMenu.toInterpretShown.length > 0
                onTriggered: batchAnalysis.startItems(batchMenu.toInterpretShown, false)
            }
            MenuItem {
                objectName: "batchRetry"
                text: qsTr("Retry the %1 that failed").arg(batchAnalysis.failed)
                visible: batchAnalysis.failed > 0
                height: visible ? implicitHeight : 0
                enabled: !batchAnalysis.busy
                onTriggered: batchAnalysis.retryFailed()
            }
            MenuSeparator {}
            ReasonMenuItem {
                objectName: "batchCloseReadStarred"
                disabledReason: libraryPane.batchBlockedReason
                text: libraryPane.closeReadStarredText()
                enabled: libraryPane.batchIdle && analysisList.deepPendingCount > 0
                onTriggered: batchAnalysis.startDeepItems(libraryPane.starredToCloseRead(), false)
            }
            ReasonMenuItem {
                objectName: "batchCloseReadShown"
                disabledReason: libraryPane.batchBlockedReason
                text: qsTr("Close-read what the filters show (%1)").arg(batchMenu.toCloseReadShown.length)
                enabled: libraryPane.batchIdle && batchMenu.toCloseReadShown.length > 0
                onTriggered: batchAnalysis.startDeepItems(batchMenu.toCloseReadShown, false)
            }
            MenuSeparator {}
            ReasonMenuItem {
                objectName: "batchStarShown"
                disabledReason: libraryPane.writeBlockedReason
                text: qsTr("Star everything shown")
                enabled: analysisList.count > 0 && projects.canWrite
                onTriggered: analysisList.applyToRead(analysisList.visibleItemIds(), true)
            }
            ReasonMenuItem {
                objectName: "batchUnstarShown"
                disabledReason: libraryPane.writeBlockedReason
                text: qsTr("Unstar everything shown")
                enabled: analysisList.count > 0 && projects.canWrite
                onTriggered: analysisList.applyToRead(analysisList.visibleItemIds(), false)
            }
            ReasonMenuItem {
                objectName: "batchSetAsideShown"
                disabledReason: libraryPane.writeBlockedReason
                text: qsTr("Set everything shown aside")
                enabled: analysisList.count > 0 && projects.canWrite
                onTriggered: analysisList.applyExcluded(analysisList.visibleItemIds(), true)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "batchStop"
                text: qsTr("Stop the run")
                visible: batchAnalysis.busy
                height: visible ? implicitHeight : 0
                onTriggered: batchAnalysis.cancel()
            }
            ReasonMenuItem {
                objectName: "batchCheckPdfs"
                disabledReason: !libraryPane.signedIn ? qsTr("Sign in to change the library.")
                    : libraryPane.writeBlockedReason.length > 0 ? libraryPane.writeBlockedReason
                    : qsTr("A PDF transfer is in progress.")
                text: qsTr("Check PDFs are in the cloud")
                enabled: libraryPane.signedIn && projects.canWrite && !fileSync.busy
                onTriggered: fileSync.repairAttachments()
            }
        }
    }
}
