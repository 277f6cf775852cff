import QtCore
import QtQuick
import QtQuick.Dialogs
import Vellora

// The window's file choosers: open a PDF, export the extracted text, open a
// library folder. Each starts where the reader most likely wants to be.
Item {
    id: dialogs

    // The window: tabRow, paper, paneRow, showUntimedError().
    property var host: null

    function openPdf() { fileDialog.open() }
    function exportText() {
        // The paper's own name with the text suffix, beside the paper.
        const name = dialogs.host && dialogs.host.paper ? dialogs.host.paper.fileName : ""
        exportTextDialog.fileName = name.length > 0 ? name.replace(/\.pdf$/i, "") + ".txt" : ""
        exportTextDialog.currentFolder = dialogs.startFolder()
        exportTextDialog.open()
    }
    function openFolder() { openFolderDialog.open() }

    FileDialog {
        id: fileDialog
        objectName: "openPdfDialog"
        title: qsTr("Open PDF")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("PDF files (*.pdf)"), qsTr("All files (*)")]
        // The open paper's folder, else the home folder; never the folder
        // the program happened to be started from.
        currentFolder: dialogs.startFolder()
        onAccepted: {
            if (dialogs.host && dialogs.host.tabRow)
                dialogs.host.tabRow.openPaper(selectedFile)
        }
    }

    SaveFileDialog {
        id: exportTextDialog
        objectName: "exportTextDialog"
        title: qsTr("Export extracted text")
        defaultSuffix: "txt"
        onAccepted: {
            if (!dialogs.host.paper || !dialogs.host.paper.exportExtractedText(selectedFile))
                dialogs.host.showUntimedError(qsTr("Failed to write extracted text."))
        }
    }

    FolderDialog {
        id: openFolderDialog
        objectName: "openFolderDialog"
        title: qsTr("Open folder")
        currentFolder: dialogs.localFileUrl(library.currentFolder)
        onAccepted: {
            library.openFolder(selectedFolder)
            dialogs.host.paneRow.pane("folder").visible = true
        }
    }

    function startFolder() {
        const source = dialogs.host && dialogs.host.paper ? dialogs.host.paper.pdfSource.toString() : ""
        if (source.startsWith("file:"))
            return source.substring(0, source.lastIndexOf("/"))
        return StandardPaths.writableLocation(StandardPaths.HomeLocation)
    }

    // A local path as a file URL, each name escaped so that "#", "%", "?"
    // or a space in a folder name stay part of the path; the empty string
    // leaves the dialog's own default folder.
    function localFileUrl(path) {
        if (!path)
            return ""
        const parts = path.split("/").map((part, i) => i === 0 && /^[A-Za-z]:$/.test(part)
                                                       ? part : encodeURIComponent(part))
        const escaped = parts.join("/")
        return escaped.startsWith("/") ? "file://" + escaped : "file:///" + escaped
    }
}
