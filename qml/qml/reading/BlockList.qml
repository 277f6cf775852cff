import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The open paper's paragraphs, each with its translation, and the reader's
// edits of the split. Everything shown comes from the paragraph model and the
// services; everything changed goes back through the model or to the host.
// Scrolling reports the page of the top paragraph so the page view can
// follow; the host moves the list with showPage and showRow.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: blocksHeaderRow.Layout.minimumWidth + blocksHeaderRow.anchors.leftMargin
                                             + blocksHeaderRow.anchors.rightMargin

    property var model: null
    property int paperStatus: PaperController.Empty
    // The open PDF waits for its password: nothing is being extracted.
    property bool waitingForPassword: false
    property bool syncEnabled: true
    property bool resizing: false

    // The width every row wraps to; it trails the list's width while a
    // splitter is dragged.
    property real layoutWidth: 0
    property int lastReportedPage: -1
    // The paragraph a citation led to (-1 for none) and the quote to mark.
    property int markedRow: -1
    property string markedQuote
    // Raised on every new passage, so the same passage shown again marks again.
    property int markRevision: 0
    // What the paragraph menu has to tell: an entry that found its paragraph gone.
    property string menuNotice
    // The row under the pointer (null for none) and how far below the top of
    // the view it stands. While rows above it change height (a translation
    // landing above the view), the list moves with them, so the paragraph
    // the reader looks at is the one her click lands on.
    property Item rowUnderPointer: null
    property real rowUnderPointerOffset: 0

    readonly property int rowCount: list.count
    readonly property int doneCount: translation.doneCount || 0
    readonly property int totalCount: translation.totalCount || 0
    readonly property int failedCount: translation.failedCount || 0
    readonly property int backgroundPapers: translation.backgroundPapers || 0
    readonly property bool translating: translation.busy === true
    readonly property bool extracting: typeof paperController !== "undefined" && paperController.extracting === true
    // The open paper's word about its saved split and its saved
    // translations, then what sharing brought it.
    readonly property string noticeText: [menuNotice, typeof paperController !== "undefined" ? paperController.notice : "",
                                          translation.notice, paperSync.notice].filter(text => !!text).join("\n")
    readonly property int fontSize: settings.paragraphFontSize

    signal pageRequested(int page)
    signal askInChatRequested(string text, int page)
    signal translateBlockRequested(int row)
    signal segmentRequested()

    function showPage(page) {
        if (!model)
            return
        const row = model.firstRowOnPage(page)
        if (row < 0)
            return
        moveToRow(row)
    }

    function showRow(row) {
        if (!model || row < 0)
            return
        moveToRow(row)
    }

    // Moves to a cited paragraph and marks it, and the quote in it where the
    // quote can be found; the mark stays until the next passage or paper.
    function showPassage(row, quote) {
        if (!model || row < 0 || row >= list.count)
            return
        markedQuote = quote || ""
        markedRow = row
        ++markRevision
        moveToRow(row)
    }

    function clearPassage() {
        markedRow = -1
        markedQuote = ""
    }

    // Where the quote stands in the text as [start, end), or null. A model
    // quotes with its own spacing and case, so a literal miss is tried again
    // with runs of white space collapsed and case ignored.
    function quoteRange(text, quote) {
        const wanted = (quote || "").trim()
        if (wanted.length === 0 || !text)
            return null
        const at = text.indexOf(wanted)
        if (at >= 0)
            return [at, at + wanted.length]
        let folded = ""
        const origin = []
        let inSpace = false
        for (let i = 0; i < text.length; ++i) {
            const c = text[i]
            if (/\s/.test(c)) {
                if (!inSpace && folded.length > 0) {
                    folded += " "
                    origin.push(i)
                }
                inSpace = true
            } else {
                folded += c.toLowerCase()
                origin.push(i)
                inSpace = false
            }
        }
        const needle = wanted.replace(/\s+/g, " ").toLowerCase()
        const found = folded.indexOf(needle)
        if (found < 0)
            return null
        return [origin[found], origin[found + needle.length - 1] + 1]
    }

    function pointAt(row) {
        rowUnderPointer = row
        if (row)
            rowUnderPointerOffset = row.y - list.contentY
    }

    function keepRowUnderPointer() {
        if (rowUnderPointer)
            list.contentY = rowUnderPointer.y - rowUnderPointerOffset
    }

    // Moving the list for the host reports nothing back until the next turn
    // of the event loop; the row under the pointer is then no longer held.
    function moveToRow(row) {
        pointAt(null)
        syncEnabled = false
        list.positionViewAtIndex(row, ListView.Beginning)
        Qt.callLater(resumeSync)
    }

    function resumeSync() {
        syncEnabled = true
    }

    function reportTopPage() {
        if (!syncEnabled || resizing || list.count === 0 || !model)
            return
        const row = list.indexAt(list.width / 2, list.contentY + 1)
        if (row < 0)
            return
        const page = model.pageOfRow(row)
        if (page < 0 || page === lastReportedPage)
            return
        lastReportedPage = page
        pageRequested(page)
    }

    function kindLabel(name) {
        switch (name) {
        case "heading":
            return qsTr("heading")
        case "caption":
            return qsTr("caption")
        case "list":
            return qsTr("list item")
        case "equation":
            return qsTr("equation")
        case "paragraph":
            return qsTr("paragraph")
        }
        return name
    }

    function statusLabel(name) {
        switch (name) {
        case "translated":
            return qsTr("translated")
        case "translating":
            return qsTr("translating")
        case "queued":
            return qsTr("queued")
        case "failed":
            return qsTr("failed")
        case "skipped":
            return qsTr("skipped")
        }
        return name
    }

    function statusColor(name) {
        switch (name) {
        case "translated":
            return Theme.success
        case "translating":
            return Theme.accent
        case "queued":
            return Theme.dark ? "#ce93d8" : "#6a1b9a"
        case "failed":
            return Theme.danger
        }
        return Theme.dimText
    }

    function titleText() {
        if (rowCount === 0)
            return qsTr("Paragraphs")
        if (doneCount > 0)
            return qsTr("Paragraphs (%1 · %2 translated)").arg(rowCount).arg(doneCount)
        return qsTr("Paragraphs (%1)").arg(rowCount)
    }

    function emptyText() {
        if (waitingForPassword)
            return qsTr("This PDF is locked. Enter its password to see its paragraphs.")
        if (extracting)
            return qsTr("Segmenting…")
        switch (paperStatus) {
        case PaperController.Loading:
            return qsTr("Extracting paragraphs…")
        case PaperController.Error:
            return qsTr("No paragraphs (load failed).")
        case PaperController.Ready:
            return qsTr("This paper hasn't been split into paragraphs yet.")
        }
        return qsTr("Open a PDF to see extracted text.")
    }

    color: Theme.paneBg

    onModelChanged: {
        lastReportedPage = -1
        menuNotice = ""
        clearPassage()
    }

    // Rows that come and go move the marked paragraph; the mark is dropped
    // rather than left on another one.
    Connections {
        target: pane.model || null
        ignoreUnknownSignals: true
        function onModelReset() {
            pane.clearPassage()
        }
        function onRowsInserted() {
            pane.clearPassage()
        }
        function onRowsRemoved() {
            pane.clearPassage()
        }
    }
    onResizingChanged: {
        if (!resizing) {
            rewrapTimer.stop()
            layoutWidth = list.width
        }
    }

    Keys.onPressed: event => ScrollKeys.handle(event, list)

    // A press gives the pane the keyboard and goes on to the row under it.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => {
            pane.forceActiveFocus()
            mouse.accepted = false
        }
    }

    Timer {
        id: rewrapTimer
        objectName: "rewrapTimer"
        interval: 32
        onTriggered: pane.layoutWidth = list.width
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "blocksHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: blocksHeaderRow
                anchors.fill: parent
                // The pane row lays the pane's drag grip (4 px in, 18 px
                // wide) over the strip's left end; the title starts after it.
                anchors.leftMargin: 28
                anchors.rightMargin: 12
                spacing: 8

                // Every text of the strip may shrink and elide, so a narrow
                // pane never pushes one out of sight.
                Label {
                    objectName: "blocksTitle"
                    text: pane.titleText()
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    // The pane's minimum width keeps the title whole; the
                    // readouts beside it give way first.
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                }
                BlockBadge {
                    objectName: "splitOriginBadge"
                    visible: paperSync.blocksOriginLabel.length > 0
                    // Unnamed, the label says only where the split came from.
                    text: paperSync.blocksOriginNamed ? qsTr("split by %1").arg(paperSync.blocksOriginLabel)
                                                      : paperSync.blocksOriginLabel
                    tint: Theme.accent
                    toolTip: paperSync.blocksOriginNamed
                             ? qsTr("These paragraphs came from the project. Re-segmenting makes them yours.")
                             : qsTr("These paragraphs came from the project; who split them shows once your account is known. Re-segmenting makes them yours.")
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "progressLabel"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    elide: Text.ElideRight
                    visible: pane.translating
                    text: qsTr("translating %1/%2…").arg(pane.doneCount).arg(pane.totalCount)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.accent
                }
                Label {
                    objectName: "failedLabel"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    elide: Text.ElideRight
                    visible: !pane.translating && pane.failedCount > 0
                    text: qsTr("%1 failed").arg(pane.failedCount)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.danger
                }
                Label {
                    objectName: "backgroundLabel"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    elide: Text.ElideRight
                    visible: pane.backgroundPapers > 0
                    text: pane.backgroundPapers === 1 ? qsTr("1 other paper translating")
                                                      : qsTr("%1 other papers translating").arg(pane.backgroundPapers)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                    HoverHandler {
                        id: backgroundHover
                    }
                    ToolTip.visible: backgroundHover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Closing a paper's tab stops its translation.")
                }
            }
        }

        NoticeStrip {
            text: pane.noticeText
            onDismissed: {
                pane.menuNotice = ""
                if (typeof paperController !== "undefined")
                    paperController.dismissNotice()
                translation.dismissNotice()
                paperSync.dismissNotice()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "blockListView"

                anchors.fill: parent
                clip: true
                spacing: 8
                model: pane.model
                visible: count > 0
                boundsBehavior: Flickable.StopAtBounds

                onContentYChanged: {
                    if (pane.rowUnderPointer)
                        pane.rowUnderPointerOffset = pane.rowUnderPointer.y - contentY
                    pane.reportTopPage()
                }
                onWidthChanged: {
                    if (!pane.resizing)
                        pane.layoutWidth = width
                    else if (!rewrapTimer.running)
                        rewrapTimer.start()
                }
                Component.onCompleted: pane.layoutWidth = width

                ScrollBar.vertical: ScrollBar {
                    objectName: "blocksScrollBar"
                    active: true
                    visible: list.count > 0
                }

                delegate: BlockRow {
                    blockList: pane
                    menu: rowMenu
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 10
                visible: !list.visible

                Label {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: pane.emptyText()
                    textFormat: Text.PlainText
                    color: Theme.dimText
                }
                AppButton {
                    objectName: "segmentButton"
                    Layout.alignment: Qt.AlignHCenter
                    primary: true
                    visible: pane.paperStatus === PaperController.Ready && !pane.extracting
                    text: qsTr("Segment paragraphs")
                    onClicked: pane.segmentRequested()
                }
            }
        }
    }

    BlockMenu {
        id: rowMenu
        blockList: pane
    }
}
