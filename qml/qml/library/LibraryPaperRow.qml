import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One paper of the library list: a state dot, the title and the star; below
// them authors, year and where it appeared; then what its interpretation made
// of it (state, relevance, advice, close reading), its one-liner, a batch
// failure, why the project lacks its PDF and whose interpretation it is. A
// left click opens the paper, a right click asks for the row menu. Every
// stored text shows as written.
Rectangle {
    id: row

    required property string itemId
    required property string paperId
    required property string title
    required property string creators
    required property string year
    required property string publication
    required property string localPath
    required property string analysisState
    required property string deepState
    required property string error
    required property string oneLiner
    required property string relevance
    required property string advice
    required property string authorEmail
    required property bool mine
    required property bool toRead
    required property bool excluded

    // The row's paper is the one open in the reader.
    property bool open: false
    // Why the project lacks the paper's PDF, when this computer knows.
    readonly property var fileProblem: fileSync.fileProblems[itemId]

    signal activated()
    signal clicked()
    signal menuRequested()
    signal starToggled()
    signal locateRequested()

    readonly property string detailLine: [creators, year, publication].filter(part => part && part.length > 0)
        .join("  ·  ")
    readonly property string stateLabel: {
        switch (analysisState) {
        case "done": return qsTranslate("LibraryPane", "interpreted")
        case "queued": return qsTranslate("LibraryPane", "queued")
        case "running": return qsTranslate("LibraryPane", "working…")
        case "failed": return qsTranslate("LibraryPane", "failed")
        case "insufficient": return qsTranslate("LibraryPane", "not enough text")
        default: return qsTranslate("LibraryPane", "not read")
        }
    }
    readonly property color stateColor: {
        switch (analysisState) {
        case "done": return Theme.success
        case "running": return Theme.accent
        case "failed":
        case "insufficient": return Theme.danger
        default: return Theme.dimText
        }
    }
    readonly property string relevanceLabel: {
        switch (relevance) {
        case "high": return qsTranslate("LibraryPane", "high")
        case "medium": return qsTranslate("LibraryPane", "medium")
        case "low": return qsTranslate("LibraryPane", "low")
        case "unclear": return qsTranslate("LibraryPane", "unclear")
        default: return ""
        }
    }
    readonly property string adviceLabel: {
        switch (advice) {
        case "read_full": return qsTranslate("LibraryPane", "read in full")
        case "read_method_experiments": return qsTranslate("LibraryPane", "method + experiments")
        case "background": return qsTranslate("LibraryPane", "background")
        case "low_relevance": return qsTranslate("LibraryPane", "low relevance")
        case "insufficient": return qsTranslate("LibraryPane", "needs a human")
        default: return ""
        }
    }

    implicitHeight: lines.implicitHeight + 14
    color: open ? Theme.activeRow : (hover.hovered ? Theme.hover : (excluded ? Theme.paneBg : "transparent"))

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

    ColumnLayout {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Theme.spaceS
        anchors.rightMargin: Theme.spaceXs
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Rectangle {
                objectName: "stateDot"
                Layout.preferredWidth: 7
                Layout.preferredHeight: 7
                radius: 3.5
                visible: row.analysisState !== "none"
                color: row.analysisState === "failed" || row.analysisState === "insufficient" ? Theme.danger
                     : (row.relevance === "high" ? Theme.success : Theme.accent)

                // The shared tooltip: a row builds no popup of its own.
                HoverHandler {
                    id: dotHover
                }
                ToolTip.visible: dotHover.hovered
                ToolTip.delay: 400
                ToolTip.text: row.stateLabel
            }
            Text {
                objectName: "paperTitle"
                Layout.fillWidth: true
                text: row.title.length > 0 ? row.title : qsTranslate("LibraryPane", "(untitled)")
                textFormat: Text.PlainText
                font.bold: true
                font.strikeout: row.excluded
                color: row.excluded ? Theme.dimText : Theme.text
                elide: Text.ElideRight
            }
            Item {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24

                ToolButton {
                    id: star
                    objectName: "starButton"
                    anchors.fill: parent
                    padding: 0
                    flat: true
                    text: row.toRead ? "★" : "☆"
                    contentItem: Text {
                        text: star.text
                        font.pixelSize: 15
                        color: row.toRead ? Theme.accent : Theme.dimText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    enabled: projects.canWrite
                    onClicked: row.starToggled()
                    HoverHandler {
                        id: starHover
                    }
                    ToolTip.visible: starHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: !projects.canWrite
                                  ? qsTranslate("LibraryPane", "You can only read this project. An owner can make you an editor.")
                                  : row.toRead
                                  ? qsTranslate("LibraryPane", "Starred for a close read — “Close-read the starred” below reads these")
                                  : qsTranslate("LibraryPane", "Star this for a close read")
                }
                // A disabled star would pass its click on to the row, which
                // opens the paper: the click ends here instead.
                MouseArea {
                    anchors.fill: parent
                    visible: !star.enabled
                }
            }
        }
        Text {
            objectName: "paperDetails"
            Layout.fillWidth: true
            visible: row.detailLine.length > 0
            text: row.detailLine
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.dimText
            elide: Text.ElideRight
        }
        Flow {
            objectName: "paperStates"
            Layout.fillWidth: true
            visible: row.analysisState !== "none" || row.deepState !== "none"
            spacing: Theme.spaceS

            Text {
                objectName: "stateLabel"
                visible: row.analysisState !== "done"
                text: row.stateLabel
                font.pixelSize: 11
                color: row.stateColor
            }
            Text {
                objectName: "relevanceLabel"
                visible: text.length > 0
                text: row.relevanceLabel
                font.pixelSize: 11
                color: row.relevance === "high" ? Theme.success : Theme.dimText
            }
            Text {
                objectName: "adviceLabel"
                visible: text.length > 0
                text: row.adviceLabel
                font.pixelSize: 11
                color: Theme.accent
            }
            Text {
                objectName: "deepLabel"
                visible: row.deepState !== "none"
                text: row.deepState === "done" ? qsTranslate("LibraryPane", "close-read")
                                               : qsTranslate("LibraryPane", "close read, part done")
                font.pixelSize: 11
                color: row.deepState === "done" ? Theme.success : Theme.dimText
            }
        }
        Text {
            objectName: "oneLiner"
            Layout.fillWidth: true
            visible: row.oneLiner.length > 0
            text: row.oneLiner
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.bodyText
            elide: Text.ElideRight
        }
        Text {
            objectName: "rowError"
            Layout.fillWidth: true
            visible: row.analysisState === "failed" && row.error.length > 0
            text: row.error
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.danger
            wrapMode: Text.Wrap
        }
        // Made only for a row with a file problem: hardly any row has one,
        // and two buttons in every row slowed the creation of a screen of rows.
        // The sentence takes the whole width and the buttons go under it: a
        // path beside two buttons leaves the text a few letters wide.
        Loader {
            objectName: "fileProblemLoader"
            Layout.fillWidth: true
            active: !!row.fileProblem
            visible: active
            sourceComponent: ColumnLayout {
                objectName: "fileProblemRow"
                spacing: Theme.spaceXs

                Text {
                    objectName: "fileProblem"
                    Layout.fillWidth: true
                    text: row.fileProblem ? row.fileProblem.text : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.danger
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    spacing: Theme.spaceXs
                    AppButton {
                        objectName: "uploadChangedPdfButton"
                        visible: !!row.fileProblem && !!row.fileProblem.changedFile && projects.canWrite
                        text: qsTranslate("LibraryPane", "Upload this file")
                        ghost: true
                        implicitHeight: 22
                        onClicked: fileSync.locatePdf(row.itemId, row.fileProblem.changedFile)
                    }
                    AppButton {
                        objectName: "locatePdfButton"
                        visible: !!row.fileProblem && (row.fileProblem.missing || !!row.fileProblem.changedFile)
                            && projects.canWrite
                        text: qsTranslate("LibraryPane", "Locate the PDF…")
                        ghost: true
                        implicitHeight: 22
                        onClicked: row.locateRequested()
                    }
                }
            }
        }
        Text {
            objectName: "interpretedBy"
            Layout.fillWidth: true
            visible: !row.mine && row.authorEmail.length > 0
            text: qsTranslate("LibraryPane", "interpreted by %1").arg(row.authorEmail)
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
