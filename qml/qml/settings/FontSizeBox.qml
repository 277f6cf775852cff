import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The spin box of one pane's body text size, in pixels.
AppSpinBox {
    Layout.fillWidth: true
    from: 8
    to: 32
    stepSize: 1
}
