import QtQuick
import QtTest
import Vellora

// The real window's toolbar, signed in with a project and a model, while a
// batch runs: the library button's count and the tasks button's count stand
// in room kept for them, so no control of the row moves and nothing is given
// up, in the narrowest window start-up restores, on the most common laptop
// width and wider.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowToolbar"
        when: windowShown

        readonly property string owner: "toolbar@example.org"
        readonly property var batch: screensHelper.scriptedBatch()
        // Every control of the row and of the application group.
        readonly property var controls: ["openBtn", "openFolderBtn", "exportBtn", "zoomOutBtn", "zoomReadout",
            "zoomInBtn", "fitWidthBtn", "panToggleBtn", "segmentBtn", "translateBtn", "visionBtn",
            "folderToggleBtn", "libToggleBtn", "blocksToggleBtn", "tocToggleBtn", "analysisToggleBtn",
            "chatToggleBtn", "researchToggleBtn", "layoutsBtn", "projectCombo", "newProjectBtn",
            "projectSettingsBtn", "membersBtn", "profileBtn", "accountBtn", "modelLabel", "tasksToggleBtn",
            "settingsBtn", "tourBtn"]
        property var window: null
        property string taskId: ""

        function initTestCase() {
            verify(screensHelper.signIn(owner), "signed in")
            tryCompare(auth, "userEmail", owner, 20000)
            projects.createProject("Toolbar project", "")
            tryVerify(() => projects.currentName === "Toolbar project", 20000)
            // A configured model puts its name at the row's end, the first
            // thing a row too short gives up.
            settings.provider = "anthropic"
            settings.model = "claude-sonnet-4-5"
            settings.apiKey = "k"
            tryVerify(() => settings.isConfigured)
        }

        function cleanupTestCase() {
            settings.apiKey = ""
        }

        function init() {
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
        }

        function cleanup() {
            if (taskId)
                screensHelper.finishTask(taskId)
            taskId = ""
            batch.reset()
            if (window)
                window.destroy()
            window = null
        }

        function places() {
            return controls.map(name => {
                const item = findChild(window, name)
                verify(item, name)
                const at = item.mapToItem(window.contentItem, 0, 0)
                return name + "@" + Math.round(at.x) + "," + Math.round(at.y) + (item.visible ? "" : " hidden")
            })
        }
        // The row settles in a few frames after the window shows, or after
        // a count changes: wait until five looks in a row agree.
        function settledPlaces() {
            waitForRendering(findChild(window, "toolBar"))
            let last = places()
            for (let quiet = 0; quiet < 5;) {
                wait(50)
                const now = places()
                quiet = JSON.stringify(now) === JSON.stringify(last) ? quiet + 1 : 0
                last = now
            }
            return last
        }

        function test_controlsHoldStillWhileABatchRuns_data() {
            return [
                { tag: "narrowest window", width: 200 },
                { tag: "1366", width: 1366 },
                { tag: "1600", width: 1600 }
            ]
        }
        function test_controlsHoldStillWhileABatchRuns(data) {
            window = screensHelper.makeWindowWithScriptedBatch(data.width, 768)
            verify(window)
            window.visible = true
            tryCompare(window, "width", data.width)
            const before = settledPlaces()
            verify(findChild(window, "projectCombo").visible)
            const level = findChild(window, "toolBar").level

            taskId = screensHelper.startTask("Interpret 7 papers")
            verify(taskId.length > 0)
            batch.total = 7
            batch.busy = true
            tryCompare(findChild(window, "libToggleBtn"), "text", "0/7")
            tryCompare(findChild(window, "tasksToggleBtn"), "text", "1")
            compare(settledPlaces(), before, "a run starting")
            compare(findChild(window, "toolBar").level, level)

            // The count as far as three digits each side.
            batch.total = 480
            batch.done = 312
            batch.failed = 6
            tryCompare(findChild(window, "libToggleBtn"), "text", "318/480")
            compare(settledPlaces(), before, "a run counting")
            screensHelper.shoot(window, "toolbar-batch-" + data.width)

            batch.busy = false
            screensHelper.finishTask(taskId)
            taskId = ""
            tryCompare(findChild(window, "libToggleBtn"), "text", "")
            tryCompare(findChild(window, "tasksToggleBtn"), "text", "")
            compare(settledPlaces(), before, "a run ending")
        }
    }
}
