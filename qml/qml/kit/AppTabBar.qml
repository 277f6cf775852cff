import QtQuick
import QtQuick.Controls
import Vellora

// A segmented control. One number, tabHeight, sizes both the tabs and the
// frame around them, so the row of tabs stays centred in the bar.
TabBar {
    id: control

    readonly property int tabHeight: Theme.controlH - 4
    readonly property int inset: 3
    // The width the bar has without any arrows beside it; measured against
    // it, showing the arrows cannot make the tabs fit again.
    property real room: width
    // The tabs do not fit and the strip scrolls sideways; a TabScrollArrow
    // beside the bar then steps through them.
    readonly property bool overflowing: Math.max(contentWidth, contentItem.contentWidth, tabsWidth) + leftPadding
                                        + rightPadding > room + 0.5
    // The widths the tabs take, added up. The strip's own content widths
    // follow the tabs' natural widths, and after a change of language, whose
    // labels come as new tabs, they lag behind: the last tab showed cut off
    // with no arrow to reach it.
    readonly property real tabsWidth: {
        let width = 0
        for (let i = 0; i < count; ++i) {
            const tab = itemAt(i)
            if (tab)
                width += tab.width
        }
        return width + Math.max(0, count - 1) * spacing
    }

    // The style's strip does not clip: scrolled tabs would be drawn over
    // whatever sits beside the bar.
    Component.onCompleted: contentItem.clip = Qt.binding(() => control.overflowing)

    implicitHeight: tabHeight + 2 * inset
    padding: inset
    spacing: inset

    background: Rectangle {
        radius: Theme.radiusM
        color: Theme.cardBg
        border.width: 1
        border.color: Theme.divider
    }
}
