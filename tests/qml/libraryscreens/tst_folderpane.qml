import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 320
    height: 600

    FolderPane {
        id: pane
        anchors.fill: parent
    }

    SignalSpy {
        id: chosenSpy
        target: pane
        signalName: "pdfChosen"
    }

    TestCase {
        id: testCase
        name: "FolderPane"
        when: windowShown

        property string folder

        function initTestCase() {
            folder = screensHelper.makePdfFolder(["a.pdf", "b.pdf", "sub/c.pdf", "sub/deep/d.pdf", "empty/"])
            verify(folder.length > 0)
        }

        function init() {
            library.close()
            pane.clearSelection()
            pane.closeImportReport()
            chosenSpy.clear()
        }

        function cleanup() {
            // The server stays up for the test cases after one that failed
            // while it was away.
            verify(screensHelper.setOnline(true))
        }

        function child(name, parentItem) {
            const found = findChild(parentItem || pane, name)
            verify(found, name)
            return found
        }

        function treeRows() {
            const tree = child("folderTree")
            const rows = []
            for (let r = 0; r < tree.rows; ++r) {
                const item = tree.itemAtCell(Qt.point(0, r))
                if (item)
                    rows.push(item)
            }
            return rows
        }

        function row(name) {
            let found = null
            tryVerify(() => {
                found = treeRows().find(r => r.name === name) || null
                return found !== null
            }, 10000, "row " + name)
            return found
        }

        function openAndCount() {
            library.openFolder("file://" + folder)
            tryVerify(() => pane.allCount === 4, 10000)
        }

        function test_noFolderOpen() {
            const empty = child("folderEmptyText")
            verify(empty.visible)
            compare(empty.text, "Click \"Open…\" to choose a folder of PDFs.")
            verify(!child("folderTree").visible)
            verify(!child("folderCloseButton").enabled)
        }

        // Before the walk lands "All" is disabled and says why; afterwards it
        // takes every PDF below the folder, unexpanded sub-folders included.
        function test_allWaitsForTheCountThenSelectsEverything() {
            library.openFolder("file://" + folder)
            const all = child("folderAllButton")
            if (pane.allCount === -1) {
                verify(!all.enabled)
                compare(pane.allTip(), "Still counting the PDFs in this folder…")
            }
            tryVerify(() => pane.allCount === 4, 10000)
            verify(all.enabled)
            compare(pane.allTip(), "Select every PDF in this folder, subfolders included")
            verify(!row("sub").expanded)
            mouseClick(all)
            compare(pane.selectedCount, 4)
            compare(pane.selectedList().sort(), [folder + "/a.pdf", folder + "/b.pdf", folder + "/sub/c.pdf",
                                                 folder + "/sub/deep/d.pdf"])
            compare(child("folderStatus").text, "4 selected")
            compare(child("folderActionButton").text, "Add 4 →")
            verify(child("folderNoneButton").visible)
            mouseClick(child("folderNoneButton"))
            compare(pane.selectedCount, 0)
            compare(child("folderStatus").text, "Tick PDFs to add them to the library")
        }

        function test_folderTickIsTriState() {
            openAndCount()
            const sub = row("sub")
            // The box comes with the sub-folder's count.
            tryVerify(() => findChild(sub, "tick") !== null)
            const subTick = child("tick", sub)
            verify(subTick.tristate)
            mouseClick(subTick)
            compare(pane.selectedCount, 2)
            compare(subTick.checkState, Qt.Checked)

            mouseClick(sub)
            const c = row("c.pdf")
            const cTick = child("tick", c)
            // Expanding may rebuild the folder's own row.
            const tickOf = name => child("tick", row(name))
            verify(!cTick.tristate)
            compare(cTick.checkState, Qt.Checked)
            mouseClick(cTick)
            compare(pane.selectedCount, 1)
            compare(tickOf("c.pdf").checkState, Qt.Unchecked)
            compare(tickOf("sub").checkState, Qt.PartiallyChecked)

            // A partial folder ticked again takes all of it.
            mouseClick(tickOf("sub"))
            compare(pane.selectedCount, 2)
            compare(tickOf("sub").checkState, Qt.Checked)
            compare(tickOf("c.pdf").checkState, Qt.Checked)
            mouseClick(tickOf("sub"))
            compare(pane.selectedCount, 0)
            compare(tickOf("c.pdf").checkState, Qt.Unchecked)
            // An empty folder has no box at all.
            verify(!findChild(row("empty"), "tick"))
        }

        // The tree recycles its rows. An entry sorted in, or one that comes
        // in above the others, moves rows: every row then shows, ticks and
        // opens its own file, not the one its row held before.
        function test_recycledRowsFollowTheirEntries() {
            let base = ""
            // With the tree's pending changes laid out: until then it may
            // still show the folder opened before.
            const ownEntries = () => {
                child("folderTree").forceLayout()
                for (const r of treeRows())
                    compare(r.path, base + "/" + r.name)
            }
            // Whether the rows are made before the listing is sorted depends
            // on timing, so a few folders are opened.
            for (let i = 0; i < 4; ++i) {
                base = screensHelper.makePdfFolder(["b.pdf", "c.pdf", "d.pdf"])
                library.openFolder("file://" + base)
                tryVerify(() => pane.allCount === 3, 10000)
                tryVerify(() => treeRows().length === 3)
                ownEntries()
            }
            const tick = name => child("tick", row(name))
            mouseClick(tick("c.pdf"))
            compare(pane.selectedList(), [base + "/c.pdf"])

            // Folders sort above the files, each moving them down a row.
            for (const folder of ["f", "a"]) {
                const before = pane.allCount
                verify(screensHelper.makeManyPdfs(base, folder, 1).length > 0)
                tryVerify(() => pane.allCount === before + 1, 10000)
                tryVerify(() => treeRows().length === before + 1 && row(folder).count === 1, 10000)
                ownEntries()
                compare(tick("b.pdf").checkState, Qt.Unchecked)
                compare(tick("c.pdf").checkState, Qt.Checked)
                compare(tick("d.pdf").checkState, Qt.Unchecked)
            }
            mouseClick(row("b.pdf"))
            compare(chosenSpy.count, 1)
            compare(chosenSpy.signalArguments[0][0], "file://" + base + "/b.pdf")
        }

        // Ticking a path twice counts once; the list keeps the ticking order.
        function test_selectionCountsNetChanges() {
            pane.selectPaths(["/b", "/a"], true)
            pane.selectPaths(["/a", "/c"], true)
            compare(pane.selectedCount, 3)
            compare(pane.selectedList(), ["/b", "/a", "/c"])
            pane.selectPaths(["/a", "/z"], false)
            compare(pane.selectedCount, 2)
            compare(pane.selectedList(), ["/b", "/c"])
        }

        function test_clicksOpenFilesAndToggleFolders() {
            openAndCount()
            const sub = row("sub")
            mouseClick(sub)
            tryVerify(() => sub.expanded)
            compare(chosenSpy.count, 0)
            mouseClick(sub)
            tryVerify(() => !sub.expanded)
            mouseClick(row("a.pdf"))
            compare(chosenSpy.count, 1)
            compare(chosenSpy.signalArguments[0][0], "file://" + folder + "/a.pdf")
        }

        // Signed out nothing can be added, and the button says what is missing.
        function test_addNeedsAProjectYouCanWriteTo() {
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            openAndCount()
            pane.selectPaths([folder + "/a.pdf"], true)
            const action = child("folderActionButton")
            compare(action.text, "Add 1 →")
            verify(!action.enabled)
            compare(child("folderActionTip").text, "Sign in and pick a project you can write to")
        }

        function signInWithProject() {
            if (!auth.authenticated)
                verify(screensHelper.signIn("folders@example.org"))
            if (!projects.canWrite) {
                projects.createProject("Folder imports", "")
                tryVerify(() => projects.canWrite, 20000)
            }
        }

        // The ticked PDFs go into the project in one run; while it runs the
        // button cancels, and when it ends the selection is empty.
        function test_addImportsTheTickedPdfs() {
            signInWithProject()
            const fresh = screensHelper.makePdfFolder(["x.pdf", "inner/y.pdf", "z.pdf"])
            library.openFolder("file://" + fresh)
            tryVerify(() => pane.allCount === 3, 10000, "count " + pane.allCount + " in " + fresh + " open " + library.currentFolder)
            const before = libraryModel.count
            pane.selectPaths([fresh + "/x.pdf", fresh + "/inner/y.pdf"], true)
            const action = child("folderActionButton")
            verify(action.enabled)
            compare(child("folderActionTip").text, "Add the ticked PDFs to the current project's library and upload them")
            mouseClick(action)
            verify(importer.busy)
            compare(action.text, "Cancel")
            verify(action.enabled)
            verify(!child("folderAllButton").parent.visible)
            verify(!child("folderNoneButton").visible)
            // One count of the run, not the importer's and the pane's side by side.
            verify(/^Adding x\.pdf \(1\/2\)…$/.test(child("folderStatus").text), child("folderStatus").text)
            tryVerify(() => !importer.busy, 60000)
            compare(pane.selectedCount, 0)
            tryCompare(libraryModel, "count", before + 2)
            compare(action.text, "Add 0 →")
        }

        // What an import came to stays in the strip after the run, and every
        // file it left out is listed with why, until the reader closes it.
        function test_importReportsWhatItLeftOut() {
            signInWithProject()
            const fresh = screensHelper.makePdfFolder(["x.pdf"])
            verify(screensHelper.makeManyPdfs(fresh, "broken", 1).length > 0)
            library.openFolder("file://" + fresh)
            tryVerify(() => pane.allCount === 2, 10000)
            const action = child("folderActionButton")
            const status = child("folderStatus")
            const report = child("importReport")

            pane.selectPaths([fresh + "/x.pdf"], true)
            mouseClick(action)
            tryVerify(() => !importer.busy, 60000)
            compare(status.text, "Added 1, skipped 0, failed 0.")
            verify(!report.visible)

            pane.selectPaths([fresh + "/x.pdf", fresh + "/broken/f0.pdf"], true)
            mouseClick(action)
            tryVerify(() => !importer.busy, 60000)
            compare(status.text, "Added 0, skipped 1, failed 1.")
            verify(report.visible)
            const problems = findChild(report, "importProblems")
            compare(problems.count, 2)
            compare(problems.itemAt(0).text, "x.pdf: already in the library.")
            verify(problems.itemAt(1).text.startsWith("f0.pdf: "), problems.itemAt(1).text)

            mouseClick(child("importReportClose"))
            verify(!report.visible)
            compare(status.text, "Tick PDFs to add them to the library")
        }

        // Papers added while the server cannot be reached are added: the
        // report counts them so and lists none of them as not added, and
        // their PDFs go up with the first sync that reaches the server.
        function test_importWhileOfflineReportsThePapersAdded() {
            signInWithProject()
            const fresh = screensHelper.makePdfFolder(["offline-a.pdf", "offline-b.pdf"])
            library.openFolder("file://" + fresh)
            tryVerify(() => pane.allCount === 2, 10000)
            const status = child("folderStatus")
            const report = child("importReport")
            verify(screensHelper.setOnline(false))
            pane.selectPaths([fresh + "/offline-a.pdf", fresh + "/offline-b.pdf"], true)
            mouseClick(child("folderActionButton"))
            tryVerify(() => !importer.busy, 60000)
            compare(status.text, "Added 2, skipped 0, failed 0. 2 PDF(s) could not be uploaded yet; they are "
                    + "uploaded after a later sync that reaches the server.")
            verify(!report.visible)
            // Read whole, in a narrow pane too, once the strip has grown.
            tryVerify(() => !status.truncated, 5000)
            screensHelper.shoot(root.Window.window, "folder-offline-import")

            verify(screensHelper.setOnline(true))
            tryCompare(sync, "syncing", false, 20000)
            sync.syncNow()
            tryCompare(fileSync, "status", "Uploaded 2 PDF(s) that had not gone up when they were added.", 60000)
        }

        function test_cancelStopsTheRun() {
            signInWithProject()
            openAndCount()
            const before = libraryModel.count
            child("folderAllButton").clicked()
            compare(pane.selectedCount, 4)
            const action = child("folderActionButton")
            mouseClick(action)
            verify(importer.busy)
            mouseClick(action)
            tryVerify(() => !importer.busy, 60000)
            // A run left to finish would say how many it added.
            compare(importer.status, "Import cancelled.")
            verify(libraryModel.count < before + 4, "count " + libraryModel.count + " from " + before)
            compare(pane.selectedCount, 0)
        }

        function test_rowMenuActsOnTheRowsList() {
            openAndCount()
            const menu = child("folderRowMenu")
            // A sub-folder's count lands from the open folder's scan.
            tryVerify(() => row("sub").count === 2)
            mouseClick(row("sub"), 10, 10, Qt.RightButton)
            tryVerify(() => menu.opened)
            compare(child("folderMenuSelect", menu.contentItem).text, "Select all PDFs here")
            compare(child("folderMenuDeselect", menu.contentItem).text, "Deselect all PDFs here")
            compare(child("folderMenuAdd", menu.contentItem).enabled, pane.canImport)
            child("folderMenuSelect", menu.contentItem).triggered()
            compare(pane.selectedCount, 2)
            menu.close()
            tryVerify(() => !menu.visible)

            mouseClick(row("a.pdf"), 10, 10, Qt.RightButton)
            tryVerify(() => menu.opened)
            compare(child("folderMenuSelect", menu.contentItem).text, "Select this PDF")
            compare(child("folderMenuDeselect", menu.contentItem).text, "Deselect this PDF")
            menu.close()
            tryVerify(() => !menu.visible)
        }

        // A folder of exactly as many PDFs as the scan takes is counted whole
        // and can be selected whole.
        function test_folderAtTheLimitIsSelectedWhole() {
            const base = screensHelper.makePdfFolder([])
            const big = screensHelper.makeManyPdfs(base, "big", library.scanLimit)
            verify(big.length > 0)
            library.openFolder("file://" + base)
            tryVerify(() => pane.allCount === library.scanLimit, 60000, "count " + pane.allCount)
            verify(!pane.allTruncated)
            verify(child("folderAllButton").enabled)
            compare(pane.allTip(), "Select every PDF in this folder, subfolders included")
            const bigRow = row("big")
            tryCompare(bigRow, "count", library.scanLimit, 60000)
            verify(!bigRow.truncated)
            verify(child("tick", bigRow).enabled)
            mouseClick(child("folderAllButton"))
            compare(pane.selectedCount, library.scanLimit)
        }

        // A folder past the scan limit cannot be ticked or selected whole.
        function test_truncatedFolderRefusesWholeSelection() {
            const base = screensHelper.makePdfFolder([])
            const big = screensHelper.makeManyPdfs(base, "big", library.scanLimit + 1)
            verify(big.length > 0)
            library.openFolder("file://" + big.substring(0, big.lastIndexOf("/")))
            tryVerify(() => pane.allTruncated, 60000)
            verify(!child("folderAllButton").enabled)
            compare(pane.allTip(), "More than 20000 PDFs in this folder — too many to select in one go. Pick a subfolder instead.")
            const bigRow = row("big")
            tryVerify(() => bigRow.truncated, 60000)
            const tick = child("tick", bigRow)
            verify(tick.visible)
            verify(!tick.enabled)
            compare(library.pdfsToTick(bigRow.path, true).length, 0)
            const menu = child("folderRowMenu")
            mouseClick(bigRow, 60, 10, Qt.RightButton)
            tryVerify(() => menu.opened)
            const select = child("folderMenuSelect", menu.contentItem)
            compare(select.text, "Too many PDFs here to select at once")
            verify(!select.enabled)
            menu.close()
            tryVerify(() => !menu.visible)
        }
    }
}
