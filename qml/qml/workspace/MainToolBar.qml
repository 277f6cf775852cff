import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Pdf
import Vellora

// The window's header: one row of icon buttons grouped by what they act
// on, and the application group pinned to the right. When the window is
// too narrow the row gives up one thing at a time, the least useful first
// (the account name, the project combo's width, the model label, the long
// counter, the counter), each of them back as soon as there is room, and
// only then the row scrolls between two arrow lanes.
ToolBar {
    id: toolBar
    objectName: "toolBar"

    // The window: panes, zoom, dialogs and projectReady.
    required property var host
    // The window's PDF document.
    property var document: null

    readonly property var reading: host.readingPane
    readonly property var view: reading ? reading.pdfView : null
    readonly property bool documentReady: document !== null && document.status === PdfDocument.Ready
    readonly property bool paperReady: paperController.status === PaperController.Ready

    readonly property real room: width - appTail.width - 56
    // How many of the steps below the row has taken: 0 shows everything.
    property int level: 0
    readonly property int levelNoAccountName: 1
    readonly property int levelNarrowProject: 2
    readonly property int levelNoModel: 3
    readonly property int levelShortCounter: 4
    readonly property int levelNoCounter: 5
    readonly property bool compact: level >= levelShortCounter
    readonly property bool tight: level >= levelNoCounter
    readonly property bool overflowing: toolRow.implicitWidth > width - appTail.width - 12
    readonly property real naturalWidth: toolRow.implicitWidth
    // The row's width at each level, known at whichever level it is: the
    // row as laid out, less what its level shows of the parts that change,
    // plus what the other level would show. A width recorded only while at
    // a level goes stale there for good once a long readout (a load, a
    // selection) has pushed the row further.
    // The level the row had when it last laid out: the layout catches up
    // with a change of level a little later.
    property var measured: ({ "width": 0, "level": 0 })
    onNaturalWidthChanged: measured = { "width": naturalWidth, "level": level }
    readonly property real fullWidth: widthIn(0)
    readonly property real compactWidth: widthIn(levelShortCounter)

    property bool built: false
    readonly property alias projectCombo: projectCombo
    // The controls the welcome tour points at, by role.
    readonly property var tourTargets: ({
        open: openBtn, openFolder: openFolderBtn, translate: translateBtn, folderToggle: folderToggleBtn,
        tocToggle: tocToggleBtn, chatToggle: chatToggleBtn, libToggle: libToggleBtn, signIn: signInBtn,
        account: accountBtn, settings: settingsBtn
    })

    implicitHeight: Math.max(toolRow.implicitHeight, appTail.implicitHeight) + topPadding + bottomPadding
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0

    function projectWidthAt(at) {
        return at >= levelNarrowProject ? 120 : 170
    }
    function showsAccountNameAt(at) {
        return at < levelNoAccountName
    }
    function showsModelAt(at) {
        return at < levelNoModel || !settings.isConfigured
    }
    // What the parts that change with the level take of the row at a level.
    function levelShare(at) {
        let share = 0
        const probe = at >= levelNoCounter ? tightReadoutProbe
                    : at >= levelShortCounter ? compactReadoutProbe : fullReadoutProbe
        if (probe.text.length > 0)
            share += readout.Layout.leftMargin + toolRow.spacing + probe.implicitWidth
        if (projectCombo.visible)
            share += projectWidthAt(at)
        if (accountBtn.visible && showsAccountNameAt(at) && accountBtn.who.length > 0)
            share += accountBtn.spacing + accountName.implicitWidth
        if (showsModelAt(at))
            share += modelLabel.Layout.rightMargin + toolRow.spacing + modelLabel.implicitWidth
        return share
    }
    function widthIn(at) {
        if (!built)
            return 0
        return Math.ceil(measured.width - levelShare(measured.level) + levelShare(at))
    }
    // The widths of all levels, read again whenever one of them changes.
    readonly property var levelWidths: {
        const widths = []
        for (let at = 0; at <= levelNoCounter; ++at)
            widths.push(widthIn(at))
        return widths
    }

    // The first level whose row fits: each estimate comes from the width
    // the row measured as laid out, so no width makes it switch back and
    // forth.
    function reflow() {
        if (!built)
            return
        let at = 0
        while (at < levelNoCounter && levelWidths[at] > room)
            ++at
        level = at
    }
    onLevelWidthsChanged: reflow()
    onRoomChanged: reflow()
    Component.onCompleted: {
        measured = { "width": naturalWidth, "level": level }
        built = true
        reflow()
    }

    // Scrolls the row so that the given tour targets are in view.
    function reveal(items) {
        if (!items || items.length === 0)
            return
        let lo = Infinity
        let hi = -Infinity
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (!item || !item.visible || !isInRow(item))
                continue
            const left = item.mapToItem(toolRow, 0, 0).x
            lo = Math.min(lo, left)
            hi = Math.max(hi, left + item.width)
        }
        if (lo === Infinity)
            return
        if (lo < toolFlick.contentX)
            toolFlick.glideTo(lo - 8)
        else if (hi > toolFlick.contentX + toolFlick.width)
            toolFlick.glideTo(hi - toolFlick.width + 8)
    }
    // The tour spotlights buttons where they are on screen; one scrolled
    // out of the row would be nowhere.
    Connections {
        target: toolBar.host.welcomeWizard !== undefined ? toolBar.host.welcomeWizard : null
        ignoreUnknownSignals: true
        function onTargetItemsChanged() {
            const tour = toolBar.host.welcomeWizard
            if (tour.opened)
                toolBar.reveal(tour.targetItems)
        }
        function onOpened() {
            toolBar.reveal(toolBar.host.welcomeWizard.targetItems)
        }
    }

    function isInRow(item) {
        for (let p = item.parent; p; p = p.parent) {
            if (p === toolRow)
                return true
        }
        return false
    }

    function paneItem(id) {
        return host.paneRow ? host.paneRow.pane(id) : null
    }
    function togglePane(id) {
        const p = paneItem(id)
        if (p)
            p.visible = !p.visible
    }

    readonly property string workText: paperController.extracting ? qsTr("Segmenting…")
                                       : (typeof structure !== "undefined" && structure.busy) ? qsTr("GROBID…") : ""
    function counterIn(at) {
        if (!documentReady || at >= levelNoCounter || !reading)
            return ""
        const page = reading.readingPage + 1
        const pages = document.pageCount
        if (at >= levelShortCounter)
            return qsTr("%1 / %2").arg(page).arg(pages)
        return qsTr("page %1 / %2 · %3 paragraphs").arg(page).arg(pages).arg(paperController.blockCount)
    }
    function readoutIn(at) {
        const counter = counterIn(at)
        return counter && workText ? counter + " · " + workText : counter ? counter : workText
    }
    readonly property string counterText: counterIn(level)
    readonly property string readoutText: readoutIn(level)

    // The readout as each state would show it, measured off screen.
    Label {
        id: fullReadoutProbe
        visible: false
        text: toolBar.readoutIn(0)
        font: readout.font
    }
    Label {
        id: compactReadoutProbe
        visible: false
        text: toolBar.readoutIn(toolBar.levelShortCounter)
        font: readout.font
    }
    Label {
        id: tightReadoutProbe
        visible: false
        text: toolBar.readoutIn(toolBar.levelNoCounter)
        font: readout.font
    }

    Flickable {
        id: toolFlick
        objectName: "toolFlick"
        anchors.left: parent.left
        anchors.right: appTail.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: toolBar.overflowing ? 28 : 8
        anchors.rightMargin: toolBar.overflowing ? 28 : 4
        clip: true
        contentWidth: toolRow.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        readonly property real maxX: Math.max(0, contentWidth - width)

        function jumpTo(x) {
            glide.stop()
            contentX = Math.max(0, Math.min(maxX, x))
        }
        function glideTo(x) {
            glide.stop()
            glide.to = Math.max(0, Math.min(maxX, x))
            if (Theme.animMs <= 0) {
                contentX = glide.to
                return
            }
            glide.duration = Theme.animMs * 1.5
            glide.start()
        }
        onWidthChanged: jumpTo(contentX)
        onContentWidthChanged: jumpTo(contentX)

        NumberAnimation {
            id: glide
            target: toolFlick
            property: "contentX"
            easing.type: Easing.OutCubic
        }

        WheelHandler {
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: event => {
                const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                toolFlick.jumpTo(toolFlick.contentX - delta)
            }
        }

        RowLayout {
            id: toolRow
            objectName: "toolRow"
            height: toolFlick.height
            width: Math.max(implicitWidth, toolFlick.width)
            spacing: 2

            // The file.
            ToolIcon {
                id: openBtn
                objectName: "openBtn"
                icon.source: "qrc:/icons/open.svg"
                name: qsTr("Open PDF")
                onClicked: toolBar.host.showOpenPdfDialog()
            }
            ToolIcon {
                id: openFolderBtn
                objectName: "openFolderBtn"
                icon.source: "qrc:/icons/open-folder.svg"
                name: qsTr("Open folder")
                onClicked: toolBar.host.showOpenFolderDialog()
            }
            ToolIcon {
                objectName: "exportBtn"
                icon.source: "qrc:/icons/export.svg"
                name: qsTr("Export text")
                tip: qsTr("Raw text, line boxes and paragraphs, as .txt")
                enabled: toolBar.paperReady
                onClicked: toolBar.host.openExportText()
            }
            ToolSeparator {}

            // The view.
            ToolIcon {
                objectName: "zoomOutBtn"
                icon.source: "qrc:/icons/zoom-out.svg"
                name: qsTr("Zoom out")
                enabled: toolBar.documentReady
                onClicked: toolBar.reading.zoomOut()
            }
            ToolButton {
                id: zoomReadout
                objectName: "zoomReadout"
                text: toolBar.documentReady && toolBar.view ? Math.round(toolBar.view.renderScale * 100) + "%" : "—"
                enabled: toolBar.documentReady
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered
                ToolTip.delay: 400
                ToolTip.text: qsTr("Back to 100%")
                onClicked: toolBar.reading.resetZoom()
            }
            ToolIcon {
                objectName: "zoomInBtn"
                icon.source: "qrc:/icons/zoom-in.svg"
                name: qsTr("Zoom in")
                enabled: toolBar.documentReady
                onClicked: toolBar.reading.zoomIn()
            }
            ToolIcon {
                objectName: "fitWidthBtn"
                icon.source: "qrc:/icons/fit-width.svg"
                name: qsTr("Fit width")
                enabled: toolBar.documentReady
                onClicked: toolBar.reading.fitWidth()
            }
            ToolIcon {
                id: panToggleBtn
                objectName: "panToggleBtn"
                icon.source: "qrc:/icons/pan.svg"
                name: qsTr("Hand tool")
                tip: qsTr("Drag to move the page; off = select text")
                enabled: toolBar.documentReady
                checked: toolBar.reading ? toolBar.reading.panMode : false
                onClicked: toolBar.reading.panMode = !toolBar.reading.panMode
            }
            ToolSeparator {}

            // This paper.
            ToolIcon {
                objectName: "segmentBtn"
                icon.source: "qrc:/icons/segment.svg"
                name: paperController.blockCount === 0 ? qsTr("Split into paragraphs") : qsTr("Split again")
                tip: paperController.blockCount === 0 ? qsTr("Needed for translation, outline and chat")
                                                      : qsTr("Discards the current division")
                enabled: toolBar.paperReady && !paperController.extracting
                onClicked: toolBar.host.askResegment()
            }
            ToolIcon {
                id: translateBtn
                objectName: "translateBtn"
                icon.source: "qrc:/icons/translate.svg"
                name: translation.busy ? qsTr("Stop translating") : qsTr("Translate")
                tip: translation.busy ? "" : qsTr("Every paragraph")
                text: translation.busy ? qsTr("Stop") : ""
                display: translation.busy ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                enabled: toolBar.paperReady && (translation.busy || settings.isConfigured)
                onClicked: {
                    if (translation.busy)
                        translation.cancel()
                    else if (translation.translatedParagraphs() > 0)
                        toolBar.host.askTranslateChoice()
                    else
                        translation.translateAll()
                }
            }
            ToolIcon {
                objectName: "retryBtn"
                icon.source: "qrc:/icons/retry.svg"
                name: qsTr("Retry translation")
                tip: qsTr("Only the paragraphs that failed")
                visible: !translation.busy && translation.failedCount > 0
                text: String(translation.failedCount)
                display: AbstractButton.TextBesideIcon
                onClicked: translation.retryFailed()
            }
            ToolIcon {
                objectName: "visionBtn"
                icon.source: "qrc:/icons/vision.svg"
                name: qsTr("Read with vision")
                tip: qsTr("Figures, tables and equations on this page")
                enabled: toolBar.paperReady && settings.isConfigured && vision.status !== VisionService.Rendering
                         && vision.status !== VisionService.Generating
                onClicked: toolBar.host.readPageWithVision(toolBar.reading.readingPage)
            }
            // The button's place is kept while there is no selection: the
            // buttons to its right must not move under the pointer when a
            // selection comes or goes.
            Item {
                objectName: "quoteSlot"
                implicitWidth: quoteBtn.implicitWidth
                implicitHeight: quoteBtn.implicitHeight

                ToolIcon {
                    id: quoteBtn
                    objectName: "quoteBtn"
                    anchors.fill: parent
                    icon.source: "qrc:/icons/quote.svg"
                    name: qsTr("Quote to chat")
                    tip: qsTr("The highlighted text")
                    visible: !!paperController.currentSelection
                    onClicked: toolBar.host.paneRow.askChat(paperController.currentSelection,
                                                            paperController.currentSelectionPage + 1)
                }
            }
            ToolSeparator {}

            // The panes.
            PaneToggle {
                id: folderToggleBtn
                objectName: "folderToggleBtn"
                paneId: "folder"
                icon.source: "qrc:/icons/pane-folder.svg"
                tip: qsTr("PDFs on this machine")
            }
            PaneToggle {
                id: libToggleBtn
                objectName: "libToggleBtn"
                paneId: "library"
                icon.source: "qrc:/icons/pane-library.svg"
                readonly property bool batchBusy: typeof batchAnalysis !== "undefined" && batchAnalysis.busy
                tip: batchBusy ? qsTr("%1 — click to watch or stop")
                                 .arg(batchAnalysis.deepMode ? qsTr("Close-reading") : qsTr("Interpreting"))
                               : qsTr("This project's papers")
                text: batchBusy ? (batchAnalysis.done + batchAnalysis.failed + batchAnalysis.skipped) + "/" + batchAnalysis.total : ""
                display: batchBusy ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
            }
            PaneToggle {
                id: blocksToggleBtn
                objectName: "blocksToggleBtn"
                paneId: "blocks"
                icon.source: "qrc:/icons/pane-paragraphs.svg"
                tip: qsTr("Text and translation, paragraph by paragraph")
            }
            PaneToggle {
                id: tocToggleBtn
                objectName: "tocToggleBtn"
                paneId: "toc"
                icon.source: "qrc:/icons/pane-toc.svg"
                tip: qsTr("The paper's sections")
            }
            PaneToggle {
                objectName: "analysisToggleBtn"
                paneId: "analysis"
                icon.source: "qrc:/icons/pane-interpret.svg"
                tip: qsTr("Quick read, close read and notes")
            }
            PaneToggle {
                id: chatToggleBtn
                objectName: "chatToggleBtn"
                paneId: "chat"
                icon.source: "qrc:/icons/pane-chat.svg"
                tip: qsTr("Ask about this paper")
            }
            PaneToggle {
                objectName: "researchToggleBtn"
                paneId: "research"
                icon.source: "qrc:/icons/pane-research.svg"
                tip: qsTr("What the whole project adds up to")
                needsProject: true
            }
            ToolButton {
                id: layoutsBtn
                objectName: "layoutsBtn"
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                readonly property string toolTipText: typeof layouts !== "undefined" && layouts.current.length > 0
                              ? qsTr("Saved layouts — showing “%1”").arg(layouts.current)
                              : qsTr("Saved layouts: arrange the panes, save that arrangement under a name, and switch between them")
                PlainToolTip {
                    objectName: "toolTip"
                    visible: layoutsBtn.hovered
                    text: layoutsBtn.toolTipText
                }
                contentItem: Item {
                    implicitWidth: 18
                    implicitHeight: 18
                    Row {
                        anchors.centerIn: parent
                        spacing: 2
                        Repeater {
                            model: [3, 7, 3]
                            Rectangle {
                                required property int index
                                required property int modelData
                                width: modelData
                                height: 14
                                radius: 1
                                color: Theme.text
                                opacity: index === 1 ? 0.5 : 0.9
                            }
                        }
                    }
                }
                onClicked: toolBar.host.popupLayoutMenu()
            }

            Label {
                id: readout
                objectName: "readout"
                Layout.leftMargin: 8
                visible: text.length > 0
                text: toolBar.readoutText
                color: Theme.dimText
            }

            Item {
                Layout.fillWidth: true
            }

            // The project.
            ToolButton {
                id: signInBtn
                objectName: "signInBtn"
                text: qsTr("Sign in")
                visible: !auth.authenticated
                focusPolicy: Qt.NoFocus
                onClicked: auth.startCasLogin()
            }
            BusyIndicator {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                visible: auth.busy
                running: auth.busy
            }
            AppComboBox {
                id: projectCombo
                objectName: "projectCombo"
                visible: auth.authenticated && projects.list.length > 0
                Layout.preferredWidth: toolBar.projectWidthAt(toolBar.level)
                model: projects.list
                textRole: "name"
                function syncIndex() {
                    const list = projects.list
                    let found = -1
                    for (let i = 0; i < list.length; ++i) {
                        if (list[i].id === projects.currentId) {
                            found = i
                            break
                        }
                    }
                    currentIndex = found
                }
                Component.onCompleted: syncIndex()
                onActivated: index => {
                    if (index >= 0)
                        projects.selectProject(projects.list[index].id)
                }
                Connections {
                    target: projects
                    function onCurrentChanged() {
                        projectCombo.syncIndex()
                    }
                    function onListChanged() {
                        projectCombo.syncIndex()
                    }
                }
            }
            ToolIcon {
                objectName: "newProjectBtn"
                icon.source: "qrc:/icons/project-new.svg"
                name: qsTr("New project")
                visible: auth.authenticated
                onClicked: toolBar.host.openCreateProject()
            }
            ToolIcon {
                objectName: "projectSettingsBtn"
                icon.source: "qrc:/icons/project-edit.svg"
                name: qsTr("Project settings")
                tip: qsTr("Rename or delete this project")
                needsProject: true
                onClicked: blocked ? toolBar.host.resolveProjectBlock() : toolBar.host.openOptional("projectSettingsDialog")
            }
            ToolIcon {
                objectName: "membersBtn"
                icon.source: "qrc:/icons/members.svg"
                name: qsTr("Members")
                needsProject: true
                onClicked: {
                    if (blocked) {
                        toolBar.host.resolveProjectBlock()
                        return
                    }
                    projects.refreshMembers()
                    toolBar.host.openOptional("membersDialog")
                }
            }
            ToolIcon {
                objectName: "profileBtn"
                icon.source: "qrc:/icons/profile.svg"
                name: qsTr("Research profile")
                tip: profile.hasProfile ? profile.summary : qsTr("Not written yet — what is this project trying to find out?")
                needsProject: true
                text: profile.hasProfile ? "" : "•"
                display: profile.hasProfile ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                onClicked: blocked ? toolBar.host.resolveProjectBlock() : toolBar.host.openOptional("projectProfileDialog")
            }
            ToolSeparator {
                visible: auth.authenticated
            }
            ToolIcon {
                id: accountBtn
                objectName: "accountBtn"
                readonly property string who: auth.userDisplayName.length > 0 ? auth.userDisplayName : auth.userEmail
                icon.source: "qrc:/icons/account.svg"
                visible: auth.authenticated
                text: who
                name: qsTr("Signed in as %1").arg(who.length > 0 ? who : auth.userEmail)
                tip: qsTr("Click to sign out")
                display: toolBar.showsAccountNameAt(toolBar.level) ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                // The name comes from the server: drawn as plain text.
                contentItem: Row {
                    spacing: accountBtn.spacing
                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        source: accountBtn.icon.source
                        sourceSize.width: accountBtn.icon.width
                        sourceSize.height: accountBtn.icon.height
                        color: accountBtn.icon.color
                    }
                    Text {
                        id: accountName
                        objectName: "accountName"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: accountBtn.display !== AbstractButton.IconOnly
                        text: accountBtn.text
                        textFormat: Text.PlainText
                        font: accountBtn.font
                        color: Theme.text
                    }
                }
                onClicked: accountMenu.popup()
                Menu {
                    id: accountMenu
                    objectName: "accountMenu"
                    MenuItem {
                        text: qsTr("Sign out")
                        onTriggered: auth.logout()
                    }
                }
            }
            Label {
                id: modelLabel
                objectName: "modelLabel"
                Layout.rightMargin: 4
                font.pixelSize: 11
                visible: toolBar.showsModelAt(toolBar.level)
                text: settings.isConfigured ? qsTr("%1 · %2").arg(settings.provider).arg(settings.model)
                                            : qsTr("LLM not configured")
                textFormat: Text.PlainText
                color: settings.isConfigured ? Theme.accent : Theme.danger
            }
        }
    }

    ToolIcon {
        objectName: "scrollLeftBtn"
        anchors.left: parent.left
        anchors.verticalCenter: toolFlick.verticalCenter
        width: 24
        visible: toolBar.overflowing
        enabled: toolFlick.contentX > 0.5
        autoRepeat: true
        icon.source: "qrc:/icons/chevron-left.svg"
        name: qsTr("More buttons")
        onClicked: toolFlick.glideTo(toolFlick.contentX - 0.6 * toolFlick.width)
    }
    ToolIcon {
        objectName: "scrollRightBtn"
        anchors.right: appTail.left
        anchors.rightMargin: 2
        anchors.verticalCenter: toolFlick.verticalCenter
        width: 24
        visible: toolBar.overflowing
        enabled: toolFlick.contentX < toolFlick.maxX - 0.5
        autoRepeat: true
        icon.source: "qrc:/icons/chevron-right.svg"
        name: qsTr("More buttons")
        onClicked: toolFlick.glideTo(toolFlick.contentX + 0.6 * toolFlick.width)
    }

    // The application group never scrolls.
    RowLayout {
        id: appTail
        objectName: "appTail"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 2

        ToolSeparator {}
        PaneToggle {
            id: tasksToggleBtn
            objectName: "tasksToggleBtn"
            paneId: "tasks"
            icon.source: "qrc:/icons/pane-tasks.svg"
            tip: qsTr("Everything running, and how far along")
            text: tasks.activeCount > 0 ? String(tasks.activeCount) : ""
            display: tasks.activeCount > 0 ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
        }
        ToolIcon {
            id: settingsBtn
            objectName: "settingsBtn"
            icon.source: "qrc:/icons/settings.svg"
            name: qsTr("Settings")
            onClicked: toolBar.host.openOptional("settingsDialog")
        }
        ToolIcon {
            objectName: "tourBtn"
            icon.source: "qrc:/icons/help.svg"
            name: qsTr("Tour")
            tip: qsTr("The getting-started walkthrough")
            onClicked: toolBar.host.startTour()
        }
    }

    // On exactly while its pane shows, whatever showed or hid it.
    component PaneToggle: ToolIcon {
        id: toggle
        property string paneId
        readonly property var pane: toolBar.paneItem(paneId)
        name: toolBar.host.paneLabels[paneId] || ""
        checked: pane ? pane.visible : false
        onClicked: {
            if (blocked) {
                toolBar.host.resolveProjectBlock()
                return
            }
            toolBar.togglePane(paneId)
        }
    }
}
