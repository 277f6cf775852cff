import QtQuick
import QtTest
import Vellora

Item {
    id: top
    width: 420
    height: 640

    ChatPane {
        id: pane
        anchors.fill: parent
    }

    TestCase {
        id: testCase
        name: "ChatPane"
        when: windowShown

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function list() {
            return child(pane, "messageList")
        }

        function rowItem(index) {
            const l = list()
            l.positionViewAtIndex(index, ListView.Contain)
            wait(0)
            const item = l.itemAtIndex(index)
            verify(item, "row " + index)
            return item
        }

        // The session tabs in the order of their sessions.
        function tabs() {
            wait(0) // tabs of an earlier session list go first
            const row = child(pane, "sessionTabs")
            const found = []
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const c = item.children[i]
                    if (c.objectName === "sessionTab")
                        found.push(c)
                    walk(c)
                }
            }
            walk(row.contentItem)
            return found.sort((a, b) => a.x - b.x)
        }

        function configure(on) {
            settings.provider = "anthropic"
            settings.model = on ? "claude-test" : ""
            settings.apiKey = on ? "sk-test" : ""
            compare(settings.isConfigured, on)
        }

        function openPaper() {
            if (paperController.status !== PaperController.Ready)
                paperController.openPdf(chat.paperUrl())
            tryCompare(paperController, "status", PaperController.Ready)
        }

        function init() {
            // Every warning fails the case, but for one Qt prints itself
            // when a frame of a running animation lands late, as it does on a
            // loaded machine: it says nothing about this pane.
            failOnWarning(/^(?!QUnifiedTimer::stopAnimationDriver: driver is not running$)/)
            chat.clearRows()
            chat.busy = false
            chat.setSessions(["New chat"], 0)
            settings.chatSendKey = "enter"
            configure(true)
            openPaper()
            child(pane, "composer").text = ""
            chat.clearCalls()
        }

        function test_emptyState() {
            const empty = child(pane, "emptyState")
            verify(empty.visible)
            compare(empty.text, "Ask a question about this paper.")
            compare(child(pane, "chatTitle").text, "Chat")
            verify(!child(pane, "clearButton").enabled)
            // The hint wraps in the composer while it is empty, and goes
            // when the reader types.
            const hint = child(pane, "composerHint")
            verify(hint.visible)
            compare(hint.wrapMode, Text.Wrap)
            verify(hint.text.startsWith("Ask about the paper…"))
            child(pane, "composer").text = "Why?"
            verify(!hint.visible)
            child(pane, "composer").text = ""
            verify(hint.visible)
            paperController.clear()
            compare(empty.text, "Open a PDF first.")
            compare(child(pane, "composerHint").text, "Open a PDF first.")
            verify(!child(pane, "composer").enabled)
            verify(!child(pane, "sendButton").enabled)
        }

        // The chat's word about its saved history stands under the header,
        // as plain text, takes no room while there is none, and its button
        // puts it away through the chat.
        function test_noticeStrip() {
            const strip = child(pane, "noticeStrip")
            verify(!strip.visible)
            compare(strip.height, 0)
            chat.notice = "The chat history of this paper could not be saved to <b>x</b>."
            verify(strip.visible)
            compare(child(pane, "noticeText").text, chat.notice)
            compare(child(pane, "noticeText").textFormat, Text.PlainText)
            const title = child(pane, "chatTitle")
            tryVerify(() => strip.mapToItem(pane, 0, 0).y >= title.mapToItem(pane, 0, title.height).y)
            mouseClick(child(pane, "dismissNotice"))
            compare(chat.calls, ["dismissNotice"])
            chat.notice = ""
            verify(!strip.visible)
        }

        function test_rowsAndTheirStates() {
            chat.addRow("user", "What is <b>this</b>?", 0)
            chat.addRow("assistant", "", 1)
            compare(child(pane, "chatTitle").text, "Chat (2)")
            verify(!child(pane, "emptyState").visible)
            const user = rowItem(0)
            compare(child(user, "messageBody").textFormat, TextEdit.PlainText)
            compare(child(user, "messageBody").text, "What is <b>this</b>?")
            verify(child(user, "bubble").x > 10)
            const reply = rowItem(1)
            const body = child(reply, "messageBody")
            const plain = () => body.getText(0, body.length)
            tryVerify(() => plain() === "...")
            compare(child(reply, "bubble").x, 10)

            // Chunks show as rendered Markdown while streaming; the typed
            // items appear once the reply is finished.
            chat.appendToLast("Here is **bold** and <script>x</script>")
            tryVerify(() => plain().startsWith("Here is bold and "))
            verify(/font-weight:[67]00/.test(body.text))
            // Markup the model writes is shown as text, never run as markup.
            verify(plain().indexOf("<script>x</script>") >= 0, plain())
            chat.appendToLast("\n```python\nprint(1)\n```\n$$\\nosuchcommand{x}$$")
            ignoreWarning(/LatexRenderer: parse failed/)
            chat.setLastStatus(0, "")
            const items = child(reply, "replyItems")
            tryVerify(() => reply.itemsShown)
            tryCompare(child(items, "codeCaption"), "text", "python")
            compare(child(items, "mathSource").text, "$$\\nosuchcommand{x}$$")
            verify(!child(reply, "messageBody").visible)

            chat.addRow("assistant", "", 2, "Cancelled.")
            const failed = rowItem(2)
            compare(child(failed, "messageError").text, "Error: Cancelled.")
            verify(child(failed, "messageBody").visible)
        }

        // A failed last turn offers to ask its question again; the service
        // replaces the failed turn. Earlier failures have no such button.
        function test_retryOnAFailedLastTurn() {
            chat.addRow("user", "Why?", 0)
            chat.addRow("assistant", "Half an", 2, "The connection was closed.")
            const failed = rowItem(1)
            const retry = child(failed, "retryButton")
            verify(retry.visible)
            verify(retry.enabled)
            compare(retry.text, "Retry")
            verify(!child(rowItem(0), "retryButton").visible)
            mouseClick(retry)
            compare(chat.calls, ["retryLastTurn"])

            // Without a model it cannot act, and says why.
            configure(false)
            verify(!retry.enabled)
            mouseMove(retry, 4, 4)
            const tip = child(failed, "retryTip")
            tryCompare(tip, "visible", true)
            compare(tip.text, "No model is configured. Open Settings to add a model and API key.")
            mouseMove(pane, 1, 1)
            configure(true)

            chat.addRow("user", "And then?", 0)
            chat.addRow("assistant", "Then this.", 0)
            verify(!retry.visible)
        }

        // A long streaming reply is laid out in pieces that end at a blank
        // line outside code; only the text after them is rendered again, and
        // together they show the whole reply.
        function test_longStreamingReplyInPieces() {
            chat.addRow("user", "Tell me everything.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const body = child(reply, "messageBody")
            let paragraphs = []
            for (let i = 0; i < 12; ++i)
                paragraphs.push("Paragraph " + i + " says that " + "sleep helps recall. ".repeat(10))
            // A code block with blank lines inside must stay whole.
            const code = "```\nfirst()\n\n\nsecond()\n```"
            const text = paragraphs.slice(0, 6).join("\n\n") + "\n\n" + code + "\n\n" + paragraphs.slice(6).join("\n\n")
            for (let at = 0; at < text.length; at += 97) {
                chat.appendToLast(text.slice(at, at + 97))
                wait(20)
            }
            tryCompare(reply, "renderedLength", text.length)
            const pieces = piecesByScrolling(reply).map(piece => piece.text)
            verify(pieces.length >= 2, "pieces: " + pieces.length)
            const tail = body.getText(0, body.length)
            verify(tail.length < 1200, "tail of " + tail.length)
            const whole = pieces.join("\n") + "\n" + tail
            for (let i = 0; i < 12; ++i)
                verify(whole.indexOf("Paragraph " + i + " says") >= 0, "paragraph " + i)
            const withCode = pieces.concat([tail]).filter(piece => piece.indexOf("first()") >= 0)
            compare(withCode.length, 1)
            verify(withCode[0].indexOf("second()") >= 0, "the code block was split")

            chat.setLastStatus(0, "")
            tryVerify(() => findChildren(reply, "replyPiece").filter(item => item.visible).length === 0)
        }

        // Whatever its shape, a long reply streams in with only a short tail
        // rendered again per frame: a paragraph without blank lines and a
        // code block are cut at line ends, a paragraph of one line at a space.
        function test_longReplyOfEveryShapeRendersOnlyItsTail_data() {
            const sentences = []
            for (let i = 0; i < 400; ++i)
                sentences.push("Sentence " + i + " says that sleep helps the recall of pairs.")
            const lines = []
            for (let i = 0; i < 400; ++i)
                lines.push("let value" + i + " = compute(" + i + ") // step " + i)
            return [
                { tag: "one paragraph of many lines", text: sentences.join("\n"), mark: "Sentence ", code: false },
                { tag: "one paragraph of one line", text: sentences.join(" "), mark: "Sentence ", code: false },
                { tag: "one code block", text: "```js\n" + lines.join("\n") + "\n```", mark: "value", code: true },
            ]
        }

        function test_longReplyOfEveryShapeRendersOnlyItsTail(data) {
            chat.addRow("user", "Go on.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const body = child(reply, "messageBody")
            let longestTail = 0
            for (let at = 0; at < data.text.length; at += 1500) {
                chat.appendToLast(data.text.slice(at, at + 1500))
                wait(20)
                longestTail = Math.max(longestTail, body.getText(0, body.length).length)
            }
            tryCompare(reply, "renderedLength", data.text.length)
            verify(longestTail < 6000, "a tail of " + longestTail + " in " + data.text.length)
            const pieces = piecesByScrolling(reply)
            verify(pieces.length >= 4, "pieces: " + pieces.length)
            // Rich text drops the space at a piece's end: the pieces are joined with one.
            const whole = pieces.map(item => item.text).concat([body.getText(0, body.length)]).join(" ")
            for (const i of [0, 1, 137, 255, 399])
                verify(whole.indexOf(data.mark + i + " ") >= 0, data.mark + i)
            // Each piece of a code block is shown as code.
            if (data.code) {
                for (const piece of pieces)
                    verify(piece.html.indexOf("monospace") >= 0, piece.text.slice(0, 80))
            }
        }

        // Every piece of the reply in row 1 in order, as { text, html }, made
        // by scrolling the list over it: only the pieces near the view exist.
        function piecesByScrolling(reply) {
            const l = list()
            const seen = []
            // The reader leaves the end: the view no longer follows it.
            pane.stickBottom = false
            l.positionViewAtIndex(1, ListView.Beginning)
            for (let step = 0; step < 200; ++step) {
                wait(30)
                for (const item of findChildren(reply, "replyPiece"))
                    seen[item.piece] = { text: item.getText(0, item.length), html: item.text }
                if (l.atYEnd)
                    break
                l.contentY += l.height / 2
            }
            // The last pieces are made once the view has settled at the end.
            tryVerify(() => findChildren(reply, "replyPiece").some(item => item.piece === reply.pieceCount - 1))
            for (const item of findChildren(reply, "replyPiece"))
                seen[item.piece] = { text: item.getText(0, item.length), html: item.text }
            compare(seen.length, reply.pieceCount)
            for (let i = 0; i < seen.length; ++i)
                verify(seen[i] !== undefined, "piece " + i + " of " + seen.length + " was never made")
            return seen
        }

        // However long the reply, only the pieces in or near the view are
        // made; the others keep their place, so the reply can be scrolled
        // through from its first words to its last.
        function test_veryLongReplyMakesOnlyThePiecesNearTheView() {
            chat.addRow("user", "Go on.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const l = list()
            let text = ""
            for (let i = 0; text.length < 1500000; ++i)
                text += "Paragraph " + i + " says that sleep helps the recall of pairs. ".repeat(4) + "\n\n"
            let mostPieces = 0
            for (let at = 0; at < text.length; at += 150000) {
                chat.appendToLast(text.slice(at, at + 150000))
                wait(20)
                l.positionViewAtEnd()
                mostPieces = Math.max(mostPieces, findChildren(reply, "replyPiece").length)
            }
            tryCompare(reply, "renderedLength", text.length, 20000)
            tryVerify(() => {
                l.positionViewAtEnd()
                return findChildren(reply, "replyPiece").some(item => item.piece === reply.pieceCount - 1)
            })
            verify(reply.pieceCount > 300, "pieces: " + reply.pieceCount)
            wait(50)
            mostPieces = Math.max(mostPieces, findChildren(reply, "replyPiece").length)
            verify(mostPieces > 0 && mostPieces <= 16, "pieces made: " + mostPieces)
            // Its height stands for all of it, not for the pieces made.
            verify(reply.height > 100 * l.height, "a reply " + reply.height + " high")

            pane.stickBottom = false
            l.positionViewAtIndex(1, ListView.Beginning)
            tryVerify(() => findChildren(reply, "replyPiece").some(item => item.piece === 0))
            const first = findChildren(reply, "replyPiece").filter(item => item.piece === 0)[0]
            verify(first.getText(0, first.length).startsWith("Paragraph 0 says"), first.getText(0, 40))
            verify(findChildren(reply, "replyPiece").length <= 16)
            // Halfway down, the pieces made hold the middle of the reply.
            l.contentY += reply.height / 2
            tryVerify(() => findChildren(reply, "replyPiece").every(item => item.piece > 100))
            const middle = findChildren(reply, "replyPiece").map(item => item.getText(0, item.length)).join(" ")
            const number = Number(/Paragraph (\d+) says/.exec(middle)[1])
            verify(number > 3000 && number < 13000, "paragraph " + number + " in the middle")
        }

        // A streamed reply's typed items are built over several frames; its
        // streamed text stays on show until they take its place, at their
        // full height. A reply already finished when its row is made shows
        // its items at once.
        function test_streamedReplyStaysUntilItsItemsAreBuilt() {
            chat.addRow("user", "Explain.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const body = child(reply, "messageBody")
            let text = ""
            for (let i = 0; i < 6; ++i)
                text += "Part " + i + " holds **bold** words.\n\n```\ncode(" + i + ")\n```\n\n"
            // The streamed text, in its pieces and the tail after them.
            const shown = () => findChildren(reply, "replyPiece").filter(item => item.visible)
                                    .map(item => item.getText(0, item.length)).join("")
                                + (body.visible ? body.getText(0, body.length) : "")
            chat.appendToLast(text)
            tryVerify(() => shown().indexOf("Part 5") >= 0)
            const items = child(reply, "replyItems")
            chat.setLastStatus(0, "")
            verify(!reply.itemsShown)
            compare(findChildren(items, "replyCode").length, 0)
            verify(shown().indexOf("Part 0") >= 0 && shown().indexOf("Part 5") >= 0, shown())
            tryVerify(() => reply.itemsShown)
            verify(!body.visible)
            compare(findChildren(reply, "replyPiece").length, 0)
            tryVerify(() => items.height > 0 && items.height === items.implicitHeight)
            // The items are made once the view has its width and band, which
            // may take it a turn after the first of them showed.
            tryVerify(() => findChildren(items, "codeCaption").length === 6)

            chat.addRow("assistant", "Done **at once**.", 0)
            verify(rowItem(2).itemsShown)
            const finished = child(rowItem(2), "replyItems")
            tryVerify(() => findChildren(finished, "replyText").some(item => item.getText(0, item.length).indexOf("Done at once.") >= 0))
        }

        // A reply laid out in pieces, and then as its items, keeps the row's
        // width whatever the few words after its last piece: a bubble that
        // followed them would lay out every piece in view again at each
        // change. Each piece is made at that width and never asked the width
        // of its text unwrapped, which costs a layout of its own.
        function test_longReplyKeepsTheRowsWidth() {
            chat.addRow("user", "Go on.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const bubble = child(reply, "bubble")
            const checkPieces = name => {
                const made = findChildren(reply, name).filter(item => item.visible)
                for (const piece of made) {
                    compare(piece.width, bubble.width - 16)
                    verify(piece.parent.implicitWidth <= piece.width, "asked its unwrapped width: "
                           + piece.parent.implicitWidth)
                }
                return made.length
            }
            let text = ""
            for (let i = 0; i < 300; ++i)
                text += "Sentence " + i + " says that recall grows. "
            let checked = 0
            for (let at = 0; at < text.length; at += 700) {
                chat.appendToLast(text.slice(at, at + 700))
                wait(20)
                if (reply.pieceCount > 0) {
                    compare(bubble.width, reply.width - 20)
                    checked += checkPieces("replyPiece")
                }
            }
            verify(checked > 5, "pieces checked: " + checked)
            chat.setLastStatus(0, "")
            tryVerify(() => reply.itemsShown)
            wait(20)
            compare(bubble.width, reply.width - 20)
            verify(checkPieces("replyText") > 0)
        }

        function findChildren(item, name) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === name)
                    found.push(c)
                found = found.concat(findChildren(c, name))
            }
            return found
        }

        function test_sendKeys_data() {
            return [
                { tag: "enter mode, Enter", mode: "enter", modifiers: Qt.NoModifier, sends: true },
                { tag: "enter mode, Ctrl+Enter", mode: "enter", modifiers: Qt.ControlModifier, sends: true },
                { tag: "enter mode, Shift+Enter", mode: "enter", modifiers: Qt.ShiftModifier, sends: false },
                { tag: "ctrl mode, Enter", mode: "ctrl-enter", modifiers: Qt.NoModifier, sends: false },
                { tag: "ctrl mode, Shift+Enter", mode: "ctrl-enter", modifiers: Qt.ShiftModifier, sends: false },
                { tag: "ctrl mode, Ctrl+Enter", mode: "ctrl-enter", modifiers: Qt.ControlModifier, sends: true },
            ]
        }

        function test_sendKeys(data) {
            settings.chatSendKey = data.mode
            const input = child(pane, "composer")
            input.forceActiveFocus()
            input.text = "  A question  "
            input.cursorPosition = input.length
            keyClick(Qt.Key_Return, data.modifiers)
            if (data.sends) {
                compare(chat.calls, ["sendMessage:A question"])
                compare(input.text, "")
            } else {
                compare(chat.calls, [])
                compare(input.text, "  A question  \n")
            }
        }

        function test_nothingIsSentWhileBusyOrBlank() {
            const input = child(pane, "composer")
            const button = child(pane, "sendButton")
            input.forceActiveFocus()
            input.text = "   "
            verify(!button.enabled)
            keyClick(Qt.Key_Return)
            compare(chat.calls, [])
            compare(input.text, "   ")

            input.text = "Next question"
            chat.busy = true
            keyClick(Qt.Key_Return)
            compare(chat.calls, [])
            compare(input.text, "Next question")
            compare(button.text, "■")
            verify(child(pane, "busyIndicator").visible)
            mouseClick(button)
            compare(chat.calls, ["cancel"])
            chat.busy = false
            compare(button.text, "➤")
            mouseClick(button)
            compare(chat.calls, ["cancel", "sendMessage:Next question"])
        }

        function test_prefill_data() {
            return [
                { tag: "with a page", text: "First line\n\nThird line", page: 3,
                  expected: "About this passage (page 3):\n> First line\n> \n> Third line\n\n" },
                { tag: "without a page", text: "One", page: 0, expected: "About this passage:\n> One\n\n" },
            ]
        }

        function test_prefill(data) {
            const input = child(pane, "composer")
            input.text = "earlier text"
            pane.prefillInput(data.text, data.page)
            compare(input.text, data.expected)
            compare(input.cursorPosition, input.length)
            verify(input.activeFocus)
            compare(chat.calls, [])
        }

        function test_sessionTabs() {
            chat.setSessions(["A", "A session name far too long to fit into any tab of the strip", "C"], 1)
            const t = tabs()
            compare(t.length, 3)
            compare(t[0].width, 90)
            compare(t[1].width, 180)
            compare(child(t[1], "sessionName").color, Theme.text)

            mouseClick(t[0])
            mouseClick(t[2], 20, 10, Qt.MiddleButton)
            mouseClick(child(t[1], "closeSession"))
            mouseClick(child(pane, "newSession"))
            compare(chat.calls, ["activateSession:id0", "deleteSession:id2", "deleteSession:id1", "newSession"])
        }

        // A switch or a rename changes the tabs it touches and keeps the
        // others; of many sessions only the tabs in sight are made.
        function test_tabsStayThroughChanges() {
            chat.setSessions(["A", "B", "C"], 0)
            const before = tabs()
            compare(before.length, 3)
            chat.setSessions(["A", "Beta", "C"], 2)
            const after = tabs()
            compare(after.length, 3)
            for (let i = 0; i < 3; ++i)
                verify(after[i] === before[i], "tab " + i + " was made again")
            compare(child(after[1], "sessionName").text, "Beta")
            verify(!after[0].isActive)
            verify(after[2].isActive)

            const names = []
            for (let i = 0; i < 200; ++i)
                names.push("Session " + i)
            chat.setSessions(names, 199)
            const strip = child(pane, "sessionTabs")
            verify(tabs().length < 20, tabs().length + " tabs made")
            strip.positionViewAtEnd()
            const shown = tabs()
            verify(shown.length < 20, shown.length + " tabs made")
            compare(child(shown[shown.length - 1], "sessionName").text, "Session 199")
        }

        function test_renameTab() {
            chat.setSessions(["Old"], 0)
            const tab = tabs()[0]
            mouseDoubleClickSequence(tab, 20, 10)
            const field = child(tab, "renameField")
            tryVerify(() => field.visible && field.activeFocus)
            compare(field.selectedText, "Old")
            keyClick(Qt.Key_Escape)
            verify(!field.visible)
            chat.clearCalls()

            mouseDoubleClickSequence(tab, 20, 10)
            tryVerify(() => field.activeFocus)
            field.text = "  Methods  "
            keyClick(Qt.Key_Return)
            verify(!field.visible)
            // The first click of the double-click activates the session.
            compare(chat.calls, ["activateSession:id0", "renameSession:id0,Methods"])
        }

        function test_codeBlockCopiesItsSource_data() {
            const lines = []
            for (let i = 0; i < 2000; ++i)
                lines.push("    line(" + i + ") // < " + i)
            return [
                { tag: "a short block", code: "  indented()\nnext < 2", parts: 1 },
                { tag: "a block laid out in parts", code: lines.join("\n"), parts: 5 },
            ]
        }

        // Copy takes the whole block's source, also from a long block shown
        // in parts near the view.
        function test_codeBlockCopiesItsSource(data) {
            chat.addRow("assistant", "```\n" + data.code + "\n```", 0)
            const items = child(rowItem(0), "replyItems")
            verify(items.pieces.pieceCount >= data.parts, items.pieces.pieceCount + " parts")
            pane.stickBottom = false
            list().positionViewAtBeginning()
            const firstPart = () => findChildren(items, "replyCode").filter(part => part.firstPart)[0]
            tryVerify(() => firstPart() !== undefined)
            const first = firstPart()
            compare(child(first, "codeCaption").text, "code")
            mouseClick(child(first, "copyCode"))
            compare(chat.clipboardText(), data.code)
        }

        // A long reply that finishes is laid out as its typed items near the
        // view only, whatever its length; scrolling through it shows its
        // text, code and formulas wherever the reader stops.
        function test_finishedLongReplyMakesOnlyTheItemsNearTheView() {
            chat.addRow("user", "Go on.", 0)
            chat.addRow("assistant", "", 1)
            const reply = rowItem(1)
            const l = list()
            let text = ""
            for (let i = 0; text.length < 1024 * 1024; ++i)
                text += "Part " + i + " says that sleep helps the recall of pairs, $r_" + i + " = k / n$. "
                        + "The gain grows with the density of spindles.\n\n```python\nvalue_" + i
                        + " = compute(" + i + ")\n```\n\n$$\\frac{" + i + "}{2}$$\n\n"
            for (let at = 0; at < text.length; at += 200000) {
                chat.appendToLast(text.slice(at, at + 200000))
                wait(20)
            }
            tryCompare(reply, "renderedLength", text.length, 20000)
            l.positionViewAtEnd()
            chat.setLastStatus(0, "")
            tryVerify(() => reply.itemsShown, 10000)
            const items = child(reply, "replyItems")
            const made = () => findChildren(items, "replyText").concat(findChildren(items, "replyCode"),
                                                                       findChildren(items, "replyMath"))
            wait(50)
            let most = made().length
            verify(most > 0 && most <= 60, "items made: " + most)
            // Scrolled to its start and to its middle, the items made hold
            // the text there.
            const partsShown = () => made().filter(item => item.objectName === "replyText")
                                           .map(item => Number(/Part (\d+) says/.exec(item.getText(0, item.length))[1]))
            pane.stickBottom = false
            l.positionViewAtIndex(1, ListView.Beginning)
            tryVerify(() => partsShown().indexOf(0) >= 0)
            l.contentY += reply.height / 2
            tryVerify(() => partsShown().length > 0 && partsShown().every(n => n > 1000))
            most = Math.max(most, made().length)
            verify(most <= 60, "items made: " + most)
            const middle = partsShown()
            verify(middle.some(n => n > 1500 && n < 4500), "parts " + middle)
            verify(findChildren(items, "replyCode").some(code => code.html.indexOf("compute") >= 0))
            verify(findChildren(items, "replyMath").length > 0)
        }

        function test_clearIsOfferedWhenIdle() {
            chat.addRow("user", "Q", 0)
            const clear = child(pane, "clearButton")
            verify(clear.enabled)
            chat.busy = true
            verify(!clear.enabled)
            chat.busy = false
            mouseClick(clear)
            compare(chat.calls, ["clear"])
        }
    }
}
