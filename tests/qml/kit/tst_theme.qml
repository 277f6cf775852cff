import QtQuick
import QtTest
import Vellora

TestCase {
    id: testCase
    name: "Theme"

    function cleanup() {
        testHelper.setDarkPalette(false)
    }

    function test_lightTokens() {
        testHelper.setDarkPalette(false)
        compare(Theme.dark, false)
        verify(Qt.colorEqual(Theme.paneBg, "#fafafa"))
        verify(Qt.colorEqual(Theme.text, "#1d1d1d"))
        verify(Qt.colorEqual(Theme.primaryBg, "#0078d4"))
        verify(Qt.colorEqual(Theme.overlayDim, "#59000000"))
        verify(Qt.colorEqual(Theme.onAccent, "#ffffff"))
        compare(Theme.focusRing.a, 0.22, 0.01)
    }

    // The scheme follows the system palette live, and every token with it.
    function test_darkFollowsSystemPalette() {
        testHelper.setDarkPalette(true)
        tryCompare(Theme, "dark", true)
        verify(Qt.colorEqual(Theme.paneBg, "#1e1f22"))
        verify(Qt.colorEqual(Theme.text, "#e6e6e6"))
        verify(Qt.colorEqual(Theme.primaryBg, "#1180dc"))
        verify(Qt.colorEqual(Theme.overlayDim, "#99000000"))
        verify(Qt.colorEqual(Theme.onAccent, "#10131a"))
        verify(Qt.colorEqual(Theme.onPrimary, "#ffffff"))
        compare(Theme.focusRing.a, 0.35, 0.01)
        // The accent's own colour, translucent.
        compare(Theme.focusRing.r, Theme.accent.r, 0.01)
        compare(Theme.selection.a, 0.45, 0.01)

        testHelper.setDarkPalette(false)
        tryCompare(Theme, "dark", false)
        verify(Qt.colorEqual(Theme.paneBg, "#fafafa"))
        verify(Qt.colorEqual(Theme.onPrimary, "#ffffff"))
    }

    function test_metrics() {
        compare(Theme.animMs, 120)
        compare(Theme.radiusL, 12)
        compare(Theme.radiusM, 8)
        compare(Theme.radiusS, 6)
        compare(Theme.spaceXs, 4)
        compare(Theme.spaceS, 8)
        compare(Theme.spaceM, 12)
        compare(Theme.spaceL, 16)
        compare(Theme.spaceXl, 24)
        compare(Theme.controlH, 32)
        compare(Theme.dialogPadding, 20)
    }

    // A file of any feature folder that imports only Qt Quick still sees the
    // module's singletons (the same instances) and the types of the other
    // folders; one with its own "import Vellora" line sees the same.
    function test_folderSeesModule_data() {
        const rows = []
        for (const folder of ["window", "kit", "reading", "workspace", "settings", "chat", "library",
                              "interpretation", "research"]) {
            rows.push({ tag: folder, folder: folder, imports: "import QtQuick\n" })
            rows.push({ tag: folder + " with import", folder: folder, imports: "import QtQuick\nimport Vellora\n" })
        }
        return rows
    }
    function test_folderSeesModule(data) {
        const probe = Qt.createQmlObject(
            data.imports + "Item { property color pane: Theme.paneBg; property int anim: Theme.animMs;"
            + " property int overlap: ScrollKeys.pageOverlap; property Item button: AppButton {}"
            + " property Item grip: DockGrip { pane: null; split: null; marker: null } }",
            testCase, "qrc:/qt/qml/Vellora/qml/" + data.folder + "/FolderProbe.qml")
        verify(probe)
        verify(Qt.colorEqual(probe.pane, Theme.paneBg))
        compare(probe.overlap, 48)
        verify(probe.button)
        verify(probe.grip)
        Theme.animMs = 0
        compare(probe.anim, 0)
        Theme.animMs = 120
        compare(probe.anim, 120)
        probe.destroy()
    }
}
