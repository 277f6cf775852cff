import QtQuick
import QtQuick.Controls
import Vellora

// The one spin box style; the value can be typed as well as stepped. The
// step buttons and the text input keep the style's own drawing.
SpinBox {
    id: control

    editable: true
    font.pixelSize: 13

    background: FieldFrame {
        focused: control.activeFocus
    }
}
