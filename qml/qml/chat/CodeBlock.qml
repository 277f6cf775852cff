import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A fenced code block of a chat reply: a light card with the language, a Copy
// button and the highlighted code. The colours stay light in both themes
// because the highlighter's palette is drawn in dark inks. A long block is
// shown as a run of these, one per part of its code cut at line ends, that
// join into one card: the first part has the caption and the Copy button
// (which copies the whole block), the last the card's lower edge.
Item {
    id: block

    // The whole block's code, for copying (the first part's only).
    property string source: ""
    // This part's highlighted code.
    property string html: ""
    property string language: ""
    property bool firstPart: true
    property bool lastPart: true

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + (lastPart ? 4 : 0)
    implicitWidth: column.implicitWidth
    // The card reaches past the edges the part shares with its neighbours,
    // so that only its sides show there.
    clip: !firstPart || !lastPart

    Rectangle {
        y: block.firstPart ? 0 : -8
        width: parent.width
        height: parent.height - y + (block.lastPart ? 0 : 8)
        color: "#f6f8fa"
        border.color: "#e1e4e8"
        border.width: 1
        radius: 4
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.bottomMargin: block.lastPart ? 4 : 0
        spacing: 0

        Rectangle {
            visible: block.firstPart
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            color: "#eef0f3"
            radius: 4

            // Squares off the lower corners: only the top ones stay round.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height / 2
                color: parent.color
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                spacing: 6

                Label {
                    objectName: "codeCaption"
                    text: block.language !== "" ? block.language : qsTr("code")
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: "#666666"
                    elide: Text.ElideRight
                    Layout.maximumWidth: parent.width - 60
                }
                Item {
                    Layout.fillWidth: true
                }
                ToolButton {
                    id: copyButton
                    objectName: "copyCode"
                    text: qsTr("Copy")
                    font.pixelSize: 10
                    padding: 2
                    flat: true
                    Layout.preferredHeight: 18
                    ToolTip.visible: hovered
                    ToolTip.delay: 400
                    ToolTip.text: qsTr("Copy code to clipboard")
                    contentItem: Text {
                        text: copyButton.text
                        font: copyButton.font
                        color: "#444444"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 3
                        color: copyButton.pressed ? "#d0d7de" : copyButton.hovered ? "#dde2e8" : "transparent"
                    }
                    onClicked: block.copySource()
                }
            }
        }

        TextEdit {
            objectName: "codeBody"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: block.firstPart ? 6 : 0
            Layout.bottomMargin: block.lastPart ? 8 : 0
            readOnly: true
            textFormat: TextEdit.RichText
            // Rich text folds white space; a pre-wrap block keeps the code's
            // lines and indentation while still wrapping long lines.
            text: "<pre style=\"white-space: pre-wrap; margin: 0;\">" + block.html + "</pre>"
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            color: "#1d1d1d"
            selectionColor: "#b6d7ff"
            selectedTextColor: "#1d1d1d"
            selectByMouse: true
            cursorVisible: false
            activeFocusOnPress: false

            HoverHandler {
                cursorShape: Qt.IBeamCursor
            }
        }

        // Copies the raw source, never the coloured HTML. It holds the source
        // only while copying, so that a long block is not laid out twice.
        TextField {
            id: copyField
            objectName: "copyField"
            visible: false
            Layout.preferredWidth: 0
            Layout.preferredHeight: 0
        }
    }

    function copySource() {
        // A field holds 32767 characters unless told otherwise; a long block
        // would be copied cut short.
        copyField.maximumLength = Math.max(32767, block.source.length)
        copyField.text = block.source
        copyField.selectAll()
        copyField.copy()
        copyField.deselect()
        copyField.text = ""
    }
}
