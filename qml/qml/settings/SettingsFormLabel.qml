import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Form labels share one column width across the cards and pages, so the
// controls line up however long a card's own labels are.
AppFormLabel {
    Layout.minimumWidth: 150
}
