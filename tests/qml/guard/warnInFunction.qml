import QtQuick
import QtTest

// A reference error inside a test function that asserts nothing.
TestCase {
    when: windowShown
    name: "WarnInFunction"

    Component {
        id: broken
        Item { property int value: missingContextProperty.length }
    }

    function test_silentlyBroken() {
        const item = createTemporaryObject(broken, this)
        verify(item)
    }
}
