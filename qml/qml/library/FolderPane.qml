import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vellora

// One local folder of PDFs as a tree: a click opens a PDF in the reader, the
// tick boxes gather PDFs (single files or whole sub-trees) that one batch
// import adds to the current project. Folder rows read the background scan's
// counts and settle when it lands; nothing here walks the disk.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: folderHeaderRow.Layout.minimumWidth + folderHeaderRow.anchors.leftMargin
                                             + folderHeaderRow.anchors.rightMargin

    // Set by the pane row while a grip is dragged.
    property bool resizing: false
    // The library's recorded path of the paper open in the reader, so that a
    // project paper playing from its blob file still marks its own row.
    property string openPaperPath: ""

    // The ticked PDFs are the folder model's: ticking thousands is one call.
    readonly property int selectedCount: library.tickedCount

    readonly property string activeFilePath: library.localFile(paperController.pdfSource)
    readonly property string activeFileName: paperController.fileName
    // Stored paths are compared as paths; an older entry may hold a file URL.
    readonly property string openPaperLocal: openPaperPath.startsWith("file:") ? library.localFile(openPaperPath)
                                                                               : openPaperPath
    readonly property bool canImport: auth.authenticated && projects.canWrite
    readonly property bool importing: importer.busy
    readonly property bool folderOpen: library.currentFolder.length > 0
    // What the last import came to, and each file it skipped or failed; kept
    // until the reader closes the report or starts another import.
    property string importReport
    property var importProblems: []

    // The open folder's count and truncation, re-read on every scan change.
    readonly property int allCount: library.scanRevision >= 0 && folderOpen
                                    ? library.pdfCountUnder(library.rootIndex()) : 0
    readonly property bool allTruncated: library.scanRevision >= 0 && folderOpen
                                         && library.scanTruncated(library.rootIndex())

    signal pdfChosen(url path)

    color: Theme.paneBg

    function selectPaths(paths, on) {
        library.tickPaths(paths, on)
    }

    function clearSelection() {
        library.clearTicks()
    }

    function selectedList() {
        return library.tickedPaths()
    }

    function allTip() {
        if (allTruncated)
            return qsTr("More than %1 PDFs in this folder — too many to select in one go. Pick a subfolder instead.")
                .arg(library.scanLimit)
        if (allCount === -1)
            return qsTr("Still counting the PDFs in this folder…")
        return qsTr("Select every PDF in this folder, subfolders included")
    }

    function statusText() {
        // The importer's status names the file and its place in the run.
        if (importing)
            return importer.status
        if (selectedCount > 0)
            return qsTr("%1 selected").arg(selectedCount)
        if (importReport.length > 0)
            return importReport
        return qsTr("Tick PDFs to add them to the library")
    }
    function closeImportReport() {
        importReport = ""
        importProblems = []
    }

    Connections {
        target: importer
        function onFinished() {
            pane.clearSelection()
            pane.importReport = importer.status
            pane.importProblems = importer.problems
        }
        function onProgressChanged() {
            if (importer.busy && pane.importReport.length > 0)
                pane.closeImportReport()
        }
        // A refusal before any file is read (no project, a read-only one).
        function onStatusChanged() {
            if (!importer.busy) {
                pane.importReport = importer.status
                pane.importProblems = []
            }
        }
    }

    SubtreeProxyModel {
        id: subtree
        sourceModel: library.model
        // Re-rooted whenever the open folder changes.
        rootIndex: {
            library.currentFolder
            return library.rootIndex()
        }
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        // As the pane may be built before it sits in the window.
        parentWindow: pane.Window.window
        title: qsTr("Open folder")
        currentFolder: pane.folderOpen ? library.fileUrl(library.rootIndex()) : ""
        onAccepted: library.openFolder(selectedFolder)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: folderHeaderRow
                anchors.fill: parent
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 28
                anchors.rightMargin: Theme.spaceXs
                spacing: Theme.spaceXs

                Text {
                    objectName: "folderTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: qsTr("Folder")
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                AppButton {
                    objectName: "folderOpenButton"
                    text: qsTr("Open…")
                    ghost: true
                    implicitHeight: 26
                    leftPadding: Theme.spaceS
                    rightPadding: Theme.spaceS
                    onClicked: folderDialog.open()
                }
                AppButton {
                    objectName: "folderCloseButton"
                    text: qsTr("Close")
                    ghost: true
                    implicitHeight: 26
                    leftPadding: Theme.spaceS
                    rightPadding: Theme.spaceS
                    enabled: pane.folderOpen
                    onClicked: library.close()
                }
            }
        }

        Text {
            objectName: "folderPath"
            Layout.fillWidth: true
            visible: pane.folderOpen
            text: library.currentFolder
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: Theme.dimText
            font.pixelSize: 10
            leftPadding: 12
            rightPadding: 12
            topPadding: 4
            bottomPadding: 4
        }

        Rectangle {
            Layout.fillWidth: true
            // The strip grows with the report of a finished run.
            Layout.preferredHeight: Math.max(34, folderStatus.implicitHeight + Theme.spaceS)
            visible: pane.folderOpen
            color: Theme.headerBg

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spaceS
                anchors.rightMargin: Theme.spaceXs
                spacing: Theme.spaceXs

                Text {
                    id: folderStatus
                    objectName: "folderStatus"
                    Layout.fillWidth: true
                    text: pane.statusText()
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: pane.importing ? Theme.accent : Theme.dimText
                    // Two short lines fit the strip of a narrow pane while
                    // a run goes; what a finished one came to is read whole.
                    wrapMode: Text.Wrap
                    maximumLineCount: pane.importing ? 2 : 8
                    lineHeight: 0.9
                    elide: Text.ElideRight
                }
                // The wrapper stays enabled so that the tooltip explains a
                // disabled button.
                Item {
                    implicitWidth: allButton.implicitWidth
                    implicitHeight: allButton.implicitHeight
                    visible: !pane.importing

                    AppButton {
                        id: allButton
                        objectName: "folderAllButton"
                        text: qsTr("All")
                        implicitHeight: 26
                        leftPadding: Theme.spaceS
                        rightPadding: Theme.spaceS
                        enabled: pane.allCount > 0 && !pane.allTruncated
                        onClicked: library.tick(library.currentFolder, true, true)
                    }
                    HoverHandler {
                        id: allHover
                    }
                    PlainToolTip {
                        objectName: "folderAllTip"
                        visible: allHover.hovered
                        text: pane.allTip()
                    }
                }
                AppButton {
                    objectName: "folderNoneButton"
                    text: qsTr("None")
                    implicitHeight: 26
                    leftPadding: Theme.spaceS
                    rightPadding: Theme.spaceS
                    visible: !pane.importing && pane.selectedCount > 0
                    onClicked: pane.clearSelection()
                }
                Item {
                    implicitWidth: actionButton.implicitWidth
                    implicitHeight: 26

                    AppButton {
                        id: actionButton
                        objectName: "folderActionButton"
                        anchors.fill: parent
                        primary: !pane.importing
                        leftPadding: Theme.spaceS
                        rightPadding: Theme.spaceS
                        text: pane.importing ? qsTr("Cancel") : qsTr("Add %1 →").arg(pane.selectedCount)
                        enabled: pane.importing || (pane.selectedCount > 0 && pane.canImport)
                        onClicked: {
                            if (pane.importing)
                                importer.cancel()
                            else
                                importer.importFiles(pane.selectedList())
                        }
                    }
                    HoverHandler {
                        id: actionHover
                    }
                    PlainToolTip {
                        objectName: "folderActionTip"
                        visible: actionHover.hovered
                        text: pane.canImport ? qsTr("Add the ticked PDFs to the current project's library and upload them")
                                             : qsTr("Sign in and pick a project you can write to")
                    }
                }
            }
        }

        Rectangle {
            objectName: "importReport"
            Layout.fillWidth: true
            Layout.preferredHeight: reportColumn.implicitHeight + 2 * Theme.spaceXs
            visible: pane.folderOpen && !pane.importing && pane.importProblems.length > 0
            color: Theme.cardBg

            ColumnLayout {
                id: reportColumn
                anchors.fill: parent
                anchors.margins: Theme.spaceXs
                anchors.leftMargin: Theme.spaceS
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Not added:")
                        font.pixelSize: 11
                        font.bold: true
                        color: Theme.danger
                    }
                    AppButton {
                        objectName: "importReportClose"
                        text: "✕"
                        ghost: true
                        implicitHeight: 20
                        leftPadding: Theme.spaceXs
                        rightPadding: Theme.spaceXs
                        onClicked: pane.closeImportReport()
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(problemColumn.implicitHeight, 96)
                    clip: true
                    contentWidth: availableWidth

                    Column {
                        id: problemColumn
                        width: parent.width
                        Repeater {
                            objectName: "importProblems"
                            model: pane.importProblems
                            Text {
                                required property string modelData
                                width: problemColumn.width
                                // File names come from the disk.
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                color: Theme.text
                            }
                        }
                    }
                }
            }
        }

        TreeView {
            id: tree
            objectName: "folderTree"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: pane.folderOpen
            clip: true
            model: pane.folderOpen ? subtree : null
            // Rows are recycled: every listing, sort and scroll would
            // otherwise make a screen of them anew. A row follows its entry's
            // path (FolderTreeRow), so it never keeps a sibling's.
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            columnWidthProvider: column => column === 0 ? tree.width : 0
            ScrollBar.vertical: ScrollBar {}

            delegate: FolderTreeRow {
                folderPane: pane
                proxy: subtree
                onMenuRequested: node => rowMenu.openFor(node)
            }
        }

        Text {
            objectName: "folderEmptyText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: Theme.spaceL
            visible: !pane.folderOpen
            text: qsTr("Click \"Open…\" to choose a folder of PDFs.")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            color: Theme.dimText
        }
    }

    AppMenu {
        id: rowMenu
        objectName: "folderRowMenu"

        // Copied when the menu opens: it acts on the row's entry.
        property string path
        property bool isDir: false
        property bool truncated: false
        property int pdfCount: 0
        readonly property bool hasPdfs: pdfCount > 0 && !truncated

        function openFor(node) {
            path = node.path
            isDir = node.isDir
            truncated = node.truncated
            pdfCount = node.count
            popup()
        }

        function selectText() {
            if (!isDir)
                return qsTr("Select this PDF")
            if (truncated)
                return qsTr("Too many PDFs here to select at once")
            if (pdfCount === -1)
                return qsTr("Counting PDFs…")
            return qsTr("Select all PDFs here")
        }

        MenuItem {
            objectName: "folderMenuSelect"
            text: rowMenu.selectText()
            enabled: rowMenu.hasPdfs
            onTriggered: library.tick(rowMenu.path, rowMenu.isDir, true)
        }
        MenuItem {
            objectName: "folderMenuDeselect"
            text: rowMenu.isDir ? qsTr("Deselect all PDFs here") : qsTr("Deselect this PDF")
            enabled: rowMenu.hasPdfs
            onTriggered: library.tick(rowMenu.path, rowMenu.isDir, false)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "folderMenuAdd"
            text: qsTr("Add to library")
            enabled: pane.canImport && !pane.importing && rowMenu.hasPdfs
            onTriggered: importer.importFiles(library.pdfsToTick(rowMenu.path, rowMenu.isDir))
        }
    }
}
