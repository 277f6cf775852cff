import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One tab of the research pane: its header, an optional pinned banner, the
// empty state or the scrolling result.
Item {
    id: page

    property var pane: null
    property string kind
    property string what
    // Pinned above everything below the header, result or not.
    property string banner
    // Pinned above the result, only while there is one.
    property string caveat
    default property alias content: resultColumn.data
    readonly property alias scroll: flick
    readonly property bool hasResult: pane.hasResult(kind, pane.rev)

    ColumnLayout {
        x: 10
        width: Math.max(0, page.pane.layoutWidth - 20)
        height: page.height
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
            contentHeight: resultColumn.implicitHeight + Theme.spaceM
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: resultColumn
                width: flick.width
                y: Theme.spaceXs
            }
        }
    }
}
