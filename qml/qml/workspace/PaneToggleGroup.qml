import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The toolbar's group of pane switches and the saved layouts button.
RowLayout {
    id: group

    // The toolbar whose panes the toggles show and hide.
    required property Item bar

    property alias folderToggleBtn: folderToggleBtn
    property alias libToggleBtn: libToggleBtn
    property alias tocToggleBtn: tocToggleBtn
    property alias chatToggleBtn: chatToggleBtn

    spacing: 2

    PaneToggle {
        id: folderToggleBtn
        objectName: "folderToggleBtn"
        bar: group.bar
        paneId: "folder"
        icon.source: "qrc:/icons/pane-folder.svg"
        tip: qsTr("PDFs on this machine")
    }
    // A batch's count stands beside the icon in room kept for it: a run
    // starting, counting or ending moves nothing in the row. Past 999
    // papers the count widens the slot.
    ToolSlot {
        objectName: "libSlot"
        button: libToggleBtn
        widestText: "888/888"

        PaneToggle {
            id: libToggleBtn
            objectName: "libToggleBtn"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            bar: group.bar
            paneId: "library"
            icon.source: "qrc:/icons/pane-library.svg"
            readonly property bool batchBusy: typeof batchAnalysis !== "undefined" && batchAnalysis.busy
            tip: batchBusy ? qsTr("%1 — click to watch or stop")
                             .arg(batchAnalysis.deepMode ? qsTr("Close-reading") : qsTr("Interpreting"))
                           : qsTr("This project's papers")
            text: batchBusy ? (batchAnalysis.done + batchAnalysis.failed + batchAnalysis.skipped) + "/" + batchAnalysis.total : ""
            display: batchBusy ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
        }
    }
    PaneToggle {
        id: blocksToggleBtn
        objectName: "blocksToggleBtn"
        bar: group.bar
        paneId: "blocks"
        icon.source: "qrc:/icons/pane-paragraphs.svg"
        tip: qsTr("Text and translation, paragraph by paragraph")
    }
    PaneToggle {
        id: tocToggleBtn
        objectName: "tocToggleBtn"
        bar: group.bar
        paneId: "toc"
        icon.source: "qrc:/icons/pane-toc.svg"
        tip: qsTr("The paper's sections")
    }
    PaneToggle {
        objectName: "analysisToggleBtn"
        bar: group.bar
        paneId: "analysis"
        icon.source: "qrc:/icons/pane-interpret.svg"
        tip: qsTr("Quick read, close read and notes")
    }
    PaneToggle {
        id: chatToggleBtn
        objectName: "chatToggleBtn"
        bar: group.bar
        paneId: "chat"
        icon.source: "qrc:/icons/pane-chat.svg"
        tip: qsTr("Ask about this paper")
    }
    PaneToggle {
        objectName: "researchToggleBtn"
        bar: group.bar
        paneId: "research"
        icon.source: "qrc:/icons/pane-research.svg"
        tip: qsTr("What the whole project adds up to")
        needsProject: true
    }
    ToolButton {
        id: layoutsBtn
        objectName: "layoutsBtn"
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        readonly property string toolTipText: typeof layouts !== "undefined" && layouts.current.length > 0
                      ? qsTr("Saved layouts — showing “%1”").arg(layouts.current)
                      : qsTr("Saved layouts: arrange the panes, save that arrangement under a name, and switch between them")
        Loader {
            active: layoutsBtn.hovered
            sourceComponent: PlainToolTip {
                objectName: "toolTip"
                parent: layoutsBtn
                visible: true
                text: layoutsBtn.toolTipText
            }
        }
        contentItem: Item {
            implicitWidth: 18
            implicitHeight: 18
            Row {
                anchors.centerIn: parent
                spacing: 2
                Repeater {
                    model: [3, 7, 3]
                    Rectangle {
                        required property int index
                        required property int modelData
                        width: modelData
                        height: 14
                        radius: 1
                        color: Theme.text
                        opacity: index === 1 ? 0.5 : 0.9
                    }
                }
            }
        }
        onClicked: group.bar.host.popupLayoutMenu()
    }
}
