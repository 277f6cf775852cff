import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// Saved layouts through the real store: a pane row of nine panes stands in
// for the window's, with the window's order functions.
Item {
    id: root
    width: 1400
    height: 800

    readonly property var paneLabels: ({
        folder: "Folder", library: "Library", toc: "Outline", pdf: "PDF", blocks: "Paragraphs",
        analysis: "Interpretation", research: "Project analyses", tasks: "Tasks", chat: "Chat"
    })

    component Pane: Rectangle {
        color: "#dde"
        border.color: "#99a"
        onVisibleChanged: if (keeper) keeper.layoutTouched()
    }

    SplitView {
        id: split
        width: 1400
        height: 300
        orientation: Qt.Horizontal

        Pane { objectName: "folder"; visible: false; SplitView.preferredWidth: 240 }
        Pane { objectName: "library"; visible: false; SplitView.preferredWidth: 280 }
        Pane { objectName: "toc"; SplitView.preferredWidth: 220 }
        Pane { objectName: "pdf"; SplitView.preferredWidth: 500; SplitView.minimumWidth: 280 }
        Pane { objectName: "blocks"; SplitView.fillWidth: true; SplitView.minimumWidth: 240 }
        Pane { objectName: "analysis"; visible: false; SplitView.preferredWidth: 380; SplitView.minimumWidth: 260 }
        Pane { objectName: "research"; visible: false; SplitView.preferredWidth: 420; SplitView.minimumWidth: 300 }
        Pane { objectName: "tasks"; visible: false; SplitView.preferredWidth: 360; SplitView.minimumWidth: 260 }
        Pane { objectName: "chat"; SplitView.preferredWidth: 300; SplitView.minimumWidth: 240 }
    }

    // The window's order functions, as the docking code provides them.
    QtObject {
        id: host
        property int persisted: 0

        function applyPaneOrder(desired) {
            let dest = 0
            for (const id of desired) {
                for (let i = dest; i < split.count; ++i) {
                    if (split.itemAt(i).objectName === id) {
                        if (i !== dest)
                            split.insertItem(dest, split.takeItem(i))
                        ++dest
                        break
                    }
                }
            }
        }

        function persistPaneOrder() {
            const ids = []
            for (let i = 0; i < split.count; ++i)
                ids.push(split.itemAt(i).objectName)
            layoutSettings.setPaneOrder(ids.join(","))
            ++persisted
            keeper.layoutTouched()
        }
    }

    PaneLayouts {
        id: keeper
        row: split
        host: host
        startingUp: false
    }

    LayoutMenu {
        id: menu
    }

    SaveLayoutDialog {
        id: saveDialog
        onSaveConfirmed: name => keeper.saveLayout(name)
        onRenameConfirmed: (from, to) => layouts.rename(from, to)
    }

    ManageLayoutsDialog {
        id: manageDialog
        paneLabels: root.paneLabels
        onRenameRequested: name => saveDialog.openForRename(name)
        onSaveRequested: saveDialog.openForSave()
    }

    SignalSpy { id: applySpy; target: menu; signalName: "applyRequested" }
    SignalSpy { id: saveSpy; target: saveDialog; signalName: "saveConfirmed" }
    SignalSpy { id: renameSpy; target: manageDialog; signalName: "renameRequested" }

    TestCase {
        id: testCase
        name: "SavedLayouts"
        // The folder of every QML test is also scanned by the module's other
        // test runner, which has stand-ins instead of the real services: there
        // every case here is skipped.
        readonly property bool realServices: typeof panelsHelper !== "undefined"
        when: windowShown

        readonly property var defaultOrder: ["folder", "library", "toc", "pdf", "blocks", "analysis", "research",
                                             "tasks", "chat"]

        function init() {
            if (!realServices)
                skip("needs the real services of tst_panels")
            Theme.animMs = 0
            for (const name of Array.from(layouts.names))
                layouts.remove(name)
            layouts.current = ""
            host.applyPaneOrder(defaultOrder)
            keeper.startingUp = false
            pane("chat").visible = true
            pane("tasks").visible = false
            applySpy.clear()
            saveSpy.clear()
            renameSpy.clear()
        }

        function cleanup() {
            menu.close()
            saveDialog.close()
            manageDialog.close()
            tryCompare(saveDialog, "visible", false)
            tryCompare(manageDialog, "visible", false)
            Theme.animMs = 120
        }

        function pane(id) {
            for (let i = 0; i < split.count; ++i) {
                if (split.itemAt(i).objectName === id)
                    return split.itemAt(i)
            }
            fail("no pane " + id)
        }

        function order() {
            const ids = []
            for (let i = 0; i < split.count; ++i)
                ids.push(split.itemAt(i).objectName)
            return ids
        }

        function test_snapshot() {
            waitForRendering(split)
            const snap = keeper.paneLayoutSnapshot()
            compare(snap.order, defaultOrder)
            compare(snap.panes.chat.visible, true)
            fuzzyCompare(snap.panes.chat.width, pane("chat").width / 1400, 1e-9)
            fuzzyCompare(snap.panes.toc.width, 220 / 1400, 1e-9)
            // A hidden pane records the width it would come back at.
            compare(snap.panes.tasks.visible, false)
            fuzzyCompare(snap.panes.tasks.width, 360 / 1400, 1e-9)
        }

        // Save, change a pane by hand, apply again.
        function test_saveTouchApply() {
            keeper.saveLayout("Reading")
            compare(layouts.names, ["Reading"])
            compare(layouts.current, "Reading")

            pane("chat").visible = false
            compare(layouts.current, "")
            pane("tasks").visible = true

            verify(keeper.applyLayout("reading"))
            compare(pane("chat").visible, true)
            compare(pane("tasks").visible, false)
            compare(layouts.current, "Reading")
            compare(keeper.applyingLayout, false)

            // A name that is gone changes nothing.
            verify(!keeper.applyLayout("Gone"))
            compare(layouts.current, "Reading")
        }

        // During start-up the panes settle into their restored state; that
        // keeps the mark of the applied layout.
        function test_startingUpKeepsCurrent() {
            keeper.saveLayout("Reading")
            keeper.startingUp = true
            pane("chat").visible = false
            compare(layouts.current, "Reading")
            keeper.startingUp = false
            pane("chat").visible = true
            compare(layouts.current, "")
        }

        function test_applyOrderAndWidths() {
            keeper.saveLayout("Wide")
            const persisted = host.persisted
            host.applyPaneOrder(["chat", "pdf"])
            compare(order().slice(0, 2), ["chat", "pdf"])
            split.itemAt(0).SplitView.preferredWidth = 500

            verify(keeper.applyLayout("Wide"))
            compare(order(), defaultOrder)
            compare(host.persisted, persisted + 1)
            compare(layoutSettings.paneOrder(), defaultOrder.join(","))
            compare(layouts.current, "Wide")
            const plan = layouts.resolve("Wide", 1400, {})
            compare(pane("chat").SplitView.preferredWidth, plan.panes.chat.width)
            compare(pane("toc").SplitView.preferredWidth, 220)
            // The paragraphs pane takes what the others leave.
            verify(pane("blocks").SplitView.fillWidth)
        }

        // A layout written before a pane existed has no opinion on it; ids
        // this build does not have use no slot.
        function test_layoutFromOlderBuild() {
            layouts.save("Old", {
                order: ["newpane", "chat", "pdf"],
                panes: { chat: { visible: false, width: 0.2 }, pdf: { visible: true }, newpane: { visible: true } }
            })
            pane("tasks").visible = true
            verify(keeper.applyLayout("Old"))
            compare(pane("chat").visible, false)
            compare(pane("tasks").visible, true)
            compare(order().slice(0, 2), ["chat", "pdf"])
            compare(pane("chat").SplitView.preferredWidth, 280)
        }

        function test_menu() {
            menu.open()
            tryCompare(menu, "opened", true)
            verify(menu.empty)
            verify(findChild(menu.contentItem, "emptyItem").visible)
            compare(findChild(menu.contentItem, "emptyItem").height, findChild(menu.contentItem, "emptyItem").implicitHeight)
            verify(!findChild(menu.contentItem, "manageItem").visible)
            compare(findChild(menu.contentItem, "manageItem").height, 0)
            menu.close()

            layouts.save("writing", keeper.paneLayoutSnapshot())
            layouts.save("Reading", keeper.paneLayoutSnapshot())
            compare(layouts.current, "Reading")
            menu.open()
            tryCompare(menu, "opened", true)
            verify(!findChild(menu.contentItem, "emptyItem").visible)
            compare(findChild(menu.contentItem, "emptyItem").height, 0)
            verify(findChild(menu.contentItem, "manageItem").visible)
            compare(menu.itemAt(0).text, "Reading")
            compare(menu.itemAt(1).text, "writing")
            verify(findChild(menu.itemAt(0), "tick").visible)
            verify(!findChild(menu.itemAt(1), "tick").visible)

            // A layout arriving under the open menu is inserted in place.
            layouts.save("Middle", keeper.paneLayoutSnapshot())
            compare(menu.itemAt(0).text, "Middle")
            verify(findChild(menu.itemAt(0), "tick").visible)
            verify(!findChild(menu.itemAt(1), "tick").visible)
            compare(menu.count, 7)
            layouts.remove("writing")
            compare(menu.count, 6)
            compare(menu.itemAt(1).text, "Reading")

            verify(menu.opened)
            waitForRendering(menu.contentItem)
            mouseClick(menu.itemAt(1))
            compare(applySpy.count, 1)
            compare(applySpy.signalArguments[0][0], "Reading")
        }

        function commitButton() {
            return findChild(saveDialog.contentItem, "commitButton")
        }

        function typeName(text) {
            const field = findChild(saveDialog.contentItem, "nameField")
            field.text = text
        }

        // Saving over an existing layout asks, in front of the name.
        function test_saveDialogReplace() {
            keeper.saveLayout("Reading")
            layouts.current = ""
            saveDialog.openForSave()
            tryCompare(saveDialog, "opened", true)
            compare(findChild(saveDialog.contentItem, "nameField").text, "")
            verify(!commitButton().enabled)
            keyClick(Qt.Key_Return)
            compare(saveSpy.count, 0)

            typeName("  reading ")
            const clash = findChild(saveDialog.contentItem, "clashLabel")
            verify(clash.visible)
            compare(clash.text, "A layout called “Reading” already exists. Saving replaces it.")
            compare(commitButton().text, "Replace")
            verify(commitButton().danger)
            verify(commitButton().enabled)
            keyClick(Qt.Key_Return)
            compare(saveSpy.count, 1)
            compare(saveSpy.signalArguments[0][0], "reading")
            tryCompare(saveDialog, "visible", false)
            compare(layouts.names, ["reading"])

            // Saving again prefills the applied layout's name.
            saveDialog.openForSave()
            compare(findChild(saveDialog.contentItem, "nameField").text, "reading")
            compare(findChild(saveDialog.contentItem, "nameField").selectedText, "reading")
            typeName("Fresh")
            compare(commitButton().text, "Save")
            verify(commitButton().primary)
            verify(!findChild(saveDialog.contentItem, "clashLabel").visible)
        }

        function test_renameDialog_data() {
            return [
                { tag: "case only", to: "READING", enabled: true, clash: "" },
                { tag: "onto another", to: "writing", enabled: false, clash: "Another layout is already called “Writing”." },
                { tag: "new name", to: "Focus", enabled: true, clash: "" },
                { tag: "blank", to: "   ", enabled: false, clash: "" },
            ]
        }

        function test_renameDialog(data) {
            keeper.saveLayout("Writing")
            keeper.saveLayout("Reading")
            saveDialog.openForRename("Reading")
            tryCompare(saveDialog, "opened", true)
            compare(saveDialog.title, "Rename layout")
            compare(findChild(saveDialog.contentItem, "nameField").text, "Reading")
            typeName(data.to)
            compare(commitButton().text, "Rename")
            compare(commitButton().enabled, data.enabled)
            const clash = findChild(saveDialog.contentItem, "clashLabel")
            compare(clash.visible, data.clash.length > 0)
            if (data.clash) {
                compare(clash.text, data.clash)
                compare(clash.color, Theme.danger)
            }
            saveDialog.commit()
            if (data.enabled) {
                verify(layouts.contains(data.to))
                compare(layouts.current, data.to.trim())
            } else {
                verify(saveDialog.visible)
                verify(layouts.contains("Reading"))
            }
        }

        function manageRow(name) {
            const list = findChild(manageDialog.contentItem, "layoutList")
            let found = null
            tryVerify(() => {
                found = findChild(list, "layoutRow_" + name)
                return found !== null
            }, 2000, "row " + name)
            return found
        }

        function test_manageDeleteConfirmation() {
            keeper.saveLayout("Writing")
            keeper.saveLayout("Reading")
            manageDialog.open()
            tryCompare(manageDialog, "opened", true)
            const reading = manageRow("Reading")
            const writing = manageRow("Writing")
            verify(findChild(reading, "inUseBadge").visible)
            verify(!findChild(writing, "inUseBadge").visible)
            compare(findChild(reading, "summary").text, "Outline · PDF · Paragraphs · Chat")

            mouseClick(findChild(reading, "deleteButton"))
            mouseClick(findChild(writing, "deleteButton"))
            compare(manageDialog.confirmingName, "Writing")
            verify(!findChild(reading, "confirmText").visible)
            verify(findChild(writing, "confirmText").visible)
            verify(!findChild(writing, "renameButton").visible)

            manageDialog.close()
            tryCompare(manageDialog, "visible", false)
            manageDialog.open()
            tryCompare(manageDialog, "opened", true)
            compare(manageDialog.confirmingName, "")

            // Deleting the layout in use clears the mark; the panes stay.
            mouseClick(findChild(manageRow("Reading"), "deleteButton"))
            mouseClick(findChild(manageRow("Reading"), "confirmDeleteButton"))
            compare(layouts.names, ["Writing"])
            compare(layouts.current, "")
            verify(pane("chat").visible)

            mouseClick(findChild(manageRow("Writing"), "deleteButton"))
            mouseClick(findChild(manageRow("Writing"), "cancelDeleteButton"))
            compare(manageDialog.confirmingName, "")
            compare(layouts.names, ["Writing"])
        }

        function test_manageRename() {
            keeper.saveLayout("Writing")
            manageDialog.open()
            tryCompare(manageDialog, "opened", true)
            // A delete that was asked and taken back gives the row its
            // rename button again.
            mouseClick(findChild(manageRow("Writing"), "deleteButton"))
            compare(manageDialog.confirmingName, "Writing")
            verify(!findChild(manageRow("Writing"), "renameButton").visible)
            mouseClick(findChild(manageRow("Writing"), "cancelDeleteButton"))
            compare(manageDialog.confirmingName, "")
            verify(findChild(manageRow("Writing"), "renameButton").visible)
            mouseClick(findChild(manageRow("Writing"), "renameButton"))
            compare(renameSpy.count, 1)
            compare(renameSpy.signalArguments[0][0], "Writing")
            tryCompare(saveDialog, "opened", true)
            typeName("Drafting")
            saveDialog.commit()
            compare(layouts.names, ["Drafting"])
            // The list follows the store under the open dialog.
            manageRow("Drafting")
            compare(layouts.current, "Drafting")
        }

        function test_summary() {
            layouts.save("Hidden", { order: ["chat", "tasks"], panes: { chat: { visible: false }, tasks: { visible: false } } })
            layouts.save("Newer", { order: ["chat", "mindmap"], panes: { chat: { visible: true }, mindmap: { visible: true } } })
            compare(manageDialog.paneSummary("Hidden", 0), "No panes showing")
            compare(manageDialog.paneSummary("Newer", 0), "Chat · mindmap")
            compare(manageDialog.paneSummary("Missing", 0), "No panes showing")
        }

        function test_manageEmpty() {
            manageDialog.open()
            tryCompare(manageDialog, "opened", true)
            verify(findChild(manageDialog.contentItem, "emptyLabel").visible)
        }
    }
}
