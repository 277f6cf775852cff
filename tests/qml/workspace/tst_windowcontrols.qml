import QtQuick
import QtTest
import Vellora

// Controls of the real window that must do what they say: the project
// analyses switch signed out, the model box after the provider changed, the
// names and folders the file choosers propose for a project paper, the
// actions that need a model or a paper saying which is missing, and a
// dialog that cannot be built.
Item {
    id: root
    width: 100
    height: 100

    // A dialog whose object cannot be made: its required property is never set.
    Component {
        id: brokenLazy
        LazyObject {
            component: Component {
                Item {
                    required property int needed
                }
            }
        }
    }
    // One whose file is not in the program.
    Component {
        id: missingLazy
        LazyObject {
            source: "qrc:/qt/qml/Vellora/qml/window/NoSuchDialog.qml"
        }
    }

    TestCase {
        name: "WindowControls"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            failOnWarning(/qrc:|file:|ReferenceError|TypeError/)
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1366, "height": 768 })
            verify(window)
            window.visible = true
            tryCompare(window, "active", true)
        }

        function cleanup() {
            tabs.closeAll()
            if (window)
                window.destroy()
            window = null
            settings.apiKey = ""
        }

        function clickOn(item) {
            const at = item.mapToItem(window.contentItem, item.width / 2, item.height / 2)
            mouseClick(window.contentItem, at.x, at.y)
        }
        function folderOf(url) {
            return decodeURIComponent(String(url)).replace(/^file:\/\//, "").replace(/\/$/, "")
        }

        // Signed out, the dimmed switch names the missing step, and that is
        // the step the window takes for it.
        function test_projectAnalysesSwitchSignedOut() {
            verify(!auth.authenticated)
            const toggle = findChild(window, "researchToggleBtn")
            verify(toggle.blocked)
            compare(toggle.toolTipText, "Project analyses — sign in first")
            verify(findChild(window, "signInBtn").visible)
        }

        // The dialogs the window makes on first use open from their
        // controls: the tour from its button, and the layout menu with the
        // save and manage dialogs behind it.
        function test_tourOpensFromItsButton() {
            verify(!window.welcomeWizard)
            clickOn(findChild(window, "tourBtn"))
            const tour = window.welcomeWizard
            verify(tour)
            tryCompare(tour, "opened", true)
            compare(tour.steps.length, 8)
            tour.finish()
            tryCompare(tour, "visible", false)
        }

        // Each Next of the tour leaves the pointer where it pressed: once
        // the card has moved to the next step, what lies there is Next again,
        // the gap between the buttons or no button, never Skip or Back.
        function test_tourKeepsSkipAndBackFromUnderNext_data() {
            return [{ tag: "1366", width: 1366 }, { tag: "1600", width: 1600 }]
        }
        function test_tourKeepsSkipAndBackFromUnderNext(data) {
            window.width = data.width
            tryCompare(window.contentItem, "width", data.width)
            clickOn(findChild(window, "tourBtn"))
            const tour = window.welcomeWizard
            tryCompare(tour, "opened", true)
            const card = findChild(tour.contentItem, "callout")
            const next = findChild(card, "nextButton")
            // The card slides for 200 ms; on a loaded machine it may take
            // longer, so wait until it holds still.
            const settle = () => {
                let last = ""
                for (let quiet = 0; quiet < 3;) {
                    wait(100)
                    const now = card.x + "," + card.y
                    quiet = now === last ? quiet + 1 : 0
                    last = now
                }
            }
            const under = (button, point) => {
                const at = button.mapFromItem(window.contentItem, point.x, point.y)
                return button.visible && at.x >= 0 && at.y >= 0 && at.x < button.width && at.y < button.height
            }
            settle()
            for (let step = 0; step < tour.steps.length - 1; ++step) {
                const point = next.mapToItem(window.contentItem, next.width - 6, next.height / 2)
                mouseClick(window.contentItem, point.x, point.y)
                compare(tour.stepIndex, step + 1)
                settle()
                for (const name of ["skipButton", "backButton"])
                    verify(!under(findChild(card, name), point), "step " + (step + 2) + ": " + name + " under the pointer")
            }
            tour.finish()
            tryCompare(tour, "visible", false)
        }

        function test_layoutDialogsOpenFromTheMenu() {
            const name = "Tried from the menu"
            // The button may lie beyond the toolbar's visible part.
            findChild(window, "layoutsBtn").clicked()
            let menu = findChild(window, "layoutMenu")
            verify(menu)
            tryCompare(menu, "opened", true)
            mouseClick(findChild(menu, "saveItem"))
            const save = findChild(window, "saveLayoutDialog")
            verify(save)
            tryCompare(save, "opened", true)
            findChild(save, "nameField").text = name
            mouseClick(findChild(save, "commitButton"))
            tryCompare(save, "visible", false)
            compare(layouts.current, name)

            tryCompare(menu, "visible", false)
            findChild(window, "layoutsBtn").clicked()
            tryCompare(menu, "opened", true)
            // Shown now that a layout is saved.
            const manageItem = findChild(menu, "manageItem")
            tryVerify(() => manageItem.visible && manageItem.height > 0
                      && menu.contentItem.height >= manageItem.y + manageItem.height)
            mouseClick(manageItem)
            const manage = findChild(window, "manageLayoutsDialog")
            verify(manage)
            tryCompare(manage, "opened", true)
            compare(manage.paneLabels, window.paneLabels)
            manage.close()
            tryCompare(manage, "visible", false)
            layouts.remove(name)
        }

        // After the reader picks another provider, a model list fetched for
        // it replaces the previous provider's model name; without a change
        // of provider a stored name the list lacks stays.
        function test_modelNameFollowsAChangedProvider() {
            const url = workspaceHelper.serveModelList(["local-a", "local-b"])
            workspaceHelper.serveModelList(["local-c", "local-d"])
            settings.provider = "openai-compatible"
            settings.baseUrl = url
            settings.model = "claude-opus-4-7"
            clickOn(findChild(window, "settingsBtn"))
            const dialog = findChild(window, "settingsDialog")
            tryCompare(dialog, "opened", true, 3000)
            const providerBox = findChild(dialog, "providerBox")
            const modelBox = findChild(dialog, "modelBox")
            const keyField = findChild(dialog, "apiKeyField")
            const fetch = findChild(dialog, "fetchButton")
            compare(modelBox.editText, "claude-opus-4-7")
            keyField.text = "k"

            // The provider as stored: a name the list lacks stays.
            clickOn(fetch)
            tryVerify(() => settings.availableModels.length === 2 && !settings.fetchingModels, 5000)
            compare(modelBox.editText, "claude-opus-4-7")

            // The reader picks another provider, then openai-compatible again
            // for a gateway of their own, and fetches its list.
            const compatible = providerBox.find("openai-compatible")
            const other = providerBox.find("anthropic")
            verify(compatible >= 0 && other >= 0)
            for (const index of [other, compatible]) {
                providerBox.currentIndex = index
                providerBox.activated(index)
            }
            compare(modelBox.editText, "claude-opus-4-7", "nothing to put in its place yet")
            clickOn(fetch)
            tryVerify(() => settings.availableModels.indexOf("local-c") >= 0, 5000)
            compare(modelBox.editText, "local-c")
            dialog.reject()
            tryCompare(dialog, "visible", false)
        }

        // A paper opened from the project is a checksum-named copy in the
        // program's data folder: the text export proposes the paper's name,
        // and the choosers start where the reader last was, never there.
        function test_choosersProposeThePaperAndTheFolderLastUsed() {
            const copy = workspaceHelper.writeProjectCopy(1)
            verify(copy.indexOf("/library/blobs/") > 0, copy)
            tabs.openPaper(copy)
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            const exportBtn = findChild(window, "exportBtn")
            tryVerify(() => exportBtn.enabled && exportBtn.width > 0)
            waitForRendering(exportBtn)
            clickOn(exportBtn)
            const dialog = findChild(window, "exportTextDialog")
            tryCompare(dialog, "opened", true, 3000)
            const field = findChild(dialog.contentItem, "fileNameField")
            compare(field.text, "Untitled paper.txt")
            verify(folderOf(dialog.currentFolder).indexOf("/library/blobs") < 0, folderOf(dialog.currentFolder))

            // Saved elsewhere, that folder is where the choosers start next.
            const elsewhere = folderOf(workspaceHelper.writePdf("elsewhere.pdf", 1)).replace(/\/[^\/]*$/, "")
            dialog.currentFolder = "file://" + elsewhere
            tryVerify(() => field.activeFocus, 3000)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            clickOn(findChild(window, "openBtn"))
            const open = findChild(window, "openPdfDialog")
            tryCompare(open, "visible", true, 3000)
            compare(folderOf(open.currentFolder), elsewhere)
            open.reject()
            tryCompare(open, "visible", false)
            clickOn(exportBtn)
            tryCompare(dialog, "opened", true, 3000)
            compare(folderOf(dialog.currentFolder), elsewhere)
            dialog.reject()
            tryCompare(dialog, "visible", false)
        }

        // "Stop" beside the translate icon and the running-task count take
        // no room from the rest of the row: no button moves and no readout
        // goes while a translation runs.
        function test_toolbarHoldsStillDuringARun() {
            settings.grobidEnabled = false
            settings.provider = "openai-compatible"
            settings.baseUrl = workspaceHelper.stallingModel()
            settings.model = "m"
            settings.apiKey = "k"
            tryVerify(() => settings.isConfigured)
            tabs.openPaper(workspaceHelper.writePdf("steady.pdf", 2))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            if (paperController.blockCount === 0)
                paperController.rebuildBlocks()
            tryVerify(() => paperController.blockCount > 0 && !paperController.extracting, 10000)
            const bar = findChild(window, "toolBar")
            const names = ["visionBtn", "folderToggleBtn", "chatToggleBtn", "layoutsBtn", "signInBtn", "modelLabel"]
            const places = () => names.map(name => {
                const item = findChild(window, name)
                return name + "@" + Math.round(item.mapToItem(window.contentItem, 0, 0).x) + (item.visible ? "" : " hidden")
            }).concat(["level " + bar.level])
            waitForRendering(bar)
            let before = places()
            workspaceHelper.shoot(window, "toolbar-before-run")
            for (let quiet = 0; quiet < 5;) {
                wait(100)
                const now = places()
                quiet = JSON.stringify(now) === JSON.stringify(before) ? quiet + 1 : 0
                before = now
            }
            translation.translateAll()
            tryVerify(() => translation.busy)
            tryCompare(findChild(window, "translateBtn"), "text", "Stop")
            tryVerify(() => tasks.activeCount > 0)
            waitForRendering(bar)
            wait(200)
            workspaceHelper.shoot(window, "toolbar-during-run")
            compare(places(), before)
            translation.cancel()
            tryVerify(() => !translation.busy && tasks.activeCount === 0, 5000)
            waitForRendering(bar)
            wait(200)
            compare(places(), before)
            settings.grobidEnabled = true
        }

        // The actions that ask the model are dimmed without a paper or a
        // model, and each says which of the two is missing; with both they
        // act and name only what they do.
        function test_modelActionsSayWhyTheyAreDimmed() {
            const noPaper = "Open a PDF first."
            const noModel = "No model is configured. Open Settings to add a model and API key."
            const translate = findChild(window, "translateBtn")
            const vision = findChild(window, "visionBtn")
            const segment = findChild(window, "segmentBtn")
            const tipLine = button => button.toolTipText.split("\n")[1]
            verify(!translate.enabled && !vision.enabled && !segment.enabled)
            compare(tipLine(translate), noPaper)
            compare(tipLine(vision), noPaper)
            compare(tipLine(segment), noPaper)

            settings.grobidEnabled = false
            settings.apiKey = ""
            tabs.openPaper(workspaceHelper.writePdf("dimmed.pdf", 2))
            tryCompare(paperController, "status", PaperController.Ready, 10000)
            verify(!settings.isConfigured)
            compare(tipLine(translate), noModel)
            compare(tipLine(vision), noModel)
            verify(segment.enabled)
            compare(tipLine(segment), "Needed for translation, outline and chat")

            const toc = window.paneRow.pane("toc")
            toc.visible = true
            tryVerify(() => toc.item !== null)
            const build = findChild(toc.item, "tocBuildButton")
            verify(!build.enabled)
            compare(build.tip, noModel)

            const analysis = window.paneRow.pane("analysis")
            analysis.visible = true
            tryVerify(() => analysis.item !== null)
            const interpret = findChild(analysis.item, "analysisMainButton")
            const readClosely = findChild(analysis.item, "deepMainButton")
            const redo = findChild(analysis.item, "moduleRedo")
            verify(!interpret.enabled && !readClosely.enabled && !redo.enabled)
            compare(interpret.disabledReason, noModel)
            compare(readClosely.disabledReason, noModel)
            compare(findChild(redo, "redoTip").text, noModel)

            settings.provider = "openai-compatible"
            settings.baseUrl = "http://127.0.0.1:9"
            settings.model = "m"
            settings.apiKey = "k"
            tryVerify(() => settings.isConfigured)
            verify(translate.enabled && vision.enabled && build.enabled)
            compare(tipLine(translate), "Every paragraph")
            compare(translate.toolTipText, translate.label)
            compare(build.tip,
                    "Have the AI model read the paper and build a table of contents (one request).")
            if (paperController.blockCount === 0) {
                verify(!interpret.enabled)
                compare(interpret.disabledReason, "Split the paper into paragraphs first.")
                compare(readClosely.disabledReason, interpret.disabledReason)
                paperController.rebuildBlocks()
            }
            tryVerify(() => paperController.blockCount > 0 && !paperController.extracting, 10000)
            verify(interpret.enabled && readClosely.enabled && redo.enabled)
            // Signed out here: the tip also says that a rewrite is not kept.
            compare(findChild(redo, "redoTip").text, "Write this part again, on its own\n"
                    + "You are signed out: an interpretation you run here is shown to you and not saved. Sign in to keep it.")
            settings.grobidEnabled = true
        }
    }

    // Its own case: making the broken dialog raises the warnings the case
    // above counts as failures (the set-up lets exactly these two through).
    TestCase {
        name: "WindowLazyDialogs"
        when: windowShown

        property var window: null

        function init() {
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { "width": 1366, "height": 768 })
            verify(window)
        }
        function cleanup() {
            window.destroy()
            window = null
        }

        // A dialog that cannot be made says so on the window's banner, with
        // what to do, instead of a click that does nothing.
        function test_dialogThatCannotBeBuiltIsShown_data() {
            return [
                { tag: "object not made", maker: brokenLazy },
                { tag: "file not read", maker: missingLazy }
            ]
        }
        function test_dialogThatCannotBeBuiltIsShown(data) {
            const lazy = data.maker.createObject(null, { host: window })
            verify(lazy)
            // The two warnings this raises are let through by the set-up.
            compare(lazy.get(), null)
            const banner = findChild(window, "errorBanner")
            verify(banner.visible)
            compare(banner.text, "This part of the window could not be opened. Restart Vellora; if it happens again, launch.log says why.")
            lazy.destroy()
        }

        // The window's own actions on such a dialog: after the banner they
        // do nothing, instead of failing on the dialog that is not there.
        function test_actionOnADialogThatCannotBeBuilt_data() {
            return [
                { tag: "open PDF", file: "FileDialogs.qml", act: () => window.showOpenPdfDialog() },
                { tag: "open folder", file: "FileDialogs.qml", act: () => window.showOpenFolderDialog() },
                { tag: "export text", file: "FileDialogs.qml", act: () => window.openExportText() },
                { tag: "folder URL", file: "FileDialogs.qml", act: () => compare(window.localFileUrl("/tmp"), "") },
                { tag: "split again", file: "ResegmentDialog.qml", act: () => window.askResegment() },
                { tag: "translate choice", file: "TranslateChoiceDialog.qml", act: () => window.askTranslateChoice() },
                { tag: "new project", file: "CreateProjectDialog.qml", act: () => window.openCreateProject() }
            ]
        }
        function test_actionOnADialogThatCannotBeBuilt(data) {
            let lazy = null
            const objects = window.contentItem.data
            for (let i = 0; i < objects.length; ++i) {
                const object = objects[i]
                if (object && object.source !== undefined && String(object.source).endsWith("/" + data.file))
                    lazy = object
            }
            verify(lazy, data.file)
            lazy.source = "qrc:/qt/qml/Vellora/qml/window/NoSuchDialog.qml"
            data.act()
            const banner = findChild(window, "errorBanner")
            verify(banner.visible)
            compare(banner.text, "This part of the window could not be opened. Restart Vellora; if it happens again, launch.log says why.")
        }
    }
}
