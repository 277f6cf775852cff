import QtQuick
import QtTest
import Vellora

// Translation cards in the real window: each opens beside the point it was
// asked from at its own width, a second one from the same point cascades,
// and the cards stay inside the viewport when the window shrinks.
Item {
    id: root

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: testCase
        name: "WindowCards"
        when: windowShown

        function init() {
            translation.reset()
        }

        function cleanup() {
            translation.reset()
            pdfSelection.clear()
        }

        function test_cardsOpenBesideTheSelection() {
            const window = createTemporaryObject(mainComponent, testCase, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
            const pane = window.readingPane
            // The reading pane alone, so that the viewport is wide.
            const hidden = []
            for (const id of window.paneRow.paneOrder()) {
                const other = window.paneRow.pane(id)
                if (id !== "pdf" && other.visible) {
                    other.visible = false
                    hidden.push(other)
                }
            }
            const viewportItem = findChild(pane, "pdfViewport")
            tryVerify(() => viewportItem.width > 900)
            paperController.openPdf(surfaces.textPdf(3))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            const view = pane.pdfView
            tryVerify(() => view.document && view.document.status === 2 /* PdfDocument.Ready */, 5000)
            pdfSelection.selectAllOnPage(0)
            tryVerify(() => pdfSelection.text.length > 0)

            const viewport = findChild(pane, "pdfViewport")
            const cards = () => {
                const all = []
                const repeater = findChild(viewport, "cardRepeater")
                for (let i = 0; i < repeater.count; ++i)
                    all.push(repeater.itemAt(i).card)
                return all
            }
            view.translateSelectionRequested(120, 160)
            tryCompare(findChild(viewport, "cardRepeater"), "count", 1)
            const first = cards()[0]
            verify(first)
            const at = view.mapToItem(viewport, 120, 160)
            compare(first.x, at.x + 12)
            compare(first.y, at.y + 16)
            compare(first.width, Math.min(400, viewport.width - 2 * Theme.spaceM))
            verify(first.height < viewport.height)

            // The same point again: the next spot down and right.
            view.translateSelectionRequested(120, 160)
            tryCompare(findChild(viewport, "cardRepeater"), "count", 2)
            const second = cards()[1]
            compare(second.x, at.x + 36)
            compare(second.y, at.y + 40)
            const hosts = findChild(viewport, "cardRepeater")
            verify(hosts.itemAt(1).z > hosts.itemAt(0).z, "the newest card is on top")

            // Narrower: both cards still lie wholly in the viewport.
            window.width = 480
            tryVerify(() => viewport.width < 500)
            for (const card of cards()) {
                tryVerify(() => card.x >= 0 && card.x + card.width <= viewport.width + 0.5)
                verify(card.y >= 0 && card.y + card.height <= viewport.height + 0.5)
            }
            for (const other of hidden)
                other.visible = true
        }
    }
}
