import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    // Start-up restores the geometry first and only then shows the window.
    visible: false
    width: 1280
    height: 800
    title: qsTr("Vellora")
}
