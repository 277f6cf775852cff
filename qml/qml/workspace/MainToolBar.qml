import QtQuick
import QtQuick.Controls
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
        open: openBtn, openFolder: openFolderBtn, translate: paperTools.translateBtn,
        folderToggle: paneToggles.folderToggleBtn, tocToggle: paneToggles.tocToggleBtn,
        chatToggle: paneToggles.chatToggleBtn, libToggle: paneToggles.libToggleBtn, signIn: signInBtn,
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
            share += accountBtn.spacing + accountBtn.nameLabel.implicitWidth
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
            PaperToolGroup {
                id: paperTools
                bar: toolBar
            }
            ToolSeparator {}

            // The panes.
            PaneToggleGroup {
                id: paneToggles
                bar: toolBar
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
            ProjectCombo {
                id: projectCombo
                Layout.preferredWidth: toolBar.projectWidthAt(toolBar.level)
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
            AccountButton {
                id: accountBtn
                display: toolBar.showsAccountNameAt(toolBar.level) ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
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
        // Room is kept for a count of two digits: work starting or ending
        // moves no button and changes the room the row has, and so what the
        // row shows, only past 99 tasks.
        ToolSlot {
            objectName: "tasksSlot"
            button: tasksToggleBtn
            widestText: "88"

            PaneToggle {
                id: tasksToggleBtn
                objectName: "tasksToggleBtn"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                bar: toolBar
                paneId: "tasks"
                icon.source: "qrc:/icons/pane-tasks.svg"
                tip: qsTr("Everything running, and how far along")
                text: tasks.activeCount > 0 ? String(tasks.activeCount) : ""
                display: tasks.activeCount > 0 ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
            }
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
}
