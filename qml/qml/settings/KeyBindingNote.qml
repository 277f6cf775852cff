import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Under a key field that shows a stored key kept back from the endpoint on
// the page: where the key belongs, and the reader's word that it is meant for
// this endpoint too. The word holds for the endpoint it was given for, and
// the dialog's OK binds the key there.
ColumnLayout {
    id: note

    // The field shows a stored key that is not bound to the endpoint shown.
    required property bool heldBack
    // Where that key may go, as it is read; empty when not on record.
    required property string boundTo
    // The endpoint shown (provider and address).
    required property string endpoint
    property alias noticeName: notice.objectName
    property alias buttonName: confirmButton.objectName

    // The endpoint the reader confirmed the key for while the dialog is open.
    property string confirmedFor: ""
    readonly property bool confirmed: confirmedFor.length > 0 && confirmedFor === endpoint

    Layout.fillWidth: true
    spacing: Theme.spaceXs
    visible: heldBack && !confirmed

    Label {
        id: notice
        Layout.fillWidth: true
        // Wraps to the field's width instead of widening the grid.
        Layout.preferredWidth: 0
        text: note.boundTo.length > 0
              ? qsTr("This API key was saved for %1. It is not sent to the endpoint shown here until you type a key for it or confirm that this key is meant for it.").arg(note.boundTo)
              : qsTr("This computer has no record of the endpoint this API key was saved for (it was saved by an earlier version, or the record was lost). It is not sent anywhere until you confirm that it is meant for the endpoint shown here.")
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: Theme.danger
    }
    AppButton {
        id: confirmButton
        text: qsTr("Use my key with this endpoint")
        onClicked: note.confirmedFor = note.endpoint
    }
}
