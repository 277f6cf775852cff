import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// A look-up in the metadata form of the real window, answered by the DOI
// resolver on this machine, fills the form only: Cancel leaves the item as
// the form found it (in the library, the paper's tab and the project) and
// lists nothing; Save stores what was found. A field the reader typed keeps
// her text, and the note under it says the look-up found another value.
Item {
    id: root
    width: 100
    height: 100

    SignalSpy {
        id: resolvedSpy
        target: metadata
        signalName: "resolved"
    }

    TestCase {
        name: "WindowMetadataLookup"
        when: windowShown

        readonly property string reader: "lookupwindow@example.org"
        readonly property string doi: "10.5555/sleep.spindles"
        property string projectId: ""
        property var window: null

        function initTestCase() {
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(reader), "signed in")
            tryCompare(auth, "userEmail", reader, 20000)
            projects.createProject("Look-up window", "")
            tryVerify(() => projects.currentName === "Look-up window" && projects.canWrite, 20000)
            projectId = projects.currentId
            verify(screensHelper.addDoiWork(doi, {
                "type": "paper-conference", "title": "Sleep spindles and the consolidation of memory",
                "container-title": "Proceedings of the Sleep Conference",
                "author": [{ "given": "Ann", "family": "Lee" }, { "given": "Bo", "family": "Chen" }],
                "issued": { "date-parts": [[2019, 3]] }, "DOI": doi,
                "abstract": "Spindles during sleep predict what is remembered." }))
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            settings.uiLanguage = "en"
            settings.grobidEnabled = true
            tabs.closeAll()
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function child(name, parentItem) {
            const found = findChild(parentItem, name)
            verify(found, name)
            return found
        }

        function libraryPane() {
            const slot = window.paneRow.pane("library")
            slot.visible = true
            tryVerify(() => slot.item !== null && slot.item.width > 0)
            return slot.item
        }

        function rowOf(pane, id) {
            const list = child("libraryPaperList", pane)
            let row = null
            tryVerify(() => {
                row = null
                for (let i = 0; i < list.count && !row; ++i) {
                    list.positionViewAtIndex(i, ListView.Contain)
                    const item = list.itemAtIndex(i)
                    if (item && item.itemId === id)
                        row = item
                }
                // The list shows once the pane has counted its papers.
                return row !== null && list.visible
            }, 20000)
            return row
        }

        // Opens the item's metadata form as the reader does, from its row's menu.
        function openForm(pane, id) {
            mouseClick(rowOf(pane, id), 20, 10, Qt.RightButton)
            const entry = child("editMetadataEntry", pane)
            tryVerify(() => entry.visible)
            entry.triggered()
            const dialog = child("metadataDialog", pane)
            tryVerify(() => dialog.opened)
            compare(dialog.itemId, id)
            return dialog
        }

        function pushed(id, title) {
            tryVerify(() => projects.unsyncedCount(projectId) === 0
                      && screensHelper.serverData(projectId, id).title === title, 20000, "the project holds " + title)
        }

        function activeTabName() {
            return tabs.count > 0 ? tabs.nameAt(tabs.activeIndex) : ""
        }

        function test_fetchFillsOnlyTheForm_data() {
            return [
                { tag: "cancel", language: "en", save: false,
                  note: "Found by the look-up: Proceedings of the Sleep Conference",
                  savedTitle: "Saved before: My notes on spindles", savedYear: "Saved before: 2011",
                  status: "Filled in from the look-up. Save stores it; Cancel leaves the item as it was." },
                { tag: "save, zh_CN", language: "zh_CN", save: true,
                  note: "查找到的值：Proceedings of the Sleep Conference",
                  savedTitle: "之前保存的：My notes on spindles", savedYear: "之前保存的：2011",
                  status: "已按查找结果填写。保存后写入条目；取消则条目保持原样。" },
            ]
        }
        function test_fetchFillsOnlyTheForm(data) {
            settings.uiLanguage = data.language
            const pane = libraryPane()
            const folder = screensHelper.makePdfFolder(["lookup.pdf"])
            verify(folder.length > 0)
            const url = "file://" + folder + "/lookup.pdf"
            const id = libraryModel.addPaper("lookup.pdf", "", url)
            verify(id.length > 0)

            // The reader types the title and the year and saves them.
            let dialog = openForm(pane, id)
            const field = name => child(name, dialog.contentItem)
            field("metadataTitle").text = "My notes on spindles"
            field("metadataYear").text = "2011"
            mouseClick(dialog.standardButton(Dialog.Save))
            tryVerify(() => !dialog.visible)
            pushed(id, "My notes on spindles")
            tabs.openPaper(url)
            tryCompare(tabs, "count", 1, 20000)
            tryVerify(() => activeTabName() === "My notes on spindles", 20000)

            // She types a source, pastes a DOI and fetches.
            dialog = openForm(pane, id)
            compare(field("metadataTitle").text, "My notes on spindles")
            field("metadataSource").text = "My reading group"
            field("metadataIdentifier").text = "  https://doi.org/" + doi + "  "
            resolvedSpy.clear()
            mouseClick(field("metadataFetch"))
            tryCompare(resolvedSpy, "count", 1, 20000)
            compare(resolvedSpy.signalArguments[0][0], id)
            compare(resolvedSpy.signalArguments[0][1], true)
            compare(field("metadataTitle").text, "Sleep spindles and the consolidation of memory")
            compare(field("metadataYear").text, "2019")
            compare(field("metadataAuthors").text, "Ann Lee, Bo Chen")
            compare(field("metadataDoi").text, doi)
            compare(field("metadataSource").text, "My reading group")
            const note = field("metadataSourceNote")
            verify(note.visible)
            compare(note.text, data.note)
            compare(field("metadataStatus").text, data.status)
            // The saved title and year the look-up replaced are named under
            // their fields; the item had no authors to replace.
            compare(field("metadataTitleNote").text, data.savedTitle)
            compare(field("metadataYearNote").text, data.savedYear)
            verify(!field("metadataAuthorsNote").visible)
            // Nothing is stored before the reader decides.
            compare(libraryModel.itemFields(id).title, "My notes on spindles")
            screensHelper.shoot(window, "metadata-after-fetch-" + data.language)

            mouseClick(dialog.standardButton(data.save ? Dialog.Save : Dialog.Cancel))
            tryVerify(() => !dialog.visible)
            const title = data.save ? "Sleep spindles and the consolidation of memory" : "My notes on spindles"
            const year = data.save ? 2019 : 2011
            const stored = libraryModel.itemFields(id)
            compare(stored.title, title)
            compare(stored.year, year)
            compare(stored.publication, data.save ? "My reading group" : undefined)
            compare(stored.abstract, data.save ? "Spindles during sleep predict what is remembered." : undefined)
            compare(stored.doi, data.save ? doi : undefined)
            const row = rowOf(pane, id)
            tryCompare(row, "title", title)
            compare(row.year, String(year))
            tryVerify(() => activeTabName() === title, 20000)
            pushed(id, title)
            compare(screensHelper.serverData(projectId, id).year, year)
            compare(sync.setAside.entries.filter(entry => entry.objectId === id).length, 0)
            verify(!child("setAsideStrip", pane).visible)

            // Opened again, the form shows the item as it is, with no word
            // of a look-up that filled it.
            dialog = openForm(pane, id)
            compare(field("metadataTitle").text, title)
            compare(field("metadataYear").text, String(year))
            verify(!field("metadataStatus").visible)
            verify(!field("metadataSourceNote").visible)
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // The reader's item: its title, authors and year typed and saved
        // earlier.
        function savedItem(name) {
            const folder = screensHelper.makePdfFolder([name])
            verify(folder.length > 0)
            const id = libraryModel.addPaper(name, "", "file://" + folder + "/" + name)
            verify(id.length > 0)
            verify(libraryModel.updateItem(id, { "title": "Hand-typed title", "creators": ["Ann Lee", "Bo Chen"],
                                                 "year": 2019 }))
            return id
        }

        function fetchInto(dialog, doiText) {
            const field = name => child(name, dialog.contentItem)
            field("metadataIdentifier").text = doiText
            resolvedSpy.clear()
            mouseClick(field("metadataFetch"))
            tryCompare(resolvedSpy, "count", 1, 20000)
            compare(resolvedSpy.signalArguments[0][1], true)
        }

        // A record fills only the fields it has; where its value replaces
        // one the item holds, the note under the field says so and Keep
        // puts the saved value back; Save stores what the form shows.
        function test_lookupFillsWhatTheRecordHas_data() {
            return [
                { tag: "editors, no author list", language: "en", doi: "10.5555/shape.editors",
                  csl: { "type": "book", "title": "Handbook of sleep", "DOI": "10.5555/shape.editors",
                         "editor": [{ "given": "Eve", "family": "Marsh" }], "issued": { "date-parts": [[2020]] } },
                  shown: { title: "Handbook of sleep", authors: "Ann Lee, Bo Chen", year: "2020" },
                  notes: { title: "Saved before: Hand-typed title", authors: "", year: "Saved before: 2019" },
                  keep: "", stored: { title: "Handbook of sleep", creators: ["Ann Lee", "Bo Chen"], year: 2020 } },
                { tag: "year as text", language: "en", doi: "10.5555/shape.yeartext",
                  csl: { "title": "Spindle record", "author": [{ "given": "Cy", "family": "Diaz" }],
                         "issued": { "date-parts": [["2021", "3"]] } },
                  shown: { title: "Spindle record", authors: "Cy Diaz", year: "2021" },
                  notes: { title: "Saved before: Hand-typed title", authors: "Saved before: Ann Lee, Bo Chen",
                           year: "Saved before: 2019" },
                  keep: "metadataTitleNote",
                  stored: { title: "Hand-typed title", creators: ["Cy Diaz"], year: 2021 } },
                { tag: "no title, zh_CN", language: "zh_CN", doi: "10.5555/shape.notitle",
                  csl: { "author": [{ "given": "Cy", "family": "Diaz" }], "issued": { "date-parts": [[2019]] } },
                  shown: { title: "Hand-typed title", authors: "Cy Diaz", year: "2019" },
                  notes: { title: "", authors: "之前保存的：Ann Lee, Bo Chen", year: "" },
                  keep: "", stored: { title: "Hand-typed title", creators: ["Cy Diaz"], year: 2019 } },
            ]
        }
        function test_lookupFillsWhatTheRecordHas(data) {
            settings.uiLanguage = data.language
            verify(screensHelper.addDoiWork(data.doi, data.csl))
            const pane = libraryPane()
            const id = savedItem("shape.pdf")
            const dialog = openForm(pane, id)
            const field = name => child(name, dialog.contentItem)
            fetchInto(dialog, data.doi)

            compare(field("metadataTitle").text, data.shown.title)
            compare(field("metadataAuthors").text, data.shown.authors)
            compare(field("metadataYear").text, data.shown.year)
            const notes = { title: "metadataTitleNote", authors: "metadataAuthorsNote", year: "metadataYearNote" }
            for (const key in notes) {
                const note = field(notes[key])
                compare(note.visible ? note.text : "", data.notes[key], key)
                compare(field(notes[key] + "Keep").visible, data.notes[key].length > 0, key + " keep")
            }
            if (data.tag === "year as text")
                screensHelper.shoot(window, "metadata-saved-before")
            if (data.keep.length > 0) {
                // The notes came with the answer: the form's layout places
                // them at its next polish, and a click before it misses.
                waitForRendering(dialog.contentItem)
                mouseClick(field(data.keep + "Keep"))
                compare(field("metadataTitle").text, "Hand-typed title")
                tryVerify(() => !field(data.keep).visible)
            }
            mouseClick(dialog.standardButton(Dialog.Save))
            tryVerify(() => !dialog.visible)
            const stored = libraryModel.itemFields(id)
            compare(stored.title, data.stored.title)
            compare(stored.creators, data.stored.creators)
            compare(stored.year, data.stored.year)
        }

        // A title she typed and has not saved stays hers after Fetch; the
        // one found is shown beside it, and Use takes it, with hers kept to
        // be put back. Save stores what the field shows.
        function test_foundValueBesideTheTypedOne_data() {
            return [
                { tag: "take the found title", language: "en", use: true, putBack: false,
                  found: "Found by the look-up: Sleep spindles and the consolidation of memory",
                  typed: "You had typed: My own title", stored: "Sleep spindles and the consolidation of memory" },
                { tag: "take it, then put hers back", language: "en", use: true, putBack: true,
                  found: "Found by the look-up: Sleep spindles and the consolidation of memory",
                  typed: "You had typed: My own title", stored: "My own title" },
                { tag: "keep hers, zh_CN", language: "zh_CN", use: false, putBack: false,
                  found: "查找到的值：Sleep spindles and the consolidation of memory",
                  typed: "", stored: "My own title" },
            ]
        }
        function test_foundValueBesideTheTypedOne(data) {
            settings.uiLanguage = data.language
            verify(screensHelper.addDoiWork(doi, { "title": "Sleep spindles and the consolidation of memory" }))
            const pane = libraryPane()
            const id = savedItem("typed.pdf")
            const dialog = openForm(pane, id)
            const field = name => child(name, dialog.contentItem)
            field("metadataTitle").text = "My own title"
            fetchInto(dialog, doi)

            compare(field("metadataTitle").text, "My own title")
            const note = field("metadataTitleNote")
            tryVerify(() => note.visible)
            compare(note.text, data.found)
            const use = field("metadataTitleNoteUse")
            verify(use.visible)
            verify(!field("metadataTitleNoteKeep").visible)
            if (data.tag === "take the found title")
                screensHelper.shoot(window, "metadata-found-beside-typed")
            if (data.use) {
                waitForRendering(dialog.contentItem)
                mouseClick(use)
                compare(field("metadataTitle").text, "Sleep spindles and the consolidation of memory")
                tryCompare(note, "text", data.typed)
                verify(!use.visible)
                const keep = field("metadataTitleNoteKeep")
                verify(keep.visible)
                if (data.putBack) {
                    waitForRendering(dialog.contentItem)
                    mouseClick(keep)
                    compare(field("metadataTitle").text, "My own title")
                }
            }
            mouseClick(dialog.standardButton(Dialog.Save))
            tryVerify(() => !dialog.visible)
            compare(libraryModel.itemFields(id).title, data.stored)
        }

        // The identifier of a look-up she cancelled is not kept: typing into
        // the box reopened starts a new one.
        function test_identifierBoxStartsEmpty() {
            verify(screensHelper.addDoiWork(doi, { "title": "Sleep spindles and the consolidation of memory" }))
            const pane = libraryPane()
            const id = savedItem("cancelled.pdf")
            let dialog = openForm(pane, id)
            fetchInto(dialog, doi)
            mouseClick(dialog.standardButton(Dialog.Cancel))
            tryVerify(() => !dialog.visible)
            dialog = openForm(pane, id)
            compare(child("metadataIdentifier", dialog.contentItem).text, "")
            compare(child("metadataTitle", dialog.contentItem).text, "Hand-typed title")
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // "+ Add" looks up the first page of a paper it adds, and writes
        // nothing over a paper already in the library: it says so.
        function test_addLooksUpOnlyANewPaper() {
            // Split by the built-in splitter, with no segmentation service.
            settings.grobidEnabled = false
            const addDoi = "10.5555/first.page"
            verify(screensHelper.addDoiWork(addDoi, { "title": "Record title", "issued": { "date-parts": [[2015]] },
                                                      "author": [{ "literal": "Record Author" }] }))
            const pane = libraryPane()
            const addButton = child("libraryAddButton", pane)
            const openAndWait = path => {
                tabs.openPaper("file://" + path)
                tryCompare(paperController, "status", PaperController.Ready, 20000)
                // The first page's text, split into paragraphs as the reader
                // does, is where the look-up finds the DOI.
                if (paperController.blockCount === 0)
                    paperController.rebuildBlocks()
                tryVerify(() => paperController.blockCount > 0 && !paperController.extracting, 20000)
                verify(paperController.headText(6000).indexOf(addDoi) >= 0)
            }

            // A new paper: its first page's DOI is looked up and fills it.
            const fresh = screensHelper.makePaperPdf("fresh.pdf", "https://doi.org/" + addDoi)
            verify(fresh.length > 0)
            openAndWait(fresh)
            tryVerify(() => addButton.enabled, 20000)
            resolvedSpy.clear()
            mouseClick(addButton)
            tryCompare(resolvedSpy, "count", 1, 20000)
            const added = resolvedSpy.signalArguments[0][0]
            compare(libraryModel.itemFields(added).title, "Record title")
            compare(libraryModel.itemFields(added).year, 2015)
            verify(!child("libraryAddNotice", pane).visible)

            // A paper in the library already (listed by its file) that the
            // reader corrected: Add finds it and writes nothing over it.
            const known = screensHelper.makePaperPdf("known.pdf", "https://doi.org/" + addDoi)
            const id = libraryModel.addPaper("known.pdf", "", "file://" + known)
            verify(libraryModel.updateItem(id, { "title": "Hand-typed title", "creators": ["Ann Lee"], "year": 2019 }))
            openAndWait(known)
            tryVerify(() => addButton.enabled, 20000)
            resolvedSpy.clear()
            mouseClick(addButton)
            verify(!metadata.busy)
            const notice = child("libraryAddNotice", pane)
            tryVerify(() => notice.visible)
            compare(notice.text, "This paper is already in the library; nothing was changed.")
            compare(resolvedSpy.count, 0)
            const fields = libraryModel.itemFields(id)
            compare(fields.title, "Hand-typed title")
            compare(fields.creators, ["Ann Lee"])
            compare(fields.year, 2019)
        }
    }
}
