import QtQuick
import Vellora

// A labelled line whose value is a short list said on one line.
FieldLine {
    property var items: []

    value: pane ? pane.joinList(items) : ""
}
