import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// Moves the ticked papers of a category into a new category beside it.
AppDialog {
    id: dialog

    property string catId
    property var papers: []
    property var picked: []
    property string newName
    property int fs: 13
    // Why the service refused the name; the dialog stays open with it.
    property string error

    readonly property bool canSplit: picked.length > 0 && newName.trim().length > 0 && picked.length < papers.length

    function begin(categoryId, categoryName, list) {
        catId = categoryId
        papers = list
        picked = []
        error = ""
        newName = qsTranslate("ResearchPane", "%1 (part)").arg(categoryName)
        nameField.text = newName
        open()
    }

    function setPicked(paperId, on) {
        const rest = picked.filter(id => id !== paperId)
        picked = on ? rest.concat([paperId]) : rest
    }

    function split() {
        if (!canSplit)
            return
        error = research.splitCategory(catId, newName.trim(), picked)
        if (error.length === 0)
            close()
    }

    // The page keys reach the paper list from anywhere in the dialog.
    focus: true
    width: Math.min(460, parent ? parent.width - 2 * Theme.spaceL : 460)
    title: qsTranslate("ResearchPane", "Split a category")

    ColumnLayout {
        width: parent.width
        spacing: Theme.spaceM
        focus: true
        Keys.onPressed: event => ScrollKeys.handle(event, paperList)

        Label {
            Layout.fillWidth: true
            text: qsTranslate("ResearchPane", "The papers you tick move into a new category beside this one. It becomes yours, so regenerating the category system leaves it alone.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: dialog.fs
            color: Theme.text
        }
        AppTextField {
            id: nameField
            objectName: "splitNameField"
            Layout.fillWidth: true
            placeholderText: qsTranslate("ResearchPane", "Name for the new category")
            onTextEdited: {
                dialog.newName = text
                dialog.error = ""
            }
        }
        Label {
            objectName: "splitError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: dialog.fs - 1
            color: Theme.danger
        }
        ListView {
            id: paperList
            objectName: "splitPaperList"
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            clip: true
            model: dialog.papers
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: CheckBox {
                required property var modelData
                required property int index
                objectName: "splitPaper_" + index
                width: ListView.view.width
                // From the choice, so that ticks of an earlier opening never show.
                checked: dialog.picked.indexOf(modelData && modelData.paperId !== undefined
                                               ? String(modelData.paperId) : "") >= 0
                text: modelData && modelData.title !== undefined ? String(modelData.title) : ""
                font.pixelSize: dialog.fs
                contentItem: Text {
                    leftPadding: parent.indicator.width + parent.spacing
                    text: parent.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font: parent.font
                    color: Theme.text
                }
                onToggled: dialog.setPicked(modelData && modelData.paperId !== undefined ? String(modelData.paperId)
                                                                                        : "", checked)
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spaceS
            AppButton {
                objectName: "splitCancelButton"
                text: qsTranslate("ResearchPane", "Cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "splitConfirmButton"
                primary: true
                text: qsTranslate("ResearchPane", "Split")
                enabled: dialog.canSplit
                onClicked: dialog.split()
            }
        }
    }
}
