import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A scrolling page: a column of headings, cards and hints as wide as the
// view, which scrolls instead of stretching the dialog.
ScrollView {
    id: page

    default property alias content: pageColumn.data
    readonly property Flickable flickable: contentItem

    clip: true
    contentWidth: availableWidth
    // A page that scrolls shows its bar, and the column keeps clear of it.
    readonly property bool scrolls: pageColumn.implicitHeight > availableHeight
    rightPadding: scrolls ? ScrollBar.vertical.width + 2 : 0
    ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: pageColumn
        width: page.availableWidth
        spacing: Theme.spaceM
    }
}
