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

    function exportText() {
        const name = dialogs.paperFileStem()
        exportTextDialog.fileName = name.length > 0 ? name + ".txt" : ""
        exportTextDialog.currentFolder = dialogs.startFolder()
        exportTextDialog.open()
    }
    function openPdf() {
        fileDialog.currentFolder = dialogs.startFolder()
        fileDialog.open()
    }

    // The paper as the reader knows it (its library title, else its file
    // name; a project paper's copy is named by a checksum), without ".pdf"
    // and without the characters file systems refuse.
    function paperFileStem() {
        const host = dialogs.host
        let name = host && host.paperDisplayName !== undefined ? host.paperDisplayName : ""
        if (!name && host && host.paper)
            name = host.paper.fileName
        return String(name || "").replace(/[\/\\:*?"<>|]/g, "").replace(/\.pdf$/i, "").trim()
    }
    function openFolder() { openFolderDialog.open() }

    FileDialog {
        id: fileDialog
        objectName: "openPdfDialog"
        title: qsTr("Open PDF")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("PDF files (*.pdf)"), qsTr("All files (*)")]
        onAccepted: {
            layoutSettings.rememberChooserFolder(selectedFile)
            if (dialogs.host && dialogs.host.tabRow)
                dialogs.host.tabRow.openPaper(selectedFile)
        }
    }

    SaveFileDialog {
        id: exportTextDialog
        objectName: "exportTextDialog"
        title: qsTr("Export extracted text")
        defaultSuffix: "txt"
        // The folder it offers comes from startFolder(), set on each opening.
        remembersFolder: false
        onAccepted: {
            if (!dialogs.host.paper || !dialogs.host.paper.exportExtractedText(selectedFile))
                dialogs.host.showUntimedError(qsTr("Failed to write extracted text."))
            else
                layoutSettings.rememberChooserFolder(selectedFile)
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

    // The folder last used, else the open paper's own, else home; never the
    // program's own data folder, nor the folder it was started from.
    function startFolder() {
        return layoutSettings.chooserFolder(dialogs.host && dialogs.host.paper ? dialogs.host.paper.pdfSource : "")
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
