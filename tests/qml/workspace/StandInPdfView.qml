import QtQuick

// A page view with the members the reading pane uses and nothing else:
// `pageCount` pages of 600 x 800 points in a scrolling table. Like the real
// view, its current page moves only on jumps and zoom changes, never on a
// direct write of the scroll position.
Item {
    id: view

    property var document: null
    property var selectionModel: null
    property bool selectionEnabled: true
    property bool resizing: false
    property bool canTranslateSelection: false
    property string selectedText: ""
    signal translateSelectionRequested(real x, real y)

    property int pageCount: 300
    property real pageWidth: 600
    property real pageHeight: 800
    property real renderScale: 1
    property int currentPage: 0
    property real fitScale: 0
    property var jumps: []

    readonly property int pageRows: table.rows
    property real viewportY: 0
    readonly property real vScrollWidth: 13
    readonly property real hScrollHeight: 0

    onViewportYChanged: {
        if (table.contentY !== viewportY)
            table.contentY = viewportY
    }
    onRenderScaleChanged: table.forceLayout()

    function fitWidthScale() {
        return fitScale
    }
    function goToPage(page) {
        jumps.push(page)
        if (page === currentPage)
            return
        currentPage = page
        table.positionViewAtRow(page, TableView.AlignTop)
    }
    function clampedContentX(x) {
        return Math.max(table.originX, Math.min(table.originX + Math.max(0, table.contentWidth - table.width), x))
    }

    TableView {
        id: table
        anchors.fill: parent
        model: view.pageCount
        rowSpacing: 0
        rowHeightProvider: row => view.pageHeight * view.renderScale
        columnWidthProvider: column => view.pageWidth * view.renderScale
        onContentYChanged: view.viewportY = contentY
        delegate: Rectangle {
            required property int index
            implicitWidth: view.pageWidth * view.renderScale
            implicitHeight: view.pageHeight * view.renderScale
            color: index % 2 ? "#eeeeee" : "#ffffff"
        }
    }
}
