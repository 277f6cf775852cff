import QtQuick
import QtQuick.Dialogs
import Vellora

// Asks where a paper's PDF is now, for a paper whose file moved before it
// went up; the file is checked to be that paper before it is taken.
FileDialog {
    id: dialog
    objectName: "locatePdfDialog"

    property string itemId

    function openFor(id) {
        itemId = id
        currentFolder = layoutSettings.chooserFolder("")
        open()
    }

    title: qsTr("Locate the PDF")
    fileMode: FileDialog.OpenFile
    nameFilters: [qsTr("PDF files (*.pdf)"), qsTr("All files (*)")]
    onAccepted: {
        layoutSettings.rememberChooserFolder(selectedFile)
        fileSync.locatePdf(itemId, selectedFile)
    }
}
