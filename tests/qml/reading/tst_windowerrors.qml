import QtQuick
import QtTest
import Vellora

// An outline that fails reaches the real window's banner in words of its own,
// without what the model wrote, and stays there until the reader closes it
// or the outline is built again.
Item {
    id: root
    width: 100
    height: 100

    TestCase {
        name: "WindowErrors"
        when: windowShown

        property var window: null

        function init() {
            readingHelper.useStandIn([])
            readingHelper.closePaper()
            layoutSettings.setWizardSeenVersion(settings.appVersion)
            layoutSettings.setLastSeenVersion(settings.appVersion)
            const component = Qt.createComponent("qrc:/qt/qml/Vellora/qml/window/Main.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null, { width: 1400, height: 900 })
            verify(window)
            window.visible = true
        }
        function cleanup() {
            window.destroy()
            window = null
            readingHelper.closePaper()
        }

        function test_outlineFailureStaysUntilItsCauseIsGone() {
            verify(readingHelper.openPaper(3))
            const banner = findChild(window, "errorBanner")
            const timer = findChild(banner, "bannerHideTimer")
            // A message from before, still on its clock.
            window.showError("Chat", "The model did not answer.")
            verify(timer.running)

            readingHelper.useStandIn(['{"blocks":[{"title":"Intro"}]}'])
            ignoreWarning(/^TOC: the answer is not an outline: .* Model answer: \{"blocks":\[\{"title":"Intro"\}\]\}$/)
            toc.generate()
            tryCompare(toc, "status", TocService.Failed, 5000)
            verify(banner.visible)
            compare(banner.text, "TOC: The model's answer held no list of sections. Try again, or pick another model in Settings.")
            verify(banner.text.indexOf("blocks") < 0, "no model output on the screen")
            verify(!timer.running, "the outline failure does not fade")

            readingHelper.useStandIn(['{"sections":[{"title":"Intro","start_block":1}]}'], 150)
            toc.generate()
            tryCompare(toc, "status", TocService.Generating)
            verify(!banner.visible, "a new attempt takes the old failure down")
            tryCompare(toc, "status", TocService.Done, 5000)
            verify(!banner.visible)
        }
    }
}
