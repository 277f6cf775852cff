import QtQuick
import QtQuick.Controls
import Vellora

// What a tab will hold once generated, and what it is built from.
Item {
    id: empty

    property var pane: null
    property string kind
    property string what

    Column {
        width: empty.width
        y: Theme.spaceL
        spacing: Theme.spaceS

        Label {
            objectName: "emptyWhat"
            width: parent.width
            text: empty.what
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: empty.pane.fs
            color: Theme.bodyText
        }
        Label {
            objectName: "emptyCount"
            width: parent.width
            text: qsTranslate("ResearchPane", "It is written from the papers' interpretations, never from the PDFs — %1 interpreted so far.").arg(research.digestCount)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: empty.pane.fs - 1
            color: Theme.dimText
        }
    }
}
