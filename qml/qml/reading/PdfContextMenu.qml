import QtQuick
import QtQuick.Controls
import Vellora

// The context menu of the pages: copy, translate and select the page.
Menu {
    id: ctxMenu
    objectName: "pdfContextMenu"

    // The view whose selection the menu acts on.
    required property Item view

    property int pageIdx: 0
    property real originX: 0
    property real originY: 0

    MenuItem {
        objectName: "copyItem"
        text: qsTr("Copy")
        enabled: view.selectionModel !== null && view.selectionModel.hasSelection
        onTriggered: view.selectionModel.copyToClipboard()
    }
    MenuItem {
        objectName: "translateItem"
        text: qsTr("Translate Selection")
        enabled: view.canTranslateSelection && view.selectionModel !== null && view.selectionModel.hasSelection
        onTriggered: view.translateSelectionRequested(ctxMenu.originX, ctxMenu.originY)
    }
    // Says why the entry above is greyed when no model is set up.
    MenuItem {
        objectName: "translateHint"
        visible: !view.canTranslateSelection
        height: visible ? implicitHeight : 0
        enabled: false
        text: qsTr("No model yet: see Settings")
        font.pixelSize: 11
    }
    MenuSeparator {}
    MenuItem {
        objectName: "selectAllItem"
        text: qsTr("Select All on Page")
        onTriggered: {
            if (view.selectionModel)
                view.selectionModel.selectAllOnPage(ctxMenu.pageIdx)
        }
    }
}
