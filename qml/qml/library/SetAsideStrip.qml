import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The current project's changes that did not reach it (refused by the
// server, or the side of a conflict that was not kept): each can be taken
// back (written and sent again) or let go. Hidden while there are none.
ColumnLayout {
    id: strip
    objectName: "setAsideStrip"

    readonly property var edits: sync.setAside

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
        text: qsTr("These changes are not in the project: the server did not take them, or a change made elsewhere at the same time was kept instead. They are kept on this computer only. Restore sends one again, Discard lets it go.")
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

    ListView {
        id: list
        objectName: "setAsideList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 160)
        clip: true
        model: strip.edits.entries
        boundsBehavior: Flickable.StopAtBounds

        delegate: RowLayout {
            id: row
            objectName: "setAsideRow"
            required property var modelData
            width: ListView.view.width
            spacing: Theme.spaceXs

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceS
                spacing: 0

                Text {
                    objectName: "setAsideRowTitle"
                    Layout.fillWidth: true
                    // A removal's Restore removes the paper on the server:
                    // the row says it is one.
                    text: row.modelData.removal ? qsTr("Removal of “%1”").arg(row.modelData.title)
                                                : row.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.text
                    HoverHandler {
                        id: titleHover
                    }
                    PlainToolTip {
                        visible: titleHover.hovered && parent.truncated
                        text: parent.text
                    }
                }
                Text {
                    objectName: "setAsideRowFields"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: row.modelData.fields
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.bodyText
                }
                Text {
                    objectName: "setAsideRowReason"
                    Layout.fillWidth: true
                    text: {
                        const paper = row.modelData.paper
                        switch (row.modelData.reason) {
                        case "role":
                            return qsTr("Not saved: you could only read this project.")
                        case "conflict":
                            if (row.modelData.lostToRemoval)
                                return paper ? qsTr("Not saved: the paper was removed elsewhere at the same time.")
                                             : qsTr("Not saved: it was removed elsewhere at the same time.")
                            return qsTr("Not saved: a change made elsewhere at the same time was kept instead.")
                        case "replaced":
                            return qsTr("Replaced by the change made on this computer at the same time.")
                        case "overwritten":
                            if (row.modelData.removal)
                                return paper ? qsTr("Undone by an edit you restored: the paper is back in the library.")
                                             : qsTr("Undone by an edit you restored.")
                            return qsTr("Replaced by an edit you restored.")
                        default:
                            return qsTr("Not saved: the server refused it (too large or not valid).")
                        }
                    }
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.dimText
                }
            }
            AppButton {
                objectName: "setAsideRestore"
                text: qsTr("Restore")
                ghost: true
                implicitHeight: 22
                leftPadding: Theme.spaceXs
                rightPadding: Theme.spaceXs
                enabled: projects.canWrite
                disabledReason: projects.writeBlockedReason
                onClicked: strip.edits.restore(row.modelData.key, row.modelData.objectId)
                PlainToolTip {
                    visible: parent.hovered && parent.enabled
                    text: row.modelData.removal ? qsTr("Remove this paper again and send the removal at the next sync")
                                                : qsTr("Write this edit again and send it at the next sync")
                }
            }
            AppButton {
                objectName: "setAsideDiscard"
                text: qsTr("Discard")
                ghost: true
                implicitHeight: 22
                leftPadding: Theme.spaceXs
                rightPadding: Theme.spaceXs
                onClicked: strip.edits.discard(row.modelData.key, row.modelData.objectId)
                PlainToolTip {
                    visible: parent.hovered
                    text: qsTr("Let this edit go; the project keeps the version it has now")
                }
            }
        }
    }
}
