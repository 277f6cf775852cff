import QtQuick
import Vellora

// A paper named by its title; a tap opens it.
Rectangle {
    id: chip

    property var pane: null
    property string paperId
    property real maxWidth: 260

    readonly property int fs: pane ? pane.fs : 13
    readonly property string title: pane ? pane.paperName(paperId, pane.rev) : paperId

    implicitWidth: Math.min(maxWidth, titleText.implicitWidth + 16)
    implicitHeight: fs + 8
    radius: Theme.radiusS
    color: hover.hovered ? Theme.hover : Theme.cardBg
    border.width: 1
    border.color: hover.hovered ? Theme.accent : Theme.border

    Text {
        id: titleText
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        width: parent.width - 16
        text: chip.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: chip.fs - 2
        color: Theme.text
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: {
            if (chip.pane)
                chip.pane.paperActivated(chip.paperId)
        }
    }

    // A tooltip is a popup of its own; thousands of chips make it only on hover.
    Loader {
        active: hover.hovered
        sourceComponent: PlainToolTip {
            visible: hover.hovered
            delay: 500
            text: qsTranslate("ResearchPane", "Open “%1”").arg(chip.title)
        }
    }
}
