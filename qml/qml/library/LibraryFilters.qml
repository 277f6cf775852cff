import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The library's filters by state, relevance and advice. Each drop-down sits
// on a line of its own in a narrow pane, and is no wider than the pane.
Flow {
    objectName: "libraryFilters"
    Layout.fillWidth: true
    Layout.leftMargin: Theme.spaceS
    Layout.rightMargin: Theme.spaceS
    Layout.bottomMargin: Theme.spaceXs
    spacing: Theme.spaceXs

    // The drop-downs write their code when chosen and are not bound back
    // to the list's values.
    AppComboBox {
        objectName: "stateFilter"
        width: Math.min(132, parent.width)
        model: [qsTr("all papers"), qsTr("not read"), qsTr("interpreted"), qsTr("failed"), qsTr("starred"),
            qsTr("set aside")]
        readonly property var codes: ["", "none", "done", "failed", "toRead", "excluded"]
        onActivated: index => {
            // Set-aside papers are hidden unless they are what is asked for.
            analysisList.hideExcluded = codes[index] !== "excluded"
            analysisList.filterState = codes[index]
        }
    }
    AppComboBox {
        objectName: "relevanceFilter"
        width: Math.min(124, parent.width)
        model: [qsTr("any relevance"), qsTr("high"), qsTr("medium"), qsTr("low"), qsTr("unclear")]
        readonly property var codes: ["", "high", "medium", "low", "unclear"]
        onActivated: index => analysisList.filterRelevance = codes[index]
    }
    AppComboBox {
        objectName: "adviceFilter"
        width: Math.min(168, parent.width)
        model: [qsTr("any advice"), qsTr("read in full"), qsTr("method + experiments"), qsTr("background"),
            qsTr("low relevance"), qsTr("needs a human")]
        readonly property var codes: ["", "read_full", "read_method_experiments", "background",
            "low_relevance", "insufficient"]
        onActivated: index => analysisList.filterAdvice = codes[index]
    }
}
