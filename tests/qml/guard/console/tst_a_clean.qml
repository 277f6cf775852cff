import QtQuick
import QtTest

// A clean file first: the run's test log starts with it.
TestCase {
    when: windowShown
    name: "Clean"

    function test_clean() {
        verify(true)
    }
}
