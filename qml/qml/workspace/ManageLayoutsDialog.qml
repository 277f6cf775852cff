import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Renames and deletes saved layouts. Nothing here moves the panes on
// screen; switching layouts is the layout menu's job.
AppDialog {
    id: dialog

    signal renameRequested(string name)
    signal saveRequested()

    // Pane id -> the word the reader sees; set by the window to its own.
    property var paneLabels: ({})
    // The layout whose deletion waits for confirmation, held by name: the
    // sorted list can reflow under the dialog.
    property string confirmingName: ""
    // Bumped on every change of the stored layouts, so the summaries (read
    // through a call that notifies nothing) are worked out again.
    property int revision: 0
    readonly property bool empty: layouts.names.length === 0
    readonly property int maxListHeight: 420
    readonly property int rowButtonH: 26

    function paneSummary(name, revision) {
        const layout = layouts.load(name)
        const order = layout.order ? layout.order : []
        const entries = layout.panes ? layout.panes : {}
        const shown = []
        for (const id of order) {
            const entry = entries[id]
            if (!entry || !entry.visible)
                continue
            // A pane of a newer build is shown by its id rather than dropped.
            shown.push(paneLabels[id] !== undefined ? paneLabels[id] : id)
        }
        return shown.length > 0 ? shown.join(" · ") : qsTr("No panes showing")
    }

    width: 520
    title: qsTr("Manage layouts")
    standardButtons: Dialog.NoButton

    onClosed: confirmingName = ""

    Connections {
        target: layouts
        function onNamesChanged() {
            dialog.confirmingName = ""
            ++dialog.revision
        }
        function onPresetsChanged() {
            ++dialog.revision
        }
    }

    contentItem: ColumnLayout {
        spacing: Theme.spaceM
        focus: true
        Keys.onPressed: event => ScrollKeys.handle(event, layoutList)

        Label {
            Layout.fillWidth: true
            text: qsTr("Rename a saved arrangement or throw one away. Switching to a layout is done from the layout menu; nothing here moves the panes on screen.")
            font.pixelSize: 12
            color: Theme.dimText
            wrapMode: Text.WordWrap
        }

        Label {
            objectName: "emptyLabel"
            Layout.fillWidth: true
            visible: dialog.empty
            text: qsTr("Nothing saved yet — arrange the panes the way you like and save the layout from the layout menu.")
            font.pixelSize: 12
            color: Theme.dimText
            wrapMode: Text.WordWrap
        }

        AppSectionCard {
            visible: !dialog.empty
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(layoutList.contentHeight + 2 * Theme.spaceXs, dialog.maxListHeight)
            clip: true

            ListView {
                id: layoutList
                objectName: "layoutList"
                anchors.fill: parent
                anchors.margins: Theme.spaceXs
                clip: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                model: layouts.names
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }

                delegate: Item {
                    id: row

                    required property string modelData
                    required property int index
                    readonly property string name: modelData
                    readonly property bool isCurrent: name === layouts.current
                    readonly property bool pending: dialog.confirmingName === name

                    objectName: "layoutRow_" + name
                    width: ListView.view ? ListView.view.width : 0
                    height: rowContent.implicitHeight + Theme.spaceM

                    ColumnLayout {
                        id: rowContent
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: Theme.spaceS
                        anchors.rightMargin: Theme.spaceS
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.spaceXs

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spaceS

                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: row.isCurrent ? Font.DemiBold : Font.Normal
                                color: Theme.text
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                objectName: "inUseBadge"
                                visible: row.isCurrent
                                implicitWidth: badgeText.implicitWidth + 2 * Theme.spaceS
                                implicitHeight: badgeText.implicitHeight + 2 * Theme.spaceXs
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.border
                                radius: Theme.radiusS

                                Label {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: qsTr("In use")
                                    font.pixelSize: 11
                                    color: Theme.dimText
                                }
                            }
                            RowButton {
                                objectName: "renameButton"
                                visible: !row.pending
                                text: qsTr("Rename")
                                onClicked: {
                                    dialog.confirmingName = ""
                                    dialog.renameRequested(row.name)
                                }
                            }
                            RowButton {
                                objectName: "deleteButton"
                                visible: !row.pending
                                text: qsTr("Delete")
                                danger: true
                                onClicked: dialog.confirmingName = row.name
                            }
                        }

                        Label {
                            objectName: "summary"
                            Layout.fillWidth: true
                            visible: !row.pending
                            text: dialog.paneSummary(row.name, dialog.revision)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.dimText
                            elide: Text.ElideRight
                        }

                        Label {
                            objectName: "confirmText"
                            Layout.fillWidth: true
                            visible: row.pending
                            text: qsTr("This layout will be gone. The panes on screen stay exactly as they are.")
                            font.pixelSize: 12
                            color: Theme.text
                            wrapMode: Text.WordWrap
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            visible: row.pending
                            spacing: Theme.spaceS

                            Item {
                                Layout.fillWidth: true
                            }
                            RowButton {
                                objectName: "cancelDeleteButton"
                                text: qsTr("Cancel")
                                onClicked: dialog.confirmingName = ""
                            }
                            RowButton {
                                objectName: "confirmDeleteButton"
                                text: qsTr("Delete")
                                danger: true
                                onClicked: {
                                    // The row goes away while this handler runs.
                                    const name = row.name
                                    dialog.confirmingName = ""
                                    layouts.remove(name)
                                }
                            }
                        }
                    }

                    Rectangle {
                        visible: row.index < layoutList.count - 1
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Theme.divider
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

            AppButton {
                objectName: "saveCurrentButton"
                text: qsTr("Save current layout…")
                onClicked: dialog.saveRequested()
            }
            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "closeButton"
                text: qsTr("Close")
                primary: true
                onClicked: dialog.close()
            }
        }
    }

    component RowButton: AppButton {
        implicitHeight: dialog.rowButtonH
        leftPadding: Theme.spaceM
        rightPadding: Theme.spaceM
    }
}
