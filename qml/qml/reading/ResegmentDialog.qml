import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Splitting a paper again changes every paragraph id: translations tied to
// the old paragraphs stop matching and hand merges are lost, so it asks
// once, with the numbers.
AppDialog {
    id: resegmentDialog
    objectName: "resegmentDialog"

    // Sampled when asked, so the numbers cannot shift under the reader.
    property int paragraphs: 0
    property int translated: 0
    // The services it acts on; a test may hand in its own.
    property var paper: paperController
    property var translator: translation

    title: qsTr("Segment this paper again?")
    width: 460
    standardButtons: Dialog.NoButton

    function ask() {
        paragraphs = paper.blockCount
        translated = translator.translatedParagraphs()
        if (paragraphs === 0) {
            resegmentDialog.paper.rebuildBlocks()
            return
        }
        open()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        Label {
            objectName: "resegmentSummary"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.text
            text: resegmentDialog.translated > 0
                  ? qsTr("This paper is already split into %1 paragraphs, and %2 of them are translated.")
                    .arg(resegmentDialog.paragraphs).arg(resegmentDialog.translated)
                  : qsTr("This paper is already split into %1 paragraphs.").arg(resegmentDialog.paragraphs)
        }
        Label {
            objectName: "resegmentExplanation"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.dimText
            text: resegmentDialog.translated > 0
                  ? qsTr("Splitting it again replaces that division and any paragraph you merged or split by hand. The existing translations are tied to the old paragraphs, so most of them will no longer match and would have to be translated again.")
                  : qsTr("Splitting it again replaces that division, including any paragraph you merged or split by hand.")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "resegmentCancel"
                text: qsTr("Cancel")
                onClicked: resegmentDialog.close()
            }
            AppButton {
                objectName: "resegmentConfirm"
                text: qsTr("Segment again")
                danger: resegmentDialog.translated > 0
                primary: resegmentDialog.translated === 0
                onClicked: {
                    resegmentDialog.close()
                    resegmentDialog.paper.rebuildBlocks()
                }
            }
        }
    }
}
