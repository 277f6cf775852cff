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
    PdfDocument {
        id: countedDoc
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
            // A configured model gives the row something to hide.
            settings.apiKey = "test-key"
            tryVerify(() => settings.isConfigured)
            bar.width = 1601
            bar.width = 1600
            waitForRendering(bar)
            compare(bar.level, 0)
            const full = bar.fullWidth
            verify(full > 0)
            const tail = findChild(bar, "appTail")
            const model = findChild(bar, "modelLabel")

            // Just too narrow for the full row: the model label goes, the
            // steps that would change nothing signed out are passed over.
            bar.width = full + tail.width + 56 - 1
            compare(bar.level, bar.levelNoModel)
            verify(!model.visible)
            const noModel = bar.levelWidths[bar.levelNoModel]
            verify(noModel > 0 && noModel < full)
            // Laid out at that level, the row measures what it estimated,
            // and stays there.
            tryVerify(() => Math.abs(bar.naturalWidth - noModel) <= 1)
            compare(bar.level, bar.levelNoModel)
            verify(!bar.overflowing)

            // Too narrow for that too: the last step.
            bar.width = bar.naturalWidth + tail.width + 56 - 1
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
            bar.width = noModel + tail.width + 56 + 1
            compare(bar.level, bar.levelNoModel)
            // Once the row has laid out at its new level.
            tryVerify(() => !bar.overflowing)
            compare(bar.level, bar.levelNoModel)
            bar.width = full + tail.width + 56 + 1
            compare(bar.level, 0)
            verify(model.visible)
            tryCompare(bar, "naturalWidth", full)
            compare(bar.fullWidth, full)
            settings.apiKey = ""
        }

        // The readouts go one at a time, the model label before the counter,
        // and each comes back as soon as there is room for it.
        function test_readoutsGoOneAtATime() {
            settings.apiKey = "test-key"
            tryVerify(() => settings.isConfigured)
            countedDoc.source = workspaceHelper.writePdf("counted.pdf", 6)
            tryCompare(countedDoc, "status", PdfDocument.Ready)
            bar.visible = false
            bar = createTemporaryObject(barComponent, root, { width: 1600, document: countedDoc })
            const readout = findChild(bar, "readout")
            const model = findChild(bar, "modelLabel")
            const tail = findChild(bar, "appTail")
            const roomFor = w => w + tail.width + 56 + 0.5
            // Once the row has laid out with the counter in it.
            tryVerify(() => readout.text.startsWith("page 5 / 6") && readout.width >= readout.implicitWidth - 1
                      && model.width >= model.implicitWidth - 1)
            const widths = bar.levelWidths
            verify(widths[bar.levelNoModel] < widths[0])
            verify(widths[bar.levelShortCounter] < widths[bar.levelNoModel])
            verify(widths[bar.levelNoCounter] < widths[bar.levelShortCounter])

            const steps = [
                { level: 0, model: true, counter: "page 5 / 6 · 0 paragraphs" },
                { level: bar.levelNoModel, model: false, counter: "page 5 / 6 · 0 paragraphs" },
                { level: bar.levelShortCounter, model: false, counter: "5 / 6" },
                { level: bar.levelNoCounter, model: false, counter: "" }
            ]
            // Narrowing, then widening again through the same widths.
            for (const step of steps.concat(steps.slice(0, -1).reverse())) {
                bar.width = roomFor(bar.levelWidths[step.level])
                compare(bar.level, step.level)
                compare(model.visible, step.model)
                compare(bar.readoutText, step.counter)
                // The row lays out at its new level and keeps it.
                tryVerify(() => !bar.overflowing && Math.abs(bar.naturalWidth - bar.levelWidths[step.level]) <= 2,
                          3000, "laid out at level " + step.level)
                compare(bar.level, step.level)
            }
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
            tryVerify(() => bar.level > 0)
            verify(!findChild(bar, "modelLabel").visible)
            settings.model = model
            tryCompare(bar, "level", 0)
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

        // The account menu is made on the button's first click, and opens
        // with its one item that signs out.
        function test_accountMenuMadeOnFirstClick() {
            const account = findChild(bar, "accountBtn")
            verify(account)
            verify(!findChild(account, "accountMenu"), "made before it was asked for")
            account.clicked()
            const menu = findChild(account, "accountMenu")
            verify(menu)
            tryVerify(() => menu.opened)
            compare(menu.count, 1)
            compare(menu.itemAt(0).text, "Sign out")
            menu.close()
            tryVerify(() => !menu.visible)
        }

        function test_viewButtonsWaitForADocument() {
            compare(findChild(bar, "zoomReadout").text, "—")
            verify(!findChild(bar, "zoomInBtn").enabled)
            verify(!findChild(bar, "panToggleBtn").enabled)
            verify(!findChild(bar, "readout").visible)
        }
    }

}
