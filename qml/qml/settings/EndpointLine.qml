import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The read-only address shown where a provider's endpoint is fixed.
Label {
    textFormat: Text.PlainText
    font.pixelSize: 13
    color: Theme.dimText
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
