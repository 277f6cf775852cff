import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The strip above one analysis: its title, generate or cancel, earlier
// versions, and below them what its own last run met, a refused request, the
// staleness notice and who wrote the result when.
Column {
    id: header

    property var pane: null
    property string kind

    readonly property bool running: research.runningKind === kind
    readonly property bool hasResult: pane.hasResult(kind, pane.rev)
    readonly property var history: pane.historyOf(kind, pane.rev)
    readonly property int fs: pane.fs

    spacing: 4

    RowLayout {
        width: header.width
        spacing: Theme.spaceS

        Label {
            objectName: "tabTitle"
            Layout.fillWidth: true
            // Translated by the service. Passed through qsTranslate, which
            // gives it back as it is, so that the engine reads it again when
            // the interface language changes.
            text: qsTranslate("Analysis", research.titleOf(header.kind))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: header.fs + 2
            font.weight: Font.DemiBold
            color: Theme.text
        }
        BusyIndicator {
            objectName: "tabBusy"
            visible: header.running
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        AppButton {
            objectName: "generateButton"
            primary: true
            implicitHeight: header.fs + 16
            text: header.running ? qsTranslate("ResearchPane", "Cancel")
                                 : header.hasResult ? qsTranslate("ResearchPane", "Regenerate")
                                                    : qsTranslate("ResearchPane", "Generate")
            enabled: header.running || research.canRun
            disabledReason: research.blockedReason
            onClicked: {
                if (header.running)
                    research.cancel()
                else
                    research.generate(header.kind)
            }
        }
        AppButton {
            id: historyButton
            objectName: "historyButton"
            implicitHeight: header.fs + 16
            leftPadding: Theme.spaceS
            rightPadding: Theme.spaceS
            text: "⋯"
            enabled: header.history.length > 0
            onClicked: {
                historyMenu.x = Math.min(0, historyButton.width - historyMenu.implicitWidth)
                historyMenu.y = historyButton.height
                historyMenu.parent = historyButton
                historyMenu.open()
            }
            PlainToolTip {
                visible: historyButton.hovered
                delay: 400
                text: qsTranslate("ResearchPane", "Earlier versions")
            }
        }
    }

    // Stays while the other kinds run, until a run of this one succeeds or
    // she dismisses it.
    RowLayout {
        objectName: "runErrorRow"
        readonly property string word: header.pane.errorOf(header.kind, header.pane.rev)
        width: header.width
        visible: word.length > 0 && !header.running
        spacing: Theme.spaceXs

        Label {
            objectName: "runErrorLine"
            Layout.fillWidth: true
            text: parent.word
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: header.fs - 1
            color: header.pane.failedOf(header.kind, header.pane.rev) ? Theme.danger : Theme.accent
        }
        AppButton {
            objectName: "dismissRunError"
            Layout.alignment: Qt.AlignTop
            text: "✕"
            ghost: true
            implicitHeight: header.fs + 8
            leftPadding: Theme.spaceXs
            rightPadding: Theme.spaceXs
            onClicked: research.dismissError(header.kind)
            PlainToolTip {
                visible: parent.hovered
                delay: 400
                text: qsTranslate("ResearchPane", "Dismiss")
            }
        }
    }
    Label {
        objectName: "errorLine"
        width: header.width
        visible: research.lastError.length > 0 && research.runningKind.length === 0
        text: research.lastError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 1
        color: Theme.danger
    }
    Label {
        objectName: "staleLine"
        // What changed since the result was written: the model set here is
        // not the one it was written with for a reader who set another.
        readonly property string cause: header.pane.staleCause(header.kind, header.pane.rev)
        width: header.width
        visible: cause.length > 0
        text: cause === "model"
              ? qsTranslate("ResearchPane", "This was written with another model than the one set here.")
              : cause === "profile"
                ? qsTranslate("ResearchPane", "The research profile has changed since this was written — generate it again to take it in.")
                : qsTranslate("ResearchPane", "Papers have been interpreted since this was written — generate it again to take them in.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 1
        color: Theme.accent
    }
    Label {
        objectName: "replacedLine"
        // Her own version that one written at the same time replaced.
        readonly property string notice: header.pane.replacedNotice(header.kind, header.pane.rev)
        width: header.width
        visible: notice.length > 0
        text: notice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 1
        color: Theme.accent
    }
    Label {
        objectName: "stampLine"
        width: header.width
        visible: header.hasResult
        text: header.pane.stampLine(header.kind, header.pane.rev)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 2
        color: Theme.dimText
    }
    Label {
        objectName: "restoredLine"
        width: header.width
        visible: header.hasResult && text.length > 0
        text: header.pane.restoredLine(header.kind, header.pane.rev)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 2
        color: Theme.dimText
    }
    Label {
        objectName: "editedLine"
        width: header.width
        visible: header.hasResult && text.length > 0
        text: header.pane.editedLine(header.kind, header.pane.rev)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: header.fs - 2
        color: Theme.dimText
    }

    // A popup list rather than a Menu: this Qt version lays out entries
    // inserted into a Menu only in part, so that some cannot be clicked. The
    // list follows the history as it is re-read, also while open.
    Popup {
        id: historyMenu
        objectName: "historyMenu"

        readonly property alias count: historyEntries.count

        function itemAt(index) {
            return historyEntries.itemAt(index)
        }

        padding: 4
        background: Rectangle {
            radius: Theme.radiusS
            color: Theme.dialogBg
            border.width: 1
            border.color: Theme.border
        }

        contentItem: Column {
            Repeater {
                id: historyEntries
                model: header.history
                delegate: PlainMenuItem {
                    required property var modelData
                    required property int index
                    text: {
                        const email = modelData && modelData.generatedByEmail ? String(modelData.generatedByEmail) : ""
                        return qsTranslate("ResearchPane", "Restore the version from %1 by %2")
                            .arg(header.pane.stamp(modelData ? modelData.generatedAt : ""))
                            .arg(email.length > 0 ? email : qsTranslate("ResearchPane", "someone"))
                    }
                    onClicked: {
                        historyMenu.close()
                        research.restoreVersion(header.kind, index)
                    }
                }
            }
        }
    }
}
