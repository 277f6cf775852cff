import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The menu behind the toolbar's saved-layouts button: one row per saved
// layout, which applies it, then saving and managing. Renaming and deleting
// live only in the manage dialog.
Menu {
    id: layoutMenu

    signal applyRequested(string name)
    signal saveRequested()
    signal manageRequested()

    readonly property bool empty: layouts.names.length === 0
    readonly property int tickWidth: 18

    Instantiator {
        model: layouts.names

        delegate: MenuItem {
            id: nameItem

            required property string modelData
            readonly property bool isCurrent: modelData === layouts.current

            objectName: "layoutItem_" + modelData
            text: modelData
            onTriggered: layoutMenu.applyRequested(modelData)

            // Drawn by hand rather than as a checkable item: the style's
            // check indicator can end up printed over a replaced content.
            contentItem: RowLayout {
                spacing: Theme.spaceS

                Item {
                    Layout.preferredWidth: layoutMenu.tickWidth
                    Layout.preferredHeight: tick.implicitHeight
                    Layout.alignment: Qt.AlignVCenter

                    Label {
                        id: tick
                        objectName: "tick"
                        anchors.centerIn: parent
                        visible: nameItem.isCurrent
                        text: "✓"
                        font.pixelSize: 13
                        color: Theme.accent
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: nameItem.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.text
                    elide: Text.ElideRight
                }
            }
        }

        onObjectAdded: (index, object) => layoutMenu.insertItem(index, object)
        onObjectRemoved: (index, object) => layoutMenu.removeItem(object)
    }

    MenuItem {
        objectName: "emptyItem"
        text: qsTr("No saved layouts yet")
        enabled: false
        visible: layoutMenu.empty
        height: visible ? implicitHeight : 0
    }
    MenuSeparator {
        visible: !layoutMenu.empty
        height: visible ? implicitHeight : 0
    }
    MenuItem {
        objectName: "saveItem"
        text: qsTr("Save current layout…")
        onTriggered: layoutMenu.saveRequested()
    }
    MenuItem {
        objectName: "manageItem"
        text: qsTr("Manage layouts…")
        visible: !layoutMenu.empty
        height: visible ? implicitHeight : 0
        onTriggered: layoutMenu.manageRequested()
    }
}
