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

    Repeater {
        // Formulas in the text are drawn in the theme's text colour.
        model: chatContent.render(items.reply, Theme.text)
        delegate: Loader {
            id: entry
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.type === "code" ? codeItem
                : modelData.type === "math" ? mathItem : textItem

            Component {
                id: codeItem
                CodeBlock {
                    source: entry.modelData.source || ""
                    html: entry.modelData.html || ""
                    language: entry.modelData.language || ""
                }
            }
            Component {
                id: mathItem
                MathBlock {
                    latex: entry.modelData.source || ""
                    dataUrl: entry.modelData.dataUrl || ""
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
                    text: entry.modelData.html || ""
                    onLinkActivated: link => items.linkActivated(link)

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }
                }
            }
        }
    }
}
