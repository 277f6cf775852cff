import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// One pinned translation of a passage selected on a page. It shows one row
// of the translation service's snippet model, bound by the host, and stays
// where it was put while the pages scroll; only its × closes it.
Item {
    id: card

    property int snippetId: -1
    property string status: "translating"
    property string translatedText: ""
    property string errorText: ""
    property bool fromParagraph: false
    readonly property bool busy: status === "translating"
    readonly property bool failed: status === "failed"
    property real openX: 0
    property real openY: 0

    signal closeRequested()
    signal raiseRequested()

    function clampIntoView() {
        if (!parent)
            return
        x = Math.max(0, Math.min(x, parent.width - width))
        y = Math.max(0, Math.min(y, parent.height - height))
    }

    function statusText() {
        if (failed)
            return qsTr("Translation failed")
        if (busy)
            return fromParagraph ? qsTr("Paragraph · translating…") : qsTr("Selection · translating…")
        return fromParagraph ? qsTr("Paragraph · translated") : qsTr("Selection · translated")
    }

    width: parent ? Math.min(400, parent.width - 2 * Theme.spaceM) : 400
    height: Math.min(parent ? parent.height / 2 : 320,
                     header.implicitHeight + body.columnHeight + 3 * Theme.spaceM)

    // Position is a plain value so the header drag can write it; the opening
    // point is read once.
    Component.onCompleted: {
        x = openX
        y = openY
        clampIntoView()
        raiseRequested()
    }
    onHeightChanged: clampIntoView()

    Connections {
        target: card.parent
        ignoreUnknownSignals: true
        function onWidthChanged() {
            card.clampIntoView()
        }
        function onHeightChanged() {
            card.clampIntoView()
        }
    }

    // Flat header buttons drawn in the theme's ink, whatever the palette says.
    component HeaderButton: ToolButton {
        id: headerButton
        flat: true
        contentItem: Text {
            text: headerButton.text
            textFormat: Text.PlainText
            font: headerButton.font
            color: headerButton.enabled ? Theme.text : Theme.dimText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A flat slab under the card instead of a blur: cheap in both schemes.
    Rectangle {
        x: -1
        y: 1
        width: card.width + 2
        height: card.height + 2
        radius: Theme.radiusM + 1
        color: Theme.dialogShadow
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusM
        color: Theme.dialogBg
        border.width: 1
        border.color: Theme.border
    }

    // Takes every press nothing above takes, so the page below never starts
    // a selection or opens its menu under a card.
    MouseArea {
        objectName: "cardPressArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: card.raiseRequested()
    }

    MouseArea {
        objectName: "cardDragArea"
        x: 0
        y: 0
        width: card.width
        height: header.implicitHeight + 2 * Theme.spaceM
        cursorShape: Qt.SizeAllCursor
        drag.target: card
        drag.threshold: 0
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: card.parent ? Math.max(0, card.parent.width - card.width) : 0
        drag.maximumY: card.parent ? Math.max(0, card.parent.height - card.height) : 0
        onPressed: card.raiseRequested()
    }

    RowLayout {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: Theme.spaceM
        anchors.rightMargin: Theme.spaceM
        anchors.topMargin: Theme.spaceM
        spacing: Theme.spaceS

        Rectangle {
            id: dot
            objectName: "statusDot"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: card.failed ? Theme.danger : card.busy ? Theme.dimText : Theme.accent

            SequentialAnimation on opacity {
                running: card.busy
                loops: Animation.Infinite
                NumberAnimation {
                    to: 0.25
                    duration: 600
                }
                NumberAnimation {
                    to: 1.0
                    duration: 600
                }
                onRunningChanged: {
                    if (!running)
                        dot.opacity = 1
                }
            }
        }
        Label {
            objectName: "statusLabel"
            Layout.fillWidth: true
            text: card.statusText()
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: card.failed ? Theme.danger : Theme.dimText
        }
        HeaderButton {
            id: copyButton
            objectName: "copyButton"
            text: qsTr("Copy")
            font.pixelSize: 11
            implicitHeight: 20
            padding: 4
            enabled: card.translatedText.length > 0
            onClicked: {
                translationEdit.selectAll()
                translationEdit.copy()
                translationEdit.deselect()
            }
        }
        HeaderButton {
            objectName: "closeButton"
            text: "×"
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
            onClicked: card.closeRequested()
        }
    }

    ScrollView {
        id: body
        objectName: "cardBody"

        readonly property real columnHeight: column.implicitHeight

        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spaceM
        anchors.rightMargin: Theme.spaceS
        anchors.topMargin: Theme.spaceS
        anchors.bottomMargin: Theme.spaceM
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: column
            width: body.availableWidth
            spacing: Theme.spaceS

            TextEdit {
                id: translationEdit
                objectName: "translationText"
                Layout.fillWidth: true
                visible: !card.failed
                text: card.translatedText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.text
                selectionColor: Theme.selection
                selectedTextColor: Theme.text
                font.pixelSize: settings.paragraphFontSize + 1
            }
            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                visible: card.failed
                text: card.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.danger
                font.pixelSize: 12
            }
        }
    }
}
