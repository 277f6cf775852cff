import QtQuick
import QtQuick.Controls
import Vellora

// A small heading above a group of settings, drawn in capitals by the font
// so that the text and its translation keep their own case.
Label {
    textFormat: Text.PlainText
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 1
    font.capitalization: Font.AllUppercase
    color: Theme.dimText
}
