import QtQuick
import QtTest
import Vellora

// The real window at a start whose stored session was made with another
// account server than the one the settings name: the session goes to
// neither, and the banner says why until she signs in or out.
TestCase {
    id: testCase
    name: "HeldSession"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function test_theWindowSaysWhyTheSessionWasNotResumed() {
        Theme.animMs = 0
        layoutSettings.setWizardSeenVersion(settings.appVersion)
        layoutSettings.setLastSeenVersion(settings.appVersion)
        const window = createTemporaryObject(mainComponent, testCase, { width: 1400, height: 900 })
        verify(window)
        window.visible = true
        const notice = "The account server is now " + sessionHelper.named() + ", but your session was made with "
                       + sessionHelper.issuer() + ", so it was not sent to " + sessionHelper.named()
                       + ". Sign in there, or set the server address back to " + sessionHelper.issuer()
                       + " and start Vellora again."
        tryCompare(auth, "sessionNotice", notice)
        const banner = findChild(window, "errorBanner")
        tryVerify(() => banner.visible)
        compare(banner.text, "Account: " + notice)
        verify(!auth.authenticated)
        verify(findChild(window, "signInBtn").visible)
        compare(sessionHelper.requestsReceived(), 0)
        const folder = sessionHelper.shotFolder()
        if (folder)
            grabImage(window.contentItem).save(folder + "/held-session.png")

        // Signed out, there is nothing left to say.
        auth.logout()
        compare(auth.sessionNotice, "")
        verify(!banner.visible)
        compare(sessionHelper.requestsReceived(), 0)
    }
}
