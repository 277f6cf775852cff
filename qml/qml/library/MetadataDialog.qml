import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The bibliographic fields of one library item. A DOI or arXiv id fetched at
// the top is written into the item by the metadata service, and the form is
// then reloaded from the stored item; Save merges the fields the reader
// changed into the item, Cancel writes nothing.
AppDialog {
    id: dialog
    objectName: "metadataDialog"

    property string itemId: ""
    // What the form held when it was loaded, in the form Save writes it.
    property var loadedFields: ({})

    // The type drop-down: the codes stored in the item and their labels.
    readonly property var typeCodes: ["journalArticle", "conferencePaper", "preprint", "book", "bookSection",
        "thesis", "report", "webpage"]
    readonly property var typeLabels: [qsTr("Journal article"), qsTr("Conference paper"), qsTr("Preprint"),
        qsTr("Book"), qsTr("Book section"), qsTr("Thesis"), qsTr("Report"), qsTr("Webpage")]

    title: qsTr("Edit metadata")
    width: 500
    standardButtons: Dialog.Save | Dialog.Cancel

    function openFor(id) {
        itemId = id
        loadForm()
        open()
    }

    function joinList(value) {
        return Array.isArray(value) ? value.join(", ") : (value ? String(value) : "")
    }

    // Parts split at commas, trimmed, empty ones dropped.
    function splitList(text) {
        return text.split(",").map(part => part.trim()).filter(part => part.length > 0)
    }

    function loadForm() {
        const fields = libraryModel.itemFields(itemId)
        const type = typeCodes.indexOf(fields.itemType)
        typeBox.currentIndex = type >= 0 ? type : 0
        titleField.text = fields.title ? fields.title : ""
        authorsField.text = joinList(fields.creators)
        yearField.text = fields.year !== undefined && fields.year !== null && fields.year !== "" ? String(fields.year) : ""
        sourceField.text = fields.publication ? fields.publication : ""
        doiField.text = fields.doi ? fields.doi : ""
        arxivField.text = fields.arxivId ? fields.arxivId : ""
        tagsField.text = joinList(fields.tags)
        loadedFields = formFields()
    }

    // The fields the form holds; the year only when a number can be read
    // from the start of its text.
    function formFields() {
        const fields = {
            "itemType": typeCodes[Math.max(0, typeBox.currentIndex)],
            "title": titleField.text,
            "creators": splitList(authorsField.text),
            "publication": sourceField.text,
            "doi": doiField.text,
            "arxivId": arxivField.text,
            "tags": splitList(tagsField.text)
        }
        const year = parseInt(yearField.text.trim(), 10)
        if (!isNaN(year))
            fields.year = year
        return fields
    }

    // Only what the reader changed since the form was loaded: an untouched
    // field would write back what the form loaded (an empty Source, the
    // type shown for an item without one, or a title another member has
    // changed since) over the item as it is now.
    function changedFields() {
        const fields = formFields()
        const changed = {}
        for (const key in fields) {
            if (JSON.stringify(fields[key]) !== JSON.stringify(loadedFields[key]))
                changed[key] = fields[key]
        }
        return changed
    }

    function fetch() {
        const identifier = idField.text.trim()
        if (identifier.length > 0 && !metadata.busy && projects.canWrite)
            metadata.resolveIdentifier(itemId, identifier)
    }

    onAccepted: {
        const changed = changedFields()
        if (Object.keys(changed).length > 0)
            libraryModel.updateItem(itemId, changed)
    }
    // A role taken away while the dialog is open leaves nothing to save.
    Component.onCompleted: standardButton(Dialog.Save).enabled = Qt.binding(() => projects.canWrite)

    Connections {
        target: metadata
        function onResolved(id, ok) {
            if (ok && id === dialog.itemId && dialog.itemId.length > 0)
                dialog.loadForm()
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spaceL

        AppSectionCard {
            implicitHeight: fetchRow.implicitHeight + 2 * Theme.spaceM

            RowLayout {
                id: fetchRow
                anchors.fill: parent
                anchors.margins: Theme.spaceM
                spacing: Theme.spaceS

                AppTextField {
                    id: idField
                    objectName: "metadataIdentifier"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Paste a DOI or arXiv id to auto-fill")
                    onAccepted: dialog.fetch()
                }
                BusyIndicator {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    padding: 0
                    running: metadata.busy
                    visible: metadata.busy
                }
                AppButton {
                    objectName: "metadataFetch"
                    text: qsTr("Fetch")
                    enabled: projects.canWrite && !metadata.busy && idField.text.trim().length > 0
                    onClicked: dialog.fetch()
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.spaceM
            rowSpacing: Theme.spaceS

            AppFormLabel { text: qsTr("Type") }
            AppComboBox {
                id: typeBox
                objectName: "metadataType"
                Layout.fillWidth: true
                model: dialog.typeLabels
            }
            AppFormLabel { text: qsTr("Title") }
            AppTextField {
                id: titleField
                objectName: "metadataTitle"
                Layout.fillWidth: true
            }
            AppFormLabel { text: qsTr("Authors") }
            AppTextField {
                id: authorsField
                objectName: "metadataAuthors"
                Layout.fillWidth: true
                placeholderText: qsTr("comma-separated")
            }
            AppFormLabel { text: qsTr("Year") }
            AppTextField {
                id: yearField
                objectName: "metadataYear"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhDigitsOnly
            }
            AppFormLabel { text: qsTr("Source") }
            AppTextField {
                id: sourceField
                objectName: "metadataSource"
                Layout.fillWidth: true
                placeholderText: qsTr("journal / conference")
            }
            AppFormLabel { text: qsTr("DOI") }
            AppTextField {
                id: doiField
                objectName: "metadataDoi"
                Layout.fillWidth: true
            }
            AppFormLabel { text: qsTr("arXiv") }
            AppTextField {
                id: arxivField
                objectName: "metadataArxiv"
                Layout.fillWidth: true
            }
            AppFormLabel { text: qsTr("Tags") }
            AppTextField {
                id: tagsField
                objectName: "metadataTags"
                Layout.fillWidth: true
                placeholderText: qsTr("comma-separated")
            }
        }

        Text {
            objectName: "metadataStatus"
            Layout.fillWidth: true
            visible: metadata.status.length > 0
            text: metadata.status
            textFormat: Text.PlainText
            color: Theme.dimText
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
