import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The current project's changes that did not reach it (refused by the
// server, or the side of a conflict that was not kept): each says what
// happened, shows what the project holds now in its place, and can be taken
// back (written over that and sent again) or let go. Hidden while there are
// none.
ColumnLayout {
    id: strip
    objectName: "setAsideStrip"

    readonly property var edits: sync.setAside
    // The list grows with its rows up to this, and scrolls past it.
    property real maximumListHeight: 160

    visible: edits.count > 0
    spacing: Theme.spaceXs

    Label {
        objectName: "setAsideTitle"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spaceS
        text: qsTr("Edits not saved (%1)").arg(strip.edits.count)
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.text
    }

    Label {
        objectName: "setAsideExplanation"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spaceS
        Layout.rightMargin: Theme.spaceXs
        text: qsTr("Kept on this computer only. Restore puts one back into the project, Discard lets it go.")
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.dimText
    }

    Label {
        objectName: "setAsideStatus"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spaceS
        visible: text.length > 0
        text: strip.edits.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.danger
    }

    // Carries a copied edit to the clipboard; never shown.
    TextEdit {
        id: clipboardText
        objectName: "setAsideClipboard"
        visible: false
        textFormat: TextEdit.PlainText
    }

    ListView {
        id: list
        objectName: "setAsideList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, strip.maximumListHeight)
        clip: true
        model: strip.edits.entries
        spacing: Theme.spaceS
        boundsBehavior: Flickable.StopAtBounds
        // Past its height the list says it scrolls, and its rows make room
        // for the bar.
        readonly property bool scrolls: contentHeight > strip.maximumListHeight
        ScrollBar.vertical: ScrollBar {
            id: listBar
            policy: list.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // The texts of a row take the pane's whole width and its buttons a
        // line of their own: beside the buttons the texts would wrap after a
        // few words.
        delegate: ColumnLayout {
            id: row
            objectName: "setAsideRow"
            required property var modelData
            required property int index
            width: ListView.view.width - (list.scrolls ? listBar.width : 0)
            spacing: 0

            // Brought whole into view when a button of it takes the focus
            // from the keyboard.
            function showWhole(focused) {
                if (focused)
                    list.positionViewAtIndex(index, ListView.Contain)
            }

            Text {
                id: rowTitle
                objectName: "setAsideRowTitle"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceS
                Layout.rightMargin: Theme.spaceXs
                // A removal's Restore removes the paper on the server:
                // the row says it is one.
                text: row.modelData.removal ? qsTr("Removal of “%1”").arg(row.modelData.title)
                                            : row.modelData.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.text
                HoverHandler {
                    id: titleHover
                }
                // Tips name what they follow by id: a tip outlives its
                // parent while the rows are made again.
                PlainToolTip {
                    visible: titleHover.hovered && rowTitle.truncated
                    text: rowTitle.text
                }
            }
            Text {
                objectName: "setAsideRowFields"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceS
                Layout.rightMargin: Theme.spaceXs
                visible: text.length > 0
                text: row.modelData.fields
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.text
            }
            // What a restore writes over: the values the project holds now,
            // or that the object is gone.
            Text {
                objectName: "setAsideRowNow"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceS
                Layout.rightMargin: Theme.spaceXs
                visible: text.length > 0
                text: {
                    const entry = row.modelData
                    const paper = entry.paper
                    switch (entry.inProject) {
                    case "removed":
                        return paper ? qsTr("The paper is no longer in the library; Restore brings it back.")
                                     : qsTr("It is no longer in the project; Restore brings it back.")
                    case "same":
                        if (entry.removal)
                            return paper ? qsTr("The paper is already removed from the library.")
                                         : qsTr("It is already removed from the project.")
                        return qsTr("The project already holds this.")
                    default:
                        if (entry.removal)
                            return paper ? qsTr("The paper is in the library now; Restore removes it.")
                                         : qsTr("It is in the project now; Restore removes it.")
                        if (entry.now.length > 0)
                            return qsTr("In the project now: %1").arg(entry.now)
                        return qsTr("The project holds another version now; Restore replaces it.")
                    }
                }
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.bodyText
            }
            Text {
                objectName: "setAsideRowReason"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceS
                Layout.rightMargin: Theme.spaceXs
                // The other change came in before this one; which was kept
                // went by which was made later, seconds or days apart.
                text: {
                    const entry = row.modelData
                    const paper = entry.paper
                    switch (entry.reason) {
                    case "role":
                        return qsTr("Not saved: you could only read this project.")
                    case "joined":
                        return qsTr("Not kept: this paper was added on two computers, and its two entries were joined into one. Where they differed, the other entry's value was kept; Restore puts this one in its place.")
                    case "joinedOther":
                        return qsTr("Not kept: another member added this paper too, and the two entries were joined into one. Where they differed, that member's value was kept; Restore puts yours in its place.")
                    case "left":
                        // Listed again: it stays here only when changed
                        // since, when the role is a reader's, or when it
                        // could not be written back.
                        if (!entry.projectGone && entry.changedSince)
                            return qsTr("Not sent again: it was changed after this edit was made, on this computer or by another member. Restore puts it back over that change.")
                        if (!entry.projectGone)
                            return qsTr("Not sent while its project was not listed for you; it is listed for you again.")
                        return qsTr("Not sent: you are no longer a member of its project (you were removed from it, or it was deleted). Copy what you need.")
                    case "conflict":
                        if (entry.lostToRemoval)
                            return paper ? qsTr("Not saved: the paper was removed elsewhere, and the removal reached the project first.")
                                         : qsTr("Not saved: it was removed elsewhere, and the removal reached the project first.")
                        return qsTr("Not saved: a change made elsewhere reached the project first and was kept.")
                    case "replaced":
                        // Told by the computer of the member whose later
                        // change replaced it.
                        if (entry.fromOther && entry.removal)
                            return qsTr("Another member put this paper back after you removed it. Remove it again here, or discard this to keep the paper.")
                        if (entry.fromOther)
                            return qsTr("Replaced by a later change another member made. Restore puts yours back.")
                        // Made on this computer; once the project holds
                        // another change since, the row no longer says so.
                        if (!entry.replacedHere) {
                            if (entry.removal)
                                return qsTr("Undone by a later change.")
                            if (entry.lostToRemoval)
                                return paper ? qsTr("Not kept: the paper was removed later.")
                                             : qsTr("Not kept: it was removed later.")
                            return qsTr("Replaced by a later change.")
                        }
                        if (entry.removal)
                            return paper ? qsTr("Undone by a later change made on this computer: the paper stays in the library.")
                                         : qsTr("Undone by a later change made on this computer.")
                        if (entry.lostToRemoval)
                            return paper ? qsTr("Not kept: the paper was removed on this computer later.")
                                         : qsTr("Not kept: it was removed on this computer later.")
                        return qsTr("Replaced by a later change made on this computer.")
                    case "overwritten":
                        if (entry.removal)
                            return paper ? qsTr("Undone by an edit you restored: the paper is back in the library.")
                                         : qsTr("Undone by an edit you restored.")
                        return qsTr("Replaced by an edit you restored.")
                    case "restoredOver":
                        if (entry.removal)
                            return qsTr("Another member put this paper back after you removed it. Remove it again here, or discard this to keep the paper.")
                        return qsTr("Replaced by an edit another member sent again after yours. Restore puts yours back.")
                    case "lookup":
                        return qsTr("Found by the metadata look-up. You had changed these fields while it ran, so your values were kept.")
                    default:
                        return qsTr("Not saved: the server refused it (too large or not valid).")
                    }
                }
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: Theme.dimText
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spaceXs

                AppButton {
                    id: restoreButton
                    objectName: "setAsideRestore"
                    // Her removal that another member undid is made again.
                    text: row.modelData.removal && row.modelData.fromOther ? qsTr("Remove again") : qsTr("Restore")
                    ghost: true
                    implicitHeight: 22
                    leftPadding: Theme.spaceXs
                    rightPadding: Theme.spaceXs
                    enabled: projects.canWrite && !row.modelData.projectGone
                    disabledReason: row.modelData.projectGone
                                    ? qsTr("Its project is no longer yours: copy the edit instead")
                                    : projects.writeBlockedReason
                    onClicked: strip.edits.restore(row.modelData.key, row.modelData.objectId)
                    onActiveFocusChanged: row.showWhole(activeFocus)
                    PlainToolTip {
                        objectName: "setAsideRestoreTip"
                        visible: restoreButton.hovered && restoreButton.enabled
                        text: {
                            const entry = row.modelData
                            if (entry.removal)
                                return entry.paper ? qsTr("Remove this paper again and send the removal at the next sync")
                                                   : qsTr("Remove this again and send the removal at the next sync")
                            switch (entry.inProject) {
                            case "removed":
                                return entry.paper ? qsTr("Bring the paper back with these values and send it at the next sync")
                                                   : qsTr("Bring this back and send it at the next sync")
                            case "same":
                                return qsTr("Write this edit again and send it at the next sync")
                            default:
                                return entry.paper ? qsTr("Replace the values in the project now with these and send them at the next sync")
                                                   : qsTr("Replace the version in the project now with this one and send it at the next sync")
                            }
                        }
                    }
                }
                // An edit whose project is gone can only be taken out as
                // text.
                AppButton {
                    id: copyButton
                    objectName: "setAsideCopy"
                    visible: row.modelData.projectGone
                    text: qsTr("Copy")
                    ghost: true
                    implicitHeight: 22
                    leftPadding: Theme.spaceXs
                    rightPadding: Theme.spaceXs
                    onClicked: {
                        clipboardText.text = strip.edits.copyText(row.modelData.key, row.modelData.objectId)
                        clipboardText.selectAll()
                        clipboardText.copy()
                        clipboardText.text = ""
                    }
                    onActiveFocusChanged: row.showWhole(activeFocus)
                    PlainToolTip {
                        visible: copyButton.hovered
                        text: qsTr("Copy this edit, as it was made, to the clipboard")
                    }
                }
                AppButton {
                    id: discardButton
                    objectName: "setAsideDiscard"
                    text: qsTr("Discard")
                    ghost: true
                    implicitHeight: 22
                    leftPadding: Theme.spaceXs
                    rightPadding: Theme.spaceXs
                    onClicked: strip.edits.discard(row.modelData.key, row.modelData.objectId)
                    onActiveFocusChanged: row.showWhole(activeFocus)
                    PlainToolTip {
                        visible: discardButton.hovered
                        text: qsTr("Let this edit go; the project keeps the version it has now")
                    }
                }
            }
        }
    }
}
