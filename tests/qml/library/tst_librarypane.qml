import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 320
    height: 600

    LibraryPane {
        id: pane
        anchors.fill: parent
    }

    SignalSpy {
        id: openSpy
        target: pane
        signalName: "openRequested"
    }

    TestCase {
        id: testCase
        name: "LibraryPane"
        when: windowShown

        function init() {
            libraryHelper.setProjects(["p1", "p2"])
            libraryHelper.clearItems()
            child("librarySearchField").clear()
            tryCompare(pane, "searching", false)
            openSpy.clear()
        }

        function child(name) {
            const found = findChild(pane, name)
            verify(found, name)
            return found
        }

        function typeSearch(text) {
            const field = child("librarySearchField")
            field.forceActiveFocus()
            field.clear()
            for (const ch of text)
                keyClick(ch)
        }

        function delegateTitle(list, index) {
            const item = list.itemAtIndex(index)
            verify(item, "row " + index)
            return findChild(item, "paperTitle")
        }

        function test_countsInTitle() {
            compare(child("libraryTitle").text, "Library (0)")
            libraryHelper.addItems("Paper", 12)
            compare(child("libraryTitle").text, "Library (12)")
            compare(child("libraryPaperList").count, 12)
            verify(!child("libraryEmptyText").visible)
        }

        // Signed out, an empty project asks for a sign-in whether or not a
        // project is current; a search with no hit says so first.
        function test_emptyStates() {
            const empty = child("libraryEmptyText")
            verify(empty.visible)
            compare(empty.text, "Sign in to use the library.")
            libraryHelper.setProjects([])
            compare(empty.text, "Sign in to use the library.")
            compare(pane.emptyText(), "Sign in to use the library.")
        }

        function test_searchRunsOnceAfterTheLastKeystroke() {
            if (!search.available)
                skip("this SQLite has no FTS5")
            libraryHelper.addItems("Transformer", 3)
            libraryHelper.addItems("Graph", 2)
            const hits = child("librarySearchHits")
            typeSearch("Graph")
            verify(pane.searching)
            // Each keystroke restarted the delay: nothing was searched yet.
            compare(pane.searchResults.length, 0)
            tryVerify(() => pane.searchResults.length === 2, 3000)
            verify(hits.visible)
            tryVerify(() => hits.itemAtIndex(0) !== null)
            const hitTitle = findChild(hits.itemAtIndex(0), "hitTitle")
            verify(hitTitle.text.startsWith("Graph "), hitTitle.text)
            verify(hitTitle.width > 100, "hit title width " + hitTitle.width)
            verify(!child("libraryPaperList").visible)

            typeSearch("nothingofthatname")
            tryVerify(() => pane.searchResults.length === 0, 3000)
            compare(child("libraryEmptyText").text, "No matches.")
            verify(child("libraryEmptyText").visible)

            child("librarySearchField").clear()
            verify(!pane.searching)
            verify(child("libraryPaperList").visible)
            compare(child("libraryPaperList").count, 5)
        }

        function test_switchingProjectClearsTheSearch() {
            typeSearch("abc")
            verify(pane.searching)
            // The same project announced again keeps the search.
            projects.selectProject("p1")
            verify(pane.searching)
            projects.selectProject("p2")
            compare(child("librarySearchField").text, "")
            verify(!pane.searching)
            compare(pane.searchResults.length, 0)
        }

        function test_addNeedsASignedInWriterWithAReadyPaper() {
            verify(!auth.authenticated)
            verify(paperController.status !== PaperController.Ready)
            verify(!child("libraryAddButton").enabled)
        }

        function test_titlesArePlainText() {
            libraryModel.addPaper("<b>Bold</b> &amp; claims", "", "")
            const list = child("libraryPaperList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const title = delegateTitle(list, 0)
            compare(title.textFormat, Text.PlainText)
            compare(title.text, "<b>Bold</b> &amp; claims")
        }

        function test_clickOpensThePdf() {
            const path = libraryHelper.writeFile("clicked.pdf")
            verify(path.length > 0)
            libraryModel.addPaper("Clicked paper", "", path)
            const list = child("libraryPaperList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            mouseClick(list.itemAtIndex(0))
            tryCompare(openSpy, "count", 1)
            compare(openSpy.signalArguments[0][0], "file://" + path)
        }

        // Only the rows in view are built, and the end of a long list can be
        // reached.
        function test_tenThousandItemsScroll() {
            libraryHelper.addItems("Bulk", 10000)
            const list = child("libraryPaperList")
            compare(list.count, 10000)
            compare(child("libraryTitle").text, "Library (10000)")
            let built = 0
            for (let i = 0; i < list.count; ++i) {
                if (list.itemAtIndex(i))
                    ++built
            }
            verify(built > 0 && built < 100, "built " + built + " rows")
            list.positionViewAtEnd()
            tryVerify(() => list.itemAtIndex(9999) !== null)
            verify(list.itemAtIndex(0) === null)
        }
    }
}
