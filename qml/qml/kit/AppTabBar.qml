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
    readonly property bool overflowing: Math.max(contentWidth, contentItem.contentWidth) + leftPadding + rightPadding
                                        > room + 0.5

    // Whether the TabScrollArrows show. It follows overflowing one turn of
    // the event loop later: the room usually changes while the layout
    // around the bar is being arranged, and a layout ignores the arrows
    // appearing or going in that pass, leaving them unplaced and the last
    // tab cut off until something else moves it.
    property bool arrowsShown: false
    onOverflowingChanged: Qt.callLater(control.showArrowsIfOverflowing)
    function showArrowsIfOverflowing() {
        arrowsShown = overflowing
    }
    // A step of an arrow selects the neighbouring tab; the bar's list keeps
    // the current tab in view.
    function canStep(direction) {
        return direction < 0 ? currentIndex > 0 : currentIndex < count - 1
    }
    function step(direction) {
        currentIndex = Math.max(0, Math.min(count - 1, currentIndex + direction))
    }

    // The style's strip does not clip: scrolled tabs would be drawn over
    // whatever sits beside the bar.
    Component.onCompleted: {
        contentItem.clip = Qt.binding(() => control.overflowing)
        arrowsShown = overflowing
    }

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
