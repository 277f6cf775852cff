import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// Every dialog of the real window, opened over a wide pane of library rows
// whose papers open in a tab at a click: a click on each of the dialog's own
// parts (its list entries, texts and fields, its empty surface), a wheel turn
// and keys go to the dialog, and nothing behind it is opened or chosen.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowModalDialogs"
        when: windowShown

        readonly property string owner: "modal-owner@example.org"
        readonly property int paperCount: 30
        property var window: null
        // What the rows were asked to do while a dialog was open.
        property var rowSignals: []
        property var taskId: ""

        function initTestCase() {
            if (auth.authenticated) {
                auth.logout()
                tryVerify(() => !auth.authenticated, 10000)
            }
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Modal dialogs", "")
            tryVerify(() => projects.currentName === "Modal dialogs" && projects.currentRole === "owner", 20000)
            for (let i = 0; i < paperCount; ++i) {
                const path = screensHelper.makePaperPdf("paper-" + i + ".pdf", "Paper " + i)
                verify(path.length > 0)
                verify(libraryModel.addPaper("Paper " + i, "", path).length > 0)
            }
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1000, height: 760 })
            verify(window)
            window.visible = true
            // The library pane spans the window's middle, under every dialog.
            for (const pane of ["toc", "blocks", "analysis", "research", "tasks", "chat", "folder"])
                window.paneRow.pane(pane).visible = false
            const library = window.paneRow.pane("library")
            library.visible = true
            library.SplitView.preferredWidth = 700
            window.paneRow.pane("pdf").SplitView.preferredWidth = 280
            tryVerify(() => paperList() !== null && paperList().count === paperCount, 20000)
            tryVerify(() => library.width >= 650)
            waitForRendering(window.contentItem, 3000)
            watchRows()
        }

        function cleanup() {
            if (taskId !== "") {
                screensHelper.finishTask(taskId)
                taskId = ""
            }
            tabs.closeAll()
            window.paneRow.pane("library").visible = false
            window.destroy()
            window = null
        }

        function paperList() {
            return findChild(window.paneRow.pane("library"), "libraryPaperList")
        }

        // Every row in view reports what it is asked to do.
        function watchRows() {
            rowSignals = []
            const list = paperList()
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (!row)
                    continue
                row.clicked.connect(() => rowSignals.push("clicked " + i))
                row.activated.connect(() => rowSignals.push("activated " + i))
                row.menuRequested.connect(() => rowSignals.push("menu " + i))
            }
        }

        function verifyNothingBehind(what) {
            compare(rowSignals, [], what)
            compare(tabs.count, 0, what)
            compare(paperList().contentY, 0, what)
        }

        function hasTapHandler(item) {
            for (let i = 0; i < item.data.length; ++i) {
                if (String(item.data[i]).startsWith("QQuickTapHandler"))
                    return true
            }
            return false
        }

        // Whether the point of the window is shown inside the item: no
        // clipping ancestor up to the dialog cuts it away.
        function shownAt(item, point, dialog) {
            for (let it = item; it && it !== dialog.background.parent; it = it.parent) {
                if (it.clip) {
                    const local = it.mapFromItem(null, point.x, point.y)
                    if (local.x < 0 || local.y < 0 || local.x >= it.width || local.y >= it.height)
                        return false
                }
            }
            return true
        }

        // The dialog's own parts a reader may click without acting: list
        // entries and rows with handlers first, then texts and fields.
        // Buttons, boxes and links act, and take their press themselves.
        function ownParts(dialog) {
            const handled = []
            const others = []
            const visit = item => {
                if (!item || !item.visible || item.opacity === 0)
                    return
                // Buttons (and mouse areas), boxes and scroll bars, known by
                // what they have: a type test does not see the controls' own.
                const acts = (typeof item.clicked === "function" && "pressed" in item)
                    || ("popup" in item && "currentIndex" in item) || ("position" in item && "stepSize" in item)
                if (acts)
                    return
                if (item.width > 4 && item.height > 4) {
                    const centre = item.mapToItem(null, item.width / 2, item.height / 2)
                    if (shownAt(item, centre, dialog)) {
                        if (hasTapHandler(item))
                            handled.push(item)
                        else if ((item instanceof Text && !/<a |\]\(|https?:/.test(item.text))
                                 || item instanceof TextInput || item instanceof TextEdit)
                            others.push(item)
                    }
                }
                for (let i = 0; i < item.children.length; ++i)
                    visit(item.children[i])
            }
            visit(dialog.header)
            visit(dialog.contentItem)
            visit(dialog.footer)
            return handled.concat(others).slice(0, 40)
        }

        function openDialog(tag) {
            switch (tag) {
            case "settings":
            case "projectSettings":
            case "projectProfile":
            case "vision":
                window.openOptional(tag + "Dialog")
                return window.optionalDialog(tag + "Dialog")
            case "members":
                projects.refreshMembers()
                window.openOptional("membersDialog")
                return window.optionalDialog("membersDialog")
            case "deleteConfirm": {
                // Asked from the open project settings, as its button does.
                window.openOptional("projectSettingsDialog")
                const settingsDialog = window.optionalDialog("projectSettingsDialog")
                tryCompare(settingsDialog, "opened", true, 5000)
                settingsDialog.askDelete()
                return findChild(settingsDialog, "deleteConfirmDialog")
            }
            case "createProject":
                window.openCreateProject()
                return findChild(window, "createProjectDialog")
            case "saveLayout":
                window.optionalDialog("layoutMenu").saveRequested()
                return findChild(window, "saveLayoutDialog")
            case "manageLayouts":
                window.optionalDialog("layoutMenu").manageRequested()
                return findChild(window, "manageLayoutsDialog")
            case "translateChoice":
                window.askTranslateChoice()
                return findChild(window, "translateChoiceDialog")
            case "changelog":
                window.openVersionPrompt("changelog")
                return window.versionPrompt("changelog")
            case "metadata": {
                const dialog = findChild(window.paneRow.pane("library"), "metadataDialog")
                dialog.openFor(paperList().itemAtIndex(0).itemId)
                return dialog
            }
            case "password":
                paperController.passwordRequired()
                return window.passwordDialog
            case "quitTasks":
                taskId = screensHelper.startTask("Modal dialogs task")
                tryVerify(() => tasks.activeCount > 0, 20000)
                window.close()
                return findChild(window, "quitTasksDialog")
            }
            return null
        }

        // The rows take their own clicks when no dialog covers them: what
        // the test looks for would be seen.
        function test_aRowTakesItsClickWithNoDialog() {
            mouseClick(paperList().itemAtIndex(2))
            tryVerify(() => rowSignals.includes("activated 2"))
            tryCompare(tabs, "count", 1, 20000)
        }

        function test_dialogTakesItsOwnInput_data() {
            return ["settings", "members", "projectSettings", "deleteConfirm", "projectProfile", "vision", "createProject",
                    "saveLayout", "manageLayouts", "translateChoice", "changelog", "metadata", "password",
                    "quitTasks"].map(tag => ({ tag: tag }))
        }
        function test_dialogTakesItsOwnInput(data) {
            const dialog = openDialog(data.tag)
            verify(dialog, data.tag)
            tryCompare(dialog, "opened", true, 5000)
            verify(dialog.modal)
            const parts = ownParts(dialog)
            verify(parts.length > 0, "nothing to click in " + data.tag)
            if (data.tag === "settings")
                verify(parts.some(part => part.objectName.startsWith("pageEntry")), "the page list is clicked")
            for (const part of parts) {
                if (!dialog.opened)
                    break
                mouseClick(part)
                // A press on a field may open nothing; one that opened a
                // popup of the dialog's own closes it again.
                verifyNothingBehind(data.tag + ": " + (part.objectName || part.text || part))
            }
            if (dialog.opened) {
                const centre = dialog.background.mapToItem(null, dialog.background.width / 2, 8)
                mouseWheel(window.contentItem, centre.x, centre.y, 0, -360)
                for (const key of [Qt.Key_PageDown, Qt.Key_End, Qt.Key_Down])
                    keyClick(key)
                verifyNothingBehind(data.tag + ": wheel and keys")
            }
            if (dialog.opened && data.tag !== "deleteConfirm")
                screensHelper.shoot(window, "modal-" + data.tag)
            dialog.close()
            if (data.tag === "deleteConfirm")
                window.optionalDialog("projectSettingsDialog").close()
            tryVerify(() => !dialog.visible)
            verifyNothingBehind(data.tag + ": closed")
        }
    }
}
