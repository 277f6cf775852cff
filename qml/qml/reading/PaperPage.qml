import QtQuick
import QtQuick.Controls
import QtQuick.Pdf
import QtQuick.Shapes
import Vellora

// One page of the paper in the page table: the rendered page, its selection
// and search highlights, the mark of a cited passage, and pinch zoom.
Item {
    id: pageHolder

    // The view the page belongs to, its page table and its highlight style.
    required property Item view
    required property TableView table
    required property PdfStyle pdfStyle
    required property int row
    readonly property alias paperItem: paper

    // The table hands a page item that scrolled away to another page
    // without building it anew: what it drew of its old page goes.
    onRowChanged: {
        paper.refreshSelection()
        searchHighlights.update()
        view.pagesPlaced()
    }
    onYChanged: view.pagesPlaced()
    Component.onCompleted: view.pagesPlaced()

    Rectangle {
        id: paper

        readonly property size pagePointSize: view.pageSizeAt(pageHolder.row)
        // Pixels per page point, from the page's size and not its picture:
        // a page still being drawn takes a press or a selection as well.
        readonly property real pageScale: image.width / pagePointSize.width
        property var selectionPolygons: []

        function refreshSelection() {
            selectionPolygons = view.selectionModel ? view.selectionModel.polygonsOnPage(pageHolder.row) : []
        }

        color: "white"
        width: image.width
        height: image.height
        rotation: view.pageRotation
        anchors.centerIn: pinch.active ? undefined : parent

        Component.onCompleted: refreshSelection()

        Connections {
            target: view.selectionModel
            ignoreUnknownSignals: true
            function onSelectionChanged() {
                if (view.changedFrom < 0
                        || (pageHolder.row >= view.changedFrom && pageHolder.row <= view.changedTo))
                    paper.refreshSelection()
            }
        }

        // Drawn by the program's own page worker from a document of its own:
        // Qt's page image reads the view's document on its reader thread while
        // this thread reads the same document, and cannot read a file whose
        // first bytes come before the PDF header.
        Image {
            id: image
            objectName: "pageImage"

            readonly property real renderScale: view.renderScale
            readonly property int pixelWidth: Math.round(paper.pagePointSize.width * view.renderScale
                                                         * Screen.devicePixelRatio)

            source: view.pageImageKey.length > 0 && pixelWidth > 0
                    ? "image://pages/" + view.pageImageKey + "/" + pageHolder.row + "/" + pixelWidth : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            width: paper.pagePointSize.width * view.renderScale
            height: paper.pagePointSize.height * view.renderScale

            onRenderScaleChanged: {
                paper.scale = 1
                searchHighlights.update()
            }
            onStatusChanged: {
                if (pageHolder.row === view.currentPage)
                    view.currentPageRenderingStatus = status
            }
        }

        Label {
            objectName: "pageDrawError"
            anchors.fill: parent
            anchors.margins: 16
            visible: image.status === Image.Error
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            color: "#555555"
            text: qsTr("This page could not be drawn. Close the paper and open it again.")
        }

        // Selections come as one polygon per glyph; their paths are
        // processed off the GUI thread.
        Shape {
            anchors.fill: parent
            asynchronous: true
            visible: image.status === Image.Ready
            onVisibleChanged: searchHighlights.update()

            ShapePath {
                strokeWidth: -1
                fillColor: pdfStyle.pageSearchResultsColor
                scale: Qt.size(paper.pageScale, paper.pageScale)
                PathMultiline {
                    id: searchHighlights
                    function update() {
                        paths = view.searchModel.boundingPolygonsOnPage(pageHolder.row)
                    }
                }
            }
            ShapePath {
                strokeWidth: -1
                fillColor: Theme.selection
                scale: Qt.size(paper.pageScale, paper.pageScale)
                PathMultiline {
                    paths: paper.selectionPolygons
                }
            }
            Connections {
                target: view.searchModel
                // A new search string changes the results of every page.
                function onCurrentPageBoundingPolygonsChanged() {
                    searchHighlights.update()
                }
            }
        }

        Rectangle {
            objectName: "passageMark"
            readonly property var rect: view.passage && view.passage.page === pageHolder.row
                                        ? view.passage.rect : null
            visible: rect !== null && image.status === Image.Ready
            x: rect ? rect.x * paper.pageScale - 3 : 0
            y: rect ? rect.y * paper.pageScale - 3 : 0
            width: rect ? rect.width * paper.pageScale + 6 : 0
            height: rect ? rect.height * paper.pageScale + 6 : 0
            radius: 3
            color: Qt.rgba(1, 0.84, 0.2, 0.28)
            border.width: 2
            border.color: Qt.rgba(0.95, 0.65, 0, 0.85)
        }

        Shape {
            anchors.fill: parent
            visible: image.status === Image.Ready && view.searchModel.currentPage === pageHolder.row
            ShapePath {
                strokeWidth: pdfStyle.currentSearchResultStrokeWidth
                strokeColor: pdfStyle.currentSearchResultStrokeColor
                fillColor: "transparent"
                scale: Qt.size(paper.pageScale, paper.pageScale)
                PathMultiline {
                    paths: view.searchModel.currentResultBoundingPolygons
                }
            }
        }

        PinchHandler {
            id: pinch
            minimumScale: table.minScale / view.renderScale
            maximumScale: Math.max(1, table.maxScale / view.renderScale)
            minimumRotation: view.pageRotation
            maximumRotation: view.pageRotation
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            onActiveChanged: {
                if (active) {
                    paper.z = 10
                    return
                }
                paper.z = 0
                const ratio = paper.scale
                if (ratio <= 1.1 && ratio >= 0.9)
                    return
                const c = pinch.centroid.position
                const inPoints = Qt.point(c.x / view.renderScale, c.y / view.renderScale)
                const inView = table.mapFromItem(paper, c.x, c.y)
                const onPage = Qt.point(inPoints.x * view.renderScale * ratio,
                                        inPoints.y * view.renderScale * ratio)
                paper.scale = 1
                paper.x = 0
                paper.y = 0
                view.renderScale *= ratio
                view.relayout()
                const baseX = pageHolder.x + table.originX
                const baseY = pageHolder.y + table.originY
                switch (table.rotationNorm) {
                case 90:
                    table.contentX = baseX + image.height - onPage.y - inView.x
                    table.contentY = baseY + onPage.x - inView.y
                    break
                case 180:
                    table.contentX = baseX + image.width - onPage.x - inView.x
                    table.contentY = baseY + image.height - onPage.y - inView.y
                    break
                case 270:
                    table.contentX = baseX + onPage.y - inView.x
                    table.contentY = baseY + image.width - onPage.x - inView.y
                    break
                default:
                    table.contentX = baseX + onPage.x - inView.x
                    table.contentY = baseY + onPage.y - inView.y
                }
                table.returnToBounds()
            }
        }

        TapHandler {
            acceptedDevices: PointerDevice.TouchScreen
            onTapped: {
                if (view.selectionModel)
                    view.selectionModel.clear()
            }
        }
    }
}
