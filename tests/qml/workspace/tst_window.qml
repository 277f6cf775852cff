import QtQuick
import QtTest
import Vellora

// The window's own share of the pane row: start-up does not count as the
// reader changing the arrangement, the reader's changes do, and the toolbar
// reaches the panes and the reading pane through the window. The window
// stores pane state, so this file sorts after the pane row's first-start test.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "MainWindow"
        when: windowShown

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
        }

        function test_startupKeepsTheAppliedLayoutAndTheReaderClearsIt() {
            layouts.save("Reading", { "order": ["toc", "pdf", "blocks"], "panes": { "chat": { "visible": false } } })
            compare(layouts.current, "Reading")
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null)
            verify(window)
            compare(window.startingUp, false)
            // Panes created hidden stored their visibility without touching the layout.
            compare(layouts.current, "Reading")
            compare(layoutSettings.paneVisible("chat", true), false)

            verify(window.pdfView !== null)
            compare(window.paneSplit, window.paneRow.split)
            const toc = window.paneRow.pane("toc")
            toc.visible = !toc.visible
            compare(layouts.current, "")
            toc.visible = !toc.visible

            // The PDF pane has no toggle and cannot be hidden.
            window.paneRow.pane("pdf").visible = false
            verify(window.paneRow.pane("pdf").visible)
            window.destroy()
        }

        function openWindow(width, height) {
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            const window = component.createObject(null, { width: width, height: height })
            verify(window)
            window.visible = true
            return window
        }

        // At the sizes a reader starts with, showing the tasks pane keeps
        // it, its title clear of the grip, and its buttons inside the window.
        function test_tasksPaneFits_data() {
            return [{ tag: "1400x900", w: 1400, h: 900 }, { tag: "1600x1000", w: 1600, h: 1000 },
                    { tag: "1100x760", w: 1100, h: 760 }]
        }
        function test_tasksPaneFits(data) {
            const window = openWindow(data.w, data.h)
            const tasksPane = window.paneRow.pane("tasks")
            tasksPane.visible = true
            tryVerify(() => tasksPane.item !== null)
            tryVerify(() => {
                const right = tasksPane.mapToItem(window.contentItem, tasksPane.width, 0).x
                return right <= window.width + 0.5
            }, 2000, "the tasks pane ends inside the window")
            const title = findChild(tasksPane.item, "title")
            verify(title.mapToItem(tasksPane, 0, 0).x >= 26, "title clear of the grip")
            tryVerify(() => tasksPane.width >= 300 - 0.5, 2000, "the tasks pane keeps its minimum width")
            // Every pane follows the split's resizing.
            for (const id of ["tasks", "toc", "library", "blocks"])
                compare(window.paneRow.pane(id).resizing, window.paneSplit.resizing, id)
            tasksPane.visible = false
            window.destroy()
        }

        // However many panes are shown, none runs past the window's edge;
        // when not even their minimum widths fit, the pane shown last keeps
        // its own and panes shown earlier fold to a strip rather than shrink
        // to a sliver. Only a window too narrow for the pane shown last, the
        // reading pane and the paragraphs squeezes those.
        function test_paneRowFitsTheWindow_data() {
            return [
                { tag: "1280x800, six panes", w: 1280, h: 800, show: ["library", "toc", "analysis", "research"],
                  last: "research", minimum: 300, usable: true },
                { tag: "1280x800, every pane", w: 1280, h: 800,
                  show: ["folder", "library", "toc", "analysis", "research", "tasks", "chat"], last: "chat",
                  minimum: 240, usable: true },
                { tag: "1280x800, every pane, library last", w: 1280, h: 800,
                  show: ["folder", "toc", "analysis", "research", "tasks", "chat", "library"], last: "library",
                  minimum: 150, usable: true },
                { tag: "1024x700, every pane, research last", w: 1024, h: 700,
                  show: ["folder", "library", "toc", "analysis", "tasks", "chat", "research"], last: "research",
                  minimum: 300, usable: false }
            ]
        }
        function test_paneRowFitsTheWindow(data) {
            const window = openWindow(data.w, data.h)
            const ids = ["folder", "library", "toc", "analysis", "research", "tasks", "chat"]
            for (const id of data.show)
                window.paneRow.pane(id).visible = true
            const shown = data.show.concat(["pdf", "blocks"])
            tryVerify(() => shown.every(id => {
                const pane = window.paneRow.pane(id)
                const left = pane.mapToItem(window.contentItem, 0, 0).x
                return left >= -0.5 && left + pane.width <= window.width + 0.5
            }), 2000, "every shown pane inside the window")
            tryVerify(() => window.paneRow.pane(data.last).width >= data.minimum - 0.5, 2000,
                      data.last + " keeps its minimum width")
            verify(!window.paneRow.pane(data.last).folded)
            const usable = id => {
                const pane = window.paneRow.pane(id)
                if (pane.folded)
                    return Math.abs(pane.width - pane.foldedWidth) < 0.5
                return pane.width >= window.paneRow.minimumWidthOf(pane) - 0.5
            }
            if (data.usable) {
                tryVerify(() => shown.every(usable), 2000, "every shown pane folded or at its minimum width: "
                          + shown.map(id => id + " " + window.paneRow.pane(id).width).join(", "))
            }
            for (const id of ids)
                window.paneRow.pane(id).visible = id === "toc"
            window.destroy()
        }

        // A message that names a file wraps, and the bar grows to show all
        // of it: none of its lines is cut by the window's edge.
        function test_longErrorShowsWhole_data() {
            return [{ tag: "1366x768", w: 1366, h: 768 }, { tag: "1024x700", w: 1024, h: 700 }]
        }
        function test_longErrorShowsWhole(data) {
            const window = openWindow(data.w, data.h)
            const banner = findChild(window.contentItem, "errorBanner")
            const file = "/home/reader/.local/share/Orvane/Vellora/cache/toc/"
                + "68a6e38be9fba0878f59113ecfbbcf5505e34abd91ea0279bab816904740e97b.json.held"
            banner.showKept("TOC", "Outlines waiting to join this paper's saved ones could not be read from " + file
                + " (Permission denied). That file is left as it is; an outline made now is kept only while the "
                + "app runs, and is saved once that file can be read again: make it readable before you quit.")
            const label = findChild(banner, "errorText")
            tryVerify(() => label.lineCount > 1 && banner.height >= label.y + label.height)
            verify(!label.truncated)
            verify(label.y >= 0)
            const bottom = banner.mapToItem(window.contentItem, 0, banner.height).y
            compare(bottom, window.contentItem.height)
            verify(banner.mapToItem(window.contentItem, 0, label.y + label.contentHeight).y <= window.contentItem.height)
            window.destroy()
        }

        // A web link dropped on the window opens nothing and says why.
        function test_droppedWebLinkRefused() {
            const window = openWindow(1400, 900)
            verify(!window.paneRow.openDroppedUrls(["https://127.0.0.1/paper.pdf"]))
            const banner = findChild(window.contentItem, "errorBanner")
            verify(banner.visible)
            compare(banner.text, "Web links cannot be opened here. Download the PDF, then drop the file or use Open….")
            compare(tabs.count, 0)
            window.destroy()
        }

        // Folder names with characters that mean something in a URL stay
        // part of the path the folder dialog starts in.
        function test_folderUrl_data() {
            return [
                { tag: "plain", path: "/home/ann/papers", url: "file:///home/ann/papers" },
                { tag: "hash", path: "/home/ann/C# notes", url: "file:///home/ann/C%23%20notes" },
                { tag: "percent and query", path: "/data/50% off?/x", url: "file:///data/50%25%20off%3F/x" },
                { tag: "drive", path: "C:/Users/ann", url: "file:///C:/Users/ann" },
                { tag: "empty", path: "", url: "" }
            ]
        }
        function test_folderUrl(data) {
            const window = openWindow(800, 600)
            compare(window.localFileUrl(data.path), data.url)
            window.destroy()
        }

        // Names and summaries from the store or a server are shown as
        // written: markup in them is neither drawn nor fetched.
        function test_outsideTextStaysPlain() {
            const markup = "<b>x</b><img src=\"http://127.0.0.1:1/p.png\">"
            const window = openWindow(1600, 1000)
            layouts.save(markup, { "order": ["toc", "pdf", "blocks"], "panes": {} })
            const bar = window.contentItem
            const places = [
                { button: "layoutsBtn", tip: true, expected: "Saved layouts — showing “" + markup + "”" },
                { button: "profileBtn", tip: true, set: button => { button.name = markup; button.tip = markup } },
                { button: "accountBtn", text: "accountName", set: button => button.text = markup }
            ]
            for (const place of places) {
                const button = findChild(bar, place.button)
                verify(button, place.button)
                if (place.set)
                    place.set(button)
                // A tip is made while its button is hovered.
                if (place.tip) {
                    mouseMove(button, button.width / 2, button.height / 2)
                    tryVerify(() => findChild(button, "toolTip") !== null, 2000, place.button)
                }
                const shown = place.tip ? findChild(button, "toolTip").contentItem : findChild(button, place.text)
                verify(shown, place.button)
                compare(shown.textFormat, Text.PlainText, place.button)
                verify(shown.text.indexOf(markup) >= 0, place.button + ": " + shown.text)
                if (place.expected)
                    compare(shown.text, place.expected)
            }
            layouts.remove(markup)
            window.destroy()
        }
    }
}
