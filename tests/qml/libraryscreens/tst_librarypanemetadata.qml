import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 400
    height: 700

    LibraryPane {
        id: pane
        anchors.fill: parent
    }

    TestCase {
        name: "LibraryPaneMetadata"
        when: windowShown

        function initTestCase() {
            verify(screensHelper.signIn("pane@example.org"))
            projects.createProject("Pane metadata", "")
            // An earlier test file's project may still be current and writable.
            tryVerify(() => projects.currentName === "Pane metadata" && projects.canWrite, 20000)
        }

        function child(name, parentItem) {
            const found = findChild(parentItem || pane, name)
            verify(found, name)
            return found
        }

        // Opens the pane's metadata dialog from the row menu of the item.
        function editFromRowMenu(id) {
            const list = child("libraryPaperList")
            let row = null
            tryVerify(() => {
                row = null
                for (let i = 0; i < list.count && !row; ++i) {
                    const item = list.itemAtIndex(i)
                    if (item && item.itemId === id)
                        row = item
                }
                return row !== null
            })
            mouseClick(row, 20, 10, Qt.RightButton)
            const entry = child("editMetadataEntry")
            tryVerify(() => entry.visible)
            compare(entry.text, "Edit metadata")
            entry.triggered()
            const dialog = child("metadataDialog")
            tryVerify(() => dialog.opened)
            compare(dialog.itemId, id)
            return dialog
        }

        // The row menu opens the pane's one metadata dialog on that row's
        // item; a title longer than its field reads from its start.
        function test_rowMenuEditsTheRowsMetadata() {
            const title = "Row paper on a subject whose name runs on far past the width of the form's field"
            const id = libraryModel.addPaper(title, "", "")
            verify(id.length > 0)
            const dialog = editFromRowMenu(id)
            const field = child("metadataTitle", dialog.contentItem)
            compare(field.text, title)
            compare(field.cursorPosition, 0)
            dialog.close()
            tryVerify(() => !dialog.visible)
        }

        // Values stored while the form is open (a pull, another window): a
        // field the reader left takes the new value; one the reader changed
        // keeps what the reader typed and says under it what is stored now.
        // Saving over that value lists it among the edits not saved.
        function test_valuesStoredUnderTheOpenForm() {
            const id = libraryModel.addPaper("Loaded title", "", "")
            verify(libraryModel.updateItem(id, { "year": 2019, "tags": ["sleep"] }))
            const dialog = editFromRowMenu(id)
            const field = name => child(name, dialog.contentItem)
            field("metadataTitle").text = "My title"
            field("metadataTags").text = "sleep, memory"
            verify(libraryModel.updateItem(id, { "title": "Their title", "year": 2021, "itemType": "preprint",
                                                 "tags": [] }))
            tryCompare(field("metadataYear"), "text", "2021")
            compare(field("metadataType").currentText, "Preprint")
            compare(field("metadataTitle").text, "My title")
            compare(field("metadataTags").text, "sleep, memory")
            const titleNote = field("metadataTitleNote")
            verify(titleNote.visible)
            compare(titleNote.text, "Changed elsewhere to: Their title")
            compare(field("metadataTagsNote").text, "Cleared elsewhere.")
            for (const name of ["metadataYearNote", "metadataTypeNote", "metadataSourceNote"])
                verify(!field(name).visible, name)
            // A change of another field leaves the note.
            verify(libraryModel.updateItem(id, { "doi": "10.1/x" }))
            tryCompare(field("metadataDoi"), "text", "10.1/x")
            verify(titleNote.visible)

            dialog.accept()
            tryVerify(() => !dialog.visible)
            const stored = libraryModel.itemFields(id)
            compare(stored.title, "My title")
            compare(stored.tags, ["sleep", "memory"])
            compare(stored.year, 2021)
            compare(stored.itemType, "preprint")
            compare(stored.doi, "10.1/x")
            // The title replaced is listed, restorable; the tags cleared
            // elsewhere held nothing to lose.
            const entries = sync.setAside.entries.filter(entry => entry.objectId === id)
            compare(entries.length, 1)
            compare(entries[0].reason, "replaced")
            verify(entries[0].fields.indexOf("Their title") >= 0, entries[0].fields)
            verify(entries[0].fields.indexOf("sleep") < 0, entries[0].fields)
        }
    }
}
