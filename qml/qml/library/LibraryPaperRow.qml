import QtQuick
import QtQuick.Controls
import Vellora

// One paper of the library list: its title and, below it, authors, year and
// where it appeared. A left click opens the paper, a right click asks for the
// row menu. Every text comes from the item's metadata and shows as written.
Rectangle {
    id: row

    required property string itemId
    required property string paperId
    required property string title
    required property string creators
    required property string year
    required property string publication
    required property string localPath

    // The row's paper is the one open in the reader.
    property bool open: false

    signal activated()
    signal clicked()
    signal menuRequested()

    readonly property string detailLine: [creators, year, publication].filter(part => part && part.length > 0)
        .join("  ·  ")

    implicitHeight: lines.implicitHeight + 14
    color: open ? Theme.activeRow : (hover.hovered ? Theme.hover : "transparent")

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: {
            row.clicked()
            row.activated()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.menuRequested()
    }

    Column {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.spaceS
        anchors.rightMargin: Theme.spaceS
        spacing: 2

        Text {
            objectName: "paperTitle"
            width: parent.width
            text: row.title.length > 0 ? row.title : qsTr("(untitled)")
            textFormat: Text.PlainText
            font.bold: true
            color: Theme.text
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: row.detailLine.length > 0
            text: row.detailLine
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.dimText
            elide: Text.ElideRight
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
    }
}
