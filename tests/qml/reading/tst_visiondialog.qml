import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The page-reading dialog over the real page-vision service and a loopback
// model stand-in.
Item {
    id: root
    width: 900
    height: 700

    QtObject {
        id: fakeView
        property int currentPage: 1
    }

    VisionDialog {
        id: dialog
        pdfView: fakeView
    }

    Item {
        id: narrow
        width: 700
        height: 600
    }

    TestCase {
        name: "VisionDialog"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            readingHelper.useStandIn(["## Page\n\n", "Some **bold** text.\n"])
        }

        function cleanup() {
            readingHelper.keepPageReads()
            vision.cancel()
            dialog.close()
            tryCompare(dialog, "visible", false, 30000)
        }

        function child(name) {
            const item = findChild(dialog.contentItem, name)
            verify(item !== null, name)
            return item
        }

        // Must run first: the service keeps its last read.
        function test_a_beforeAnyRead() {
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            compare(dialog.title, "Vision read")
            compare(child("visionStatus").text, "")
            // The empty result says how to start a read, or why none can start.
            compare(child("visionText").text.trim(), "Open a PDF first.")
            compare(child("visionRerun").text, "Re-run")
            verify(!child("visionRerun").enabled) // no paper yet
            compare(dialog.width, 760)
            compare(dialog.height, 620)
            verify(readingHelper.openPaper(3))
            compare(child("visionText").text.trim(), "Click “Re-run” to send the page image to the model.")
            settings.apiKey = ""
            compare(child("visionText").text.trim(),
                    "No model is configured. Add an API key in Settings to read pages with vision.")
            verify(!child("visionRerun").enabled)
            settings.apiKey = "key"
            readingHelper.closePaper()
        }

        function test_b_readStreamsAndReRunsTheSamePage() {
            verify(readingHelper.openPaper(3))
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            // Before the first read, Re-run reads the page in view.
            mouseClick(child("visionRerun"))
            tryCompare(vision, "status", VisionService.Done, 30000)
            compare(vision.page, 1)
            compare(dialog.title, "Page 2 — Vision read")
            compare(child("visionStatus").text, "Done.")
            verify(child("visionText").text.indexOf("Some") >= 0)

            // Afterwards it reads the page of the last read, not the one in view.
            fakeView.currentPage = 2
            const before = readingHelper.requestCount()
            mouseClick(child("visionRerun"))
            tryVerify(() => readingHelper.requestCount() === before + 1, 30000)
            tryCompare(vision, "status", VisionService.Done, 30000)
            compare(vision.page, 1)
        }

        function test_c_cancelWhileStreaming() {
            verify(readingHelper.openPaper(3))
            readingHelper.useStandIn(["First part. ", "Second part. ", "Third part."], 300)
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            vision.readPage(0)
            tryCompare(vision, "status", VisionService.Generating, 30000)
            compare(child("visionRerun").text, "Cancel")
            verify(child("visionBusy").visible)
            compare(child("visionStatus").text, "Reading with vision…")
            tryVerify(() => vision.text.length > 0, 30000)
            mouseClick(child("visionRerun"))
            compare(vision.status, VisionService.Idle)
            compare(child("visionStatus").text, "")
            compare(child("visionRerun").text, "Re-run")
            verify(child("visionText").text.indexOf("First part.") >= 0)
        }

        function test_d_failureIsShownInDanger() {
            verify(readingHelper.openPaper(3))
            vision.readPage(7)
            compare(child("visionStatus").text, "Failed: Page 8 is out of range.")
            compare(child("visionStatus").color, Theme.danger)
        }

        // A read that cannot be saved is shown: it is done, and says after
        // that that it could not be kept yet, and is kept for the next save.
        function test_d_readThatCannotBeSavedSaysSo() {
            verify(readingHelper.openPaper(3))
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            verify(readingHelper.refusePageReads())
            ignoreWarning(/^PageReadStore: cannot open .*vision/)
            ignoreWarning(/^VisionService: the read of page 3 was not saved: /)
            vision.readPage(2)
            tryCompare(vision, "status", VisionService.Done, 30000)
            const status = child("visionStatus")
            verify(status.text.startsWith("Done. This read could not be saved ("), status.text)
            verify(status.text.endsWith("; it is shown here until you read another page or close the paper, "
                                        + "and saved along with the next page read that can be saved."), status.text)
            compare(status.color, Theme.dimText)
            verify(child("visionText").text.indexOf("Some") >= 0)
            readingHelper.shoot(root.Window.window, "vision-unsaved")
        }

        // The page is drawn from the file anew: a file gone since the paper
        // was opened fails the read with a sentence, and nothing is sent.
        function test_d_pageThatCannotBeDrawnIsShown() {
            verify(readingHelper.openPaper(2))
            verify(readingHelper.removeOpenFile())
            const before = readingHelper.requestCount()
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            vision.readPage(1)
            tryCompare(child("visionStatus"), "text", "Failed: Failed to render page 2.", 30000)
            compare(vision.status, VisionService.Failed)
            compare(child("visionStatus").color, Theme.danger)
            compare(child("visionRerun").text, "Re-run")
            compare(readingHelper.requestCount(), before)
        }

        // A read belongs to its paper: closing the paper ends it, and with
        // no paper ready the dialog offers nothing to run.
        function test_e_closingThePaperEndsTheRead() {
            verify(readingHelper.openPaper(3))
            readingHelper.useStandIn([], 0, true)
            dialog.open()
            vision.readPage(0)
            tryCompare(vision, "status", VisionService.Generating, 30000)
            readingHelper.closePaper()
            compare(vision.status, VisionService.Idle)
            compare(vision.text, "")
            compare(child("visionRerun").text, "Re-run")
            verify(!child("visionRerun").enabled)
        }

        function test_f_sizeFollowsANarrowParent() {
            dialog.parent = narrow
            compare(dialog.width, 652)
            compare(dialog.height, 552)
            dialog.parent = root
            compare(dialog.width, 760)
        }

        // The read goes through the program's Markdown renderer: formulas
        // are typeset as images, and markup from the model loads nothing.
        function test_h_mathIsTypesetAndModelMarkupIsInert() {
            verify(readingHelper.openPaper(3))
            readingHelper.useStandIn(["Energy $E = mc^2$ holds.\n\n", "$$\\int_0^1 x\\,dx$$\n\n",
                                      "<img src=\"http://127.0.0.1:9/x.png\"> **bold**\n"])
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            vision.readPage(0)
            tryCompare(vision, "status", VisionService.Done, 30000)
            const area = child("visionText")
            tryVerify(() => area.getText(0, area.length).indexOf("holds.") >= 0, 30000)
            const shown = area.getText(0, area.length)
            verify(shown.indexOf("mc^2") < 0, shown)
            verify(shown.indexOf("\\int") < 0, shown)
            verify(shown.indexOf("bold") >= 0 && shown.indexOf("**") < 0, shown)
            compare(area.text.split("data:image/png").length - 1, 2)
            verify(area.text.indexOf("src=\"http") < 0, area.text)
        }

        // A long read of one paragraph is rendered a piece at a time: only a
        // short tail is rendered again, and the pieces hold the rest.
        function test_i_longParagraphIsRenderedInPieces() {
            verify(readingHelper.openPaper(3))
            const chunks = []
            for (let i = 0; i < 300; ++i)
                chunks.push("Sentence " + i + " of a page read as one long paragraph. ")
            readingHelper.useStandIn(chunks)
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            vision.readPage(0)
            // The status may still be Done from an earlier read.
            tryVerify(() => vision.text.indexOf("Sentence 299 ") >= 0, 30000)
            tryCompare(vision, "status", VisionService.Done, 30000)
            const area = child("visionText")
            tryVerify(() => findChildren(dialog.contentItem, "replyPiece").length > 0, 30000)
            const tail = area.getText(0, area.length)
            verify(tail.length < 6000, "a tail of " + tail.length)
            // Only the pieces near the view are made: scrolled over from the
            // top, together with the tail they hold the whole read.
            const flick = child("visionScroll").contentItem
            // The view follows the finished read to its end first.
            tryVerify(() => flick.atYEnd && flick.contentY > 0)
            const seen = []
            keyClick(Qt.Key_Home)
            for (let step = 0; step < 200; ++step) {
                wait(30)
                for (const item of findChildren(dialog.contentItem, "replyPiece"))
                    seen[item.piece] = item.getText(0, item.length)
                if (flick.atYEnd)
                    break
                keyClick(Qt.Key_PageDown)
            }
            // The last pieces are made once the view has settled at the end.
            const count = dialog.resultPieces.pieceCount
            tryVerify(() => findChildren(dialog.contentItem, "replyPiece").some(item => item.piece === count - 1))
            for (const item of findChildren(dialog.contentItem, "replyPiece"))
                seen[item.piece] = item.getText(0, item.length)
            compare(seen.length, count)
            verify(seen.length >= 4, "pieces: " + seen.length)
            for (let i = 0; i < seen.length; ++i)
                verify(seen[i] !== undefined, "piece " + i + " was never made")
            // Rich text drops the space at a piece's end: the pieces are joined with one.
            const whole = seen.concat([tail]).join(" ")
            for (const i of [0, 1, 150, 299])
                verify(whole.indexOf("Sentence " + i + " ") >= 0, "sentence " + i)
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

        function test_g_pageKeysScrollALongResult() {
            verify(readingHelper.openPaper(3))
            const lines = []
            for (let i = 0; i < 80; ++i)
                lines.push("Line " + i + " of a long page.\n\n")
            readingHelper.useStandIn(lines)
            dialog.open()
            tryCompare(dialog, "opened", true, 30000)
            vision.readPage(2)
            tryCompare(vision, "status", VisionService.Done, 30000)
            const flick = child("visionScroll").contentItem
            verify(child("visionContent").activeFocus)
            // The view followed the stream to its end.
            tryVerify(() => flick.contentY > 0 && Math.abs(flick.contentY - (flick.contentHeight - flick.height)) < 1)
            keyClick(Qt.Key_Home)
            tryCompare(flick, "contentY", flick.originY)
            keyClick(Qt.Key_PageDown)
            verify(flick.contentY > flick.originY)
            keyClick(Qt.Key_End)
            tryVerify(() => Math.abs(flick.contentY - (flick.contentHeight - flick.height)) < 1)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            verify(flick.contentY < flick.contentHeight - flick.height)
        }
    }
}
