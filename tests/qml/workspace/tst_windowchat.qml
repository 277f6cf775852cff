import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The chat pane in the window, over the real chat service and a loopback
// model: a long reply streams in without its lines running over each other,
// the view follows it while the reader is at its end and stays where the
// reader scrolled otherwise, a long chat can be crossed with the scroll bar
// and the End key, and a chat put back from its file shows as such.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowChat"
        when: windowShown

        property var window: null
        property string pdfUrl: ""

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            failOnWarning(/qrc:|file:|ReferenceError|TypeError/)
            settings.chatSendKey = "enter"
            // A returning reader: no start-up prompt stands over the window.
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
        }

        function cleanup() {
            chat.cancel()
            if (window) {
                frameGeometry.watch(null, [])
                window.destroy()
            }
            window = null
            paperController.clear()
            settings.apiKey = ""
            layoutSettings.setPaneVisible("chat", false)
        }

        // The window at the size a reader starts with, a paper open in it
        // and the chat pane shown; a reply, when given, is what the model
        // streams, pieceLength characters at a time, pauseMs apart.
        // Papers of different lengths have different ids, and so chats of their own.
        function openWindow(pages, reply, pieceLength, pauseMs, width, height) {
            pdfUrl = workspaceHelper.writePdf("chat-" + pages + ".pdf", pages)
            settings.provider = "anthropic-compatible"
            settings.model = "stand-in"
            settings.baseUrl = workspaceHelper.streamingModel(reply || "Fine.", pieceLength || 64, pauseMs || 4)
            settings.apiKey = "k"
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": width || 1600, "height": height || 1000 })
            verify(window)
            window.visible = true
            paperController.openPdf(pdfUrl)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            return showPane()
        }

        function showPane() {
            // Keys go to the active window.
            window.requestActivate()
            tryVerify(() => window.active)
            const slot = window.paneRow.pane("chat")
            slot.visible = true
            tryVerify(() => slot.item !== null && findChild(slot.item, "messageList") !== null, 10000)
            return slot.item
        }

        function list(pane) {
            return findChild(pane, "messageList")
        }

        function lastRow(pane) {
            const l = list(pane)
            return l.itemAtIndex(l.count - 1)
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

        function send(pane, question) {
            const composer = findChild(pane, "composer")
            composer.text = question
            pane.sendCurrent()
            tryCompare(chat, "busy", true)
        }

        // The band of each laid-out text of the reply in a frame, from the
        // top of its first line to the bottom of its last, in the row's
        // coordinates and in the order of the text: its pieces, then the
        // text after them.
        function lineBands(frame) {
            return inTextOrder(frame).filter(r => r.length > 0).map(r => {
                return { top: r.linesTop, bottom: r.linesBottom, name: rectName(r) }
            })
        }

        function overlapIn(frame) {
            const bands = lineBands(frame)
            for (let i = 1; i < bands.length; ++i) {
                if (bands[i].top < bands[i - 1].bottom - 0.5)
                    return bands[i - 1].name + " ends at " + bands[i - 1].bottom + ", below the top of "
                           + bands[i].name + " at " + bands[i].top
            }
            return ""
        }

        // How far the end of the last row is from the bottom of the view.
        function gapBelowEnd(pane) {
            const l = list(pane)
            const row = lastRow(pane)
            if (!row)
                return Infinity
            return row.mapToItem(l, 0, row.height).y - l.height
        }

        // A long reply of one paragraph, cut into pieces as it streams: the
        // pieces and the text after them never draw their lines over each
        // other, and the view keeps the reply's end in sight all along.
        function test_longParagraphStreamsWithoutOverlap_data() {
            const sentences = []
            for (let i = 0; i < 900; ++i)
                sentences.push("Sentence " + i + " says that recall grows with sleep and rest.")
            return [
                { tag: "lines without a blank one", text: sentences.join("\n"), pages: 2 },
                { tag: "one line", text: sentences.join(" "), pages: 3 },
            ]
        }

        function test_longParagraphStreamsWithoutOverlap(data) {
            const pane = openWindow(data.pages, data.text, 97)
            send(pane, "Tell me everything.")
            // Checked in each frame drawn: what the reader sees.
            let checks = 0
            let frames = 0
            let mostPieces = 0
            let overlap = ""
            frameGeometry.watch(window, ["replyPiece", "messageBody"])
            const check = () => {
                const row = lastRow(pane)
                if (!row || row.pieceCount === 0 || overlap !== "")
                    return
                frameGeometry.follow(row)
                mostPieces = Math.max(mostPieces, row.pieceCount)
                for (const frame of frameGeometry.takeFrames()) {
                    if (overlap === "" && frame.length > 0) {
                        overlap = overlapIn(frame)
                        ++frames
                    }
                }
                if (overlap !== "")
                    overlap += " after " + row.renderedLength + " characters"
                if (++checks === 30)
                    workspaceHelper.shoot(window, "stream-" + data.pages)
            }
            window.frameSwapped.connect(check)
            tryVerify(() => !chat.busy || overlap !== "", 60000)
            window.frameSwapped.disconnect(check)
            verify(overlap === "", overlap)
            verify(mostPieces >= 4, "pieces: " + mostPieces)
            verify(frames > 10, "checked " + frames + " frames")
            // The view is at the end of the reply once its last text is laid out.
            const l = list(pane)
            tryVerify(() => Math.abs(gapBelowEnd(pane)) <= 1, 5000, "the end of the reply is at the bottom of the view: "
                      + [gapBelowEnd(pane), pane.stickBottom, l.contentY, l.originY, l.contentHeight, l.moving].join(" "))
        }

        // The laid-out pieces of the reply and the text after them, as the
        // frame probe read their rectangles in the row, in the order of the text.
        function inTextOrder(rects) {
            const pieces = rects.filter(r => r.name === "replyPiece").sort((a, b) => a.piece - b.piece)
            return pieces.concat(rects.filter(r => r.name === "messageBody"))
        }

        function rectName(r) {
            return r.name + (r.piece >= 0 ? " " + r.piece : "")
        }

        // Two pieces that follow each other in the text meet; no item runs
        // into the next, nor stands above one before it.
        function pieceFault(frame) {
            const rects = inTextOrder(frame)
            for (let i = 1; i < rects.length; ++i) {
                const before = rects[i - 1]
                const after = rects[i]
                if (after.top < before.bottom - 0.5)
                    return rectName(before) + " ends at " + before.bottom + ", below the top of " + rectName(after) + " at " + after.top
                if (after.piece === before.piece + 1 && after.top > before.bottom + 0.5)
                    return rectName(before) + " ends at " + before.bottom + ", above the top of " + rectName(after) + " at " + after.top
            }
            return ""
        }

        // A long reply of one paragraph, its pieces cut inside it, streamed
        // while the window is resized from the sizes readers use: in every
        // frame drawn, its pieces stand one under the other.
        function test_streamedPiecesStayInOrder_data() {
            const sentences = []
            for (let i = 0; i < 700; ++i)
                sentences.push("Sentence " + i + " says that recall grows with sleep and rest.")
            return [
                { tag: "lines, 1366x768 resized", text: sentences.join("\n"), width: 1366, height: 768, pages: 10 },
                { tag: "one line, 1600x1000 resized", text: sentences.join(" "), width: 1600, height: 1000,
                  pages: 11 },
            ]
        }

        function test_streamedPiecesStayInOrder(data) {
            const pane = openWindow(data.pages, data.text, 97, 4, data.width, data.height)
            send(pane, "Tell me everything.")
            const widths = new Set()
            let checks = 0
            let frames = 0
            let mostPieces = 0
            let fault = ""
            // Read as each frame is taken in by the scene graph, which is
            // what that frame draws on any render loop.
            frameGeometry.watch(window, ["replyPiece", "messageBody"])
            const check = () => {
                const row = lastRow(pane)
                if (!row || row.pieceCount === 0 || fault !== "")
                    return
                frameGeometry.follow(row)
                mostPieces = Math.max(mostPieces, row.pieceCount)
                widths.add(row.width)
                for (const frame of frameGeometry.takeFrames()) {
                    if (fault === "" && frame.length > 0) {
                        fault = pieceFault(frame)
                        ++frames
                    }
                }
                if (fault !== "")
                    fault += " after " + row.renderedLength + " characters, at a window width of " + window.width
                if (++checks === 40)
                    workspaceHelper.shoot(window, "pieces-streaming-" + data.pages)
                // The reader drags the window's edge in and out, a few pixels
                // a frame, narrow enough for the panes to give way.
                if (checks % 2 === 0)
                    window.width = 1100 - 4 * (checks % 50)
            }
            window.frameSwapped.connect(check)
            tryVerify(() => !chat.busy || fault !== "", 60000)
            window.frameSwapped.disconnect(check)
            workspaceHelper.shoot(window, "pieces-" + data.pages)
            verify(fault === "", fault)
            verify(mostPieces >= 4, "pieces: " + mostPieces)
            verify(frames > 10, "checked " + frames + " frames")
            verify(widths.size > 10, "laid out at " + widths.size + " widths")
        }

        // While the reader is at the end, the view follows the reply as it
        // grows; once the reader scrolls up, the view stays where it was put.
        function test_viewFollowsTheReplyUntilTheReaderScrolls() {
            const lines = []
            for (let i = 0; i < 1500; ++i)
                lines.push("    value_" + i + " = compute(" + i + ")  # step " + i)
            // Chunks far enough apart for the view to settle between two.
            const pane = openWindow(4, "```python\n" + lines.join("\n") + "\n```\n", 400, 60)
            const l = list(pane)
            send(pane, "Write the code.")
            // Followed: the end stays at the bottom of the view as the reply grows.
            let followed = 0
            let height = 0
            while (chat.busy && followed < 5) {
                tryVerify(() => lastRow(pane) && lastRow(pane).height > height + 200, 10000, "the reply grows")
                height = lastRow(pane).height
                tryVerify(() => Math.abs(gapBelowEnd(pane)) <= 8, 2000,
                          "the end is in view at a height of " + height + ": " + gapBelowEnd(pane))
                ++followed
            }
            workspaceHelper.shoot(window, "follow-end")
            compare(followed, 5)
            // The reader scrolls up: the view stays there while the reply grows.
            const bar = l.ScrollBar.vertical
            const handleY = (bar.position + bar.size / 2) * bar.height
            mousePress(bar, bar.width / 2, handleY)
            mouseMove(bar, bar.width / 2, handleY - 20, -1, Qt.LeftButton)
            mouseMove(bar, bar.width / 2, handleY - 40, -1, Qt.LeftButton)
            mouseRelease(bar, bar.width / 2, handleY - 40)
            verify(!pane.stickBottom, "scrolled up")
            wait(50)
            // Where the reply stands in the view: the list may move its
            // origin and content together as it lays out the rows.
            const replyTop = () => lastRow(pane).mapToItem(l, 0, 0).y
            const kept = replyTop()
            const grownFrom = lastRow(pane).height
            tryVerify(() => lastRow(pane).height > grownFrom + 400, 10000, "the reply grows")
            verify(Math.abs(replyTop() - kept) < 1, "the reply moved from " + kept + " to " + replyTop())
            verify(gapBelowEnd(pane) > 400, "the end is out of view")
            workspaceHelper.shoot(window, "follow-scrolled-up")
            chat.cancel()
        }

        function longChatRows(bytes) {
            const rows = []
            let size = 0
            for (let turn = 0; size < bytes; ++turn) {
                const question = "Question " + turn + ": what does part " + turn + " say?"
                let reply = ""
                // Replies of every length, from a line to tens of thousands of characters.
                const paragraphs = 1 + (turn * 7) % 40
                for (let p = 0; p < paragraphs; ++p)
                    reply += "Part " + turn + "." + p + " says that " + "recall grows with sleep. ".repeat(20) + "\n\n"
                if (turn % 3 === 0)
                    reply += "```python\n" + "value = compute(turn)\n".repeat(60) + "```\n\n"
                reply += "End of reply " + turn + "."
                rows.push({ role: "user", content: question })
                rows.push({ role: "assistant", content: reply })
                size += question.length + reply.length
            }
            return rows
        }

        function openLongChat(pages) {
            const pdf = workspaceHelper.writePdf("chat-" + pages + ".pdf", pages)
            const rows = longChatRows(2.4 * 1024 * 1024)
            verify(workspaceHelper.writeChatHistory(pdf, rows) > 2 * 1024 * 1024)
            pdfUrl = pdf
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1600, "height": 1000 })
            window.visible = true
            const pane = showPane()
            paperController.openPdf(pdf)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryCompare(list(pane), "count", rows.length, 10000)
            // The chat opens at its end.
            tryVerify(() => endInView(pane), 5000, "the end of the last reply is in view")
            return { pane: pane, rows: rows }
        }

        // The last reply's last words are drawn in the view.
        function endInView(pane) {
            const l = list(pane)
            const row = lastRow(pane)
            if (!row || !row.itemsShown)
                return false
            const texts = findChildren(row, "replyText").filter(item => item.visible
                                                                && item.getText(0, item.length).indexOf("End of reply") >= 0)
            if (texts.length === 0)
                return false
            const bottom = texts[0].mapToItem(l, 0, texts[0].height).y
            return bottom > 0 && bottom <= l.height + 1
        }

        // Dragging the scroll bar's handle to the bottom of its track reaches
        // the end of a long chat, and stays there.
        function test_scrollBarDraggedToTheEndOfALongChat() {
            const chatOpen = openLongChat(5)
            const pane = chatOpen.pane
            const l = list(pane)
            pane.forceActiveFocus()
            workspaceHelper.keyClick(window, Qt.Key_Home)
            wait(100)
            verify(!pane.stickBottom)
            const bar = l.ScrollBar.vertical
            verify(bar.size < 0.1, "a handle of " + bar.size)
            const handleY = bar.position * bar.height + 10
            mousePress(bar, bar.width / 2, handleY)
            for (let y = handleY; y < bar.height + 40; y += 60)
                mouseMove(bar, bar.width / 2, y, -1, Qt.LeftButton)
            mouseMove(bar, bar.width / 2, bar.height + 40, -1, Qt.LeftButton)
            mouseRelease(bar, bar.width / 2, bar.height + 40)
            tryVerify(() => endInView(pane), 5000, "the end of the last reply is in view")
            wait(200)
            verify(endInView(pane), "and stays there")
        }

        // One press of End reaches the end of a long chat from its start.
        function test_endKeyReachesTheEndOfALongChat() {
            const chatOpen = openLongChat(6)
            const pane = chatOpen.pane
            const l = list(pane)
            pane.forceActiveFocus()
            workspaceHelper.keyClick(window, Qt.Key_Home)
            wait(100)
            verify(!pane.stickBottom)
            workspaceHelper.keyClick(window, Qt.Key_End)
            tryVerify(() => endInView(pane), 5000, "the end of the last reply is in view")
            wait(200)
            verify(endInView(pane), "and stays there")
            workspaceHelper.keyClick(window, Qt.Key_Home)
            tryVerify(() => l.itemAtIndex(0) && l.itemAtIndex(0).mapToItem(l, 0, 0).y >= -1
                            && l.itemAtIndex(0).mapToItem(l, 0, 0).y <= 1, 5000, "the first row at the top")
        }

        // A chat put back from its file when the window starts is shown as
        // rows, not under the empty chat's text; the header counts them and
        // Clear is offered.
        function test_restoredChatShowsItsRowsCountAndClear() {
            const pdf = workspaceHelper.writePdf("chat-7.pdf", 7)
            verify(workspaceHelper.writeChatHistory(pdf, [
                { role: "user", content: "What is the main result?" },
                { role: "assistant", content: "Recall grows with sleep." },
                { role: "user", content: "And the sample?" },
                { role: "assistant", content: "Forty people." },
            ]) > 0)
            settings.provider = "anthropic-compatible"
            settings.model = "stand-in"
            settings.apiKey = "k"
            // As at a start: the pane was shown when the program ended, it is
            // built in the frames after the window's first, and the paper is
            // opened then too.
            layoutSettings.setPaneVisible("chat", true)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1600, "height": 1000, "buildPanesAfterFirstFrame": true })
            window.visible = true
            waitForRendering(window.contentItem)
            window.firstFrameShown = true
            paperController.openPdf(pdf)
            const slot = window.paneRow.pane("chat")
            tryVerify(() => slot.item !== null, 10000)
            const pane = slot.item
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            tryCompare(list(pane), "count", 4, 10000)
            wait(50)
            verify(!findChild(pane, "emptyState").visible, "the empty chat's text over the rows")
            compare(findChild(pane, "chatTitle").text, "Chat (4)")
            verify(findChild(pane, "clearButton").enabled)
            workspaceHelper.shoot(window, "restored-chat")
        }
    }
}
