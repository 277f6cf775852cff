import QtQuick
import Vellora

// One row of a long result page. A large project's page holds hundreds of
// rows: while a page is first filled, its first rows are made with it, so
// that its first screen shows at once, and the rest are made one after the
// other, asynchronously, in the order of the page, so that showing the page
// never holds the window up. Rows made later, when a result changed under a
// page already on screen, are made at once, so that the page keeps its
// height and scroll position.
Loader {
    id: block

    // The scrolling page that orders the rows; none makes the row at once.
    property Flickable page: null

    function findPage() {
        for (let item = parent; item; item = item.parent) {
            if (item.objectName === "resultScroll")
                return item
        }
        return null
    }
    function makeLater() {
        asynchronous = true
        active = true
    }

    active: false
    onStatusChanged: {
        if (status !== Loader.Loading && page && page.makingRow === block)
            page.makeNextRow()
    }
    Component.onCompleted: {
        page = findPage()
        if (!page || page.placeRow(block))
            active = true
    }
    Component.onDestruction: {
        if (!page)
            return
        // A row taken away while it waits its turn leaves the queue, so the
        // page never asks a row that is being torn down to make itself.
        const waiting = page.waitingRows.indexOf(block)
        if (waiting >= 0)
            page.waitingRows.splice(waiting, 1)
        if (page.makingRow === block)
            page.makeNextRow()
    }
}
