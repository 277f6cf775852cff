import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The bibliographic fields of one library item. Save merges the fields the
// reader changed into the item, Cancel writes nothing. A DOI or arXiv id
// fetched at the top only fills the form: Save stores what it found, Cancel
// leaves the item as the form found it. While the form is open, a field
// whose stored value changes (a pull, another writer) or that a look-up
// found takes the new value when the reader left it as loaded, and says so
// under it when the reader changed it: neither wipes what the reader typed.
// Where a look-up's value replaces one the item holds, the saved value is
// named under the field, with Keep to put it back.
AppDialog {
    id: dialog
    objectName: "metadataDialog"

    property string itemId: ""
    // The item's fields the form shows, in the order of the form.
    readonly property var formKeys: ["itemType", "title", "creators", "year", "publication", "doi", "arxivId", "tags"]
    // What the stored item held when the form showed it. A field the reader
    // changed keeps what it was loaded with: Save tells the library, which
    // keeps aside a value stored since that it replaces.
    property var loadedData: ({})
    // The same, in the form Save writes it.
    property var loadedFields: ({})
    // Of the fields the reader changed, those stored otherwise since, with
    // the stored value as the form would show it.
    property var elsewhere: ({})
    // A Fetch of this opening is on its way; only its answer fills the form.
    property bool awaitingLookup: false
    // What look-ups put into the form, in the form Save writes it: a field
    // that still holds it was not changed by the reader.
    property var filledIn: ({})
    // Of the fields the reader changed, those the latest look-up found
    // otherwise, as the form would show them.
    property var lookedUp: ({})
    // The same values as the fields would show them, to be taken in.
    property var lookedUpShown: ({})
    // What the reader had typed in a field before she took the value a
    // look-up found instead, to be put back.
    property var typedBefore: ({})
    // The latest look-up's fields that the form does not show (the
    // abstract, the CSL-JSON record): Save stores them with the others.
    property var lookedUpUnshown: ({})
    // The message of this item's latest metadata lookup.
    property string lookupStatus: ""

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
        awaitingLookup = false
        // A look-up of an earlier opening is not this one's.
        idField.clear()
        loadForm()
        lookupStatus = metadata.statusOf(itemId)
        open()
    }

    function joinList(value) {
        return Array.isArray(value) ? value.join(", ") : (value ? String(value) : "")
    }

    // Parts split at commas, trimmed, empty ones dropped.
    function splitList(text) {
        return text.split(",").map(part => part.trim()).filter(part => part.length > 0)
    }

    function control(key) {
        switch (key) {
        case "itemType": return typeBox
        case "title": return titleField
        case "creators": return authorsField
        case "year": return yearField
        case "publication": return sourceField
        case "doi": return doiField
        case "arxivId": return arxivField
        default: return tagsField
        }
    }

    // What the form shows of a stored value: for the type, the index of its
    // entry (a missing or unlisted code shows the first), else the text.
    function shownOf(key, value) {
        if (key === "itemType")
            return Math.max(0, typeCodes.indexOf(value))
        if (key === "creators" || key === "tags")
            return joinList(value)
        return value === undefined || value === null ? "" : String(value)
    }
    function shown(key) {
        return key === "itemType" ? typeBox.currentIndex : control(key).text
    }
    function show(key, value) {
        if (key === "itemType") {
            typeBox.currentIndex = value
        } else {
            control(key).text = value
            // A long title or author list reads from its start, not its end.
            control(key).cursorPosition = 0
        }
    }
    // What Save writes of a shown value; undefined for a year from whose
    // text no number can be read, which is not written.
    function savedOf(key, value) {
        if (key === "itemType")
            return typeCodes[Math.max(0, value)]
        if (key === "creators" || key === "tags")
            return splitList(value)
        if (key === "year") {
            const year = parseInt(value.trim(), 10)
            return isNaN(year) ? undefined : year
        }
        return value
    }
    function same(a, b) {
        return JSON.stringify(a) === JSON.stringify(b)
    }
    // Sets or, for undefined, removes a key of a copy of the map.
    function withValue(map, key, value) {
        const copy = Object.assign({}, map)
        if (value === undefined)
            delete copy[key]
        else
            copy[key] = value
        return copy
    }

    function loadForm() {
        const fields = libraryModel.itemFields(itemId)
        for (const key of formKeys)
            show(key, shownOf(key, fields[key]))
        loadedData = fields
        loadedFields = formFields()
        elsewhere = {}
        filledIn = {}
        lookedUp = {}
        lookedUpShown = {}
        typedBefore = {}
        lookedUpUnshown = {}
    }

    // Whether the field holds what the form was loaded with or what a
    // look-up put there.
    function untouched(key) {
        const mine = savedOf(key, shown(key))
        return same(mine, loadedFields[key]) || (key in filledIn && same(mine, filledIn[key]))
    }

    // Takes a look-up's fields into the form, not into the item, as the
    // service rules for every look-up: a field the reader left shows the
    // value found (with the saved value it replaces under it); one the
    // reader changed keeps her text, with the value found under it; what
    // the record lacks or holds empty changes nothing.
    function takeLookedUp(fields) {
        const now = {}
        const asked = {}
        for (const key of formKeys) {
            now[key] = savedOf(key, shown(key))
            asked[key] = untouched(key) ? now[key] : loadedFields[key]
        }
        for (const key in fields) {
            if (formKeys.indexOf(key) < 0) {
                now[key] = loadedData[key]
                asked[key] = loadedData[key]
            }
        }
        const plan = metadata.landing(fields, asked, now)
        let filled = filledIn
        const unshown = {}
        for (const key in plan.write) {
            if (formKeys.indexOf(key) < 0) {
                unshown[key] = plan.write[key]
                continue
            }
            const foundShown = shownOf(key, plan.write[key])
            show(key, foundShown)
            filled = withValue(filled, key, savedOf(key, foundShown))
        }
        const notes = {}
        const offered = {}
        for (const key in plan.offered) {
            if (formKeys.indexOf(key) < 0)
                continue
            const foundShown = shownOf(key, plan.offered[key])
            notes[key] = key === "itemType" ? typeLabels[foundShown] : foundShown
            offered[key] = foundShown
        }
        filledIn = filled
        lookedUp = notes
        lookedUpShown = offered
        typedBefore = {}
        lookedUpUnshown = unshown
    }

    // The value the item holds, as the form shows it, where the field shows
    // another that a look-up put there; undefined where there is none.
    function savedBefore(key) {
        const mine = savedOf(key, shown(key))
        if (!(key in filledIn) || !same(mine, filledIn[key]) || same(mine, loadedFields[key]))
            return undefined
        const held = loadedData[key]
        if (key === "itemType")
            return held === undefined ? undefined : typeLabels[shownOf(key, held)]
        const text = shownOf(key, held)
        return text.length > 0 && text !== "0" ? text : undefined
    }
    // Puts the value the item holds back in the field: Save then keeps it.
    // Where she took a look-up's value over one she had typed, hers comes
    // back instead.
    function keepSaved(key) {
        if (typedBefore[key] !== undefined) {
            show(key, typedBefore[key])
            typedBefore = withValue(typedBefore, key, undefined)
            return
        }
        show(key, shownOf(key, loadedData[key]))
    }
    // Takes the value a look-up found beside the one she typed; hers is
    // kept, to be put back.
    function takeFound(key) {
        const found = lookedUpShown[key]
        if (found === undefined)
            return
        typedBefore = withValue(typedBefore, key, shown(key))
        show(key, found)
        filledIn = withValue(filledIn, key, savedOf(key, found))
        lookedUp = withValue(lookedUp, key, undefined)
        lookedUpShown = withValue(lookedUpShown, key, undefined)
    }
    function canKeep(key) {
        return typedBefore[key] !== undefined || savedBefore(key) !== undefined
    }
    function keepTip(key) {
        return typedBefore[key] !== undefined ? qsTr("Put back what you had typed") : qsTr("Keep the value saved before")
    }

    // The fields the form holds; the year only when a number can be read
    // from the start of its text.
    function formFields() {
        const fields = {}
        for (const key of formKeys) {
            const value = savedOf(key, shown(key))
            if (value !== undefined)
                fields[key] = value
        }
        return fields
    }

    // Takes in what the stored item holds now. A field the reader left as
    // loaded shows the new value; one the reader changed keeps the reader's
    // text, with a note of the stored value under it.
    function takeStoredChanges() {
        const stored = libraryModel.itemFields(itemId)
        if (Object.keys(stored).length === 0)
            return
        let loaded = loadedData
        let loadedForm = loadedFields
        const notes = {}
        for (const key of formKeys) {
            const storedShown = shownOf(key, stored[key])
            const storedSaved = savedOf(key, storedShown)
            const mine = savedOf(key, shown(key))
            if (same(storedSaved, loadedFields[key])) {
                // Nothing the form shows has changed.
                loaded = withValue(loaded, key, stored[key])
            } else if (same(mine, loadedFields[key])) {
                show(key, storedShown)
                loaded = withValue(loaded, key, stored[key])
                loadedForm = withValue(loadedForm, key, storedSaved)
            } else if (!same(mine, storedSaved)) {
                notes[key] = key === "itemType" ? typeLabels[storedShown] : storedShown
            }
        }
        loadedData = loaded
        loadedFields = loadedForm
        elsewhere = notes
    }

    function noteText(key) {
        const lines = []
        const stored = elsewhere[key]
        if (stored !== undefined)
            lines.push(stored.length > 0 ? qsTr("Changed elsewhere to: %1").arg(stored) : qsTr("Cleared elsewhere."))
        if (lookedUp[key] !== undefined)
            lines.push(qsTr("Found by the look-up: %1").arg(lookedUp[key]))
        const typed = typedBefore[key]
        if (typed !== undefined) {
            const text = key === "itemType" ? typeLabels[typed] : typed
            lines.push(text.length > 0 ? qsTr("You had typed: %1").arg(text) : qsTr("You had cleared it."))
            return lines.join("\n")
        }
        const saved = savedBefore(key)
        if (saved !== undefined)
            lines.push(qsTr("Saved before: %1").arg(saved))
        return lines.join("\n")
    }

    // Only what the reader changed or a look-up found since the form was
    // loaded: an untouched field would write back what the form loaded (an
    // empty Source, the type shown for an item without one) over the item
    // as it is now.
    function changedFields() {
        const fields = formFields()
        const changed = {}
        for (const key in fields) {
            const foundHere = key in filledIn && same(fields[key], filledIn[key])
            if (!same(fields[key], loadedFields[key]) || (foundHere && !same(fields[key], loadedData[key])))
                changed[key] = fields[key]
        }
        for (const key in lookedUpUnshown) {
            if (!same(lookedUpUnshown[key], loadedData[key]))
                changed[key] = lookedUpUnshown[key]
        }
        return changed
    }

    function fetch() {
        const identifier = idField.text.trim()
        if (identifier.length > 0 && !metadata.busy && projects.canWrite) {
            awaitingLookup = true
            metadata.resolveIdentifier(itemId, identifier)
        }
    }

    onAccepted: {
        const changed = changedFields()
        if (Object.keys(changed).length === 0)
            return
        let loaded = {}
        for (const key in changed)
            loaded = withValue(loaded, key, loadedData[key])
        libraryModel.updateItemFromForm(itemId, changed, loaded)
    }
    // A role taken away while the dialog is open leaves nothing to save.
    Component.onCompleted: standardButton(Dialog.Save).enabled = Qt.binding(() => projects.canWrite)

    Connections {
        target: metadata
        // Only the answer to this opening's own Fetch fills the form; it
        // comes just before the look-up's end.
        function onFound(id, fields) {
            if (!dialog.awaitingLookup || id !== dialog.itemId)
                return
            dialog.takeLookedUp(fields)
            dialog.lookupStatus = qsTr("Filled in from the look-up. Save stores it; Cancel leaves the item as it was.")
        }
        function onResolved(id, ok) {
            if (id === dialog.itemId)
                dialog.awaitingLookup = false
        }
        function onItemStatusChanged(id) {
            if (id === dialog.itemId)
                dialog.lookupStatus = metadata.statusOf(id)
        }
    }

    // The list follows every write of the store, from this program or a
    // pull; the open item is read again at each change.
    Connections {
        target: libraryModel
        enabled: dialog.visible && dialog.itemId.length > 0
        function onDataChanged() {
            dialog.takeStoredChanges()
        }
        function onRowsInserted() {
            dialog.takeStoredChanges()
        }
        function onModelReset() {
            dialog.takeStoredChanges()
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
            // Under each field, a note of a value stored elsewhere since, of
            // one a look-up found, or of the saved one a look-up replaced.
            Item { visible: typeNote.visible }
            MetadataFieldNote {
                id: typeNote
                name: "metadataTypeNote"
                text: dialog.noteText("itemType")
                canKeep: dialog.canKeep("itemType")
                keepTip: dialog.keepTip("itemType")
                canTake: dialog.lookedUpShown["itemType"] !== undefined
                onKeep: dialog.keepSaved("itemType")
                onTake: dialog.takeFound("itemType")
            }
            AppFormLabel { text: qsTr("Title") }
            AppTextField {
                id: titleField
                objectName: "metadataTitle"
                Layout.fillWidth: true
            }
            Item { visible: titleNote.visible }
            MetadataFieldNote {
                id: titleNote
                name: "metadataTitleNote"
                text: dialog.noteText("title")
                canKeep: dialog.canKeep("title")
                keepTip: dialog.keepTip("title")
                canTake: dialog.lookedUpShown["title"] !== undefined
                onKeep: dialog.keepSaved("title")
                onTake: dialog.takeFound("title")
            }
            AppFormLabel { text: qsTr("Authors") }
            AppTextField {
                id: authorsField
                objectName: "metadataAuthors"
                Layout.fillWidth: true
                placeholderText: qsTr("comma-separated")
            }
            Item { visible: authorsNote.visible }
            MetadataFieldNote {
                id: authorsNote
                name: "metadataAuthorsNote"
                text: dialog.noteText("creators")
                canKeep: dialog.canKeep("creators")
                keepTip: dialog.keepTip("creators")
                canTake: dialog.lookedUpShown["creators"] !== undefined
                onKeep: dialog.keepSaved("creators")
                onTake: dialog.takeFound("creators")
            }
            AppFormLabel { text: qsTr("Year") }
            AppTextField {
                id: yearField
                objectName: "metadataYear"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhDigitsOnly
            }
            Item { visible: yearNote.visible }
            MetadataFieldNote {
                id: yearNote
                name: "metadataYearNote"
                text: dialog.noteText("year")
                canKeep: dialog.canKeep("year")
                keepTip: dialog.keepTip("year")
                canTake: dialog.lookedUpShown["year"] !== undefined
                onKeep: dialog.keepSaved("year")
                onTake: dialog.takeFound("year")
            }
            AppFormLabel { text: qsTr("Source") }
            AppTextField {
                id: sourceField
                objectName: "metadataSource"
                Layout.fillWidth: true
                placeholderText: qsTr("journal / conference")
            }
            Item { visible: sourceNote.visible }
            MetadataFieldNote {
                id: sourceNote
                name: "metadataSourceNote"
                text: dialog.noteText("publication")
                canKeep: dialog.canKeep("publication")
                keepTip: dialog.keepTip("publication")
                canTake: dialog.lookedUpShown["publication"] !== undefined
                onKeep: dialog.keepSaved("publication")
                onTake: dialog.takeFound("publication")
            }
            AppFormLabel { text: qsTr("DOI") }
            AppTextField {
                id: doiField
                objectName: "metadataDoi"
                Layout.fillWidth: true
            }
            Item { visible: doiNote.visible }
            MetadataFieldNote {
                id: doiNote
                name: "metadataDoiNote"
                text: dialog.noteText("doi")
                canKeep: dialog.canKeep("doi")
                keepTip: dialog.keepTip("doi")
                canTake: dialog.lookedUpShown["doi"] !== undefined
                onKeep: dialog.keepSaved("doi")
                onTake: dialog.takeFound("doi")
            }
            AppFormLabel { text: qsTr("arXiv") }
            AppTextField {
                id: arxivField
                objectName: "metadataArxiv"
                Layout.fillWidth: true
            }
            Item { visible: arxivNote.visible }
            MetadataFieldNote {
                id: arxivNote
                name: "metadataArxivNote"
                text: dialog.noteText("arxivId")
                canKeep: dialog.canKeep("arxivId")
                keepTip: dialog.keepTip("arxivId")
                canTake: dialog.lookedUpShown["arxivId"] !== undefined
                onKeep: dialog.keepSaved("arxivId")
                onTake: dialog.takeFound("arxivId")
            }
            AppFormLabel { text: qsTr("Tags") }
            AppTextField {
                id: tagsField
                objectName: "metadataTags"
                Layout.fillWidth: true
                placeholderText: qsTr("comma-separated")
            }
            Item { visible: tagsNote.visible }
            MetadataFieldNote {
                id: tagsNote
                name: "metadataTagsNote"
                text: dialog.noteText("tags")
                canKeep: dialog.canKeep("tags")
                keepTip: dialog.keepTip("tags")
                canTake: dialog.lookedUpShown["tags"] !== undefined
                onKeep: dialog.keepSaved("tags")
                onTake: dialog.takeFound("tags")
            }
        }

        Text {
            objectName: "metadataStatus"
            Layout.fillWidth: true
            visible: dialog.lookupStatus.length > 0
            text: dialog.lookupStatus
            textFormat: Text.PlainText
            color: Theme.dimText
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }
}
