import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// A finished reply laid out as its typed items: text, code and math.
ColumnLayout {
    id: items

    property string reply: ""

    signal linkActivated(string link)

    spacing: 6

    // Each item is rendered as it is made, so that a long reply built over
    // several frames renders a piece in each.
    Repeater {
        model: chatContent.segments(items.reply)
        delegate: Loader {
            id: entry
            required property var modelData
            // Formulas in the text are drawn in the theme's text colour.
            readonly property var rendered: chatContent.renderSegment(modelData, Theme.text)
            Layout.fillWidth: true
            sourceComponent: modelData.type === "code" ? codeItem
                : modelData.type === "math" ? mathItem : textItem

            Component {
                id: codeItem
                CodeBlock {
                    source: entry.rendered.source || ""
                    html: entry.rendered.html || ""
                    parts: entry.rendered.parts || []
                    language: entry.rendered.language || ""
                }
            }
            Component {
                id: mathItem
                MathBlock {
                    latex: entry.rendered.source || ""
                    dataUrl: entry.rendered.dataUrl || ""
                }
            }
            Component {
                id: textItem
                TextEdit {
                    objectName: "replyText"
                    readOnly: true
                    selectByMouse: true
                    cursorVisible: false
                    activeFocusOnPress: false
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    color: Theme.text
                    selectionColor: Theme.selection
                    font.pixelSize: settings.chatFontSize
                    text: entry.rendered.html || ""
                    onLinkActivated: link => items.linkActivated(link)

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }
                }
            }
        }
    }
}
