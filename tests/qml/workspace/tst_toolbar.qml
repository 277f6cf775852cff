import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import QtTest
import Vellora

// The toolbar over the real services: narrowing in steps without flapping,
// the application group that never scrolls, pane toggles that follow their
// panes, and the project buttons that say what step is missing.
Item {
    id: root
    width: 1600
    height: 200

    QtObject {
        id: fakeReading
        property var pdfView: null
        property int readingPage: 4
        property bool panMode: false
    }

    Item {
        id: chatPane
        objectName: "chat"
        visible: false
    }

    QtObject {
        id: fakeHost
        property var readingPane: fakeReading
        property var paneLabels: ({ "chat": "Chat", "tasks": "Tasks" })
        property int resolved: 0
        readonly property var paneRow: QtObject {
            function pane(id) {
                return id === "chat" ? chatPane : null
            }
        }
        function resolveProjectBlock() {
            resolved += 1
        }
    }

    PdfDocument {
        id: emptyDoc
    }

    Component {
        id: barComponent
        MainToolBar {
            host: fakeHost
            document: emptyDoc
        }
    }

    TestCase {
        name: "MainToolBar"
        when: windowShown

        property var bar: null

        function init() {
            // These run in the folder's own executable, which provides the
            // helper; the module-wide QML test walks in here too and skips.
            if (typeof workspaceHelper === "undefined")
                skip("the workspace tests run in tst_workspace")
            bar = createTemporaryObject(barComponent, root, { width: 1600 })
            verify(bar)
            waitForRendering(bar)
        }

        function rowWidth() {
            return findChild(bar, "toolRow").implicitWidth
        }

        // Each step is taken against the width recorded in the state before
        // it, so no width makes the bar switch back and forth.
        function test_narrowingInSteps() {
            // A configured model gives the compact step something to hide.
            settings.apiKey = "test-key"
            tryVerify(() => settings.isConfigured)
            bar.width = 1601
            bar.width = 1600
            waitForRendering(bar)
            compare(bar.compact, false)
            compare(bar.tight, false)
            const full = bar.fullWidth
            verify(full > 0)
            const tail = findChild(bar, "appTail")

            // Just too narrow for the full row: compact, not yet tight.
            bar.width = full + tail.width + 56 - 1
            verify(bar.compact)
            // The compact row's width is recorded once it has laid out, and
            // only then may the next step follow.
            tryVerify(() => bar.compactWidth > 0 && bar.compactWidth < full)
            verify(!bar.tight)
            // Laid out in the compact state, the row measures what it
            // estimated, and stays compact.
            tryVerify(() => Math.abs(bar.naturalWidth - bar.compactWidth) <= 1)
            verify(bar.compact && !bar.tight)
            verify(!bar.overflowing)

            // Too narrow for the compact row: tight.
            bar.width = bar.compactWidth + tail.width + 56 - 1
            verify(bar.tight)

            // Far too narrow: the row scrolls between the arrows.
            bar.width = 300
            verify(bar.overflowing)
            const left = findChild(bar, "scrollLeftBtn")
            const right = findChild(bar, "scrollRightBtn")
            verify(left.visible && right.visible)
            verify(!left.enabled)
            verify(right.enabled)
            const flick = findChild(bar, "toolFlick")
            flick.jumpTo(1e6)
            compare(flick.contentX, flick.contentWidth - flick.width)
            verify(!right.enabled)
            verify(left.enabled)
            // The application group stays at the right edge.
            compare(tail.x + tail.width, bar.width - 8)

            // Widening undoes the steps in reverse order.
            bar.width = bar.compactWidth + tail.width + 56 + 1
            verify(bar.compact)
            verify(!bar.tight)
            // Once the row has laid out in its new state.
            tryVerify(() => !bar.overflowing)
            verify(bar.compact && !bar.tight)
            bar.width = full + tail.width + 56 + 1
            verify(!bar.compact)
            verify(!bar.tight)
            tryCompare(bar, "naturalWidth", full)
            compare(bar.fullWidth, full)
            settings.apiKey = ""
        }

        // Once whatever pushed the row into its short form is gone, the
        // full form comes back: the counter and the model name return.
        function test_fullFormReturnsWhenTheRowFitsAgain() {
            settings.apiKey = "test-key"
            tryVerify(() => settings.isConfigured)
            const model = settings.model
            waitForRendering(bar)
            const tail = findChild(bar, "appTail")
            bar.width = bar.fullWidth + tail.width + 56 + 40
            verify(!bar.compact)
            settings.model = model + "-with-a-much-longer-variant-name-than-fits"
            tryVerify(() => bar.compact)
            verify(!findChild(bar, "modelLabel").visible)
            settings.model = model
            tryVerify(() => !bar.compact)
            verify(findChild(bar, "modelLabel").visible)
            settings.apiKey = ""
        }

        // A selection coming or going shows "Quote to chat" in a place kept
        // for it: nothing to its right moves under the pointer.
        function test_selectionMovesNoButton() {
            const names = ["visionBtn", "folderToggleBtn", "chatToggleBtn", "layoutsBtn", "signInBtn"]
            const places = () => names.map(name => findChild(bar, name).mapToItem(bar, 0, 0).x)
            const before = places()
            const quote = findChild(bar, "quoteBtn")
            verify(!quote.visible)
            paperController.setCurrentSelection("a quoted line", 0)
            waitForRendering(bar)
            verify(quote.visible)
            compare(places(), before)
            paperController.setCurrentSelection("", -1)
            waitForRendering(bar)
            verify(!quote.visible)
            compare(places(), before)
        }

        function test_revealGlidesToTheTargets() {
            Theme.animMs = 0
            bar.width = 300
            verify(bar.overflowing)
            const flick = findChild(bar, "toolFlick")
            flick.jumpTo(0)
            const settingsBtn = findChild(bar, "settingsBtn")
            bar.reveal([settingsBtn])          // in the fixed group: no scrolling
            compare(flick.contentX, 0)
            const chat = findChild(bar, "chatToggleBtn")
            bar.reveal([chat])
            const left = chat.mapToItem(findChild(bar, "toolRow"), 0, 0).x
            compare(flick.contentX, Math.min(flick.maxX, left + chat.width - flick.width + 8))
            const open = findChild(bar, "openBtn")
            bar.reveal([open, null])
            compare(flick.contentX, 0)
            Theme.animMs = 120
        }

        function test_compactShortensTheReadouts() {
            const model = findChild(bar, "modelLabel")
            verify(model.visible)                  // the warning shows at every width
            compare(model.text, "LLM not configured")
            bar.width = bar.fullWidth + findChild(bar, "appTail").width + 56 - 1
            verify(bar.compact)
            verify(model.visible)
        }

        function test_paneToggleFollowsItsPane() {
            const toggle = findChild(bar, "chatToggleBtn")
            verify(!toggle.checked)
            chatPane.visible = true                // shown by something else
            verify(toggle.checked)
            mouseClick(toggle)
            verify(!chatPane.visible)
            verify(!toggle.checked)
            mouseClick(toggle)
            verify(chatPane.visible)
            verify(toggle.checked)
            chatPane.visible = false
        }

        function test_projectButtonsSayWhatIsMissing() {
            // Nobody signed in: dimmed, and a click starts that step.
            const members = findChild(bar, "membersBtn")
            verify(members.blocked)
            compare(members.toolTipText, "Members — sign in first")
            mouseClick(members)
            compare(fakeHost.resolved, 1)
            verify(findChild(bar, "signInBtn").visible)
            verify(!findChild(bar, "accountBtn").visible)
            verify(!findChild(bar, "projectCombo").visible)
        }

        function test_viewButtonsWaitForADocument() {
            compare(findChild(bar, "zoomReadout").text, "—")
            verify(!findChild(bar, "zoomInBtn").enabled)
            verify(!findChild(bar, "panToggleBtn").enabled)
            verify(!findChild(bar, "readout").visible)
        }
    }

}
