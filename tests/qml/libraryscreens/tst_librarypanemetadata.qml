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

        function child(name, parentItem) {
            const found = findChild(parentItem || pane, name)
            verify(found, name)
            return found
        }

        // The row menu opens the pane's one metadata dialog on that row's item.
        function test_rowMenuEditsTheRowsMetadata() {
            verify(screensHelper.signIn("pane@example.org"))
            projects.createProject("Pane metadata", "")
            // An earlier test file's project may still be current and writable.
            tryVerify(() => projects.currentName === "Pane metadata" && projects.canWrite, 20000)
            const id = libraryModel.addPaper("Row paper", "", "")
            verify(id.length > 0)
            const list = child("libraryPaperList")
            let row = null
            tryVerify(() => {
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
            compare(child("metadataTitle", dialog.contentItem).text, "Row paper")
            dialog.close()
            tryVerify(() => !dialog.visible)
        }
    }
}
