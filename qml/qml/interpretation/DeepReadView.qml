import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The close reading of the open paper: nine modules, each written and stored
// on its own, so one can be rewritten without the other eight. The host puts
// the view in a scrolling area and sets its width.
Column {
    id: view

    property int fs: settings.summaryFontSize
    // Modules the reader opened or closed; one missing follows the default
    // (only the first is open). Always replaced, never changed in place.
    property var openById: ({})
    // Raised on every change of the close reading, so the bindings that read
    // the service's plain calls re-evaluate.
    property int rev: 0

    signal evidenceRequested(int page, int blockId, string quote)
    signal askAiRequested(string text)

    // The readers take rev only to depend on it.
    function readModule(id, revision) {
        const m = analysis.module(id)
        return m ? m : ({})
    }
    function readBusy(id, revision) {
        return analysis.moduleBusy(id) === true
    }
    function readError(id, revision) {
        const e = analysis.moduleError(id)
        return e ? e : ""
    }
    function isOpen(id, index, busy, map) {
        if (busy)
            return true
        return map[id] !== undefined ? map[id] === true : index === 0
    }
    function toggle(id, index) {
        const next = Object.assign({}, openById)
        next[id] = !(openById[id] !== undefined ? openById[id] === true : index === 0)
        openById = next
    }
    // A module being written opens and stays open after it lands.
    function openBusyModules() {
        let next = null
        for (const id of analysis.moduleIds) {
            if (analysis.moduleBusy(id) && openById[id] !== true) {
                if (!next)
                    next = Object.assign({}, openById)
                next[id] = true
            }
        }
        if (next)
            openById = next
    }
    function stateHint(written, busy, err, meta) {
        if (busy)
            return qsTr("writing…")
        if (err.length > 0)
            return qsTr("failed")
        if (!written)
            return qsTr("not written")
        const total = meta ? Number(meta.evidenceTotal) || 0 : 0
        if (total > 0)
            return qsTr("%1 of %2 citations check out").arg(Number(meta.evidenceVerified) || 0).arg(total)
        return ""
    }

    // What the module cards call.
    function passEvidence(page, blockId, quote) {
        evidenceRequested(page, blockId, quote)
    }
    function passAsk(text) {
        askAiRequested(text)
    }
    function saveNote(text, moduleId) {
        analysis.saveNote(text, moduleId)
    }

    Component.onCompleted: openBusyModules()

    Connections {
        target: analysis
        function onDeepChanged() {
            ++view.rev
            view.openBusyModules()
        }
    }

    spacing: 10

    RowLayout {
        objectName: "deepStrip"
        width: view.width
        spacing: 8

        Label {
            objectName: "deepProgress"
            Layout.fillWidth: true
            text: qsTr("%1 of %2 written").arg(analysis.deepDone).arg(analysis.deepTotal)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: view.fs - 1
            color: Theme.dimText
        }
        BusyIndicator {
            objectName: "deepBusy"
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            padding: 0
            running: visible
            visible: analysis.deepRunning
        }
        AppButton {
            objectName: "deepMainButton"
            primary: true
            // Another member's reading stays his: what is offered under it is
            // a close reading of the reader's own, all of it.
            readonly property bool othersShown: analysis.hasDeep && !analysis.deepIsMine
            visible: analysis.deepRunning || othersShown || analysis.deepDone < analysis.deepTotal
            enabled: analysis.deepRunning || analysis.canRun
            disabledReason: analysis.cannotRunReason
            text: analysis.deepRunning ? qsTr("Cancel")
                  : othersShown ? qsTr("Write my own close reading")
                  : analysis.deepDone > 0 ? qsTr("Continue") : qsTr("Read closely")
            onClicked: {
                if (analysis.deepRunning)
                    analysis.cancelDeep()
                else
                    analysis.generateDeep(false)
            }
        }
        AppButton {
            objectName: "deepMenuButton"
            ghost: true
            text: "⋯"
            Layout.preferredWidth: Theme.controlH
            leftPadding: 0
            rightPadding: 0
            onClicked: deepMenu.popup()
        }
    }

    AppMenu {
        id: deepMenu
        objectName: "deepMenu"
        MenuItem {
            objectName: "rewriteAll"
            text: qsTr("Rewrite everything")
            enabled: analysis.canRun && !analysis.deepRunning
            onTriggered: analysis.generateDeep(true)
        }
        MenuItem {
            objectName: "discardDeep"
            text: qsTr("Discard this close reading")
            enabled: analysis.hasDeep && analysis.deepIsMine
            onTriggered: analysis.discardDeep()
        }
    }

    Rectangle {
        objectName: "deepNotices"
        width: view.width
        height: noticeColumn.implicitHeight + 16
        visible: staleNotice.shown || authorNotice.shown || unsavedNotice.shown
        radius: Theme.radiusS
        color: Theme.cardBg

        Column {
            id: noticeColumn
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 4
            NoticeLine {
                id: staleNotice
                objectName: "deepStaleNotice"
                shown: analysis.deepStale
                fs: view.fs
                text: qsTr("The paper, the research profile or the model has changed since this was written — it may be out of date.")
                color: Theme.danger
            }
            NoticeLine {
                id: authorNotice
                objectName: "deepAuthorNotice"
                shown: analysis.hasDeep && !analysis.deepIsMine
                fs: view.fs
                // A reader of the project cannot make a part their own; the
                // pane says so above every tab.
                text: analysis.readOnlyReason.length > 0
                      ? qsTr("Written by %1.").arg(analysis.deepAuthorEmail)
                      : qsTr("Written by %1. Rewrite a part to make it your own.").arg(analysis.deepAuthorEmail)
            }
            NoticeLine {
                id: unsavedNotice
                objectName: "deepUnsavedNotice"
                shown: analysis.hasDeep && !analysis.deepSaved && analysis.readOnlyReason.length === 0
                fs: view.fs
                // Shown once the reader may write: the reason is the one of
                // the moment the parts were written. A part written now
                // stores the whole close reading with it, unless the reader
                // has one stored here already: the part then joins that one.
                text: {
                    switch (analysis.deepUnsavedReason) {
                    case AnalysisService.SignedOut:
                        return analysis.hasOwnSavedDeep
                               ? qsTr("Not saved: it was written while you were signed out. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.")
                               : qsTr("Not saved: it was written while you were signed out. Rewrite a part to keep and share it all.")
                    case AnalysisService.NoProject:
                        return analysis.hasOwnSavedDeep
                               ? qsTr("Not saved: it was written while no project was chosen. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.")
                               : qsTr("Not saved: it was written while no project was chosen. Rewrite a part to keep and share it all.")
                    case AnalysisService.ReadOnly:
                        return analysis.hasOwnSavedDeep
                               ? qsTr("Not saved: it was written while you could only read this project. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.")
                               : qsTr("Not saved: it was written while you could only read this project. Rewrite a part to keep and share it all.")
                    case AnalysisService.Refused:
                        return analysis.hasOwnSavedDeep
                               ? qsTr("Not saved: the project did not take it. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.")
                               : qsTr("Not saved: the project did not take it. Rewrite a part to try again.")
                    }
                    return qsTr("Not saved: sign in and pick a project you can write to, and close readings are kept and shared.")
                }
            }
        }
    }

    Text {
        objectName: "deepIntro"
        width: view.width
        visible: !analysis.hasDeep && !analysis.deepRunning
        text: qsTr("A close reading works through the paper in nine parts — what it is, the background you need, the method, the experiments, the contributions, a critical look, the limitations, what reproducing it would take, and what to do next. Each part is written on its own, so you can redo one without redoing the rest.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: view.fs
        color: Theme.bodyText
    }
    Text {
        objectName: "deepProfileTip"
        width: view.width
        visible: !analysis.hasDeep && !profile.hasProfile
        text: qsTr("Tip: fill in the project's research profile first (toolbar → Profile). The critical reading and the follow-ups are written against it.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: view.fs - 1
        color: Theme.dimText
    }

    Repeater {
        model: analysis.moduleIds
        delegate: Column {
            id: section

            required property string modelData
            required property int index
            readonly property string moduleId: modelData
            readonly property var mod: view.readModule(moduleId, view.rev)
            readonly property bool written: Object.keys(mod).length > 0
            readonly property bool busy: view.readBusy(moduleId, view.rev)
            readonly property string err: view.readError(moduleId, view.rev)
            readonly property bool open: view.isOpen(moduleId, index, busy, view.openById)
            property bool everOpened: false

            objectName: "module_" + moduleId
            width: view.width
            spacing: 6
            onOpenChanged: {
                if (open)
                    everOpened = true
            }
            Component.onCompleted: everOpened = open

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }

            RowLayout {
                objectName: "moduleHeader"
                width: parent.width
                spacing: 6

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(titleText.implicitHeight, 24)
                    RowLayout {
                        anchors.fill: parent
                        spacing: 6
                        Text {
                            text: section.open ? "▾" : "▸"
                            textFormat: Text.PlainText
                            font.pixelSize: view.fs
                            color: Theme.dimText
                        }
                        Text {
                            id: titleText
                            objectName: "moduleTitle"
                            Layout.fillWidth: true
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            // Translated by the service: read again when the
                            // interface language changes.
                            text: typeof settings === "undefined" || settings.uiLanguage.length >= 0
                                  ? analysis.moduleTitle(section.moduleId) : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: view.fs
                            font.bold: true
                            color: Theme.heading
                        }
                        Text {
                            objectName: "moduleState"
                            Layout.fillWidth: true
                            text: view.stateHint(section.written, section.busy, section.err, section.mod.meta)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: view.fs - 2
                            color: section.err.length > 0 ? Theme.danger : Theme.dimText
                        }
                    }
                    TapHandler {
                        objectName: "moduleToggle"
                        onTapped: view.toggle(section.moduleId, section.index)
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
                BusyIndicator {
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                    padding: 0
                    visible: section.busy
                    running: visible
                }
                ToolButton {
                    id: redoButton
                    objectName: "moduleRedo"
                    flat: true
                    text: "↻"
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    padding: 0
                    enabled: analysis.canRun && !section.busy
                    hoverEnabled: true
                    contentItem: Text {
                        text: redoButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: view.fs
                        color: redoButton.enabled ? Theme.text : Theme.dimText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: analysis.regenerateModule(section.moduleId)
                    PlainToolTip {
                        objectName: "redoTip"
                        visible: redoButton.hovered
                        delay: 400
                        text: !analysis.canRun ? analysis.cannotRunReason
                              : analysis.readOnlyReason.length > 0
                              ? qsTr("Write this part again, on its own") + "\n" + analysis.readOnlyReason
                              : qsTr("Write this part again, on its own")
                    }
                }
            }

            // Built the first time the module opens, then kept.
            Loader {
                objectName: "moduleBody"
                x: 14
                width: parent.width - 14
                active: section.everOpened
                visible: section.open
                sourceComponent: DeepModuleBody {
                    moduleId: section.moduleId
                    mod: section.mod
                    busy: section.busy
                    err: section.err
                    fs: view.fs
                    host: view
                }
            }
        }
    }
}
