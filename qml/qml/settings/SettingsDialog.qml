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
    readonly property string providerNow: providerOptions[providerBox.currentIndex] || ""
    readonly property bool customUrlAllowed: settings.providerTakesCustomUrl(providerNow)
    readonly property var translationResolved: settings.resolveTranslationConfig(
        translationProviderCodes[translationProviderBox.currentIndex] || "", translationModelBox.editText.trim(),
        translationBaseUrlField.text, translationApiKeyField.text, providerNow, modelBox.editText.trim(),
        baseUrlField.text, apiKeyField.text)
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
            modelField("model", modelBox),
            textField("baseUrl", baseUrlField, true),
            textField("apiKey", apiKeyField, true),
            valueField("temperature", tempSlider),
            valueField("maxTokens", maxTokensField),
            valueField("contextWindow", contextWindowField),
            valueField("toolBudget", toolBudgetField),
            textField("targetLang", targetLangField, true),
            valueField("translationConcurrency", concurrencyField),
            codeField("uiLanguage", languageBox, languageCodes),
            codeField("translationProvider", translationProviderBox, translationProviderCodes),
            modelField("translationModel", translationModelBox),
            textField("translationBaseUrl", translationBaseUrlField, true),
            textField("translationApiKey", translationApiKeyField, true),
            valueField("analysisMaxTokens", analysisMaxTokensField),
            valueField("analysisConcurrency", analysisConcurrencyField),
            checkField("autoCheckUpdates", autoCheckBox),
            textField("updateManifestUrl", manifestUrlField, true),
            checkField("crashReportsOptIn", crashOptInBox),
            checkField("sharePaperData", sharePaperDataBox),
            checkField("autoSegment", autoSegmentBox),
            checkField("grobidEnabled", grobidEnabledBox),
            textField("grobidUrl", grobidUrlField, true),
            valueField("tocFontSize", tocFontSizeField),
            valueField("summaryFontSize", summaryFontSizeField),
            valueField("paragraphFontSize", paragraphFontSizeField),
            valueField("chatFontSize", chatFontSizeField),
            codeField("chatSendKey", chatSendKeyBox, chatSendKeys),
            valueField("chatInputHeight", chatInputHeightField),
            codeField("remoteMode", remoteModeBox, remoteModes),
            promptField("translationPrompt", translationPromptEditor),
            promptField("tocPrompt", tocPromptEditor),
            promptField("visionPrompt", visionPromptEditor),
            promptField("chatPrompt", chatPromptEditor),
            checkField("chatIncludePaperText", chatIncludeCheck)
        ]
    }

    function providerField() {
        return {
            name: "provider",
            load: value => {
                dialog.unknownProvider = value && knownProviders.indexOf(value) < 0 ? value : ""
                providerBox.currentIndex = Math.max(0, providerOptions.indexOf(value))
            },
            raw: () => providerBox.currentIndex,
            value: () => providerOptions[providerBox.currentIndex]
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
        for (const [name, value] of changes)
            settings[name] = value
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

    onAboutToShow: loadControls()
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

            // 0: Model
            Page {
                objectName: "modelPage"

                AppSectionLabel { text: qsTr("The model that reads") }

                Card {
                    FormLabel { text: qsTr("Provider") }
                    AppComboBox {
                        id: providerBox
                        objectName: "providerBox"
                        Layout.fillWidth: true
                        model: dialog.providerOptions
                    }

                    FormLabel { text: qsTr("Model") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceS
                        ModelBox {
                            id: modelBox
                            objectName: "modelBox"
                            Layout.fillWidth: true
                            choices: settings.availableModels
                        }
                        AppButton {
                            objectName: "fetchButton"
                            text: settings.fetchingModels ? qsTr("Fetching…") : qsTr("Fetch")
                            enabled: !settings.fetchingModels && apiKeyField.text.length > 0
                                     && (!dialog.customUrlAllowed || baseUrlField.text.trim().length > 0)
                            onClicked: settings.fetchModels(dialog.providerNow, baseUrlField.text, apiKeyField.text)
                        }
                    }

                    FormLabel { text: qsTr("Base URL") }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: Theme.controlH
                        AppTextField {
                            id: baseUrlField
                            objectName: "baseUrlField"
                            anchors.fill: parent
                            visible: dialog.customUrlAllowed
                            placeholderText: "http://localhost:8080"
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        }
                        EndpointLine {
                            objectName: "officialUrlLabel"
                            anchors.fill: parent
                            visible: !dialog.customUrlAllowed
                            text: settings.officialBaseUrl(dialog.providerNow)
                        }
                    }

                    FormLabel {
                        text: qsTr("API key")
                        Layout.alignment: Qt.AlignRight | Qt.AlignTop
                        // Level with the field when the warning makes the cell taller.
                        Layout.topMargin: Math.max(0, (apiKeyField.height - height) / 2)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceXs
                        KeyField {
                            id: apiKeyField
                            objectName: "apiKeyField"
                            Layout.fillWidth: true
                            // The shape of a key of the chosen provider.
                            placeholderText: dialog.providerNow === "anthropic" ? "sk-ant-…"
                                             : dialog.providerNow === "openai" || dialog.providerNow === "deepseek"
                                               ? "sk-…" : qsTr("API key")
                        }
                        Label {
                            objectName: "emptyKeyWarning"
                            Layout.fillWidth: true
                            // Wraps to the field's width instead of widening the grid.
                            Layout.preferredWidth: 0
                            visible: apiKeyField.text.trim().length === 0
                            text: qsTr("The key is empty — until one is saved, the toolbar will show \"LLM not configured\" and nothing can call the model. Keys stay on this machine; they do not sync with the account.")
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: Theme.danger
                        }
                        Label {
                            objectName: "keyEndpointNotice"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            visible: settings.apiKeyNeedsConfirmation
                            text: qsTr("Synced settings changed the provider or address. The API key on this machine is not sent to the new endpoint until you confirm it.")
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: Theme.danger
                        }
                        AppButton {
                            objectName: "confirmKeyEndpointButton"
                            visible: settings.apiKeyNeedsConfirmation
                            text: qsTr("Use my key with the new endpoint")
                            onClicked: settings.confirmApiKeyEndpoint()
                        }
                    }

                    FormLabel { text: qsTr("Temperature") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceM
                        Slider {
                            id: tempSlider
                            objectName: "tempSlider"
                            Layout.fillWidth: true
                            from: 0
                            to: 1
                            stepSize: 0.05
                            snapMode: Slider.SnapAlways
                        }
                        Label {
                            Layout.preferredWidth: 36
                            text: tempSlider.value.toFixed(2)
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.text
                            horizontalAlignment: Text.AlignRight
                        }
                    }

                    FormLabel { text: qsTr("Max output tokens") }
                    AppSpinBox {
                        id: maxTokensField
                        objectName: "maxTokensField"
                        Layout.fillWidth: true
                        from: 256
                        to: 131072
                        stepSize: 256
                    }

                    FormLabel { text: qsTr("Context window") }
                    AppSpinBox {
                        id: contextWindowField
                        objectName: "contextWindowField"
                        Layout.fillWidth: true
                        from: 0
                        to: 2000000
                        stepSize: 1024
                    }
                }

                AppHintLabel {
                    objectName: "endpointHint"
                    visible: !dialog.customUrlAllowed
                    text: qsTr("The endpoint follows the provider. Pick “openai-compatible” to point at a gateway of your own.")
                }
                AppHintLabel {
                    text: qsTr("This model does the reading: interpretation, the close reading, the project-wide analyses, chat, summaries and vision. Only translation can be pointed somewhere else.")
                }
                FetchStatus {
                    objectName: "fetchStatus"
                    error: settings.modelsError
                    count: settings.availableModels.length
                }
                AppHintLabel {
                    objectName: "keychainStatusLabel"
                    text: settings.keychainStatus
                }
                AppHintLabel {
                    text: qsTr("Settings are stored per-user in the OS-native settings location. The API keys live only in the OS keychain (Keychain on macOS, Credential Manager on Windows, the Secret Service on Linux); when no keychain is available a key is kept in memory for this session only and never written to disk in plain text.")
                }
            }

            // 1: Translation
            Page {
                objectName: "translationPage"

                AppSectionLabel { text: qsTr("Translation model") }

                Card {
                    FormLabel { text: qsTr("Provider") }
                    AppComboBox {
                        id: translationProviderBox
                        objectName: "translationProviderBox"
                        Layout.fillWidth: true
                        model: dialog.translationProviderLabels
                    }

                    FormLabel { text: qsTr("Model") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceS
                        ModelBox {
                            id: translationModelBox
                            objectName: "translationModelBox"
                            Layout.fillWidth: true
                            choices: settings.availableTranslationModels
                        }
                        AppButton {
                            objectName: "translationFetchButton"
                            text: settings.fetchingTranslationModels ? qsTr("Fetching…") : qsTr("Fetch")
                            enabled: !settings.fetchingTranslationModels && dialog.translationResolved.apiKey.length > 0
                            onClicked: settings.fetchTranslationModels(dialog.translationResolved.provider,
                                                                       dialog.translationResolved.baseUrl,
                                                                       dialog.translationResolved.apiKey)
                        }
                    }

                    FormLabel { text: qsTr("Base URL") }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: Theme.controlH
                        AppTextField {
                            id: translationBaseUrlField
                            objectName: "translationBaseUrlField"
                            anchors.fill: parent
                            visible: dialog.translationCustomUrlAllowed
                            placeholderText: qsTr("Same as the main base URL")
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        }
                        EndpointLine {
                            objectName: "translationResolvedUrlLabel"
                            anchors.fill: parent
                            visible: !dialog.translationCustomUrlAllowed
                            text: dialog.translationResolved.baseUrl
                        }
                    }

                    FormLabel { text: qsTr("API key") }
                    KeyField {
                        id: translationApiKeyField
                        objectName: "translationApiKeyField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Same as the main API key")
                    }
                }

                FetchStatus {
                    objectName: "translationFetchStatus"
                    error: settings.translationModelsError
                    count: settings.availableTranslationModels.length
                }
                AppHintLabel {
                    text: qsTr("Translation runs on every paragraph of every paper, so a fast, cheap model usually serves it better than the one doing the reading. Leave a field blank to use the main setting.")
                }
                AppHintLabel {
                    objectName: "translationRunsOn"
                    text: qsTr("Translation will run on: %1").arg(dialog.translationResolved.model)
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("How it translates")
                }

                Card {
                    FormLabel { text: qsTr("Translate into") }
                    AppTextField {
                        id: targetLangField
                        objectName: "targetLangField"
                        Layout.fillWidth: true
                        placeholderText: "zh-CN"
                    }

                    FormLabel { text: qsTr("Paragraphs at once") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceM
                        AppSpinBox {
                            id: concurrencyField
                            objectName: "concurrencyField"
                            from: 1
                            to: 16
                            stepSize: 1
                        }
                        Note {
                            text: qsTr("Shared across every paper being translated. Raising it is limited by what your provider will accept.")
                        }
                    }
                }
            }

            // 2: Interpretation & chat
            Page {
                objectName: "interpretationPage"

                AppSectionLabel { text: qsTr("Interpretation") }

                Card {
                    FormLabel { text: qsTr("Max output tokens") }
                    AppSpinBox {
                        id: analysisMaxTokensField
                        objectName: "analysisMaxTokensField"
                        Layout.fillWidth: true
                        from: 512
                        to: 131072
                        stepSize: 512
                    }

                    FormLabel { text: qsTr("Parallel interpretations") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceM
                        AppSpinBox {
                            id: analysisConcurrencyField
                            objectName: "analysisConcurrencyField"
                            from: 1
                            to: 8
                            stepSize: 1
                        }
                        Note {
                            text: qsTr("How many papers a batch interpretation reads at once.")
                        }
                    }
                }

                AppHintLabel {
                    text: qsTr("Interpretation runs on the main model. A close reading is nine separate requests, so give it room to answer.")
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("Chat")
                }

                Card {
                    FormLabel { text: qsTr("Send with") }
                    AppComboBox {
                        id: chatSendKeyBox
                        objectName: "chatSendKeyBox"
                        Layout.fillWidth: true
                        model: dialog.chatSendKeyLabels
                    }

                    FormLabel { text: qsTr("Input box height (px)") }
                    AppSpinBox {
                        id: chatInputHeightField
                        objectName: "chatInputHeightField"
                        Layout.fillWidth: true
                        from: 36
                        to: 400
                        stepSize: 8
                    }

                    FormLabel { text: qsTr("Max tool calls per chat turn") }
                    AppSpinBox {
                        id: toolBudgetField
                        objectName: "toolBudgetField"
                        Layout.fillWidth: true
                        from: 1
                        to: 100
                        stepSize: 1
                    }
                }

                AppHintLabel {
                    text: qsTr("A tool call is the model reading a page, searching the paper or looking at a figure. The budget stops a single question from turning into a long chain of them.")
                }
            }

            // 3: Prompts. Four editors that each want the whole height sit
            // behind tabs; the page does not scroll.
            Item {
                objectName: "promptsPage"

                ColumnLayout {
                    anchors.fill: parent
                    spacing: Theme.spaceM

                    AppTabBar {
                        id: promptTabs
                        objectName: "promptTabs"
                        Layout.fillWidth: true
                        spacing: Theme.spaceXs
                        background: Item {
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 1
                                color: Theme.divider
                            }
                        }
                        AppTabButton { text: qsTr("Translation") }
                        AppTabButton { text: qsTr("TOC") }
                        AppTabButton { text: qsTr("Vision") }
                        AppTabButton { text: qsTr("Chat") }
                    }

                    StackLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        currentIndex: promptTabs.currentIndex

                        PromptEditor {
                            id: translationPromptEditor
                            objectName: "translationPromptEditor"
                            defaultText: translation.defaultSystemPrompt
                            hint: qsTr("System prompt for per-paragraph translation. Variable: {{lang}} → target language. Leave empty to use the built-in default.")
                        }
                        PromptEditor {
                            id: tocPromptEditor
                            objectName: "tocPromptEditor"
                            defaultText: toc.defaultSystemPrompt
                            hint: qsTr("System prompt for TOC extraction. No variables. Output must be JSON only. Leave empty to use the built-in default.")
                        }
                        PromptEditor {
                            id: visionPromptEditor
                            objectName: "visionPromptEditor"
                            defaultText: vision.defaultSystemPrompt
                            hint: qsTr("System prompt for the Read-page-with-vision command. No variables. Leave empty to use the built-in default.")
                        }
                        ColumnLayout {
                            spacing: Theme.spaceS
                            PromptEditor {
                                id: chatPromptEditor
                                objectName: "chatPromptEditor"
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                defaultText: chat.defaultSystemPrompt
                                hint: qsTr("System prompt for the Chat pane. The paper file name, page count, and (when generated) the TOC are appended automatically. No variables. Leave empty to use the built-in default.")
                            }
                            CheckOption {
                                id: chatIncludeCheck
                                objectName: "chatIncludeCheck"
                                Layout.fillWidth: true
                                text: qsTr("Append full paper text to the chat system prompt (truncated to ≈70% of the configured context window)")
                            }
                        }
                    }
                }
            }

            // 4: Appearance
            Page {
                objectName: "appearancePage"

                AppSectionLabel { text: qsTr("Language") }

                Card {
                    FormLabel { text: qsTr("UI language") }
                    AppComboBox {
                        id: languageBox
                        objectName: "languageBox"
                        Layout.fillWidth: true
                        model: dialog.languageLabels
                    }
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("Font sizes (px)")
                }

                Card {
                    FormLabel { text: qsTr("Chapter menu") }
                    FontSizeBox {
                        id: tocFontSizeField
                        objectName: "tocFontSizeField"
                    }
                    FormLabel { text: qsTr("Interpretation") }
                    FontSizeBox {
                        id: summaryFontSizeField
                        objectName: "summaryFontSizeField"
                    }
                    FormLabel { text: qsTr("Paragraphs") }
                    FontSizeBox {
                        id: paragraphFontSizeField
                        objectName: "paragraphFontSizeField"
                    }
                    FormLabel { text: qsTr("Chat") }
                    FontSizeBox {
                        id: chatFontSizeField
                        objectName: "chatFontSizeField"
                    }
                }

                AppHintLabel {
                    text: qsTr("Each pane's body text. Headings in that pane scale with it.")
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("Remote desktop")
                }

                Card {
                    FormLabel { text: qsTr("Draw in software") }
                    AppComboBox {
                        id: remoteModeBox
                        objectName: "remoteModeBox"
                        Layout.fillWidth: true
                        model: dialog.remoteModeLabels
                    }
                }

                AppHintLabel {
                    text: qsTr("Over Remote Desktop there is no graphics card to draw with, so the usual path renders every frame as one big picture and sends the whole thing. Drawing in software instead repaints only what changed, and the small hover animations are switched off. Takes effect the next time the app starts.")
                }
                AppHintLabel {
                    objectName: "remoteActiveHint"
                    visible: settings.remoteRenderingActive === true
                    text: qsTr("This session is drawing in software.")
                }
            }

            // 5: Documents
            Page {
                objectName: "documentsPage"

                AppSectionLabel { text: qsTr("Paragraph segmentation") }

                Card {
                    FormLabel { text: qsTr("On open") }
                    CheckOption {
                        id: autoSegmentBox
                        objectName: "autoSegmentBox"
                        Layout.fillWidth: true
                        text: qsTr("Segment a paper automatically the first time it is opened")
                    }

                    FormLabel { text: qsTr("GROBID service") }
                    CheckOption {
                        id: grobidEnabledBox
                        objectName: "grobidEnabledBox"
                        Layout.fillWidth: true
                        text: qsTr("Use GROBID for paragraph detection (best for academic papers)")
                    }

                    FormLabel { text: qsTr("Service URL") }
                    AppTextField {
                        id: grobidUrlField
                        objectName: "grobidUrlField"
                        Layout.fillWidth: true
                        enabled: grobidEnabledBox.checked
                        placeholderText: dialog.builtInGrobidUrl
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    }
                }

                AppHintLabel {
                    text: qsTr("Off by default, since segmenting a long paper costs seconds of work a reader who only wants to page through it never asked for — press Segment in the toolbar when you want paragraphs. GROBID is applied to whichever run does the segmenting; it falls back to the built-in splitter when the service is unreachable. Self-host with: docker run -d -p 8070:8070 grobid/grobid:0.9.1-crf")
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("Sharing")
                }

                Card {
                    FormLabel { text: qsTr("Share with project") }
                    CheckOption {
                        id: sharePaperDataBox
                        objectName: "sharePaperDataBox"
                        Layout.fillWidth: true
                        text: qsTr("Upload paragraph segmentation and translations")
                    }
                }

                AppHintLabel {
                    text: qsTr("Segmenting and translating a paper costs CPU seconds and model tokens. Shared, that work is done once: your own other machines get it back automatically, and so does anyone in the research project who hasn't done it themselves. What you segment or translate yourself always wins over anything pulled down. Turn this off to keep a paper's text on this machine.")
                }
            }

            // 6: Updates & privacy. The check and the download act at once,
            // whatever closes the dialog afterwards.
            Page {
                objectName: "updatesPage"

                AppSectionLabel { text: qsTr("Updates") }

                Card {
                    FormLabel { text: qsTr("Auto-check for updates") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spaceS
                        CheckOption {
                            id: autoCheckBox
                            objectName: "autoCheckBox"
                            Layout.fillWidth: false
                            Layout.preferredWidth: -1
                            text: qsTr("Check on launch")
                        }
                        Item { Layout.fillWidth: true }
                        // Checks the stored manifest address, not unsaved text.
                        AppButton {
                            objectName: "checkNowButton"
                            text: updates.checking ? qsTr("Checking…") : qsTr("Check now")
                            enabled: !updates.checking
                            onClicked: updates.checkNow()
                        }
                    }

                    FormLabel { text: qsTr("Manifest URL") }
                    AppTextField {
                        id: manifestUrlField
                        objectName: "manifestUrlField"
                        Layout.fillWidth: true
                        placeholderText: dialog.builtInManifestUrl
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    }
                }

                // The download lives here because the update banner is dimmed
                // behind this modal dialog.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spaceM
                    visible: statusLabel.text.length > 0

                    Label {
                        id: statusLabel
                        objectName: "statusLabel"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        color: updates.lastError.length > 0 ? Theme.danger : Theme.dimText
                        text: updates.lastError.length > 0
                              ? qsTr("Update check failed: %1").arg(updates.lastError)
                              : updates.latestVersion.length === 0 ? ""
                              : updates.updateAvailable ? qsTr("v%1 is available.").arg(updates.latestVersion)
                              : qsTr("You're on the latest version (v%1).").arg(updates.latestVersion)
                    }
                    AppButton {
                        objectName: "updateButton"
                        primary: true
                        visible: updates.updateAvailable && updates.lastError.length === 0
                        enabled: !updates.downloading && !updates.installing
                        text: updates.installing ? qsTr("Restarting…")
                              : updates.downloading ? qsTr("Downloading… %1%").arg(Math.round(updates.downloadProgress * 100))
                              : qsTr("Update to v%1").arg(updates.latestVersion)
                        onClicked: updates.downloadAndInstall()
                    }
                }

                AppSectionLabel {
                    Layout.topMargin: Theme.spaceS
                    text: qsTr("Privacy")
                }

                Card {
                    FormLabel { text: qsTr("Crash reports") }
                    CheckOption {
                        id: crashOptInBox
                        objectName: "crashOptInBox"
                        Layout.fillWidth: true
                        text: qsTr("Send anonymous crash reports (off by default)")
                    }
                }

                AppHintLabel {
                    text: qsTr("Source code: %1").arg(dialog.sourcePageUrl)
                }
            }
        }
    }

    // A scrolling page: a column of headings, cards and hints as wide as the
    // view, which scrolls instead of stretching the dialog.
    component Page: ScrollView {
        id: page

        default property alias content: pageColumn.data
        readonly property Flickable flickable: contentItem

        clip: true
        contentWidth: availableWidth
        // A page that scrolls shows its bar, and the column keeps clear of it.
        readonly property bool scrolls: pageColumn.implicitHeight > availableHeight
        rightPadding: scrolls ? ScrollBar.vertical.width + 2 : 0
        ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: pageColumn
            width: page.availableWidth
            spacing: Theme.spaceM
        }
    }

    // A section card holding a grid of form label and control.
    component Card: AppSectionCard {
        id: card

        default property alias content: grid.data

        implicitHeight: grid.implicitHeight + 2 * Theme.spaceL

        GridLayout {
            id: grid
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spaceL
            columns: 2
            columnSpacing: Theme.spaceL
            rowSpacing: Theme.spaceS
        }
    }

    // Form labels share one column width across the cards and pages, so the
    // controls line up however long a card's own labels are.
    component FormLabel: AppFormLabel {
        Layout.minimumWidth: 150
    }

    // The read-only address shown where a provider's endpoint is fixed.
    component EndpointLine: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.dimText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    // A masked key field: the key never shows, cannot be copied out, and
    // input methods are told not to learn it.
    component KeyField: AppTextField {
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
    }

    // The wrapping note beside a spin box.
    component Note: Label {
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: Theme.dimText
    }

    // A check box whose text wraps within its grid cell rather than widening it.
    component CheckOption: CheckBox {
        id: check

        Layout.fillWidth: true
        Layout.preferredWidth: 0
        font.pixelSize: 13

        contentItem: Text {
            leftPadding: check.indicator.width + check.spacing
            text: check.text
            textFormat: Text.PlainText
            font: check.font
            color: Theme.text
            opacity: check.enabled ? 1 : 0.45
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    component FontSizeBox: AppSpinBox {
        Layout.fillWidth: true
        from: 8
        to: 32
        stepSize: 1
    }

    // An editable model box: the stored model shows as its text even when the
    // fetched list does not hold it.
    component ModelBox: AppComboBox {
        // The fetched model names the drop-down offers.
        property var choices: []

        editable: true

        function assign(value) {
            const text = value ? String(value) : ""
            currentIndex = find(text)
            editText = text
        }

        // A newly fetched list would select its first entry; the box keeps
        // the text it showed, typed or stored.
        onChoicesChanged: {
            const text = editText
            model = choices
            assign(text)
        }
        Component.onCompleted: model = choices
    }

    // The outcome of the last model-list fetch of one kind.
    component FetchStatus: Label {
        property string error
        property int count

        Layout.fillWidth: true
        visible: text.length > 0
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: error.length > 0 ? Theme.danger : Theme.success
        text: error.length > 0 ? error : count > 0 ? qsTr("Loaded %1 models.").arg(count) : ""
    }

    // Edits one system prompt next to its service's built-in text.
    component PromptEditor: ColumnLayout {
        id: editor

        property string hint
        property string defaultText
        property alias text: area.text
        readonly property bool builtIn: area.text === defaultText

        spacing: Theme.spaceS

        Label {
            Layout.fillWidth: true
            text: editor.hint
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            lineHeight: 1.25
            color: Theme.dimText
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: Theme.radiusM
            color: Theme.fieldBg
            border.width: 1
            border.color: area.activeFocus ? Theme.accent : Theme.fieldBorder
            Behavior on border.color { ColorAnimation { duration: Theme.animMs } }
            clip: true

            ScrollView {
                anchors.fill: parent
                anchors.margins: 1
                clip: true

                TextArea {
                    id: area
                    objectName: "promptArea"
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.text
                    placeholderText: qsTr("(empty ⇒ built-in default applies on next request)")
                    placeholderTextColor: Theme.dimText
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.onAccent
                    selectByMouse: true
                    background: null
                    padding: Theme.spaceM
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceM
            Label {
                objectName: "promptState"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.dimText
                text: editor.builtIn ? qsTr("This is the built-in prompt.")
                                     : qsTr("Edited — the built-in prompt is no longer used.")
            }
            AppButton {
                objectName: "restoreButton"
                text: qsTr("Restore built-in")
                enabled: !editor.builtIn
                onClicked: area.text = editor.defaultText
            }
        }
    }
}
