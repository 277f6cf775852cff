import QtQuick
import Vellora

// One kind of the project's results, read again only when it changed: every
// store change (a pull, an arriving interpretation) signals the service, and
// a fresh copy handed to a view rebuilds all its rows. A result is large and
// its tab may never be shown, so it is read only once it is active.
QtObject {
    required property string kind
    property bool active: false
    property var value: ({})
    property string stamp

    function refresh(force) {
        if (!active)
            return
        const now = research.authorOf(kind) + "\n" + research.updatedAtOf(kind) + "\n" + research.paperCountOf(kind)
                    + "\n" + research.restoredAtOf(kind)
        if (!force && now === stamp)
            return
        stamp = now
        const read = research.result(kind)
        value = read ? read : ({})
    }
    onActiveChanged: refresh(true)
    // Not yet read when it was active from the start.
    Component.onCompleted: {
        if (stamp.length === 0)
            refresh(true)
    }
}
