import QtQuick
import QtTest

// A console warning from QML code.
TestCase {
    when: windowShown
    name: "WarnFromConsole"

    function test_warns() {
        console.warn("something is off")
        verify(true)
    }
}
