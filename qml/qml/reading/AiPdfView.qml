import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import QtQuick.Shapes
import Vellora

// The open paper's pages in one vertically scrolling column. Selection, links
// and hover go through the injected selection service instead of per-page
// selection items, so a drag can run across pages and words and paragraphs
// can be picked by double and triple clicks. The host scrolls the page table
// itself (it is the first child with contentX and contentY) and zooms by
// writing renderScale.
Item {
    id: root

    required property PdfDocument document
    property var selectionModel: null
    property bool selectionEnabled: true
    property bool canTranslateSelection: false
    readonly property string selectedText: selectionModel ? selectionModel.text : ""

    property alias currentPage: pageNavigator.currentPage
    property alias backEnabled: pageNavigator.backAvailable
    property alias forwardEnabled: pageNavigator.forwardAvailable
    property int currentPageRenderingStatus: Image.Null

    property real renderScale: 1
    property alias viewportY: tableView.contentY
    readonly property int pageRows: tableView.rows
    property bool resizing: false
    property real pageRotation: 0
    readonly property real viewportWidth: tableView.width
    readonly property real pageDisplayWidth: document ? widestPageExtent() * renderScale : 0
    readonly property real vScrollWidth: vscroll.visible ? vscroll.width : 0
    readonly property real hScrollHeight: hscroll.visible ? hscroll.height : 0

    property alias searchModel: searchModel
    property alias searchString: searchModel.searchString

    // Page point sizes, read from the document once per status change: every
    // size query takes the PDF engine's global lock, which the render and
    // selection workers hold while they work, so layout never asks for one.
    property var pageSizes: []
    // Names the document's file to the page worker while it is ready; a
    // new one each time the document is read again (see PageImages).
    property string pageImageKey: ""

    // While a drag extends the selection: the only pages whose highlights
    // can change (-1 when any page may have changed).
    property int changedFrom: -1
    property int changedTo: -1

    // A cited passage marked on its page: { page, rect } with the rect in
    // page points; null for none.
    property var passage: null

    // A jump asked for before the table had rows.
    property int pendingRow: -1
    property point pendingLocation: Qt.point(-1, -1)
    property real pendingZoom: -1

    signal translateSelectionRequested(real x, real y)
    // The reader took hold of the scroll bar.
    signal scrollBarPressed()
    // A page item was made, handed to another page or moved: the table laid
    // pages out, which after a far move happens only on a later frame.
    signal pagesPlaced()

    // ---- functions ----------------------------------------------------------

    function pageSizeAt(i) {
        return i >= 0 && i < pageSizes.length ? pageSizes[i] : Qt.size(1, 1)
    }

    function goToPage(page) {
        if (page === pageNavigator.currentPage)
            return
        goToLocation(page, Qt.point(-1, -1), 0)
    }

    function goToLocation(page, location, zoom) {
        if (tableView.rows <= 0) {
            pendingRow = page
            pendingLocation = location
            pendingZoom = zoom
            return
        }
        if (zoom > 0) {
            // The jump below positions the view; the zoom handling must not
            // record a location of its own in between.
            pageNavigator.jumping = true
            root.renderScale = zoom
            pageNavigator.jumping = false
        }
        pageNavigator.jump(page, location, zoom)
    }

    function applyPendingJump() {
        if (tableView.rows <= 0 || pendingRow < 0)
            return
        const row = pendingRow
        const location = pendingLocation
        const zoom = pendingZoom
        pendingRow = -1
        pendingLocation = Qt.point(-1, -1)
        pendingZoom = -1
        goToLocation(row, location, zoom)
    }

    function back() {
        pageNavigator.back()
    }

    function forward() {
        pageNavigator.forward()
    }

    // Read from the page sizes of this document rather than the document's
    // own widest page, which still names the previous paper's when the
    // pages are laid out for the next one after a tab switch.
    function widestPageExtent() {
        let extent = 0
        for (const size of pageSizes)
            extent = Math.max(extent, tableView.rot90 ? size.height : size.width)
        return extent
    }

    function fitWidthScale() {
        const extent = widestPageExtent()
        return extent > 0 ? viewportWidth / extent : 0
    }

    function resetScale() {
        renderScale = 1
    }

    function scaleToWidth(width, height) {
        const first = pageSizeAt(0)
        renderScale = width / (tableView.rot90 ? first.height : first.width)
    }

    function scaleToPage(width, height) {
        const first = pageSizeAt(0)
        const pageW = tableView.rot90 ? first.height : first.width
        const pageH = tableView.rot90 ? first.width : first.height
        if (width / height > first.width / first.height)
            renderScale = height / pageH
        else
            renderScale = width / pageW
    }

    function clampedContentX(nx) {
        const w = tableView.width
        let low = tableView.originX
        let high = tableView.originX + Math.max(0, tableView.contentWidth - w)
        const W = pageDisplayWidth
        const holder = tableView.itemAtCell(centreCell())
        if (holder && W > 0) {
            const pageLeft = holder.x + (holder.width - W) / 2
            if (W <= w) {
                low = pageLeft - (w - W) / 2
                high = low
            } else {
                low = pageLeft
                high = pageLeft + W - w
            }
        }
        return Math.max(low, Math.min(high, nx))
    }

    function selectAll() {
        if (selectionModel)
            selectionModel.selectAllOnPage(currentPage)
    }

    function copySelectionToClipboard() {
        if (selectionModel)
            selectionModel.copyToClipboard()
    }

    function searchBack() {
        --searchModel.currentResult
    }

    function searchForward() {
        ++searchModel.currentResult
    }

    // Only web and mail links leave the program; file:, javascript: and any
    // other scheme a PDF may carry could start local programs or open local
    // files, so they are refused. Returns whether the URL was handed on.
    function openExternalLink(url) {
        const text = String(url)
        const scheme = text.slice(0, Math.max(0, text.indexOf(":"))).toLowerCase()
        if (scheme !== "http" && scheme !== "https" && scheme !== "mailto")
            return false
        Qt.openUrlExternally(url)
        return true
    }

    // Follows a link map as the selection service reports it.
    function followLink(link) {
        if (link.page >= 0)
            goToLocation(link.page, link.location, link.zoom)
        else
            openExternalLink(link.url)
    }

    // The cell under the view's centre, looked up in content coordinates
    // (a viewport point would always resolve to the rows near the origin).
    function centreCell() {
        const p = root.mapToItem(tableView.contentItem, root.width / 2, root.height / 2)
        return tableView.cellAtPosition(p.x, p.y, true)
    }

    // Where the view is: the point 10 px inside its top-left corner, in page
    // points of the page under its centre.
    function currentLocation(cell) {
        const item = tableView.itemAtCell(cell)
        if (!item)
            return Qt.point(0, 0)
        return Qt.point((tableView.contentX - item.x + tableView.jumpLocationMargin.x) / renderScale,
                        (tableView.contentY - item.y + tableView.jumpLocationMargin.y) / renderScale)
    }

    function rebuildPageSizes() {
        const sizes = []
        if (document && document.status === PdfDocument.Ready) {
            const count = document.pageCount
            for (let i = 0; i < count; ++i)
                sizes.push(document.pagePointSize(i))
        }
        pageSizes = sizes
        registerPageImages()
        relayout()
    }

    function registerPageImages() {
        const previous = pageImageKey
        pageImageKey = document && document.status === PdfDocument.Ready
                ? pageImages.add(document.source, document.password) : ""
        if (previous.length > 0)
            pageImages.remove(previous)
    }

    function relayout() {
        relayoutTimer.stop()
        ++tableView.relayoutCount
        tableView.forceLayout()
    }

    // Maps a point of the selection layer to (page, point in page points),
    // or null when it hits no laid-out page.
    function hitAt(x, y) {
        const p = selectionLayer.mapToItem(tableView.contentItem, x, y)
        const cell = tableView.cellAtPosition(p.x, p.y, true)
        if (cell.y < 0)
            return null
        const holder = tableView.itemAtCell(cell)
        if (!holder || !holder.paperItem)
            return null
        const paper = holder.paperItem
        const scale = paper.pageScale
        if (!(scale > 0))
            return null
        const q = selectionLayer.mapToItem(paper, x, y)
        return { page: cell.y, pos: Qt.point(q.x / scale, q.y / scale) }
    }

    // ---- reactions ----------------------------------------------------------

    Component.onCompleted: rebuildPageSizes()
    Component.onDestruction: {
        if (pageImageKey.length > 0)
            pageImages.remove(pageImageKey)
    }

    Connections {
        target: root.document
        function onStatusChanged() {
            root.passage = null
            root.rebuildPageSizes()
        }
    }

    onRenderScaleChanged: {
        // Every new scale lays the pages out again, a jump's too: rows kept
        // at the old height would overlap and cut off the last page.
        relayout()
        // A jump that sets the scale positions the view itself.
        if (pageNavigator.jumping)
            return
        const cell = centreCell()
        if (tableView.itemAtCell(cell))
            pageNavigator.update(cell.y, currentLocation(cell), renderScale)
    }

    onResizingChanged: {
        if (!resizing)
            relayout()
    }

    Timer {
        id: relayoutTimer
        objectName: "relayoutTimer"
        interval: 48
        onTriggered: root.relayout()
    }

    PdfStyle {
        id: style
    }

    TableView {
        id: tableView
        objectName: "pageTable"

        readonly property point jumpLocationMargin: Qt.point(10, 10)
        readonly property real minScale: 0.1
        readonly property real maxScale: 10
        readonly property real rotationNorm: Math.round((360 + (root.pageRotation % 360)) % 360)
        readonly property bool rot90: rotationNorm === 90 || rotationNorm === 270
        // Depends only on the table width, the widest page and the scale, never
        // on whether a scroll bar shows, so a layout cannot feed back into itself.
        readonly property real pageHolderWidth: Math.max(width, root.widestPageExtent() * root.renderScale)
        // Counts the relayouts the view asked for.
        property int relayoutCount: 0

        function holderWidthNow() {
            return Math.max(width, root.widestPageExtent() * root.renderScale)
        }

        anchors.fill: parent
        anchors.leftMargin: 2
        clip: true
        rowSpacing: 6
        boundsBehavior: Flickable.StopAtBounds
        // Jumps land at once: the host stores the position it reads after a
        // jump, and the offset a page jump keeps is read from the position.
        animate: false
        model: root.document ? root.document.pageCount : 0

        // The width is read live rather than from the binding above, so the
        // relayout a zoom triggers already sees the new width.
        columnWidthProvider: function(column) {
            return root.document ? holderWidthNow() : 0
        }
        rowHeightProvider: function(row) {
            const size = root.pageSizeAt(row)
            return (rot90 ? size.width : size.height) * root.renderScale
        }

        onRot90Changed: root.relayout()
        onHeightChanged: root.relayout()
        // A splitter drag changes the width on every pointer move; the
        // relayout then follows at most once per 48 ms.
        function widthMoved() {
            if (!root.resizing)
                root.relayout()
            else if (!relayoutTimer.running)
                relayoutTimer.start()
        }

        onPageHolderWidthChanged: widthMoved()
        onWidthChanged: widthMoved()
        // The rows appear while the table is still building itself, and
        // positioning it from inside that build crashes this Qt version; the
        // pending jump runs once the build is done.
        onRowsChanged: {
            if (rows > 0 && root.pendingRow >= 0)
                Qt.callLater(root.applyPendingJump)
        }

        delegate: PaperPage {
            view: root
            table: tableView
            pdfStyle: style
        }

        ScrollBar.vertical: ScrollBar {
            id: vscroll
            objectName: "vScrollBar"
            policy: ScrollBar.AlwaysOn
            implicitWidth: 13
            visible: size < 1
            onPressedChanged: {
                if (!pressed)
                    return
                root.scrollBarPressed()
                // Remember where the reader came from, so back() returns there.
                const cell = root.centreCell()
                pageNavigator.jump(cell.y, root.currentLocation(cell), root.renderScale)
            }
            onActiveChanged: {
                if (active)
                    return
                const cell = root.centreCell()
                pageNavigator.update(cell.y, root.currentLocation(cell), root.renderScale)
            }
        }
        ScrollBar.horizontal: ScrollBar {
            id: hscroll
            objectName: "hScrollBar"
            policy: ScrollBar.AlwaysOn
            implicitHeight: 13
            // The remainder that fit-to-width leaves never shows a bar.
            visible: tableView.contentWidth - tableView.width > 0.5
        }
    }

    PdfPageNavigator {
        id: pageNavigator

        property bool jumping: false
        property int previousPage: 0
        readonly property url documentSource: root.document ? root.document.source : ""

        onJumped: current => {
            jumping = true
            if (current.zoom > 0)
                root.renderScale = current.zoom
            const margin = tableView.jumpLocationMargin
            if (current.location.y < 0) {
                // No particular point: keep the offset the view had into the
                // page it jumped to last.
                const previous = tableView.itemAtCell(0, previousPage)
                const offset = previous ? tableView.contentY - previous.y : 0
                tableView.positionViewAtRow(current.page, TableView.AlignTop, offset)
            } else if (current.rectangles.length > 0) {
                const r = current.rectangles[0]
                const rect = Qt.rect(r.x * root.renderScale - margin.x, r.y * root.renderScale - margin.y,
                                     r.width * root.renderScale + 2 * margin.x,
                                     r.height * root.renderScale + 2 * margin.y)
                tableView.positionViewAtCell(0, current.page, TableView.Contain, Qt.point(0, 0), rect)
            } else {
                const rect = Qt.rect(current.location.x * root.renderScale - margin.x,
                                     current.location.y * root.renderScale - margin.y, 2 * margin.x, 2 * margin.y)
                tableView.positionViewAtCell(0, current.page, TableView.AlignLeft | TableView.AlignTop,
                                             Qt.point(0, 0), rect)
            }
            jumping = false
            previousPage = current.page
        }

        onDocumentSourceChanged: {
            clear()
            root.resetScale()
            tableView.contentX = 0
            tableView.contentY = 0
        }
    }

    PdfSearchModel {
        id: searchModel
        document: root.document ? root.document : null
        onCurrentResultChanged: pageNavigator.jump(currentResultLink)
    }

    // ---- selection layer ----------------------------------------------------

    PdfSelectionLayer {
        id: selectionLayer
        view: root
        table: tableView
        contextMenu: ctxMenu
    }

    PdfContextMenu {
        id: ctxMenu
        view: root
    }
}
