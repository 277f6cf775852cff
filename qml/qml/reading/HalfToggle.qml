import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The flat "▲ Src" / "▼ Trans" switches of a paragraph row.
ToolButton {
    id: toggle

    property bool shown: true
    property string label: ""
    property string hideTip: ""
    property string showTip: ""

    flat: true
    padding: 2
    font.pixelSize: 10
    text: (shown ? "▲ " : "▼ ") + label
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 400
    ToolTip.text: shown ? hideTip : showTip
    contentItem: Text {
        text: toggle.text
        textFormat: Text.PlainText
        font: toggle.font
        color: Theme.dimText
    }
}
