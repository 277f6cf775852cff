import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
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

    // Set once the reader confirmed closing with work in flight.
    property bool forceClose: false
    // The version prompt that waits behind the resume prompt: "wizard",
    // "changelog" or empty.
    property string pendingVersionPopup: ""

    // Dialogs whose components come with their own screens. A null one
    // (a screen that does not exist yet) is skipped by everything below.
    property var passwordDialog: passwordPrompt
    property var welcomeWizard: tour
    property var changelogDialog: changelog

    // What a dimmed project control does instead of its own action: sign in
    // first, or choose a project once signed in.
    function resolveProjectBlock() {
        if (!auth.authenticated)
            auth.startCasLogin()
        else if (projectChooser)
            projectChooser.popup.open()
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

    function layoutTouched() {
        if (startingUp || applyingLayout)
            return
        if (typeof layouts !== "undefined" && layouts.current.length > 0)
            layouts.current = ""
    }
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
            return typeof settingsDialog !== "undefined" ? settingsDialog : null
        case "membersDialog":
            return typeof membersDialog !== "undefined" ? membersDialog : null
        case "projectSettingsDialog":
            return typeof projectSettingsDialog !== "undefined" ? projectSettingsDialog : null
        case "projectProfileDialog":
            return typeof projectProfileDialog !== "undefined" ? projectProfileDialog : null
        case "visionDialog":
            return typeof visionDialog !== "undefined" ? visionDialog : null
        case "layoutMenu":
            return typeof layoutMenu !== "undefined" ? layoutMenu : null
        }
        return null
    }
    function openOptional(name) {
        const dialog = optionalDialog(name)
        if (dialog)
            dialog.open()
    }
    function showOpenPdfDialog() { fileDialog.open() }
    function showOpenFolderDialog() { openFolderDialog.open() }
    function openExportText() { exportTextDialog.open() }
    function askResegment() { resegmentDialog.ask() }
    function askTranslateChoice() { translateChoiceDialog.ask() }
    function openCreateProject() { createProjectDialog.open() }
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

    // Puts one error into the banner for ten seconds; an empty message (a
    // service clearing its error) shows nothing.
    function showError(prefix, message) {
        if (!message)
            return
        errorBanner.text = prefix ? qsTr("%1: %2").arg(prefix).arg(message) : message
        errorBanner.visible = true
        bannerHideTimer.restart()
    }

    // A message written without the timer; it stays until closed, until a
    // paper becomes ready, or until a running timer fires.
    function showUntimedError(message) {
        // An empty reason would leave a red bar with only its close button.
        if (!message)
            return
        errorBanner.text = message
        errorBanner.visible = true
    }

    function hideError() {
        errorBanner.visible = false
        bannerHideTimer.stop()
    }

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
    // shell has restored the tabs and shown the window.
    function scheduleStartupPrompts() {
        const prompt = chooseVersionPrompt(settings.appVersion, layoutSettings.wizardSeenVersion(),
                                           layoutSettings.lastSeenVersion())
        if (tasks.pendingCount > 0) {
            pendingVersionPopup = prompt
            Qt.callLater(openResumePrompt)
        } else if (prompt) {
            Qt.callLater(openVersionPrompt, prompt)
        }
    }

    // The tour's eight steps, built once the toolbar and the panes they
    // point at exist; the components that own the controls name them. A
    // step left with no visible target shows its card at the window's centre.
    function buildWizardSteps() {
        const t = toolBar.tourTargets
        const targets = list => list.filter(item => item !== null && item !== undefined)
        return [
            {
                target: targets([t.open,
                                 t.openFolder]),
                title: qsTr("1 · Open a paper"),
                body: qsTr("Click <b>Open…</b> to load a single PDF, or <b>Open folder…</b> to browse a whole library. You can also drag a .pdf into the window. Each paper opens in its own tab.")
            },
            {
                target: targets([t.folderToggle,
                                 t.tocToggle,
                                 t.chatToggle]),
                title: qsTr("2 · Toggle panels"),
                body: qsTr("Use the toolbar's <b>Folder / TOC / Chat</b> buttons to show or hide each pane.")
            },
            {
                target: targets([readingPane.grip]),
                title: qsTr("3 · Move panels"),
                body: qsTr("Each pane has a small <b>⋮⋮ grip</b> in its top-left corner. Press and drag a grip horizontally to slide that pane to a new slot in the layout — a vertical marker shows where it will land. The arrangement is remembered between launches.")
            },
            {
                target: targets([t.translate]),
                title: qsTr("4 · Translate paragraphs"),
                body: qsTr("Click <b>Translate</b> to translate every paragraph at once. Or right-click a single paragraph to translate, split, merge, delete, or quote it into the chat.")
            },
            {
                target: targets([t.chatToggle]),
                title: qsTr("5 · Chat with the paper"),
                body: qsTr("Open the <b>Chat</b> pane and ask questions. The model can read pages, search the text, and view rendered figures with vision. Each paper keeps its own list of <b>chat sessions</b> in the tab strip on top — + to add, × to close, double-click to rename.")
            },
            {
                // Exactly one of the two shows at a time; the spotlight
                // follows whichever it is as sign-in state changes.
                target: targets([t.signIn,
                                 t.account]),
                title: qsTr("6 · Sign in to sync"),
                body: qsTr("Click <b>Sign in</b> to log in through your organisation's CAS page in the browser — the app never stores your password. Signed in, your library lives in the cloud: papers, metadata and AI interpretations sync across devices and stay readable offline.")
            },
            {
                target: targets([t.libToggle]),
                title: qsTr("7 · Share a project library"),
                body: qsTr("The <b>Lib</b> pane organises papers by research project. Invite teammates by email as <b>owner / editor / viewer</b> — everyone shares the same library, full-text search included, and shared AI interpretations appear under <b>Shared</b>.")
            },
            {
                target: targets([t.settings]),
                title: qsTr("8 · Configure your LLM"),
                body: qsTr("Open <b>Settings…</b> to add a model and API key (Anthropic Claude or any OpenAI-compatible endpoint). Its <b>Prompts</b> page holds the system prompts, if you want to change what the model is told. Re-open this tour any time from the <b>?</b> button.")
            }
        ]
    }

    Component.onCompleted: {
        // A remote desktop pays for every animated frame in encoded pixels.
        if (settings.remoteRenderingActive === true)
            Theme.animMs = 0
        tour.steps = buildWizardSteps()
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
    SettingsDialog {
        id: settingsDialog
        objectName: "settingsDialog"
    }

    // Opened by the toolbar's "Read with vision".
    VisionDialog {
        id: visionDialog
        objectName: "visionDialog"
        pdfView: window.pdfView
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

    Connections {
        target: translation
        function onLastErrorChanged() {
            window.showError(qsTr("Translation"), translation.lastError)
        }
    }

    Connections {
        target: toc
        function onStatusChanged() {
            if (toc.status === TocService.Failed)
                window.showError(qsTr("TOC"), toc.lastError)
        }
    }

    Connections {
        target: vision
        function onStatusChanged() {
            if (vision.status === VisionService.Failed)
                window.showError(qsTr("Vision"), vision.lastError)
        }
    }

    Connections {
        target: chat
        function onLastErrorChanged() {
            window.showError(qsTr("Chat"), chat.lastError)
        }
    }

    // The document the reading pane shows. It never asks for a password by
    // itself: it follows the controller's source and password.
    PdfDocument {
        id: pdfDoc
        source: window.paper ? window.paper.pdfSource : ""
        password: window.paper ? window.paper.pdfPassword : ""
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Open PDF")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("PDF files (*.pdf)"), qsTr("All files (*)")]
        // The open paper's folder, else the home folder; never the folder
        // the program happened to be started from.
        currentFolder: window.startFolder()
        onAccepted: {
            if (window.tabRow)
                window.tabRow.openPaper(selectedFile)
        }
    }

    FileDialog {
        id: exportTextDialog
        title: qsTr("Export extracted text")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "txt"
        nameFilters: [qsTr("Text files (*.txt)"), qsTr("All files (*)")]
        onAccepted: {
            if (!window.paper || !window.paper.exportExtractedText(selectedFile))
                window.showUntimedError(qsTr("Failed to write extracted text."))
        }
    }

    FolderDialog {
        id: openFolderDialog
        title: qsTr("Open folder")
        currentFolder: window.localFileUrl(library.currentFolder)
        onAccepted: {
            library.openFolder(selectedFolder)
            paneRow.pane("folder").visible = true
        }
    }

    function startFolder() {
        const source = window.paper ? window.paper.pdfSource.toString() : ""
        if (source.startsWith("file:"))
            return source.substring(0, source.lastIndexOf("/"))
        return StandardPaths.writableLocation(StandardPaths.HomeLocation)
    }

    // A local path as a file URL, each name escaped so that "#", "%", "?"
    // or a space in a folder name stay part of the path; the empty string
    // leaves the dialog's own default folder.
    function localFileUrl(path) {
        if (!path)
            return ""
        const parts = path.split("/").map((part, i) => i === 0 && /^[A-Za-z]:$/.test(part)
                                                       ? part : encodeURIComponent(part))
        const escaped = parts.join("/")
        return escaped.startsWith("/") ? "file://" + escaped : "file:///" + escaped
    }

    // The toolbar fills this header.
    header: Item {
        id: toolbarArea
        implicitHeight: toolBar.implicitHeight

        MainToolBar {
            id: toolBar
            anchors.fill: parent
            host: window
            document: pdfDoc
        }
    }

    PaneLayouts {
        id: paneLayouts
        row: window.paneSplit
        host: window
        startingUp: window.startingUp
    }

    LayoutMenu {
        id: layoutMenu
        objectName: "layoutMenu"
        onApplyRequested: name => window.applyLayout(name)
        onSaveRequested: saveLayoutDialog.openForSave()
        onManageRequested: manageLayoutsDialog.open()
    }

    SaveLayoutDialog {
        id: saveLayoutDialog
        onSaveConfirmed: name => window.saveLayout(name)
        onRenameConfirmed: (from, to) => layouts.rename(from, to)
    }

    ManageLayoutsDialog {
        id: manageLayoutsDialog
        paneLabels: window.paneLabels
        onRenameRequested: name => saveLayoutDialog.openForRename(name)
        onSaveRequested: saveLayoutDialog.openForSave()
    }

    ResegmentDialog {
        id: resegmentDialog
    }
    CreateProjectDialog {
        id: createProjectDialog
    }
    TranslateChoiceDialog {
        id: translateChoiceDialog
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
                document: pdfDoc
                paneLabels: window.paneLabels
            }
        }

        Rectangle {
            id: updateBanner
            objectName: "updateBanner"

            readonly property bool downloadable: updates.downloadUrl.length > 0

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: errorBanner.visible ? errorBanner.top : parent.bottom
            height: visible ? 38 : 0
            // Hidden, not shown by default, when no update checker is set.
            visible: typeof updates !== "undefined" && updates.updateAvailable && !updates.dismissed
            color: "#1f3a5a"

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 12

                Label {
                    objectName: "updateHeadline"
                    text: qsTr("Update available: v%1").arg(updates.latestVersion)
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    font.bold: true
                }
                Label {
                    objectName: "updateDate"
                    visible: updates.releaseDate.length > 0
                    text: "(" + updates.releaseDate + ")"
                    textFormat: Text.PlainText
                    color: "#c6d9ff"
                    font.pixelSize: 11
                }
                // A failed download or hand-off says why, or "Update now"
                // would seem to do nothing.
                Label {
                    id: updateErrorLabel
                    objectName: "updateError"
                    Layout.fillWidth: true
                    visible: updates.lastError.length > 0 && !updates.downloading && !updates.installing
                    text: updates.lastError
                    textFormat: Text.PlainText
                    color: "#ffd0d0"
                    elide: Text.ElideRight
                    PlainToolTip {
                        visible: errorHover.hovered && updateErrorLabel.truncated
                        text: updates.lastError
                    }
                    HoverHandler {
                        id: errorHover
                    }
                }
                Item {
                    Layout.fillWidth: true
                    visible: !updateErrorLabel.visible
                }
                Button {
                    id: updateDownloadBtn
                    objectName: "updateDownloadBtn"
                    text: updates.installing ? qsTr("Restarting…")
                          : updates.downloading ? qsTr("Downloading… %1%").arg(Math.round(updates.downloadProgress * 100))
                          : qsTr("Update now")
                    enabled: updateBanner.downloadable && !updates.downloading && !updates.installing
                    hoverEnabled: true
                    readonly property string toolTipText: updateBanner.downloadable
                        ? qsTr("Downloads and installs automatically, then restarts the app.")
                        : qsTr("No download for this platform yet — check the website.")
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: toolTipText
                    contentItem: Text {
                        text: updateDownloadBtn.text
                        textFormat: Text.PlainText
                        font: updateDownloadBtn.font
                        color: updateDownloadBtn.enabled ? Theme.onPrimary : "#a6b8cc"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 28
                        radius: Theme.radiusS
                        color: !updateDownloadBtn.enabled ? "#33ffffff"
                               : updateDownloadBtn.down ? Theme.primaryPressed
                               : updateDownloadBtn.hovered ? Theme.primaryHover : Theme.primaryBg
                    }
                    onClicked: updates.downloadAndInstall()
                }
                BannerCloseButton {
                    id: updateDismissBtn
                    objectName: "updateDismissBtn"
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Dismiss")
                    onClicked: updates.dismiss()
                }
            }
        }

        Rectangle {
            id: errorBanner
            objectName: "errorBanner"

            property alias text: errorLabel.text

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: visible ? 36 : 0
            visible: false
            color: "#5a1f1f"

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8

                Label {
                    id: errorLabel
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    elide: Text.ElideRight
                }
                BannerCloseButton {
                    id: errorCloseBtn
                    objectName: "errorCloseBtn"
                    onClicked: window.hideError()
                }
            }
        }

        // Sized from the content area, the window below its toolbar.
        ChangelogDialog {
            id: changelog
            objectName: "changelogDialog"
        }

        Timer {
            id: bannerHideTimer
            objectName: "bannerHideTimer"
            interval: 10000
            onTriggered: errorBanner.visible = false
        }
    }

    // The ✕ of both banners: white on the fixed dark surfaces.
    component BannerCloseButton: ToolButton {
        id: closeButton
        text: "✕"
        hoverEnabled: true
        contentItem: Text {
            text: closeButton.text
            textFormat: Text.PlainText
            font: closeButton.font
            color: "#ffffff"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.radiusS
            color: closeButton.down ? "#59ffffff" : closeButton.hovered ? "#33ffffff" : "transparent"
        }
    }
}
