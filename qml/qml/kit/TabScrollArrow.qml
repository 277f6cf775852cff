import QtQuick
import QtQuick.Controls
import Vellora

// An arrow beside an AppTabBar whose tabs do not fit: it selects the tab
// before or after the current one, which the strip then scrolls into view,
// and shows only while the strip scrolls.
AbstractButton {
    id: arrow

    required property AppTabBar bar
    // -1 towards the first tab, +1 towards the last.
    required property int direction

    visible: bar.arrowsShown
    enabled: direction < 0 ? bar.currentIndex > 0 : bar.currentIndex < bar.count - 1
    implicitWidth: 18
    implicitHeight: bar.implicitHeight
    focusPolicy: Qt.NoFocus
    Accessible.name: direction < 0 ? qsTr("Previous tab") : qsTr("Next tab")
    onClicked: bar.currentIndex = Math.max(0, Math.min(bar.count - 1, bar.currentIndex + direction))

    contentItem: Text {
        text: arrow.direction < 0 ? "‹" : "›"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 16
        color: arrow.hovered ? Theme.text : Theme.bodyText
        opacity: arrow.enabled ? 1 : 0.35
    }
    background: Rectangle {
        radius: Theme.radiusS
        color: arrow.down ? Theme.buttonPressed : arrow.hovered && arrow.enabled ? Theme.buttonHover : "transparent"
    }
}
