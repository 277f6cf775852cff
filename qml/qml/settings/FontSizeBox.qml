import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

AppSpinBox {
    Layout.fillWidth: true
    from: 8
    to: 32
    stepSize: 1
}
