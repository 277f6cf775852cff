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
    // The reader moves the view with a key.
    property bool keyScrolling: false
    // The width rows are laid out at; trails the list's width during a drag.
    property real layoutWidth: list.width

    readonly property bool paperReady: paperController.status === PaperController.Ready
    readonly property bool canCompose: paperReady && settings.isConfigured
    // The rows, for a reply's pieces to read their text from.
    readonly property var messageModel: chat.messages
    // The band of the list's content in view, in the rows' coordinates.
    readonly property real viewTop: list.contentY
    readonly property real viewHeight: list.height
    // Follows the model at once; the list's own count waits for its next layout.
    readonly property int messageCount: chat.messages ? chat.messages.count : 0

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
        if (list.count === 0)
            return
        list.positionViewAtIndex(list.count - 1, ListView.End)
        stickBottom = true
    }

    // Asked for when the end moved; the reader may have left it since, or
    // be scrolling away from it right now.
    function followEnd() {
        if (stickBottom && !list.flicking && !list.dragging)
            scrollToBottom()
    }

    onResizingChanged: {
        if (!resizing) {
            dragTimer.stop()
            layoutWidth = list.width
        }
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
        if (input.activeFocus)
            return
        // The end of rows laid out on estimates is known once they are made:
        // the view goes to the last row and stays at the end as they are.
        if (event.key === Qt.Key_End) {
            scrollToBottom()
            event.accepted = true
            return
        }
        keyScrolling = true
        if (ScrollKeys.handle(event, list))
            event.accepted = true
        keyScrolling = false
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Session strip
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            color: Theme.headerBg

            // Only the tabs in sight are made: a paper with hundreds of
            // sessions would otherwise make all of them when it opens.
            ListView {
                id: tabFlick
                objectName: "sessionTabs"
                anchors.left: parent.left
                // Clear of the pane's move grip in the top-left corner.
                anchors.leftMargin: 26
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: newButton.left
                orientation: ListView.Horizontal
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                model: chat.sessions
                delegate: SessionTab {}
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

        // What became of the paper's saved chats, while it holds.
        NoticeStrip {
            text: chat.notice
            onDismissed: chat.dismissNotice()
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
                id: messageBar
                policy: ScrollBar.AlwaysOn
                onPressedChanged: {
                    if (!pressed)
                        list.readerMoved()
                }
            }

            onWidthChanged: {
                if (!pane.resizing)
                    pane.layoutWidth = width
                else if (!dragTimer.running)
                    dragTimer.start()
            }
            // Only the reader's moves decide whether the view stays at the end:
            // the list moves its content itself as it lays out rows whose
            // heights differ from its estimate, with an end that is stale
            // meanwhile. The content ends at originY + contentHeight.
            function readerMoved() {
                const atBottom = contentY + height >= originY + contentHeight - 8
                if (pane.stickBottom !== atBottom)
                    pane.stickBottom = atBottom
            }
            onContentYChanged: {
                if (moving || pane.keyScrolling || messageBar.pressed)
                    readerMoved()
            }
            onMovementEnded: readerMoved()
            onCountChanged: Qt.callLater(pane.scrollToBottom)
            // A reader at the end stays there as the rows take their heights:
            // a reply streaming in, a finished one laid out as its items,
            // rows made after a jump to the end. A row above the view that
            // is measured moves the origin instead of the content's height.
            readonly property real contentEnd: originY + contentHeight
            onContentEndChanged: {
                if (pane.stickBottom)
                    Qt.callLater(pane.followEnd)
            }

            delegate: MessageRow {
                chatPane: pane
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
}
