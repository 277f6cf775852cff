import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Translate on a partly translated paper: filling the gaps and starting
// over are both reasonable, so the reader chooses.
AppDialog {
    id: translateChoiceDialog
    objectName: "translateChoiceDialog"

    // Sampled when asked.
    property int doneCount: 0
    property int leftCount: 0
    // The service it acts on; a test may hand in its own.
    property var translator: translation

    title: qsTr("Translate this paper")
    width: 420
    standardButtons: Dialog.Cancel

    function ask() {
        doneCount = translator.translatedParagraphs()
        leftCount = translator.untranslatedParagraphs()
        open()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        Label {
            objectName: "translateSummary"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.text
            text: translateChoiceDialog.leftCount > 0
                  ? qsTr("%n of these paragraphs already translated, %1 not yet.", "", translateChoiceDialog.doneCount)
                    .arg(translateChoiceDialog.leftCount)
                  : qsTr("All %1 paragraphs are already translated.").arg(translateChoiceDialog.doneCount)
        }
        AppButton {
            objectName: "translateRemaining"
            Layout.fillWidth: true
            primary: true
            visible: translateChoiceDialog.leftCount > 0
            text: qsTr("Translate the remaining %1").arg(translateChoiceDialog.leftCount)
            onClicked: {
                translateChoiceDialog.close()
                translateChoiceDialog.translator.translateAll()
            }
        }
        AppButton {
            objectName: "translateStartOver"
            Layout.fillWidth: true
            text: qsTr("Start over — re-translate all %1").arg(translateChoiceDialog.doneCount + translateChoiceDialog.leftCount)
            onClicked: {
                translateChoiceDialog.close()
                translateChoiceDialog.translator.retranslateAll()
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.dimText
            text: qsTr("Starting over asks the model again for every paragraph, including the ones already done.")
        }
    }
}
