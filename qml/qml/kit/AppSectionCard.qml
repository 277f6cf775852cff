import QtQuick
import QtQuick.Layouts
import Vellora

// The card a group of related controls sits on; a use gives it its content,
// margins and height.
Rectangle {
    Layout.fillWidth: true
    radius: Theme.radiusM
    color: Theme.cardBg
    border.width: 1
    border.color: Theme.divider
}
