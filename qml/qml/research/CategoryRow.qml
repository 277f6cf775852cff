import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One category of the category system with its edits: rename, lock,
// confirm, merge, split, delete, and taking papers out of it.
Rectangle {
    id: row

    property var pane: null
    property var category: ({})
    property var siblings: []
    property bool expanded: false
    property bool renaming: false

    readonly property string catId: pane.textAt(category, "id")
    readonly property string catName: pane.textAt(category, "name")
    readonly property var catPapers: pane.listAt(category, "paperIds")
    readonly property bool locked: category ? category.locked === true : false
    readonly property bool confirmed: category ? category.confirmed === true : false
    readonly property bool mine: category ? category.source === "user" : false
    readonly property string description: pane.textAt(category, "description")
    readonly property var others: pane.otherCategories(siblings, catId)
    readonly property int fs: pane.fs
    // A reader who may not change the project sees the edits, disabled, with the reason.
    readonly property string editBlockedReason: research.editBlockedReason
    readonly property bool editable: editBlockedReason.length === 0

    function startRename() {
        renameEditor.active = true
        renaming = true
        const field = renameEditor.item
        field.text = catName
        field.forceActiveFocus()
        field.selectAll()
    }

    function commitRename() {
        if (!renaming)
            return
        const name = renameEditor.item.text.trim()
        renaming = false
        if (name.length > 0 && name !== catName)
            research.renameCategory(catId, name)
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: body.implicitHeight + 8
    radius: Theme.radiusS
    color: locked ? Theme.cardBg : "transparent"
    border.width: confirmed ? 1 : 0
    border.color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.5)

    Column {
        id: body
        x: 4
        y: 4
        width: row.width - 8
        spacing: 2

        RowLayout {
            width: body.width
            spacing: 2

            GlyphButton {
                objectName: "expander"
                pane: row.pane
                text: row.expanded ? "▾" : "▸"
                onClicked: row.expanded = !row.expanded
            }
            Label {
                objectName: "categoryName"
                Layout.fillWidth: true
                visible: !row.renaming
                text: row.catName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: row.fs
                color: Theme.text
                MouseArea {
                    id: nameArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onDoubleClicked: {
                        if (row.editable)
                            row.startRename()
                    }
                }
                Loader {
                    active: nameArea.containsMouse && parent.truncated
                    sourceComponent: PlainToolTip {
                        visible: nameArea.containsMouse
                        delay: 400
                        text: row.catName
                    }
                }
            }
            // Made on the first rename and kept: a project has dozens of rows.
            Loader {
                id: renameEditor
                Layout.fillWidth: true
                visible: row.renaming
                active: false
                sourceComponent: AppTextField {
                    objectName: "renameField"
                    visible: row.renaming
                    implicitHeight: row.fs + 14
                    font.pixelSize: row.fs
                    onAccepted: row.commitRename()
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            row.commitRename()
                    }
                    Keys.onEscapePressed: event => {
                        row.renaming = false
                        event.accepted = true
                    }
                }
            }
            Label {
                objectName: "paperCount"
                text: row.catPapers.length === 1 ? qsTranslate("ResearchPane", "1 paper")
                                                  : qsTranslate("ResearchPane", "%1 papers").arg(row.catPapers.length)
                textFormat: Text.PlainText
                font.pixelSize: row.fs - 2
                color: Theme.dimText
            }
            GlyphButton {
                objectName: "renameButton"
                pane: row.pane
                enabled: row.editable
                disabledReason: row.editBlockedReason
                text: "✎"
                tip: qsTranslate("ResearchPane", "Rename (or double-click the name)")
                onClicked: row.startRename()
            }
            GlyphButton {
                objectName: "lockButton"
                pane: row.pane
                enabled: row.editable
                disabledReason: row.editBlockedReason
                text: row.locked ? "🔒" : "🔓"
                tip: row.locked ? qsTranslate("ResearchPane", "Locked — this one is yours, and the next regeneration will leave it exactly as it is.")
                                : qsTranslate("ResearchPane", "Lock this category so regenerating cannot change it.")
                onClicked: research.setCategoryLocked(row.catId, !row.locked)
            }
            GlyphButton {
                objectName: "confirmButton"
                pane: row.pane
                enabled: row.editable
                disabledReason: row.editBlockedReason
                text: row.confirmed ? "✔" : "○"
                glyphColor: row.confirmed ? Theme.success : Theme.dimText
                tip: row.confirmed ? qsTranslate("ResearchPane", "You have confirmed this category.")
                                   : qsTranslate("ResearchPane", "Confirm this category — mark it as one you have checked and accept.")
                onClicked: research.setCategoryConfirmed(row.catId, !row.confirmed)
            }
            GlyphButton {
                id: mergeButton
                objectName: "mergeButton"
                pane: row.pane
                text: "⇄"
                enabled: row.editable && row.others.length > 0
                disabledReason: row.editBlockedReason
                tip: qsTranslate("ResearchPane", "Merge this category into another one")
                onClicked: {
                    mergeMenu.active = true
                    mergeMenu.item.popup(mergeButton, 0, mergeButton.height)
                }
            }
            GlyphButton {
                objectName: "splitButton"
                pane: row.pane
                text: "⑂"
                enabled: row.editable && row.catPapers.length > 1
                disabledReason: row.editBlockedReason
                tip: qsTranslate("ResearchPane", "Split some of these papers into a category of their own")
                onClicked: row.pane.beginSplit(row.catId, row.catName)
            }
            GlyphButton {
                objectName: "deleteButton"
                pane: row.pane
                enabled: row.editable
                disabledReason: row.editBlockedReason
                text: "🗑"
                tip: qsTranslate("ResearchPane", "Delete this category (the papers stay)")
                onClicked: research.removeCategory(row.catId)
            }
        }

        Column {
            x: 26
            width: Math.max(0, body.width - 26)
            spacing: 3

            Label {
                visible: row.description.length > 0
                width: parent.width
                text: row.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: row.fs - 1
                color: Theme.bodyText
            }
            Label {
                objectName: "yoursLabel"
                visible: row.mine
                text: qsTranslate("ResearchPane", "yours")
                textFormat: Text.PlainText
                font.pixelSize: row.fs - 3
                color: Theme.dimText
            }
            Repeater {
                model: row.expanded ? row.catPapers : []
                delegate: RowLayout {
                    id: paperLine
                    required property var modelData
                    readonly property string paperId: modelData === undefined || modelData === null
                                                      ? "" : String(modelData)
                    width: parent.width
                    spacing: 4
                    PaperChip {
                        pane: row.pane
                        paperId: paperLine.paperId
                        maxWidth: Math.min(380, paperLine.width - 30)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    GlyphButton {
                        objectName: "removePaperButton"
                        pane: row.pane
                        text: "✕"
                        tip: qsTranslate("ResearchPane", "Take this paper out of the category")
                        enabled: row.editable
                        disabledReason: row.editBlockedReason
                        onClicked: research.assignPaper(paperLine.paperId, row.catId, false)
                    }
                }
            }
            Label {
                visible: row.expanded && row.catPapers.length === 0
                text: qsTranslate("ResearchPane", "Nothing in here yet.")
                textFormat: Text.PlainText
                font.pixelSize: row.fs - 1
                color: Theme.dimText
            }
        }
    }

    // A project has dozens of categories, each with a menu of its siblings:
    // the menu is made when first asked for.
    Loader {
        id: mergeMenu
        active: false
        sourceComponent: AppMenu {
            id: menu
            objectName: "mergeMenu"
            title: qsTranslate("ResearchPane", "Merge into…")

            MenuItem {
                text: menu.title
                enabled: false
            }
            Instantiator {
                model: row.others
                delegate: PlainMenuItem {
                    required property var modelData
                    text: qsTranslate("ResearchPane", "Merge into “%1”").arg(row.pane.textAt(modelData, "name"))
                    onTriggered: research.mergeCategories(row.pane.textAt(modelData, "id"), row.catId)
                }
                onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
