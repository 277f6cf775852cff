import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One paragraph of the paragraph list: its page and kind, the switches of
// its two halves, its origin and status, the source text and the
// translation, and the menu a right press opens.
Rectangle {
    id: row

    // The list blockList the row belongs to and the menu its right press opens.
    required property Item blockList
    required property BlockMenu menu

    required property int index
    required property var model
    required property string text
    required property string kindName
    required property int page
    required property string translation
    required property string translationStatusName
    required property string translationError
    required property string translationOrigin
    required property bool translationUnattributed
    required property bool sourceVisible
    required property bool translationVisible

    readonly property bool hasTranslation: translation.length > 0
    readonly property bool showTranslation: translationVisible && hasTranslation
    readonly property bool showSource: sourceVisible || !showTranslation
    readonly property bool isHeading: kindName === "heading"
    // The editable copy of the source text that takes a selection, once built.
    readonly property Item sourceItem: sourceEditor.item
    readonly property bool marked: index === blockList.markedRow
    // Whether the source text's selection is the quote mark,
    // so that clearing it never takes the reader's own.
    property bool quoteSelected: false
    // A plain text shows the source; the editor that takes a selection (the
    // reader's or a quote's mark) is built over it once the pointer comes
    // over the row, a press lands on it or a quote marks it. A paper switch
    // builds every row in sight at once, and an editor costs as much to
    // build as the rest of a row.
    property bool editorWanted: false

    // The source text's editor, built now if it was not yet; null while a
    // row still being built builds it later.
    function editor() {
        editorWanted = true
        return sourceEditor.item
    }

    // An editor built later marks the quote itself once it is there.
    function applyMark() {
        const range = marked && showSource ? blockList.quoteRange(text, blockList.markedQuote) : null
        if (range) {
            const source = editor()
            if (source) {
                source.select(range[0], range[1])
                quoteSelected = true
            }
        } else if (quoteSelected) {
            if (sourceEditor.item)
                sourceEditor.item.deselect()
            quoteSelected = false
        }
    }

    width: blockList.layoutWidth
    height: content.implicitHeight + 16
    color: marked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.16 : 0.1)
                  : rowHover.hovered ? Theme.hover : "transparent"

    onMarkedChanged: applyMark()
    onTextChanged: applyMark()
    onShowSourceChanged: applyMark()
    Component.onCompleted: applyMark()
    Connections {
        target: blockList
        function onMarkRevisionChanged() {
            row.applyMark()
        }
    }

    Rectangle {
        objectName: "passageMark"
        visible: row.marked
        width: 3
        height: parent.height
        color: Theme.accent
    }

    HoverHandler {
        id: rowHover
        onHoveredChanged: {
            if (hovered) {
                row.editorWanted = true
                blockList.pointAt(row)
            } else if (blockList.rowUnderPointer === row) {
                blockList.pointAt(null)
            }
        }
    }
    // Moved by rows above it that change height: the row under the pointer
    // stays where the reader sees it.
    onYChanged: {
        if (blockList.rowUnderPointer === row)
            blockList.keepRowUnderPointer()
    }

    ColumnLayout {
        id: content
        x: 12
        y: 6
        width: row.width - 24
        spacing: 4

        // Never wider than the row: a header wider than
        // the texts below would widen them past the edge.
        // The caption gives way first.
        RowLayout {
            objectName: "rowHeader"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            clip: true
            spacing: 6

            Label {
                objectName: "rowCaption"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: qsTr("p.%1 · %2").arg(row.page + 1).arg(blockList.kindLabel(row.kindName))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                color: Theme.dimText
            }
            // The parts about a translation are built only for a row that
            // has one: most rows of a paper being read have none, and a
            // paper switch builds every row in sight at once.
            Loader {
                active: row.hasTranslation
                visible: active
                sourceComponent: RowLayout {
                    spacing: 6
                    HalfToggle {
                        objectName: "sourceToggle"
                        shown: row.sourceVisible
                        label: qsTr("Src")
                        hideTip: qsTr("Hide source text")
                        showTip: qsTr("Show source text")
                        onClicked: row.model.sourceVisible = !row.sourceVisible
                    }
                    HalfToggle {
                        objectName: "translationToggle"
                        shown: row.translationVisible
                        label: qsTr("Trans")
                        hideTip: qsTr("Hide translation")
                        showTip: qsTr("Show translation")
                        onClicked: row.model.translationVisible = !row.translationVisible
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Loader {
                Layout.fillWidth: true
                Layout.minimumWidth: 36
                Layout.maximumWidth: Math.ceil(implicitWidth)
                active: row.translationOrigin.length > 0
                visible: active
                sourceComponent: BlockBadge {
                    objectName: "originBadge"
                    // Unattributed, the label says only where it came from.
                    text: row.translationUnattributed ? row.translationOrigin
                                                      : qsTr("from %1").arg(row.translationOrigin)
                    tint: Theme.dimText
                    tintOpacity: 0.16
                    toolTip: row.translationUnattributed
                             ? qsTr("Shared through the project; who translated it shows once your account is known. Translating this paragraph yourself replaces it.")
                             : qsTr("Translated by %1, shared through the project. Translating this paragraph yourself replaces it.").arg(row.translationOrigin)
                }
            }
            Loader {
                active: row.translationStatusName !== "idle"
                visible: active
                sourceComponent: BlockBadge {
                    objectName: "statusBadge"
                    text: blockList.statusLabel(row.translationStatusName)
                    tint: blockList.statusColor(row.translationStatusName)
                }
            }
        }

        // The plain text sets the row's height; the editor lies over it and
        // hides it once built.
        Item {
            Layout.fillWidth: true
            implicitHeight: sourceText.implicitHeight
            visible: row.showSource

            Text {
                id: sourceText
                objectName: "sourceText"
                width: parent.width
                opacity: sourceEditor.item ? 0 : 1
                text: row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.bodyText
                font.pixelSize: blockList.fontSize + (row.isHeading ? 2 : 0)
                font.italic: row.kindName === "caption"
            }
            Loader {
                id: sourceEditor
                width: parent.width
                active: row.editorWanted
                sourceComponent: TextEdit {
                    objectName: "sourceEditor"
                    text: row.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    wrapMode: TextEdit.Wrap
                    color: Theme.bodyText
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.bodyText
                    font: sourceText.font
                    Component.onCompleted: row.applyMark()
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            // Kept while the translation is only switched off, so switching
            // it back does not lay it out again.
            active: row.hasTranslation
            visible: row.showTranslation
            sourceComponent: TextEdit {
                id: translationText
                objectName: "translationText"

                readonly property int pixelSize: blockList.fontSize + 2 + (row.isHeading ? 2 : 0)
                // Recomputed whenever the text, the size or the ink
                // changes, so streamed chunks and theme switches
                // redraw the formulas.
                readonly property string richText: row.showTranslation
                    ? markdown.plainTextWithMath(row.translation, pixelSize, color) : ""

                visible: row.showTranslation
                text: richText.length > 0 ? richText : row.translation
                textFormat: richText.length > 0 ? TextEdit.RichText : TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                wrapMode: TextEdit.Wrap
                color: Theme.text
                selectionColor: Theme.selection
                selectedTextColor: Theme.text
                font.pixelSize: pixelSize
                font.bold: row.isHeading
            }
        }

        Loader {
            Layout.fillWidth: true
            active: row.translationStatusName === "failed" && row.translationError.length > 0
            visible: active
            sourceComponent: Label {
                objectName: "failureText"
                text: row.translationError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.danger
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
        visible: row.index < row.ListView.view.count - 1
    }

    // Right presses only: left presses stay with the texts.
    MouseArea {
        objectName: "rowMenuArea"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => {
            const source = row.editor()
            const p = source ? mapToItem(source, mouse.x, mouse.y) : null
            const at = source ? source.positionAt(p.x, p.y) : -1
            menu.row = row.index
            menu.blockId = row.model.blockId
            menu.rowText = row.text
            menu.rowPage = row.page
            menu.statusName = row.translationStatusName
            menu.splitOffset = at > 0 && at < row.text.length ? at : -1
            menu.popup()
        }
    }
}
