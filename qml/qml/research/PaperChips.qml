import QtQuick
import Vellora

// The papers a finding rests on, one chip each, wrapping. A finding of a
// large project rests on dozens of papers and a tab holds hundreds of
// findings, so the chips are made only once the list comes within half a
// screen of the visible part of its page; until then it keeps the room they
// will take, and once made they stay.
Item {
    id: chips

    property var pane: null
    property var ids: []
    property real chipWidth: 260

    readonly property var entries: pane ? pane.asList(ids) : []
    // The scrolling page the list sits in; without one the chips are made at once.
    property Flickable viewport: null
    property bool placed: false
    property bool near: false
    readonly property bool made: near || (placed && viewport === null)

    // Titles are long, so most chips are as wide as they may be.
    readonly property real estimatedHeight: {
        const count = entries.length
        if (count === 0)
            return 0
        const chip = Math.max(1, Math.min(chipWidth, width))
        const perRow = Math.max(1, Math.floor((width + flow.spacing) / (chip + flow.spacing)))
        const rows = Math.ceil(count / perRow)
        return rows * ((pane ? pane.fs : 13) + 8) + (rows - 1) * flow.spacing
    }

    function findViewport() {
        for (let item = parent; item; item = item.parent) {
            if (item.objectName === "resultScroll")
                return item
        }
        return null
    }
    function checkNear() {
        if (made || !visible || !viewport)
            return
        // A row still being made has no height yet, and a column places no
        // item without one: until it has, the list's place is not known. The
        // page's height changes once it has, and the list looks again then.
        for (let item = parent; item && item !== viewport.contentItem; item = item.parent) {
            if (item.height <= 0)
                return
        }
        const top = chips.mapToItem(viewport.contentItem, 0, 0).y
        const margin = viewport.height / 2
        near = top + height >= viewport.contentY - margin && top <= viewport.contentY + viewport.height + margin
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: made ? flow.implicitHeight : estimatedHeight
    visible: entries.length > 0

    // A page made while hidden has its chips made once it shows.
    onVisibleChanged: {
        if (drawn)
            Qt.callLater(checkNear)
    }
    Component.onCompleted: {
        viewport = findViewport()
        placed = true
    }

    // While the page is being made nothing has its place yet: the first look
    // is after its first frame.
    property bool drawn: false
    Connections {
        target: chips.drawn || !chips.placed ? null : chips.Window.window
        function onFrameSwapped() {
            chips.drawn = true
            chips.checkNear()
        }
    }
    // Afterwards the list moves as the page scrolls and as rows above it change.
    Connections {
        target: chips.made || !chips.drawn ? null : chips.viewport
        function onContentYChanged() {
            Qt.callLater(chips.checkNear)
        }
        function onHeightChanged() {
            Qt.callLater(chips.checkNear)
        }
        function onContentHeightChanged() {
            Qt.callLater(chips.checkNear)
        }
    }

    Flow {
        id: flow
        width: chips.width
        spacing: 4

        Repeater {
            model: chips.made ? chips.entries : []
            delegate: PaperChip {
                required property var modelData
                pane: chips.pane
                paperId: modelData === undefined || modelData === null ? "" : String(modelData)
                maxWidth: Math.min(chips.chipWidth, chips.width)
            }
        }
    }
}
