import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The outcome of the last model-list fetch of one kind.
Label {
    property string error
    property int count

    Layout.fillWidth: true
    visible: text.length > 0
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    font.pixelSize: 11
    color: error.length > 0 ? Theme.danger : Theme.success
    text: error.length > 0 ? error : count > 0 ? qsTr("Loaded %1 models.").arg(count) : ""
}
