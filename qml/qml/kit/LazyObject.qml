import QtQuick
import QtQuick.Window

// An object made the first time it is asked for, so that the window does
// not build at start the dialogs a reader may never open. Made with the
// window as its parent, it sits where one declared in the window would.
QtObject {
    id: lazy

    // What to make: the file of a component, or a component. Given a file,
    // the window does not even read it before the object is first asked
    // for; a component declared inline is read with the window.
    property url source
    property Component component: null
    // Set on the object as it is made. A Qt.binding() is set just after,
    // so that it stays a binding whatever the property's type.
    property var properties: ({})
    // The window it belongs to.
    required property QtObject host

    // The object, once made.
    property QtObject instance: null

    function get() {
        if (!instance) {
            const maker = component ? component : Qt.createComponent(source, Component.PreferSynchronous)
            if (maker && maker.status === Component.Ready)
                instance = make(maker)
            if (!instance) {
                // The reason goes to the launch log; the reader learns that
                // the control did nothing, and what to do.
                console.warn("A dialog cannot be built: " + (maker ? maker.errorString() : source))
                reportFailure()
            }
        }
        return instance
    }

    function make(maker) {
        const values = {}
        const bindings = []
        for (const name in properties) {
            if (typeof properties[name] === "function")
                bindings.push(name)
            else
                values[name] = properties[name]
        }
        const made = maker.createObject(host, values)
        if (made) {
            for (const name of bindings)
                made[name] = properties[name]
        }
        return made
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
