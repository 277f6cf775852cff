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
    // have moved since (a split or a merge elsewhere), and only while the
    // list still holds it.
    property int blockId: -1
    property string rowText: ""
    property int rowPage: 0
    property string statusName: ""
    property int splitOffset: -1

    // The row of the paragraph pressed on now, or -1 once it is gone: a new
    // split arriving while the menu is open holds other paragraphs under the
    // same numbers.
    function rowNow() {
        return blockList.model ? blockList.model.rowOfParagraph(blockId, rowText) : -1
    }

    // Acts on the paragraph pressed on where it is now; once it is gone,
    // nothing is done, and the reader is told.
    function withParagraph(act) {
        const at = rowNow()
        if (at < 0) {
            tellGone()
            return
        }
        act(at)
    }

    function tellGone() {
        blockList.menuNotice = qsTr("The paragraphs were replaced while the menu was open, and the one you pressed is no longer there, so nothing was changed. Right-click a paragraph again.")
    }

    onAboutToShow: blockList.menuNotice = ""

    // The menu does not stay open over a paragraph that a new split took away.
    Connections {
        target: rowMenu.opened && rowMenu.blockList.model ? rowMenu.blockList.model : null
        function onModelReset() {
            if (rowMenu.rowNow() >= 0)
                return
            rowMenu.close()
            rowMenu.tellGone()
        }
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
        onTriggered: rowMenu.withParagraph(at => blockList.translateBlockRequested(at))
    }
    MenuSeparator {}
    MenuItem {
        objectName: "splitItem"
        text: qsTr("Split here")
        enabled: rowMenu.splitOffset > 0
        onTriggered: rowMenu.withParagraph(at => blockList.model.splitBlock(at, rowMenu.splitOffset))
    }
    MenuItem {
        objectName: "mergePreviousItem"
        text: qsTr("Merge with previous")
        enabled: rowMenu.row > 0
        onTriggered: rowMenu.withParagraph(at => {
            if (at > 0)
                blockList.model.mergeWithNext(at - 1)
        })
    }
    MenuItem {
        objectName: "mergeNextItem"
        text: qsTr("Merge with next")
        enabled: rowMenu.row < blockList.rowCount - 1
        onTriggered: rowMenu.withParagraph(at => blockList.model.mergeWithNext(at))
    }
    MenuSeparator {}
    MenuItem {
        objectName: "deleteItem"
        text: qsTr("Delete paragraph")
        onTriggered: rowMenu.withParagraph(at => blockList.model.removeBlock(at))
    }
}
