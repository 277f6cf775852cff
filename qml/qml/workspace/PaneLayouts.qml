import QtQuick
import QtQuick.Controls
import Vellora

// The window's half of saved layouts: only the window sees the pane row, so
// taking a snapshot of it, applying a resolved layout to it and noticing
// the reader's own changes happen here; `layouts` keeps the store.
QtObject {
    id: keeper

    // The pane row's split view; its children's objectNames are the pane ids.
    property Item row: null
    // The object that owns the row's order functions, applyPaneOrder(ids)
    // and persistPaneOrder() (the window).
    property QtObject host: null
    // The pane that takes whatever width the others leave.
    property string fillPaneId: "blocks"

    // True until the window has finished building itself.
    property bool startingUp: true
    // True while a saved layout is being applied.
    property bool applyingLayout: false

    function panes() {
        const result = []
        if (!row)
            return result
        for (let i = 0; i < row.count; ++i) {
            const child = row.itemAt(i)
            if (child && child.objectName)
                result.push(child)
        }
        return result
    }

    function paneLayoutSnapshot() {
        const total = row ? row.width : 0
        const order = []
        const entries = {}
        for (const pane of panes()) {
            const id = pane.objectName
            order.push(id)
            // A hidden pane is 0 wide on screen, a folded one a strip; either
            // would come back at its preferred width.
            let px = pane.visible && !pane.folded ? pane.width : pane.SplitView.preferredWidth
            if (!(px > 0))
                px = layoutSettings.paneWidth(id, 0)
            entries[id] = {
                visible: pane.visible,
                width: px > 0 && total > 0 ? px / total : 0
            }
        }
        return { order: order, panes: entries }
    }

    function applyLayout(name) {
        const all = panes()
        const minimums = {}
        for (const pane of all)
            minimums[pane.objectName] = pane.SplitView.minimumWidth
        const plan = layouts.resolve(name, row ? row.width : 0, minimums)
        if (!plan || !plan.found)
            return false

        applyingLayout = true
        for (const pane of all) {
            const entry = plan.panes[pane.objectName]
            // A layout saved before this pane existed has no opinion on it.
            if (entry === undefined)
                continue
            pane.visible = entry.visible
            if (entry.width > 0 && pane.objectName !== fillPaneId)
                pane.SplitView.preferredWidth = entry.width
        }
        if (host && typeof host.applyPaneOrder === "function") {
            host.applyPaneOrder(plan.order)
            host.persistPaneOrder()
        }
        applyingLayout = false
        layouts.current = name
        return true
    }

    function saveLayout(name) {
        layouts.save(name, paneLayoutSnapshot())
    }

    // Every change of the arrangement by the reader: the panes are no longer
    // the saved layout they came from. The start-up guard keeps the panes
    // settling into their restored state from clearing the mark.
    function layoutTouched() {
        if (applyingLayout || startingUp)
            return
        // Only a change writes the stored mark.
        if (layouts.current.length > 0)
            layouts.current = ""
    }
}
