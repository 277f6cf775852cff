import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A masked key field: the key never shows, cannot be copied out, and
// input methods are told not to learn it.
AppTextField {
    echoMode: TextInput.Password
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
}
