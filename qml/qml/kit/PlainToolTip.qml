import QtQuick
import QtQuick.Controls
import Vellora

// A tooltip that shows its text as written: layout names, summaries, account
// names and other stored or server text never turn into markup.
ToolTip {
    id: tip

    delay: 400
    contentItem: Text {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
