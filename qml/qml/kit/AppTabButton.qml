import QtQuick
import QtQuick.Controls
import Vellora

// One segment of an AppTabBar: filled like a primary button when selected,
// quiet until hovered otherwise.
TabButton {
    id: control

    // The bar's tabHeight inside an AppTabBar; 28 px anywhere else.
    implicitHeight: TabBar.tabBar && typeof TabBar.tabBar.tabHeight === "number" ? TabBar.tabBar.tabHeight
                                                                                 : Theme.controlH - 4
    leftPadding: Theme.spaceM
    rightPadding: Theme.spaceM
    font.pixelSize: 13
    font.weight: checked ? Font.DemiBold : Font.Normal

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.checked ? Theme.onPrimary : control.hovered ? Theme.text : Theme.bodyText
        Behavior on color { ColorAnimation { duration: Theme.animMs } }
    }

    background: Rectangle {
        radius: Theme.radiusS
        color: control.checked ? (control.down ? Theme.primaryPressed : Theme.primaryBg)
                               : control.down ? Theme.buttonPressed
                                              : control.hovered ? Theme.buttonHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.animMs } }
    }
}
