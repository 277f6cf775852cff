import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A section card holding a grid of form label and control.
AppSectionCard {
    id: card

    default property alias content: grid.data

    implicitHeight: grid.implicitHeight + 2 * Theme.spaceL

    GridLayout {
        id: grid
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spaceL
        columns: 2
        columnSpacing: Theme.spaceL
        rowSpacing: Theme.spaceS
    }
}
