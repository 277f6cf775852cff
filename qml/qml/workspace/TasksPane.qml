import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Everything the model queue is doing, newest first: progress, time spent,
// time left, and why a task failed. A plain view over tasks.model.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: tasksHeaderRow.Layout.minimumWidth + tasksHeaderRow.anchors.leftMargin
                                             + tasksHeaderRow.anchors.rightMargin

    // Set by the host while a splitter handle is dragged.
    property bool resizing: false
    // The width the content is laid out at; lags the pane's width while a
    // splitter is dragged, so titles are not re-elided on every mouse move.
    property real layoutWidth: width
    property int fs: 13

    // Task states, in the order the queue declares them.
    readonly property int stateQueued: 0
    readonly property int stateRunning: 1
    readonly property int stateSucceeded: 2
    readonly property int stateFailed: 3
    readonly property int stateCanceled: 4
    readonly property int stateInterrupted: 5

    function clock(ms) {
        const total = Math.max(0, Math.round(Number(ms) / 1000))
        const minutes = Math.floor(total / 60)
        const seconds = total % 60
        return minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    function rowTitle(title, paperTitle) {
        const t = title ? String(title) : ""
        const p = paperTitle ? String(paperTitle) : ""
        return p.length > 0 ? t + " — " + p : t
    }

    function numbers(done, total, elapsedMs, etaMs) {
        const parts = []
        if (total > 0)
            parts.push(qsTr("%1/%2").arg(done).arg(total))
        if (elapsedMs > 0)
            parts.push(clock(elapsedMs))
        if (etaMs >= 0)
            parts.push(qsTr("~%1 left").arg(clock(etaMs)))
        return parts.join(" · ")
    }

    function endLabel(state, stateLabel) {
        if (stateLabel)
            return stateLabel
        switch (state) {
        case stateSucceeded: return qsTr("Done")
        case stateFailed: return qsTr("Failed")
        case stateCanceled: return qsTr("Canceled")
        case stateInterrupted: return qsTr("Interrupted")
        default: return qsTr("Finished")
        }
    }

    function kindTint(kindKey) {
        switch (kindKey) {
        case "translate":
            return Theme.accent
        case "quick_interpret":
        case "deep_interpret":
        case "batch_interpret":
        case "batch_close_read":
            return Theme.heading
        case "library_analysis":
            return Theme.success
        default:
            return Theme.dimText
        }
    }

    color: Theme.paneBg
    clip: true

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

    Timer {
        id: reflowTimer
        interval: 32
        onTriggered: pane.layoutWidth = pane.width
    }

    TapHandler {
        onTapped: pane.forceActiveFocus()
    }
    Keys.onPressed: event => ScrollKeys.handle(event, taskList)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: header
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg
            clip: true

            RowLayout {
                id: tasksHeaderRow
                anchors.fill: parent
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 30
                anchors.rightMargin: 8
                spacing: 6

                Label {
                    objectName: "title"
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: qsTr("Tasks")
                    font.bold: true
                    font.pixelSize: pane.fs
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "summary"
                    visible: tasks.activeCount > 0
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: tasks.queuedCount > 0
                          ? qsTr("%1 running · %2 waiting").arg(tasks.runningCount).arg(tasks.queuedCount)
                          : qsTr("%1 running").arg(tasks.runningCount)
                    textFormat: Text.PlainText
                    font.pixelSize: pane.fs - 2
                    color: Theme.dimText
                    elide: Text.ElideRight
                }
                Item {
                    visible: tasks.activeCount === 0
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    objectName: "busySpinner"
                    visible: tasks.runningCount > 0 && Theme.animMs > 0
                    running: visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                }
                // A spinner's every frame would be encoded and sent down the
                // wire of a remote session; a still dot says the same.
                Rectangle {
                    objectName: "busyDot"
                    visible: tasks.runningCount > 0 && Theme.animMs === 0
                    Layout.preferredWidth: 8
                    Layout.preferredHeight: 8
                    radius: 4
                    color: Theme.accent
                }
                AppButton {
                    objectName: "cancelAllButton"
                    text: qsTr("Cancel all")
                    ghost: true
                    implicitHeight: 24
                    enabled: tasks.activeCount > 0
                    onClicked: tasks.cancelAll()
                }
                AppButton {
                    objectName: "clearFinishedButton"
                    text: qsTr("Clear finished")
                    ghost: true
                    implicitHeight: 24
                    enabled: tasks.finishedCount > 0
                    onClicked: tasks.clearFinished()
                }
            }
        }

        Item {
            id: body
            Layout.fillHeight: true
            Layout.preferredWidth: pane.layoutWidth
            Layout.minimumWidth: pane.layoutWidth
            Layout.maximumWidth: pane.layoutWidth

            ListView {
                id: taskList
                objectName: "taskList"
                anchors.fill: parent
                visible: tasks.model.count > 0
                clip: true
                model: tasks.model
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }
                delegate: taskRow
                // Under the rows, so that work waiting to resume is in sight
                // whatever the list holds.
                footer: tasks.model.count > 0 ? pendingFooter : null
            }

            Column {
                objectName: "emptyState"
                visible: tasks.model.count === 0
                anchors.centerIn: parent
                width: Math.max(0, Math.min(320, body.width - 40))
                spacing: 6

                Label {
                    width: parent.width
                    text: qsTr("Nothing is running.")
                    font.pixelSize: 13
                    color: Theme.dimText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    width: parent.width
                    text: qsTr("Translating a paper, splitting it, interpreting it and analysing the whole project all appear here while they run.")
                    font.pixelSize: 11
                    color: Theme.dimText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Loader {
                    width: parent.width
                    active: tasks.model.count === 0
                    sourceComponent: pendingWork
                }
            }
        }
    }

    Component {
        id: pendingFooter

        // Inset as the rows' content is, clear of the scroll bar.
        Loader {
            x: 10
            width: taskList.width - 30
            sourceComponent: pendingWork
        }
    }

    // Work that waits to resume, and why. What the last run left waits for
    // her answer, which she can give here as well as in the start-up question.
    Component {
        id: pendingWork

        Column {
            topPadding: tasks.model.count > 0 && tasks.pendingCount > 0 ? 8 : 0
            bottomPadding: topPadding
            spacing: 6

            Repeater {
                id: pendingWaits
                objectName: "pendingWaits"
                model: {
                    tasks.pendingCount
                    return tasks.pending()
                }
                Label {
                    required property var modelData
                    width: parent.width
                    text: qsTr("Waiting to resume: %1 — %2").arg(modelData.title).arg(modelData.reason)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.danger
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            Label {
                objectName: "pendingMore"
                width: parent.width
                visible: tasks.pendingCount > pendingWaits.count
                text: qsTr("…and %1 more waiting to resume").arg(tasks.pendingCount - pendingWaits.count)
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.danger
                horizontalAlignment: Text.AlignHCenter
            }
            AppButton {
                objectName: "resumePendingButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: tasks.pendingHeld
                text: qsTr("Resume")
                primary: true
                implicitHeight: 24
                onClicked: tasks.resumePending()
            }
        }
    }

    Component {
        id: taskRow

        Item {
            id: row

            // "id" and "state" are taken by QML itself, so the roles are
            // read through the model object.
            required property var model

            readonly property string taskId: model.id
            readonly property int taskState: model.state
            readonly property string kind: model.kind
            readonly property string kindLabel: model.kindLabel
            readonly property string title: model.title
            readonly property string paperTitle: model.paperTitle
            readonly property string note: model.note
            readonly property string stateLabel: model.stateLabel
            readonly property real progress: model.progress
            readonly property int done: model.done
            readonly property int total: model.total
            readonly property double elapsedMs: model.elapsedMs
            readonly property double etaMs: model.etaMs
            readonly property string error: model.error
            readonly property bool canCancel: model.canCancel
            readonly property bool canRetry: model.canRetry
            readonly property bool queued: taskState === pane.stateQueued
            readonly property bool running: taskState === pane.stateRunning
            readonly property bool succeeded: taskState === pane.stateSucceeded
            readonly property bool failed: taskState === pane.stateFailed
            readonly property bool stopped: !queued && !running
            readonly property bool staticBar: running && progress < 0 && Theme.animMs === 0
            readonly property color tint: pane.kindTint(kind)

            width: ListView.view ? ListView.view.width : 0
            height: content.implicitHeight + 12
            opacity: queued ? 0.65 : 1

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.divider
            }

            ColumnLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    Label {
                        objectName: "rowTitle"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        text: pane.rowTitle(row.title, row.paperTitle)
                        textFormat: Text.PlainText
                        font.pixelSize: pane.fs
                        color: Theme.text
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "kindChip"
                        Layout.preferredWidth: chipText.implicitWidth + 12
                        Layout.preferredHeight: pane.fs + 5
                        radius: height / 2
                        color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, Theme.dark ? 0.22 : 0.13)
                        border.width: 1
                        border.color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.5)

                        Label {
                            id: chipText
                            anchors.centerIn: parent
                            text: row.kindLabel
                            textFormat: Text.PlainText
                            font.pixelSize: pane.fs - 3
                            color: row.tint
                        }
                    }
                    Label {
                        objectName: "successLabel"
                        visible: row.succeeded
                        text: qsTr("✓ %1").arg(pane.clock(row.elapsedMs))
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.success
                    }
                    Label {
                        objectName: "endLabel"
                        visible: row.stopped && !row.succeeded
                        text: pane.endLabel(row.taskState, row.stateLabel)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: row.failed ? Theme.danger : Theme.dimText
                    }
                    AppButton {
                        objectName: "retryButton"
                        visible: row.canRetry
                        text: qsTr("Retry")
                        implicitHeight: 24
                        onClicked: tasks.retry(row.taskId)
                    }
                }

                Label {
                    objectName: "noteLine"
                    Layout.fillWidth: true
                    // A finished task keeps a note only where it says how it ended.
                    visible: row.note.length > 0
                    text: row.note
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                    elide: Text.ElideRight
                }

                RowLayout {
                    objectName: "progressLine"
                    Layout.fillWidth: true
                    visible: row.queued || row.running
                    spacing: 8

                    ProgressBar {
                        objectName: "progressBar"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                        visible: !row.staticBar
                        from: 0
                        to: 1
                        indeterminate: row.running && row.progress < 0 && Theme.animMs > 0
                        value: row.progress < 0 ? 0 : row.progress
                    }
                    // Working, cannot say how much is left: the same fact
                    // as a sweeping bar at no frames per second.
                    Rectangle {
                        objectName: "staticBar"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 6
                        visible: row.staticBar
                        radius: 3
                        color: Qt.rgba(Theme.dimText.r, Theme.dimText.g, Theme.dimText.b, Theme.dark ? 0.5 : 0.4)
                    }
                    Label {
                        objectName: "numbers"
                        text: row.queued ? qsTr("Waiting")
                                         : pane.numbers(row.done, row.total, row.elapsedMs, row.etaMs)
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.dimText
                    }
                    ToolButton {
                        id: stopButton
                        objectName: "stopButton"
                        visible: row.canCancel
                        text: "✕"
                        font.pixelSize: 11
                        implicitWidth: 22
                        implicitHeight: 22
                        padding: 0
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.delay: 400
                        ToolTip.text: qsTr("Stop this task")
                        onClicked: tasks.cancel(row.taskId)
                    }
                }

                Label {
                    objectName: "errorLine"
                    Layout.fillWidth: true
                    visible: row.failed && row.error.length > 0
                    text: row.error
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.danger
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
