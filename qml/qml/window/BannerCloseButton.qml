import QtQuick
import QtQuick.Controls
import Vellora

// The ✕ of the window's banners: white on their fixed dark surfaces.
ToolButton {
    id: closeButton
    text: "✕"
    hoverEnabled: true
    contentItem: Text {
        text: closeButton.text
        textFormat: Text.PlainText
        font: closeButton.font
        color: "#ffffff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.radiusS
        color: closeButton.down ? "#59ffffff" : closeButton.hovered ? "#33ffffff" : "transparent"
    }
}
