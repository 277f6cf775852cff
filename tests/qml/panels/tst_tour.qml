import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

Item {
    id: root
    width: 1200
    height: 800

    Row {
        id: toolbar
        x: 0
        y: 0
        spacing: 6
        Button { id: openBtn; text: "Open…" }
        Button { id: openFolderBtn; text: "Open folder…" }
        Button { id: signInBtn; text: "Sign in" }
        Button { id: accountBtn; text: "Account"; visible: false }
    }

    Item {
        id: holder
        x: 600
        y: 300
        Button { id: movable; x: 10; y: 10; text: "Moves with its holder" }
    }

    property int clicks: 0
    Button {
        id: underneath
        x: 40
        y: 600
        text: "Beneath the tour"
        onClicked: ++root.clicks
    }

    WelcomeWizard {
        id: wizard
        steps: [
            { target: [openBtn, openFolderBtn], title: "1 · Open a paper", body: "Click <b>Open…</b>." },
            { target: [signInBtn, accountBtn], title: "2 · Sign in", body: "Sign in." },
            { target: movable, title: "3 · Moves", body: "Follows." },
            { target: [], title: "4 · Nothing", body: "Centred." },
            { target: underneath, title: "5 · Last", body: "Done." },
        ]
    }

    TestCase {
        id: testCase
        name: "WelcomeWizard"
        // The folder of every QML test is also scanned by the module's other
        // test runner, which has stand-ins instead of the real services: there
        // every case here is skipped.
        readonly property bool realServices: typeof panelsHelper !== "undefined"
        when: windowShown

        function init() {
            if (!realServices)
                skip("needs the real services of tst_panels")
            layoutSettings.setWizardSeenVersion("")
            layoutSettings.setLastSeenVersion("")
            holder.x = 600
            signInBtn.visible = true
            accountBtn.visible = false
            root.clicks = 0
        }

        function cleanup() {
            wizard.close()
            tryCompare(wizard, "visible", false)
        }

        function item(name) {
            const found = findChild(wizard.contentItem, name)
            verify(found, name)
            return found
        }

        function start() {
            wizard.start()
            tryCompare(wizard, "opened", true)
        }

        // Let the 200 ms slides settle: a loaded machine may need several
        // frames more, so wait until the moving pieces hold still.
        function geometry() {
            const names = ["badge", "callout", "maskTop", "maskLeft", "maskBottom", "maskRight"]
            return names.map(n => {
                const it = findChild(wizard.contentItem, n)
                return it ? [it.x, it.y, it.width, it.height].join(",") : ""
            }).join(";")
        }
        function settle() {
            wait(250)
            let last = geometry()
            for (let i = 0; i < 50; ++i) {
                wait(100)
                const now = geometry()
                if (now === last)
                    return
                last = now
            }
        }

        function test_spotlightCoversTargets() {
            start()
            compare(wizard.stepIndex, 0)
            const p = openBtn.mapToItem(wizard.contentItem, 0, 0)
            const q = openFolderBtn.mapToItem(wizard.contentItem, 0, 0)
            compare(wizard.targetRect.x, p.x)
            compare(wizard.targetRect.y, p.y)
            compare(wizard.targetRect.width, q.x + openFolderBtn.width - p.x)
            compare(wizard.spotRect.x, p.x - 8)
            compare(wizard.spotRect.width, wizard.targetRect.width + 16)
            settle()
            // The badge sits on the card's corner, clear of the targets.
            const badge = item("badge")
            compare(badge.x, item("callout").x - 14)
            compare(badge.y, item("callout").y - 14)
            verify(badge.y > wizard.targetRect.y + wizard.targetRect.height, "below the targets")
            // The mask leaves exactly the spotlight uncovered.
            const s = wizard.spotRect
            compare(item("maskTop").height, 0)
            compare(item("maskLeft").width, 0)
            compare(item("maskBottom").y, s.y + s.height)
            compare(item("maskRight").x, s.x + s.width)
            compare(item("maskRight").width, root.width - (s.x + s.width))
            compare(item("maskTop").color, Qt.color("#a0000000"))
            // Card below the spotlight, kept 16 px inside the window.
            const card = item("callout")
            verify(card.fitsBelow)
            compare(card.y, s.y + s.height + 24)
            compare(card.x, 16)
        }

        function test_buttonsAndDots() {
            start()
            const back = item("backButton")
            const next = item("nextButton")
            verify(!back.enabled)
            verify(item("skipButton").visible)
            compare(next.text, "Next")
            mouseClick(next)
            mouseClick(next)
            compare(wizard.stepIndex, 2)
            // Right after a step, Skip waits: a double click on Next whose
            // second click lands on it ends nothing.
            const skip = item("skipButton")
            verify(!skip.enabled)
            mouseClick(skip)
            verify(wizard.opened)
            tryVerify(() => skip.enabled, 3000)
            compare(item("stepCounter").text, "Step 3 of 5")
            compare(item("stepTitle").text, "3 · Moves")
            verify(back.enabled)
            mouseClick(back)
            compare(wizard.stepIndex, 1)
            wizard.stepIndex = 4
            verify(!item("skipButton").visible)
            compare(next.text, "Got it!")
        }

        // Step 2 names both the sign-in and the account button; only the
        // visible one is lit, and the light moves when sign-in state flips.
        function test_followsVisibility() {
            start()
            wizard.stepIndex = 1
            let p = signInBtn.mapToItem(wizard.contentItem, 0, 0)
            compare(wizard.targetRect, Qt.rect(p.x, p.y, signInBtn.width, signInBtn.height))
            signInBtn.visible = false
            accountBtn.visible = true
            p = accountBtn.mapToItem(wizard.contentItem, 0, 0)
            compare(wizard.targetRect, Qt.rect(p.x, p.y, accountBtn.width, accountBtn.height))
        }

        // An ancestor's move is not seen by any binding; the re-measuring
        // timer catches it within 250 ms.
        function test_followsAncestorMove() {
            start()
            wizard.stepIndex = 2
            const before = wizard.targetRect.x
            holder.x = 300
            tryCompare(wizard.targetRect, "x", before - 300, 400)
        }

        // A step without a visible target: an 18 x 18 spotlight at the centre
        // and the card below it.
        function test_noTargetCentres() {
            start()
            wizard.stepIndex = 3
            compare(wizard.spotRect, Qt.rect(root.width / 2 - 9, root.height / 2 - 9, 18, 18))
            settle()
            const card = item("callout")
            verify(card.fitsBelow)
            // The card glides into place; on a loaded machine it may still be moving.
            tryCompare(card, "y", root.height / 2 + 9 + 24)
            tryCompare(card, "x", (root.width - 380) / 2)
        }

        function test_clicksAndEscapeSwallowed() {
            start()
            mouseClick(underneath)
            compare(root.clicks, 0)
            keyClick(Qt.Key_Escape)
            verify(wizard.opened)
        }

        function test_skipAndFinishStampAlike_data() {
            return [
                { tag: "skip on step 2", step: 1, button: "skipButton" },
                { tag: "got it on the last", step: 4, button: "nextButton" },
            ]
        }

        function test_skipAndFinishStampAlike(data) {
            start()
            wizard.stepIndex = data.step
            tryVerify(() => item(data.button).enabled, 3000)
            mouseClick(item(data.button))
            tryCompare(wizard, "visible", false)
            compare(layoutSettings.wizardSeenVersion(), settings.appVersion)
            compare(layoutSettings.lastSeenVersion(), settings.appVersion)
            verify(layoutSettings.wizardSeen())
            // Started again at step 1 after being finished.
            wizard.stepIndex = 3
            start()
            compare(wizard.stepIndex, 0)
        }

        function test_zScreenshot() {
            const dir = panelsHelper.screenshotDir()
            if (!dir)
                skip("PANELS_SCREENSHOT_DIR not set")
            start()
            settle()
            grabImage(root).save(dir + "/tour.png")
            wizard.stepIndex = 2
            settle()
            grabImage(root).save(dir + "/tour-step3.png")
        }
    }
}
