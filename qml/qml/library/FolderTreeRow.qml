import QtQuick
import QtQuick.Controls
import Vellora

// One row of the folder pane's tree: a sub-folder or a PDF, with a tick box
// over the PDFs it stands for. A folder reads its PDFs from the scan cache
// (settling when the background walk lands), a file stands for itself.
Rectangle {
    id: node

    required property TreeView treeView
    required property bool expanded
    required property bool hasChildren
    required property int depth
    required property int row
    required property int column
    required property string display

    // The pane that holds the selection, and the tree's proxy model.
    property var folderPane
    property var proxy

    signal menuRequested(var node)

    // The model's own path of the entry on this row. The row number alone
    // does not follow the entry: a recycled row may come back at the number
    // it had while another entry now stands there. The index is read again
    // whenever the entry changes.
    required property string filePath
    readonly property var sourceIndex: {
        filePath
        return proxy.mapToSource(treeView.modelIndex(Qt.point(column, row)))
    }
    readonly property bool isDir: library.isDir(sourceIndex)
    readonly property string path: library.filePath(sourceIndex)
    readonly property string name: display

    // A folder never asks the disk for its listing here: it reads the
    // cache, which answers -1 until its walk lands. Its PDFs stay in the
    // model: a list of thousands copied into every row held the window.
    readonly property bool truncated: isDir && library.scanRevision >= 0 && library.scanTruncated(sourceIndex)
    readonly property int count: library.scanRevision >= 0 ? library.pdfCountUnder(sourceIndex) : -1

    // Plain path strings first; the canonical comparison is spent only on
    // a row whose file name is the reader's.
    readonly property bool isOpen: !isDir && path.length > 0
        && (path === folderPane.activeFilePath
            || (folderPane.openPaperLocal.length > 0 && path === folderPane.openPaperLocal)
            || (name === folderPane.activeFileName && paperController.isCurrentFile(path)))

    function tickState() {
        return library.tickedCount >= 0 && library.scanRevision >= 0 ? library.tickState(path, isDir) : Qt.Unchecked
    }

    implicitWidth: treeView.width
    implicitHeight: 26
    color: isOpen ? Theme.activeRow : (hover.hovered ? Theme.hover : "transparent")

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: {
            if (node.isDir)
                node.treeView.toggleExpanded(node.row)
            else
                node.folderPane.pdfChosen(library.fileUrl(node.sourceIndex))
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: node.menuRequested(node)
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 6 + node.depth * 14
        width: node.width - x - 4
        spacing: 2

        Text {
            width: 12
            anchors.verticalCenter: parent.verticalCenter
            // A folder known to hold no PDF has nothing to unfold.
            text: !node.isDir || node.count === 0 ? "" : (node.expanded ? "▾" : "▸")
            color: Theme.dimText
            font.pixelSize: 11
        }
        // The wrapper stays enabled so that a disabled box can explain itself.
        Item {
            objectName: "tickWrapper"
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter

            // A styled box costs as much to make as the rest of its row, so
            // it is made only for a row that has PDFs to tick: a folder's
            // count is known only once its walk lands, and a screen of rows
            // made at once would otherwise hold the window.
            Loader {
                anchors.fill: parent
                active: node.count > 0
                sourceComponent: CheckBox {
                    id: tick
                    objectName: "tick"
                    padding: 0
                    enabled: !node.truncated
                    tristate: node.isDir
                    checkState: node.tickState()
                    // The click acts on the whole list, then the box follows
                    // the selection again instead of its own toggle.
                    nextCheckState: function() {
                        library.tick(node.path, node.isDir, tick.checkState !== Qt.Checked)
                        return node.tickState()
                    }
                    onClicked: checkState = Qt.binding(() => node.tickState())
                }
            }
            HoverHandler {
                id: tickHover
                enabled: node.truncated
            }
            // A tooltip is a popup of its own; a screen of rows makes it
            // only on hover.
            Loader {
                active: tickHover.hovered && node.truncated
                sourceComponent: PlainToolTip {
                    visible: tickHover.hovered && node.truncated
                    text: qsTranslate("FolderPane", "More than %1 PDFs under this folder — too many to tick in one go. Open a subfolder to pick from it.")
                        .arg(library.scanLimit)
                }
            }
        }
        Text {
            objectName: "rowName"
            width: parent.width - 36
            anchors.verticalCenter: parent.verticalCenter
            text: node.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
        }
    }
}
