import QtQuick
import QtQuick.Controls
import QtQuick.Pdf

// The page view used while the program is built without its own: Qt's
// multi-page view with the few members the reading pane reads.
PdfMultiPageView {
    id: view

    property var selectionModel: null
    property bool selectionEnabled: true
    property bool resizing: false
    property bool canTranslateSelection: false
    signal translateSelectionRequested(real x, real y)

    readonly property var _table: {
        for (let i = 0; i < children.length; ++i) {
            if (children[i].contentY !== undefined)
                return children[i]
        }
        return null
    }
    readonly property int pageRows: _table ? _table.rows : 0
    readonly property real vScrollWidth: _table && _table.contentHeight > _table.height ? 13 : 0
    readonly property real hScrollHeight: _table && _table.contentWidth > _table.width + 0.5 ? 13 : 0

    property real viewportY: 0
    onViewportYChanged: {
        if (_table && _table.contentY !== viewportY)
            _table.contentY = viewportY
    }
    Connections {
        target: view._table
        function onContentYChanged() {
            view.viewportY = view._table.contentY
        }
    }

    function fitWidthScale() {
        if (!document || document.status !== PdfDocument.Ready || document.maxPageWidth <= 0 || !_table)
            return 0
        return (_table.width - 13 - 2) / document.maxPageWidth
    }

    function clampedContentX(x) {
        if (!_table)
            return x
        return Math.max(_table.originX, Math.min(_table.originX + Math.max(0, _table.contentWidth - _table.width), x))
    }

    Connections {
        target: view.document
        function onSourceChanged() {
            view.renderScale = 1
            view.viewportY = 0
        }
    }
}
