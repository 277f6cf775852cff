import QtQuick
import QtQuick.Controls
import Vellora

// One statement with where it came from and a menu of follow-up questions.
// It calls no service: its user decides what the signals do.
Column {
    id: block

    property var claim: null
    property int fs: 13
    property string bullet: "• "
    property bool allowNotes: true
    readonly property string claimText: claim && claim.text !== undefined && claim.text !== null ? String(claim.text)
                                                                                                : ""
    readonly property string source: claim && typeof claim.source === "string" ? claim.source : ""

    signal evidenceRequested(int page, int blockId)
    signal askAiRequested(string text)
    signal noteRequested(string text)

    function sourceLabel() {
        switch (source) {
        case "author_claim":
            return qsTr("authors")
        case "experimental":
            return qsTr("experiment")
        case "speculation":
            return qsTr("speculation")
        }
        return qsTr("AI reading")
    }

    function sourceHint() {
        switch (source) {
        case "author_claim":
            return qsTr("The authors state this.")
        case "experimental":
            return qsTr("An experiment in this paper shows this.")
        case "speculation":
            return qsTr("A guess — nothing in the paper supports it.")
        }
        return qsTr("The model's own reading, not stated in the paper.")
    }

    function sourceTint() {
        switch (source) {
        case "author_claim":
            return Theme.accent
        case "experimental":
            return Theme.success
        case "speculation":
            return Theme.danger
        }
        return Theme.dimText
    }

    function ask(question) {
        askAiRequested(question.arg(claimText))
    }

    width: parent ? parent.width : implicitWidth
    spacing: 4

    Label {
        objectName: "claimText"
        width: block.width
        text: block.bullet + block.claimText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: block.fs
        color: Theme.text
    }

    Flow {
        x: 10
        width: Math.max(0, block.width - 10)
        spacing: 4

        Rectangle {
            id: sourcePill
            readonly property color tint: block.sourceTint()
            implicitWidth: sourceText.implicitWidth + 12
            implicitHeight: block.fs + 6
            radius: height / 2
            color: Qt.rgba(tint.r, tint.g, tint.b, Theme.dark ? 0.22 : 0.13)
            border.width: 1
            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
            Text {
                id: sourceText
                anchors.centerIn: parent
                text: block.sourceLabel()
                textFormat: Text.PlainText
                font.pixelSize: block.fs - 2
                color: sourcePill.tint
            }
            HoverHandler {
                id: sourceHover
            }
            PlainToolTip {
                visible: sourceHover.hovered
                delay: 400
                text: block.sourceHint()
            }
        }

        AbstractButton {
            id: moreButton
            objectName: "claimMenuButton"
            implicitWidth: block.fs + 12
            implicitHeight: block.fs + 8
            contentItem: Text {
                text: "⋯"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: block.fs
                color: moreButton.hovered ? Theme.text : Theme.dimText
            }
            background: Rectangle {
                radius: Theme.radiusS
                color: moreButton.hovered ? Theme.buttonHover : "transparent"
            }
            onClicked: followUps.popup(moreButton, 0, moreButton.height)
        }
    }

    Menu {
        id: followUps
        objectName: "claimMenu"

        MenuItem {
            text: qsTr("Explain this more simply")
            onTriggered: block.ask(qsTr("Explain this more simply, for someone new to the area:\n\n%1"))
        }
        MenuItem {
            text: qsTr("Give me an example")
            onTriggered: block.ask(qsTr("Give a concrete example that makes this clear:\n\n%1"))
        }
        MenuItem {
            text: qsTr("Explain the equation / figure behind it")
            onTriggered: block.ask(qsTr("Walk me through the equation, figure or table this rests on, step by step:\n\n%1"))
        }
        MenuItem {
            text: qsTr("Challenge this")
            onTriggered: block.ask(qsTr("I am not convinced by this. What would have to be true for it to hold, what in the paper argues against it, and what would settle it?\n\n%1"))
        }
        MenuItem {
            text: qsTr("Ask about this")
            onTriggered: block.ask(qsTr("About this point:\n\n%1\n\n"))
        }
        MenuSeparator {
            visible: block.allowNotes
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: qsTr("Save as a note")
            visible: block.allowNotes
            height: visible ? implicitHeight : 0
            onTriggered: block.noteRequested(block.claimText)
        }
    }
}
