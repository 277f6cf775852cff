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
    // The window's PDF document, handed to the page view.
    required property var document
    property var paneLabels: ({})
    property var tabList: typeof tabs !== "undefined" ? tabs : null

    readonly property alias split: split
    readonly property alias readingPane: pdfPane
    readonly property var pdfView: pdfPane.pdfView
    readonly property var blockList: blocksSlot.item
    readonly property var chatPane: chatSlot

    // A folder remembered from the last run shows the folder pane at start;
    // read once, so a folder opened later does not re-show a hidden pane.
    property bool folderOpenAtStart: typeof library !== "undefined" && library.currentFolder.length > 0
    Component.onCompleted: folderOpenAtStart = folderOpenAtStart

    keys: ["text/uri-list"]

    // The first URL that names a PDF opens; the others are ignored.
    function openDroppedUrls(urls) {
        if (!urls || urls.length === 0)
            return false
        for (let i = 0; i < urls.length; ++i) {
            const text = urls[i].toString()
            if (text.toLowerCase().endsWith(".pdf")) {
                tabList.openPaper(text)
                return true
            }
        }
        host.showUntimedError(qsTr("Dropped file is not a PDF."))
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
        // Panes created hidden report before the host is set: that is
        // start-up, not the reader changing the arrangement.
        if (host)
            host.layoutTouched()
    }

    function paneWidthChanged(item) {
        layoutSettings.setPaneWidth(item.objectName, Math.round(item.width))
    }

    // Asking the chat about a text shows the chat pane first, building it.
    function askChat(text, page) {
        chatSlot.visible = true
        if (chatSlot.item && chatSlot.item.prefillInput)
            chatSlot.item.prefillInput(text, page)
    }

    function showEvidence(page, blockId) {
        let target = page - 1
        if (blockId >= 0 && typeof paperController !== "undefined") {
            const r = paperController.blocks.rowForBlockId(blockId)
            if (r >= 0) {
                if (blocksSlot.item)
                    blocksSlot.item.showRow(r)
                target = paperController.blocks.pageOfRow(r)
            }
        }
        if (target >= 0)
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

        PaneSlot {
            id: folderSlot
            objectName: "folder"
            componentName: "FolderPane"
            label: row.paneLabels.folder || ""
            visible: layoutSettings.paneVisible(objectName, row.folderOpenAtStart)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 240)
            SplitView.minimumWidth: 0
            split: row.split
            marker: dropMarker
            resizing: split.resizing
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(folderSlot)
            onWidthChanged: row.paneWidthChanged(folderSlot)
        }
        PaneSlot {
            id: librarySlot
            objectName: "library"
            componentName: "LibraryPane"
            label: row.paneLabels.library || ""
            buildAtStart: true
            visible: layoutSettings.paneVisible(objectName, false)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 280)
            SplitView.minimumWidth: 0
            split: row.split
            marker: dropMarker
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(librarySlot)
            onWidthChanged: row.paneWidthChanged(librarySlot)
        }
        PaneSlot {
            id: tocSlot
            objectName: "toc"
            componentName: "reading/TocSidebar"
            label: row.paneLabels.toc || ""
            visible: layoutSettings.paneVisible(objectName, true)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 220)
            SplitView.minimumWidth: 0
            split: row.split
            marker: dropMarker
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(tocSlot)
            onWidthChanged: row.paneWidthChanged(tocSlot)
        }
        ReadingPane {
            id: pdfPane
            objectName: "pdf"
            document: row.document
            split: row.split
            marker: dropMarker
            blockList: blocksSlot.item
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, Math.max(280, Math.round(0.45 * split.width)))
            SplitView.minimumWidth: 280
            onReordered: row.persistPaneOrder()
            onWidthChanged: row.paneWidthChanged(pdfPane)
            // Nothing may hide the reading pane: a layout or a synced
            // preference that tries is overruled at once.
            onVisibleChanged: {
                if (!visible)
                    visible = true
            }
        }
        PaneSlot {
            id: blocksSlot
            objectName: "blocks"
            componentName: "BlockList"
            label: row.paneLabels.blocks || ""
            buildAtStart: true
            visible: layoutSettings.paneVisible(objectName, true)
            SplitView.fillWidth: true
            SplitView.minimumWidth: 240
            split: row.split
            marker: dropMarker
            resizing: split.resizing
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(blocksSlot)
        }
        PaneSlot {
            id: analysisSlot
            objectName: "analysis"
            componentName: "AnalysisPane"
            label: row.paneLabels.analysis || ""
            buildAtStart: true
            visible: layoutSettings.paneVisible(objectName, false)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 380)
            SplitView.minimumWidth: 260
            split: row.split
            marker: dropMarker
            resizing: split.resizing
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(analysisSlot)
            onWidthChanged: row.paneWidthChanged(analysisSlot)
        }
        PaneSlot {
            id: researchSlot
            objectName: "research"
            componentName: "ResearchPane"
            label: row.paneLabels.research || ""
            visible: layoutSettings.paneVisible(objectName, false)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 420)
            SplitView.minimumWidth: 300
            split: row.split
            marker: dropMarker
            resizing: split.resizing
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(researchSlot)
            onWidthChanged: row.paneWidthChanged(researchSlot)
        }
        PaneSlot {
            id: tasksSlot
            objectName: "tasks"
            componentName: "TasksPane"
            label: row.paneLabels.tasks || ""
            visible: layoutSettings.paneVisible(objectName, false)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 360)
            SplitView.minimumWidth: 260
            split: row.split
            marker: dropMarker
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(tasksSlot)
            onWidthChanged: row.paneWidthChanged(tasksSlot)
        }
        PaneSlot {
            id: chatSlot
            objectName: "chat"
            componentName: "chat/ChatPane"
            label: row.paneLabels.chat || ""
            visible: layoutSettings.paneVisible(objectName, false)
            SplitView.preferredWidth: layoutSettings.paneWidth(objectName, 360)
            SplitView.minimumWidth: 240
            split: row.split
            marker: dropMarker
            resizing: split.resizing
            onReordered: row.persistPaneOrder()
            onVisibleChanged: row.paneVisibilityChanged(chatSlot)
            onWidthChanged: row.paneWidthChanged(chatSlot)
        }
    }

    // What the panes of other parts of the program ask of the row.
    Binding {
        target: blocksSlot.item
        property: "model"
        value: typeof paperController !== "undefined" ? paperController.blocks : null
        when: blocksSlot.item !== null
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: blocksSlot.item
        property: "paperStatus"
        value: typeof paperController !== "undefined" ? paperController.status : 0
        when: blocksSlot.item !== null
        restoreMode: Binding.RestoreNone
    }
    Connections {
        target: blocksSlot.item
        ignoreUnknownSignals: true
        function onPageRequested(page) {
            pdfPane.followParagraphPage(page)
        }
        function onAskInChatRequested(text, page) {
            row.askChat(text, page + 1)
        }
        function onTranslateBlockRequested(r) {
            translation.translateBlock(r)
        }
        function onSegmentRequested() {
            row.host.askResegment()
        }
    }
    Connections {
        target: tocSlot.item
        ignoreUnknownSignals: true
        function onSectionClicked(blockId, page) {
            row.showSection(page)
        }
    }
    Connections {
        target: analysisSlot.item
        ignoreUnknownSignals: true
        function onEvidenceRequested(page, blockId) {
            row.showEvidence(page, blockId)
        }
        function onAskAiRequested(text) {
            row.askChat(text, 0)
        }
    }
    Connections {
        target: researchSlot.item
        ignoreUnknownSignals: true
        function onPaperActivated(paperId) {
            row.openLibraryPaper(paperId)
        }
        function onAskAiRequested(text) {
            row.askChat(text, 0)
        }
    }
    Connections {
        target: librarySlot.item
        ignoreUnknownSignals: true
        function onOpenRequested(path) {
            tabs.openPaper(path)
        }
    }
    Connections {
        target: folderSlot.item
        ignoreUnknownSignals: true
        function onPdfChosen(url) {
            tabs.openPaper(url)
        }
    }
    Binding {
        target: folderSlot.item
        property: "openPaperPath"
        value: {
            if (typeof paperController === "undefined" || !paperController.paperId)
                return ""
            return libraryModel.localPathForPaperId(paperController.paperId)
        }
        when: folderSlot.item !== null
        restoreMode: Binding.RestoreNone
    }

    // Above the panes while a droppable drag is over the window; the same
    // in both colour schemes.
    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        z: 999
        visible: row.containsDrag
        color: "#332b6cff"
        border.width: 2
        border.color: "#5b8def"

        Rectangle {
            anchors.centerIn: parent
            width: dropCaption.implicitWidth + 32
            height: dropCaption.implicitHeight + 16
            radius: Theme.radiusM
            color: "#d91f3a5a"

            Text {
                id: dropCaption
                anchors.centerIn: parent
                text: qsTr("Drop PDF to open")
                color: "#ffffff"
                font.pixelSize: 20
            }
        }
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
