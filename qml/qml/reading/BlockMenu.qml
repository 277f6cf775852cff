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
    property string rowText: ""
    property int rowPage: 0
    property string statusName: ""
    property int splitOffset: -1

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
        onTriggered: blockList.translateBlockRequested(rowMenu.row)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "splitItem"
        text: qsTr("Split here")
        enabled: rowMenu.splitOffset > 0
        onTriggered: blockList.model.splitBlock(rowMenu.row, rowMenu.splitOffset)
    }
    MenuItem {
        objectName: "mergePreviousItem"
        text: qsTr("Merge with previous")
        enabled: rowMenu.row > 0
        onTriggered: blockList.model.mergeWithNext(rowMenu.row - 1)
    }
    MenuItem {
        objectName: "mergeNextItem"
        text: qsTr("Merge with next")
        enabled: rowMenu.row < blockList.rowCount - 1
        onTriggered: blockList.model.mergeWithNext(rowMenu.row)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "deleteItem"
        text: qsTr("Delete paragraph")
        onTriggered: blockList.model.removeBlock(rowMenu.row)
    }
}
