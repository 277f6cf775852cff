import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// An editable model box: the stored model shows as its text even when the
// fetched list does not hold it.
AppComboBox {
    id: box

    // The fetched model names the drop-down offers.
    property var choices: []
    // Set when the reader picked another provider after the text was put
    // here: the name then belongs to the provider before, and a list fetched
    // that does not hold it puts its first model in its place. Typing or
    // choosing a model makes the text the reader's again.
    property bool fromOtherProvider: false

    editable: true

    function assign(value) {
        const text = value ? String(value) : ""
        currentIndex = find(text)
        editText = text
        fromOtherProvider = false
    }

    // A newly fetched list would select its first entry; the box keeps
    // the text it showed, typed or stored, unless that text was the
    // previous provider's.
    onChoicesChanged: {
        const text = editText
        const replace = fromOtherProvider && choices.length > 0 && choices.indexOf(text) < 0
        model = choices
        assign(replace ? choices[0] : text)
    }
    onActivated: fromOtherProvider = false
    Connections {
        target: box.contentItem
        ignoreUnknownSignals: true
        function onTextEdited() {
            box.fromOtherProvider = false
        }
    }
    Component.onCompleted: model = choices
}
