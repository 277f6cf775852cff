import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The paper tab strip over the real tab list and paper controller, with
// PDF files written by the test.
Item {
    id: root
    width: 600
    height: 200

    Component {
        id: stripComponent
        PaperTabStrip {
            width: 600
            tabList: tabs
        }
    }

    TestCase {
        name: "PaperTabStrip"
        when: windowShown

        property var strip: null
        property var urls: []

        function initTestCase() {
            if (typeof workspaceHelper === "undefined")
                return
            urls = ["first.pdf", "second.pdf", "third.pdf", "x.pdf",
                    "a paper with a very long name that cannot fit on any tab of the strip.pdf"]
                   .map(name => workspaceHelper.writePdf(name, 1))
        }

        function openAll(count, active) {
            tabs.closeAll()
            for (let i = 0; i < count; ++i)
                tabs.openPaper(urls[i])
            tryCompare(tabs, "count", count)
            tabs.activatePaper(active)
            tryCompare(tabs, "activeIndex", active)
        }

        function init() {
            // These run in the folder's own executable, which provides the
            // helper; the module-wide QML test walks in here too and skips.
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            strip = createTemporaryObject(stripComponent, root)
        }

        function cleanup() {
            tabs.closeAll()
        }

        function names() {
            const result = []
            for (let i = 0; i < tabs.count; ++i)
                result.push(tabs.nameAt(i))
            return result
        }

        function tab(index) {
            return findChild(strip, "tab" + index)
        }

        function test_closingOrder_data() {
            return [
                { tag: "active middle: right neighbour", active: 1, close: 1,
                  names: ["first.pdf", "third.pdf"], activeName: "third.pdf" },
                { tag: "active last: new last", active: 2, close: 2,
                  names: ["first.pdf", "second.pdf"], activeName: "second.pdf" },
                { tag: "inactive left of active: same paper", active: 2, close: 0,
                  names: ["second.pdf", "third.pdf"], activeName: "third.pdf" }
            ]
        }
        function test_closingOrder(data) {
            openAll(3, data.active)
            waitForRendering(strip)
            mouseClick(findChild(tab(data.close), "closeArea"))
            tryCompare(tabs, "count", 2)
            compare(names(), data.names)
            compare(tabs.nameAt(tabs.activeIndex), data.activeName)
            tryVerify(() => paperController.pdfSource.toString().endsWith(data.activeName))
        }

        function test_middleClickClosesOnlyOnTheBody() {
            openAll(2, 0)
            waitForRendering(strip)
            mouseClick(findChild(tab(1), "closeArea"), 5, 5, Qt.MiddleButton)
            compare(tabs.count, 2)
            mouseClick(findChild(tab(1), "tabHover"), 10, 10, Qt.MiddleButton)
            tryCompare(tabs, "count", 1)
        }

        function test_contextMenuActsOnTheClickedTab() {
            openAll(3, 0)
            waitForRendering(strip)
            // A right-click on the × opens the menu for that tab, closing
            // nothing; the menu is made then.
            verify(!findChild(strip, "tabCtxMenu"))
            mousePress(findChild(tab(2), "closeBtn"), 5, 5, Qt.RightButton)
            const menu = findChild(strip, "tabCtxMenu")
            tryCompare(menu, "opened", true)
            compare(menu.tabIndex, 2)
            compare(tabs.count, 3)
            compare(tabs.activeIndex, 0)
            findChild(menu, "closeOthersItem").triggered()
            menu.close()
            tryCompare(tabs, "count", 1)
            compare(tabs.nameAt(0), "third.pdf")
            compare(tabs.activeIndex, 0)
            tryVerify(() => paperController.pdfSource.toString().endsWith("third.pdf"))
            // With one tab, Close Others is disabled; Close Tab hides the strip.
            verify(!findChild(menu, "closeOthersItem").enabled)
            // The menu still points at the old index, which no longer exists.
            findChild(menu, "closeTabItem").triggered()
            compare(tabs.count, 1)
            waitForRendering(strip)
            mousePress(findChild(tab(0), "tabHover"), 10, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(menu.tabIndex, 0)
            findChild(menu, "closeTabItem").triggered()
            menu.close()
            tryCompare(tabs, "count", 0)
            compare(strip.height, 0)
            verify(!strip.visible)
        }

        function test_tabWidths() {
            tabs.openPaper(urls[3])
            tabs.openPaper(urls[4])
            tryCompare(tabs, "count", 2)
            waitForRendering(strip)
            compare(strip.height, 30)
            compare(tab(0).width, 80)          // a short name
            compare(tab(1).width, 220)         // a long one, elided in the middle
            const label = findChild(tab(1), "nameLabel")
            compare(label.width, 220 - 38)
            verify(label.truncated)
        }
    }

    // The strip in the real window, beside the panes a reader shows: the
    // open paper's tab is always in sight, and arrows reach the others.
    TestCase {
        name: "PaperTabStripInWindow"
        when: windowShown

        property var window: null
        property var urls: []
        readonly property var besideThePaper: ["library", "analysis"]

        function initTestCase() {
            if (typeof workspaceHelper === "undefined")
                return
            // Tabs of some 170 px: one fits the narrowest strip whole.
            for (let i = 0; i < 6; ++i)
                urls.push(workspaceHelper.writePdf("paper " + i + " of the strip.pdf", 1))
        }

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            tabs.closeAll()
            // No welcome tour or changelog over the window.
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            // The panes at the widths of a reader who never dragged them,
            // whatever the tests before left.
            const widths = { "library": 280, "toc": 220, "pdf": 440, "analysis": 380 }
            for (const id in widths)
                layoutSettings.setPaneWidth(id, widths[id])
            // Stored after a short pause.
            tryVerify(() => Object.keys(widths).every(id => layoutSettings.paneWidth(id, 0) === widths[id]), 5000)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1600, "height": 900 })
            verify(window)
            window.visible = true
            // Five panes: the library, outline, paper, paragraphs and interpretation.
            for (const id of besideThePaper)
                window.paneRow.pane(id).visible = true
            tryVerify(() => besideThePaper.every(id => window.paneRow.pane(id).width > 100), 5000, "the panes laid out")
        }

        function cleanup() {
            tabs.closeAll()
            if (window) {
                for (const id of besideThePaper)
                    window.paneRow.pane(id).visible = false
                window.destroy()
            }
            window = null
            paperController.clear()
        }

        function strip() {
            return findChild(window.readingPane, "pdfTabBar")
        }
        // The flickable the row of tabs scrolls in.
        function flick() {
            return findChild(strip(), "tabRow").parent.parent
        }
        function tab(index) {
            return findChild(strip(), "tab" + index)
        }
        // Wholly inside the strip's visible part.
        function inView(item) {
            if (!item || !flick())
                return false
            const left = item.mapToItem(flick(), 0, 0).x
            return left >= -0.5 && left + item.width <= flick().width + 0.5
        }
        // The row places its tabs when the window next polishes; asked
        // before that, every new tab would stand at the row's start.
        function activeInView() {
            findChild(strip(), "tabRow").forceLayout()
            return inView(tab(tabs.activeIndex))
        }
        function open(count) {
            for (let i = tabs.count; i < count; ++i) {
                tabs.openPaper(urls[i])
                tryCompare(tabs, "activeIndex", i)
            }
        }
        function overflowing() {
            return findChild(strip(), "tabRow").width > window.readingPane.width - 28 + 0.5
        }

        // Each paper opened into a strip already full, then each switch to a
        // tab out of sight and a narrower window, leaves the open paper's tab
        // wholly in sight.
        function test_openPapersTabInView() {
            for (let i = 0; i < urls.length; ++i) {
                open(i + 1)
                tryVerify(activeInView, 2000, "the tab of paper " + i + " opened")
            }
            tryVerify(overflowing, 2000, "the tabs do not fit a pane " + window.readingPane.width + " px wide")
            tabs.activatePaper(0)
            tryVerify(activeInView, 2000, "the first tab, switched to")
            verify(!inView(tab(urls.length - 1)), "the last tab out of sight")
            tabs.activatePaper(urls.length - 1)
            tryVerify(activeInView, 2000, "the last tab, switched to")
            tabs.activatePaper(2)
            tryVerify(activeInView, 2000, "a middle tab, switched to")
            tabs.activatePaper(0)
            tryVerify(activeInView, 2000, "the first tab again")
            tabs.activatePaper(urls.length - 1)
            tryVerify(activeInView, 2000, "the last tab again")
            // A narrower reading pane keeps it in sight too.
            const before = flick().width
            window.paneRow.pane("pdf").SplitView.preferredWidth = 300
            tryVerify(() => flick().width < before - 100, 2000, "the strip narrows from " + before)
            verify(flick().width >= tab(tabs.activeIndex).width, "room for a whole tab")
            tryVerify(activeInView, 2000, "the last tab as the strip narrows")
        }

        // The arrows show only while the tabs overflow and sit beside them;
        // each click scrolls the next cut-off tab into sight and opens no paper.
        function test_arrowsScrollAnOverflowingStrip() {
            const left = findChild(strip(), "paperTabsLeft")
            const right = findChild(strip(), "paperTabsRight")
            verify(left && right, "the strip has arrows")
            open(1)
            waitForRendering(strip())
            verify(!overflowing())
            verify(!left.visible && !right.visible, "one tab fits")
            open(urls.length)
            tryVerify(() => left.visible && right.visible, 2000, "the tabs overflow")
            tryVerify(activeInView)
            const strip0 = strip()
            verify(left.mapToItem(strip0, left.width, 0).x <= flick().mapToItem(strip0, 0, 0).x + 0.5, "left arrow beside the tabs")
            verify(left.mapToItem(strip0, 0, 0).x >= 28 - 0.5, "left arrow clear of the grip")
            verify(right.mapToItem(strip0, 0, 0).x >= flick().mapToItem(strip0, flick().width, 0).x - 0.5,
                   "right arrow beside the tabs")
            verify(right.mapToItem(strip0, right.width, 0).x <= strip0.width + 0.5, "right arrow inside the strip")
            verify(!right.enabled, "at the last tab already")
            verify(left.enabled)

            const source = paperController.pdfSource
            const active = tabs.activeIndex
            const firstInView = () => {
                for (let i = 0; i < tabs.count; ++i) {
                    if (inView(tab(i)))
                        return i
                }
                return -1
            }
            let first = firstInView()
            verify(first > 0, "the first tabs out of sight")
            for (let steps = 1; left.enabled && steps <= urls.length; ++steps) {
                const scrolled = flick().contentX
                mouseClick(left)
                verify(flick().contentX < scrolled - 0.5, "click " + steps + " scrolls left")
                compare(firstInView(), first - 1, "click " + steps + " brings the next tab into sight")
                first = firstInView()
            }
            verify(!left.enabled, "at the first tab")
            compare(flick().contentX, 0)
            verify(inView(tab(0)))
            compare(tabs.activeIndex, active, "no paper opened")
            compare(paperController.pdfSource, source)
            mouseClick(right)
            verify(flick().contentX > 0.5, "the right arrow scrolls back")
            verify(left.enabled)

            // Hovered, each names itself.
            mouseMove(left, left.width / 2, left.height / 2)
            tryVerify(() => findChild(left, "arrowToolTip") !== null && findChild(left, "arrowToolTip").visible)
            compare(findChild(left, "arrowToolTip").text, "Scroll tabs left")
            compare(right.Accessible.name, "Scroll tabs right")

            while (tabs.count > 1)
                tabs.closePaper(tabs.count - 1)
            tryVerify(() => !left.visible && !right.visible, 2000, "the tabs fit again")
            compare(flick().contentX, 0)
            verify(inView(tab(0)))
        }
    }
}
