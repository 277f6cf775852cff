import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The open paper's outline: one row per section, indented by level, with its
// page. A click asks the host to move the paragraph list and the page view
// to the section; the header says where the outline came from and offers to
// have the model build it.
Rectangle {
    id: sidebar

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: tocHeaderRow.Layout.minimumWidth + tocHeaderRow.anchors.leftMargin
                                             + tocHeaderRow.anchors.rightMargin

    signal sectionClicked(int blockId, int page)

    readonly property bool hasRows: toc.sectionCount > 0
    readonly property bool paperReady: paperController.status === PaperController.Ready
    readonly property bool generating: toc.status === TocService.Generating
    readonly property int baseSize: settings.tocFontSize
    readonly property int smallSize: Math.max(8, baseSize - 2)

    readonly property string stateText: {
        if (generating)
            return qsTr("Generating TOC…")
        if (toc.status === TocService.Failed)
            return qsTr("Failed: %1").arg(toc.lastError)
        if (!paperReady)
            return qsTr("Open a PDF first.")
        if (paperController.extracting)
            return qsTr("Reading the paper's structure…")
        return qsTr("No table of contents in this document's structure. Use Build with AI to have the model create one.")
    }

    color: Theme.paneBg
    activeFocusOnTab: false

    Keys.onPressed: event => ScrollKeys.handle(event, sectionList)

    TapHandler {
        onTapped: sidebar.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "tocHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg
            clip: true

            RowLayout {
                id: tocHeaderRow
                anchors.fill: parent
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 28
                anchors.rightMargin: 8
                spacing: 6

                Label {
                    objectName: "tocTitle"
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: sidebar.hasRows ? qsTr("TOC (%1)").arg(toc.sectionCount) : qsTr("TOC")
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: sidebar.baseSize
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "tocSource"
                    Layout.fillWidth: true
                    text: toc.source === TocService.Structural ? qsTr("from paper structure")
                        : toc.source === TocService.Llm ? qsTr("by AI") : ""
                    visible: sidebar.hasRows && text.length > 0
                    textFormat: Text.PlainText
                    color: Theme.dimText
                    font.pixelSize: sidebar.smallSize
                    elide: Text.ElideRight
                }
                // Keeps the button at the right while the badge is hidden.
                Item {
                    Layout.fillWidth: true
                    visible: !sidebar.hasRows
                }
                BusyIndicator {
                    objectName: "tocBusy"
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    running: sidebar.generating
                    visible: running
                }
                ToolButton {
                    id: buildButton
                    objectName: "tocBuildButton"
                    text: sidebar.hasRows ? qsTr("Rebuild with AI") : qsTr("Build with AI")
                    font.pixelSize: sidebar.smallSize + 1
                    enabled: sidebar.paperReady && settings.isConfigured && !sidebar.generating
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    readonly property string tip: !sidebar.paperReady ? qsTr("Open a PDF first.")
                        : !settings.isConfigured ? qsTr("No model is configured. Open Settings to add a model and API key.")
                        : sidebar.hasRows
                        ? qsTr("Discard this table of contents and have the AI model build a new one (one request).")
                        : qsTr("Have the AI model read the paper and build a table of contents (one request).")
                    ToolTip.text: tip
                    onClicked: toc.generate()
                }
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: sectionList
                objectName: "tocList"
                anchors.fill: parent
                clip: true
                visible: count > 0
                model: toc.sections
                // Rows are cheap, so build them only as they scroll into view.
                // Rows kept ready past the view are built in the background,
                // and the outline is replaced wholesale (another paper, a new
                // outline); a replacement landing while such a row is still
                // being built makes the list cancel it by its old index.
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }

                delegate: ItemDelegate {
                    id: row
                    required property string title
                    required property int level
                    required property int indent
                    required property int startPage
                    required property int startBlockId
                    // The model named no page or paragraph of the paper for it.
                    readonly property bool placed: startPage >= 0

                    width: ListView.view.width
                    height: 28
                    padding: 0
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    background: Rectangle {
                        color: row.hovered ? Theme.hover : "transparent"
                    }
                    onClicked: {
                        sidebar.forceActiveFocus()
                        if (placed)
                            sidebar.sectionClicked(startBlockId, startPage)
                    }

                    // Made only while it shows.
                    Loader {
                        active: !row.placed && row.hovered
                        sourceComponent: PlainToolTip {
                            objectName: "unplacedTip"
                            parent: row
                            visible: true
                            text: qsTr("This section was not found in the paper's paragraphs, so it cannot be opened.")
                        }
                    }

                    contentItem: RowLayout {
                        spacing: 6

                        Item {
                            objectName: "indentSpacer"
                            Layout.preferredWidth: row.indent
                            implicitHeight: 1
                        }
                        Label {
                            objectName: "sectionTitle"
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.bold: row.level === 1
                            font.pixelSize: row.level === 1 ? sidebar.baseSize + 1 : sidebar.baseSize
                            color: row.level === 1 ? Theme.heading : Theme.text
                        }
                        Label {
                            objectName: "sectionPage"
                            // Clear of the scroll bar, which lies over the rows.
                            Layout.rightMargin: 4 + sectionList.ScrollBar.vertical.width
                            text: row.placed ? qsTr("p.%1").arg(row.startPage + 1) : "–"
                            textFormat: Text.PlainText
                            color: Theme.dimText
                            font.pixelSize: sidebar.smallSize
                        }
                    }
                }
            }

            Label {
                objectName: "tocState"
                anchors.centerIn: parent
                width: body.width - 32
                visible: !sectionList.visible
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.dimText
                font.pixelSize: sidebar.baseSize
                text: sidebar.stateText
            }
        }
    }
}
