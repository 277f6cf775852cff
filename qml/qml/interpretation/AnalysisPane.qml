import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The open paper's interpretation: the quick reading, the nine-part close
// reading and the reader's notes. Everything shown comes from `analysis`;
// every action is a call on it, or on `exporter` for the Markdown export.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: analysisHeaderRow.Layout.minimumWidth + analysisHeaderRow.anchors.leftMargin
                                             + analysisHeaderRow.anchors.rightMargin

    // 0 the quick interpretation, 1 the close reading, 2 the notes.
    property int mode: 0
    property bool resizing: false
    // The width the tabs lay their contents out at; it trails the pane's
    // width while a splitter is dragged.
    property real layoutWidth: width
    // Why the last export failed; empty once one succeeds or the paper changes.
    property string exportError

    readonly property int fs: settings.summaryFontSize
    readonly property var d: analysis.quick ? analysis.quick : ({})
    readonly property var meta: quickView.meta
    readonly property var sectionList: quickView.sectionList
    readonly property bool running: analysis.status === AnalysisService.Running
    // The reader can only read this project: runs are shown, not kept.
    readonly property bool readOnly: analysis.readOnlyReason.length > 0

    // The quote travels along so the host can mark it in the paragraph.
    signal evidenceRequested(int page, int blockId, string quote)
    signal askAiRequested(string text)

    function passEvidence(page, blockId, quote) {
        evidenceRequested(page, blockId, quote)
    }
    function passAsk(text) {
        askAiRequested(text)
    }
    function saveNote(text, moduleId) {
        analysis.saveNote(text, moduleId)
    }

    function mainAction() {
        if (running)
            analysis.cancel()
        else
            analysis.generateQuick(true)
    }
    function restorePrevious() {
        if (mode === 1)
            analysis.restoreDeep(0)
        else
            analysis.restoreQuick(0)
    }
    function hasHistory() {
        const history = mode === 1 ? analysis.deepHistory() : analysis.quickHistory()
        return !!history && history.length > 0
    }
    function exportTo(file) {
        const ok = exporter.save(exporter.paperMarkdown(analysis.paperId), file)
        exportError = ok ? "" : exporter.lastError
        return ok
    }
    // The scrolling area of the tab shown, for the paging keys.
    function currentFlick() {
        if (mode === 0)
            return analysis.hasQuick ? quickFlick : null
        if (mode === 1)
            return deepFlick
        return notesView.list
    }

    color: Theme.paneBg
    onWidthChanged: {
        if (!resizing)
            layoutWidth = width
        else if (!reflowTimer.running)
            reflowTimer.start()
    }
    onResizingChanged: {
        if (!resizing) {
            reflowTimer.stop()
            layoutWidth = width
        }
    }
    Keys.onPressed: event => ScrollKeys.handle(event, currentFlick())

    Connections {
        target: analysis
        function onPaperChanged() {
            pane.exportError = ""
        }
    }

    Timer {
        id: reflowTimer
        objectName: "reflowTimer"
        interval: 32
        onTriggered: pane.layoutWidth = pane.width
    }

    // A press gives the pane the keyboard and goes on to what is under it.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => {
            pane.forceActiveFocus()
            mouse.accepted = false
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "analysisHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: analysisHeaderRow
                anchors.fill: parent
                // The pane row lays the drag grip over the strip's left end.
                anchors.leftMargin: 28
                anchors.rightMargin: 6
                spacing: 6

                Label {
                    objectName: "analysisTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: qsTr("Interpretation")
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                }
                BusyIndicator {
                    objectName: "analysisBusy"
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    visible: pane.running
                    running: visible
                }
                AppButton {
                    id: mainButton
                    objectName: "analysisMainButton"
                    implicitHeight: 24
                    hoverEnabled: true
                    leftPadding: Theme.spaceM
                    rightPadding: Theme.spaceM
                    primary: !analysis.hasQuick && !pane.running
                    text: pane.running ? qsTr("Cancel") : analysis.hasQuick ? qsTr("Regenerate") : qsTr("Interpret")
                    enabled: pane.running || analysis.canRun
                    disabledReason: analysis.cannotRunReason
                    onClicked: pane.mainAction()
                    // A run that will not be kept says so where it is asked for.
                    PlainToolTip {
                        objectName: "notKeptTip"
                        visible: mainButton.hovered && mainButton.enabled && !pane.running && pane.readOnly
                        text: analysis.readOnlyReason
                    }
                }
                AppButton {
                    objectName: "analysisMenuButton"
                    ghost: true
                    implicitHeight: 24
                    Layout.preferredWidth: 28
                    leftPadding: 0
                    rightPadding: 0
                    text: "⋯"
                    onClicked: paneMenu.popup()
                }
            }
        }

        Rectangle {
            objectName: "analysisNotices"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? notices.implicitHeight + 12 : 0
            visible: failedNotice.shown || staleNotice.shown || readOnlyNotice.shown || authorNotice.shown
                     || unsavedNotice.shown || insufficientNotice.shown || truncatedNotice.shown || exportNotice.shown
            color: Theme.cardBg

            Column {
                id: notices
                x: 12
                y: 6
                width: parent.width - 24
                spacing: 4

                NoticeLine {
                    id: failedNotice
                    objectName: "failedNotice"
                    fs: pane.fs
                    shown: analysis.status === AnalysisService.Failed
                    text: analysis.lastError
                    color: Theme.danger
                }
                NoticeLine {
                    id: staleNotice
                    objectName: "staleNotice"
                    fs: pane.fs
                    shown: analysis.quickStale
                    text: qsTr("The paper, the research profile or the model has changed since this was written — it may be out of date.")
                    color: Theme.danger
                }
                // Said before a run is asked for: a reader of the project
                // may run one, but only for their own eyes.
                NoticeLine {
                    id: readOnlyNotice
                    objectName: "readOnlyNotice"
                    fs: pane.fs
                    shown: pane.readOnly && analysis.paperId.length > 0
                    text: analysis.readOnlyReason
                }
                NoticeLine {
                    id: authorNotice
                    objectName: "authorNotice"
                    fs: pane.fs
                    shown: analysis.hasQuick && !analysis.quickIsMine
                    text: pane.readOnly ? qsTr("Written by %1.").arg(analysis.quickAuthorEmail)
                                        : qsTr("Written by %1. Regenerate to make your own.").arg(analysis.quickAuthorEmail)
                }
                NoticeLine {
                    id: unsavedNotice
                    objectName: "unsavedNotice"
                    fs: pane.fs
                    shown: analysis.hasQuick && !analysis.quickSaved && !readOnlyNotice.shown
                    // Shown once the reader may write: the reason is the one
                    // of the moment the interpretation was made.
                    text: {
                        switch (analysis.quickUnsavedReason) {
                        case AnalysisService.SignedOut:
                            return qsTr("Not saved: it was made while you were signed out. Regenerate to keep and share it.")
                        case AnalysisService.NoProject:
                            return qsTr("Not saved: it was made while no project was chosen. Regenerate to keep and share it.")
                        case AnalysisService.ReadOnly:
                            return qsTr("Not saved: it was made while you could only read this project. Regenerate to keep and share it.")
                        case AnalysisService.Refused:
                            return qsTr("Not saved: the project did not take it. Regenerate to try again.")
                        }
                        return qsTr("Not saved: sign in and pick a project you can write to, and interpretations are kept and shared.")
                    }
                }
                NoticeLine {
                    id: insufficientNotice
                    objectName: "insufficientNotice"
                    fs: pane.fs
                    shown: pane.d.insufficient === true
                    text: qsTr("Not enough usable text: %1").arg(typeof pane.d.insufficientReason === "string"
                                                                 ? pane.d.insufficientReason : "")
                    color: Theme.danger
                }
                NoticeLine {
                    id: truncatedNotice
                    objectName: "truncatedNotice"
                    fs: pane.fs
                    shown: !!pane.meta && pane.meta.truncated === true
                    text: qsTr("The paper was too long to send in full — only the first %1 of %2 paragraphs were read.")
                          .arg(pane.meta ? Number(pane.meta.blocksIncluded) || 0 : 0)
                          .arg(pane.meta ? Number(pane.meta.blocksTotal) || 0 : 0)
                }
                NoticeLine {
                    id: exportNotice
                    objectName: "exportNotice"
                    fs: pane.fs
                    shown: pane.exportError.length > 0
                    text: qsTr("Export failed: %1").arg(pane.exportError)
                    color: Theme.danger
                }
            }
        }

        AppTabBar {
            id: tabBar
            objectName: "analysisTabs"
            Layout.fillWidth: true
            Layout.margins: 8
            currentIndex: pane.mode
            onCurrentIndexChanged: pane.mode = currentIndex

            // Every label stays whole, with the count the reader watches
            // while a close reading runs: in a narrow pane the tabs give up
            // their padding first, and what the bar has left over is shared
            // equally.
            readonly property real labels: quickTab.implicitContentWidth + deepTab.implicitContentWidth
                                           + notesTab.implicitContentWidth
            readonly property real room: availableWidth - 2 * spacing - labels
            readonly property real pad: Math.max(2, Math.min(Theme.spaceM, Math.floor(room / 6)))
            readonly property real spare: Math.max(0, room - 6 * pad) / 3

            AppTabButton {
                id: quickTab
                objectName: "quickTab"
                leftPadding: tabBar.pad
                rightPadding: tabBar.pad
                width: implicitWidth + tabBar.spare
                text: qsTr("Quick")
            }
            AppTabButton {
                id: deepTab
                objectName: "deepTab"
                leftPadding: tabBar.pad
                rightPadding: tabBar.pad
                width: implicitWidth + tabBar.spare
                text: analysis.deepDone > 0 ? qsTr("Close read (%1/%2)").arg(analysis.deepDone).arg(analysis.deepTotal)
                                            : qsTr("Close read")
            }
            AppTabButton {
                id: notesTab
                objectName: "notesTab"
                leftPadding: tabBar.pad
                rightPadding: tabBar.pad
                width: implicitWidth + tabBar.spare
                text: analysis.notes.length > 0 ? qsTr("Notes (%1)").arg(analysis.notes.length) : qsTr("Notes")
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: pane.mode

            Item {
                ColumnLayout {
                    objectName: "quickEmpty"
                    visible: !analysis.hasQuick
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 16
                    spacing: 12

                    Text {
                        objectName: "quickIntro"
                        Layout.fillWidth: true
                        text: qsTr("A quick interpretation says what the paper is about, how relevant it is to this project, what to read first, and where each statement comes from — with every citation checked against the paper itself.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: pane.fs
                        color: Theme.bodyText
                    }
                    Text {
                        objectName: "quickProfileTip"
                        Layout.fillWidth: true
                        visible: !profile.hasProfile
                        text: qsTr("Tip: fill in the project's research profile first (toolbar → Profile). Relevance and reading advice are judged against it.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: pane.fs - 1
                        color: Theme.dimText
                    }
                    AppButton {
                        objectName: "interpretButton"
                        primary: true
                        text: qsTr("Interpret this paper")
                        enabled: analysis.canRun
                        onClicked: analysis.generateQuick(true)
                    }
                }

                Flickable {
                    id: quickFlick
                    objectName: "quickFlick"
                    anchors.fill: parent
                    visible: analysis.hasQuick
                    clip: true
                    contentWidth: width
                    contentHeight: quickView.implicitHeight + 24
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    QuickReadView {
                        id: quickView
                        objectName: "quickView"
                        x: 12
                        y: 4
                        width: Math.max(0, pane.layoutWidth - 28)
                        d: pane.d
                        fs: pane.fs
                        model: analysis.quickModel
                        host: pane
                    }
                }
            }

            Flickable {
                id: deepFlick
                objectName: "deepFlick"
                clip: true
                contentWidth: width
                contentHeight: deepView.implicitHeight + 24
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                DeepReadView {
                    id: deepView
                    objectName: "deepView"
                    x: 12
                    y: 4
                    width: Math.max(0, pane.layoutWidth - 28)
                    fs: pane.fs
                    onEvidenceRequested: (page, blockId, quote) => pane.passEvidence(page, blockId, quote)
                    onAskAiRequested: text => pane.passAsk(text)
                }
            }

            Item {
                NotesView {
                    id: notesView
                    objectName: "notesView"
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.topMargin: 4
                    fs: pane.fs
                }
            }
        }
    }

    AppMenu {
        id: paneMenu
        objectName: "analysisMenu"

        property bool historyAvailable: false
        onAboutToShow: historyAvailable = pane.hasHistory()

        MenuItem {
            objectName: "discardItem"
            text: qsTr("Discard this interpretation")
            enabled: analysis.hasQuick && analysis.quickIsMine
            onTriggered: analysis.discardQuick()
        }
        MenuItem {
            objectName: "restoreItem"
            text: qsTr("Restore the previous version")
            enabled: paneMenu.historyAvailable
            onTriggered: pane.restorePrevious()
        }
        MenuItem {
            objectName: "exportItem"
            text: qsTr("Export this paper as Markdown…")
            enabled: analysis.hasQuick || analysis.hasDeep
            onTriggered: {
                exportDialog.fileName = exporter.suggestedPaperName(analysis.paperId)
                exportDialog.open()
            }
        }
    }

    SaveFileDialog {
        id: exportDialog
        objectName: "exportDialog"
        title: qsTr("Export interpretation")
        defaultSuffix: "md"
        onAccepted: pane.exportTo(selectedFile)
    }
}
