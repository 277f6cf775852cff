import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Vellora

// The question on closing while tasks are queued or running, or while work
// cannot be saved. It names what is still going, and what would be lost,
// before the window goes.
AppDialog {
    id: dialog

    // Set by the opener from the queue as it was at the close request.
    property int runningCount: 0
    property int queuedCount: 0
    // What no file takes now, one line per kind of work and paper.
    property var unsaved: []
    // Why the list of unfinished tasks could not be saved; empty when it was.
    property string tasksUnsaved: ""
    readonly property int unfinished: runningCount + queuedCount
    readonly property int maxRows: 6
    readonly property int rowHeight: 22

    // The list sees only the rows of the "unfinished" group, never the whole
    // task model, so it builds at most maxRows delegates however many tasks
    // the run has seen.
    readonly property DelegateModel unfinishedModel: DelegateModel {
        model: tasks.model
        groups: [
            DelegateModelGroup {
                id: unfinishedGroup
                name: "unfinished"
            }
        ]
        filterOnGroup: "unfinished"
        delegate: Item {
            id: row

            required property string title
            required property string paperTitle
            required property string stateLabel

            width: ListView.view ? ListView.view.width : 0
            height: dialog.rowHeight

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 6

                Label {
                    Layout.fillWidth: true
                    text: row.paperTitle.length > 0 ? row.title + " — " + row.paperTitle : row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Label {
                    text: row.stateLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                }
            }
        }
    }

    signal confirmed()

    // Puts the first min(maxRows, active tasks) queued or running rows, in
    // the model's order (newest first), into the group. Reads the rows
    // through the item cache, without building delegates.
    function refilter() {
        if (unfinishedGroup.count > 0)
            unfinishedGroup.remove(0, unfinishedGroup.count)
        const want = Math.min(maxRows, tasks.activeCount)
        const items = unfinishedModel.items
        let added = 0
        for (let i = 0; i < items.count && added < want; ++i) {
            if (items.get(i).model.canCancel) {
                items.addGroups(i, 1, "unfinished")
                ++added
            }
        }
    }

    width: 460
    title: unfinished === 0 && unsaved.length > 0 ? qsTr("Work cannot be saved") : qsTr("Work is still running")
    standardButtons: Dialog.NoButton
    focus: true

    onOpened: refilter()
    onAccepted: confirmed()

    Connections {
        target: tasks
        function onCountsChanged() {
            if (dialog.opened)
                dialog.refilter()
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        focus: true
        Keys.onPressed: event => ScrollKeys.handle(event, unfinishedList)

        Label {
            objectName: "heading"
            visible: dialog.unfinished > 0
            Layout.fillWidth: true
            text: dialog.queuedCount > 0
                  ? qsTr("%1 running, %2 waiting to start.").arg(dialog.runningCount).arg(dialog.queuedCount)
                  : qsTr("%1 still running.").arg(dialog.runningCount)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.text
        }

        Rectangle {
            objectName: "unfinishedBox"
            visible: dialog.unfinished > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(unfinishedList.contentHeight, dialog.maxRows * dialog.rowHeight) + 2
            color: Theme.fieldBg
            border.width: 1
            border.color: Theme.border
            radius: 4
            clip: true

            ListView {
                id: unfinishedList
                objectName: "unfinishedList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: dialog.unfinishedModel
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
            }
        }

        Label {
            objectName: "moreLine"
            visible: dialog.unfinished > dialog.maxRows
            text: qsTr("…and %1 more").arg(dialog.unfinished - dialog.maxRows)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.dimText
        }

        Label {
            objectName: "rememberedLine"
            visible: dialog.unfinished > 0
            Layout.fillWidth: true
            text: dialog.tasksUnsaved.length === 0
                  ? qsTr("Closing stops them where they are. The unfinished ones are remembered, and offered back the next time you open the app.")
                  : qsTr("Closing stops them where they are, and the next start cannot offer them back: their list could not be saved (%1). Keep working, free space on a full disk, or make the app's data folder writable again, then close again.").arg(dialog.tasksUnsaved)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: dialog.tasksUnsaved.length === 0 ? Theme.dimText : Theme.text
        }

        Label {
            objectName: "unsavedHeading"
            visible: dialog.unsaved.length > 0
            Layout.fillWidth: true
            Layout.topMargin: dialog.unfinished > 0 ? 4 : 0
            text: qsTr("This work could not be saved, and is lost if you close now:")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.text
        }

        Repeater {
            model: dialog.unsaved
            delegate: Label {
                required property string modelData
                objectName: "unsavedLine"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: "• " + modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.text
            }
        }

        Label {
            visible: dialog.unsaved.length > 0
            Layout.fillWidth: true
            text: qsTr("Each one's pane says why. Keep working, free space on a full disk, or make the file or folder it names readable and writable again, then close again: the work is saved first.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.dimText
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: Theme.spaceS

            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "keepWorkingButton"
                text: qsTr("Keep working")
                onClicked: dialog.reject()
            }
            AppButton {
                objectName: "closeAnywayButton"
                text: qsTr("Close anyway")
                danger: true
                onClicked: dialog.accept()
            }
        }
    }
}
