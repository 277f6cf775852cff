import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import Vellora

// The PDF pane: the paper tab strip above the page view, with zoom, wheel,
// keyboard and hand-tool scrolling. The page the reader is on, the reading
// position, what shows instead of pages and the translation cards each
// have a component of their own.
Item {
    id: pane

    // A document to show whatever paper is open, for a pane without tabs;
    // null shows each open paper's own.
    property var document: null
    property var split: null
    property var marker: null
    // The paragraph pane's component, once built.
    property var blockList: null
    property var paper: typeof paperController !== "undefined" ? paperController : null
    property var tabList: typeof tabs !== "undefined" ? tabs : null
    // The page view's component; empty takes the module's page view.
    property url pageViewSource: ""

    // The open paper's page view and its document.
    readonly property var pdfView: views.currentView
    readonly property var shownDocument: views.currentDocument
    readonly property alias pdfViewport: pdfViewport
    readonly property alias tabStrip: tabStrip
    // The pane's move grip, which the welcome tour points at.
    readonly property alias grip: pdfPaneGrip

    signal reordered()

    readonly property alias readingKey: positions.readingKey
    readonly property alias restoringPosition: positions.restoringPosition
    readonly property alias restorePending: positions.restorePending
    readonly property real _zoomMin: 0.25
    readonly property real _zoomMax: 5.0
    readonly property real _zoomStep: 1.2
    property bool panMode: false
    // The physical Control key: macOS reports it as Meta.
    readonly property int _zoomModifier: (Qt.platform.os === "osx" || Qt.platform.os === "macos")
                                         ? Qt.MetaModifier : Qt.ControlModifier

    readonly property alias shownPage: tracker.shownPage
    readonly property alias readingPage: tracker.readingPage
    readonly property bool documentReady: shownDocument !== null && shownDocument.status === PdfDocument.Ready

    clip: true

    function pageViewUrl() {
        if (pageViewSource.toString().length > 0)
            return pageViewSource
        return Qt.resolvedUrl("AiPdfView.qml")
    }

    // A jump, a scroll, the wheel, a key or a zoom of the reader's: it wins
    // over a kept place still waiting to be put back.
    function readerMoved() { positions.readerMoved() }

    function goToPage(page) {
        tracker.goToPage(page)
        positions.readerMoved()
    }
    // Goes to the page of a cited paragraph and marks where it stands. The
    // paragraph list was moved to the paragraph itself, so the page view
    // follows it like a paragraph scroll does, without sending the list back
    // to the top of the page.
    function showPassage(page, rect) {
        if (pdfView && "passage" in pdfView)
            pdfView.passage = { page: page, rect: rect }
        tracker.followParagraphPage(page)
        positions.readerMoved()
    }
    function followParagraphPage(page) { tracker.followParagraphPage(page) }
    function updateShownPage() { tracker.update() }
    function savePosition() { positions.savePosition() }
    function stopAttribution() { positions.stopAttribution() }

    PageTracker {
        id: tracker
        objectName: "pageTracker"
        pdfView: pane.pdfView
        table: pane.pdfView ? pane._flick() : null
        blockList: pane.blockList
        paper: pane.paper
    }
    // Another paper's view shows, where the reader left it.
    onPdfViewChanged: {
        tracker.viewChanged()
        positions.restoreSoon()
    }

    ReadingPositionKeeper {
        id: positions
        pdfView: pane.pdfView
        paper: pane.paper
    }

    // --- zoom -------------------------------------------------------------
    function _setZoom(s) {
        if (!pdfView)
            return
        pdfView.renderScale = Math.max(_zoomMin, Math.min(_zoomMax, s))
        positions.readerMoved()
    }
    function zoomIn() {
        if (pdfView)
            _setZoom(pdfView.renderScale * _zoomStep)
    }
    function zoomOut() {
        if (pdfView)
            _setZoom(pdfView.renderScale / _zoomStep)
    }
    function resetZoom() {
        _setZoom(1.0)
    }
    function fitWidth() {
        if (!pdfView)
            return
        const s = pdfView.fitWidthScale()
        if (s > 0)
            _setZoom(s)
    }

    // --- the view's scrolling table ------------------------------------
    function _flick() {
        return _flickOf(pdfView)
    }
    function _flickOf(view) {
        if (!view)
            return null
        const kids = view.children
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i].contentX !== undefined && kids[i].contentY !== undefined)
                return kids[i]
        }
        return null
    }
    function _clampY(f, y) {
        return Math.max(f.originY, Math.min(f.originY + Math.max(0, f.contentHeight - f.height), y))
    }

    // --- keys ---------------------------------------------------------------
    function handleKey(event) {
        const chord = (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
        if (event.matches(StandardKey.Copy) || (event.key === Qt.Key_C && chord)) {
            if (typeof pdfSelection !== "undefined")
                pdfSelection.copyToClipboard()
            event.accepted = true
            return
        }
        if (event.matches(StandardKey.SelectAll) || (event.key === Qt.Key_A && chord)) {
            if (typeof pdfSelection !== "undefined")
                pdfSelection.selectAllOnPage(readingPage)
            event.accepted = true
            return
        }
        const f = _flick()
        if (ScrollKeys.handle(event, f)) {
            positions.readerMoved()
            return
        }
        if (!f)
            return
        switch (event.key) {
        case Qt.Key_Up:
            f.contentY -= 60
            break
        case Qt.Key_Down:
            f.contentY += 60
            break
        case Qt.Key_Left:
            f.contentX -= 60
            break
        case Qt.Key_Right:
            f.contentX += 60
            break
        default:
            return
        }
        f.returnToBounds()
        positions.readerMoved()
        event.accepted = true
    }

    function handleWheel(wheel) {
        if (wheel.modifiers & _zoomModifier) {
            let dz = wheel.angleDelta.y
            if (dz === 0)
                dz = wheel.pixelDelta.y
            if (dz > 0)
                zoomIn()
            else if (dz < 0)
                zoomOut()
            wheel.accepted = true
            return
        }
        const f = _flick()
        if (!f) {
            wheel.accepted = false
            return
        }
        const dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x / 120 * 100
        const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 100
        f.contentX = pdfView.clampedContentX(f.contentX - dx)
        f.contentY = _clampY(f, f.contentY - dy)
        positions.readerMoved()
        wheel.accepted = true
    }

    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        enabled: pane.documentReady
        onActivated: pane.zoomIn()
    }
    Shortcut {
        sequences: [StandardKey.ZoomOut]
        enabled: pane.documentReady
        onActivated: pane.zoomOut()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: pane.documentReady
        onActivated: pane.resetZoom()
    }

    Column {
        anchors.fill: parent
        spacing: 0

        PaperTabStrip {
            id: tabStrip
            width: parent.width
            tabList: pane.tabList
        }

        FocusScope {
            id: pdfViewport
            objectName: "pdfViewport"
            width: parent.width
            height: parent.height - tabStrip.height
            clip: true

            Keys.onPressed: event => pane.handleKey(event)

            TapHandler {
                acceptedButtons: Qt.LeftButton
                gesturePolicy: TapHandler.DragThreshold
                onTapped: pdfViewport.forceActiveFocus()
            }

            PaperViewStack {
                id: views
                objectName: "paperViews"
                anchors.fill: parent
                paper: pane.paper
                tabList: pane.tabList
                pageViewUrl: pane.pageViewUrl()
                fixedDocument: pane.document
                selectionEnabled: !pane.panMode
                selectionModel: typeof pdfSelection !== "undefined" ? pdfSelection : null
                canTranslateSelection: typeof settings !== "undefined" && settings.isConfigured
                resizing: pane.split ? pane.split.resizing : false
                onViewLoaded: view => {
                    const f = pane._flickOf(view)
                    if (f)
                        f.interactive = false
                }
            }
            Connections {
                target: pane.pdfView
                ignoreUnknownSignals: true
                function onSelectedTextChanged() {
                    if (!pane.paper)
                        return
                    const start = typeof pdfSelection !== "undefined" ? pdfSelection.startPage : -1
                    pane.paper.setCurrentSelection(pane.pdfView.selectedText, start >= 0 ? start : pane.readingPage)
                }
                function onScrollBarPressed() {
                    positions.readerMoved()
                }
                function onTranslateSelectionRequested(x, y) {
                    const p = pane.pdfView.mapToItem(cards, x, y)
                    cards.openNextCardNear(p.x, p.y)
                    const start = pdfSelection.startPage
                    translation.translateSelection(pdfSelection.text, start >= 0 ? start : pane.readingPage)
                }
            }

            // The only wheel scrolling of the page; below the view's
            // selection layer, taking no buttons, no hover, no cursor.
            MouseArea {
                id: pdfMouse
                objectName: "pdfMouse"
                parent: pane.pdfView
                anchors.fill: parent
                z: 0
                acceptedButtons: Qt.NoButton
                hoverEnabled: false
                onWheel: wheel => pane.handleWheel(wheel)
            }

            HandTool {
                parent: pane.pdfView
                readingPane: pane
                visible: pane.panMode
            }

            PaperStateFace {
                anchors.fill: parent
                paper: pane.paper
                document: pane.shownDocument
                tabList: pane.tabList
            }

            TranslationCardLayer {
                id: cards
                anchors.fill: parent
                z: 3
            }
        }
    }

    DockGrip {
        id: pdfPaneGrip
        objectName: "pdfPaneGrip"
        x: 4
        y: 6
        // The pane itself: inside the grip, "pane" names the grip's own property.
        pane: parent
        split: parent.split
        marker: parent.marker
        visible: split !== null && marker !== null
        onReordered: parent.reordered()
    }
}
