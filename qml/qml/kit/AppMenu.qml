import QtQuick
import QtQuick.Controls
import Vellora

// A menu as wide as its longest entry, up to the window's width. The
// style's menu keeps one fixed width and cuts longer entries short; the
// style already keeps the menu inside the window.
Menu {
    id: menu

    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        return widest
    }
    readonly property real windowWidth: parent && parent.Window.window ? parent.Window.window.width : Infinity

    width: Math.min(Math.max(implicitWidth, widestEntry + leftPadding + rightPadding), windowWidth - 2 * Math.max(0, margins))
}
