import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// An editable model box: the stored model shows as its text even when the
// fetched list does not hold it.
AppComboBox {
    // The fetched model names the drop-down offers.
    property var choices: []

    editable: true

    function assign(value) {
        const text = value ? String(value) : ""
        currentIndex = find(text)
        editText = text
    }

    // A newly fetched list would select its first entry; the box keeps
    // the text it showed, typed or stored.
    onChoicesChanged: {
        const text = editText
        model = choices
        assign(text)
    }
    Component.onCompleted: model = choices
}
