import QtQuick
import QtQuick.Controls
import Vellora

// The content area below the toolbar: the nine panes side by side in one
// split view, each resizable, movable by its grip and (but the PDF pane)
// shown and hidden; visibility, widths and order are remembered. The row
// sits in a drop area that opens a PDF dropped on the window.
DropArea {
    id: row

    // The window: layoutTouched(), showUntimedError(), projectReady.
    required property var host
    // A document the page view shows whatever paper is open; null shows
    // each open paper's own.
    property var document: null
    property var paneLabels: ({})
    // Set by the program's start: the panes shown at start are built after
    // the window's first frame.
    property bool buildPanesAfterFirstFrame: false
    property bool firstFrameShown: false
    property var tabList: typeof tabs !== "undefined" ? tabs : null

    readonly property alias split: split
    readonly property alias readingPane: pdfPane
    readonly property var pdfView: pdfPane.pdfView
    readonly property var blockList: blocksSlot ? blocksSlot.item : null
    readonly property var chatPane: chatSlot

    // A folder remembered from the last run shows the folder pane at start;
    // read once, so a folder opened later does not re-show a hidden pane.
    property bool folderOpenAtStart: typeof library !== "undefined" && library.currentFolder.length > 0
    Component.onCompleted: folderOpenAtStart = folderOpenAtStart

    keys: ["text/uri-list"]

    // The first file on this computer that names a PDF opens; the others
    // are ignored. A web link is refused with a notice: nothing downloads it.
    function openDroppedUrls(urls) {
        if (!urls || urls.length === 0)
            return false
        let sawWebLink = false
        for (let i = 0; i < urls.length; ++i) {
            const text = urls[i].toString()
            if (!text.startsWith("file:")) {
                sawWebLink = true
                continue
            }
            if (text.toLowerCase().endsWith(".pdf")) {
                tabList.openPaper(text)
                return true
            }
        }
        host.showUntimedError(sawWebLink
            ? qsTr("Web links cannot be opened here. Download the PDF, then drop the file or use Open….")
            : qsTr("Dropped file is not a PDF."))
        return false
    }

    onDropped: drop => {
        if (!drop.hasUrls)
            return
        if (openDroppedUrls(drop.urls))
            drop.accept()
    }

    function pane(id) {
        for (let i = 0; i < split.count; ++i) {
            const child = split.itemAt(i)
            if (child && child.objectName === id)
                return child
        }
        return null
    }

    function paneOrder() {
        const ids = []
        for (let i = 0; i < split.count; ++i) {
            const child = split.itemAt(i)
            if (child && child.objectName)
                ids.push(child.objectName)
        }
        return ids
    }

    function persistPaneOrder() {
        layoutSettings.setPaneOrder(paneOrder().join(","))
        host.layoutTouched()
    }

    // Ids the row has no pane for use no slot; panes not named keep their
    // relative order after the named ones.
    function applyPaneOrder(desired) {
        if (!desired || desired.length === 0)
            return
        let destination = 0
        for (let k = 0; k < desired.length; ++k) {
            const id = desired[k]
            if (!id)
                continue
            for (let i = destination; i < split.count; ++i) {
                if (split.itemAt(i).objectName === id) {
                    if (i !== destination)
                        split.insertItem(destination, split.takeItem(i))
                    ++destination
                    break
                }
            }
        }
    }

    function applySavedPaneOrder() {
        const saved = layoutSettings.paneOrder()
        if (saved)
            applyPaneOrder(saved.split(","))
    }

    // Stores visibility and reports the change; the PDF pane cannot be
    // hidden, whatever a layout or a synced preference says.
    function paneVisibilityChanged(item) {
        if (item.objectName === "pdf")
            return
        layoutSettings.setPaneVisible(item.objectName, item.visible)
        noteShown(item, item.visible)
        // Panes created hidden report before the host is set: that is
        // start-up, not the reader changing the arrangement.
        if (host)
            host.layoutTouched()
    }

    // Pane ids in the order the reader last showed them, the most recent
    // last: when the window cannot hold every shown pane at its minimum
    // width, the panes shown longest ago fold first.
    property var showOrder: []

    function noteShown(item, shown) {
        const order = showOrder.filter(id => id !== item.objectName)
        if (shown)
            order.push(item.objectName)
        showOrder = order
    }

    // A folded pane the reader opens counts as shown now: it gets its room
    // and the pane shown longest ago folds instead.
    function unfold(item) {
        noteShown(item, true)
    }

    // How the shown panes share the row so that it never runs past the
    // window's edge: the split view lays preferred widths side by side and
    // cuts off what does not fit. Maximum widths by pane id (the preferred
    // widths stay the reader's, so the panes grow back with the window) and
    // the ids of the panes folded to a strip.
    readonly property var paneFit: fitPaneWidths(split.width, split.count)
    readonly property var paneCaps: paneFit.caps

    // A header asks for at most this much: a longer title elides rather
    // than fold the panes beside it.
    readonly property int headerMinimumLimit: 420

    // The pane's own minimum, raised to what its header needs to keep its
    // title readable and its controls in sight.
    function minimumWidthOf(item) {
        let minimum = 0
        if (item === pdfPane) {
            minimum = 280
        } else {
            const spec = paneSpecs.find(candidate => candidate.id === item.objectName)
            minimum = spec ? spec.minimumWidth : 0
        }
        const content = item.contentMinimumWidth > 0 ? Math.ceil(item.contentMinimumWidth) : 0
        return Math.max(minimum, Math.min(content, headerMinimumLimit))
    }

    // When even the minimum widths do not fit, the pane shown last keeps its
    // own, with the reading and paragraph panes, and the other panes fold to
    // a strip, those shown longest ago first, until the rest fits. Then the
    // reading pane gives first, down to its minimum, then the other panes
    // from the left, down to their minimum but no narrower than a readable
    // 160 px; then, in proportion, the panes narrower than that readable
    // width allows. Only a window too narrow for the three kept panes
    // squeezes them below their minimums, in proportion.
    function fitPaneWidths(rowWidth, count) {
        const handle = 10
        const shown = []
        for (let i = 0; i < count; ++i) {
            const item = split.itemAt(i)
            if (item && item.visible)
                shown.push(item)
        }
        const fit = { caps: {}, folded: {} }
        if (rowWidth <= 0 || shown.length === 0)
            return fit
        const fill = shown.find(item => item.SplitView.fillWidth) || null
        const room = Math.max(0, rowWidth - (shown.length - 1) * handle)

        const recency = item => showOrder.indexOf(item.objectName)
        let keeper = shown[shown.length - 1]
        for (const item of shown) {
            if (recency(item) > recency(keeper))
                keeper = item
        }
        const folded = new Set()
        const floorOf = item => folded.has(item) ? item.foldedWidth : minimumWidthOf(item)
        let needed = 0
        for (const item of shown)
            needed += floorOf(item)
        // Oldest first; among panes never shown by the reader, from the left.
        const foldable = shown.filter(item => item !== keeper && item !== pdfPane && item !== fill
                                              && item.foldedWidth !== undefined)
        foldable.sort((a, b) => recency(a) - recency(b) || shown.indexOf(a) - shown.indexOf(b))
        for (const item of foldable) {
            if (needed <= room)
                break
            needed -= minimumWidthOf(item) - item.foldedWidth
            folded.add(item)
            fit.folded[item.objectName] = true
        }

        // The split view never lays a pane out narrower than its minimum.
        const width = new Map(shown.map(item => [item, folded.has(item) || item === fill
                                                      ? floorOf(item)
                                                      : Math.max(floorOf(item), item.SplitView.preferredWidth)]))
        let excess = -room
        width.forEach(w => excess += w)
        // With room to spare only the folded panes are held; the others keep
        // the widths the split view gives them.
        if (excess <= 0) {
            for (const item of folded)
                fit.caps[item.objectName] = item.foldedWidth
            return fit
        }
        const order = [pdfPane].concat(shown.filter(item => item !== pdfPane && item !== fill && !folded.has(item)))
        for (const item of order) {
            const floor = item === pdfPane ? floorOf(item) : Math.max(160, floorOf(item))
            const amount = Math.min(excess, width.get(item) - floor)
            if (amount > 0) {
                width.set(item, width.get(item) - amount)
                excess -= amount
            }
        }
        // Side panes then give up their readable width, down to their minimum.
        const spare = item => width.get(item) - floorOf(item)
        const sparing = order.filter(item => spare(item) > 0)
        let spareTotal = 0
        for (const item of sparing)
            spareTotal += spare(item)
        if (excess > 0 && spareTotal > 0) {
            const part = Math.min(1, excess / spareTotal)
            for (const item of sparing) {
                const amount = Math.min(spare(item), Math.ceil(spare(item) * part))
                width.set(item, width.get(item) - amount)
                excess -= amount
            }
        }
        if (excess > 0) {
            const keeperGives = Math.min(excess, width.get(keeper) - floorOf(keeper))
            if (keeperGives > 0) {
                width.set(keeper, width.get(keeper) - keeperGives)
                excess -= keeperGives
            }
            const others = shown.filter(item => item !== keeper && !folded.has(item))
            let total = 0
            for (const item of others)
                total += width.get(item)
            const share = total > 0 ? Math.max(0, total - excess) / total : 0
            for (const item of others)
                width.set(item, Math.floor(width.get(item) * share))
            width.set(keeper, Math.min(width.get(keeper), room))
        }
        for (const item of shown) {
            if (item !== fill || width.get(item) < minimumWidthOf(item))
                fit.caps[item.objectName] = width.get(item)
        }
        return fit
    }

    function capOf(item) {
        const cap = paneCaps[item.objectName]
        return cap === undefined ? Infinity : cap
    }

    function paneWidthChanged(item) {
        // A pane held narrower to fit the window keeps the reader's width
        // for a larger window.
        if (paneCaps[item.objectName] !== undefined && item.width < item.SplitView.preferredWidth)
            return
        layoutSettings.setPaneWidth(item.objectName, Math.round(item.width))
    }

    // Asking the chat about a text shows the chat pane first, building it.
    function askChat(text, page) {
        chatSlot.visible = true
        if (chatSlot.item && chatSlot.item.prefillInput)
            chatSlot.item.prefillInput(text, page)
    }

    // A cited paragraph: the paragraph list moves to it and marks the quote,
    // the page view goes to its page and marks where it stands there.
    function showEvidence(page, blockId, quote) {
        let target = page - 1
        let place = null
        if (blockId >= 0 && typeof paperController !== "undefined") {
            const r = paperController.blocks.rowForBlockId(blockId)
            if (r >= 0) {
                if (blocksSlot.item)
                    blocksSlot.item.showPassage(r, quote || "")
                target = paperController.blocks.pageOfRow(r)
                place = paperController.blocks.bboxOfRow(r)
            }
        }
        if (target < 0)
            return
        if (place && place.width > 0 && place.height > 0)
            pdfPane.showPassage(target, place)
        else
            pdfPane.goToPage(target)
    }

    function showSection(page) {
        if (blocksSlot.item)
            blocksSlot.item.showPage(page)
        pdfPane.goToPage(page)
    }

    function openLibraryPaper(paperId) {
        const id = libraryModel.findByPaperId(paperId)
        if (!id)
            return
        const fields = libraryModel.itemFields(id)
        fileSync.openItem(id, fields.localPath ? fields.localPath : "")
    }

    SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal

        onResizingChanged: {
            if (!resizing)
                row.host.layoutTouched()
        }

        handle: Item {
            implicitWidth: 10
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 4
                height: parent.height
                color: parent.SplitHandle.pressed ? "#5b8def"
                       : parent.SplitHandle.hovered ? Theme.dimText : Theme.border
            }
            HoverHandler {
                cursorShape: Qt.SplitHCursor
            }
        }

        ReadingPane {
            id: pdfPane
            objectName: "pdf"
            document: row.document
            split: row.split
            marker: dropMarker
            blockList: row.blockList
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, Math.max(280, Math.round(0.45 * split.width)))
            SplitView.minimumWidth: Math.min(280, row.capOf(pdfPane))
            SplitView.maximumWidth: row.capOf(pdfPane)
            onReordered: row.persistPaneOrder()
            onWidthChanged: row.paneWidthChanged(pdfPane)
            // Nothing may hide the reading pane: a layout or a synced
            // preference that tries is overruled at once.
            onVisibleChanged: {
                if (!visible)
                    visible = true
            }
        }
    }

    // The panes other than the reading pane, in their default order: one
    // slot each, built from this list ("component" is the folder and type
    // within the module). A saved order rearranges them afterwards.
    readonly property var paneSpecs: [
        { id: "folder", component: "library/FolderPane", width: 240, minimumWidth: 0, shown: false },
        { id: "library", component: "library/LibraryPane", width: 280, minimumWidth: 0, shown: false },
        { id: "toc", component: "reading/TocSidebar", width: 220, minimumWidth: 0, shown: true },
        { id: "blocks", component: "reading/BlockList", fill: true, minimumWidth: 240, shown: true,
          buildAtStart: true },
        { id: "analysis", component: "interpretation/AnalysisPane", width: 380, minimumWidth: 260, shown: false },
        { id: "research", component: "research/ResearchPane", width: 420, minimumWidth: 300, shown: false },
        { id: "tasks", component: "workspace/TasksPane", width: 340, minimumWidth: 300, shown: false },
        { id: "chat", component: "chat/ChatPane", width: 360, minimumWidth: 240, shown: false }
    ]
    // Where the reading pane stands among them at first.
    readonly property int readingPaneIndex: 3

    // Slot by pane id, filled as the slots are built.
    property var slots: ({})
    readonly property var blocksSlot: slots.blocks || null
    readonly property var chatSlot: slots.chat || null

    Instantiator {
        model: row.paneSpecs
        delegate: PaneSlot {
            id: paneSlot
            required property var modelData
            required property int index

            objectName: modelData.id
            componentPath: modelData.component
            label: row.paneLabels[modelData.id] || ""
            buildAtStart: modelData.buildAtStart === true
            buildAfterFirstFrame: row.buildPanesAfterFirstFrame
            firstFrameShown: row.firstFrameShown
            // A folder remembered from the last run shows the folder pane.
            visible: layoutSettings.paneVisible(objectName, modelData.id === "folder" ? row.folderOpenAtStart
                                                                                       : modelData.shown)
            SplitView.preferredWidth: modelData.fill ? -1 : layoutSettings.paneWidth(objectName, modelData.width)
            SplitView.fillWidth: modelData.fill === true
            SplitView.minimumWidth: Math.min(row.minimumWidthOf(paneSlot), row.capOf(paneSlot))
            SplitView.maximumWidth: row.capOf(paneSlot)
            folded: row.paneFit.folded[modelData.id] === true
            // A pane held narrower than its content keeps it to itself
            // instead of drawing over its neighbours.
            clip: true
            split: row.split
            marker: dropMarker
            resizing: row.split.resizing
            onReordered: row.persistPaneOrder()
            onUnfoldRequested: row.unfold(paneSlot)
            onVisibleChanged: row.paneVisibilityChanged(paneSlot)
            onWidthChanged: {
                if (!modelData.fill)
                    row.paneWidthChanged(paneSlot)
            }
        }
        onObjectAdded: (index, slot) => {
            split.insertItem(index < row.readingPaneIndex ? index : index + 1, slot)
            // A pane that starts hidden is stored so, as a shown one is by
            // its first change; start-up is not the reader's doing.
            if (!slot.visible)
                layoutSettings.setPaneVisible(slot.objectName, false)
            const all = Object.assign({}, row.slots)
            all[slot.objectName] = slot
            row.slots = all
        }
    }

    PaneWiring {
        paneRow: row
    }

    // Made while a drag is over the window.
    Loader {
        anchors.fill: parent
        z: 999
        active: row.containsDrag
        sourceComponent: DropOverlay {}
    }

    // One marker serves every grip; it belongs to the row, so no pane clips it.
    Rectangle {
        id: dropMarker
        objectName: "dropMarker"
        width: 3
        z: 1000
        visible: false
        color: "#5b8def"
        opacity: 0.85
    }
}
