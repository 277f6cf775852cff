import QtQuick
import Vellora

// One kind of the project's results, read again only when it changed: every
// store change (a pull, an arriving interpretation) signals the service, and
// a fresh copy handed to a view rebuilds all its rows.
QtObject {
    required property string kind
    property var value: ({})
    property string stamp

    function refresh(force) {
        const now = research.authorOf(kind) + "\n" + research.updatedAtOf(kind) + "\n" + research.paperCountOf(kind)
        if (!force && now === stamp)
            return
        stamp = now
        const read = research.result(kind)
        value = read ? read : ({})
    }
    Component.onCompleted: refresh(true)
}
