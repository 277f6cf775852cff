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

    readonly property int rowCount: list.count
    readonly property int doneCount: translation.doneCount || 0
    readonly property int totalCount: translation.totalCount || 0
    readonly property int failedCount: translation.failedCount || 0
    readonly property int backgroundPapers: translation.backgroundPapers || 0
    readonly property bool translating: translation.busy === true
    readonly property bool extracting: typeof paperController !== "undefined" && paperController.extracting === true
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

    // Moving the list for the host reports nothing back until the next turn
    // of the event loop.
    function moveToRow(row) {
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

    // A small pill: tinted surface, label in the full colour.
    component Badge: Item {
        id: badge

        property alias text: badgeLabel.text
        property color tint: Theme.dimText
        property real tintOpacity: 0.18
        property string toolTip: ""

        implicitWidth: badgeLabel.implicitWidth + 12
        implicitHeight: badgeLabel.implicitHeight + 4

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: badge.tint
            opacity: badge.tintOpacity
        }
        Label {
            id: badgeLabel
            anchors.centerIn: parent
            // Squeezed by a narrow row, the text elides inside the pill.
            width: Math.min(implicitWidth, badge.width - 12)
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: badge.tint
        }
        HoverHandler {
            id: badgeHover
            enabled: badge.toolTip.length > 0
        }
        // May carry a model's or server's error text.
        PlainToolTip {
            visible: badgeHover.hovered && badge.toolTip.length > 0
            text: badge.toolTip
        }
    }

    // The flat "▲ Src" / "▼ Trans" switches of a row.
    component HalfToggle: ToolButton {
        id: toggle

        property bool shown: true
        property string label: ""
        property string hideTip: ""
        property string showTip: ""

        flat: true
        padding: 2
        font.pixelSize: 10
        text: (shown ? "▲ " : "▼ ") + label
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.delay: 400
        ToolTip.text: shown ? hideTip : showTip
        contentItem: Text {
            text: toggle.text
            textFormat: Text.PlainText
            font: toggle.font
            color: Theme.dimText
        }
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
                Badge {
                    objectName: "splitOriginBadge"
                    visible: paperSync.blocksOriginLabel.length > 0
                    text: qsTr("split by %1").arg(paperSync.blocksOriginLabel)
                    tint: Theme.accent
                    toolTip: qsTr("These paragraphs came from the project. Re-segmenting makes them yours.")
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

        Rectangle {
            objectName: "noticeStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? noticeRow.implicitHeight + 12 : 0
            visible: paperSync.notice.length > 0
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)

            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 6
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                spacing: 6

                Label {
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    text: paperSync.notice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.dimText
                }
                ToolButton {
                    id: dismissButton
                    objectName: "dismissNotice"
                    flat: true
                    text: "×"
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    padding: 0
                    contentItem: Text {
                        text: dismissButton.text
                        textFormat: Text.PlainText
                        font: dismissButton.font
                        color: Theme.dimText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: paperSync.dismissNotice()
                }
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

                onContentYChanged: pane.reportTopPage()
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

                delegate: Rectangle {
                    id: row

                    required property int index
                    required property var model
                    required property string text
                    required property string kindName
                    required property int page
                    required property string translation
                    required property string translationStatusName
                    required property string translationError
                    required property string translationOrigin
                    required property bool sourceVisible
                    required property bool translationVisible

                    readonly property bool hasTranslation: translation.length > 0
                    readonly property bool showTranslation: translationVisible && hasTranslation
                    readonly property bool showSource: sourceVisible || !showTranslation
                    readonly property bool isHeading: kindName === "heading"
                    readonly property alias sourceItem: sourceText
                    readonly property bool marked: index === pane.markedRow
                    // Whether the source text's selection is the quote mark,
                    // so that clearing it never takes the reader's own.
                    property bool quoteSelected: false

                    function applyMark() {
                        const range = marked && showSource ? pane.quoteRange(text, pane.markedQuote) : null
                        if (range) {
                            sourceText.select(range[0], range[1])
                            quoteSelected = true
                        } else if (quoteSelected) {
                            sourceText.deselect()
                            quoteSelected = false
                        }
                    }

                    width: pane.layoutWidth
                    height: content.implicitHeight + 16
                    color: marked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.16 : 0.1)
                                  : rowHover.hovered ? Theme.hover : "transparent"

                    onMarkedChanged: applyMark()
                    onTextChanged: applyMark()
                    onShowSourceChanged: applyMark()
                    Component.onCompleted: applyMark()
                    Connections {
                        target: pane
                        function onMarkRevisionChanged() {
                            row.applyMark()
                        }
                    }

                    Rectangle {
                        objectName: "passageMark"
                        visible: row.marked
                        width: 3
                        height: parent.height
                        color: Theme.accent
                    }

                    HoverHandler {
                        id: rowHover
                    }

                    ColumnLayout {
                        id: content
                        x: 12
                        y: 6
                        width: row.width - 24
                        spacing: 4

                        // Never wider than the row: a header wider than
                        // the texts below would widen them past the edge.
                        // The caption gives way first.
                        RowLayout {
                            objectName: "rowHeader"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            clip: true
                            spacing: 6

                            Label {
                                objectName: "rowCaption"
                                Layout.fillWidth: true
                                Layout.minimumWidth: 0
                                Layout.maximumWidth: Math.ceil(implicitWidth)
                                text: qsTr("p.%1 · %2").arg(row.page + 1).arg(pane.kindLabel(row.kindName))
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 10
                                color: Theme.dimText
                            }
                            HalfToggle {
                                objectName: "sourceToggle"
                                visible: row.hasTranslation
                                shown: row.sourceVisible
                                label: qsTr("Src")
                                hideTip: qsTr("Hide source text")
                                showTip: qsTr("Show source text")
                                onClicked: row.model.sourceVisible = !row.sourceVisible
                            }
                            HalfToggle {
                                objectName: "translationToggle"
                                visible: row.hasTranslation
                                shown: row.translationVisible
                                label: qsTr("Trans")
                                hideTip: qsTr("Hide translation")
                                showTip: qsTr("Show translation")
                                onClicked: row.model.translationVisible = !row.translationVisible
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Badge {
                                objectName: "originBadge"
                                Layout.fillWidth: true
                                Layout.minimumWidth: 36
                                Layout.maximumWidth: Math.ceil(implicitWidth)
                                visible: row.translationOrigin.length > 0
                                text: qsTr("from %1").arg(row.translationOrigin)
                                tint: Theme.dimText
                                tintOpacity: 0.16
                                toolTip: qsTr("Translated by %1, shared through the project. Translating this paragraph yourself replaces it.").arg(row.translationOrigin)
                            }
                            Badge {
                                objectName: "statusBadge"
                                visible: row.translationStatusName !== "idle"
                                text: pane.statusLabel(row.translationStatusName)
                                tint: pane.statusColor(row.translationStatusName)
                            }
                        }

                        TextEdit {
                            id: sourceText
                            objectName: "sourceText"
                            Layout.fillWidth: true
                            visible: row.showSource
                            text: row.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            wrapMode: TextEdit.Wrap
                            color: Theme.bodyText
                            selectionColor: Theme.selection
                            selectedTextColor: Theme.bodyText
                            font.pixelSize: pane.fontSize + (row.isHeading ? 2 : 0)
                            font.italic: row.kindName === "caption"
                        }

                        TextEdit {
                            id: translationText
                            objectName: "translationText"

                            readonly property int pixelSize: pane.fontSize + 2 + (row.isHeading ? 2 : 0)
                            // Recomputed whenever the text, the size or the ink
                            // changes, so streamed chunks and theme switches
                            // redraw the formulas.
                            readonly property string richText: row.showTranslation
                                ? markdown.plainTextWithMath(row.translation, pixelSize, color) : ""

                            Layout.fillWidth: true
                            visible: row.showTranslation
                            text: richText.length > 0 ? richText : row.translation
                            textFormat: richText.length > 0 ? TextEdit.RichText : TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            wrapMode: TextEdit.Wrap
                            color: Theme.text
                            selectionColor: Theme.selection
                            selectedTextColor: Theme.text
                            font.pixelSize: pixelSize
                            font.bold: row.isHeading
                        }

                        Label {
                            objectName: "failureText"
                            Layout.fillWidth: true
                            visible: row.translationStatusName === "failed" && row.translationError.length > 0
                            text: row.translationError
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            color: Theme.danger
                        }
                    }

                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Theme.divider
                        visible: row.index < list.count - 1
                    }

                    // Right presses only: left presses stay with the texts.
                    MouseArea {
                        objectName: "rowMenuArea"
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onPressed: mouse => {
                            const p = mapToItem(sourceText, mouse.x, mouse.y)
                            const at = sourceText.positionAt(p.x, p.y)
                            rowMenu.row = row.index
                            rowMenu.rowText = row.text
                            rowMenu.rowPage = row.page
                            rowMenu.statusName = row.translationStatusName
                            rowMenu.splitOffset = at > 0 && at < row.text.length ? at : -1
                            rowMenu.popup()
                        }
                    }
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

    Menu {
        id: rowMenu
        objectName: "blockMenu"

        property int row: -1
        property string rowText: ""
        property int rowPage: 0
        property string statusName: ""
        property int splitOffset: -1

        MenuItem {
            objectName: "askItem"
            text: qsTr("Ask AI about this")
            onTriggered: pane.askInChatRequested(rowMenu.rowText, rowMenu.rowPage)
        }
        MenuItem {
            objectName: "translateItem"
            text: qsTr("Translate this paragraph")
            // Offered without a model too: the service then says what is missing.
            enabled: rowMenu.statusName !== "translating" && rowMenu.statusName !== "queued"
            onTriggered: pane.translateBlockRequested(rowMenu.row)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "splitItem"
            text: qsTr("Split here")
            enabled: rowMenu.splitOffset > 0
            onTriggered: pane.model.splitBlock(rowMenu.row, rowMenu.splitOffset)
        }
        MenuItem {
            objectName: "mergePreviousItem"
            text: qsTr("Merge with previous")
            enabled: rowMenu.row > 0
            onTriggered: pane.model.mergeWithNext(rowMenu.row - 1)
        }
        MenuItem {
            objectName: "mergeNextItem"
            text: qsTr("Merge with next")
            enabled: rowMenu.row < pane.rowCount - 1
            onTriggered: pane.model.mergeWithNext(rowMenu.row)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "deleteItem"
            text: qsTr("Delete paragraph")
            onTriggered: pane.model.removeBlock(rowMenu.row)
        }
    }
}
