import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import Vellora

// The PDF pane: the paper tab strip above the page view, with zoom, wheel,
// keyboard and hand-tool scrolling, the scroll sync with the paragraph
// pane, the reading position kept per paper, the empty state, the busy
// indicator and the pinned selection-translation cards.
Item {
    id: pane

    // The window's PDF document.
    required property var document
    property var split: null
    property var marker: null
    // The paragraph pane's component, once built.
    property var blockList: null
    property var paper: typeof paperController !== "undefined" ? paperController : null
    property var tabList: typeof tabs !== "undefined" ? tabs : null
    // The page view's component; empty takes the module's page view.
    property url pageViewSource: ""

    readonly property var pdfView: viewLoader.item
    readonly property alias pdfViewport: pdfViewport
    readonly property alias tabStrip: tabStrip
    // The pane's move grip, which the welcome tour points at.
    readonly property alias grip: pdfPaneGrip

    signal reordered()

    // Paper id that scrolling is attributed to; empty while positions are
    // not being saved. `readingSource` is the address it was taken for, so a
    // reset of the view for the next paper is never saved for this one.
    property string readingKey: ""
    property string readingSource: ""
    property bool restoringPosition: false
    readonly property real _zoomMin: 0.25
    readonly property real _zoomMax: 5.0
    readonly property real _zoomStep: 1.2
    property bool panMode: false
    // The physical Control key: macOS reports it as Meta.
    readonly property int _zoomModifier: (Qt.platform.os === "osx" || Qt.platform.os === "macos")
                                         ? Qt.MetaModifier : Qt.ControlModifier
    readonly property QtObject scrollSync: QtObject {
        property bool suppressPdfSync: false
        property int lastShownPage: -1
    }
    // The zoom a position was saved at is kept beside it, so the place comes
    // back at that zoom instead of as a pixel offset at another one.
    readonly property string zoomKeySuffix: "@zoom"

    // The page under the centre of the view, following every way of
    // scrolling (the view's own current page moves only on jumps).
    property int shownPage: -1
    readonly property int readingPage: shownPage >= 0 ? shownPage : (pdfView ? pdfView.currentPage : -1)
    readonly property bool documentReady: document !== null && document.status === PdfDocument.Ready

    clip: true

    function componentExists(name) {
        const probe = Qt.createComponent(Qt.resolvedUrl(name + ".qml"), Component.PreferSynchronous)
        const ok = probe.status === Component.Ready
        probe.destroy()
        return ok
    }

    function pageViewUrl() {
        if (pageViewSource.toString().length > 0)
            return pageViewSource
        return Qt.resolvedUrl("AiPdfView.qml")
    }

    readonly property url cardUrl: Qt.resolvedUrl("SelectionTranslateCard.qml")
    readonly property bool cardsAvailable: componentExists("SelectionTranslateCard")
    readonly property Component cardComponent: cardsAvailable ? Qt.createComponent(cardUrl) : null

    // --- zoom -------------------------------------------------------------
    function _setZoom(s) {
        if (pdfView)
            pdfView.renderScale = Math.max(_zoomMin, Math.min(_zoomMax, s))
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
        if (!pdfView)
            return null
        const kids = pdfView.children
        for (let i = 0; i < kids.length; ++i) {
            if (kids[i].contentX !== undefined && kids[i].contentY !== undefined)
                return kids[i]
        }
        return null
    }
    function _clampY(f, y) {
        return Math.max(f.originY, Math.min(f.originY + Math.max(0, f.contentHeight - f.height), y))
    }

    function updateShownPage() {
        const f = _flick()
        if (!f || typeof f.cellAtPos !== "function") {
            shownPage = -1
            return
        }
        const cell = f.cellAtPos(f.width / 2, f.height / 2)
        if (cell.y >= 0)
            shownPage = cell.y
        else if (!pdfView || pdfView.pageRows === 0)
            shownPage = -1
    }

    // Jumps to a page; when the view's own current page is stale because
    // the reader scrolled away from it, the view would take the jump for a
    // no-op, so the table is positioned directly.
    function goToPage(page) {
        if (!pdfView || page < 0)
            return
        const f = _flick()
        if (pdfView.currentPage === page && readingPage !== page && f && typeof f.positionViewAtRow === "function")
            f.positionViewAtRow(page, TableView.AlignTop)
        else
            pdfView.goToPage(page)
        shownPageTimer.restart()
    }

    // --- scroll sync ----------------------------------------------------
    function pageShown(p) {
        if (p < 0)
            return
        if (typeof pdfSelection !== "undefined")
            pdfSelection.prefetchAround(p)
        if (scrollSync.suppressPdfSync)
            return
        if (p === scrollSync.lastShownPage)
            return
        scrollSync.lastShownPage = p
        if (blockList)
            blockList.showPage(p)
    }
    onReadingPageChanged: pageShown(readingPage)

    function followParagraphPage(p) {
        if (p < 0 || !pdfView || p === readingPage)
            return
        scrollSync.suppressPdfSync = true
        scrollSync.lastShownPage = p
        goToPage(p)
        Qt.callLater(() => scrollSync.suppressPdfSync = false)
    }

    // --- reading position -------------------------------------------------
    function stopAttribution() {
        readingKey = ""
        restorePositionTimer.restart()
    }

    function savePosition() {
        if (!readingKey || restoringPosition || !pdfView || !paper)
            return
        if (paper.pdfSource.toString() !== readingSource)
            return
        layoutSettings.setReadingPosition(readingKey, pdfView.viewportY)
        layoutSettings.setReadingPosition(readingKey + zoomKeySuffix, pdfView.renderScale)
    }

    function restoreReadingPosition() {
        const key = paper ? paper.paperId : ""
        if (!key || !pdfView || pdfView.pageRows === 0)
            return
        readingKey = key
        readingSource = paper.pdfSource.toString()
        const y = layoutSettings.readingPosition(key)
        const zoom = layoutSettings.readingPosition(key + zoomKeySuffix)
        const rezoom = zoom > 0 && Math.abs(zoom - pdfView.renderScale) > 1e-9
        if (y <= 0 && !rezoom)
            return
        restoringPosition = true
        if (rezoom)
            pdfView.renderScale = zoom
        pendingRestoreY = y
        if (y > 0)
            pdfView.viewportY = y
        // A new zoom lays the pages out again on the next frame; the offset
        // is put back once more after that.
        if (rezoom)
            settleTimer.restart()
        else
            Qt.callLater(() => pane.restoringPosition = false)
    }
    property real pendingRestoreY: 0

    Timer {
        id: restorePositionTimer
        interval: 120
        onTriggered: pane.restoreReadingPosition()
    }
    Timer {
        id: settleTimer
        interval: 60
        onTriggered: {
            if (pane.pdfView && pane.pendingRestoreY > 0)
                pane.pdfView.viewportY = pane.pendingRestoreY
            Qt.callLater(() => pane.restoringPosition = false)
        }
    }
    // Rows load on the frame after a scroll; look again once they have.
    Timer {
        id: shownPageTimer
        interval: 20
        onTriggered: pane.updateShownPage()
    }

    Connections {
        target: pane.paper
        ignoreUnknownSignals: true
        function onPdfSourceChanged() {
            pane.stopAttribution()
        }
        function onBlocksChanged() {
            pane.stopAttribution()
        }
    }

    Connections {
        target: pane.pdfView
        ignoreUnknownSignals: true
        function onViewportYChanged() {
            pane.savePosition()
            pane.updateShownPage()
            shownPageTimer.restart()
        }
        function onRenderScaleChanged() {
            pane.savePosition()
            shownPageTimer.restart()
        }
        function onPageRowsChanged() {
            restorePositionTimer.restart()
            shownPageTimer.restart()
        }
        function onCurrentPageChanged() {
            shownPageTimer.restart()
        }
        function onSelectedTextChanged() {
            if (!pane.paper)
                return
            const start = typeof pdfSelection !== "undefined" ? pdfSelection.startPage : -1
            pane.paper.setCurrentSelection(pane.pdfView.selectedText, start >= 0 ? start : pane.readingPage)
        }
        function onTranslateSelectionRequested(x, y) {
            const p = pane.pdfView.mapToItem(pdfViewport, x, y)
            pdfViewport.nextCardPos = pdfViewport.freeCardSpot(p.x, p.y)
            const start = pdfSelection.startPage
            translation.translateSelection(pdfSelection.text, start >= 0 ? start : pane.readingPage)
        }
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
        if (ScrollKeys.handle(event, f))
            return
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

            property point nextCardPos: Qt.point(24, 24)
            property int cardZTop: 2

            function raiseCard() {
                cardZTop += 1
                return cardZTop
            }

            // A spot near (x, y) that no card occupies yet.
            function freeCardSpot(x, y) {
                let cx = x + 12
                let cy = y + 16
                for (let attempt = 0; attempt < 10; ++attempt) {
                    let taken = false
                    for (let i = 0; i < cardRepeater.count; ++i) {
                        const host = cardRepeater.itemAt(i)
                        const card = host ? host.card : null
                        if (card && Math.abs(card.x - cx) < 12 && Math.abs(card.y - cy) < 12) {
                            taken = true
                            break
                        }
                    }
                    if (!taken)
                        return Qt.point(cx, cy)
                    cx += 24
                    cy += 24
                }
                return Qt.point(cx, cy)
            }

            Keys.onPressed: event => pane.handleKey(event)

            TapHandler {
                acceptedButtons: Qt.LeftButton
                gesturePolicy: TapHandler.DragThreshold
                onTapped: pdfViewport.forceActiveFocus()
            }

            Loader {
                id: viewLoader
                objectName: "pdfViewLoader"
                anchors.fill: parent
                Component.onCompleted: setSource(pane.pageViewUrl(), { "document": pane.document })
                onLoaded: {
                    const f = pane._flick()
                    if (f)
                        f.interactive = false
                    restorePositionTimer.restart()
                    shownPageTimer.restart()
                }
            }
            Binding {
                target: viewLoader.item
                property: "visible"
                value: pane.documentReady
                when: viewLoader.item !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: viewLoader.item
                property: "selectionEnabled"
                value: !pane.panMode
                when: viewLoader.item !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: viewLoader.item
                property: "selectionModel"
                value: typeof pdfSelection !== "undefined" ? pdfSelection : null
                when: viewLoader.item !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: viewLoader.item
                property: "canTranslateSelection"
                value: typeof settings !== "undefined" && settings.isConfigured
                when: viewLoader.item !== null
                restoreMode: Binding.RestoreNone
            }
            Binding {
                target: viewLoader.item
                property: "resizing"
                value: pane.split ? pane.split.resizing : false
                when: viewLoader.item !== null
                restoreMode: Binding.RestoreNone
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

            // The hand tool: the page follows the pointer one to one.
            MouseArea {
                id: pdfPan
                objectName: "pdfPan"
                parent: pane.pdfView
                x: 0
                y: 0
                z: 3
                width: parent ? parent.width - pane.pdfView.vScrollWidth : 0
                height: parent ? parent.height - pane.pdfView.hScrollHeight : 0
                visible: pane.panMode
                acceptedButtons: Qt.LeftButton
                preventStealing: true

                property real _sx: 0
                property real _sy: 0
                property real _scx: 0
                property real _scy: 0

                function updateCursor() {
                    if (typeof cursorUtil === "undefined" || !cursorUtil)
                        return
                    if (visible)
                        cursorUtil.setPanCursor(pdfPan, pressed)
                    else
                        cursorUtil.clearCursor(pdfPan)
                }
                onVisibleChanged: updateCursor()
                onPressedChanged: updateCursor()
                Component.onCompleted: updateCursor()

                onPressed: mouse => {
                    const f = pane._flick()
                    if (!f) {
                        mouse.accepted = false
                        return
                    }
                    _sx = mouse.x
                    _sy = mouse.y
                    _scx = f.contentX
                    _scy = f.contentY
                }
                onPositionChanged: mouse => {
                    const f = pane._flick()
                    if (!pressed || !f)
                        return
                    f.contentX = pane.pdfView.clampedContentX(_scx - (mouse.x - _sx))
                    f.contentY = pane._clampY(f, _scy - (mouse.y - _sy))
                }
            }

            Rectangle {
                id: emptyState
                objectName: "emptyState"
                anchors.fill: parent
                color: "#1e1f22"
                visible: pane.paper !== null && (pane.paper.status === PaperController.Empty
                         || (pane.paper.status === PaperController.Error && pane.paper.pdfSource.toString() === ""))

                Column {
                    anchors.centerIn: parent
                    spacing: 12
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Drag a PDF here, or click Open…")
                        color: "#bbbbbb"
                        font.pixelSize: 18
                    }
                }
            }

            BusyIndicator {
                anchors.centerIn: parent
                running: pane.paper !== null && (pane.paper.status === PaperController.Loading
                         || (pane.document !== null && pane.document.status === PdfDocument.Loading)
                         || (pane.paper.extracting === true && pane.paper.blockCount === 0))
                visible: running
            }

            Repeater {
                id: cardRepeater
                objectName: "cardRepeater"
                model: pane.cardsAvailable && typeof translation !== "undefined" ? translation.snippets : null

                // The host spans the viewport and takes no input; the card is
                // its child, so it keeps its own width, opens at its point and
                // clamps itself into the viewport.
                delegate: Item {
                    id: cardHost
                    required property var model
                    property var card: null
                    width: pdfViewport.width
                    height: pdfViewport.height
                    z: 3

                    Component.onCompleted: {
                        if (!pane.cardComponent)
                            return
                        card = pane.cardComponent.createObject(cardHost, {
                            "snippetId": cardHost.model.snippetId,
                            "translatedText": cardHost.model.text,
                            "status": cardHost.model.status,
                            "errorText": cardHost.model.error,
                            "fromParagraph": cardHost.model.paragraph,
                            "openX": pdfViewport.nextCardPos.x,
                            "openY": pdfViewport.nextCardPos.y
                        })
                        // The card asked to be raised while it was being
                        // built, before anything listened: a new card is on top.
                        z = pdfViewport.raiseCard()
                    }
                    Binding {
                        target: cardHost.card
                        property: "translatedText"
                        value: cardHost.model.text
                        when: cardHost.card !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: cardHost.card
                        property: "status"
                        value: cardHost.model.status
                        when: cardHost.card !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: cardHost.card
                        property: "errorText"
                        value: cardHost.model.error
                        when: cardHost.card !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Connections {
                        target: cardHost.card
                        ignoreUnknownSignals: true
                        function onCloseRequested() {
                            translation.closeSnippet(cardHost.model.snippetId)
                        }
                        function onRaiseRequested() {
                            cardHost.z = pdfViewport.raiseCard()
                        }
                    }
                }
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
