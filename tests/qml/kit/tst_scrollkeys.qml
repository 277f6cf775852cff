import QtQuick
import QtTest
import Vellora

Item {
    id: root
    width: 400
    height: 700

    TestCase {
        id: testCase
        name: "ScrollKeys"
        when: windowShown

        Component {
            id: flickComponent
            Flickable {
                width: 200
                height: 600
                contentWidth: 200
                contentHeight: 3000
            }
        }

        Component {
            id: listComponent
            ListView {
                width: 200
                height: 300
                model: 200
                delegate: Item {
                    required property int index
                    width: 200
                    // Rows of unequal height make the list move its origin.
                    height: 20 + (index % 7) * 9
                }
            }
        }

        Component {
            id: forwardingComponent
            // A screen that forwards its keys; the outer item records what
            // travels on to the parent.
            FocusScope {
                id: outer
                property var passedOn: []
                width: 200
                height: 600
                Keys.onPressed: event => {
                    if (event.key !== Qt.Key_Shift)
                        passedOn.push(event.key)
                }
                Item {
                    id: pane
                    anchors.fill: parent
                    focus: true
                    Keys.onPressed: event => ScrollKeys.handle(event, list)
                    Flickable {
                        id: list
                        objectName: "list"
                        anchors.fill: parent
                        contentHeight: 3000
                    }
                }
            }
        }

        function press(key, modifiers) {
            return { key: key, modifiers: modifiers === undefined ? Qt.NoModifier : modifiers, accepted: false }
        }

        function test_pageSize_data() {
            return [
                { tag: "tall view", height: 600, step: 552 },
                { tag: "short view", height: 100, step: 60 },
                { tag: "108 px", height: 108, step: 60 },
            ]
        }

        function test_pageSize(data) {
            const flick = createTemporaryObject(flickComponent, root, { height: data.height })
            compare(ScrollKeys.step(flick), data.step)
            const event = press(Qt.Key_PageDown)
            verify(ScrollKeys.handle(event, flick))
            verify(event.accepted)
            compare(flick.contentY, data.step)
            verify(ScrollKeys.handle(press(Qt.Key_PageUp), flick))
            compare(flick.contentY, 0)
        }

        function test_keys_data() {
            // Start at 1000 in a 600 px view of 3000 px: the end is 2400.
            return [
                { tag: "Page Down", key: Qt.Key_PageDown, modifiers: Qt.NoModifier, y: 1552 },
                { tag: "Page Up", key: Qt.Key_PageUp, modifiers: Qt.NoModifier, y: 448 },
                { tag: "Ctrl+Page Down", key: Qt.Key_PageDown, modifiers: Qt.ControlModifier, y: 1552 },
                { tag: "Home", key: Qt.Key_Home, modifiers: Qt.NoModifier, y: 0 },
                { tag: "End", key: Qt.Key_End, modifiers: Qt.NoModifier, y: 2400 },
                { tag: "Space", key: Qt.Key_Space, modifiers: Qt.NoModifier, y: 1552 },
                { tag: "Shift+Space", key: Qt.Key_Space, modifiers: Qt.ShiftModifier, y: 448 },
            ]
        }

        function test_keys(data) {
            const flick = createTemporaryObject(flickComponent, root)
            flick.contentY = 1000
            const event = press(data.key, data.modifiers)
            verify(ScrollKeys.handle(event, flick))
            verify(event.accepted)
            compare(flick.contentY, data.y)
        }

        function test_clampsToEnds() {
            const flick = createTemporaryObject(flickComponent, root)
            flick.contentY = 2300
            ScrollKeys.handle(press(Qt.Key_PageDown), flick)
            compare(flick.contentY, 2400)
            flick.contentY = 100
            ScrollKeys.handle(press(Qt.Key_PageUp), flick)
            compare(flick.contentY, 0)
        }

        // Content shorter than the view: every paging key stays at the origin
        // and is still consumed.
        function test_shortContent() {
            const flick = createTemporaryObject(flickComponent, root, { contentHeight: 200 })
            for (const key of [Qt.Key_PageDown, Qt.Key_PageUp, Qt.Key_Home, Qt.Key_End, Qt.Key_Space]) {
                const event = press(key)
                verify(ScrollKeys.handle(event, flick), "key " + key)
                verify(event.accepted)
                compare(flick.contentY, flick.originY)
            }
        }

        function test_otherKeysPassThrough_data() {
            return [
                { tag: "Down", key: Qt.Key_Down },
                { tag: "Up", key: Qt.Key_Up },
                { tag: "letter", key: Qt.Key_A },
                { tag: "Return", key: Qt.Key_Return },
                { tag: "Enter", key: Qt.Key_Enter },
                { tag: "Escape", key: Qt.Key_Escape },
            ]
        }

        function test_otherKeysPassThrough(data) {
            const flick = createTemporaryObject(flickComponent, root)
            flick.contentY = 500
            const event = press(data.key)
            verify(!ScrollKeys.handle(event, flick))
            verify(!event.accepted)
            compare(flick.contentY, 500)
        }

        function test_noFlickable() {
            for (const flick of [null, undefined]) {
                const event = press(Qt.Key_PageDown)
                verify(!ScrollKeys.handle(event, flick))
                verify(!event.accepted)
            }
        }

        // Home goes to the list's real first row although its origin moved.
        function test_homeInListWithMovedOrigin() {
            const list = createTemporaryObject(listComponent, root)
            list.positionViewAtEnd()
            wait(0)
            list.positionViewAtIndex(120, ListView.Beginning)
            wait(0)
            ScrollKeys.handle(press(Qt.Key_Home), list)
            compare(list.contentY, list.originY)
            wait(0)
            compare(list.indexAt(10, list.contentY + 1), 0)
        }

        // A key during a flick stops it and lands one page below where it was.
        function test_pageDuringFlick() {
            const flick = createTemporaryObject(flickComponent, root)
            flick.flick(0, -4000)
            tryVerify(() => flick.moving)
            const start = flick.contentY
            ScrollKeys.handle(press(Qt.Key_PageDown), flick)
            verify(!flick.moving)
            compare(flick.contentY, Math.min(2400, start + 552))
            wait(50)
            compare(flick.contentY, Math.min(2400, start + 552))
        }

        // Real key events: the paging keys stop at the screen, others go on.
        function test_forwardedKeyEvents() {
            const screen = createTemporaryObject(forwardingComponent, root)
            screen.forceActiveFocus()
            const flick = findChild(screen, "list")
            keyClick(Qt.Key_PageDown)
            compare(flick.contentY, 552)
            keyClick(Qt.Key_Space, Qt.ShiftModifier)
            compare(flick.contentY, 0)
            keyClick(Qt.Key_End)
            compare(flick.contentY, 2400)
            compare(JSON.stringify(screen.passedOn), "[]")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(screen.passedOn, [Qt.Key_Down, Qt.Key_Return])
            compare(flick.contentY, 2400)
        }
    }
}
