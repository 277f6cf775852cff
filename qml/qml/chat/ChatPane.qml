import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The chat about the open paper: the session strip, a header, the messages
// and the composer. It keeps no chat state of its own: rows, sessions and the
// running turn come from the chat service, and every action is one of its
// slots. Finished replies are laid out as typed items (text, code, math).
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: chatHeaderRow.Layout.minimumWidth + chatHeaderRow.anchors.leftMargin
                                             + chatHeaderRow.anchors.rightMargin

    // Set by the host while a splitter handle is dragged.
    property bool resizing: false
    // Whether the list's viewport is at, or within 8 px of, its end.
    property bool stickBottom: true
    // The width rows are laid out at; trails the list's width during a drag.
    property real layoutWidth: list.width

    readonly property bool paperReady: paperController.status === PaperController.Ready
    readonly property bool canCompose: paperReady && settings.isConfigured
    // Follows the model at once; the list's own count waits for its next layout.
    property int messageCount: chat.messages ? chat.messages.rowCount() : 0

    color: Theme.paneBg
    focus: false

    function prefillInput(text, page) {
        const quoted = String(text).split("\n").map(line => "> " + line).join("\n")
        // Not translated: the session naming passes over this exact header.
        const header = page > 0 ? "About this passage (page %1):".arg(page) : "About this passage:"
        input.text = header + "\n" + quoted + "\n\n"
        input.cursorPosition = input.length
        input.forceActiveFocus()
    }

    function sendCurrent() {
        if (chat.busy)
            return
        const text = input.text.trim()
        if (text === "")
            return
        chat.sendMessage(text)
        input.text = ""
    }

    // Links in model text open outside only for web and mail addresses.
    function openLink(link) {
        const url = String(link)
        if (/^(https?:|mailto:)/i.test(url))
            Qt.openUrlExternally(url)
    }

    function scrollToBottom() {
        if (list.count > 0)
            list.positionViewAtIndex(list.count - 1, ListView.End)
    }

    onResizingChanged: {
        if (!resizing) {
            dragTimer.stop()
            layoutWidth = list.width
        }
    }

    Connections {
        target: chat.messages
        function onRowsInserted() { pane.messageCount = chat.messages.rowCount() }
        function onRowsRemoved() { pane.messageCount = chat.messages.rowCount() }
        function onModelReset() { pane.messageCount = chat.messages.rowCount() }
    }

    Timer {
        id: dragTimer
        interval: 32
        onTriggered: pane.layoutWidth = list.width
    }

    TapHandler {
        onTapped: pane.forceActiveFocus()
    }

    Keys.onPressed: event => {
        if (!input.activeFocus && ScrollKeys.handle(event, list))
            event.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Session strip
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: Theme.headerBg

            Flickable {
                id: tabFlick
                objectName: "sessionTabs"
                anchors.left: parent.left
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 26
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: newButton.left
                contentWidth: tabRow.width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Row {
                    id: tabRow
                    height: tabFlick.height

                    Repeater {
                        model: chat.sessions
                        delegate: SessionTab {}
                    }
                }
            }

            ToolButton {
                id: newButton
                objectName: "newSession"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 26
                flat: true
                text: "+"
                font.pixelSize: 16
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: qsTr("New session")
                onClicked: chat.newSession()
            }
        }

        // Header
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: chatHeaderRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 6

                Label {
                    objectName: "chatTitle"
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: pane.messageCount > 0 ? qsTr("Chat (%1)").arg(pane.messageCount) : qsTr("Chat")
                    font.bold: true
                    color: Theme.text
                }
                Item {
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    objectName: "busyIndicator"
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    visible: chat.busy
                    running: chat.busy
                }
                ToolButton {
                    objectName: "clearButton"
                    text: qsTr("Clear")
                    enabled: !chat.busy && pane.messageCount > 0
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Clear messages in the current session")
                    onClicked: chat.clear()
                }
            }
        }

        // Messages
        ListView {
            id: list
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: chat.messages
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
            }

            onWidthChanged: {
                if (!pane.resizing)
                    pane.layoutWidth = width
                else if (!dragTimer.running)
                    dragTimer.start()
            }
            onContentYChanged: {
                const atBottom = contentY + height >= contentHeight - 8
                if (pane.stickBottom !== atBottom)
                    pane.stickBottom = atBottom
            }
            onCountChanged: Qt.callLater(pane.scrollToBottom)
            onContentHeightChanged: {
                if (pane.stickBottom && chat.busy)
                    Qt.callLater(pane.scrollToBottom)
            }

            delegate: MessageRow {
                width: pane.layoutWidth
                onLinkActivated: link => pane.openLink(link)
            }

            Label {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: list.width - 32
                visible: pane.messageCount === 0
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.dimText
                text: pane.paperReady ? qsTr("Ask a question about this paper.") : qsTr("Open a PDF first.")
            }
        }

        // Composer
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: inputHeight + 12
            color: Theme.inputBg

            readonly property int inputHeight: Math.max(36, settings.chatInputHeight)

            RowLayout {
                anchors.fill: parent
                anchors.margins: 6
                spacing: 6

                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: parent.parent.inputHeight
                    Layout.maximumHeight: parent.parent.inputHeight
                    clip: true

                    TextArea {
                        id: input
                        objectName: "composer"
                        wrapMode: TextArea.Wrap
                        enabled: pane.canCompose
                        // Shown by the wrapping hint below: the style's
                        // placeholder elides to one line in a narrow pane.
                        readonly property string hint: !pane.paperReady ? qsTr("Open a PDF first.")
                            : settings.chatSendKey === "ctrl-enter"
                            ? qsTr("Ask about the paper…  (Ctrl+Enter to send)")
                            : qsTr("Ask about the paper…  (Enter to send, Shift+Enter for a new line)")
                        Accessible.description: hint

                        Text {
                            objectName: "composerHint"
                            x: input.leftPadding
                            y: input.topPadding
                            width: input.width - input.leftPadding - input.rightPadding
                            visible: input.length === 0 && input.preeditText.length === 0
                            text: input.hint
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: input.font
                            color: input.placeholderTextColor
                            opacity: input.enabled ? 1 : 0.6
                        }

                        Keys.onPressed: event => {
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                            const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                            const sends = settings.chatSendKey === "ctrl-enter" ? ctrl : !shift
                            if (sends) {
                                pane.sendCurrent()
                                event.accepted = true
                            }
                        }
                    }
                }

                Button {
                    objectName: "sendButton"
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    Layout.alignment: Qt.AlignBottom
                    font.pixelSize: 16
                    text: chat.busy ? "■" : "➤"
                    enabled: pane.canCompose && (chat.busy || input.text.trim() !== "")
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: chat.busy ? qsTr("Stop") : qsTr("Send")
                    onClicked: chat.busy ? chat.cancel() : pane.sendCurrent()
                }
            }
        }
    }

    component SessionTab: Rectangle {
        id: tab

        required property string sessionId
        required property string sessionName
        required property bool isActive
        property bool renaming: false

        objectName: "sessionTab"
        height: 30
        width: Math.min(180, Math.max(90, nameMetrics.advanceWidth + 44))
        color: isActive ? Theme.paneBg : "transparent"
        border.width: isActive ? 1 : 0
        border.color: Theme.border

        TextMetrics {
            id: nameMetrics
            font.pixelSize: 12
            text: tab.sessionName
        }

        Rectangle {
            visible: tab.isActive
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            color: Theme.accent
        }
        Rectangle {
            visible: !tab.isActive
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: parent.height - 8
            color: Theme.divider
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.MiddleButton
            onClicked: mouse => {
                if (mouse.button === Qt.MiddleButton)
                    chat.deleteSession(tab.sessionId)
                else
                    chat.activateSession(tab.sessionId)
            }
            onDoubleClicked: mouse => {
                if (mouse.button === Qt.LeftButton)
                    tab.startRename()
            }
        }

        Label {
            objectName: "sessionName"
            visible: !tab.renaming
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.right: closeButton.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: tab.sessionName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: tab.isActive ? Theme.text : Theme.dimText
        }

        TextField {
            id: renameField
            objectName: "renameField"
            visible: tab.renaming
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.right: closeButton.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 12
            selectByMouse: true
            padding: 2
            background: Rectangle {
                color: Theme.paneBg
                border.color: Theme.border
                radius: 2
            }
            Keys.onReturnPressed: tab.commitRename()
            Keys.onEnterPressed: tab.commitRename()
            Keys.onEscapePressed: tab.renaming = false
            onActiveFocusChanged: {
                if (!activeFocus && tab.renaming)
                    tab.commitRename()
            }
        }

        ToolButton {
            id: closeButton
            objectName: "closeSession"
            anchors.right: parent.right
            anchors.rightMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            padding: 0
            flat: true
            text: "×"
            font.pixelSize: 14
            ToolTip.visible: hovered
            ToolTip.delay: 400
            ToolTip.text: qsTr("Close session")
            onClicked: chat.deleteSession(tab.sessionId)
        }

        function startRename() {
            renameField.text = tab.sessionName
            renaming = true
            renameField.selectAll()
            renameField.forceActiveFocus()
        }

        function commitRename() {
            if (!renaming)
                return
            renaming = false
            chat.renameSession(tab.sessionId, renameField.text.trim())
        }
    }

    component MessageRow: Item {
        id: row

        required property string role
        required property string content
        required property int status
        required property string error
        required property int index
        readonly property string msgRole: role
        readonly property string msgContent: content
        readonly property int msgStatus: status
        readonly property string msgError: error
        readonly property bool isUser: msgRole === "user"
        readonly property bool finishedReply: !isUser && msgStatus === 0
        readonly property bool lastRow: index === pane.messageCount - 1

        signal linkActivated(string link)

        // The rendered body of a streaming or failed reply, refreshed at most
        // once per frame however fast the chunks arrive. A long reply is
        // rendered in pieces: the paragraphs that can no longer change (a
        // blank line outside a code or math block ends them) are rendered
        // once into pieces of their own, and only the text after them is
        // rendered and laid out again each frame.
        property string bodyHtml: ""
        property string settledSource: ""
        property int scannedTo: 0
        property bool scanInBlock: false
        property int lastBoundary: 0
        readonly property int pieceLength: 800

        function resetPieces() {
            settledPieces.clear()
            settledSource = ""
            scannedTo = 0
            scanInBlock = false
            lastBoundary = 0
        }

        function scanBoundaries(text) {
            let from = scannedTo
            let inBlock = scanInBlock
            let boundary = lastBoundary
            for (let nl = text.indexOf("\n", from); nl >= 0; nl = text.indexOf("\n", from)) {
                const line = text.slice(from, nl).trim()
                if (line.startsWith("```") || line.startsWith("~~~"))
                    inBlock = !inBlock
                else if ((line.split("$$").length - 1) % 2 === 1)
                    inBlock = !inBlock
                else if (!inBlock && line === "")
                    boundary = nl + 1
                from = nl + 1
            }
            scannedTo = from
            scanInBlock = inBlock
            lastBoundary = boundary
        }

        function renderBody() {
            if (isUser || finishedReply)
                return
            const text = msgContent
            if (settledSource.length > 0 && !text.startsWith(settledSource))
                resetPieces()
            scanBoundaries(text)
            if (lastBoundary - settledSource.length >= pieceLength) {
                settledPieces.append({ html: markdown.toHtml(text.slice(settledSource.length, lastBoundary), Theme.text) })
                settledSource = text.slice(0, lastBoundary)
            }
            const rest = text.slice(settledSource.length)
            bodyHtml = rest !== "" ? markdown.toHtml(rest, Theme.text)
                                   : settledSource !== "" ? "" : msgStatus === 1 ? "..." : " "
        }

        ListModel {
            id: settledPieces
        }

        onMsgContentChanged: {
            if (!frameTimer.running)
                frameTimer.start()
        }
        onMsgStatusChanged: {
            // A finished reply is shown by its typed items.
            if (finishedReply)
                resetPieces()
            renderBody()
        }
        Component.onCompleted: renderBody()

        Timer {
            id: frameTimer
            interval: 16
            onTriggered: row.renderBody()
        }

        objectName: "messageRow"
        height: bubble.height + 12

        Rectangle {
            id: bubble
            objectName: "bubble"
            radius: 6
            border.width: 1
            border.color: row.msgStatus === 2 ? Theme.danger : Theme.border
            color: row.isUser ? Theme.bubbleUser : Theme.bubbleAssistant
            anchors.top: parent.top
            x: row.isUser ? row.width - width - 10 : 10
            width: Math.min(row.width - 20, Math.max(column.implicitWidth + 16, 120))
            height: column.implicitHeight + 16

            ColumnLayout {
                id: column
                x: 8
                y: 8
                width: bubble.width - 16
                spacing: 4

                Label {
                    text: row.isUser ? qsTr("You") : qsTr("Assistant")
                    font.pixelSize: 10
                    color: Theme.dimText
                }

                Repeater {
                    model: row.finishedReply ? null : settledPieces
                    delegate: TextEdit {
                        required property string html
                        objectName: "messageBodyPiece"
                        Layout.fillWidth: true
                        Layout.maximumWidth: row.width - 36
                        readOnly: true
                        selectByMouse: true
                        cursorVisible: false
                        activeFocusOnPress: false
                        wrapMode: TextEdit.Wrap
                        color: Theme.text
                        selectionColor: Theme.selection
                        font.pixelSize: settings.chatFontSize
                        // Rendered by the program's own Markdown renderer,
                        // which neutralises raw HTML.
                        textFormat: TextEdit.RichText
                        text: html
                        onLinkActivated: link => row.linkActivated(link)

                        HoverHandler {
                            cursorShape: Qt.IBeamCursor
                        }
                    }
                }

                TextEdit {
                    objectName: "messageBody"
                    visible: !row.finishedReply && (row.bodyHtml !== "" || row.settledSource === "")
                    Layout.fillWidth: true
                    Layout.maximumWidth: row.width - 36
                    readOnly: true
                    selectByMouse: true
                    cursorVisible: false
                    activeFocusOnPress: false
                    wrapMode: TextEdit.Wrap
                    color: Theme.text
                    selectionColor: Theme.selection
                    font.pixelSize: settings.chatFontSize
                    // Model text goes through the program's own Markdown
                    // renderer, which neutralises raw HTML.
                    textFormat: row.isUser ? TextEdit.PlainText : TextEdit.RichText
                    text: row.isUser ? (row.msgContent !== "" ? row.msgContent : " ") : row.bodyHtml
                    onLinkActivated: link => row.linkActivated(link)

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }
                }

                Loader {
                    objectName: "replyItems"
                    active: row.finishedReply
                    visible: active
                    Layout.fillWidth: true
                    Layout.maximumWidth: row.width - 36
                    sourceComponent: ReplyItems {
                        reply: row.msgContent
                        onLinkActivated: link => row.linkActivated(link)
                    }
                }

                RowLayout {
                    visible: row.msgStatus === 2
                    Layout.fillWidth: true
                    Layout.maximumWidth: row.width - 36
                    spacing: 6

                    Label {
                        objectName: "messageError"
                        Layout.fillWidth: true
                        text: qsTr("Error: %1").arg(row.msgError)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: Theme.danger
                    }
                    // Only the last turn can be asked again: a later question
                    // was asked without its answer.
                    ToolButton {
                        id: retryButton
                        objectName: "retryButton"
                        visible: row.lastRow && !row.isUser
                        enabled: pane.canCompose && !chat.busy
                        text: qsTr("Retry")
                        palette.buttonText: Theme.text
                        font.pixelSize: 11
                        padding: 2
                        Layout.alignment: Qt.AlignTop
                        onClicked: chat.retryLastTurn()

                        // Also over the disabled button, to say why it is.
                        HoverHandler {
                            id: retryHover
                        }
                        PlainToolTip {
                            objectName: "retryTip"
                            visible: retryHover.hovered
                            text: !pane.paperReady ? qsTr("Open a PDF first.")
                                  : !settings.isConfigured ? qsTr("No model is configured. Open Settings to add a model and API key.")
                                  : qsTr("Ask the same question again")
                        }
                    }
                }
            }
        }
    }

    component ReplyItems: ColumnLayout {
        id: items

        property string reply: ""

        signal linkActivated(string link)

        spacing: 6

        Repeater {
            // Formulas in the text are drawn in the theme's text colour.
            model: chatContent.render(items.reply, Theme.text)
            delegate: Loader {
                id: entry
                required property var modelData
                Layout.fillWidth: true
                sourceComponent: modelData.type === "code" ? codeItem
                    : modelData.type === "math" ? mathItem : textItem

                Component {
                    id: codeItem
                    CodeBlock {
                        source: entry.modelData.source || ""
                        html: entry.modelData.html || ""
                        language: entry.modelData.language || ""
                    }
                }
                Component {
                    id: mathItem
                    MathBlock {
                        latex: entry.modelData.source || ""
                        dataUrl: entry.modelData.dataUrl || ""
                    }
                }
                Component {
                    id: textItem
                    TextEdit {
                        objectName: "replyText"
                        readOnly: true
                        selectByMouse: true
                        cursorVisible: false
                        activeFocusOnPress: false
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.RichText
                        color: Theme.text
                        selectionColor: Theme.selection
                        font.pixelSize: settings.chatFontSize
                        text: entry.modelData.html || ""
                        onLinkActivated: link => items.linkActivated(link)

                        HoverHandler {
                            cursorShape: Qt.IBeamCursor
                        }
                    }
                }
            }
        }
    }
}
