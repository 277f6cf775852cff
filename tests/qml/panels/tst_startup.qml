import QtQuick
import QtTest
import Vellora

// The main window's start-up prompts and its close question, with the real
// services and the pending-task file of a "last run".
TestCase {
    id: testCase
    name: "StartupPrompts"
    // The folder of every QML test is also scanned by the module's other
    // test runner, which has stand-ins instead of the real services: there
    // every case here is skipped.
    readonly property bool realServices: typeof panelsHelper !== "undefined"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function init() {
        if (!realServices)
            skip("needs the real services of tst_panels")
        Theme.animMs = 0
    }

    function cleanup() {
        tasks.cancelAll()
        tasks.clearFinished()
        Theme.animMs = 120
    }

    // Start-up shows the window before the prompts' turn of the event loop.
    function startWindow() {
        const window = createTemporaryObject(mainComponent, testCase)
        verify(window)
        window.visible = true
        return window
    }

    function child(parentItem, name) {
        const found = findChild(parentItem, name)
        verify(found, name)
        return found
    }

    // A new version with unfinished work: the resume prompt first, the tour
    // the moment it closes, and only once.
    function test_aPendingThenTour() {
        layoutSettings.setWizardSeenVersion("1.3.28")
        layoutSettings.setLastSeenVersion("1.3.28")
        compare(tasks.pendingCount, 3)
        const window = startWindow()
        tryVerify(() => findChild(window, "resumeTasksDialog"))
        const resume = child(window, "resumeTasksDialog")
        tryCompare(resume, "opened", true)
        // The tour waits, not yet even made.
        verify(!window.welcomeWizard)
        keyClick(Qt.Key_Escape)
        tryCompare(resume, "visible", false)
        const tour = window.welcomeWizard
        verify(tour)
        compare(tour.steps.length, 8)
        tryCompare(tour, "opened", true)
        verify(!window.changelogDialog)
        compare(tasks.pendingCount, 3)

        mouseClick(child(tour.contentItem, "skipButton"))
        tryCompare(tour, "visible", false)
        compare(layoutSettings.wizardSeenVersion(), settings.appVersion)
        compare(layoutSettings.lastSeenVersion(), settings.appVersion)

        // A later close of the resume prompt opens nothing more.
        resume.open()
        tryCompare(resume, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(resume, "visible", false)
        wait(50)
        verify(!tour.visible)
        tasks.discardPending()
    }

    // Each step of the tour spotlights the window's own controls for it, at
    // their place on screen, and a toolbar scrolled away brings the control
    // back into view.
    function test_tourSpotlightsEachStepsControl() {
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion(settings.appVersion)
        const window = startWindow()
        window.width = 1400
        window.height = 900
        const expected = [["openBtn", "openFolderBtn"], ["folderToggleBtn", "tocToggleBtn", "chatToggleBtn"],
                          ["pdfPaneGrip"], ["translateBtn"], ["chatToggleBtn"], ["signInBtn"], ["libToggleBtn"],
                          ["settingsBtn"]]
        // Signed out, the sign-in button stands where the account button will.
        expected[5] = ["signInBtn", "accountBtn"]
        window.startTour()
        const tour = window.welcomeWizard
        tryCompare(tour, "opened", true)
        compare(tour.steps.length, expected.length)
        const callout = child(tour.contentItem, "callout")
        const cardHeight = callout.height
        verify(cardHeight > 100)
        for (let i = 0; i < expected.length; ++i) {
            tour.stepIndex = i
            // The card keeps one height, so Next does not move.
            compare(callout.height, cardHeight, "step " + (i + 1))
            compare(tour.targetItems.map(item => item.objectName).sort(), expected[i].slice().sort(),
                    "step " + (i + 1))
            const items = expected[i].map(name => child(window.contentItem, name)).filter(item => item.visible)
            verify(items.length > 0, "step " + (i + 1) + " has a control on screen")
            let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity
            for (const item of items) {
                const p = item.mapToItem(tour.contentItem, 0, 0)
                left = Math.min(left, p.x)
                top = Math.min(top, p.y)
                right = Math.max(right, p.x + item.width)
                bottom = Math.max(bottom, p.y + item.height)
            }
            tryVerify(() => {
                const r = tour.targetRect
                return Math.abs(r.x - left) < 1 && Math.abs(r.y - top) < 1 && Math.abs(r.width - (right - left)) < 1
                        && Math.abs(r.height - (bottom - top)) < 1
            }, 2000, "step " + (i + 1) + " spotlights " + expected[i].join(", "))
            verify(tour.targetRect.width > 10, "step " + (i + 1))
            // The spotlight stays inside the window.
            verify(tour.targetRect.x >= 0 && tour.targetRect.x + tour.targetRect.width <= window.width,
                   "step " + (i + 1) + " on screen")
        }
        tour.finish()
    }

    // Each prompt appears once per version: the changelog when only its
    // stamp is behind, then nothing.
    function test_bOncePerVersion() {
        compare(tasks.pendingCount, 0)
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion("1.3.28")
        let window = startWindow()
        tryVerify(() => window.changelogDialog)
        tryCompare(window.changelogDialog, "opened", true)
        verify(!window.welcomeWizard)
        keyClick(Qt.Key_Escape)
        tryCompare(window.changelogDialog, "visible", false)
        compare(layoutSettings.lastSeenVersion(), settings.appVersion)
        window.destroy()
        wait(0)

        window = startWindow()
        wait(100)
        // None of the three was even made.
        verify(!window.changelogDialog)
        verify(!window.welcomeWizard)
        verify(!findChild(window, "resumeTasksDialog"))
    }

    // Closing with work running names it and asks.
    function test_cQuitNamesRunningWork() {
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion(settings.appVersion)
        const window = startWindow()
        panelsHelper.submit("translate", "Translate paragraphs", "Attention Is All You Need", 10, true)
        panelsHelper.submit("deep_interpret", "Deep reading", "BERT", 0, false)
        panelsHelper.submit("library_analysis", "Library analysis", "", 0, false)
        window.close()
        verify(window.visible)
        const quit = child(window, "quitTasksDialog")
        tryCompare(quit, "opened", true)
        compare(child(quit.contentItem, "heading").text, "2 running, 1 waiting to start.")
        const list = child(quit.contentItem, "unfinishedList")
        tryCompare(list, "count", 3)
        tryVerify(() => list.itemAtIndex(2) !== null)
        compare(list.itemAtIndex(0).title, "Library analysis")
        compare(list.itemAtIndex(0).stateLabel, "Waiting")
        compare(list.itemAtIndex(2).paperTitle, "Attention Is All You Need")
        compare(list.itemAtIndex(2).stateLabel, "Running")

        mouseClick(child(quit.contentItem, "keepWorkingButton"))
        tryCompare(quit, "visible", false)
        verify(window.visible)
        compare(tasks.activeCount, 3)

        window.close()
        tryCompare(quit, "opened", true)
        mouseClick(child(quit.contentItem, "closeAnywayButton"))
        tryCompare(window, "visible", false)
    }
}
