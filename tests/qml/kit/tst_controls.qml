import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Vellora

Item {
    id: root
    width: 600
    height: 600

    TestCase {
        id: testCase
        name: "SharedControls"
        when: windowShown

        Component { id: buttonComponent; AppButton { text: "Delete"; hoverEnabled: true } }
        Component { id: fieldComponent; AppTextField {} }
        Component { id: spinComponent; AppSpinBox {} }
        Component { id: comboComponent; AppComboBox { width: 200 } }
        Component {
            id: comboRowComponent
            RowLayout {
                width: 400
                property alias combo: rowCombo
                AppComboBox { id: rowCombo; Layout.preferredWidth: 120 }
                Item { Layout.fillWidth: true }
            }
        }
        Component { id: hintComponent; ColumnLayout { width: 300; AppHintLabel {} } }
        Component { id: plainBarComponent; TabBar { AppTabButton { text: "One" } } }
        Component {
            id: barComponent
            AppTabBar {
                width: 300
                AppTabButton { text: "One"; hoverEnabled: true }
                AppTabButton { text: "Two"; hoverEnabled: true }
            }
        }

        function init() {
            Theme.animMs = 0
        }

        function cleanup() {
            Theme.animMs = 120
        }

        function same(a, b) {
            return Qt.colorEqual(a, b)
        }

        function test_buttonVariants_data() {
            return [
                { tag: "secondary", flags: {}, fill: Theme.buttonBg, text: Theme.text, border: 1 },
                { tag: "primary", flags: { primary: true }, fill: Theme.primaryBg, text: Theme.onPrimary, border: 0 },
                { tag: "ghost", flags: { ghost: true }, fill: "transparent", text: Theme.dimText, border: 0 },
                { tag: "danger", flags: { danger: true }, fill: Theme.danger, text: Theme.onPrimary, border: 0 },
                { tag: "danger wins over primary", flags: { danger: true, primary: true }, fill: Theme.danger,
                  text: Theme.onPrimary, border: 0 },
            ]
        }

        function test_buttonVariants(data) {
            const button = createTemporaryObject(buttonComponent, root, data.flags)
            verify(same(button.background.color, data.fill), "fill " + button.background.color)
            verify(same(button.contentItem.color, data.text), "text " + button.contentItem.color)
            compare(button.background.border.width, data.border)
            compare(button.implicitHeight, 32)
            compare(button.font.weight, data.flags.primary || data.flags.danger ? Font.DemiBold : Font.Normal)
        }

        function test_ghostOnHover() {
            const button = createTemporaryObject(buttonComponent, root, { ghost: true })
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(button, "hovered", true)
            verify(same(button.background.color, Theme.buttonHover))
            verify(same(button.contentItem.color, Theme.text))
            mousePress(button)
            verify(same(button.background.color, Theme.buttonPressed))
            mouseRelease(button)
        }

        function test_dangerHoverAndPress() {
            const button = createTemporaryObject(buttonComponent, root, { danger: true })
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(button, "hovered", true)
            verify(same(button.background.color, Qt.lighter(Theme.danger, 1.1)))
            mousePress(button)
            verify(same(button.background.color, Qt.darker(Theme.danger, 1.3)))
            mouseRelease(button)
        }

        function test_disabledOpacity_data() {
            return [
                { tag: "secondary", flags: {} },
                { tag: "primary", flags: { primary: true } },
                { tag: "ghost", flags: { ghost: true } },
                { tag: "danger", flags: { danger: true } },
            ]
        }

        function test_disabledOpacity(data) {
            const button = createTemporaryObject(buttonComponent, root, data.flags)
            compare(button.background.opacity, 1)
            compare(button.contentItem.opacity, 1)
            button.enabled = false
            compare(button.background.opacity, 0.45)
            compare(button.contentItem.opacity, 0.45)
        }

        // Only keyboard focus marks the secondary button, not a click.
        function test_secondaryFocusMark() {
            const button = createTemporaryObject(buttonComponent, root)
            mouseClick(button)
            verify(same(button.background.border.color, Theme.border))
            root.forceActiveFocus()
            button.forceActiveFocus(Qt.TabFocusReason)
            verify(button.visualFocus)
            verify(same(button.background.border.color, Theme.accent))
        }

        function test_tabHeights() {
            const bar = createTemporaryObject(barComponent, root)
            compare(bar.tabHeight, 28)
            compare(bar.itemAt(0).height, 28)
            compare(bar.implicitHeight, bar.itemAt(0).height + 6)
            const plain = createTemporaryObject(plainBarComponent, root)
            compare(plain.itemAt(0).implicitHeight, 28)
            const lone = createTemporaryObject(Qt.createComponent("qrc:/qt/qml/Vellora/qml/kit/AppTabButton.qml"), root)
            compare(lone.implicitHeight, 28)
        }

        function test_selectedTabKeepsFillOnHover() {
            const bar = createTemporaryObject(barComponent, root)
            const selected = bar.itemAt(0)
            const other = bar.itemAt(1)
            compare(bar.currentIndex, 0)
            verify(same(selected.background.color, Theme.primaryBg))
            verify(same(selected.contentItem.color, Theme.onPrimary))
            verify(same(other.background.color, "transparent"))
            verify(same(other.contentItem.color, Theme.bodyText))
            mouseMove(selected, 5, 5)
            tryCompare(selected, "hovered", true)
            verify(same(selected.background.color, Theme.primaryBg))
            verify(same(selected.contentItem.color, Theme.onPrimary))
            mouseMove(other, 5, 5)
            tryCompare(other, "hovered", true)
            verify(same(other.background.color, Theme.buttonHover))
            verify(same(other.contentItem.color, Theme.text))
        }

        function focusRing(control) {
            const children = control.background.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === "focusRing")
                    return children[i]
            }
            return null
        }

        function test_focusRing_data() {
            return [
                { tag: "text field", component: fieldComponent },
                { tag: "spin box", component: spinComponent },
            ]
        }

        function test_focusRing(data) {
            const control = createTemporaryObject(data.component, root)
            const ring = focusRing(control)
            verify(ring)
            verify(!ring.visible)
            verify(same(control.background.border.color, Theme.fieldBorder))
            mouseClick(control, control.width / 2, control.height / 2)
            tryCompare(control, "activeFocus", true)
            verify(ring.visible)
            verify(same(control.background.border.color, Theme.accent))
            compare(ring.border.width, 2)
            compare(ring.x, -2)
            compare(ring.width, control.background.width + 4)
            compare(ring.radius, 8)
        }

        // A focused combo box gets the accent border but no ring.
        function test_comboFocus() {
            const combo = createTemporaryObject(comboComponent, root, { model: ["a", "b"] })
            combo.forceActiveFocus()
            verify(same(combo.background.border.color, Theme.accent))
            verify(!focusRing(combo))
        }

        function test_comboPopupHeight_data() {
            return [
                { tag: "three items", model: ["one", "two", "three"], height: 3 * 28 + 8 },
                { tag: "many items", model: 60, height: 320 },
            ]
        }

        function test_comboPopupHeight(data) {
            const combo = createTemporaryObject(comboComponent, root, { model: data.model })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.height, data.height)
            compare(combo.popup.y, combo.height + 4)
            compare(combo.popup.width, combo.width)
            combo.popup.close()
        }

        // A list may be wider than its box, never narrower.
        function test_comboPopupWidth_data() {
            return [
                { tag: "wider", popupWidth: 300, width: 300 },
                { tag: "narrower", popupWidth: 40, width: -1 },
            ]
        }
        function test_comboPopupWidth(data) {
            const combo = createTemporaryObject(comboComponent, root, { model: ["one"], width: 120 })
            combo.popupWidth = data.popupWidth
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.width, data.width < 0 ? combo.width : data.width)
            combo.popup.close()
        }

        function test_comboRowsShowDisplayOrItem() {
            const combo = createTemporaryObject(comboComponent, root, { model: ["alpha", "beta"] })
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            const list = combo.popup.contentItem
            tryVerify(() => list.itemAtIndex(1) !== null)
            compare(list.itemAtIndex(1).contentItem.text, "beta")
            compare(list.itemAtIndex(1).height, 28)
            combo.popup.close()
        }

        // A plain combo box shows its display text and its text cannot be focused.
        function test_comboContentFollowsEditable() {
            const combo = createTemporaryObject(comboComponent, root, { model: ["alpha", "beta"] })
            compare(combo.contentItem.text, "alpha")
            verify(!combo.contentItem.enabled)
            combo.editable = true
            verify(combo.contentItem.enabled)
            combo.editText = "typed"
            compare(combo.contentItem.text, "typed")
        }

        // A choice wider than the box ends in an ellipsis and shows whole in a
        // tooltip; a short one is shown as it is.
        function test_comboElidesLongChoice() {
            const whole = "Reading group on graph neural networks and their uses"
            const combo = createTemporaryObject(comboComponent, root, { model: ["Short", whole], width: 120 })
            compare(combo.contentItem.text, "Short")
            verify(!combo.elided)
            combo.currentIndex = 1
            verify(combo.elided)
            const shown = combo.contentItem.text
            verify(shown.endsWith("…"), shown)
            verify(whole.startsWith(shown.slice(0, -1)), shown)
            compare(findChild(combo, "elidedChoiceTip").text, whole)
            combo.width = 1000
            compare(combo.contentItem.text, whole)
            verify(!combo.elided)
            combo.width = 120
            combo.editable = true
            verify(!combo.elided)
            compare(combo.contentItem.text, combo.editText)
        }

        // Laid out by a row, a box asks for the room of its whole choice
        // while it shows what fits (no binding loop between the two).
        function test_comboInRowElidesWithoutLoop() {
            const whole = "Reading group on sleep and memory consolidation"
            const row = createTemporaryObject(comboRowComponent, root)
            row.combo.model = ["Short", whole]
            row.combo.currentIndex = 1
            tryCompare(row.combo, "width", 120)
            verify(row.combo.elided)
            verify(row.combo.implicitWidth > 120)
            verify(row.combo.contentItem.text.endsWith("\u2026"))
        }

        // An editable box cannot be typed into while its popup is open.
        function test_comboReadOnlyWhileOpen() {
            const combo = createTemporaryObject(comboComponent, root, { model: ["alpha", "beta"], editable: true })
            verify(!combo.contentItem.readOnly)
            combo.popup.open()
            tryCompare(combo.popup, "opened", true)
            verify(combo.contentItem.readOnly)
            combo.popup.close()
            tryCompare(combo.popup, "visible", false)
            verify(!combo.contentItem.readOnly)
        }

        function test_hintLabel() {
            const column = createTemporaryObject(hintComponent, root)
            const hint = column.children[0]
            verify(!hint.visible)
            compare(column.implicitHeight, 0)
            hint.text = "A longer explanation that has to wrap onto a second line in a 300 px column, at least."
            verify(hint.visible)
            tryVerify(() => hint.lineCount > 1)
            tryVerify(() => column.implicitHeight > 0)
        }

        // A label cut short shows whole, as written, while the pointer is on
        // the button; one that fits shows no tip.
        function test_buttonCutShortShowsItsLabelOnHover() {
            const label = "Close-read the 12 <b>starred</b> papers"
            const button = createTemporaryObject(buttonComponent, root, { text: label, width: 90 })
            const tip = () => findChild(button, "elidedTextTip")
            tryVerify(() => button.contentItem.truncated)
            compare(tip(), null, "made only when it may show")
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(() => tip() && tip().opened, 2000)
            // Placed at the button, not at whatever holds it until it shows.
            compare(tip().parent, button)
            compare(tip().text, label)
            compare(tip().contentItem.textFormat, Text.PlainText)
            mouseMove(root, button.width + 40, button.height + 40)
            tryVerify(() => !tip() || !tip().visible)
            button.width = 1000
            tryVerify(() => !button.contentItem.truncated)
            mouseMove(button, button.width / 2, button.height / 2)
            wait(600)
            verify(!tip() || !tip().visible)
        }

        // Texts from services are never read as markup.
        function test_labelsArePlainText() {
            const button = createTemporaryObject(buttonComponent, root, { text: "<b>bold</b>" })
            compare(button.contentItem.textFormat, Text.PlainText)
        }
    }
}
