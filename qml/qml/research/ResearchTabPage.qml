import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One tab of the research pane: its header, an optional pinned banner, the
// empty state or the scrolling result. A large project's results hold
// thousands of paper chips, so a page is built only once its tab is first
// shown, and kept from then on so that its scroll position survives.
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
    readonly property bool built: body.status === Loader.Ready
    readonly property var scroll: body.item ? body.item.scroll : null
    // Rows of the first fill are still being made.
    readonly property bool filling: scroll !== null && scroll.makingRow !== null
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
            spacing: Theme.spaceS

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

                // While the page is first filled, about a screen of rows is
                // made with it and the rest one by one after it (see LazyBlock).
                property int eagerRows: 12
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
                Component.onCompleted: Qt.callLater(() => firstFill = false)

                Loader {
                    id: result
                    width: flick.width
                    y: Theme.spaceXs
                    sourceComponent: page.view
                }
            }
        }
    }
}
