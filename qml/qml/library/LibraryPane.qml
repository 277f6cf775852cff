import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The current project's papers: a header with the counts and "+ Add", a
// full-text search field, the paper list (or the search hits) and the file
// transfer strip. It keeps no state of its own beyond the search: every value
// comes from the library services and every action calls them.
Rectangle {
    id: pane

    // Set by the pane row while a grip is dragged.
    property bool resizing: false

    // The last search hits and whether a search is in force.
    property var searchResults: []
    readonly property bool searching: searchField.text.trim().length > 0

    readonly property int totalPapers: libraryModel.count
    readonly property int visibleCount: libraryModel.count
    readonly property bool signedIn: auth.authenticated
    readonly property bool hasProject: projects.currentId.length > 0

    // The reader's paper is already an item of the project (re-read on every
    // change of the list or of the open paper).
    readonly property bool currentPaperAdded: libraryModel.count >= 0
        && paperController.paperId.length > 0
        && libraryModel.findByPaperId(paperController.paperId).length > 0
    readonly property bool canAdd: signedIn && projects.canWrite
        && paperController.status === PaperController.Ready && !currentPaperAdded

    // The project whose search the field holds; only a change of its value
    // clears the search.
    // Not a binding: it must still hold the old value when the change arrives.
    property string searchProjectId
    Component.onCompleted: searchProjectId = projects.currentId

    signal openRequested(string path)

    color: Theme.paneBg

    function titleText() {
        if (visibleCount === totalPapers)
            return qsTr("Library (%1)").arg(totalPapers)
        return qsTr("Library (%1 of %2)").arg(visibleCount).arg(totalPapers)
    }

    // The text shown when the visible list is empty, in order of precedence.
    function emptyText() {
        if (searching)
            return qsTr("No matches.")
        if (projects.libraryLockReason === "other-account")
            return qsTr("This library belongs to a different account. Sign in as that user to open it — papers you sync yourself will appear here.")
        if (projects.libraryLockReason === "signed-out" || !signedIn)
            return qsTr("Sign in to use the library.")
        if (!hasProject)
            return qsTr("Create or select a project.")
        if (totalPapers > 0)
            return qsTr("Nothing matches these filters.")
        return qsTr("No papers yet. Open a PDF, then click + Add.")
    }

    function runSearch() {
        searchResults = searching ? search.search(searchField.text) : []
    }

    function addCurrentPaper() {
        const source = paperController.pdfSource.toString()
        const id = libraryModel.addPaper(paperController.fileName, paperController.paperId, source)
        if (id.length === 0)
            return
        metadata.autoFill(id)
        fileSync.uploadPaper(id, source)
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
    Connections {
        target: fileSync
        function onOpenReady(url) {
            pane.openRequested(url)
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
                anchors.fill: parent
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 28
                anchors.rightMargin: Theme.spaceXs
                spacing: Theme.spaceXs

                Text {
                    objectName: "libraryTitle"
                    Layout.fillWidth: true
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
                    PlainToolTip {
                        visible: addButton.hovered
                        text: pane.currentPaperAdded ? qsTr("This paper is already in the project")
                                                     : qsTr("Add the current paper to this project")
                    }
                }
            }
        }

        AppTextField {
            id: searchField
            objectName: "librarySearchField"
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            placeholderText: search.available ? qsTr("Search the project library…")
                                              : qsTr("Search unavailable (no FTS5)")
            enabled: search.available && pane.hasProject
            onTextChanged: searchTimer.restart()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: paperList
                objectName: "libraryPaperList"
                anchors.fill: parent
                clip: true
                visible: !pane.searching && pane.visibleCount > 0
                model: libraryModel
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Keys.onPressed: event => { event.accepted = ScrollKeys.handle(event, paperList) }
                delegate: LibraryPaperRow {
                    width: ListView.view.width
                    open: pane.isOpenPaper(paperId, localPath)
                    onActivated: fileSync.openItem(itemId, localPath)
                    onMenuRequested: {
                        paperList.forceActiveFocus()
                        rowMenu.openFor(itemId, localPath)
                    }
                    onClicked: paperList.forceActiveFocus()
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
                        color: paperController.pdfSource.toString().length > 0
                               && paperController.isCurrentFile(hit.modelData.localPath)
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
                            width: hit.availableWidth
                            text: hit.modelData.snippet || ""
                            textFormat: Text.PlainText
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
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                color: Theme.dimText
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            visible: fileSync.status.length > 0
            color: Theme.headerBg

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spaceS
                anchors.rightMargin: Theme.spaceS
                spacing: Theme.spaceXs

                BusyIndicator {
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                    padding: 0
                    running: fileSync.busy
                    visible: fileSync.busy
                }
                Text {
                    id: transferText
                    Layout.fillWidth: true
                    text: fileSync.status
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                    elide: Text.ElideRight

                    HoverHandler {
                        id: transferHover
                    }
                    PlainToolTip {
                        visible: transferHover.hovered && transferText.truncated
                        text: fileSync.status
                    }
                }
            }
        }
    }

    Menu {
        id: rowMenu

        // Copied when the menu opens so that a reload of the list under an
        // open menu cannot make it act on another paper.
        property string itemId
        property string localPath

        function openFor(id, path) {
            itemId = id
            localPath = path
            popup()
        }

        MenuItem {
            text: qsTr("Open")
            onTriggered: fileSync.openItem(rowMenu.itemId, rowMenu.localPath)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "editMetadataEntry"
            text: qsTr("Edit metadata")
            onTriggered: metadataDialog.openFor(rowMenu.itemId)
        }
        MenuItem {
            text: qsTr("Remove from library")
            enabled: projects.canWrite
            onTriggered: libraryModel.removeItem(rowMenu.itemId)
        }
    }

    MetadataDialog {
        id: metadataDialog
    }
}
