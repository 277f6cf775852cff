import QtQuick
import QtQuick.Pdf
import Vellora

// One page view per open paper, each over a document of its own, of which
// only the open paper's is visible. Qt's document reads its whole file on
// the window's thread whenever its source changes; here a document is given
// its file once, the first time its paper is shown, and kept until the tab
// closes, so a switch between open papers only changes which view is
// visible, and each view keeps its place and zoom. The entry of no paper
// (an empty key) always exists: the pane has a view before a paper opens.
Item {
    id: stack

    property var paper: null
    property var tabList: null
    property url pageViewUrl
    // A document shown whatever the paper controller holds, for a pane that
    // follows no tab row.
    property var fixedDocument: null
    // The most views that keep their document; those shown least recently
    // let go of theirs, and load again when they are shown.
    property int keptViews: 6

    // Handed to the visible view only: the selection service follows the
    // paper controller's document, which is the open paper's.
    property var selectionModel: null
    property bool selectionEnabled: true
    property bool canTranslateSelection: false
    property bool resizing: false

    readonly property string currentKey: fixedDocument || !paper ? "" : paper.pdfSource.toString()
    readonly property Item currentEntry: {
        void revision
        let found = null
        for (let i = 0; i < views.count; ++i) {
            const entry = views.itemAt(i)
            if (entry && entry.key === currentKey)
                found = entry
        }
        return found
    }
    readonly property var currentView: currentEntry ? currentEntry.view : null
    readonly property var currentDocument: currentEntry ? currentEntry.document : null

    // Counts the loads the documents were asked for, one per paper shown
    // for the first time (or again after it let go of its document).
    property int documentLoads: 0
    property int shownCount: 0
    // Raised when a view is added or removed, for the lookup above.
    property int revision: 0

    // A view was built; the host takes over its page table.
    signal viewLoaded(var view)

    function wantedKeys() {
        const keys = [""]
        if (fixedDocument)
            return keys
        // A tab row that cannot name its papers' addresses keeps only the
        // open paper's view.
        if (tabList && typeof tabList.urlAt === "function") {
            for (let i = 0; i < tabList.count; ++i)
                keys.push(tabList.urlAt(i).toString())
        }
        if (keys.indexOf(currentKey) < 0)
            keys.push(currentKey)
        return keys
    }

    // Closed papers' views go with their documents; new papers get a view,
    // which loads its document once it is shown.
    function sync() {
        const keys = wantedKeys()
        for (let i = entries.count - 1; i >= 0; --i) {
            if (keys.indexOf(entries.get(i).key) < 0)
                entries.remove(i)
        }
        const present = []
        for (let j = 0; j < entries.count; ++j)
            present.push(entries.get(j).key)
        for (const key of keys) {
            if (present.indexOf(key) < 0)
                entries.append({ "key": key })
        }
    }

    function trim() {
        const kept = []
        for (let i = 0; i < views.count; ++i) {
            const entry = views.itemAt(i)
            if (entry && entry.live && entry.key !== "")
                kept.push(entry)
        }
        kept.sort((a, b) => b.shownAt - a.shownAt)
        for (let j = keptViews; j < kept.length; ++j) {
            if (!kept[j].current)
                kept[j].live = false
        }
    }

    onCurrentKeyChanged: sync()
    Component.onCompleted: sync()

    Connections {
        target: stack.tabList
        ignoreUnknownSignals: true
        function onTabsChanged() {
            stack.sync()
        }
    }

    ListModel {
        id: entries
    }

    Repeater {
        id: views
        model: entries
        onItemAdded: ++stack.revision
        onItemRemoved: ++stack.revision

        delegate: Item {
            id: entry

            required property string key
            readonly property bool current: key === stack.currentKey
            // Whether the view and its document exist.
            property bool live: false
            property int shownAt: 0
            readonly property var view: content.item ? content.item.view : null
            readonly property var document: content.item ? content.item.document : null

            function show() {
                shownAt = ++stack.shownCount
                live = true
                stack.trim()
            }

            width: stack.width
            height: stack.height
            visible: current

            onCurrentChanged: {
                if (current)
                    show()
            }
            Component.onCompleted: {
                if (current || key === "")
                    show()
            }

            Loader {
                id: content
                anchors.fill: parent
                active: entry.live
                sourceComponent: Item {
                    id: holder

                    readonly property var document: stack.fixedDocument ? stack.fixedDocument : ownDocument
                    readonly property alias view: viewLoader.item

                    PdfDocument {
                        id: ownDocument
                    }

                    Component.onCompleted: {
                        if (stack.fixedDocument || entry.key === "")
                            return
                        // The password the controller holds for this paper, before
                        // the file, so that the file is read once.
                        if (stack.paper && entry.current)
                            ownDocument.password = stack.paper.pdfPassword
                        ownDocument.source = entry.key
                        ++stack.documentLoads
                    }

                    // A password entered for the open paper reaches its document.
                    Connections {
                        target: stack.paper
                        enabled: entry.current && !stack.fixedDocument
                        ignoreUnknownSignals: true
                        function onPdfPasswordChanged() {
                            const password = stack.paper.pdfPassword
                            if (password.length > 0 && password !== ownDocument.password)
                                ownDocument.password = password
                        }
                    }

                    Loader {
                        id: viewLoader
                        anchors.fill: parent
                        Component.onCompleted: setSource(stack.pageViewUrl, { "document": holder.document })
                        onLoaded: stack.viewLoaded(item)
                    }
                    Binding {
                        target: viewLoader.item
                        property: "visible"
                        value: holder.document !== null && holder.document.status === PdfDocument.Ready
                        when: viewLoader.item !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: viewLoader.item
                        property: "selectionEnabled"
                        value: stack.selectionEnabled
                        when: viewLoader.item !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: viewLoader.item
                        property: "selectionModel"
                        value: entry.current ? stack.selectionModel : null
                        when: viewLoader.item !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: viewLoader.item
                        property: "canTranslateSelection"
                        value: stack.canTranslateSelection
                        when: viewLoader.item !== null
                        restoreMode: Binding.RestoreNone
                    }
                    Binding {
                        target: viewLoader.item
                        property: "resizing"
                        value: stack.resizing
                        when: viewLoader.item !== null
                        restoreMode: Binding.RestoreNone
                    }
                }
            }
        }
    }
}
