import QtQuick
import QtTest
import Vellora

Item {
    id: top
    width: 900
    height: 640

    // The window's PDF viewport as the cards expect it: the cards are its
    // children, it hands out z values and opening points.
    Item {
        id: pdfViewport
        objectName: "pdfViewport"

        property point nextCardPos: Qt.point(24, 24)
        property int cardZTop: 2

        function raiseCard() {
            return ++cardZTop
        }

        function freeCardSpot(x, y) {
            let cx = x + 12
            let cy = y + 16
            for (let attempt = 0; attempt < 10; ++attempt) {
                let clash = false
                for (let i = 0; i < cards.count; ++i) {
                    const card = cards.itemAt(i)
                    if (card && Math.abs(card.x - cx) < 12 && Math.abs(card.y - cy) < 12) {
                        clash = true
                        break
                    }
                }
                if (!clash)
                    return Qt.point(cx, cy)
                cx += 24
                cy += 24
            }
            return Qt.point(cx, cy)
        }

        function translateAt(x, y) {
            nextCardPos = freeCardSpot(x, y)
            return translation.translateSelection("selected words", 0)
        }

        width: top.width
        height: top.height
        clip: true

        // What lies under the cards: a press here would start a selection.
        MouseArea {
            id: pageUnderneath
            property int presses: 0
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: ++presses
        }

        Repeater {
            id: cards
            model: translation.snippets
            delegate: SelectionTranslateCard {
                required property var model
                snippetId: model.snippetId
                translatedText: model.text
                status: model.status
                errorText: model.error
                fromParagraph: model.paragraph
                openX: pdfViewport.nextCardPos.x
                openY: pdfViewport.nextCardPos.y
                onCloseRequested: translation.closeSnippet(snippetId)
                onRaiseRequested: z = pdfViewport.raiseCard()
            }
        }
    }

    TestCase {
        id: testCase
        name: "SelectionTranslateCard"
        when: windowShown

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }

        function card(i) {
            const c = cards.itemAt(i)
            verify(c, "card " + i)
            return c
        }

        // The folder is also scanned by the window's own QML test, which
        // has no fixtures for these cases.
        function initTestCase() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
        }

        function init() {
            if (typeof surfaces === "undefined")
                skip("needs the reading-surfaces test setup")
            translation.reset()
            pdfViewport.width = top.width
            pdfViewport.height = top.height
            pdfViewport.nextCardPos = Qt.point(24, 24)
            pdfViewport.cardZTop = 2
            pageUnderneath.presses = 0
        }

        function test_opensAtTheSpotOnTop() {
            pdfViewport.translateAt(100, 80)
            compare(cards.count, 1)
            const c = card(0)
            compare(c.x, 112)
            compare(c.y, 96)
            compare(c.z, 3)
            compare(c.width, 400)
            compare(c.status, "translating")
            verify(c.busy)
            compare(child(c, "statusLabel").text, "Selection · translating…")
            compare(child(c, "statusDot").color, Theme.dimText)
        }

        function test_cascadeFromOnePoint() {
            for (let i = 0; i < 3; ++i)
                pdfViewport.translateAt(100, 80)
            compare(cards.count, 3)
            for (let i = 0; i < 3; ++i) {
                compare(card(i).x, 112 + 24 * i)
                compare(card(i).y, 96 + 24 * i)
            }
            // The last opened lies on top.
            verify(card(2).z > card(1).z && card(1).z > card(0).z)
        }

        function test_narrowViewportGivesNarrowerCards() {
            pdfViewport.width = 300
            pdfViewport.translateAt(10, 10)
            compare(card(0).width, 300 - 2 * Theme.spaceM)
        }

        function test_opensClampedIntoTheViewport() {
            pdfViewport.translateAt(top.width - 50, top.height - 20)
            const c = card(0)
            compare(c.x, pdfViewport.width - c.width)
            compare(c.y, pdfViewport.height - c.height)
        }

        function test_growsWithTheTextUpToHalfTheViewport() {
            pdfViewport.translateAt(20, pdfViewport.height - 150)
            const c = card(0)
            const small = c.height
            let text = ""
            for (let i = 0; i < 80; ++i)
                text += "Ein ziemlich langer übersetzter Satz, der die Karte wachsen lässt. "
            translation.updateSnippet(c.snippetId, "done", text, "")
            tryCompare(c, "height", pdfViewport.height / 2)
            // Growing near the bottom edge moves the card up.
            compare(c.y + c.height, pdfViewport.height)
            compare(child(c, "statusLabel").text, "Selection · translated")
            compare(child(c, "statusDot").color, Theme.accent)
        }

        function test_shrinkingTheViewportMovesCardsBack() {
            pdfViewport.translateAt(400, 300)
            const c = card(0)
            pdfViewport.width = 500
            compare(c.x, 500 - c.width)
            pdfViewport.height = 200
            compare(c.y, Math.max(0, 200 - c.height))
        }

        function test_failedShowsTheError() {
            pdfViewport.translateAt(10, 10)
            const c = card(0)
            translation.updateSnippet(c.snippetId, "failed", "partial text", "The model is unreachable.")
            compare(child(c, "statusLabel").text, "Translation failed")
            compare(child(c, "statusDot").color, Theme.danger)
            verify(!child(c, "translationText").visible)
            const error = child(c, "errorText")
            verify(error.visible)
            compare(error.text, "The model is unreachable.")
            // Copy follows the text, not the status.
            verify(child(c, "copyButton").enabled)
        }

        function test_paragraphLabels() {
            pdfViewport.translateAt(10, 10)
            const c = card(0)
            c.fromParagraph = true
            compare(child(c, "statusLabel").text, "Paragraph · translating…")
            c.status = "done"
            compare(child(c, "statusLabel").text, "Paragraph · translated")
        }

        function test_copyNeedsText() {
            pdfViewport.translateAt(10, 10)
            const c = card(0)
            const copy = child(c, "copyButton")
            verify(!copy.enabled)
            translation.updateSnippet(c.snippetId, "translating", "Hallo", "")
            verify(copy.enabled)
            mouseClick(copy)
            // The selection made for copying is dropped again.
            compare(child(c, "translationText").selectedText, "")
        }

        function test_pressesStayOnTheCardAndRaiseIt_data() {
            return [
                { tag: "left", button: Qt.LeftButton },
                { tag: "right", button: Qt.RightButton },
            ]
        }

        function test_pressesStayOnTheCardAndRaiseIt(data) {
            pdfViewport.translateAt(10, 10)
            pdfViewport.translateAt(10, 10)
            const first = card(0)
            verify(first.z < card(1).z)
            // A press in the body of the first card, outside the second.
            mousePress(first, 8, first.height - 4, data.button)
            mouseRelease(first, 8, first.height - 4, data.button)
            compare(pageUnderneath.presses, 0)
            verify(first.z > card(1).z)
        }

        // A pointer drag in small steps, as a hand makes it.
        function dragBy(item, x, y, dx, dy) {
            const p = item.mapToItem(top, x, y)
            mousePress(top, p.x, p.y)
            mouseMove(top, p.x, p.y)
            for (let i = 1; i <= 10; ++i)
                mouseMove(top, p.x + dx * i / 10, p.y + dy * i / 10)
            mouseRelease(top, p.x + dx, p.y + dy)
        }

        function test_dragByTheHeaderStaysInside() {
            pdfViewport.translateAt(100, 100)
            const c = card(0)
            const startX = c.x
            const startY = c.y
            dragBy(c, c.width / 2, 10, 40, 30)
            // The mouse area starts its drag from the first move past the
            // press, so the card trails the pointer by at most that step.
            verify(c.x > startX + 35 && c.x <= startX + 40, c.x)
            verify(c.y > startY + 26 && c.y <= startY + 30, c.y)
            // Far past the bottom-right corner it stops at the edge.
            dragBy(c, c.width / 2, 10, 2000, 2000)
            compare(c.x, pdfViewport.width - c.width)
            compare(c.y, pdfViewport.height - c.height)
            // And at the top-left one.
            dragBy(c, c.width / 2, 10, -3000, -3000)
            compare(c.x, 0)
            compare(c.y, 0)
            compare(pageUnderneath.presses, 0)
        }

        function test_closeRemovesTheRow() {
            pdfViewport.translateAt(10, 10)
            pdfViewport.translateAt(10, 10)
            const c = card(0)
            const id = c.snippetId
            mouseClick(child(c, "closeButton"))
            tryCompare(cards, "count", 1)
            verify(card(0).snippetId !== id)
        }
    }
}
