import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Pdf
import Vellora

// The program's one window. Start-up creates it hidden, restores the tabs
// and the stored geometry, and only then shows it: the QML side never shows
// the window itself.
ApplicationWindow {
    id: window

    visible: false
    width: 1400
    height: 900
    title: paperDisplayName.length > 0 ? "Vellora — " + paperDisplayName : "Vellora"

    // The paper controller and the tab row are optional context properties:
    // the window still builds when a run or a test provides neither.
    readonly property var paper: typeof paperController !== "undefined" ? paperController : null
    readonly property var tabRow: typeof tabs !== "undefined" ? tabs : null

    // The name the tab row gives the active paper (it resolves the checksum
    // names of project papers through the library), else the file name.
    // `count` is read only to follow the tab row's change signal: nameAt()
    // notifies nothing, and titles change after a sync with the same count.
    readonly property string paperDisplayName: {
        let name = ""
        if (tabRow && tabRow.count >= 0 && tabRow.activeIndex >= 0)
            name = tabRow.nameAt(tabRow.activeIndex)
        if (!name && paper)
            name = paper.fileName
        return name ? name : ""
    }

    readonly property bool projectReady: auth.authenticated && projects.currentId.length > 0

    // Set by the program's start before the window is made: the panes then
    // come in the frames after the window's first.
    property bool buildPanesAfterFirstFrame: false

    // Set once the reader confirmed closing with work in flight.
    property bool forceClose: false
    // The version prompt that waits behind the resume prompt: "wizard",
    // "changelog" or empty.
    property string pendingVersionPopup: ""
    // The start-up prompts wait for the unfinished work to be read.
    property bool promptsWaitForTasks: false

    // Dialogs whose components come with their own screens. A null one
    // (a screen that does not exist yet) is skipped by everything below.
    property var passwordDialog: passwordPrompt
    property var welcomeWizard: tour
    property var changelogDialog: changelog

    // What a dimmed project control does instead of its own action: sign in
    // first, choose a project once signed in, or make the first one when
    // there is none to choose (the chooser is hidden then, and its popup
    // would open empty in the window's corner).
    function resolveProjectBlock() {
        if (!auth.authenticated)
            auth.startCasLogin()
        else if (projectChooser && projectChooser.visible)
            projectChooser.popup.open()
        else
            openCreateProject()
    }
    // The toolbar's project selector, whose popup resolveProjectBlock opens.
    property var projectChooser: toolBar.projectCombo

    // The pane row, the reading pane and the toolbar.
    readonly property alias paneRow: paneRowInstance
    readonly property var paneSplit: paneRow.split
    readonly property var readingPane: paneRow.readingPane
    readonly property var pdfView: paneRow.pdfView
    // The word the reader sees for each pane, on its button and in layouts.
    readonly property var paneLabels: ({
        "folder": qsTr("Folder"),
        "library": qsTr("Library"),
        "toc": qsTr("Outline"),
        "pdf": qsTr("PDF"),
        "blocks": qsTr("Paragraphs"),
        "analysis": qsTr("Interpretation"),
        "research": qsTr("Project analyses"),
        "tasks": qsTr("Tasks"),
        "chat": qsTr("Chat")
    })
    // Raised until the completion handler has put the panes in their saved
    // order, and while a saved layout is applied: neither is the reader
    // changing the arrangement.
    property bool startingUp: true
    readonly property bool applyingLayout: paneLayouts.applyingLayout

    function layoutTouched() { paneLayouts.layoutTouched() }
    // Saved layouts: a snapshot of the pane row, applying one to it.
    function paneLayoutSnapshot() { return paneLayouts.paneLayoutSnapshot() }
    function applyLayout(name) { return paneLayouts.applyLayout(name) }
    function saveLayout(name) { paneLayouts.saveLayout(name) }
    function zoomIn() { readingPane.zoomIn() }
    function zoomOut() { readingPane.zoomOut() }
    function resetZoom() { readingPane.resetZoom() }
    function fitWidth() { readingPane.fitWidth() }
    function persistPaneOrder() { paneRow.persistPaneOrder() }
    function applyPaneOrder(desired) { paneRow.applyPaneOrder(desired) }
    function applySavedPaneOrder() { paneRow.applySavedPaneOrder() }

    // The dialogs other screens provide are reached by name, so the
    // toolbar works while one of them is missing from the build.
    function optionalDialog(name) {
        switch (name) {
        case "settingsDialog":
            return settingsDialog.get()
        case "membersDialog":
            return membersDialog.get()
        case "projectSettingsDialog":
            return projectSettingsDialog.get()
        case "projectProfileDialog":
            return projectProfileDialog.get()
        case "visionDialog":
            return visionDialog.get()
        case "layoutMenu":
            return layoutMenu.get()
        }
        return null
    }
    function openOptional(name) {
        const dialog = optionalDialog(name)
        if (dialog)
            dialog.open()
    }
    function showOpenPdfDialog() { fileDialogs.get().openPdf() }
    function showOpenFolderDialog() { fileDialogs.get().openFolder() }
    function openExportText() { fileDialogs.get().exportText() }
    function localFileUrl(path) { return fileDialogs.get().localFileUrl(path) }
    function askResegment() { resegmentDialog.get().ask() }
    function askTranslateChoice() { translateChoiceDialog.get().ask() }
    function openCreateProject() { createProjectDialog.get().open() }
    function readPageWithVision(page) {
        openOptional("visionDialog")
        vision.readPage(page)
    }
    function popupLayoutMenu() {
        const menu = optionalDialog("layoutMenu")
        if (menu)
            menu.popup()
    }
    function startTour() {
        if (welcomeWizard)
            welcomeWizard.start()
    }

    // Failures reach the reader through the one banner.
    function showError(prefix, message) { errorBanner.show(prefix, message) }
    function showUntimedError(message) { errorBanner.showUntimed(message) }
    function showKeptError(prefix, message) { return errorBanner.showKept(prefix, message) }
    function hideErrorIfShowing(shown) { errorBanner.hideIfShowing(shown) }
    function hideError() { errorBanner.hide() }

    // The one version prompt of a run: the tour for a version whose tour was
    // not seen, else its changelog, else none.
    function chooseVersionPrompt(appVersion, wizardSeenVersion, changelogSeenVersion) {
        if (wizardSeenVersion !== appVersion)
            return "wizard"
        if (changelogSeenVersion !== appVersion)
            return "changelog"
        return ""
    }

    function openVersionPrompt(which) {
        if (which === "wizard" && welcomeWizard)
            welcomeWizard.start()
        else if (which === "changelog" && changelogDialog)
            changelogDialog.open()
    }

    function openPendingVersionPrompt() {
        const which = pendingVersionPopup
        pendingVersionPopup = ""
        openVersionPrompt(which)
    }

    function openResumePrompt() {
        resumeTasksDialog.open()
    }

    // Unfinished work is asked about first; the version prompt waits until
    // the resume prompt closes. Both open from the event loop, after the
    // shell has restored the tabs and shown the window. When a long list of
    // unfinished work is still being read, both wait for it.
    function scheduleStartupPrompts() {
        if (tasks.pendingLoaded === false) {
            promptsWaitForTasks = true
            return
        }
        promptsWaitForTasks = false
        const prompt = chooseVersionPrompt(settings.appVersion, layoutSettings.wizardSeenVersion(),
                                           layoutSettings.lastSeenVersion())
        if (tasks.pendingCount > 0) {
            pendingVersionPopup = prompt
            Qt.callLater(openResumePrompt)
        } else if (prompt) {
            Qt.callLater(openVersionPrompt, prompt)
        }
    }

    TourSteps {
        id: tourSteps
        toolTargets: toolBar.tourTargets
        paneGrip: window.readingPane ? window.readingPane.grip : null
    }

    Component.onCompleted: {
        // A remote desktop pays for every animated frame in encoded pixels.
        if (settings.remoteRenderingActive === true)
            Theme.animMs = 0
        tour.steps = tourSteps.build()
        scheduleStartupPrompts()
        applySavedPaneOrder()
        startingUp = false
    }

    onClosing: close => {
        if (forceClose || tasks.activeCount === 0)
            return
        close.accepted = false
        quitTasksDialog.runningCount = tasks.runningCount
        quitTasksDialog.queuedCount = tasks.queuedCount
        quitTasksDialog.open()
    }

    QuitTasksDialog {
        id: quitTasksDialog
        objectName: "quitTasksDialog"
        onConfirmed: {
            window.forceClose = true
            window.close()
        }
    }

    // Opened by the toolbar's settings button.
    LazyObject {
        id: settingsDialog
        host: window
        component: Component {
            SettingsDialog {
                objectName: "settingsDialog"
            }
        }
    }

    // Opened by the toolbar's "Research profile".
    LazyObject {
        id: projectProfileDialog
        host: window
        component: Component {
            ProjectProfileDialog {}
        }
    }

    // Opened by the toolbar's "Read with vision".
    LazyObject {
        id: visionDialog
        host: window
        component: Component {
            VisionDialog {
                objectName: "visionDialog"
                pdfView: window.pdfView
            }
        }
    }

    WelcomeWizard {
        id: tour
        objectName: "welcomeWizard"
    }

    // However it closes, the version prompt that waited behind it follows.
    ResumeTasksDialog {
        id: resumeTasksDialog
        objectName: "resumeTasksDialog"
        onClosed: window.openPendingVersionPrompt()
    }

    PasswordDialog {
        id: passwordPrompt
        objectName: "passwordDialog"
        // Above the welcome tour: a paper restored at a first start may ask
        // for its password while the tour is open.
        z: tour.z + 1
    }

    Connections {
        target: tasks
        enabled: window.promptsWaitForTasks
        function onPendingChanged() {
            if (tasks.pendingLoaded)
                window.scheduleStartupPrompts()
        }
    }

    // Encrypted PDFs: passwords go through the paper controller only.
    Connections {
        target: window.passwordDialog
        ignoreUnknownSignals: true
        function onAccepted() {
            window.paper.setPassword(window.passwordDialog.password)
        }
        function onRejected() {
            // No inert tab stays stuck on the password.
            if (window.tabRow && window.tabRow.activeIndex >= 0)
                window.tabRow.closePaper(window.tabRow.activeIndex)
            else
                window.paper.clear()
        }
    }

    Binding {
        target: window.passwordDialog
        property: "promptText"
        value: qsTr("\"%1\" is encrypted. Enter the password:").arg(window.paper ? window.paper.fileName : "")
        when: window.passwordDialog !== null
    }

    // Service errors reach the reader through the one banner.
    Connections {
        target: window.paper
        function onPasswordRequired() {
            const dialog = window.passwordDialog
            if (!dialog)
                return
            // The controller keeps the password it tried last; asked again
            // while it holds one, that password was refused.
            if ("passwordRejected" in dialog)
                dialog.passwordRejected = window.paper.pdfPassword.length > 0
            // Asked again from inside the dialog's own accept: open again
            // once the dialog has finished closing.
            if (dialog.visible)
                Qt.callLater(dialog.open)
            else
                dialog.open()
        }
        function onExtractedTextExported(ok, error) {
            if (!ok)
                window.showUntimedError(qsTr("Failed to write extracted text.") + (error.length > 0 ? " " + error : ""))
        }
        function onStatusChanged() {
            if (window.paper.status === PaperController.Error)
                window.showError(qsTr("PDF"), window.paper.errorString)
            else if (window.paper.status === PaperController.Ready)
                window.hideError()
        }
    }

    ServiceErrorReporter {
        host: window
    }

    // The file choosers; the dialogs module they need is loaded with them.
    LazyObject {
        id: fileDialogs
        host: window
        component: Component {
            FileDialogs {
                host: window
            }
        }
    }

    // The toolbar fills this header.
    header: Item {
        id: toolbarArea
        implicitHeight: toolBar.implicitHeight

        MainToolBar {
            id: toolBar
            anchors.fill: parent
            host: window
            // The open paper's document, which its page view holds.
            document: window.readingPane ? window.readingPane.shownDocument : null
        }
    }

    PaneLayouts {
        id: paneLayouts
        row: window.paneSplit
        host: window
        startingUp: window.startingUp
    }

    LazyObject {
        id: layoutMenu
        host: window
        component: Component {
            LayoutMenu {
                objectName: "layoutMenu"
                onApplyRequested: name => window.applyLayout(name)
                onSaveRequested: saveLayoutDialog.get().openForSave()
                onManageRequested: manageLayoutsDialog.get().open()
            }
        }
    }

    LazyObject {
        id: saveLayoutDialog
        host: window
        component: Component {
            SaveLayoutDialog {
                onSaveConfirmed: name => window.saveLayout(name)
                onRenameConfirmed: (from, to) => layouts.rename(from, to)
            }
        }
    }

    LazyObject {
        id: manageLayoutsDialog
        host: window
        component: Component {
            ManageLayoutsDialog {
                paneLabels: window.paneLabels
                onRenameRequested: name => saveLayoutDialog.get().openForRename(name)
                onSaveRequested: saveLayoutDialog.get().openForSave()
            }
        }
    }

    LazyObject {
        id: resegmentDialog
        host: window
        component: Component {
            ResegmentDialog {}
        }
    }
    LazyObject {
        id: createProjectDialog
        host: window
        component: Component {
            CreateProjectDialog {}
        }
    }
    // Opened by the toolbar's project buttons.
    LazyObject {
        id: membersDialog
        host: window
        component: Component {
            MembersDialog {}
        }
    }
    LazyObject {
        id: projectSettingsDialog
        host: window
        component: Component {
            ProjectSettingsDialog {}
        }
    }
    LazyObject {
        id: translateChoiceDialog
        host: window
        component: Component {
            TranslateChoiceDialog {}
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent

        // The pane row (with the reading pane and its tab strip) fills this
        // area; the banners below draw over it.
        Item {
            id: paneRowArea
            anchors.fill: parent

            PaneRow {
                id: paneRowInstance
                anchors.fill: parent
                host: window
                paneLabels: window.paneLabels
                buildPanesAfterFirstFrame: window.buildPanesAfterFirstFrame
            }
        }

        UpdateBanner {
            id: updateBanner
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: errorBanner.visible ? errorBanner.top : parent.bottom
        }

        ErrorBanner {
            id: errorBanner
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }

        // Sized from the content area, the window below its toolbar.
        ChangelogDialog {
            id: changelog
            objectName: "changelogDialog"
        }
    }
}
