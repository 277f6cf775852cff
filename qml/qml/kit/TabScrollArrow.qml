import QtQuick
import QtQuick.Controls
import Vellora

// An arrow beside a strip of tabs that do not fit, shown only while the
// strip scrolls. The strip says what one step is: an AppTabBar selects the
// tab before or after the current one, which it then scrolls into view; the
// paper tab strip scrolls its next cut-off tab into view, opening no paper.
AbstractButton {
    id: arrow

    // The strip beside the arrow: it offers `arrowsShown`, `canStep(direction)`
    // and `step(direction)`.
    required property Item bar
    // -1 towards the first tab, +1 towards the last.
    required property int direction
    // A strip with fixed colours of its own passes them; others follow the theme.
    property color glyphColor: Theme.bodyText
    property color hoveredGlyphColor: Theme.text
    property color hoveredColor: Theme.buttonHover
    property color pressedColor: Theme.buttonPressed

    visible: bar.arrowsShown
    enabled: bar.canStep(direction)
    implicitWidth: 18
    implicitHeight: bar.implicitHeight
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    // The name read out and the tooltip's words.
    text: direction < 0 ? qsTr("Previous tab") : qsTr("Next tab")
    Accessible.name: text
    onClicked: bar.step(direction)

    // Made only while it shows.
    Loader {
        active: arrow.hovered
        sourceComponent: PlainToolTip {
            objectName: "arrowToolTip"
            parent: arrow
            visible: true
            text: arrow.text
        }
    }

    contentItem: Text {
        text: arrow.direction < 0 ? "‹" : "›"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 16
        color: arrow.hovered ? arrow.hoveredGlyphColor : arrow.glyphColor
        opacity: arrow.enabled ? 1 : 0.35
    }
    background: Rectangle {
        radius: Theme.radiusS
        color: arrow.down ? arrow.pressedColor : arrow.hovered && arrow.enabled ? arrow.hoveredColor : "transparent"
    }
}
