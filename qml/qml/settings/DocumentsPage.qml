import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The settings page of paragraph segmentation and of sharing a paper's
// segmentation and translations with the project.
SettingsPage {
    id: documentsPage

    required property string builtInGrobidUrl

    property alias autoSegmentBox: autoSegmentBox
    property alias grobidEnabledBox: grobidEnabledBox
    property alias grobidUrlField: grobidUrlField
    property alias sharePaperDataBox: sharePaperDataBox

    objectName: "documentsPage"

    AppSectionLabel { text: qsTr("Paragraph segmentation") }

    SettingsCard {
        SettingsFormLabel { text: qsTr("On open") }
        CheckOption {
            id: autoSegmentBox
            objectName: "autoSegmentBox"
            Layout.fillWidth: true
            text: qsTr("Segment a paper automatically the first time it is opened")
        }

        SettingsFormLabel { text: qsTr("GROBID service") }
        CheckOption {
            id: grobidEnabledBox
            objectName: "grobidEnabledBox"
            Layout.fillWidth: true
            text: qsTr("Use GROBID for paragraph detection (best for academic papers)")
        }

        SettingsFormLabel { text: qsTr("Service URL") }
        AppTextField {
            id: grobidUrlField
            objectName: "grobidUrlField"
            Layout.fillWidth: true
            enabled: grobidEnabledBox.checked
            placeholderText: documentsPage.builtInGrobidUrl
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        }
    }

    AppHintLabel {
        text: qsTr("Off by default, since segmenting a long paper costs seconds of work a reader who only wants to page through it never asked for — press Segment in the toolbar when you want paragraphs. GROBID is applied to whichever run does the segmenting; it falls back to the built-in splitter when the service is unreachable. Self-host with: docker run -d -p 8070:8070 grobid/grobid:0.9.1-crf")
    }

    AppSectionLabel {
        Layout.topMargin: Theme.spaceS
        text: qsTr("Sharing")
    }

    SettingsCard {
        SettingsFormLabel { text: qsTr("Share with project") }
        CheckOption {
            id: sharePaperDataBox
            objectName: "sharePaperDataBox"
            Layout.fillWidth: true
            text: qsTr("Upload paragraph segmentation and translations")
        }
    }

    AppHintLabel {
        text: qsTr("Segmenting and translating a paper costs CPU seconds and model tokens. Shared, that work is done once: your own other machines get it back automatically, and so does anyone in the research project who hasn't done it themselves. What you segment or translate yourself always wins over anything pulled down. Turn this off to keep a paper's text on this machine.")
    }
}
