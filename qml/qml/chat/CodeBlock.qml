import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A fenced code block of a chat reply: a light card with the language, a Copy
// button and the highlighted code. The colours stay light in both themes
// because the highlighter's palette is drawn in dark inks.
Rectangle {
    id: block

    property string source: ""
    property string html: ""
    property string language: ""
    // The highlighted code cut at line ends, so that a long block is laid out
    // a part at a time; empty: html is one part.
    property var parts: []

    Layout.fillWidth: true
    color: "#f6f8fa"
    border.color: "#e1e4e8"
    border.width: 1
    radius: 4
    implicitHeight: column.implicitHeight + 4
    implicitWidth: column.implicitWidth

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        Rectangle {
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

        Repeater {
            id: body
            model: block.parts.length > 0 ? block.parts : [block.html]

            delegate: TextEdit {
                required property string modelData
                required property int index
                objectName: "codeBody"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: index === 0 ? 6 : 0
                Layout.bottomMargin: index === body.count - 1 ? 8 : 0
                readOnly: true
                textFormat: TextEdit.RichText
                // Rich text folds white space; a pre-wrap block keeps the code's
                // lines and indentation while still wrapping long lines.
                text: "<pre style=\"white-space: pre-wrap; margin: 0;\">" + modelData + "</pre>"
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
        copyField.text = block.source
        copyField.selectAll()
        copyField.copy()
        copyField.deselect()
        copyField.text = ""
    }
}
