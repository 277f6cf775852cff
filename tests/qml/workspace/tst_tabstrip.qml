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

}
