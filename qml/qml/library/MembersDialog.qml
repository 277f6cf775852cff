import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The current project's members with their roles. An owner changes roles,
// removes members and invites new ones by e-mail address; everyone else
// sees the list only. Every value is a live binding to the project
// controller, which also reports what the server refused, a line for each
// kind of action.
AppDialog {
    id: dialog
    objectName: "membersDialog"

    readonly property bool owner: projects.currentRole === "owner"
    // The codes are what the server receives, the labels what the boxes show.
    readonly property var roleCodes: ["owner", "editor", "viewer"]
    readonly property var roleLabels: [qsTr("Owner"), qsTr("Editor"), qsTr("Viewer")]
    // A new member is invited as editor unless another role is chosen.
    readonly property var inviteCodes: ["editor", "viewer", "owner"]
    readonly property var inviteLabels: [qsTr("Editor"), qsTr("Viewer"), qsTr("Owner")]

    title: qsTr("Members — %1").arg(projects.currentName)
    width: 480
    standardButtons: Dialog.Close

    onOpened: content.forceActiveFocus()

    ColumnLayout {
        id: content
        width: parent.width
        spacing: Theme.spaceM
        focus: true
        Keys.onPressed: event => { event.accepted = ScrollKeys.handle(event, memberList) }

        AppSectionCard {
            implicitHeight: 220

            ListView {
                id: memberList
                objectName: "memberList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: projects.members
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }

                delegate: Item {
                    id: member
                    required property var modelData
                    required property int index

                    width: ListView.view.width
                    height: 40

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.spaceM
                        anchors.rightMargin: Theme.spaceM + 6
                        spacing: Theme.spaceS

                        Text {
                            objectName: "memberEmail"
                            Layout.fillWidth: true
                            text: member.modelData.email || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                        AppComboBox {
                            id: roleBox
                            objectName: "memberRole"
                            Layout.preferredWidth: 110
                            model: dialog.roleLabels
                            currentIndex: dialog.roleCodes.indexOf(member.modelData.role)
                            enabled: dialog.owner
                            opacity: enabled ? 1 : 0.6
                            onActivated: index => projects.updateMemberRole(member.modelData.userId,
                                                                            dialog.roleCodes[index])
                            // The choice shows until the server answers; then the role it
                            // holds, also when it refused the change.
                            Connections {
                                target: projects
                                function onMembersChanged() {
                                    roleBox.currentIndex = Qt.binding(
                                        () => dialog.roleCodes.indexOf(member.modelData.role))
                                }
                            }
                        }
                        Button {
                            id: removeButton
                            objectName: "memberRemove"
                            Layout.preferredWidth: 26
                            Layout.preferredHeight: 26
                            padding: 0
                            enabled: dialog.owner
                            hoverEnabled: true
                            onClicked: projects.removeMember(member.modelData.userId)
                            contentItem: Text {
                                text: "\u00d7"
                                font.pixelSize: 16
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                opacity: removeButton.enabled ? 1 : 0.4
                                color: removeButton.hovered ? Theme.danger : Theme.dimText
                                Behavior on color { ColorAnimation { duration: Theme.animMs } }
                            }
                            background: Rectangle {
                                radius: Theme.radiusS
                                color: removeButton.down ? Theme.buttonPressed
                                                         : removeButton.hovered ? Theme.buttonHover : "transparent"
                                Behavior on color { ColorAnimation { duration: Theme.animMs } }
                            }
                            PlainToolTip {
                                visible: removeButton.hovered
                                text: qsTr("Remove from the project")
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "inviteRow"
            Layout.fillWidth: true
            visible: dialog.owner
            spacing: Theme.spaceS

            AppTextField {
                id: inviteField
                objectName: "inviteEmail"
                Layout.fillWidth: true
                placeholderText: qsTr("Invite by email")
                onAccepted: inviteButton.clicked()
            }
            AppComboBox {
                id: inviteRole
                objectName: "inviteRole"
                Layout.preferredWidth: 110
                model: dialog.inviteLabels
                currentIndex: 0
            }
            AppButton {
                id: inviteButton
                objectName: "inviteButton"
                primary: true
                text: qsTr("Invite")
                enabled: inviteField.text.length > 0
                onClicked: {
                    if (!enabled)
                        return
                    // Sent as typed: the server judges the address.
                    projects.addMember(inviteField.text, dialog.inviteCodes[inviteRole.currentIndex])
                }
            }
            // The address stays until the server took it, so that a failed
            // invitation is tried again without typing it anew.
            Connections {
                target: projects
                function onInvited(email) {
                    if (inviteField.text === email)
                        inviteField.text = ""
                }
            }
        }

        // Under the field rather than in it: a placeholder that long is cut
        // off at the dialog's width.
        AppHintLabel {
            objectName: "inviteHint"
            visible: dialog.owner
            text: qsTr("They must already have an account.")
        }

        // What each action said last, a line each: a later success of the
        // same action takes its line away.
        Repeater {
            model: ["role", "removal", "invite", "list", "project"]

            Text {
                required property string modelData

                objectName: modelData + "Status"
                Layout.fillWidth: true
                visible: text.length > 0
                text: projects.statuses[modelData] || ""
                textFormat: Text.PlainText
                color: Theme.danger
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
    }
}
