import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 900
    height: 800

    MetadataDialog {
        id: metadataDialog
    }
    MembersDialog {
        id: membersDialog
    }
    ProjectSettingsDialog {
        id: settingsDialog
    }

    TextMetrics {
        id: placeholderMetrics
    }

    SignalSpy {
        id: resolvedSpy
        target: metadata
        signalName: "resolved"
    }

    TestCase {
        id: testCase
        name: "LibraryDialogs"
        when: windowShown

        readonly property string owner: "owner@example.org"
        property string projectId

        function initTestCase() {
            for (const email of ["bob@example.org", "carol@example.org", "dan@example.org"])
                screensHelper.addUser(email)
            signInAs(owner)
            projects.createProject("Dialogs", "First description")
            // An earlier test file's project may still be current.
            tryVerify(() => projects.currentName === "Dialogs" && projects.currentRole === "owner", 20000)
            projectId = projects.currentId
        }

        function cleanup() {
            screensHelper.failRequestsWith(0)
            for (const dialog of [metadataDialog, membersDialog, settingsDialog, child("deleteConfirmDialog", settingsDialog)]) {
                dialog.close()
                tryVerify(() => !dialog.visible)
            }
        }

        function signInAs(email) {
            if (auth.authenticated && auth.userEmail === email)
                return
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(email), "signed in as " + email)
            tryVerify(() => auth.userEmail === email, 20000)
            if (projectId.length > 0) {
                tryVerify(() => projects.list.some(p => p.id === projectId), 20000)
                projects.selectProject(projectId)
                tryCompare(projects, "currentId", projectId)
            }
        }

        function child(name, parentItem) {
            const found = findChild(parentItem, name)
            verify(found, name)
            return found
        }

        function openDialog(dialog) {
            dialog.open()
            tryVerify(() => dialog.opened)
        }

        function memberRow(email) {
            const list = child("memberList", membersDialog.contentItem)
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && child("memberEmail", item).text === email)
                    return item
            }
            return null
        }

        // ---- Members

        function test_ownerInvitesChangesRolesAndRemoves() {
            signInAs(owner)
            projects.refreshMembers()
            openDialog(membersDialog)
            compare(membersDialog.title, "Members — Dialogs")
            const content = membersDialog.contentItem
            verify(child("inviteRow", content).visible)
            const button = child("inviteButton", content)
            const field = child("inviteEmail", content)
            // The placeholder is read in full, the condition stands beside it.
            placeholderMetrics.font = field.font
            placeholderMetrics.text = field.placeholderText
            verify(placeholderMetrics.advanceWidth <= field.width - field.leftPadding - field.rightPadding,
                   field.placeholderText)
            verify(child("inviteHint", content).visible)
            verify(!button.enabled)
            // Sent as typed: a single blank is something to send.
            field.text = " "
            verify(button.enabled)
            field.text = "bob@example.org"
            compare(child("inviteRole", content).currentText, "Editor")
            mouseClick(button)
            tryVerify(() => memberRow("bob@example.org") !== null, 20000)
            compare(field.text, "")
            compare(screensHelper.serverRole(projectId, "bob@example.org"), "editor")

            const bob = memberRow("bob@example.org")
            const roleBox = child("memberRole", bob)
            verify(roleBox.enabled)
            compare(roleBox.currentText, "Editor")
            roleBox.currentIndex = 2
            roleBox.activated(2)
            tryVerify(() => screensHelper.serverRole(projectId, "bob@example.org") === "viewer", 20000)

            mouseClick(child("memberRemove", memberRow("bob@example.org")))
            tryVerify(() => memberRow("bob@example.org") === null, 20000)
            compare(screensHelper.serverRole(projectId, "bob@example.org"), "")
        }

        function test_refusedInviteShowsTheServersMessage() {
            signInAs(owner)
            projects.refreshMembers()
            openDialog(membersDialog)
            const content = membersDialog.contentItem
            child("inviteEmail", content).text = "<b>not an address</b>"
            mouseClick(child("inviteButton", content))
            const status = child("inviteStatus", content)
            tryVerify(() => status.visible, 20000)
            compare(status.text, "That is not an e-mail address")
            // Refused: the address stays to be corrected.
            compare(child("inviteEmail", content).text, "<b>not an address</b>")
            compare(status.textFormat, Text.PlainText)
        }

        // The owner's own role changed on the server (by another owner)
        // reaches open dialogs at once.
        function test_nonOwnersOnlySeeTheList_data() {
            return [
                { tag: "viewer", role: "viewer" },
                { tag: "editor", role: "editor" },
            ]
        }
        function test_nonOwnersOnlySeeTheList(data) {
            signInAs(owner)
            projects.refreshMembers()
            openDialog(membersDialog)
            const content = membersDialog.contentItem
            tryVerify(() => memberRow(owner) !== null, 20000)
            verify(child("inviteRow", content).visible)
            verify(child("memberRole", memberRow(owner)).enabled)

            screensHelper.setServerRole(projectId, owner, data.role)
            projects.refresh()
            projects.refreshMembers()
            tryCompare(projects, "currentRole", data.role, 20000)
            verify(!child("inviteRow", content).visible)
            tryVerify(() => memberRow(owner) !== null
                      && child("memberRole", memberRow(owner)).currentText === (data.role === "viewer" ? "Viewer" : "Editor"), 20000)
            const row = memberRow(owner)
            verify(!child("memberRole", row).enabled)
            verify(!child("memberRemove", row).enabled)
            membersDialog.close()
            tryVerify(() => !membersDialog.visible)

            // Neither can delete the project; a viewer cannot change it either.
            openDialog(settingsDialog)
            const settings = settingsDialog.contentItem
            verify(!child("dangerZone", settings).visible)
            const viewer = data.role === "viewer"
            compare(child("viewOnlyNote", settings).visible, viewer)
            compare(child("projectNameField", settings).enabled, !viewer)
            compare(child("projectDescriptionField", settings).enabled, !viewer)
            child("projectDescriptionField", settings).text = "changed"
            compare(child("projectSaveButton", settings).enabled, !viewer)
            settingsDialog.close()
            tryVerify(() => !settingsDialog.visible)

            screensHelper.setServerRole(projectId, owner, "owner")
            projects.refresh()
            tryCompare(projects, "currentRole", "owner", 20000)
        }

        // ---- Project settings

        function test_saveNeedsAChange_data() {
            return [
                { tag: "nothing changed", name: "Dialogs", description: "First description", enabled: false },
                { tag: "description only", name: "Dialogs", description: "Other", enabled: true },
                { tag: "name only", name: "Dialogs 2", description: "First description", enabled: true },
                { tag: "blank name", name: "   ", description: "Other", enabled: false },
                { tag: "name with blanks around", name: "  Dialogs  ", description: "First description", enabled: false },
            ]
        }
        function test_saveNeedsAChange(data) {
            signInAs(owner)
            openDialog(settingsDialog)
            const content = settingsDialog.contentItem
            compare(child("projectNameField", content).text, "Dialogs")
            compare(child("projectDescriptionField", content).text, "First description")
            child("projectNameField", content).text = data.name
            child("projectDescriptionField", content).text = data.description
            compare(child("projectSaveButton", content).enabled, data.enabled)
        }

        function test_renameSavesAndCloses() {
            signInAs(owner)
            openDialog(settingsDialog)
            const content = settingsDialog.contentItem
            const name = child("projectNameField", content)
            verify(name.activeFocus)
            name.text = "  Renamed  "
            child("projectDescriptionField", content).text = "New words "
            keyClick(Qt.Key_Return)
            tryVerify(() => !settingsDialog.visible)
            tryCompare(projects, "currentName", "Renamed", 20000)
            tryVerify(() => projects.descriptionOf(projectId) === "New words ", 20000)
            // The next opening shows the stored values; put the old ones back.
            openDialog(settingsDialog)
            compare(name.text, "Renamed")
            name.text = "Dialogs"
            child("projectDescriptionField", content).text = "First description"
            mouseClick(child("projectSaveButton", content))
            tryCompare(projects, "currentName", "Dialogs", 20000)
        }

        function test_deleteNeedsTheExactName_data() {
            return [
                { tag: "exact", typed: "Dialogs", enabled: true },
                { tag: "blanks around", typed: "  Dialogs ", enabled: true },
                { tag: "other case", typed: "dialogs", enabled: false },
                { tag: "prefix", typed: "Dialog", enabled: false },
                { tag: "empty", typed: "", enabled: false },
            ]
        }
        function test_deleteNeedsTheExactName(data) {
            signInAs(owner)
            openDialog(settingsDialog)
            verify(child("dangerZone", settingsDialog.contentItem).visible)
            mouseClick(child("projectDeleteButton", settingsDialog.contentItem))
            const confirm = child("deleteConfirmDialog", settingsDialog)
            tryVerify(() => confirm.opened)
            const field = child("deleteConfirmField", confirm.contentItem)
            compare(field.text, "")
            compare(field.placeholderText, "Dialogs")
            compare(child("deleteQuestion", confirm.contentItem).text,
                    "\"Dialogs\" and everything in it will be permanently deleted, for every member of the project.")
            field.text = data.typed
            compare(child("deleteConfirmButton", confirm.contentItem).enabled, data.enabled)
            mouseClick(child("deleteCancelButton", confirm.contentItem))
            tryVerify(() => !confirm.visible)
            verify(settingsDialog.visible)
        }

        // The warning line counts the local changes the deletion would lose,
        // taken when the confirmation opens.
        function test_unsyncedChangesAreWarnedOf() {
            signInAs(owner)
            // The server refuses every request meanwhile, so no push lands
            // between counting the changes and the confirmation reading them.
            screensHelper.failRequestsWith(503)
            openDialog(settingsDialog)
            mouseClick(child("projectDeleteButton", settingsDialog.contentItem))
            const confirm = child("deleteConfirmDialog", settingsDialog)
            tryVerify(() => confirm.opened)
            const warning = child("unsyncedWarning", confirm.contentItem)
            compare(warning.visible, projects.unsyncedCount(projectId) > 0)
            confirm.close()
            tryVerify(() => !confirm.visible)
            settingsDialog.close()
            tryVerify(() => !settingsDialog.visible)

            libraryModel.addPaper("Not yet pushed", "", "")
            const pending = projects.unsyncedCount(projectId)
            verify(pending > 0)
            openDialog(settingsDialog)
            mouseClick(child("projectDeleteButton", settingsDialog.contentItem))
            tryVerify(() => confirm.opened)
            verify(warning.visible)
            compare(warning.text, "%1 local change(s) have not been synced yet and will be lost.".arg(pending))
        }

        // ---- Metadata

        function newItem(fields) {
            signInAs(owner)
            const id = libraryModel.addPaper("Paper " + Math.random(), "", "")
            verify(id.length > 0)
            if (fields)
                verify(libraryModel.updateItem(id, fields))
            return id
        }

        function field(name) {
            return child(name, metadataDialog.contentItem)
        }

        // The type shown for an unknown code is not one the reader chose: it
        // is saved only when the reader picks a type.
        function test_unknownTypeOpensAsJournalArticle() {
            const id = newItem({ "itemType": "manuscript", "abstract": "Kept as it is." })
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            compare(field("metadataType").currentText, "Journal article")
            field("metadataTitle").text = "Retitled"
            metadataDialog.accept()
            let stored = libraryModel.itemFields(id)
            compare(stored.itemType, "manuscript")
            compare(stored.title, "Retitled")
            compare(stored.abstract, "Kept as it is.")
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            field("metadataType").currentIndex = 2
            metadataDialog.accept()
            stored = libraryModel.itemFields(id)
            compare(stored.itemType, "preprint")
        }

        // Save sends only the fields the reader changed since the form was
        // loaded. Another member's change that reaches the item while the
        // form is open (written here as a pull writes it, under the open
        // form) stays, and the fields the form showed empty stay missing.
        function test_saveSendsOnlyWhatTheReaderChanged_data() {
            return [
                { tag: "untouched empty fields", meanwhile: {}, edit: { metadataTitle: "Mine" },
                  stored: { title: "Mine" } },
                { tag: "a title changed under the open form", meanwhile: { title: "Ann's title" },
                  edit: { metadataYear: "2020" }, stored: { title: "Ann's title", year: 2020 } },
                { tag: "an empty Source filled under the open form", meanwhile: { publication: "IEEE Access" },
                  edit: { metadataTitle: "Mine" }, stored: { title: "Mine", publication: "IEEE Access" } },
                { tag: "authors and tags changed under the open form", meanwhile: { creators: ["Ann"], tags: ["t"] },
                  edit: { metadataDoi: "10.1/x" }, stored: { creators: ["Ann"], tags: ["t"], doi: "10.1/x" } },
                { tag: "nothing changed", meanwhile: { title: "Ann's title" }, edit: {},
                  stored: { title: "Ann's title" } },
            ]
        }
        function test_saveSendsOnlyWhatTheReaderChanged(data) {
            // A fresh paper: none of the bibliographic fields but its type
            // and title.
            const id = newItem()
            const before = libraryModel.itemFields(id)
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            if (Object.keys(data.meanwhile).length > 0)
                verify(libraryModel.updateItem(id, data.meanwhile))
            for (const name in data.edit)
                field(name).text = data.edit[name]
            metadataDialog.accept()
            const expected = Object.assign({}, before, data.stored)
            const stored = libraryModel.itemFields(id)
            compare(Object.keys(stored).sort(), Object.keys(expected).sort())
            // When each value was written is the store's, not the form's.
            for (const key in expected) {
                if (key !== "writtenAt")
                    compare(stored[key], expected[key], key)
            }
        }

        function test_formLoadsAndSaves_data() {
            return [
                { tag: "plain", year: "2021", authors: "Ada Lovelace, Alan Turing", storedYear: 2021,
                  storedAuthors: ["Ada Lovelace", "Alan Turing"] },
                { tag: "year with letters", year: "1999b", authors: "Ada Lovelace", storedYear: 1999,
                  storedAuthors: ["Ada Lovelace"] },
                { tag: "cleared year keeps the stored one", year: "", authors: "A,, B ,", storedYear: 2010,
                  storedAuthors: ["A", "B"] },
                { tag: "no number", year: "n.d.", authors: " , ", storedYear: 2010, storedAuthors: [] },
            ]
        }
        function test_formLoadsAndSaves(data) {
            const id = newItem({ "itemType": "preprint", "title": "<b>Bold</b> claims", "year": 2010,
                                 "creators": ["X Y"], "tags": ["t1", "t2"], "doi": "10.1/abc" })
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            compare(field("metadataType").currentText, "Preprint")
            compare(field("metadataTitle").text, "<b>Bold</b> claims")
            compare(field("metadataYear").text, "2010")
            compare(field("metadataAuthors").text, "X Y")
            compare(field("metadataTags").text, "t1, t2")
            compare(field("metadataDoi").text, "10.1/abc")
            field("metadataYear").text = data.year
            field("metadataAuthors").text = data.authors
            field("metadataTags").text = "a, , b"
            field("metadataSource").text = "Journal of Tests"
            field("metadataType").currentIndex = 3
            metadataDialog.accept()
            const stored = libraryModel.itemFields(id)
            compare(stored.year, data.storedYear)
            compare(stored.creators, data.storedAuthors)
            compare(stored.tags, ["a", "b"])
            compare(stored.publication, "Journal of Tests")
            compare(stored.itemType, "book")
            compare(stored.title, "<b>Bold</b> claims")
        }

        function test_cancelWritesNothing() {
            const id = newItem({ "title": "Before" })
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            field("metadataTitle").text = "After"
            keyClick(Qt.Key_Escape)
            tryVerify(() => !metadataDialog.visible)
            compare(libraryModel.itemFields(id).title, "Before")
        }

        // Only the answer to this opening's own Fetch fills the form: not one
        // for another item, not one the form did not ask for (a Fetch of an
        // opening cancelled since), not a stray one after its Fetch ended.
        function test_onlyTheFormsOwnFetchFillsIt() {
            verify(screensHelper.addDoiWork("10.5555/own.answer", {
                "type": "report", "title": "Own answer", "issued": { "date-parts": [[2004]] } }))
            const id = newItem({ "title": "As stored" })
            const other = newItem()
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            const fetchButton = field("metadataFetch")
            const identifier = field("metadataIdentifier")
            identifier.text = "   "
            verify(!fetchButton.enabled)
            metadata.found(id, { "title": "Not asked for", "year": 1999 })
            compare(field("metadataTitle").text, "As stored")
            compare(field("metadataYear").text, "")

            identifier.text = "10.5555/unknown.work"
            resolvedSpy.clear()
            mouseClick(fetchButton)
            tryCompare(resolvedSpy, "count", 1, 20000)
            compare(resolvedSpy.signalArguments[0][1], false)
            metadata.found(id, { "title": "After the end", "year": 1999 })
            compare(field("metadataTitle").text, "As stored")

            identifier.text = "10.5555/own.answer"
            resolvedSpy.clear()
            mouseClick(fetchButton)
            metadata.found(other, { "title": "For another item" })
            compare(field("metadataTitle").text, "As stored")
            tryCompare(resolvedSpy, "count", 1, 20000)
            compare(resolvedSpy.signalArguments[0][0], id)
            compare(resolvedSpy.signalArguments[0][1], true)
            compare(field("metadataTitle").text, "Own answer")
            compare(field("metadataYear").text, "2004")
            compare(field("metadataType").currentText, "Report")
        }

        // A look-up through the Fetch row, answered by the DOI resolver,
        // fills the form only. What the reader typed before it (tags, a
        // source) stays, with what the look-up found under it; the fields
        // left as loaded take the answer. Save stores the form with what the
        // look-up found that the form does not show.
        function test_lookupKeepsWhatTheReaderTyped() {
            verify(screensHelper.addDoiWork("10.5555/kept.typing", {
                "type": "article-journal", "title": "Looked-up title", "container-title": "Looked-up Journal",
                "author": [{ "given": "Ada", "family": "Lovelace" }], "issued": { "date-parts": [[2019]] },
                "DOI": "10.5555/kept.typing", "abstract": "Looked-up abstract." }))
            const id = newItem({ "title": "Before the look-up" })
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            field("metadataTags").text = "mine, typed"
            field("metadataSource").text = "My Journal"
            field("metadataIdentifier").text = "10.5555/kept.typing"
            resolvedSpy.clear()
            mouseClick(field("metadataFetch"))
            tryCompare(resolvedSpy, "count", 1, 20000)
            compare(resolvedSpy.signalArguments[0][1], true, "the look-up found the work")
            compare(field("metadataTitle").text, "Looked-up title")
            compare(field("metadataAuthors").text, "Ada Lovelace")
            compare(field("metadataYear").text, "2019")
            compare(field("metadataTags").text, "mine, typed")
            compare(field("metadataSource").text, "My Journal")
            compare(field("metadataSourceNote").text, "Found by the look-up: Looked-up Journal")
            // The stored title it replaces is named, to be kept if she wants.
            compare(field("metadataTitleNote").text, "Saved before: Before the look-up")
            compare(field("metadataStatus").text,
                    "Filled in from the look-up. Save stores it; Cancel leaves the item as it was.")
            let stored = libraryModel.itemFields(id)
            compare(stored.title, "Before the look-up")
            compare(stored.abstract, undefined)

            metadataDialog.accept()
            stored = libraryModel.itemFields(id)
            compare(stored.tags, ["mine", "typed"])
            compare(stored.publication, "My Journal")
            compare(stored.title, "Looked-up title")
            compare(stored.creators, ["Ada Lovelace"])
            compare(stored.year, 2019)
            compare(stored.doi, "10.5555/kept.typing")
            compare(stored.itemType, "journalArticle")
            compare(stored.abstract, "Looked-up abstract.")
            compare(stored.csljson.DOI, "10.5555/kept.typing")
            compare(sync.setAside.entries.filter(entry => entry.objectId === id).length, 0)
        }

        function test_failedFetchKeepsTheFormAndShowsWhy() {
            const id = newItem({ "title": "Stays" })
            metadataDialog.openFor(id)
            tryVerify(() => metadataDialog.opened)
            field("metadataTitle").text = "Typed"
            field("metadataIdentifier").text = "certainly not an identifier"
            mouseClick(field("metadataFetch"))
            const status = field("metadataStatus")
            tryVerify(() => status.visible)
            compare(status.text, "Unrecognised identifier.")
            compare(field("metadataTitle").text, "Typed")
            // The next opening starts with an empty identifier box: typing
            // there starts a new identifier.
            metadataDialog.close()
            tryVerify(() => !metadataDialog.visible)
            metadataDialog.openFor(id)
            compare(field("metadataIdentifier").text, "")
        }

        // A lookup's message shows in its own item's form only (an import's
        // lookups that found nothing say nothing about another paper), and
        // only until that item's next lookup.
        function test_lookupMessageStaysWithItsItem() {
            const looked = newItem()
            const other = newItem()
            metadata.autoFillFromText(looked, "A first page without any identifier.")
            metadataDialog.openFor(other)
            tryVerify(() => metadataDialog.opened)
            const status = field("metadataStatus")
            verify(!status.visible)
            metadataDialog.close()
            tryVerify(() => !metadataDialog.visible)
            metadataDialog.openFor(looked)
            tryVerify(() => metadataDialog.opened)
            verify(status.visible)
            compare(status.text, "No DOI/arXiv id found; fill manually.")
            metadata.autoFillFromText(other, "Nothing here either.")
            metadata.resolveIdentifier(other, "not an id")
            compare(status.text, "No DOI/arXiv id found; fill manually.")
            field("metadataIdentifier").text = "still not an id"
            mouseClick(field("metadataFetch"))
            tryCompare(status, "text", "Unrecognised identifier.")
        }
    }
}
