import QtQuick
import QtQuick.Controls
import Vellora

// A warning pinned above a tab's result: what the result cannot tell.
Rectangle {
    id: banner

    property var pane: null
    property string text

    implicitHeight: label.implicitHeight + 2 * Theme.spaceS
    radius: Theme.radiusS
    color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, Theme.dark ? 0.12 : 0.06)
    border.width: 1
    border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.4)

    Label {
        id: label
        x: Theme.spaceS
        y: Theme.spaceS
        width: banner.width - 2 * Theme.spaceS
        text: banner.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: (banner.pane ? banner.pane.fs : 13) - 1
        color: Theme.danger
    }
}
