import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The context menu of one paragraph: ask, translate, split, merge, delete.
Menu {
    id: rowMenu
    objectName: "blockMenu"

    // The list blockList whose model the entries edit.
    required property Item blockList

    property int row: -1
    // The paragraph pressed on, which the entries act on wherever the rows
    // have moved since (a split or a merge elsewhere, a new split arriving).
    property int blockId: -1
    property string rowText: ""
    property int rowPage: 0
    property string statusName: ""
    property int splitOffset: -1

    // The row of the paragraph pressed on now, or -1 once it is gone.
    function rowNow() {
        return blockList.model ? blockList.model.rowForBlockId(blockId) : -1
    }

    MenuItem {
        objectName: "askItem"
        text: qsTr("Ask AI about this")
        onTriggered: blockList.askInChatRequested(rowMenu.rowText, rowMenu.rowPage)
    }
    MenuItem {
        objectName: "translateItem"
        text: qsTr("Translate this paragraph")
        // Offered without a model too: the service then says what is missing.
        enabled: rowMenu.statusName !== "translating" && rowMenu.statusName !== "queued"
        onTriggered: {
            const at = rowMenu.rowNow()
            if (at >= 0)
                blockList.translateBlockRequested(at)
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "splitItem"
        text: qsTr("Split here")
        enabled: rowMenu.splitOffset > 0
        onTriggered: {
            const at = rowMenu.rowNow()
            if (at >= 0)
                blockList.model.splitBlock(at, rowMenu.splitOffset)
        }
    }
    MenuItem {
        objectName: "mergePreviousItem"
        text: qsTr("Merge with previous")
        enabled: rowMenu.row > 0
        onTriggered: {
            const at = rowMenu.rowNow()
            if (at > 0)
                blockList.model.mergeWithNext(at - 1)
        }
    }
    MenuItem {
        objectName: "mergeNextItem"
        text: qsTr("Merge with next")
        enabled: rowMenu.row < blockList.rowCount - 1
        onTriggered: {
            const at = rowMenu.rowNow()
            if (at >= 0)
                blockList.model.mergeWithNext(at)
        }
    }
    MenuSeparator {}
    MenuItem {
        objectName: "deleteItem"
        text: qsTr("Delete paragraph")
        onTriggered: {
            const at = rowMenu.rowNow()
            if (at >= 0)
                blockList.model.removeBlock(at)
        }
    }
}
