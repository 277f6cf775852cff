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

    // The pane asks the file service; start-up alone turns its answer into
    // a tab, so that one open makes one tab.
    SignalSpy {
        id: openSpy
        target: fileSync
        signalName: "openReady"
    }

    SignalSpy {
        id: countsSpy
        target: analysisList
        signalName: "countsChanged"
    }

    TestCase {
        id: testCase
        name: "LibraryPane"
        when: windowShown

        function init() {
            libraryHelper.setProjects(["p1", "p2"])
            libraryHelper.clearItems()
            // What a failed case left under "Edits not saved". The list
            // shrinks with each discard: read it whole first.
            for (const entry of Array.from(sync.setAside.entries))
                sync.setAside.discard(entry.key, entry.objectId)
            analysisList.filterState = ""
            analysisList.filterRelevance = ""
            analysisList.filterAdvice = ""
            analysisList.hideExcluded = true
            batchAnalysis.reset()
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

        // A small project: one paper in each state the rows can show.
        function addMixedPapers() {
            const ids = {}
            ids.done = libraryHelper.addItem({ title: "Done paper", paperId: "pdone", toRead: true,
                                               creators: ["Ann Lee", "Bo Chen"], year: 2021,
                                               publication: "NeurIPS" })
            ids.insufficient = libraryHelper.addItem({ title: "Thin paper", paperId: "pthin" })
            ids.unread = libraryHelper.addItem({ title: "Unread paper", paperId: "punread" })
            ids.starred = libraryHelper.addItem({ title: "Starred paper", paperId: "pstar", toRead: true })
            ids.aside = libraryHelper.addItem({ title: "Aside paper", paperId: "paside", excluded: true })
            libraryHelper.addInterpretation("pdone", "quick", "ok",
                { oneLiner: "Sleep <b>helps</b> recall.", relevance: { level: "high" },
                  advice: { code: "read_full" } }, "bob@example.org")
            libraryHelper.addInterpretation("pdone", "deep", "ok",
                { modules: { basics: {}, method: {} } }, "bob@example.org")
            libraryHelper.addInterpretation("pthin", "quick", "insufficient",
                { relevance: { level: "unclear" }, advice: { code: "insufficient" } }, "bob@example.org")
            compare(analysisList.totalPapers, 5)
            return ids
        }

        // Whether a row shows its file problem block. A row without a
        // problem does not build the block, and its empty place stays hidden
        // so that it takes no room in the row.
        function fileProblemShown(row) {
            const holder = findChild(row, "fileProblemLoader")
            verify(holder, "fileProblemLoader")
            const block = findChild(row, "fileProblemRow")
            if (!block) {
                verify(!holder.visible, "an empty file problem block is hidden")
                return false
            }
            return block.visible
        }

        function rowOf(itemId) {
            const list = child("libraryPaperList")
            const index = analysisList.visibleItemIds().indexOf(itemId)
            verify(index >= 0, "row of " + itemId)
            list.positionViewAtIndex(index, ListView.Contain)
            tryVerify(() => list.itemAtIndex(index) !== null)
            return list.itemAtIndex(index)
        }

        function choose(comboName, index) {
            const combo = child(comboName)
            combo.currentIndex = index
            combo.activated(index)
        }

        function menuEntry(menu, name) {
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry && entry.objectName === name)
                    return entry
            }
            fail("no menu entry " + name)
        }

        // Clicks an entry of an open menu once the menu has settled where it
        // shows (its height, and so its place, follows the visible entries).
        function clickEntry(menu, name) {
            const entry = menuEntry(menu, name)
            tryVerify(() => !isPolishScheduled(menu.contentItem))
            waitForRendering(menu.contentItem)
            mouseClick(entry)
        }

        function lastCall() {
            const calls = batchAnalysis.calls
            verify(calls.length > 0, "no batch call")
            return calls[calls.length - 1]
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

        // The hits obey the list's rules: the header counts them, set-aside
        // papers stay out, and only the index's match markers turn bold.
        function test_searchHitsReadLikeTheList() {
            if (!search.available)
                skip("this SQLite has no FTS5")
            libraryHelper.addItems("Graph", 3)
            libraryHelper.addItem({ itemType: "journalArticle", title: "<i>Tilted</i> Graph", localPath: "" })
            analysisList.setExcluded(analysisList.visibleItemIds()[0], true)
            compare(child("libraryTitle").text, "Library (3 of 4)")
            const hits = child("librarySearchHits")
            typeSearch("Graph")
            tryVerify(() => pane.searchResults.length === 3, 3000)
            compare(child("libraryTitle").text, "Library (3 of 4)")
            tryVerify(() => hits.itemAtIndex(2) !== null)
            let tilted = null
            for (let i = 0; i < 3; ++i) {
                const snippet = findChild(hits.itemAtIndex(i), "hitSnippet")
                verify(snippet.text.indexOf("<b>Graph</b>") >= 0, snippet.text)
                verify(snippet.text.indexOf("[") < 0, snippet.text)
                if (findChild(hits.itemAtIndex(i), "hitTitle").text === "<i>Tilted</i> Graph")
                    tilted = snippet
            }
            verify(tilted, "the hit with markup in its title")
            verify(tilted.text.startsWith("&lt;i&gt;Tilted&lt;/i&gt; <b>Graph</b>"), tilted.text)
            // A citation in a title is text, not a mark.
            verify(pane.snippetMarkup("Graph [12] \uFDD0Graph\uFDD1 [x]").indexOf("Graph [12] <b>Graph</b> [x]") === 0,
                   pane.snippetMarkup("Graph [12] \uFDD0Graph\uFDD1 [x]"))

            // Asking for the set-aside papers brings them into the hits too.
            analysisList.hideExcluded = false
            pane.runSearch()
            compare(pane.searchResults.length, 4)

            typeSearch("nothingofthatname")
            tryVerify(() => pane.searchResults.length === 0, 3000)
            compare(child("libraryEmptyText").text, "No matches.")
            compare(child("libraryTitle").text, "Library (0 of 4)")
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

        function test_filtersNarrowTheListAndTheTitle_data() {
            return [
                { tag: "all", combo: "stateFilter", index: 0, titles: ["Done paper", "Starred paper", "Thin paper", "Unread paper"] },
                { tag: "not read", combo: "stateFilter", index: 1, titles: ["Starred paper", "Unread paper"] },
                { tag: "interpreted", combo: "stateFilter", index: 2, titles: ["Done paper"] },
                { tag: "starred", combo: "stateFilter", index: 4, titles: ["Done paper", "Starred paper"] },
                { tag: "set aside", combo: "stateFilter", index: 5, titles: ["Aside paper"] },
                { tag: "high", combo: "relevanceFilter", index: 1, titles: ["Done paper"] },
                { tag: "unclear", combo: "relevanceFilter", index: 4, titles: ["Thin paper"] },
                { tag: "needs a human", combo: "adviceFilter", index: 5, titles: ["Thin paper"] },
                { tag: "background", combo: "adviceFilter", index: 3, titles: [] },
            ]
        }
        function test_filtersNarrowTheListAndTheTitle(data) {
            addMixedPapers()
            verify(child("libraryFilters").visible)
            choose(data.combo, data.index)
            const titles = []
            for (let i = 0; i < analysisList.count; ++i)
                titles.push(analysisList.data(analysisList.index(i, 0), 259))
            compare(titles.sort(), data.titles)
            compare(child("libraryTitle").text, data.titles.length === 5 ? "Library (5)"
                                                : "Library (" + data.titles.length + " of 5)")
            compare(child("libraryEmptyText").visible, data.titles.length === 0)
            compare(child("libraryPaperList").visible, data.titles.length > 0)
        }

        // At the narrowest a pane gets, every filter stays inside the pane.
        function test_filtersFitANarrowPane() {
            addMixedPapers()
            const filters = child("libraryFilters")
            root.width = 160
            try {
                tryVerify(() => filters.width <= 160)
                for (const name of ["stateFilter", "relevanceFilter", "adviceFilter"]) {
                    const combo = child(name)
                    tryVerify(() => combo.x >= 0 && combo.x + combo.width <= filters.width,
                              3000, name + " inside the pane")
                }
            } finally {
                root.width = 320
            }
        }

        // Set-aside papers show only when asked for, and hide again on any
        // other choice.
        function test_setAsideChoiceStopsHidingThem() {
            addMixedPapers()
            choose("stateFilter", 5)
            verify(!analysisList.hideExcluded)
            compare(analysisList.filterState, "excluded")
            compare(child("libraryTitle").text, "Library (1 of 5)")
            choose("stateFilter", 3)
            verify(analysisList.hideExcluded)
            compare(analysisList.filterState, "failed")
            choose("stateFilter", 0)
            compare(child("libraryTitle").text, "Library (4 of 5)")
        }

        function test_summaryLine() {
            const ids = addMixedPapers()
            const summary = child("librarySummary")
            verify(summary.visible)
            compare(summary.text, "2 interpreted · 2 not read · 0 close-read · 2 starred · 1 set aside")
            libraryHelper.setLiveState(ids.unread, "failed", "No PDF for this paper.")
            compare(summary.text, "2 interpreted · 1 not read · 0 close-read · 2 starred · 1 failed · 1 set aside")
            typeSearch("x")
            verify(!summary.visible)
            verify(!child("libraryFilters").visible)
            verify(!child("batchActions").visible)
        }

        // What the pane says in numbers: its title, the summary, the primary
        // button and the hint under it.
        function countTexts() {
            return [child("libraryTitle").text, child("librarySummary").text, child("batchPrimaryButton").text,
                    child("batchHint").text]
        }

        // The counts each change brings in row by row read as they do once
        // every item is read again. They are told once the changes of a turn
        // of the event loop are in.
        function compareWithAFullRead(step) {
            if (countsSpy.count === 0)
                countsSpy.wait()
            const shown = countTexts()
            analysisList.reload()
            compare(shown, countTexts(), step)
            countsSpy.clear()
        }

        function test_countsFollowEveryChange() {
            const ids = addMixedPapers()
            libraryHelper.addItems("Paper", 300)
            countsSpy.clear()
            analysisList.reload()
            compareWithAFullRead("a few hundred papers")

            libraryModel.addPaper("Added", "padded", "/tmp/added.pdf")
            libraryModel.addPaper("Added without an id", "", "/tmp/added-no-id.pdf")
            compare(analysisList.totalPapers, 307)
            compareWithAFullRead("adds")

            libraryModel.updateItem(ids.unread, { toRead: true })
            libraryModel.updateItem(ids.done, { toRead: false })
            libraryModel.updateItem(ids.insufficient, { paperId: "" })
            compareWithAFullRead("edits")

            analysisList.setExcluded(ids.starred, true)
            analysisList.setExcluded(ids.aside, false)
            compareWithAFullRead("set aside and back")

            libraryModel.removeItem(ids.done)
            libraryModel.removeItem(ids.unread)
            compare(analysisList.totalPapers, 305)
            compareWithAFullRead("removals")

            libraryHelper.setLiveState(ids.starred, "failed", "No PDF for this paper.")
            compareWithAFullRead("a run's failure")

            libraryHelper.pullItems([{ id: "bob-1", data: { title: "From Bob", paperId: "pbob1", toRead: true } },
                                     { id: "bob-2", data: { title: "From Bob too", paperId: "pbob2" } },
                                     { id: "bob-3", data: { title: "Bob's aside", excluded: true } }])
            tryCompare(analysisList, "totalPapers", 308)
            compareWithAFullRead("a pull of new papers")
            libraryHelper.pullItems([{ id: "bob-1", data: { title: "From Bob", paperId: "pbob1", excluded: true } },
                                     { id: "bob-2", deleted: true, data: { title: "From Bob too" } }])
            tryCompare(analysisList, "totalPapers", 307)
            compareWithAFullRead("a pull of edits and removals")
        }

        // A run's marks show on its rows; the counts, the filters and the
        // batch offers still count each paper as what it is until its
        // result is stored.
        function test_countsHoldWhileARunMarksItsPapers() {
            const ids = addMixedPapers()
            const summary = child("librarySummary")
            const before = "2 interpreted · 2 not read · 0 close-read · 2 starred · 1 set aside"
            compare(summary.text, before)
            compare(child("batchPrimaryButton").text, "Interpret the 2 unread")
            libraryHelper.setLiveState(ids.unread, "running", "")
            libraryHelper.setLiveState(ids.starred, "queued", "")
            libraryHelper.setLiveState(ids.done, "queued", "")
            batchAnalysis.busy = true
            compare(findChild(rowOf(ids.unread), "stateLabel").text, "working…")
            compare(findChild(rowOf(ids.starred), "stateLabel").text, "queued")
            compare(summary.text, before)
            compare(child("batchPrimaryButton").text, "Interpret the 2 unread")
            verify(!child("batchPrimaryButton").enabled)
            compare(analysisList.pendingItemIds().slice().sort(), [ids.unread, ids.starred].sort())
            // The not-read filter keeps the papers queued for their reading.
            choose("stateFilter", 1)
            compare(analysisList.visibleItemIds().slice().sort(), [ids.unread, ids.starred].sort())
            choose("stateFilter", 2)
            compare(analysisList.visibleItemIds(), [ids.done])
            batchAnalysis.busy = false
        }

        function test_rowsShowWhatWasMadeOfThePaper() {
            const ids = addMixedPapers()
            let row = rowOf(ids.done)
            verify(findChild(row, "stateDot").visible)
            compare(findChild(row, "stateDot").color, Theme.success)
            verify(!findChild(row, "stateLabel").visible)
            compare(findChild(row, "relevanceLabel").text, "high")
            compare(findChild(row, "adviceLabel").text, "read in full")
            compare(findChild(row, "deepLabel").text, "close read, part done")
            compare(findChild(row, "oneLiner").text, "Sleep <b>helps</b> recall.")
            compare(findChild(row, "oneLiner").textFormat, Text.PlainText)
            compare(findChild(row, "interpretedBy").text, "interpreted by bob@example.org")
            verify(findChild(row, "interpretedBy").visible)
            compare(findChild(row, "paperDetails").text, "Ann Lee, Bo Chen  ·  2021  ·  NeurIPS")
            compare(findChild(row, "starButton").text, "★")

            row = rowOf(ids.insufficient)
            compare(findChild(row, "stateDot").color, Theme.danger)
            verify(findChild(row, "stateLabel").visible)
            compare(findChild(row, "stateLabel").text, "not enough text")
            compare(findChild(row, "adviceLabel").text, "needs a human")
            verify(!findChild(row, "deepLabel").visible)
            verify(!findChild(row, "oneLiner").visible)

            row = rowOf(ids.unread)
            verify(!findChild(row, "stateDot").visible)
            verify(!findChild(row, "paperStates").visible)
            verify(!findChild(row, "paperDetails").visible)
            compare(findChild(row, "starButton").text, "☆")

            libraryHelper.setLiveState(ids.unread, "running", "")
            compare(findChild(row, "stateLabel").text, "working…")
            compare(findChild(row, "stateDot").color, Theme.accent)
            verify(!findChild(row, "rowError").visible)
            libraryHelper.setLiveState(ids.unread, "failed", "No PDF for this paper.")
            verify(findChild(row, "rowError").visible)
            compare(findChild(row, "rowError").text, "No PDF for this paper.")

            choose("stateFilter", 5)
            row = rowOf(ids.aside)
            verify(findChild(row, "paperTitle").font.strikeout)
            compare(findChild(row, "paperTitle").color, Theme.dimText)
        }

        function test_starButtonFlagsWithoutOpening() {
            const ids = addMixedPapers()
            const star = findChild(rowOf(ids.unread), "starButton")
            mouseClick(star)
            verify(analysisList.toReadItemIds().indexOf(ids.unread) >= 0)
            compare(findChild(rowOf(ids.unread), "starButton").text, "★")
            compare(openSpy.count, 0)
            mouseClick(findChild(rowOf(ids.unread), "starButton"))
            verify(analysisList.toReadItemIds().indexOf(ids.unread) < 0)
        }

        // A paper this computer added, whose file went away before its PDF
        // went up, says so and asks for the file, without opening the paper;
        // a file of another paper is not taken. Another member's paper
        // without a PDF is that member's to send: it says nothing here.
        function test_aPaperWhoseFileIsGoneAsksForIt() {
            const gone = libraryHelper.addItem({ title: "Moved paper", paperId: "a".repeat(64),
                                                 localPath: "file:///nowhere/moved.pdf" })
            const others = libraryHelper.addItem({ title: "Their paper", paperId: "b".repeat(64),
                                                   localPath: "file:///elsewhere/theirs.pdf" })
            libraryHelper.keepPdfFile(gone, "file:///nowhere/moved.pdf")
            libraryHelper.syncReachedServer()
            const row = rowOf(gone)
            tryVerify(() => findChild(row, "fileProblem") !== null, 5000, "the file problem of " + gone)
            tryCompare(findChild(row, "fileProblem"), "text",
                       "PDF not uploaded: its file is no longer where it was added.")
            verify(fileProblemShown(row))
            verify(!fileProblemShown(rowOf(others)))

            const button = findChild(rowOf(gone), "locatePdfButton")
            verify(button.visible)
            mouseClick(button)
            compare(openSpy.count, 0)
            const dialog = findChild(pane, "locatePdfDialog")
            verify(dialog)
            tryCompare(dialog, "visible", true, 3000)
            compare(dialog.itemId, gone)
            // The file the reader picks, as the chooser hands it on.
            dialog.reject()
            tryCompare(dialog, "visible", false)
            dialog.selectedFile = "file://" + libraryHelper.writeFile("not-that-paper.pdf")
            dialog.accepted()
            tryCompare(fileSync, "status", "not-that-paper.pdf is not the PDF of “Moved paper”; nothing was changed.")
            verify(fileProblemShown(rowOf(gone)))
        }

        // A paper whose file at its place holds other bytes now says so and
        // offers that file as its PDF; taking it starts its upload there.
        function test_aPaperWhoseFileWasChangedOffersIt() {
            // A project of its own: the files of a project are looked at
            // once a sync of it reaches the server.
            projects.selectProject("p2")
            compare(projects.currentId, "p2")
            const path = libraryHelper.writeFile("annotated.pdf")
            const changed = libraryHelper.addItem({ title: "Annotated paper", paperId: "c".repeat(64),
                                                    localPath: "file://" + path })
            libraryHelper.keepPdfFile(changed, "file://" + path)
            libraryHelper.syncReachedServer()
            const row = rowOf(changed)
            tryVerify(() => findChild(row, "fileProblem") !== null, 5000, "the file problem of " + changed)
            tryCompare(findChild(row, "fileProblem"), "text", "The PDF at " + path + " changed since it was added, "
                       + "so it was not uploaded. If it is still this paper, upload this file as its PDF.")
            verify(findChild(row, "locatePdfButton").visible)
            const button = findChild(row, "uploadChangedPdfButton")
            verify(button.visible)
            compare(button.text, "Upload this file")
            // The sentence, which names a whole path, keeps the row's width;
            // both buttons sit whole under it.
            const problem = findChild(row, "fileProblem")
            const problemRow = findChild(row, "fileProblemRow")
            waitForRendering(root)
            compare(problem.width, problemRow.width)
            for (const shown of [button, findChild(row, "locatePdfButton")]) {
                const at = shown.mapToItem(problemRow, 0, 0)
                verify(at.x >= 0 && at.x + shown.width <= problemRow.width + 0.5, shown.objectName)
                verify(at.y >= problem.y + problem.height, shown.objectName)
            }
            mouseClick(button)
            compare(openSpy.count, 0)
            tryVerify(() => !fileProblemShown(rowOf(changed)))
            projects.selectProject("p1")
        }

        // The file at a paper's place is now another paper of the project:
        // the row names that paper and offers only to locate the right file.
        function test_aPaperWhoseFileIsAnotherPaperOffersToLocateIt() {
            projects.selectProject("p2")
            compare(projects.currentId, "p2")
            const path = libraryHelper.writeFile("second download.pdf", "% another paper\n")
            const first = libraryHelper.addItem({ title: "First paper", paperId: "e".repeat(64),
                                                  localPath: "file://" + path })
            libraryHelper.keepPdfFile(first, "file://" + path)
            libraryHelper.addItem({ title: "Second paper", paperId: libraryHelper.paperIdOf(path),
                                    localPath: "file://" + path })
            libraryHelper.syncReachedServer()
            const row = rowOf(first)
            tryVerify(() => findChild(row, "fileProblem") !== null, 5000, "the file problem of " + first)
            tryCompare(findChild(row, "fileProblem"), "text", "The file at " + path + " is now the PDF of “Second "
                       + "paper”, another paper of this project, so it was not uploaded. Choose “Locate the PDF…” "
                       + "to give this paper its own file.")
            const locate = findChild(row, "locatePdfButton")
            verify(locate.visible)
            verify(!findChild(row, "uploadChangedPdfButton").visible)
            const problem = findChild(row, "fileProblem")
            const problemRow = findChild(row, "fileProblemRow")
            waitForRendering(root)
            compare(problem.width, problemRow.width)
            const at = locate.mapToItem(problemRow, 0, 0)
            verify(at.x >= 0 && at.x + locate.width <= problemRow.width + 0.5)
            verify(at.y >= problem.y + problem.height)
            libraryHelper.clearItems()
            projects.selectProject("p1")
        }

        // The primary button offers the close reading of starred papers only
        // once nothing is left unread.
        function test_primaryButton() {
            const ids = addMixedPapers()
            const button = child("batchPrimaryButton")
            compare(button.text, "Interpret the 2 unread")
            verify(button.enabled)
            waitForRendering(pane)
            mouseClick(button)
            compare(lastCall()[0], "startPending")

            analysisList.applyExcluded([ids.unread, ids.starred], true)
            analysisList.setToRead(ids.starred, false)
            libraryHelper.addItem({ title: "Late star", paperId: "plate", toRead: true })
            libraryHelper.addInterpretation("plate", "quick", "ok", { oneLiner: "x" }, "bob@example.org")
            compare(button.text, "Close-read the 2 starred")
            waitForRendering(pane)
            mouseClick(button)
            compare(lastCall()[0], "startDeepItems")
            compare(lastCall()[1].sort(), analysisList.toReadItemIds().sort())
            compare(lastCall()[2], false)

            batchAnalysis.busy = true
            verify(!button.enabled)
            batchAnalysis.busy = false
            batchAnalysis.canRun = false
            verify(!button.enabled)
            batchAnalysis.canRun = true

            analysisList.applyToRead(analysisList.toReadItemIds(), false)
            compare(button.text, "Everything is interpreted")
            verify(!button.enabled)
        }

        function test_batchProgress() {
            addMixedPapers()
            const progress = child("batchProgress")
            verify(!progress.visible)
            batchAnalysis.busy = true
            batchAnalysis.total = 10
            batchAnalysis.done = 3
            batchAnalysis.failed = 1
            batchAnalysis.skipped = 2
            batchAnalysis.status = "Interpreting “Done paper”…"
            verify(progress.visible)
            compare(child("batchProgressCount").text, "6/10")
            compare(child("batchProgressBar").value, 6)
            compare(child("batchProgressBar").to, 10)
            compare(child("batchStatus").text, "Interpreting “Done paper”…")
            waitForRendering(pane)
            mouseClick(child("batchStopButton"))
            compare(lastCall()[0], "cancel")

            batchAnalysis.busy = false
            batchAnalysis.status = "3 interpreted, 1 failed, 2 already done."
            verify(progress.visible)
            verify(!child("batchProgressBar").visible)
            batchAnalysis.status = ""
            verify(!progress.visible)
        }

        function test_rowMenu() {
            const ids = addMixedPapers()
            const menu = child("libraryRowMenu")
            mouseClick(rowOf(ids.done), 40, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(menuEntry(menu, "rowInterpret").text, "Interpret again")
            compare(menuEntry(menu, "rowCloseRead").text, "Close-read")
            compare(menuEntry(menu, "rowStar").text, "Remove the star")
            compare(menuEntry(menu, "rowSetAside").text, "Set aside")
            // "Edit metadata" opens the group that follows "Set aside".
            let setAside = -1
            let editMetadata = -1
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).objectName === "rowSetAside")
                    setAside = i
                if (menu.itemAt(i).objectName === "editMetadataEntry")
                    editMetadata = i
            }
            verify(setAside >= 0)
            compare(editMetadata, setAside + 2)
            compare(menu.itemAt(editMetadata).text, "Edit metadata")

            // A reload under the open menu does not retarget it.
            libraryHelper.addItem({ title: "Arrived meanwhile", paperId: "pnew" })
            clickEntry(menu, "rowInterpret")
            compare(lastCall(), ["startItems", [ids.done], true])

            mouseClick(rowOf(ids.done), 40, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            clickEntry(menu, "rowCloseRead")
            compare(lastCall(), ["startDeepItems", [ids.done], false])

            mouseClick(rowOf(ids.insufficient), 40, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(menuEntry(menu, "rowInterpret").text, "Interpret")
            compare(menuEntry(menu, "rowStar").text, "Star for a close read")
            clickEntry(menu, "rowSetAside")
            tryCompare(menu, "opened", false)
            compare(analysisList.excludedCount, 2)
            verify(analysisList.visibleItemIds().indexOf(ids.insufficient) < 0)

            batchAnalysis.busy = true
            mouseClick(rowOf(ids.done), 40, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            verify(!menuEntry(menu, "rowInterpret").enabled)
            verify(!menuEntry(menu, "rowCloseRead").enabled)
            verify(menuEntry(menu, "rowRemove").enabled)
            menu.close()
            tryCompare(menu, "opened", false)
        }

        // A viewer's list: every control that would write is disabled, and
        // says why when hovered; clicking the star changes nothing.
        function test_viewerControlsSayWhy() {
            const ids = addMixedPapers()
            const path = libraryHelper.writeFile("viewer.pdf")
            const withFile = libraryHelper.addItem({ title: "On this machine", localPath: path })
            libraryHelper.setProjects(["p1", "p2"], "viewer")
            verify(!projects.canWrite)
            const reason = "You can only read this project. An owner can make you an editor."
            compare(pane.writeBlockedReason, reason)
            // The batch button's line names the role, not a missing model.
            batchAnalysis.canRun = false
            compare(child("batchHint").text, reason)
            batchAnalysis.canRun = true

            const star = findChild(rowOf(ids.unread), "starButton")
            verify(!star.enabled)
            mouseClick(star)
            verify(analysisList.toReadItemIds().indexOf(ids.unread) < 0)
            // Nor does the click reach the row under it, which would open the paper.
            mouseClick(findChild(rowOf(withFile), "starButton"))
            wait(200)
            compare(openSpy.count, 0)
            mouseClick(rowOf(withFile), 40, 10)
            tryCompare(openSpy, "count", 1)

            const menu = child("libraryRowMenu")
            mouseClick(rowOf(ids.done), 40, 10, Qt.RightButton)
            tryCompare(menu, "opened", true)
            for (const name of ["rowStar", "rowSetAside", "editMetadataEntry", "rowRemove"]) {
                verify(!menuEntry(menu, name).enabled, name)
                compare(menuEntry(menu, name).disabledReason, reason)
            }
            const entry = menuEntry(menu, "rowSetAside")
            tryVerify(() => !isPolishScheduled(menu.contentItem))
            waitForRendering(menu.contentItem)
            mouseMove(entry, 10, entry.height / 2)
            const tip = findChild(entry, "reasonToolTip")
            tryVerify(() => tip.visible)
            compare(tip.text, reason)
            mouseClick(entry)
            compare(analysisList.excludedCount, 1)
            menu.close()
            tryCompare(menu, "opened", false)

            const batch = child("libraryBatchMenu")
            mouseClick(child("batchMoreButton"))
            tryCompare(batch, "opened", true)
            for (const name of ["batchStarShown", "batchUnstarShown", "batchSetAsideShown"]) {
                verify(!menuEntry(batch, name).enabled, name)
                compare(menuEntry(batch, name).disabledReason, reason)
            }
            // The check needs the server first of all.
            verify(!menuEntry(batch, "batchCheckPdfs").enabled)
            compare(menuEntry(batch, "batchCheckPdfs").disabledReason, "Sign in to change the library.")
            batch.close()
            tryCompare(batch, "opened", false)
        }

        // The batch buttons count and start only what a run can take up:
        // unread papers without a PDF are left out and said so, starred papers
        // already close-read are not offered again.
        function test_batchButtonsStartWhatTheyName() {
            const noPdf = libraryHelper.addItem({ title: "Reference only" })
            const button = child("batchPrimaryButton")
            const hint = child("batchHint")
            compare(analysisList.pendingCount, 1)
            compare(button.text, "The unread papers have no PDF")
            verify(!button.enabled)
            verify(hint.visible)
            compare(hint.text, "1 unread papers have no PDF on this computer and are left out.")

            const withPdf = libraryHelper.addItem({ title: "Has a file", paperId: "pfile" })
            compare(button.text, "Interpret the 1 unread")
            verify(button.enabled)
            waitForRendering(pane)
            mouseClick(button)
            compare(lastCall()[0], "startPending")
            compare(analysisList.pendingItemIds(), [withPdf])

            // Both read; one starred and already close-read, one starred to do.
            analysisList.applyExcluded([noPdf], true)
            libraryHelper.addInterpretation("pfile", "quick", "ok", { oneLiner: "x" }, "bob@example.org")
            const full = {}
            for (const id of ["basics", "background", "method", "experiments", "contributions", "critique",
                              "limitations", "repro", "followups"])
                full[id] = {}
            libraryHelper.addInterpretation("pfile", "deep", "ok", { modules: full }, "bob@example.org")
            analysisList.setToRead(withPdf, true)
            compare(hint.text, "")
            verify(!hint.visible)
            compare(button.text, "Everything is interpreted")
            verify(!button.enabled)
            const menu = child("libraryBatchMenu")
            mouseClick(child("batchMoreButton"))
            tryCompare(menu, "opened", true)
            compare(menuEntry(menu, "batchCloseReadStarred").text, "The starred papers are close-read")
            verify(!menuEntry(menu, "batchCloseReadStarred").enabled)
            menu.close()
            tryCompare(menu, "visible", false)

            const todo = libraryHelper.addItem({ title: "To read closely", paperId: "ptodo", toRead: true })
            libraryHelper.addInterpretation("ptodo", "quick", "ok", { oneLiner: "y" }, "bob@example.org")
            compare(button.text, "Close-read the 1 starred")
            waitForRendering(pane)
            mouseClick(button)
            compare(lastCall()[0], "startDeepItems")
            compare(lastCall()[1], [todo])

            batchAnalysis.canRun = false
            compare(hint.text, "No model is configured for interpretations.")
            // With a model set up, a signed-out owner is told what is missing.
            settings.apiKey = "sk-test"
            verify(settings.isConfigured)
            compare(hint.text, "Sign in to change the library.")
            settings.apiKey = ""
            batchAnalysis.canRun = true
        }

        // Why the library is empty or not synced reaches the pane: an
        // unusable library file takes the place of the empty-list text, and
        // a sync failure shows until the reader closes it or another comes.
        function test_storeAndSyncProblemsAreShown() {
            const empty = child("libraryEmptyText")
            const strip = child("syncErrorStrip")
            compare(pane.storeError, libraryDb.openError)
            compare(pane.syncError, sync.lastError)
            verify(!strip.visible)
            const storeError = "The library file /tmp/x/library.db is locked by another program."
            pane.storeError = storeError
            compare(empty.text, storeError)
            compare(empty.textFormat, Text.PlainText)

            pane.storeError = ""
            pane.syncError = "Push failed (HTTP 403)"
            verify(strip.visible)
            compare(child("syncErrorLabel").text,
                    "Not synced: Push failed (HTTP 403). Your changes stay on this computer and are sent at the next sync.")
            waitForRendering(pane)
            mouseClick(child("syncErrorClose"))
            verify(!strip.visible)
            pane.syncError = "Pull failed (HTTP 0)"
            verify(strip.visible)
            pane.syncError = ""
            verify(!strip.visible)
            pane.storeError = Qt.binding(() => libraryDb.openError)
            pane.syncError = Qt.binding(() => sync.lastError)
        }

        // A sync the server keeps waiting says so, with the seconds waited,
        // and the line goes once the answer comes.
        function test_syncWaitingIsShown() {
            const label = child("syncWaitingLabel")
            compare(pane.syncWaiting, sync.waitingForServer)
            verify(!label.visible)
            pane.syncWaitedSeconds = 12
            pane.syncWaiting = true
            verify(label.visible)
            compare(label.text, "Waiting for the server… 12 s")
            pane.syncWaitedSeconds = 13
            compare(label.text, "Waiting for the server… 13 s")
            pane.syncWaiting = false
            verify(!label.visible)
            pane.syncWaiting = Qt.binding(() => sync.waitingForServer)
            pane.syncWaitedSeconds = Qt.binding(() => sync.waitedSeconds)
        }

        // Edits the server refused for good are listed, newest first, with
        // their reason and as plain text; a viewer's restore is disabled and
        // says why; one is taken back, the other let go.
        function test_setAsideEditsCanBeTakenBackOrLetGo() {
            const strip = child("setAsideStrip")
            verify(!strip.visible)
            libraryHelper.setAsideItem("<b>Kept</b> edit", "refused")
            libraryHelper.setAsideItem("Role edit", "role")
            tryVerify(() => strip.visible)
            compare(child("setAsideTitle").text, "Edits not saved (2)")
            const list = child("setAsideList")
            tryCompare(list, "count", 2)
            tryVerify(() => list.itemAtIndex(1) !== null)
            compare(findChild(list.itemAtIndex(0), "setAsideRowTitle").text, "Role edit")
            const kept = findChild(list.itemAtIndex(1), "setAsideRowTitle")
            compare(kept.text, "<b>Kept</b> edit")
            compare(kept.textFormat, Text.PlainText)

            libraryHelper.setProjects(["p1", "p2"], "viewer")
            const restore = findChild(list.itemAtIndex(0), "setAsideRestore")
            verify(!restore.enabled)
            compare(restore.disabledReason, "You can only read this project. An owner can make you an editor.")
            compare(list.count, 2)
            libraryHelper.setProjects(["p1", "p2"])
            tryVerify(() => list.itemAtIndex(0) !== null
                      && findChild(list.itemAtIndex(0), "setAsideRestore").enabled)

            waitForRendering(pane)
            mouseClick(findChild(list.itemAtIndex(1), "setAsideRestore"))
            tryCompare(list, "count", 1)
            compare(sync.setAside.status, "")
            compare(findChild(list.itemAtIndex(0), "setAsideRowTitle").text, "Role edit")
            mouseClick(findChild(list.itemAtIndex(0), "setAsideDiscard"))
            tryVerify(() => !strip.visible)
            compare(sync.setAside.count, 0)
        }

        // The side of a conflict that was not kept says which side it is,
        // and is named by its item although it holds one field; nothing
        // claims the two changes were made at the same time.
        function test_conflictEntriesSayWhatHappened() {
            const strip = child("setAsideStrip")
            libraryHelper.keepAsideField("Sleep spindles", "conflict")
            libraryHelper.keepAsideField("Memory traces", "replaced")
            tryVerify(() => strip.visible)
            const list = child("setAsideList")
            tryCompare(list, "count", 2)
            tryVerify(() => list.itemAtIndex(1) !== null)
            compare(findChild(list.itemAtIndex(0), "setAsideRowTitle").text, "Memory traces")
            compare(findChild(list.itemAtIndex(0), "setAsideRowReason").text,
                    "Replaced by a later change made on this computer.")
            compare(findChild(list.itemAtIndex(1), "setAsideRowTitle").text, "Sleep spindles")
            compare(findChild(list.itemAtIndex(1), "setAsideRowReason").text,
                    "Not saved: a change made elsewhere reached the project first and was kept.")
            compare(child("setAsideExplanation").text,
                    "Kept on this computer only. Restore puts one back into the project, Discard lets it go.")
            mouseClick(findChild(list.itemAtIndex(0), "setAsideDiscard"))
            tryCompare(list, "count", 1)
            mouseClick(findChild(list.itemAtIndex(0), "setAsideDiscard"))
            tryVerify(() => !strip.visible)
        }

        // Each entry shows the fields and values a restore writes, as plain
        // text, what the project holds in their place now, why it was not
        // kept, and what Restore will replace. holds: the paper's fields now
        // besides its title; removedNow: the paper is removed now.
        function test_entriesSayWhatTheyHold_data() {
            const replaces = "Replace the values in the project now with these and send them at the next sync"
            const removesAgain = "Remove this paper again and send the removal at the next sync"
            const lostHere = "Not saved: a change made elsewhere reached the project first and was kept."
            return [
                { tag: "fields that lost", reason: "conflict", fields: { title: "<i>Spindles</i>", year: 2020 },
                  lostTo: { title: "Sleep spindles", year: 2019 }, holds: { year: 2019 },
                  title: "Sleep spindles", shown: "Title: <i>Spindles</i> · Year: 2020",
                  now: "In the project now: Title: Sleep spindles · Year: 2019", why: lostHere, tip: replaces },
                { tag: "another member's value replaced", reason: "replaced", fields: { publication: "Proc. CHI" },
                  lostTo: { publication: "IEEE Access" }, holds: { publication: "IEEE Access" },
                  title: "Sleep spindles", shown: "Source: Proc. CHI", now: "In the project now: Source: IEEE Access",
                  why: "Replaced by a later change made on this computer.", tip: replaces },
                { tag: "another member's value replaced, changed again since", reason: "replaced",
                  fields: { publication: "Proc. CHI" }, lostTo: { publication: "IEEE Access" },
                  holds: { publication: "Nature Neuroscience" }, title: "Sleep spindles", shown: "Source: Proc. CHI",
                  now: "In the project now: Source: Nature Neuroscience", why: "Replaced by a later change.",
                  tip: replaces },
                { tag: "a clear that lost", reason: "conflict", fields: { publication: "" },
                  lostTo: { publication: "Proc. CHI" }, holds: { publication: "Proc. CHI" },
                  title: "Sleep spindles", shown: "Source: (cleared)", now: "In the project now: Source: Proc. CHI",
                  why: lostHere, tip: replaces },
                { tag: "a value emptied since", reason: "conflict", fields: { publication: "Proc. CHI" },
                  lostTo: { publication: "IEEE Access" }, holds: { publication: "" },
                  title: "Sleep spindles", shown: "Source: Proc. CHI", now: "In the project now: Source: (empty)",
                  why: lostHere, tip: replaces },
                { tag: "values the project holds already", reason: "conflict", fields: { title: "Sleep spindles" },
                  lostTo: { title: "Spindles" }, title: "Sleep spindles", shown: "Title: Sleep spindles",
                  now: "The project already holds this.", why: lostHere,
                  tip: "Write this edit again and send it at the next sync" },
                { tag: "an edit lost to a removal", reason: "conflict", fields: { publication: "Proc. CHI" },
                  lostToRemoval: true, removedNow: true, title: "Sleep spindles", shown: "Source: Proc. CHI",
                  now: "The paper is no longer in the library; Restore brings it back.",
                  why: "Not saved: the paper was removed elsewhere, and the removal reached the project first.",
                  tip: "Bring the paper back with these values and send it at the next sync" },
                { tag: "a removal that lost", reason: "conflict", removal: true,
                  title: "Removal of “Sleep spindles”", shown: "",
                  now: "The paper is in the library now; Restore removes it.", why: lostHere, tip: removesAgain },
                { tag: "a removal replaced", reason: "replaced", removal: true,
                  title: "Removal of “Sleep spindles”", shown: "",
                  now: "The paper is in the library now; Restore removes it.",
                  why: "Undone by a later change made on this computer: the paper stays in the library.",
                  tip: removesAgain },
                { tag: "a removal replaced, removed again since", reason: "replaced", removal: true,
                  removedNow: true, title: "Removal of “Sleep spindles”", shown: "",
                  now: "The paper is already removed from the library.", why: "Undone by a later change.",
                  tip: removesAgain },
                { tag: "a value a restore wrote over", reason: "overwritten", fields: { title: "Ann's later" },
                  lostTo: { title: "Sleep spindles" }, title: "Sleep spindles", shown: "Title: Ann's later",
                  now: "In the project now: Title: Sleep spindles", why: "Replaced by an edit you restored.",
                  tip: replaces },
                { tag: "a removal a restore undid", reason: "overwritten", removal: true,
                  title: "Removal of “Sleep spindles”", shown: "",
                  now: "The paper is in the library now; Restore removes it.",
                  why: "Undone by an edit you restored: the paper is back in the library.", tip: removesAgain },
                // Told by the computer of another member whose later
                // change replaced it.
                { tag: "a value another member's change replaced", reason: "replaced",
                  fields: { publication: "Proc. CHI" }, lostTo: { publication: "IEEE Access" },
                  holds: { publication: "IEEE Access" }, source: "carrier", title: "Sleep spindles",
                  shown: "Source: Proc. CHI", now: "In the project now: Source: IEEE Access",
                  why: "Replaced by a later change another member made. Restore puts yours back.", tip: replaces },
                { tag: "a removal another member undid", reason: "restoredOver", removal: true, source: "carrier",
                  title: "Removal of “Sleep spindles”", shown: "",
                  now: "The paper is in the library now; Restore removes it.",
                  why: "Another member put this paper back after you removed it. Remove it again here, or discard "
                       + "this to keep the paper.", tip: removesAgain, button: "Remove again" },
                // Left behind, and the project holds its value now: it is
                // not said as changed since.
                { tag: "work of a project listed again, held there now", reason: "left",
                  fields: { title: "Sleep spindles" }, title: "Sleep spindles", shown: "Title: Sleep spindles",
                  now: "The project already holds this.",
                  why: "Not sent while its project was not listed for you; it is listed for you again.",
                  tip: "Write this edit again and send it at the next sync" },
                // Left behind in a project that is listed for the reader
                // again: it does not say she is no longer a member. The
                // paper was changed here after it, and it is not sent again
                // over that change by itself.
                { tag: "work of a project listed again", reason: "left", fields: { publication: "Proc. CHI" },
                  holds: { publication: "IEEE Access" }, title: "Sleep spindles", shown: "Source: Proc. CHI",
                  now: "In the project now: Source: IEEE Access",
                  why: "Not sent again: it was changed after this edit was made, on this computer or by another "
                       + "member. Restore puts it back over that change.", tip: replaces },
            ]
        }
        function test_entriesSayWhatTheyHold(data) {
            const strip = child("setAsideStrip")
            const itemId = libraryHelper.keepAsideField("Sleep spindles", data.reason, data.fields || {},
                                                        !!data.removal, !!data.lostToRemoval, data.lostTo || {},
                                                        data.source || "")
            // What the project holds changes here after the entry was
            // listed: the entry shows it at once.
            if (data.holds)
                verify(libraryModel.updateItem(itemId, data.holds))
            if (data.removedNow)
                libraryModel.removeItem(itemId)
            tryVerify(() => strip.visible)
            const list = child("setAsideList")
            tryCompare(list, "count", 1)
            tryVerify(() => list.itemAtIndex(0) !== null
                      && findChild(list.itemAtIndex(0), "setAsideRowNow").text === data.now,
                      5000, "now: " + (list.itemAtIndex(0) && findChild(list.itemAtIndex(0), "setAsideRowNow").text))
            const row = list.itemAtIndex(0)
            compare(findChild(row, "setAsideRowTitle").text, data.title)
            const fields = findChild(row, "setAsideRowFields")
            compare(fields.text, data.shown)
            compare(fields.visible, data.shown.length > 0)
            compare(fields.textFormat, Text.PlainText)
            compare(findChild(row, "setAsideRowNow").textFormat, Text.PlainText)
            compare(findChild(row, "setAsideRowReason").text, data.why)
            compare(findChild(row, "setAsideRestoreTip").text, data.tip)
            compare(findChild(row, "setAsideRestore").text, data.button || "Restore")
            const entry = sync.setAside.entries[0]
            verify(sync.setAside.discard(entry.key, entry.objectId))
            tryVerify(() => !strip.visible)
        }

        // More entries than the strip has room for: the list scrolls, and a
        // row whose button takes the focus from the keyboard comes whole
        // into view.
        function test_manyEntriesScrollToTheFocusedRow() {
            const strip = child("setAsideStrip")
            for (let i = 0; i < 6; ++i)
                libraryHelper.keepAsideField("Paper " + i, "conflict", { publication: "Proc. " + i }, false, false,
                                             { publication: "Journal " + i })
            const list = child("setAsideList")
            tryCompare(list, "count", 6)
            waitForRendering(pane)
            verify(list.height < list.contentHeight)
            verify(list.height <= strip.maximumListHeight)
            let last = -1
            for (let i = 0; i < list.count; ++i) {
                if (list.itemAtIndex(i))
                    last = i
            }
            const row = list.itemAtIndex(last)
            verify(row.mapToItem(list, 0, 0).y + row.height > list.height, "row " + last + " is out of view")
            findChild(row, "setAsideDiscard").forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => {
                const top = row.mapToItem(list, 0, 0).y
                return top >= 0 && top + row.height <= list.height + 0.5
            })
        }

        // The strip says what the sync error says, once, and promises to send
        // later only what the next sync really tries again.
        function test_syncErrorStrip_data() {
            return [
                { tag: "a failure the next sync mends", storeError: "", retried: true,
                  syncError: "Pull failed: the server did not answer in time.",
                  label: "Not synced: Pull failed: the server did not answer in time. Your changes stay on this computer and are sent at the next sync.",
                  placeholder: "" },
                { tag: "a library file that cannot be written", storeError: "", retried: false,
                  syncError: "Sync stopped: the library file could not be written. Free some disk space, then sync again.",
                  label: "Sync stopped: the library file could not be written. Free some disk space, then sync again.",
                  placeholder: "" },
                { tag: "an unusable library file", storeError: "The library file /tmp/x/library.db is damaged.",
                  retried: false, syncError: "Sync is off: the library file cannot be used.",
                  label: "Sync is off: the library file cannot be used.",
                  placeholder: "Search unavailable: the library file cannot be used." },
            ]
        }

        function test_syncErrorStrip(data) {
            pane.storeError = data.storeError
            pane.syncErrorRetried = data.retried
            pane.syncError = data.syncError
            verify(child("syncErrorStrip").visible)
            compare(child("syncErrorLabel").text, data.label)
            const field = child("librarySearchField")
            if (data.placeholder.length > 0) {
                compare(field.placeholderText, data.placeholder)
                verify(!field.enabled)
            } else {
                verify(field.placeholderText !== "Search unavailable: the library file cannot be used.")
            }
            pane.storeError = Qt.binding(() => libraryDb.openError)
            pane.syncError = Qt.binding(() => sync.lastError)
            pane.syncErrorRetried = Qt.binding(() => sync.lastErrorRetried)
        }

        function test_batchMenu() {
            const ids = addMixedPapers()
            const menu = child("libraryBatchMenu")
            const button = child("batchMoreButton")
            // The batch row has been laid out at the foot of the pane.
            tryVerify(() => button.mapToItem(pane, 0, 0).y > pane.height / 2)
            mouseClick(button)
            tryCompare(menu, "opened", true)
            // The menu opens above its button.
            verify(menu.contentItem.mapToItem(button, 0, 0).y < 0)
            // Of what is shown, the two unread with a PDF.
            compare(menuEntry(menu, "batchInterpretShown").text, "Interpret what the filters show (2)")
            // Of what is shown, the paper close read in part and the two
            // unread; the one with too little text is passed over by a run.
            compare(menuEntry(menu, "batchCloseReadShown").text, "Close-read what the filters show (3)")
            compare(menuEntry(menu, "batchCloseReadStarred").text, "Close-read the 2 starred")
            verify(!menuEntry(menu, "batchRetry").visible)
            compare(menuEntry(menu, "batchRetry").height, 0)
            verify(!menuEntry(menu, "batchStop").visible)
            verify(!menuEntry(menu, "batchCheckPdfs").enabled)
            clickEntry(menu, "batchInterpretShown")
            compare(lastCall()[0], "startItems")
            compare(lastCall()[1].slice().sort(), [ids.unread, ids.starred].sort())
            compare(lastCall()[2], false)
            // The entry starts the papers it counts, and only those.
            mouseClick(button)
            tryCompare(menu, "opened", true)
            clickEntry(menu, "batchCloseReadShown")
            compare(lastCall()[0], "startDeepItems")
            compare(lastCall()[1].slice().sort(), [ids.done, ids.unread, ids.starred].sort())
            compare(lastCall()[2], false)

            choose("stateFilter", 1)
            mouseClick(child("batchMoreButton"))
            tryCompare(menu, "opened", true)
            clickEntry(menu, "batchStarShown")
            compare(analysisList.toReadCount, 3)
            verify(analysisList.toReadItemIds().indexOf(ids.unread) >= 0)

            mouseClick(child("batchMoreButton"))
            tryCompare(menu, "opened", true)
            clickEntry(menu, "batchSetAsideShown")
            compare(analysisList.excludedCount, 3)
            compare(analysisList.count, 0)

            batchAnalysis.failed = 2
            batchAnalysis.busy = true
            mouseClick(child("batchMoreButton"))
            tryCompare(menu, "opened", true)
            const retry = menuEntry(menu, "batchRetry")
            verify(retry.visible)
            compare(retry.text, "Retry the 2 that failed")
            verify(!retry.enabled)
            verify(menuEntry(menu, "batchStop").visible)
            clickEntry(menu, "batchStop")
            compare(lastCall()[0], "cancel")
            batchAnalysis.busy = false
            mouseClick(child("batchMoreButton"))
            tryCompare(menu, "opened", true)
            clickEntry(menu, "batchRetry")
            compare(lastCall()[0], "retryFailed")
        }
    }
}
