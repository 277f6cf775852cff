import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The project-wide analyses, one tab each, written from the stored paper
// interpretations. Everything is read from `research` and every action is
// one of its calls; the pane holds only a revision counter that makes the
// readings follow the service's signals.
Rectangle {
    id: pane

    // The narrowest the pane row may make this pane: its header's title
    // whole and its buttons in sight.
    readonly property real minimumPaneWidth: researchHeaderRow.Layout.minimumWidth + researchHeaderRow.anchors.leftMargin
                                             + researchHeaderRow.anchors.rightMargin

    // Set by the pane row while a grip is dragged.
    property bool resizing: false
    // Why the last report export failed; empty once one succeeds or the reader closes it.
    property string exportError
    // The width the pages are laid out at; follows the pane's width at most
    // once per reflow interval while a splitter is dragged.
    property real layoutWidth: 0
    readonly property int fs: 13
    property int rev: 0

    readonly property var kinds: ["taxonomy", "map", "consensus", "evolution", "coverage", "opportunities", "actions"]
    readonly property var tabLabels: [qsTr("Categories"), qsTr("Map"), qsTr("Consensus"), qsTr("Timeline"),
        qsTr("Coverage"), qsTr("Openings"), qsTr("Next steps")]
    // The kinds whose last run failed, by their tab labels.
    readonly property var failedTabs: asList(research.failedKinds).map(kind => tabLabels[kinds.indexOf(kind)])
        .filter(label => label !== undefined)

    // Each kind's result, read once its tab has been shown and again only when it changed.
    readonly property ResultReading taxReading: ResultReading { kind: "taxonomy"; active: taxPage.shown }
    readonly property ResultReading mapReading: ResultReading { kind: "map"; active: mapPage.shown }
    readonly property ResultReading conReading: ResultReading { kind: "consensus"; active: conPage.shown }
    readonly property ResultReading evoReading: ResultReading { kind: "evolution"; active: evoPage.shown }
    readonly property ResultReading covReading: ResultReading { kind: "coverage"; active: covPage.shown }
    readonly property ResultReading oppReading: ResultReading { kind: "opportunities"; active: oppPage.shown }
    readonly property ResultReading actReading: ResultReading { kind: "actions"; active: actPage.shown }
    readonly property var readings: [taxReading, mapReading, conReading, evoReading, covReading, oppReading, actReading]

    readonly property var taxRes: taxReading.value
    readonly property var mapRes: mapReading.value
    readonly property var conRes: conReading.value
    readonly property var evoRes: evoReading.value
    readonly property var covRes: covReading.value
    readonly property var oppRes: oppReading.value
    readonly property var actRes: actReading.value

    readonly property alias tabs: tabBar
    readonly property var taxScroll: taxPage.scroll
    readonly property var mapScroll: mapPage.scroll
    readonly property var conScroll: conPage.scroll
    readonly property var evoScroll: evoPage.scroll
    readonly property var covScroll: covPage.scroll
    readonly property var oppScroll: oppPage.scroll
    readonly property var actScroll: actPage.scroll
    readonly property var scrollViews: [taxScroll, mapScroll, conScroll, evoScroll, covScroll, oppScroll, actScroll]

    signal paperActivated(string paperId)
    signal askAiRequested(string text)

    // The service's readers have no change signal of their own: each reading
    // takes `rev`, so that every binding over it is evaluated again when the
    // service signals.
    function hasResult(kind, r) {
        return research.has(kind) === true
    }
    function isStale(kind, r) {
        return research.isStale(kind) === true
    }
    function staleCause(kind, r) {
        const cause = research.staleCause(kind)
        return cause === undefined || cause === null ? "" : String(cause)
    }
    function replacedNotice(kind, r) {
        const notice = research.replacedNotice(kind)
        return notice === undefined || notice === null ? "" : String(notice)
    }
    function errorOf(kind, r) {
        const word = research.errorOf(kind)
        return word === undefined || word === null ? "" : String(word)
    }
    function failedOf(kind, r) {
        return asList(research.failedKinds).indexOf(kind) >= 0
    }
    function historyOf(kind, r) {
        return asList(research.history(kind))
    }
    function unclassified(r) {
        return asList(research.unclassifiedPapers())
    }
    function paperName(paperId, r) {
        return research.paperTitle(paperId)
    }
    // Who made the result, over how many papers, when; a version put back
    // from the history keeps its own, and a count an older history did not
    // keep is left out.
    function stampLine(kind, r) {
        const who = research.authorOf(kind)
        const when = stamp(research.updatedAtOf(kind))
        const count = research.paperCountOf(kind)
        if (count < 0)
            return who ? qsTr("generated by %1 · %2").arg(who).arg(when) : when
        if (!who)
            return count === 1 ? qsTr("1 paper · %1").arg(when)
                               : qsTr("%1 papers · %2").arg(count).arg(when)
        return count === 1 ? qsTr("generated by %1 · 1 paper · %2").arg(who).arg(when)
                           : qsTr("generated by %1 · %2 papers · %3").arg(who).arg(count).arg(when)
    }
    // Who put the result back from its earlier versions, and when; empty
    // for one stored as it was made.
    function restoredLine(kind, r) {
        const when = research.restoredAtOf(kind)
        if (!when)
            return ""
        const who = research.restoredByOf(kind)
        return who ? qsTr("restored by %1 · %2").arg(who).arg(stamp(when)) : qsTr("restored · %1").arg(stamp(when))
    }
    // Who edited the result last, and when; empty for one stored as made.
    function editedLine(kind, r) {
        const when = research.editedAtOf(kind)
        if (!when)
            return ""
        const who = research.editedByOf(kind)
        return who ? qsTr("edited by %1 · %2").arg(who).arg(stamp(when)) : qsTr("edited · %1").arg(stamp(when))
    }

    // Every field of a result is optional, and an older version restored
    // from the history may lack one altogether.
    function listAt(obj, key) {
        if (!obj)
            return []
        return asList(obj[key])
    }
    // Lists from the service arrive as JS arrays or as sequence wrappers
    // (a QStringList); a string is not a list here.
    function asList(value) {
        if (value === undefined || value === null || typeof value !== "object" || typeof value.length !== "number")
            return []
        return Array.from(value)
    }
    function textAt(obj, key) {
        if (!obj)
            return ""
        const value = obj[key]
        return value === undefined || value === null ? "" : String(value)
    }
    function joinList(items) {
        return asList(items).filter(item => item !== undefined && item !== null).map(item => String(item))
            .filter(text => text.length > 0).join(" · ")
    }
    function stamp(iso) {
        if (iso === undefined || iso === null || String(iso).length === 0)
            return ""
        const date = new Date(String(iso))
        if (isNaN(date.getTime()))
            return String(iso)
        return date.toLocaleString(Qt.locale(), Locale.ShortFormat)
    }
    // A project-wide statement as a statement card shows it: its words only.
    function asClaim(item) {
        return { text: textAt(item, "claim") }
    }
    function otherCategories(list, exceptId) {
        return asList(list).filter(entry => entry !== undefined && entry !== null && textAt(entry, "id") !== exceptId)
    }

    function beginSplit(categoryId, categoryName) {
        splitDialog.get()?.begin(categoryId, categoryName, asList(research.categoryPapers(categoryId)))
    }
    // The project's name, without the characters file systems refuse.
    function suggestedReportName() {
        const name = typeof projects !== "undefined" && projects ? projects.currentName : ""
        const base = name.replace(/[\/\\:*?"<>|]/g, "").trim().substring(0, 80).trim()
        return (base.length > 0 ? base : qsTr("Research report")) + ".md"
    }
    function exportTo(file) {
        const ok = exporter.save(exporter.projectMarkdown(), file)
        exportError = ok ? "" : exporter.lastError
        return ok
    }
    function currentScroll() {
        return scrollViews[tabBar.currentIndex] || null
    }

    color: Theme.paneBg
    focus: true
    Component.onCompleted: layoutWidth = width

    onWidthChanged: {
        if (!resizing)
            layoutWidth = width
        else if (!reflowTimer.running)
            reflowTimer.start()
    }
    onResizingChanged: {
        if (!resizing) {
            reflowTimer.stop()
            layoutWidth = width
        }
    }

    Timer {
        id: reflowTimer
        interval: 32
        onTriggered: pane.layoutWidth = pane.width
    }

    Connections {
        target: research
        function onResultChanged(kind) {
            for (const reading of pane.readings) {
                if (reading.kind === kind)
                    reading.refresh(true)
            }
            pane.rev++
        }
        function onStateChanged() {
            for (const reading of pane.readings)
                reading.refresh(false)
            pane.rev++
        }
    }

    Keys.onPressed: event => ScrollKeys.handle(event, pane.currentScroll())

    TapHandler {
        // A tap in a text field leaves the keyboard with the field.
        onTapped: {
            const focused = pane.Window.activeFocusItem
            if (!focused || focused.selectAll === undefined)
                pane.forceActiveFocus()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.headerBg

            RowLayout {
                id: researchHeaderRow
                anchors.fill: parent
                // Room for the pane row's drag grip at the left.
                anchors.leftMargin: 28
                anchors.rightMargin: Theme.spaceS
                spacing: Theme.spaceS
                Label {
                    objectName: "researchTitle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    text: qsTr("Research")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: pane.fs
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                BusyIndicator {
                    objectName: "paneBusy"
                    visible: research.runningKind.length > 0
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
            }
        }

        RowLayout {
            id: tabRow
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            Layout.bottomMargin: 0
            spacing: 2

            TabScrollArrow {
                objectName: "scrollTabsLeft"
                bar: tabBar
                direction: -1
            }
            AppTabBar {
                id: tabBar
                objectName: "researchTabs"
                Layout.fillWidth: true
                // Whatever is left beside the arrows, however many tabs there are.
                Layout.preferredWidth: 0
                Layout.minimumWidth: 0
                room: tabRow.width

                Repeater {
                    model: pane.tabLabels
                    // Seven labels do not fit a narrow pane: the strip scrolls
                    // sideways instead of eliding them. Each tab is as wide as its
                    // label in the selected weight, so that selecting one moves
                    // none of the others.
                    delegate: AppTabButton {
                        id: tab
                        required property string modelData
                        text: modelData
                        width: Math.ceil(selectedLabel.advanceWidth) + leftPadding + rightPadding
                        TextMetrics {
                            id: selectedLabel
                            text: tab.modelData
                            font.pixelSize: tab.font.pixelSize
                            font.family: tab.font.family
                            font.weight: Font.DemiBold
                        }
                        leftPadding: Theme.spaceS
                        rightPadding: Theme.spaceS
                        font.pixelSize: pane.fs - 1
                    }
                }
            }
            TabScrollArrow {
                objectName: "scrollTabsRight"
                bar: tabBar
                direction: 1
            }
        }

        // How many of the seven failed, seen from whichever tab is shown.
        Label {
            objectName: "failedSummary"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS + 10
            Layout.rightMargin: Theme.spaceS + 10
            Layout.topMargin: Theme.spaceXs
            visible: pane.failedTabs.length > 0
            text: qsTr("%1 of 7 analyses failed: %2. Each tab says why.").arg(pane.failedTabs.length)
                  .arg(pane.failedTabs.join(qsTr(", ")))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: pane.fs - 1
            color: Theme.danger
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            ResearchTabPage {
                id: taxPage
                index: 0
                objectName: "taxonomyPage"
                pane: pane
                kind: "taxonomy"
                what: qsTr("Which papers belong together — by problem, scenario, method route, data, metric, contribution and more, with one paper free to sit in several categories at once. The categories are yours to rename, merge, lock and confirm.")
                // A view's own `pane` property hides the pane's id inside its component.
                view: Component {
                    CategoryView {
                        objectName: "categoryView"
                        pane: taxPage.pane
                        res: taxPage.pane.taxRes
                    }
                }
            }
            ResearchTabPage {
                id: mapPage
                index: 1
                objectName: "mapPage"
                pane: pane
                kind: "map"
                what: qsTr("The questions this library is asking, the different routes people take to each one, and what those routes were tried on and what they left unsolved.")
                view: Component {
                    MapView {
                        pane: mapPage.pane
                        res: mapPage.pane.mapRes
                    }
                }
            }
            ResearchTabPage {
                id: conPage
                index: 2
                objectName: "consensusPage"
                pane: pane
                kind: "consensus"
                what: qsTr("What several papers agree on, what rests on a single paper, what gets repeated without anyone checking it, and where the papers actually contradict each other.")
                view: Component {
                    ConsensusView {
                        pane: conPage.pane
                        res: conPage.pane.conRes
                    }
                }
            }
            ResearchTabPage {
                id: evoPage
                index: 3
                objectName: "evolutionPage"
                pane: pane
                kind: "evolution"
                what: qsTr("How the problems, the methods, the data and the way results are judged changed over time — with the turning points, and the questions that have been open the whole way through.")
                caveat: pane.textAt(pane.evoRes, "caveat")
                view: Component {
                    TimelineView {
                        pane: evoPage.pane
                        res: evoPage.pane.evoRes
                    }
                }
            }
            ResearchTabPage {
                id: covPage
                index: 4
                objectName: "coveragePage"
                pane: pane
                kind: "coverage"
                what: qsTr("Which topics this library covers properly, which rest on one thin paper, which conclusions have weak evidence behind them, and what kind of work is missing from the collection entirely.")
                banner: pane.textAt(pane.covRes, "disclaimer") || qsTr("This looks only at the papers in this project. Not covered here does not mean it does not exist in the field.")
                view: Component {
                    CoverageView {
                        pane: covPage.pane
                        res: covPage.pane.covRes
                    }
                }
            }
            ResearchTabPage {
                id: oppPage
                index: 5
                objectName: "opportunitiesPage"
                pane: pane
                kind: "opportunities"
                what: qsTr("Questions worth taking further, built out of what the papers admit they did not solve, where they contradict each other, and what they assumed without testing — each with a smallest experiment that would settle it.")
                banner: pane.textAt(pane.oppRes, "disclaimer") || qsTr("These are leads to check, not proven gaps. Nothing here replaces a literature search.")
                view: Component {
                    OpeningsView {
                        pane: oppPage.pane
                        res: oppPage.pane.oppRes
                    }
                }
            }
            ResearchTabPage {
                id: actPage
                index: 6
                objectName: "actionsPage"
                pane: pane
                kind: "actions"
                what: qsTr("The next moves this library suggests: what to read closely, what to go and search for, what is worth reproducing or comparing, what small experiment to run, and what to take to your advisor.")
                view: Component {
                    ActionsView {
                        pane: actPage.pane
                        res: actPage.pane.actRes
                    }
                }
            }
        }

        RowLayout {
            objectName: "exportNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceS
            Layout.rightMargin: Theme.spaceS
            visible: pane.exportError.length > 0
            spacing: Theme.spaceXs

            BannerCard {
                objectName: "exportNoticeText"
                Layout.fillWidth: true
                pane: pane
                text: qsTr("Export failed: %1").arg(pane.exportError)
            }
            AppButton {
                objectName: "exportNoticeClose"
                text: "✕"
                ghost: true
                implicitHeight: 22
                leftPadding: Theme.spaceXs
                rightPadding: Theme.spaceXs
                onClicked: pane.exportError = ""
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        // On a narrow pane the note takes a line of its own above the buttons.
        GridLayout {
            readonly property bool narrow: pane.width < 560
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            columns: 3
            rowSpacing: Theme.spaceXs
            columnSpacing: Theme.spaceS

            Label {
                Layout.fillWidth: true
                Layout.columnSpan: parent.narrow ? 3 : 1
                text: qsTr("Every tab here is written from the papers' interpretations, never from the PDFs, and is shared with everyone in the project.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.dimText
            }
            Item {
                visible: parent.narrow
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "exportButton"
                text: qsTr("Export report…")
                onClicked: {
                    const dialog = exportDialog.get()
                    if (!dialog)
                        return
                    dialog.fileName = pane.suggestedReportName()
                    dialog.open()
                }
            }
            AppButton {
                objectName: "generateAllButton"
                primary: true
                readonly property bool busy: research.runningKind.length > 0
                text: busy ? qsTr("Generating %1…").arg(research.runningKind) : qsTr("Generate all")
                enabled: busy || research.canRun
                disabledReason: research.blockedReason
                onClicked: {
                    if (busy)
                        research.cancel()
                    else
                        research.generateAll()
                }
            }
        }
    }

    // The two dialogs are made when first used: most visits to the pane
    // neither export nor split, and making them costs the pane's opening.
    LazyObject {
        id: exportDialog
        host: pane
        component: Component {
            SaveFileDialog {
                objectName: "exportDialog"
                title: qsTr("Export research report")
                defaultSuffix: "md"
                onAccepted: pane.exportTo(selectedFile)
            }
        }
    }

    LazyObject {
        id: splitDialog
        host: pane
        component: Component {
            SplitCategoryDialog {
                objectName: "splitDialog"
                fs: pane.fs
            }
        }
    }
}
