import QtQuick
import QtTest

// A reference error while the test file is built, before any function runs.
TestCase {
    when: windowShown
    name: "WarnWhileLoading"

    property int value: missingContextProperty.length

    function test_nothing() {
        verify(true)
    }
}
