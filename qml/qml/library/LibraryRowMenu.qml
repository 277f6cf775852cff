import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The context menu of one paper of the library.
AppMenu {
    id: rowMenu
    objectName: "libraryRowMenu"

    // The libraryPane whose state and reasons the entries follow.
    required property Item libraryPane
    required property MetadataDialog metadataEditor

    // Copied when the menu opens so that a reload of the list under an
    // open menu cannot make it act on another paper.
    property string itemId
    property string paperId
    property string paperTitle
    property string localPath
    property string analysisState
    property string deepState
    property bool toRead
    property bool excluded

    function openFor(row) {
        itemId = row.itemId
        paperId = row.paperId
        paperTitle = row.title
        localPath = row.localPath
        analysisState = row.analysisState
        deepState = row.deepState
        toRead = row.toRead
        excluded = row.excluded
        popup()
    }

    MenuItem {
        objectName: "rowOpen"
        text: qsTr("Open")
        onTriggered: fileSync.openItem(rowMenu.itemId, rowMenu.localPath)
    }
    MenuSeparator {}
    ReasonMenuItem {
        objectName: "rowInterpret"
        disabledReason: libraryPane.batchBlockedReason
        text: rowMenu.analysisState === "done" ? qsTr("Interpret again") : qsTr("Interpret")
        enabled: libraryPane.batchIdle
        onTriggered: batchAnalysis.startItems([rowMenu.itemId], true)
    }
    ReasonMenuItem {
        objectName: "rowCloseRead"
        disabledReason: libraryPane.batchBlockedReason
        text: rowMenu.deepState === "done" ? qsTr("Close-read again") : qsTr("Close-read")
        enabled: libraryPane.batchIdle
        onTriggered: batchAnalysis.startDeepItems([rowMenu.itemId], rowMenu.deepState === "done")
    }
    MenuSeparator {}
    ReasonMenuItem {
        objectName: "rowStar"
        text: rowMenu.toRead ? qsTr("Remove the star") : qsTr("Star for a close read")
        enabled: projects.canWrite
        disabledReason: libraryPane.writeBlockedReason
        onTriggered: analysisList.setToRead(rowMenu.itemId, !rowMenu.toRead)
    }
    ReasonMenuItem {
        objectName: "rowSetAside"
        text: rowMenu.excluded ? qsTr("Bring back") : qsTr("Set aside")
        enabled: projects.canWrite
        disabledReason: libraryPane.writeBlockedReason
        onTriggered: analysisList.setExcluded(rowMenu.itemId, !rowMenu.excluded)
    }
    MenuSeparator {}
    ReasonMenuItem {
        objectName: "editMetadataEntry"
        text: qsTr("Edit metadata")
        enabled: projects.canWrite
        disabledReason: libraryPane.writeBlockedReason
        onTriggered: metadataEditor.openFor(rowMenu.itemId)
    }
    ReasonMenuItem {
        objectName: "rowRemove"
        text: qsTr("Remove from library")
        enabled: projects.canWrite
        disabledReason: libraryPane.writeBlockedReason
        onTriggered: libraryModel.removeItem(rowMenu.itemId)
    }
}
