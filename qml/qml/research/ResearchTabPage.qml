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
