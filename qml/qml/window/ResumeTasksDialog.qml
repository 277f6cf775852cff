import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The start-up question about the work the last run left interrupted:
// resume it all or discard it all.
AppDialog {
    id: dialog

    // The entries of tasks.pending(), read at each opening (the call has no
    // change signal).
    property var items: []
    // True once Resume left work behind: the rows then say what each waits for.
    property bool resumeTried: false

    function rowTitle(item) {
        const title = item && item.title ? String(item.title) : ""
        const paperTitle = item && item.paperTitle ? String(item.paperTitle) : ""
        return paperTitle.length > 0 ? title + " — " + paperTitle : title
    }

    function rowSteps(item) {
        const steps = item && item.steps !== undefined ? Number(item.steps) : 0
        if (!(steps > 0))
            return ""
        const done = item && item.done !== undefined ? Number(item.done) : 0
        return "%1/%2".arg(done).arg(steps)
    }

    width: 460
    title: qsTr("Unfinished from last time")
    standardButtons: Dialog.NoButton
    focus: true

    onAboutToShow: {
        resumeTried = false
        items = tasks.pending()
    }

    contentItem: ColumnLayout {
        spacing: 8
        focus: true
        Keys.onPressed: event => ScrollKeys.handle(event, pendingScroll.contentItem)

        Label {
            Layout.fillWidth: true
            text: dialog.resumeTried ? qsTr("These cannot resume yet. They stay pending and resume by themselves once what they wait for is there.")
                                     : qsTr("The app closed while these were still running.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.text
        }

        ScrollView {
            id: pendingScroll
            objectName: "pendingScroll"
            Layout.fillWidth: true
            // Rows with their reason under them take the height they need.
            Layout.preferredHeight: Math.min(200, dialog.resumeTried ? pendingColumn.implicitHeight
                                                                     : Math.max(26, 26 * (dialog.items.length + (tasks.pendingCount > dialog.items.length ? 1 : 0))))
            clip: true
            contentWidth: availableWidth

            Column {
                id: pendingColumn
                width: pendingScroll.availableWidth
                spacing: 2

                Repeater {
                    model: dialog.items

                    GridLayout {
                        required property var modelData
                        width: parent.width
                        columns: 3
                        columnSpacing: 6
                        rowSpacing: 0

                        Label {
                            Layout.fillWidth: true
                            text: dialog.rowTitle(modelData)
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                        Label {
                            text: modelData.kindLabel ? modelData.kindLabel : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.dimText
                        }
                        Label {
                            text: dialog.rowSteps(modelData)
                            visible: text.length > 0
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.dimText
                        }
                        Label {
                            objectName: "reasonLabel"
                            Layout.columnSpan: 3
                            Layout.fillWidth: true
                            visible: dialog.resumeTried
                            text: modelData.reason ? modelData.reason : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: Theme.danger
                        }
                    }
                }

                Label {
                    objectName: "moreLabel"
                    width: parent.width
                    visible: tasks.pendingCount > dialog.items.length
                    text: qsTr("…and %1 more").arg(tasks.pendingCount - dialog.items.length)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                }
            }
        }

        Label {
            Layout.fillWidth: true
            text: qsTr("Resuming picks this work back up as each paper comes back — starting now with whatever is already open, and continuing as the others are reopened. Anything it cannot pick up stays on this list and is offered again next time. Discarding forgets it all — you can always start the work again yourself.")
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
                objectName: "closeButton"
                visible: dialog.resumeTried
                text: qsTr("Close")
                primary: true
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "discardButton"
                text: qsTr("Discard")
                ghost: true
                onClicked: {
                    tasks.discardPending()
                    dialog.close()
                }
            }
            AppButton {
                objectName: "resumeButton"
                visible: !dialog.resumeTried
                text: qsTr("Resume")
                primary: true
                onClicked: {
                    tasks.resumePending()
                    // Work left behind is not dropped in silence: the rows say why.
                    if (tasks.pendingCount === 0) {
                        dialog.close()
                    } else {
                        dialog.items = tasks.pending()
                        dialog.resumeTried = true
                    }
                }
            }
        }
    }
}
