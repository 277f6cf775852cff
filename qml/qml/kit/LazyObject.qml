import QtQuick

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
            if (!instance)
                console.warn("A dialog cannot be built: " + component.errorString())
        }
        return instance
    }
}
