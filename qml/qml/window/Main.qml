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
    // Raised by the program's start once the window's first frame is out.
    property bool firstFrameShown: false
    // The program's start is waiting for the first frame: what can come a
    // frame later (the toolbar's pictures) waits for it too.
    readonly property bool firstFramePending: buildPanesAfterFirstFrame && !firstFrameShown

    // Set once the reader confirmed closing with work in flight.
    property bool forceClose: false
    // The version prompt that waits behind the resume prompt: "wizard",
    // "changelog" or empty.
    property string pendingVersionPopup: ""
    // The start-up prompts wait for the unfinished work to be read.
    property bool promptsWaitForTasks: false

    // Dialogs whose components come with their own screens, made when
    // first needed; a test may stand in its own for any of them.
    property var passwordDialog: passwordPrompt.instance
    property var welcomeWizard: tour.instance
    property var changelogDialog: changelog.instance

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
    // A dialog that cannot be built has said so on the banner; its action
    // then does nothing more.
    function showOpenPdfDialog() { fileDialogs.get()?.openPdf() }
    function showOpenFolderDialog() { fileDialogs.get()?.openFolder() }
    function openExportText() { fileDialogs.get()?.exportText() }
    function localFileUrl(path) { return fileDialogs.get()?.localFileUrl(path) ?? "" }
    function askResegment() { resegmentDialog.get()?.ask() }
    function askTranslateChoice() { translateChoiceDialog.get()?.ask() }
    function openCreateProject() { createProjectDialog.get()?.open() }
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
        const wizard = versionPrompt("wizard")
        if (wizard)
            wizard.start()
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

    // The dialog of a version prompt, made if need be.
    function versionPrompt(which) {
        if (which === "wizard")
            return welcomeWizard ? welcomeWizard : tour.get()
        if (which === "changelog")
            return changelogDialog ? changelogDialog : changelog.get()
        return null
    }

    function openVersionPrompt(which) {
        const dialog = versionPrompt(which)
        if (dialog && which === "wizard")
            dialog.start()
        else if (dialog)
            dialog.open()
    }

    function openPendingVersionPrompt() {
        const which = pendingVersionPopup
        pendingVersionPopup = ""
        openVersionPrompt(which)
    }

    function openResumePrompt() {
        const dialog = resumeTasksDialog.get()
        // Without its question the waiting prompt still comes.
        if (dialog)
            dialog.open()
        else
            openPendingVersionPrompt()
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
        // The prompt this start opens is made now, with the window: made
        // from the event loop, it would hold the window shown without it.
        if (tasks.pendingCount > 0) {
            pendingVersionPopup = prompt
            resumeTasksDialog.get()
            Qt.callLater(openResumePrompt)
        } else if (prompt) {
            versionPrompt(prompt)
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
        scheduleStartupPrompts()
        applySavedPaneOrder()
        startingUp = false
    }

    onClosing: close => {
        if (forceClose)
            return
        // Work no file took is tried once more: a folder freed since takes it now.
        unsavedWork.retry()
        if (tasks.activeCount === 0 && unsavedWork.lines.length === 0)
            return
        // A question that cannot be asked does not keep the window open:
        // the work left is kept for the resume prompt of the next start.
        const dialog = quitTasksDialog.get()
        if (!dialog)
            return
        close.accepted = false
        dialog.runningCount = tasks.runningCount
        dialog.queuedCount = tasks.queuedCount
        dialog.unsaved = unsavedWork.lines
        dialog.tasksUnsaved = tasks.activeCount > 0 ? tasks.writePendingNow() : ""
        dialog.open()
    }

    // The dialogs below are made from their files when first opened: the
    // window neither reads nor builds them at start.
    LazyObject {
        id: quitTasksDialog
        host: window
        source: Qt.resolvedUrl("QuitTasksDialog.qml")
        properties: ({ objectName: "quitTasksDialog" })
    }
    Connections {
        target: quitTasksDialog.instance
        function onConfirmed() {
            window.forceClose = true
            window.close()
        }
    }

    // Opened by the toolbar's settings button.
    LazyObject {
        id: settingsDialog
        host: window
        source: Qt.resolvedUrl("../settings/SettingsDialog.qml")
        properties: ({ objectName: "settingsDialog" })
    }

    // Opened by the toolbar's "Research profile".
    LazyObject {
        id: projectProfileDialog
        host: window
        source: Qt.resolvedUrl("../interpretation/ProjectProfileDialog.qml")
    }

    // Opened by the toolbar's "Read with vision".
    LazyObject {
        id: visionDialog
        host: window
        source: Qt.resolvedUrl("../reading/VisionDialog.qml")
        properties: ({ objectName: "visionDialog", pdfView: Qt.binding(() => window.pdfView) })
    }

    LazyObject {
        id: tour
        host: window
        source: Qt.resolvedUrl("WelcomeWizard.qml")
        properties: ({ objectName: "welcomeWizard" })
        // The toolbar and the panes the steps point at exist by now.
        onInstanceChanged: {
            if (instance)
                instance.steps = tourSteps.build()
        }
    }

    LazyObject {
        id: resumeTasksDialog
        host: window
        source: Qt.resolvedUrl("ResumeTasksDialog.qml")
        properties: ({ objectName: "resumeTasksDialog" })
    }
    // However it closes, the version prompt that waited behind it follows.
    Connections {
        target: resumeTasksDialog.instance
        function onClosed() {
            window.openPendingVersionPrompt()
        }
    }

    LazyObject {
        id: passwordPrompt
        host: window
        source: Qt.resolvedUrl("../reading/PasswordDialog.qml")
        // Above the welcome tour: a paper restored at a first start may ask
        // for its password while the tour is open.
        properties: ({
            objectName: "passwordDialog",
            z: Qt.binding(() => (window.welcomeWizard ? window.welcomeWizard.z : 0) + 1)
        })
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
            const dialog = window.passwordDialog ? window.passwordDialog : passwordPrompt.get()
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
        source: Qt.resolvedUrl("FileDialogs.qml")
        properties: ({ host: window })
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
        source: Qt.resolvedUrl("../workspace/LayoutMenu.qml")
        properties: ({ objectName: "layoutMenu" })
    }
    Connections {
        target: layoutMenu.instance
        function onApplyRequested(name) {
            window.applyLayout(name)
        }
        function onSaveRequested() {
            const dialog = saveLayoutDialog.get()
            if (dialog)
                dialog.openForSave()
        }
        function onManageRequested() {
            const dialog = manageLayoutsDialog.get()
            if (dialog)
                dialog.open()
        }
    }

    LazyObject {
        id: saveLayoutDialog
        host: window
        source: Qt.resolvedUrl("../workspace/SaveLayoutDialog.qml")
        properties: ({ objectName: "saveLayoutDialog" })
    }
    Connections {
        target: saveLayoutDialog.instance
        function onSaveConfirmed(name) {
            window.saveLayout(name)
        }
        function onRenameConfirmed(from, to) {
            layouts.rename(from, to)
        }
    }

    LazyObject {
        id: manageLayoutsDialog
        host: window
        source: Qt.resolvedUrl("../workspace/ManageLayoutsDialog.qml")
        properties: ({ objectName: "manageLayoutsDialog", paneLabels: Qt.binding(() => window.paneLabels) })
    }
    Connections {
        target: manageLayoutsDialog.instance
        function onRenameRequested(name) {
            const dialog = saveLayoutDialog.get()
            if (dialog)
                dialog.openForRename(name)
        }
        function onSaveRequested() {
            const dialog = saveLayoutDialog.get()
            if (dialog)
                dialog.openForSave()
        }
    }

    LazyObject {
        id: resegmentDialog
        host: window
        source: Qt.resolvedUrl("../reading/ResegmentDialog.qml")
    }
    LazyObject {
        id: createProjectDialog
        host: window
        source: Qt.resolvedUrl("../workspace/CreateProjectDialog.qml")
    }
    // Opened by the toolbar's project buttons.
    LazyObject {
        id: membersDialog
        host: window
        source: Qt.resolvedUrl("../library/MembersDialog.qml")
    }
    LazyObject {
        id: projectSettingsDialog
        host: window
        source: Qt.resolvedUrl("../library/ProjectSettingsDialog.qml")
    }
    LazyObject {
        id: translateChoiceDialog
        host: window
        source: Qt.resolvedUrl("../reading/TranslateChoiceDialog.qml")
    }

    Item {
        id: contentArea
        anchors.fill: parent

        // Settings that cannot be saved are said for as long as that lasts;
        // put away, the word comes back when it says something new.
        NoticeStrip {
            id: settingsNotice
            objectName: "settingsNotice"
            property string dismissedText
            readonly property string said: settings.fileNotice
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: Layout.preferredHeight
            text: said !== dismissedText ? said : ""
            onSaidChanged: {
                if (said.length === 0)
                    dismissedText = ""
            }
            onDismissed: dismissedText = said
        }

        // The pane row (with the reading pane and its tab strip) fills the
        // rest of this area; the banners below draw over it.
        Item {
            id: paneRowArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: settingsNotice.bottom
            anchors.bottom: parent.bottom

            PaneRow {
                id: paneRowInstance
                anchors.fill: parent
                host: window
                paneLabels: window.paneLabels
                buildPanesAfterFirstFrame: window.buildPanesAfterFirstFrame
                firstFrameShown: window.firstFrameShown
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
        LazyObject {
            id: changelog
            host: contentArea
            source: Qt.resolvedUrl("ChangelogDialog.qml")
            properties: ({ objectName: "changelogDialog" })
        }
    }
}
