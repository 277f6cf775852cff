import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import Vellora

// What the PDF viewport shows instead of pages: the invitation to open a
// paper, why a paper could not be opened (kept in its tab after the
// banner has gone), and the busy indicator while a paper with no page to
// show yet loads.
Item {
    id: face

    property var paper: null
    property var document: null
    property var tabList: null

    readonly property bool failed: paper !== null && paper.status === PaperController.Error
    // A tab whose paper has not been handed to the controller yet: start-up
    // shows the window before it loads the restored tab.
    readonly property bool waitingForPaper: paper !== null && paper.status === PaperController.Empty
                                            && tabList !== null && tabList.activeIndex >= 0
    // A paper whose pages show already needs no word over them while its
    // paragraphs load.
    readonly property bool opening: (waitingForPaper || (paper !== null && paper.status === PaperController.Loading))
                                    && !(document !== null && document.status === PdfDocument.Ready)
    readonly property bool empty: paper !== null && !waitingForPaper
                                  && (paper.status === PaperController.Empty
                                      || (failed && paper.pdfSource.toString() === ""))

    Rectangle {
        id: emptyState
        objectName: "emptyState"
        anchors.fill: parent
        color: "#1e1f22"
        visible: face.empty

        Text {
            anchors.centerIn: parent
            text: qsTr("Drag a PDF here, or click Open…")
            color: "#bbbbbb"
            font.pixelSize: 18
        }
    }

    Rectangle {
        objectName: "openFailedState"
        anchors.fill: parent
        color: "#1e1f22"
        visible: face.failed && !face.empty

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            spacing: 10
            Text {
                objectName: "openFailedTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("This PDF could not be opened")
                color: "#e6e6e6"
                font.pixelSize: 18
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "openFailedFile"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: face.paper && face.paper.fileName ? face.paper.fileName : ""
                textFormat: Text.PlainText
                color: "#bbbbbb"
                elide: Text.ElideMiddle
            }
            Text {
                objectName: "openFailedReason"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: face.paper && face.paper.errorString ? face.paper.errorString : ""
                textFormat: Text.PlainText
                color: "#ffb4b4"
                wrapMode: Text.Wrap
            }
        }
    }

    BusyIndicator {
        id: busy
        anchors.centerIn: parent
        running: face.paper !== null && (face.opening
                 || (face.document !== null && face.document.status === PdfDocument.Loading)
                 || (face.paper.extracting === true && face.paper.blockCount === 0))
        visible: running
    }

    Text {
        objectName: "openingState"
        anchors.top: busy.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        visible: face.opening
        text: qsTr("Opening…")
        color: "#bbbbbb"
    }
}
