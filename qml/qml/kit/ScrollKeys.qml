pragma Singleton
import QtQuick

// Keyboard paging for anything that scrolls: a Flickable has none of its
// own, so screens forward their key presses here with the flickable they own.
QtObject {
    // How much of the old view stays visible after a page.
    readonly property int pageOverlap: 48

    // The origin, not 0: a ListView moves its origin as delegates come and go.
    function topY(flick) {
        return flick.originY
    }

    function maxY(flick) {
        return flick.originY + Math.max(0, flick.contentHeight - flick.height)
    }

    function step(flick) {
        return Math.max(60, flick.height - pageOverlap)
    }

    function scrollTo(flick, y) {
        // A running flick would fight the jump and drift past the target.
        if (flick.moving)
            flick.cancelFlick()
        flick.contentY = Math.max(topY(flick), Math.min(maxY(flick), y))
        flick.returnToBounds()
    }

    // True when the key was consumed.
    function handle(event, flick) {
        if (!flick)
            return false
        let y
        switch (event.key) {
        case Qt.Key_PageDown:
            y = flick.contentY + step(flick)
            break
        case Qt.Key_PageUp:
            y = flick.contentY - step(flick)
            break
        case Qt.Key_Home:
            y = topY(flick)
            break
        case Qt.Key_End:
            y = maxY(flick)
            break
        case Qt.Key_Space:
            y = (event.modifiers & Qt.ShiftModifier) ? flick.contentY - step(flick)
                                                     : flick.contentY + step(flick)
            break
        default:
            return false
        }
        scrollTo(flick, y)
        event.accepted = true
        return true
    }
}
