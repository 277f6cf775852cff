import QtQuick
import QtQuick.Controls
import Vellora

// One tab per open paper across the top of the PDF pane. It only shows the
// tab list and forwards clicks to it; the fixed dark colours frame the page
// view in both colour schemes.
Rectangle {
    id: pdfTabBar
    objectName: "pdfTabBar"

    property var tabList: null
    readonly property int tabCount: tabList ? tabList.count : 0

    height: tabCount > 0 ? 30 : 0
    visible: tabCount > 0
    color: "#2d2d30"

    // Names are read again on every change the list reports, also when only
    // a title changed after a sync.
    property int nameRevision: 0
    Connections {
        target: pdfTabBar.tabList
        function onTabsChanged() {
            pdfTabBar.nameRevision += 1
        }
        function onActiveIndexChanged() {
            pdfTabBar.revealActiveTab()
        }
    }

    // Room for the PDF pane's move grip at the left.
    readonly property int gripRoom: 28
    // The tabs are wider than the strip beside the grip; measured without the
    // arrows, so that showing them cannot make the tabs fit again.
    readonly property bool arrowsShown: tabRow.width > 0 && tabRow.width > width - gripRoom + 0.5

    // The open paper's tab is always in sight: whenever it changes, the tabs
    // move or the strip is resized, the row scrolls just far enough to show
    // it whole (its left end when it is wider than the strip).
    function revealActiveTab() {
        const tab = tabList ? tabRepeater.itemAt(tabList.activeIndex) : null
        if (tab)
            showSpan(tab.x, tab.x + tab.width)
        else
            showSpan(tabFlick.contentX, tabFlick.contentX)
    }
    function showSpan(from, to) {
        let x = tabFlick.contentX
        if (to > x + tabFlick.width)
            x = to - tabFlick.width
        if (from < x)
            x = from
        tabFlick.cancelFlick()
        tabFlick.contentX = Math.max(0, Math.min(x, tabFlick.contentWidth - tabFlick.width))
    }

    // The arrows scroll the row to the next tab cut off on their side; the
    // open paper stays as it is.
    function canStep(direction) {
        return direction < 0 ? tabFlick.contentX > 0.5
                             : tabFlick.contentX + tabFlick.width < tabFlick.contentWidth - 0.5
    }
    function step(direction) {
        const left = tabFlick.contentX
        const right = left + tabFlick.width
        for (let n = 0; n < tabRepeater.count; ++n) {
            const tab = tabRepeater.itemAt(direction < 0 ? tabRepeater.count - 1 - n : n)
            if (direction < 0 ? tab.x < left - 0.5 : tab.x + tab.width > right + 0.5) {
                showSpan(tab.x, tab.x + tab.width)
                return
            }
        }
    }

    // Lives on the bar: its actions destroy the tab that opened it. Made on
    // the first right-click: most starts never open it.
    LazyObject {
        id: tabCtxMenuMaker
        host: pdfTabBar
        component: Component {
            Menu {
                id: tabCtxMenu
                objectName: "tabCtxMenu"
                property int tabIndex: -1

                MenuItem {
                    objectName: "closeTabItem"
                    text: qsTr("Close Tab")
                    onTriggered: pdfTabBar.tabList.closePaper(tabCtxMenu.tabIndex)
                }
                MenuItem {
                    objectName: "closeOthersItem"
                    text: qsTr("Close Others")
                    enabled: pdfTabBar.tabCount > 1
                    onTriggered: pdfTabBar.tabList.closeOthers(tabCtxMenu.tabIndex)
                }
                MenuItem {
                    objectName: "closeAllItem"
                    text: qsTr("Close All")
                    onTriggered: pdfTabBar.tabList.closeAll()
                }
            }
        }
    }

    TabScrollArrow {
        id: leftArrow
        objectName: "paperTabsLeft"
        bar: pdfTabBar
        direction: -1
        x: pdfTabBar.gripRoom
        height: pdfTabBar.height
        text: qsTr("Scroll tabs left")
        glyphColor: "#c8c8c8"
        hoveredGlyphColor: "white"
        hoveredColor: "#3e3e42"
        pressedColor: "#1e1f22"
    }

    TabScrollArrow {
        id: rightArrow
        objectName: "paperTabsRight"
        bar: pdfTabBar
        direction: 1
        anchors.right: parent.right
        height: pdfTabBar.height
        text: qsTr("Scroll tabs right")
        glyphColor: leftArrow.glyphColor
        hoveredGlyphColor: leftArrow.hoveredGlyphColor
        hoveredColor: leftArrow.hoveredColor
        pressedColor: leftArrow.pressedColor
    }

    Flickable {
        id: tabFlick
        anchors.fill: parent
        anchors.leftMargin: pdfTabBar.gripRoom + (pdfTabBar.arrowsShown ? leftArrow.width : 0)
        anchors.rightMargin: pdfTabBar.arrowsShown ? rightArrow.width : 0
        contentWidth: tabRow.width
        contentHeight: height
        clip: true
        interactive: contentWidth > width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        onWidthChanged: pdfTabBar.revealActiveTab()

        Row {
            id: tabRow
            objectName: "tabRow"
            height: tabFlick.height
            spacing: 1
            // Tabs opened, closed or renamed move the open paper's tab.
            onPositioningComplete: pdfTabBar.revealActiveTab()

            Repeater {
                id: tabRepeater
                model: pdfTabBar.tabCount

                delegate: Rectangle {
                    id: tabDelegate
                    required property int index
                    readonly property int tabIndex: index
                    readonly property bool isActive: pdfTabBar.tabList !== null && index === pdfTabBar.tabList.activeIndex
                    readonly property string name: pdfTabBar.nameRevision >= 0 && pdfTabBar.tabList
                                                   ? pdfTabBar.tabList.nameAt(index) : ""

                    objectName: "tab" + index
                    height: tabRow.height
                    width: Math.min(220, Math.max(80, nameMetrics.advanceWidth + 44))
                    color: isActive ? "#1e1f22" : tabHover.containsMouse ? "#3e3e42" : "#252526"

                    TextMetrics {
                        id: nameMetrics
                        font.pixelSize: 12
                        text: tabDelegate.name
                    }

                    Rectangle {
                        width: parent.width
                        height: 2
                        color: tabDelegate.isActive ? "#5b8def" : "transparent"
                    }

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onPressed: {
                            const menu = tabCtxMenuMaker.get()
                            if (!menu)
                                return
                            menu.tabIndex = tabDelegate.tabIndex
                            menu.popup()
                        }
                    }

                    MouseArea {
                        id: tabHover
                        objectName: "tabHover"
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.right: closeBtn.left
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.MiddleButton
                        onClicked: mouse => {
                            if (mouse.button === Qt.MiddleButton)
                                pdfTabBar.tabList.closePaper(tabDelegate.index)
                            else
                                pdfTabBar.tabList.activatePaper(tabDelegate.index)
                        }
                    }

                    Text {
                        id: nameLabel
                        objectName: "nameLabel"
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.right: closeBtn.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        text: tabDelegate.name
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        elide: Text.ElideMiddle
                        color: tabDelegate.isActive ? "white" : "#c8c8c8"
                    }

                    Rectangle {
                        id: closeBtn
                        objectName: "closeBtn"
                        width: 18
                        height: 18
                        radius: 3
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        color: closeArea.containsMouse ? "#c0392b" : "transparent"

                        Text {
                            anchors.centerIn: parent
                            text: "×"
                            font.pixelSize: 14
                            color: closeArea.containsMouse ? "white" : tabDelegate.isActive ? "#bbb" : "#888"
                        }

                        MouseArea {
                            id: closeArea
                            objectName: "closeArea"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            acceptedButtons: Qt.LeftButton
                            onClicked: pdfTabBar.tabList.closePaper(tabDelegate.index)
                        }
                    }
                }
            }
        }
    }
}
