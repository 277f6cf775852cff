import QtQuick
import QtTest
import Vellora

TestCase {
    id: testCase
    name: "Main"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // Stand-ins for the dialogs that later screens provide.
    Component {
        id: promptStub
        QtObject {
            property int opens: 0
            signal closed()
            function open() { ++opens }
            function start() { ++opens }
        }
    }
    Component {
        id: passwordStub
        QtObject {
            property string promptText
            property string password
            property int opens: 0
            signal accepted()
            signal rejected()
            function open() { ++opens }
        }
    }

    property var window: null

    function init() {
        tabs.setTabs([], -1)
        paperController.setFileName("")
        // No version prompt of its own over the window under test.
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion(settings.appVersion)
        window = createTemporaryObject(mainComponent, testCase)
        verify(window)
    }

    function cleanup() {
        tasks.cancelAll()
        tasks.clearFinished()
    }

    function item(name) {
        const found = findChild(window.contentItem, name) || findChild(window, name)
        verify(found, name)
        return found
    }

    function test_hiddenAtCreation() {
        compare(window.visible, false)
        compare(window.width, 1400)
        compare(window.height, 900)
    }

    function test_title() {
        compare(window.title, "Vellora")
        paperController.setFileName("0123abcd.pdf")
        compare(window.title, "Vellora — 0123abcd.pdf")
        tabs.setTabs(["Attention Is All You Need"], 0)
        compare(window.title, "Vellora — Attention Is All You Need")
        // A tab name that resolves to nothing falls back to the file name.
        tabs.setTabs([""], 0)
        compare(window.title, "Vellora — 0123abcd.pdf")
        // Names refreshed after a sync, with the same number of tabs.
        tabs.setTabs(["Renamed after sync"], 0)
        compare(window.title, "Vellora — Renamed after sync")
        tabs.setTabs([], -1)
        paperController.setFileName("")
        compare(window.title, "Vellora")
    }

    function test_showError() {
        const banner = item("errorBanner")
        const timer = item("bannerHideTimer")
        verify(!banner.visible)
        compare(banner.height, 0)

        window.showError("PDF", "File not found.")
        verify(banner.visible)
        compare(banner.height, 36)
        compare(banner.text, "PDF: File not found.")
        verify(timer.running)
        compare(timer.interval, 10000)

        window.showError("", "No prefix.")
        compare(banner.text, "No prefix.")

        // A service clearing its error shows nothing and changes nothing.
        window.showError("Translation", "")
        window.showError("Translation", undefined)
        compare(banner.text, "No prefix.")

        timer.triggered()
        verify(!banner.visible)
    }

    // A message written without the timer stays until closed; one written
    // while the timer runs goes when that timer fires.
    function test_untimedError() {
        const banner = item("errorBanner")
        const timer = item("bannerHideTimer")
        window.showUntimedError("Dropped file is not a PDF.")
        verify(banner.visible)
        compare(banner.text, "Dropped file is not a PDF.")
        verify(!timer.running)

        window.showError("Vision", "No model is configured.")
        window.showUntimedError("Failed to write extracted text.")
        compare(banner.text, "Failed to write extracted text.")
        verify(timer.running)
        timer.triggered()
        verify(!banner.visible)
    }

    function test_closeButtonStopsTimer() {
        const banner = item("errorBanner")
        const timer = item("bannerHideTimer")
        window.visible = true
        window.showError("Chat", "No model is configured.")
        mouseClick(item("errorCloseBtn"))
        verify(!banner.visible)
        verify(!timer.running)
        window.showError("Chat", "Again.")
        verify(banner.visible)
        verify(timer.running)
    }

    // Errors of the real services reach the banner with their prefix.
    function test_serviceErrors() {
        const banner = item("errorBanner")
        paperController.setStatus(PaperController.Error, "Invalid PDF format.")
        compare(banner.text, "PDF: Invalid PDF format.")
        // A paper that becomes ready hides whatever the banner showed.
        paperController.setStatus(PaperController.Ready)
        verify(!banner.visible)
        verify(!item("bannerHideTimer").running)
        paperController.setStatus(PaperController.Loading)
        verify(!banner.visible)
    }

    function button(dialog, name) {
        const found = findChild(dialog.contentItem, name)
        verify(found, name)
        return found
    }

    function test_closeRefusedWhileTasksRun() {
        window.visible = true
        verify(testHelper.submitEndlessTask("First") !== "")
        verify(testHelper.submitEndlessTask("Second") !== "")
        verify(tasks.activeCount > 0)

        window.close()
        verify(window.visible)
        const dialog = item("quitTasksDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.runningCount, tasks.runningCount)
        compare(dialog.queuedCount, tasks.queuedCount)
        compare(dialog.runningCount + dialog.queuedCount, 2)
        verify(!window.forceClose)

        // Keep working: the window stays and the next close asks again.
        mouseClick(button(dialog, "keepWorkingButton"))
        tryCompare(dialog, "visible", false)
        verify(window.visible)
        compare(tasks.activeCount, 2)
        window.close()
        verify(window.visible)
        tryCompare(dialog, "opened", true)

        // Confirming closes for good although the tasks still run.
        mouseClick(button(dialog, "closeAnywayButton"))
        tryCompare(window, "visible", false)
        verify(window.forceClose)
        compare(tasks.activeCount, 2)
    }

    // Closing while the list of unfinished tasks cannot be saved says so,
    // and why, where the question would promise to offer them back; once the
    // list can be saved again, the promise stands.
    function test_closeSaysWhenTheTaskListCannotBeSaved() {
        window.visible = true
        verify(testHelper.submitEndlessTask("Resumable", true) !== "")
        testHelper.blockPendingFile(true)
        window.close()
        const dialog = item("quitTasksDialog")
        tryCompare(dialog, "opened", true)
        const line = findChild(dialog.contentItem, "rememberedLine")
        compare(line.text, "Closing stops them where they are, and the next start cannot offer them back: their list "
                + "could not be saved (Filename refers to a directory). Keep working, free space on a full disk, or "
                + "make the app's data folder writable again, then close again.")

        mouseClick(button(dialog, "keepWorkingButton"))
        tryCompare(dialog, "visible", false)
        testHelper.blockPendingFile(false)
        window.close()
        tryCompare(dialog, "opened", true)
        compare(line.text, "Closing stops them where they are. The unfinished ones are remembered, and offered back "
                + "the next time you open the app.")
        mouseClick(button(dialog, "keepWorkingButton"))
        tryCompare(dialog, "visible", false)
    }

    // A close that passes does not even make the question.
    function test_closePassesWithoutTasks() {
        window.visible = true
        compare(tasks.activeCount, 0)
        window.close()
        verify(!window.visible)
        verify(!findChild(window, "quitTasksDialog"))
    }

    function test_forceClosePasses() {
        window.visible = true
        testHelper.submitEndlessTask("Running")
        window.forceClose = true
        window.close()
        verify(!window.visible)
        verify(!findChild(window, "quitTasksDialog"))
    }

    function test_versionPromptChoice_data() {
        return [
            { tag: "first start", wizard: "", changelog: "", prompt: "wizard" },
            { tag: "tour of an older version", wizard: "1.3.28", changelog: "1.3.29", prompt: "wizard" },
            { tag: "tour seen, changelog not", wizard: "1.3.29", changelog: "1.3.28", prompt: "changelog" },
            { tag: "both current", wizard: "1.3.29", changelog: "1.3.29", prompt: "" },
        ]
    }

    function test_versionPromptChoice(data) {
        compare(window.chooseVersionPrompt("1.3.29", data.wizard, data.changelog), data.prompt)
    }

    function test_firstStartOpensTourOnly() {
        const wizard = createTemporaryObject(promptStub, testCase)
        const changelog = createTemporaryObject(promptStub, testCase)
        window.welcomeWizard = wizard
        window.changelogDialog = changelog
        compare(tasks.pendingCount, 0)
        layoutSettings.setWizardSeenVersion("")
        window.scheduleStartupPrompts()
        // Deferred to the event loop.
        compare(wizard.opens, 0)
        tryCompare(wizard, "opens", 1)
        compare(changelog.opens, 0)
        compare(window.pendingVersionPopup, "")
    }

    // The version prompt waits behind the resume prompt and opens the moment
    // it closes, however it closes, and only once.
    function test_promptAfterResume() {
        const changelog = createTemporaryObject(promptStub, testCase)
        window.changelogDialog = changelog
        window.visible = true
        window.pendingVersionPopup = "changelog"
        window.openResumePrompt()
        const resume = item("resumeTasksDialog")
        tryCompare(resume, "opened", true)
        compare(changelog.opens, 0)
        keyClick(Qt.Key_Escape)
        tryCompare(resume, "visible", false)
        compare(changelog.opens, 1)
        compare(window.pendingVersionPopup, "")

        window.openResumePrompt()
        tryCompare(resume, "opened", true)
        mouseClick(button(resume, "discardButton"))
        tryCompare(resume, "visible", false)
        compare(changelog.opens, 1)
    }

    function test_passwordRouting() {
        const dialog = createTemporaryObject(passwordStub, testCase)
        window.passwordDialog = dialog
        paperController.setFileName("secret.pdf")
        compare(dialog.promptText, "\"secret.pdf\" is encrypted. Enter the password:")

        paperController.requirePassword()
        compare(dialog.opens, 1)
        dialog.password = "hunter2"
        dialog.accepted()
        compare(paperController.lastPassword, "hunter2")

        // Cancel closes the active paper's tab, or clears a paper without one.
        tabs.setTabs(["Other", "Secret"], 1)
        dialog.rejected()
        compare(tabs.closed, ["Secret"])
        compare(tabs.count, 1)
        tabs.setTabs([], -1)
        const clears = paperController.clearCount
        dialog.rejected()
        compare(paperController.clearCount, clears + 1)
    }

    function test_updateBanner() {
        const banner = item("updateBanner")
        const errorBanner = item("errorBanner")
        verify(!banner.visible)
        compare(banner.height, 0)

        testHelper.serveManifest('{"latestVersion": "1.0.0"}')
        updates.checkNow()
        tryCompare(updates, "checking", false, 5000)
        verify(!banner.visible)

        testHelper.serveManifest('{"latestVersion": "99.0.0", "releaseDate": "2026-12-01", "releaseNotes": "<img src=x>"}')
        updates.checkNow()
        tryCompare(banner, "visible", true, 5000)
        compare(banner.height, 38)
        compare(item("updateHeadline").text, "Update available: v99.0.0")
        compare(item("updateHeadline").textFormat, Text.PlainText)
        verify(item("updateDate").visible)
        compare(item("updateDate").text, "(2026-12-01)")
        const download = item("updateDownloadBtn")
        compare(download.text, "Update now")
        // No installer for this platform in the manifest.
        verify(!download.enabled)
        compare(download.toolTipText, "No download for this platform yet — check the website.")

        // Over the error banner while it shows, else on the bottom edge.
        window.showError("TOC", "No paper open.")
        compare(banner.y + banner.height, errorBanner.y)
        item("bannerHideTimer").triggered()
        compare(banner.y + banner.height, window.contentItem.height)

        updates.dismiss()
        verify(!banner.visible)
        updates.checkNow()
        tryCompare(updates, "checking", false, 5000)
        verify(!banner.visible)
    }
}
