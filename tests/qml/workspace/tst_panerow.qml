import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import QtTest
import Vellora

// The pane row: defaults, the PDF pane that cannot be hidden, pane order
// (applied, persisted, dragged by the grip) and dropped files.
Item {
    id: root
    width: 1400
    height: 700

    PdfDocument {
        id: emptyDoc
    }

    QtObject {
        id: fakeHost
        property int touched: 0
        property string lastError: ""
        function layoutTouched() {
            touched += 1
        }
        function showUntimedError(message) {
            lastError = message
        }
        function askResegment() {}
    }

    QtObject {
        id: fakeTabs
        property var opened: []
        function openPaper(url) {
            opened.push(url)
        }
    }

    Component {
        id: rowComponent
        PaneRow {
            anchors.fill: parent
            host: fakeHost
            document: emptyDoc
            tabList: fakeTabs
            paneLabels: ({ "toc": "Outline", "blocks": "Paragraphs", "tasks": "Tasks", "chat": "Chat", "research": "Research" })
        }
    }

    Component {
        id: missingSlotComponent
        PaneSlot {
            width: 300
            height: 200
            componentPath: "nowhere/Missing"
            label: "Missing"
        }
    }

    readonly property var declaredOrder: ["folder", "library", "toc", "pdf", "blocks", "analysis", "research", "tasks", "chat"]

    TestCase {
        name: "PaneRow"
        when: windowShown

        property var row: null

        function init() {
            // These run in the folder's own executable, which provides the
            // helper; the module-wide QML test walks in here too and skips.
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            fakeHost.touched = 0
            fakeHost.lastError = ""
            fakeTabs.opened = []
            row = createTemporaryObject(rowComponent, root)
            verify(row)
        }

        // Declared first: it reads a store nothing has written yet.
        function test_a_firstStartDefaults() {
            compare(layoutSettings.paneOrder(), "")
            compare(row.paneOrder(), root.declaredOrder)
            const shown = { "toc": true, "pdf": true, "blocks": true }
            for (const id of root.declaredOrder) {
                compare(row.pane(id).visible, shown[id] === true, id)
                if (id !== "pdf" && !shown[id])
                    compare(layoutSettings.paneVisible(id, true), false, id + " stored hidden")
            }
            const pdfWidth = row.pane("pdf").SplitView.preferredWidth
            compare(pdfWidth, Math.max(280, Math.round(0.45 * row.split.width)))
            // Hidden panes are not built, nor their components compiled.
            for (const id of ["chat", "library", "analysis", "research", "tasks"]) {
                verify(!row.pane(id).everShown, id)
                verify(!row.pane(id).item, id + " built while hidden")
                verify(!row.pane(id).available, id + " compiled while hidden")
            }
        }

        function test_componentsMissingFromTheBuildSayso() {
            const missing = createTemporaryObject(missingSlotComponent, root)
            verify(missing)
            verify(missing.everShown)
            verify(!missing.available)
            const label = findChild(missing, "unavailableLabel")
            verify(label && label.visible)
            compare(label.text, "Missing: not available in this version.")
        }

        function test_paneBuiltOnFirstShowStaysBuilt() {
            const research = row.pane("research")
            verify(!research.everShown)
            verify(!research.item, "not built while hidden")
            verify(!findChild(research, "dockGrip"), "a grip made while hidden")
            research.visible = true
            verify(findChild(research, "dockGrip"))
            verify(research.everShown)
            verify(research.available)
            verify(research.item)
            // The face of a missing pane is made only for one.
            const label = findChild(research, "unavailableLabel")
            verify(!label || !label.visible)
            compare(layoutSettings.paneVisible("research", false), true)
            research.visible = false
            verify(research.everShown)
            verify(research.item, "kept once built")
            compare(layoutSettings.paneVisible("tasks", true), false)
            verify(fakeHost.touched >= 2)
        }

        // Whatever a layout or a synced preference asks, the PDF pane stays.
        function test_pdfPaneCannotBeHidden() {
            const pdf = row.pane("pdf")
            pdf.visible = false
            verify(pdf.visible)
            compare(row.split.itemAt(row.paneOrder().indexOf("pdf")), pdf)
        }

        function test_applyPaneOrder_data() {
            return [
                { tag: "chat then pdf", desired: ["chat", "pdf"],
                  expected: ["chat", "pdf", "folder", "library", "toc", "blocks", "analysis", "research", "tasks"] },
                { tag: "unknown id uses no slot", desired: ["nosuch", "chat"],
                  expected: ["chat", "folder", "library", "toc", "pdf", "blocks", "analysis", "research", "tasks"] },
                { tag: "repeated id", desired: ["pdf", "pdf", "chat"],
                  expected: ["pdf", "chat", "folder", "library", "toc", "blocks", "analysis", "research", "tasks"] },
                { tag: "empty", desired: [], expected: root.declaredOrder }
            ]
        }
        function test_applyPaneOrder(data) {
            row.applyPaneOrder(data.desired)
            compare(row.paneOrder(), data.expected)
        }

        function test_orderIsPersistedAndRestored() {
            row.applyPaneOrder(["blocks", "pdf"])
            row.persistPaneOrder()
            compare(layoutSettings.paneOrder(), "blocks,pdf,folder,library,toc,analysis,research,tasks,chat")
            const other = createTemporaryObject(rowComponent, root)
            other.applySavedPaneOrder()
            compare(other.paneOrder(), row.paneOrder())
            layoutSettings.setPaneOrder("")
        }

        // The target is an edge of the settled row: a move re-lays it out.
        function dragGrip(pane, toXOf) {
            waitForRendering(row)
            const toX = toXOf()
            const grip = findChild(pane, pane.objectName === "pdf" ? "pdfPaneGrip" : "dockGrip")
            verify(grip, "grip of " + pane.objectName)
            mousePress(grip, 9, 9)
            mouseMove(row.split, toX, 100)
            const marker = findChild(row, "dropMarker")
            verify(marker.visible)
            mouseRelease(row.split, toX, 100)
            verify(!marker.visible)
        }

        function test_gripMovesPanes() {
            layoutSettings.setPaneOrder("")
            const toc = row.pane("toc")
            const blocks = row.pane("blocks")
            const pdf = row.pane("pdf")
            tryVerify(() => pdf.width > 0 && blocks.width > 0)
            // Dropped on its own right edge: no move, nothing stored.
            dragGrip(toc, () => toc.x + toc.width)
            compare(row.paneOrder(), root.declaredOrder)
            compare(layoutSettings.paneOrder(), "")
            // On the next pane's right edge: one place to the right.
            dragGrip(toc, () => pdf.x + pdf.width)
            compare(row.paneOrder().indexOf("toc"), row.paneOrder().indexOf("pdf") + 1)
            compare(layoutSettings.paneOrder(), row.paneOrder().join(","))
            // Past the right end of the row: after the last visible pane;
            // the hidden ones share its edge and the left-most slot wins.
            dragGrip(row.pane("pdf"), () => row.split.width + 50)
            const order = row.paneOrder()
            compare(order.indexOf("pdf"), order.indexOf("blocks") + 1)
            layoutSettings.setPaneOrder("")
        }

        function test_drops_data() {
            return [
                { tag: "second of three is the first PDF", urls: ["a.txt", "b.pdf", "c.pdf"], opened: ["b.pdf"], error: "" },
                { tag: "capital extension", urls: ["PAPER.PDF"], opened: ["PAPER.PDF"], error: "" },
                { tag: "not a PDF", urls: ["notes.txt"], opened: [], error: "Dropped file is not a PDF." },
                { tag: "no URLs", urls: [], opened: [], error: "" },
                { tag: "web link", urls: [], web: ["https://127.0.0.1/paper.pdf"], opened: [],
                  error: "Web links cannot be opened here. Download the PDF, then drop the file or use Open…." },
                { tag: "web link before a file", urls: ["d.pdf"], web: ["http://127.0.0.1/e.pdf"], opened: ["d.pdf"],
                  error: "" }
            ]
        }
        function test_drops(data) {
            const urls = (data.web || []).concat(data.urls.map(name => workspaceHelper.writeTextFile(name)))
            const accepted = row.openDroppedUrls(urls)
            compare(accepted, data.opened.length > 0)
            compare(fakeTabs.opened.length, data.opened.length)
            for (let i = 0; i < data.opened.length; ++i)
                verify(fakeTabs.opened[i].endsWith("/" + data.opened[i]))
            compare(fakeHost.lastError, data.error)
        }

        function test_dropOverlayOnlyForUriLists() {
            compare(row.keys, ["text/uri-list"])
            // Made only while a drag is over the window.
            verify(!findChild(row, "dropOverlay"))
        }

        function test_askingTheChatShowsItsPane() {
            const chat = row.pane("chat")
            verify(!chat.visible)
            row.askChat("some text", 0)
            verify(chat.visible)
            verify(chat.everShown)
            chat.visible = false
        }
    }

}
