import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The current project's papers with what has been made of them: a header
// with the counts and "+ Add", a full-text search field, the filters and a
// one-line summary, the batch progress, the paper list (or the search hits),
// the batch actions, which act on what the filters show, and the file
// transfer strip. It keeps no state of its own beyond the search: every value
// comes from the services and every action calls them.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: libraryHeaderRow.Layout.minimumWidth + libraryHeaderRow.anchors.leftMargin
                                             + libraryHeaderRow.anchors.rightMargin

    // Set by the pane row while a grip is dragged.
    property bool resizing: false

    // What the last "+ Add" has to say; cleared when another paper or
    // project comes.
    property string addNotice: ""
    Connections {
        target: paperController
        function onPdfSourceChanged() {
            pane.addNotice = ""
        }
    }

    // The last search hits and whether a search is in force.
    property var searchResults: []
    readonly property bool searching: searchField.text.trim().length > 0

    readonly property int totalPapers: analysisList.totalPapers
    readonly property int visibleCount: analysisList.count
    readonly property bool batchIdle: batchAnalysis.canRun && !batchAnalysis.busy
    readonly property bool showsList: !searching && totalPapers > 0
    readonly property bool signedIn: auth.authenticated
    readonly property bool hasProject: projects.currentId.length > 0
    // Why the library file could not be used, and why the last sync failed.
    property string storeError: libraryDb.openError
    property string syncError: sync.lastError
    // Whether the next sync tries again what failed, the changes held back
    // waiting here meanwhile.
    property bool syncErrorRetried: sync.lastErrorRetried
    // A sync request the server keeps waiting, and for how long.
    property bool syncWaiting: sync.waitingForServer
    property int syncWaitedSeconds: sync.waitedSeconds
    // The sync error the reader closed; a different one shows again.
    property string closedSyncError

    // The reader's paper is already an item of the project (re-read on every
    // change of the list or of the open paper).
    readonly property bool currentPaperAdded: libraryModel.count >= 0
        && paperController.paperId.length > 0
        && libraryModel.findByPaperId(paperController.paperId).length > 0
    // Why the library cannot be changed here; empty when it can. The
    // service translates it when it is read; the engine reads again only
    // bindings that translate, so this one passes the text through
    // qsTranslate (which finds no entry for it and gives it back as it is)
    // to be read again, in the new language, when the language changes.
    readonly property string writeBlockedReason: qsTranslate("ProjectController", projects.writeBlockedReason)
    // Why no interpretation run can start here; empty when one can.
    readonly property string batchBlockedReason: batchAnalysis.busy ? qsTr("A run is in progress.")
        : batchAnalysis.canRun ? ""
        : runBlockedReason
    // Why no run can start, the run itself aside: a signed-out owner's
    // remembered role still reads as writable, so the missing account is
    // named before the model is blamed.
    readonly property string runBlockedReason: writeBlockedReason.length > 0 ? writeBlockedReason
        : settings.isConfigured && !signedIn ? qsTr("Sign in to change the library.")
        : qsTr("No model is configured for interpretations.")
    readonly property bool canAdd: signedIn && projects.canWrite
        && paperController.status === PaperController.Ready && !currentPaperAdded

    // The project whose search the field holds; only a change of its value
    // clears the search.
    // Not a binding: it must still hold the old value when the change arrives.
    property string searchProjectId
    Component.onCompleted: searchProjectId = projects.currentId

    color: Theme.paneBg

    function titleText() {
        // While searching the list shows the hits, and the count follows it.
        if (searching)
            return qsTr("Library (%1 of %2)").arg(searchResults.length).arg(totalPapers)
        if (visibleCount === totalPapers)
            return qsTr("Library (%1)").arg(totalPapers)
        return qsTr("Library (%1 of %2)").arg(visibleCount).arg(totalPapers)
    }

    // The text shown when the visible list is empty, in order of precedence.
    function emptyText() {
        if (searching)
            return qsTr("No matches.")
        // An unusable library file is why the list is empty, whatever else holds.
        if (storeError.length > 0)
            return storeError
        if (projects.libraryLockReason === "other-account")
            return qsTr("This library belongs to a different account. Sign in as that user to open it — papers you sync yourself will appear here.")
        if (projects.libraryLockReason === "signed-out" || !signedIn)
            return qsTr("Sign in to use the library.")
        if (!hasProject)
            return qsTr("Create or select a project.")
        if (totalPapers > 0)
            return qsTr("Nothing matches these filters.")
        // A reader of the project cannot add one: do not ask them to.
        if (!projects.canWrite)
            return qsTr("No papers in this project yet. Its owners and editors add them.")
        return qsTr("No papers yet. Open a PDF, then click + Add.")
    }

    function summaryText() {
        let text = qsTr("%1 interpreted · %2 not read · %3 close-read · %4 starred")
            .arg(analysisList.interpretedCount).arg(analysisList.pendingCount)
            .arg(analysisList.deepDoneCount).arg(analysisList.toReadCount)
        if (analysisList.failedCount > 0)
            text += qsTr(" · %1 failed").arg(analysisList.failedCount)
        if (analysisList.excludedCount > 0)
            text += qsTr(" · %1 set aside").arg(analysisList.excludedCount)
        return text
    }

    // Unread papers without a PDF cannot be interpreted: the button counts
    // and starts only the others.
    function primaryText() {
        if (analysisList.pendingWithFileCount > 0)
            return qsTr("Interpret the %1 unread").arg(analysisList.pendingWithFileCount)
        if (analysisList.deepPendingCount > 0)
            return qsTr("Close-read the %1 starred").arg(analysisList.deepPendingCount)
        if (analysisList.pendingCount > 0)
            return qsTr("The unread papers have no PDF")
        return qsTr("Everything is interpreted")
    }
    // Why the primary button is off, or what it leaves out; empty when nothing needs saying.
    function primaryHint() {
        if (!batchAnalysis.canRun)
            return pane.runBlockedReason
        const withoutFile = analysisList.pendingCount - analysisList.pendingWithFileCount
        if (withoutFile > 0)
            return qsTr("%1 unread papers have no PDF on this computer and are left out.").arg(withoutFile)
        return ""
    }
    function starredToCloseRead() {
        return analysisList.deepPendingAmong(analysisList.toReadItemIds())
    }
    function closeReadStarredText() {
        if (analysisList.deepPendingCount > 0)
            return qsTr("Close-read the %1 starred").arg(analysisList.deepPendingCount)
        if (analysisList.toReadCount > 0)
            return qsTr("The starred papers are close-read")
        return qsTr("Star papers to close-read them")
    }

    function runPrimary() {
        if (analysisList.pendingWithFileCount > 0)
            batchAnalysis.startPending()
        else
            batchAnalysis.startDeepItems(starredToCloseRead(), false)
    }

    function runSearch() {
        if (!searching) {
            searchResults = []
            return
        }
        const hits = search.search(searchField.text)
        // Set-aside papers stay out of the hits as they stay out of the list,
        // unless the state filter asks for them.
        const setAside = analysisList.hideExcluded ? analysisList.excludedItemIds() : []
        searchResults = setAside.length > 0 ? hits.filter(hit => setAside.indexOf(hit.itemId) < 0) : hits
    }

    // Only a paper just added has its first page looked up: one already in
    // the library keeps the fields its readers gave it, and takes this file
    // only as the PDF it lacks.
    function addCurrentPaper() {
        const source = paperController.pdfSource.toString()
        const added = libraryModel.addPaperOrFind(paperController.fileName, paperController.paperId, source)
        if (added.itemId.length === 0)
            return
        if (!added.added && !added.pdfWanted) {
            addNotice = qsTr("This paper is already in the library; nothing was changed.")
            const row = analysisList.visibleItemIds().indexOf(added.itemId)
            if (row >= 0)
                paperList.positionViewAtIndex(row, ListView.Contain)
            return
        }
        if (added.pdfWanted) {
            addNotice = qsTr("This paper was already in the library without its PDF; the PDF is uploaded from this file.")
        } else {
            addNotice = ""
            metadata.autoFill(added.itemId)
        }
        fileSync.uploadPaper(added.itemId, source)
    }

    // The index wraps each matched term of a snippet in U+FDD0 and U+FDD1,
    // two characters text never holds, so brackets of a citation stay as
    // written. The snippet is indexed text, so it is escaped first and only
    // those pairs become emphasis.
    function snippetMarkup(snippet) {
        const escaped = String(snippet || "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        return escaped.replace(/\uFDD0([^\uFDD0\uFDD1]*)\uFDD1/g, "<b>$1</b>").replace(/[\uFDD0\uFDD1]/g, "")
    }

    function isOpenPaper(paperId, localPath) {
        // Read so that the test runs again when the reader's paper changes.
        const source = paperController.pdfSource
        if (paperId.length > 0 && paperId === paperController.paperId)
            return true
        return localPath.length > 0 && source.toString().length > 0 && paperController.isCurrentFile(localPath)
    }

    Connections {
        target: projects
        function onCurrentChanged() {
            if (projects.currentId === pane.searchProjectId)
                return
            pane.searchProjectId = projects.currentId
            pane.addNotice = ""
            searchField.clear()
            searchTimer.stop()
            pane.searchResults = []
        }
    }
    Connections {
        target: sync
        function onProjectSynced(projectId) {
            // A sync may have changed the index under the hits.
            if (pane.searching)
                pane.runSearch()
        }
    }

    Timer {
        id: searchTimer
        interval: 250
        onTriggered: pane.runSearch()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: libraryHeaderRow
                anchors.fill: parent
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 28
                anchors.rightMargin: Theme.spaceXs
                spacing: Theme.spaceXs

                Text {
                    objectName: "libraryTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: pane.titleText()
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                BusyIndicator {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    running: sync.syncing
                    visible: sync.syncing
                }
                AppButton {
                    id: addButton
                    objectName: "libraryAddButton"
                    text: qsTr("+ Add")
                    ghost: true
                    implicitHeight: 26
                    enabled: pane.canAdd
                    onClicked: pane.addCurrentPaper()
                    HoverHandler {
                        id: addHover
                    }
                    PlainToolTip {
                        visible: addHover.hovered
                        text: !pane.signedIn ? qsTr("Sign in to change the library.")
                            : pane.writeBlockedReason.length > 0 ? pane.writeBlockedReason
                            : pane.currentPaperAdded ? qsTr("This paper is already in the project")
                            : paperController.status !== PaperController.Ready ? qsTr("Open a paper to add it")
                            : qsTr("Add the current paper to this project")
                    }
                }
            }
        }

        // A change the library file could not take: it stays in view until
        // the reader dismisses it. Edits the server refused are the set-aside
        // list's to show.
        Rectangle {
            objectName: "syncNotice"
            Layout.fillWidth: true
            Layout.preferredHeight: noticeRow.implicitHeight + 2 * Theme.spaceXs
            visible: sync.notice.length > 0
            color: Theme.headerBg

            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.leftMargin: Theme.spaceS
                anchors.rightMargin: Theme.spaceXs
                spacing: Theme.spaceXs

                Text {
                    objectName: "syncNoticeText"
                    Layout.fillWidth: true
                    text: sync.notice
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "syncNoticeDismiss"
                    text: "✕"
                    ghost: true
                    implicitHeight: 22
                    leftPadding: Theme.spaceXs
                    rightPadding: Theme.spaceXs
                    onClicked: sync.dismissNotice()
                    PlainToolTip {
                        visible: parent.hovered
                        text: qsTr("Dismiss")
                    }
                }
            }
        }

        Label {
            objectName: "libraryAddNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceXs
            Layout.topMargin: Theme.spaceXs
            visible: pane.addNotice.length > 0
            text: pane.addNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.dimText
        }

        // Sync is not stuck for nothing: the server is slow to answer, and
        // the cycle goes on by itself once it does (or gives up and says so).
        Label {
            objectName: "syncWaitingLabel"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceXs
            Layout.topMargin: Theme.spaceXs
            visible: pane.syncWaiting
            text: qsTr("Waiting for the server… %1 s").arg(pane.syncWaitedSeconds)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.dimText
        }

        SetAsideStrip {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spaceXs
            // Room for a few whole rows on a laptop screen; the papers keep
            // the rest.
            maximumListHeight: Math.max(160, pane.height * 0.45)
        }

        RowLayout {
            objectName: "syncErrorStrip"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceXs
            Layout.topMargin: Theme.spaceXs
            visible: pane.syncError.length > 0 && pane.syncError !== pane.closedSyncError
            spacing: Theme.spaceXs

            Label {
                objectName: "syncErrorLabel"
                Layout.fillWidth: true
                // Only a failure the next sync tries again keeps changes here
                // to be sent later; any other says all there is itself.
                text: pane.storeError.length > 0 || !pane.syncErrorRetried ? pane.syncError
                    : qsTr("Not synced: %1. Your changes stay on this computer and are sent at the next sync.")
                          .arg(pane.syncError.replace(/\.$/, ""))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.danger
            }
            AppButton {
                objectName: "syncErrorClose"
                text: "✕"
                ghost: true
                implicitHeight: 20
                leftPadding: Theme.spaceXs
                rightPadding: Theme.spaceXs
                onClicked: pane.closedSyncError = pane.syncError
            }
        }

        AppTextField {
            id: searchField
            objectName: "librarySearchField"
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            placeholderText: pane.storeError.length > 0 ? qsTr("Search unavailable: the library file cannot be used.")
                : search.available ? qsTr("Search the project library…")
                : qsTr("Search unavailable (no FTS5)")
            enabled: search.available && pane.hasProject && pane.storeError.length === 0
            onTextChanged: searchTimer.restart()
        }

        LibraryFilters {
            visible: pane.showsList
        }

        Text {
            objectName: "librarySummary"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceS
            Layout.bottomMargin: Theme.spaceXs
            visible: pane.showsList
            text: pane.summaryText()
            font.pixelSize: 11
            color: Theme.dimText
            wrapMode: Text.Wrap
        }

        BatchProgress {}

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: paperList
                objectName: "libraryPaperList"
                anchors.fill: parent
                clip: true
                visible: !pane.searching && pane.visibleCount > 0
                model: analysisList
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Keys.onPressed: event => { event.accepted = ScrollKeys.handle(event, paperList) }
                delegate: LibraryPaperRow {
                    id: paperRow
                    width: ListView.view.width
                    open: pane.isOpenPaper(paperId, localPath)
                    onActivated: fileSync.openItem(itemId, localPath)
                    onMenuRequested: {
                        paperList.forceActiveFocus()
                        rowMenu.openFor(paperRow)
                    }
                    onClicked: paperList.forceActiveFocus()
                    onStarToggled: analysisList.setToRead(itemId, !toRead)
                    onLocateRequested: {
                        const dialog = locateDialog.get()
                        if (dialog)
                            dialog.openFor(itemId)
                    }
                }
            }

            ListView {
                id: hitList
                objectName: "librarySearchHits"
                anchors.fill: parent
                clip: true
                visible: pane.searching && pane.searchResults.length > 0
                model: pane.searching ? pane.searchResults : []
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: hit
                    required property var modelData
                    width: ListView.view.width
                    height: 54
                    onClicked: fileSync.openItem(modelData.itemId, modelData.localPath)
                    background: Rectangle {
                        color: pane.isOpenPaper("", String(hit.modelData.localPath || ""))
                               ? Theme.activeRow : (hit.hovered ? Theme.hover : "transparent")
                    }
                    contentItem: Column {
                        spacing: 2
                        Text {
                            objectName: "hitTitle"
                            width: hit.availableWidth
                            text: hit.modelData.title ? hit.modelData.title : qsTr("(untitled)")
                            textFormat: Text.PlainText
                            font.bold: true
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "hitSnippet"
                            width: hit.availableWidth
                            text: pane.snippetMarkup(hit.modelData.snippet)
                            textFormat: Text.StyledText
                            font.pixelSize: 11
                            color: Theme.dimText
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Text {
                objectName: "libraryEmptyText"
                anchors.fill: parent
                anchors.margins: Theme.spaceL
                visible: !paperList.visible && !hitList.visible
                text: pane.emptyText()
                // The store's error names the file's path.
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                color: pane.storeError.length > 0 && !pane.searching ? Theme.danger : Theme.dimText
            }
        }

        LibraryBatchActions {
            libraryPane: pane
        }

        // A disabled button does not take hover, so why it is off is said in the pane.
        Text {
            objectName: "batchHint"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceS
            Layout.bottomMargin: Theme.spaceXs
            visible: pane.showsList && !batchAnalysis.busy && text.length > 0
            text: pane.primaryHint()
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.dimText
            wrapMode: Text.Wrap
        }

        FileTransferStrip {}
    }

    LibraryRowMenu {
        id: rowMenu
        libraryPane: pane
        metadataEditor: metadataDialog
    }

    MetadataDialog {
        id: metadataDialog
    }

    // The file chooser, with the dialogs module it needs, is read only when
    // a paper asks for its file.
    LazyObject {
        id: locateDialog
        host: pane
        source: Qt.resolvedUrl("LocatePdfDialog.qml")
    }
}
