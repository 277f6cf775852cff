import QtQuick
import QtQuick.Controls
import Vellora

// The one combo box style. Rows show the model's display role, or the item
// itself for a plain list of strings. A choice too long for the box ends in
// an ellipsis and shows whole in a tooltip.
ComboBox {
    id: control

    readonly property bool elided: !editable && shownText.elidedText !== displayText
    // The list may be wider than the box, so that long choices read whole;
    // it never gets narrower than the box.
    property real popupWidth: width

    implicitHeight: Theme.controlH
    font.pixelSize: 13

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: Theme.controlH
        radius: Theme.radiusS
        color: control.down ? Theme.buttonPressed : control.hovered ? Theme.buttonHover : Theme.fieldBg
        border.width: 1
        border.color: control.activeFocus || control.visualFocus ? Theme.accent : Theme.fieldBorder
        Behavior on color { ColorAnimation { duration: Theme.animMs } }
        Behavior on border.color { ColorAnimation { duration: Theme.animMs } }
    }

    // Choices are often names others typed: shown as written.
    PlainToolTip {
        objectName: "elidedChoiceTip"
        visible: control.elided && control.hovered && !control.down
        text: control.displayText
    }

    // A text field cannot elide by itself.
    TextMetrics {
        id: shownText
        font: control.font
        text: control.displayText
        elide: Text.ElideRight
        elideWidth: Math.max(0, control.contentItem.width - control.contentItem.leftPadding
                                - control.contentItem.rightPadding)
    }

    // The box asks for the room of the whole text, not of what it shows:
    // what it shows follows the room it gets.
    TextMetrics {
        id: wholeText
        font: control.font
        text: control.editable ? control.editText : control.displayText
    }

    contentItem: TextField {
        implicitWidth: Math.ceil(wholeText.advanceWidth) + leftPadding + rightPadding
        leftPadding: Theme.spaceS + 2
        rightPadding: Theme.spaceXs
        topPadding: 0
        bottomPadding: 0
        text: control.editable ? control.editText : shownText.elidedText
        // Only an editable box lets its text take presses and focus.
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: true
        font: control.font
        color: Theme.text
        placeholderTextColor: Theme.dimText
        selectionColor: Theme.accent
        selectedTextColor: Theme.onAccent
        verticalAlignment: Text.AlignVCenter
        background: null
    }

    delegate: ItemDelegate {
        id: row

        required property int index
        required property var model
        required property var modelData

        width: ListView.view ? ListView.view.width : implicitWidth
        height: 28
        padding: 0
        leftPadding: Theme.spaceS
        rightPadding: Theme.spaceS
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: {
                if (control.textRole)
                    return Array.isArray(control.model) ? row.modelData[control.textRole]
                                                        : row.model[control.textRole]
                const display = row.model ? row.model.display : undefined
                return display !== undefined && display !== null ? display : row.modelData
            }
            textFormat: Text.PlainText
            font: control.font
            color: Theme.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Theme.radiusS - 2
            color: row.highlighted ? Theme.hover : "transparent"
        }
    }

    popup: Popup {
        y: control.height + 4
        width: Math.max(control.width, control.popupWidth)
        // A list wider than the box stays inside the window.
        margins: Theme.spaceXs
        padding: Theme.spaceXs
        height: Math.min(320, contentItem.implicitHeight + topPadding + bottomPadding)

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // No row objects exist while the popup is closed.
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
        }

        background: Rectangle {
            color: Theme.dialogBg
            border.width: 1
            border.color: Theme.border
            radius: Theme.radiusM
        }
    }
}
