import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One tab of the research pane: its header, an optional pinned banner, the
// empty state or the scrolling result. A large project's results hold
// thousands of paper chips, so a page is built only once its tab is first
// shown, and kept from then on so that its scroll position survives. The
// result's view, the larger part, is made after the first frame of the rest
// of the page, so that neither holds the window for long: the header shows
// first and the result a frame later.
Item {
    id: page

    property var pane: null
    // Its place in the pane's tab bar.
    property int index: 0
    property string kind
    property string what
    // Pinned above everything below the header, result or not.
    property string banner
    // Pinned above the result, only while there is one.
    property string caveat
    // The result's view, built inside the page's scrolling area.
    property Component view: null
    readonly property bool current: pane.tabs.currentIndex === index
    // The page and its result's view are made.
    readonly property bool built: body.status === Loader.Ready && body.item.viewMade
    readonly property var scroll: body.item ? body.item.scroll : null
    // The view or rows of its first fill are still being made.
    readonly property bool filling: !built || scroll.makingRow !== null
    readonly property bool hasResult: pane.hasResult(kind, pane.rev)

    property bool shown: false
    onCurrentChanged: shown = shown || current
    Component.onCompleted: shown = current

    Loader {
        id: body
        x: 10
        width: Math.max(0, page.pane.layoutWidth - 20)
        height: page.height
        active: page.shown
        sourceComponent: pageBody
    }

    Component {
        id: pageBody

        ColumnLayout {
            readonly property alias scroll: flick
            readonly property bool viewMade: result.status === Loader.Ready
            spacing: Theme.spaceS

            // The view is made once the first frame of the page, drawn
            // without it, is out: after that frame, not within it.
            Connections {
                target: result.active ? null : page.Window.window
                function onFrameSwapped() {
                    // The page may be gone by then.
                    Qt.callLater(() => {
                        if (result)
                            result.active = true
                    })
                }
            }
            Component.onCompleted: {
                if (!page.Window.window)
                    result.active = true
            }

            TabHeader {
                objectName: "tabHeader"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                pane: page.pane
                kind: page.kind
            }
            BannerCard {
                objectName: "disclaimerBanner"
                Layout.fillWidth: true
                visible: page.banner.length > 0
                pane: page.pane
                text: page.banner
            }
            EmptyState {
                objectName: "emptyState"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !page.hasResult
                pane: page.pane
                kind: page.kind
                what: page.what
            }
            BannerCard {
                objectName: "caveatBanner"
                Layout.fillWidth: true
                visible: page.hasResult && page.caveat.length > 0
                pane: page.pane
                text: page.caveat
            }
            Flickable {
                id: flick
                objectName: "resultScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.hasResult
                clip: true
                contentWidth: width
                contentHeight: (result.item ? result.item.implicitHeight : 0) + Theme.spaceM
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                // While the page is first filled, its first few rows are made
                // with the view and the rest one by one after it (see LazyBlock).
                property int eagerRows: 4
                property bool firstFill: true
                property var waitingRows: []
                property var makingRow: null

                // Whether the row is to be made now; otherwise it waits its turn.
                function placeRow(block) {
                    if (!firstFill || eagerRows > 0) {
                        eagerRows = Math.max(0, eagerRows - 1)
                        return true
                    }
                    waitingRows.push(block)
                    if (makingRow === null)
                        makeNextRow()
                    return false
                }
                function makeNextRow() {
                    makingRow = null
                    while (waitingRows.length > 0) {
                        const block = waitingRows.shift()
                        // A row taken away while it waited (its result changed) is skipped.
                        if (block && block.status !== undefined) {
                            makingRow = block
                            block.makeLater()
                            return
                        }
                    }
                }
                Loader {
                    id: result
                    width: flick.width
                    y: Theme.spaceXs
                    active: false
                    sourceComponent: page.view
                    // Rows made after the view's first fill are made at once.
                    onLoaded: Qt.callLater(() => {
                        if (flick)
                            flick.firstFill = false
                    })
                }
            }
        }
    }
}
