import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A small pill of the paragraph list: tinted surface, label in the full colour.
Item {
    id: badge

    property alias text: badgeLabel.text
    property color tint: Theme.dimText
    property real tintOpacity: 0.18
    property string toolTip: ""

    implicitWidth: badgeLabel.implicitWidth + 12
    implicitHeight: badgeLabel.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: badge.tint
        opacity: badge.tintOpacity
    }
    Label {
        id: badgeLabel
        anchors.centerIn: parent
        // Squeezed by a narrow row, the text elides inside the pill.
        width: Math.min(implicitWidth, badge.width - 12)
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: badge.tint
    }
    HoverHandler {
        id: badgeHover
        enabled: badge.toolTip.length > 0
    }
    // May carry a model's or server's error text.
    PlainToolTip {
        visible: badgeHover.hovered && badge.toolTip.length > 0
        text: badge.toolTip
    }
}
