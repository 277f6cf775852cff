import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vellora

// The one place where the reader edits the application's options, one page
// per subject. Editing is transactional: opening loads every control from
// `settings`, OK writes back what the reader changed, Cancel and Escape write
// nothing. The instance lives as long as the window, so the page and prompt
// tab that were showing come back when it reopens.
AppDialog {
    id: dialog

    title: qsTr("Settings")
    standardButtons: Dialog.Ok | Dialog.Cancel
    width: 820
    height: parent ? Math.min(parent.height - 48, 620) : 620

    // Fixed option lists: the code is what is stored, the label what shows.
    readonly property var knownProviders: ["anthropic", "openai", "deepseek", "openai-compatible"]
    // A stored provider this version does not know (written by a newer one)
    // is listed as it is, so the dialog neither hides nor replaces it.
    property string unknownProvider: ""
    readonly property var providerOptions: unknownProvider.length > 0 ? knownProviders.concat([unknownProvider])
                                                                      : knownProviders
    readonly property var translationProviderCodes: [""].concat(providerOptions)
    readonly property var translationProviderLabels: [qsTr("Same as the main provider")].concat(providerOptions)
    readonly property var languageCodes: ["", "en", "zh_CN"]
    readonly property var languageLabels: [qsTr("System default"), qsTr("English"), qsTr("中文 (Simplified)")]
    readonly property var remoteModes: ["auto", "on", "off"]
    readonly property var remoteModeLabels: [qsTr("Automatic (detect a remote desktop)"), qsTr("Always"),
                                             qsTr("Never")]
    readonly property var chatSendKeys: ["enter", "ctrl-enter"]
    readonly property var chatSendKeyLabels: [qsTr("Enter sends (Shift+Enter = newline)"),
                                              qsTr("Ctrl+Enter sends (Enter = newline)")]
    readonly property var pageTitles: [qsTr("Model"), qsTr("Translation"), qsTr("Interpretation & chat"),
                                       qsTr("Prompts"), qsTr("Appearance"), qsTr("Documents"),
                                       qsTr("Updates & privacy")]

    // Built-in addresses the empty settings fall back to, shown as placeholders.
    readonly property string builtInGrobidUrl: "https://vellora.orvane.app/grobid"
    readonly property string builtInManifestUrl: updates.builtInManifestUrl
    readonly property string sourcePageUrl: "https://vellora.orvane.app/source"

    // Derived live from the controls, so that the pages follow unsaved edits.
    readonly property string providerNow: providerOptions[modelPage.providerBox.currentIndex] || ""
    readonly property bool customUrlAllowed: settings.providerTakesCustomUrl(providerNow)
    readonly property var translationResolved: settings.resolveTranslationConfig(
        translationProviderCodes[translationPage.translationProviderBox.currentIndex] || "",
        translationPage.translationModelBox.editText.trim(), translationPage.translationBaseUrlField.text,
        translationPage.translationApiKeyField.text, providerNow, modelPage.modelBox.editText.trim(),
        modelPage.baseUrlField.text, modelPage.apiKeyField.text)
    readonly property bool translationCustomUrlAllowed: settings.providerTakesCustomUrl(translationResolved.provider)

    // What each control showed right after loading, by settings property.
    // OK writes only the options whose control moved away from it: a synced
    // value outside a control's range is not clamped by an untouched control,
    // and a key that arrived from the credential store late is not erased.
    property var loadedValues: ({})

    // The scroll view of the page showing; nothing for the Prompts page.
    function currentFlickable() {
        const page = pageStack.children[pageStack.currentIndex]
        return page && page.flickable ? page.flickable : null
    }

    // The options in the order they are loaded and written. Each entry loads
    // its control from a stored value, reads the control's raw state (the
    // edit check) and gives the value to store.
    function fields() {
        return [
            providerField(),
            modelField("model", modelPage.modelBox),
            textField("baseUrl", modelPage.baseUrlField, true),
            textField("apiKey", modelPage.apiKeyField, true),
            valueField("temperature", modelPage.tempSlider),
            valueField("maxTokens", modelPage.maxTokensField),
            valueField("contextWindow", modelPage.contextWindowField),
            valueField("toolBudget", interpretationPage.toolBudgetField),
            textField("targetLang", translationPage.targetLangField, true),
            valueField("translationConcurrency", translationPage.concurrencyField),
            codeField("uiLanguage", appearancePage.languageBox, languageCodes),
            codeField("translationProvider", translationPage.translationProviderBox, translationProviderCodes),
            modelField("translationModel", translationPage.translationModelBox),
            textField("translationBaseUrl", translationPage.translationBaseUrlField, true),
            textField("translationApiKey", translationPage.translationApiKeyField, true),
            valueField("analysisMaxTokens", interpretationPage.analysisMaxTokensField),
            valueField("analysisConcurrency", interpretationPage.analysisConcurrencyField),
            checkField("autoCheckUpdates", updatesPage.autoCheckBox),
            textField("updateManifestUrl", updatesPage.manifestUrlField, true),
            checkField("crashReportsOptIn", updatesPage.crashOptInBox),
            checkField("sharePaperData", documentsPage.sharePaperDataBox),
            checkField("autoSegment", documentsPage.autoSegmentBox),
            checkField("grobidEnabled", documentsPage.grobidEnabledBox),
            textField("grobidUrl", documentsPage.grobidUrlField, true),
            valueField("tocFontSize", appearancePage.tocFontSizeField),
            valueField("summaryFontSize", appearancePage.summaryFontSizeField),
            valueField("paragraphFontSize", appearancePage.paragraphFontSizeField),
            valueField("chatFontSize", appearancePage.chatFontSizeField),
            codeField("chatSendKey", interpretationPage.chatSendKeyBox, chatSendKeys),
            valueField("chatInputHeight", interpretationPage.chatInputHeightField),
            codeField("remoteMode", appearancePage.remoteModeBox, remoteModes),
            promptField("translationPrompt", promptsPage.translationPromptEditor),
            promptField("tocPrompt", promptsPage.tocPromptEditor),
            promptField("visionPrompt", promptsPage.visionPromptEditor),
            promptField("chatPrompt", promptsPage.chatPromptEditor),
            checkField("chatIncludePaperText", promptsPage.chatIncludeCheck)
        ]
    }

    function providerField() {
        return {
            name: "provider",
            load: value => {
                dialog.unknownProvider = value && knownProviders.indexOf(value) < 0 ? value : ""
                modelPage.providerBox.currentIndex = Math.max(0, providerOptions.indexOf(value))
            },
            raw: () => modelPage.providerBox.currentIndex,
            value: () => providerOptions[modelPage.providerBox.currentIndex]
        }
    }

    // A combo box over a code list; a code not in the list shows the first entry.
    function codeField(name, box, codes) {
        return {
            name: name,
            load: value => box.currentIndex = Math.max(0, codes.indexOf(value)),
            raw: () => box.currentIndex,
            value: () => codes[box.currentIndex]
        }
    }

    function modelField(name, box) {
        return {
            name: name,
            load: value => box.assign(value),
            raw: () => box.editText,
            value: () => box.editText.trim()
        }
    }

    function textField(name, field, trimmed) {
        return {
            name: name,
            load: value => field.text = value ? value : "",
            raw: () => field.text,
            value: () => trimmed ? field.text.trim() : field.text
        }
    }

    // Slider and spin boxes: a stored value outside the range shows clamped.
    function valueField(name, control) {
        return {
            name: name,
            load: value => control.value = value,
            raw: () => control.value,
            value: () => control.value
        }
    }

    function checkField(name, box) {
        return {
            name: name,
            load: value => box.checked = value === true,
            raw: () => box.checked,
            value: () => box.checked
        }
    }

    // An empty stored prompt shows the built-in one; text equal to the
    // built-in prompt is stored empty, so it keeps following later versions.
    function promptField(name, editor) {
        return {
            name: name,
            load: value => editor.text = value ? value : editor.defaultText,
            raw: () => editor.text,
            value: () => editor.text === editor.defaultText ? "" : editor.text
        }
    }

    function loadControls() {
        const loaded = {}
        for (const field of fields()) {
            field.load(settings[field.name])
            loaded[field.name] = field.raw()
        }
        loadedValues = loaded
    }

    // Every value is read before the first write: a write can act back on
    // the controls (a new interface language retranslates the option lists).
    function writeChangedControls() {
        const changes = []
        for (const field of fields()) {
            if (field.raw() !== loadedValues[field.name])
                changes.push([field.name, field.value()])
        }
        const mainConfirmedFor = modelPage.keyNote.confirmed ? modelPage.keyNote.confirmedFor : ""
        const translationConfirmedFor = translationPage.keyNote.confirmed ? translationPage.keyNote.confirmedFor : ""
        for (const [name, value] of changes)
            settings[name] = value
        // A key confirmed on its page is bound to the endpoint it was
        // confirmed for, once that is the one saved.
        if (mainConfirmedFor.length > 0 && mainConfirmedFor === savedMainEndpoint())
            settings.confirmApiKeyEndpoint()
        if (translationConfirmedFor.length > 0 && translationConfirmedFor === savedTranslationEndpoint())
            settings.confirmTranslationApiKeyEndpoint()
    }

    // The endpoints saved now, named as the pages name the ones they show.
    function savedMainEndpoint() {
        return settings.provider + " " + settings.resolveBaseUrl(settings.provider, settings.baseUrl)
    }
    function savedTranslationEndpoint() {
        const saved = settings.resolveTranslationConfig(settings.translationProvider, settings.translationModel,
                                                        settings.translationBaseUrl, "", settings.provider,
                                                        settings.model, settings.baseUrl, "")
        return saved.provider + " " + saved.baseUrl
    }

    // A stored value that changed while the dialog is open (a key the
    // credential store delivered after opening) replaces what an untouched
    // control shows; a control the reader edited keeps the edit.
    function reloadUntouched(names) {
        if (!visible)
            return
        const loaded = loadedValues
        for (const field of fields()) {
            if (names.indexOf(field.name) < 0 || field.raw() !== loaded[field.name])
                continue
            field.load(settings[field.name])
            loaded[field.name] = field.raw()
        }
        loadedValues = loaded
    }

    onAboutToShow: {
        modelPage.keyNote.confirmedFor = ""
        translationPage.keyNote.confirmedFor = ""
        loadControls()
    }
    onAccepted: writeChangedControls()

    Connections {
        target: settings
        function onApiKeyChanged() {
            dialog.reloadUntouched(["apiKey"])
        }
        function onTranslationConfigChanged() {
            dialog.reloadUntouched(["translationApiKey"])
        }
    }

    contentItem: RowLayout {
        spacing: Theme.spaceL
        focus: true
        Keys.onPressed: event => ScrollKeys.handle(event, dialog.currentFlickable())

        ColumnLayout {
            Layout.preferredWidth: 168
            Layout.maximumWidth: 168
            Layout.fillHeight: true
            spacing: Theme.spaceS

            ListView {
                id: pageList
                objectName: "pageList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 2
                currentIndex: 0
                boundsBehavior: Flickable.StopAtBounds
                model: dialog.pageTitles

                delegate: Rectangle {
                    id: entry

                    required property int index
                    required property string modelData
                    readonly property bool current: ListView.isCurrentItem

                    objectName: "pageEntry" + index
                    width: ListView.view.width
                    height: Theme.controlH
                    radius: Theme.radiusS
                    color: current ? Theme.primaryBg : entryHover.hovered ? Theme.buttonHover : "transparent"
                    Behavior on color { ColorAnimation { duration: Theme.animMs } }

                    HoverHandler { id: entryHover }
                    TapHandler { onTapped: pageList.currentIndex = entry.index }

                    Text {
                        anchors.fill: parent
                        leftPadding: Theme.spaceM - 2
                        rightPadding: Theme.spaceXs
                        text: entry.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: entry.current ? Font.DemiBold : Font.Normal
                        color: entry.current ? Theme.onPrimary : entryHover.hovered ? Theme.text : Theme.bodyText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        Behavior on color { ColorAnimation { duration: Theme.animMs } }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.divider
            }

            // The version belongs to the application, not to any one subject.
            Row {
                spacing: Theme.spaceXs
                Label {
                    text: "Vellora"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.dimText
                }
                Label {
                    objectName: "versionLabel"
                    text: "v" + settings.appVersion
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.bold: true
                    color: Theme.accent
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.divider
        }

        StackLayout {
            id: pageStack
            objectName: "pageStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: pageList.currentIndex

            ModelPage {
                id: modelPage
                providerOptions: dialog.providerOptions
                customUrlAllowed: dialog.customUrlAllowed
                providerNow: dialog.providerNow
            }
            TranslationPage {
                id: translationPage
                translationProviderLabels: dialog.translationProviderLabels
                translationResolved: dialog.translationResolved
                translationCustomUrlAllowed: dialog.translationCustomUrlAllowed
                mainKeyConfirmed: modelPage.keyNote.confirmed
            }
            InterpretationPage {
                id: interpretationPage
                chatSendKeyLabels: dialog.chatSendKeyLabels
            }
            PromptsPage {
                id: promptsPage
            }
            AppearancePage {
                id: appearancePage
                languageLabels: dialog.languageLabels
                remoteModeLabels: dialog.remoteModeLabels
            }
            DocumentsPage {
                id: documentsPage
                builtInGrobidUrl: dialog.builtInGrobidUrl
            }
            UpdatesPage {
                id: updatesPage
                builtInManifestUrl: dialog.builtInManifestUrl
                sourcePageUrl: dialog.sourcePageUrl
            }
        }
    }
}
