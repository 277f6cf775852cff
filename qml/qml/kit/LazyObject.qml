import QtQuick
import QtQuick.Window

// An object made the first time it is asked for, so that the window does
// not build at start the dialogs a reader may never open. Made with the
// window as its parent, it sits where one declared in the window would.
QtObject {
    id: lazy

    // What to make, and the window it belongs to.
    required property Component component
    required property QtObject host

    // The object, once made.
    property QtObject instance: null

    function get() {
        if (!instance) {
            instance = component.createObject(host)
            if (!instance) {
                // The reason goes to the launch log; the reader learns that
                // the control did nothing, and what to do.
                console.warn("A dialog cannot be built: " + component.errorString())
                reportFailure()
            }
        }
        return instance
    }

    // The window's banner says it, whether the host is the window or a pane
    // inside it.
    function reportFailure() {
        let target = host
        if (target && typeof target.showUntimedError !== "function" && target.Window)
            target = target.Window.window
        if (target && typeof target.showUntimedError === "function")
            target.showUntimedError(qsTr("This part of the window could not be opened. Restart Vellora; if it happens again, launch.log says why."))
    }
}
