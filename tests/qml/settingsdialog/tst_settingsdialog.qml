import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The model and translation pages, the open/OK/Cancel contract and what OK
// leaves in the settings file, over the real settings service.
Item {
    id: root
    width: 1000
    height: 720

    // One instance for the whole file, as the main window keeps one.
    SettingsDialog {
        id: dialog
    }

    TestCase {
        id: testCase
        name: "SettingsDialog"
        when: windowShown

        // Another test runner scanning the folder tree has no helper: every
        // case skips there.
        readonly property bool hasHelper: typeof helper !== "undefined"

        function init() {
            if (!hasHelper)
                skip("needs the settings dialog test setup")
        }

        function initTestCase() {
            if (!hasHelper)
                return
            Theme.animMs = 0
            helper.releaseKeyReads()
            tryVerify(() => settings.keychainStatus.length > 0)
        }

        function cleanup() {
            if (dialog.visible)
                dialog.reject()
            tryCompare(dialog, "visible", false)
        }

        function child(name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        function openDialog(page) {
            dialog.open()
            tryCompare(dialog, "opened", true)
            if (page !== undefined)
                child("pageList").currentIndex = page
        }

        function accept() {
            dialog.accept()
            tryCompare(dialog, "visible", false)
        }

        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of text)
                keyClick(c)
        }

        function storedFile() {
            return JSON.parse(helper.settingsFileText())
        }

        // The value under a settings key ("llm/provider") in the file's nested groups.
        function fileValue(file, key) {
            let node = file
            for (const part of key.split("/")) {
                if (node === undefined || node === null)
                    return undefined
                node = node[part]
            }
            return node
        }

        function test_configureProviderModelAndKey() {
            openDialog(0)
            child("providerBox").currentIndex = 3 // openai-compatible
            verify(child("baseUrlField").visible)
            verify(!child("officialUrlLabel").visible)
            verify(!child("endpointHint").visible)
            typeInto(child("baseUrlField"), "http://127.0.0.1:8080/gw ")
            child("modelBox").editText = "  my-model "
            const key = child("apiKeyField")
            compare(key.echoMode, TextInput.Password)
            typeInto(key, "sk-dialog-1")
            verify(key.displayText !== key.text)
            verify(!child("emptyKeyWarning").visible)
            accept()

            compare(settings.provider, "openai-compatible")
            compare(settings.model, "my-model")
            compare(settings.baseUrl, "http://127.0.0.1:8080/gw")
            compare(settings.apiKey, "sk-dialog-1")
            verify(settings.isConfigured)
            tryCompare(settings, "keychainStatus", "API key saved to keyring.")
            compare(helper.key("llm/apiKey"), "sk-dialog-1")

            const file = storedFile()
            compare(fileValue(file, "llm/provider"), "openai-compatible")
            compare(fileValue(file, "llm/model"), "my-model")
            compare(fileValue(file, "llm/baseUrl"), "http://127.0.0.1:8080/gw")
            // The key lives in the credential store only.
            compare(fileValue(file, "llm/apiKey"), undefined)
            verify(helper.settingsFileText().indexOf("sk-dialog-1") < 0)

            // The status line says where the key went.
            openDialog(0)
            compare(child("keychainStatusLabel").text, "API key saved to keyring.")
            verify(child("keychainStatusLabel").visible)
        }

        function test_emptyKeyWarning() {
            openDialog(0)
            const key = child("apiKeyField")
            key.text = "   "
            verify(child("emptyKeyWarning").visible)
            compare(child("emptyKeyWarning").text,
                    "The key is empty — until one is saved, the toolbar will show \"LLM not configured\" and nothing can call the model. Keys stay on this machine; they do not sync with the account.")
            key.text = "sk-x"
            verify(!child("emptyKeyWarning").visible)
        }

        function test_syncedEndpointAsksBeforeTheKeyGoes() {
            settings.apiKey = "sk-bound"
            verify(!settings.apiKeyNeedsConfirmation)
            const boundTo = settings.apiKeyBoundTo
            helper.applySynced({ "llm/provider": "openai-compatible", "llm/baseUrl": "http://127.0.0.1:9/v1" })
            verify(settings.apiKeyNeedsConfirmation)
            openDialog(0)
            verify(child("keyEndpointNotice").visible)
            compare(child("keyEndpointNotice").text,
                    "This API key was saved for " + boundTo + ". It is not sent to the endpoint shown here until you type a key for it or confirm that this key is meant for it.")
            const confirm = child("confirmKeyEndpointButton")
            verify(confirm.visible)
            // The notice's text changed with the binding: clicked once laid out.
            waitForItemPolished(child("modelPage"))
            mouseClick(confirm)
            verify(!child("keyEndpointNotice").visible)
            verify(!confirm.visible)
            // Given with the dialog's OK, as every change in it.
            verify(settings.apiKeyNeedsConfirmation)
            accept()
            verify(!settings.apiKeyNeedsConfirmation)
            verify(settings.isConfigured)
            settings.provider = "anthropic"
            settings.baseUrl = ""
            settings.apiKey = ""
        }

        // Her key is bound to her gateway and her settings are intact. She
        // looks at other endpoints in the dialog: her key goes to none of
        // them until she confirms it for the one shown, and only OK binds it
        // there; saved without her word, every model request waits too.
        function test_aStoredKeyGoesOnlyWhereItIsBound() {
            const gateway = helper.serverUrl("/")
            // The same stand-in under another name: another endpoint.
            const elsewhere = gateway.replace("127.0.0.1", "localhost")
            helper.serve("/v1/models", 200, JSON.stringify({ data: [{ id: "gw-model" }] }))
            settings.provider = "openai-compatible"
            settings.baseUrl = gateway
            settings.apiKey = "sk-gateway"
            const boundTo = settings.apiKeyBoundTo
            verify(boundTo.indexOf("127.0.0.1") > 0, boundTo)
            const requests = helper.requestCount("/v1/models")

            openDialog(0)
            const notice = child("keyEndpointNotice")
            const confirm = child("confirmKeyEndpointButton")
            const fetch = child("fetchButton")
            verify(!notice.visible)
            // Picked, not saved.
            child("providerBox").currentIndex = 1 // openai
            verify(notice.visible)
            compare(notice.text, "This API key was saved for " + boundTo
                    + ". It is not sent to the endpoint shown here until you type a key for it or confirm that this key is meant for it.")
            mouseClick(fetch)
            verify(!settings.fetchingModels)
            compare(settings.modelsError,
                    "Your API key is not sent to this endpoint until you confirm it is meant for it, under the key on the Model page.")
            child("providerBox").currentIndex = 3
            child("baseUrlField").text = elsewhere
            verify(notice.visible)
            mouseClick(fetch)
            verify(!settings.fetchingModels)
            compare(helper.requestCount("/v1/models"), requests)

            // Confirmed for the endpoint shown, her key goes there.
            waitForItemPolished(child("modelPage"))
            mouseClick(confirm)
            verify(!notice.visible)
            mouseClick(fetch)
            tryCompare(settings, "fetchingModels", false)
            compare(helper.requestCount("/v1/models"), requests + 1)
            compare(helper.lastHeader("/v1/models", "Authorization"), "Bearer sk-gateway")
            // Her word was for that endpoint only.
            child("providerBox").currentIndex = 1
            verify(notice.visible)
            child("providerBox").currentIndex = 3
            verify(!notice.visible)

            // Cancel keeps her key where it was, and her word is gone.
            dialog.reject()
            tryCompare(dialog, "visible", false)
            compare(settings.baseUrl, gateway)
            compare(settings.apiKeyBoundTo, boundTo)
            verify(settings.isConfigured)
            openDialog(0)
            verify(!notice.visible)
            child("baseUrlField").text = elsewhere
            verify(notice.visible)
            waitForItemPolished(child("modelPage"))
            mouseClick(confirm)
            accept()
            compare(settings.baseUrl, elsewhere)
            verify(settings.apiKeyBoundTo.indexOf("localhost") > 0, settings.apiKeyBoundTo)
            verify(settings.isConfigured)

            // Saved without her word: the key waits, and the page says why.
            openDialog(0)
            child("providerBox").currentIndex = 2 // deepseek
            accept()
            verify(settings.apiKeyNeedsConfirmation)
            verify(!settings.isConfigured)
            openDialog(0)
            verify(notice.visible)
            compare(helper.requestCount("/v1/models"), requests + 1)

            dialog.reject()
            settings.provider = "anthropic"
            settings.baseUrl = ""
            settings.apiKey = ""
        }

        // The translation key is confirmed on the Translation page, where its
        // endpoint is shown, and that binds it alone.
        function test_translationKeyIsConfirmedWhereItsEndpointShows() {
            const gateway = helper.serverUrl("/")
            const elsewhere = gateway.replace("127.0.0.1", "localhost")
            helper.serve("/v1/models", 200, JSON.stringify({ data: [{ id: "small" }] }))
            settings.apiKey = "sk-main"
            settings.translationProvider = "openai-compatible"
            settings.translationBaseUrl = gateway
            settings.translationApiKey = "tr-own"
            const mainBoundTo = settings.apiKeyBoundTo
            const requests = helper.requestCount("/v1/models")

            openDialog(1)
            const notice = child("translationKeyEndpointNotice")
            const fetch = child("translationFetchButton")
            verify(!notice.visible)
            verify(!child("keyEndpointNotice").visible)
            child("translationBaseUrlField").text = elsewhere
            verify(notice.visible)
            compare(notice.text, "This API key was saved for " + settings.translationApiKeyBoundTo
                    + ". It is not sent to the endpoint shown here until you type a key for it or confirm that this key is meant for it.")
            mouseClick(fetch)
            verify(!settings.fetchingTranslationModels)
            compare(settings.translationModelsError,
                    "Your translation API key is not sent to this endpoint until you confirm it is meant for it, under the key on the Translation page.")
            compare(helper.requestCount("/v1/models"), requests)

            waitForItemPolished(child("translationPage"))
            mouseClick(child("confirmTranslationKeyEndpointButton"))
            verify(!notice.visible)
            mouseClick(fetch)
            tryCompare(settings, "fetchingTranslationModels", false)
            compare(helper.requestCount("/v1/models"), requests + 1)
            compare(helper.lastHeader("/v1/models", "Authorization"), "Bearer tr-own")
            accept()
            compare(settings.translationBaseUrl, elsewhere)
            verify(!settings.translationApiKeyNeedsConfirmation)
            verify(settings.translationApiKeyBoundTo.indexOf("localhost") > 0, settings.translationApiKeyBoundTo)
            compare(settings.apiKeyBoundTo, mainBoundTo)

            settings.translationProvider = ""
            settings.translationBaseUrl = ""
            settings.translationApiKey = ""
            settings.apiKey = ""
        }

        function test_namedProviderShowsItsEndpoint() {
            openDialog(0)
            const box = child("providerBox")
            box.currentIndex = 3
            child("baseUrlField").text = "http://127.0.0.1:9/typed-earlier"
            box.currentIndex = 2 // deepseek
            verify(!child("baseUrlField").visible)
            verify(child("officialUrlLabel").visible)
            compare(child("officialUrlLabel").text, settings.officialBaseUrl("deepseek"))
            verify(child("officialUrlLabel").text.length > 0)
            verify(child("endpointHint").visible)
            accept()
            compare(settings.provider, "deepseek")
            // The hidden field is written too.
            compare(settings.baseUrl, "http://127.0.0.1:9/typed-earlier")
        }

        function test_fetchButtonEnabled_data() {
            return [
                { tag: "custom endpoint without URL", provider: 3, url: "", key: "k", enabled: false },
                { tag: "custom endpoint with blank URL", provider: 3, url: "   ", key: "k", enabled: false },
                { tag: "custom endpoint with URL", provider: 3, url: "http://127.0.0.1:1", key: "k", enabled: true },
                { tag: "named provider, URL ignored", provider: 0, url: "", key: "k", enabled: true },
                { tag: "named provider without key", provider: 1, url: "http://x", key: "", enabled: false },
            ]
        }

        function test_fetchButtonEnabled(data) {
            openDialog(0)
            child("providerBox").currentIndex = data.provider
            child("baseUrlField").text = data.url
            child("apiKeyField").text = data.key
            compare(child("fetchButton").enabled, data.enabled)
        }

        function test_fetchModelList() {
            helper.serve("/v1/models", 200,
                         JSON.stringify({ data: [{ id: "zeta" }, { id: "alpha" }, { id: "" }, { id: "Beta" }] }), 4, 80)
            openDialog(0)
            child("providerBox").currentIndex = 3
            child("baseUrlField").text = helper.serverUrl("/")
            child("apiKeyField").text = "sk-fetch"
            const box = child("modelBox")
            box.editText = "typed-model"
            const button = child("fetchButton")
            compare(button.text, "Fetch")
            mouseClick(button)
            tryCompare(button, "text", "Fetching…")
            verify(!button.enabled)
            tryCompare(settings, "fetchingModels", false)
            compare(settings.availableModels, ["Beta", "alpha", "zeta"])
            compare(button.text, "Fetch")
            compare(helper.lastHeader("/v1/models", "Authorization"), "Bearer sk-fetch")

            const status = child("fetchStatus")
            compare(status.text, "Loaded 3 models.")
            verify(Qt.colorEqual(status.color, Theme.success))
            // What the reader typed survives the list's arrival.
            compare(box.editText, "typed-model")
            compare(box.count, 3)

            // A failure shows in red and keeps the earlier list.
            helper.serve("/v1/models", 200, "not json at all")
            mouseClick(button)
            tryVerify(() => settings.modelsError.length > 0)
            verify(status.text.startsWith("Invalid JSON: "), status.text)
            verify(Qt.colorEqual(status.color, Theme.danger))
            compare(box.count, 3)

            // A refusal before any request.
            child("apiKeyField").text = ""
            settings.fetchModels("openai-compatible", helper.serverUrl("/"), "")
            compare(status.text, "Enter an API key first.")
        }

        function test_storedModelMissingFromListStillShows() {
            settings.model = "not-in-the-list"
            openDialog(0)
            const box = child("modelBox")
            compare(box.editText, "not-in-the-list")
            compare(box.currentIndex, -1)
            dialog.reject()
            settings.model = settings.availableModels.length > 0 ? settings.availableModels[0] : "alpha"
            openDialog(0)
            compare(box.editText, settings.model)
        }

        function test_translationEndpoint() {
            openDialog(0)
            child("providerBox").currentIndex = 3
            child("baseUrlField").text = helper.serverUrl("/main")
            child("modelBox").editText = "main-model"
            child("apiKeyField").text = "sk-main"
            child("pageList").currentIndex = 1
            const provider = child("translationProviderBox")
            const fetch = child("translationFetchButton")
            provider.currentIndex = 0
            child("translationModelBox").editText = ""
            child("translationBaseUrlField").text = ""
            child("translationApiKeyField").text = ""
            compare(provider.displayText, "Same as the main provider")
            compare(child("translationRunsOn").text, "Translation will run on: main-model")
            // Same endpoint as the main model: the main key serves it.
            verify(child("translationBaseUrlField").visible)
            compare(child("translationBaseUrlField").placeholderText, "Same as the main base URL")
            compare(child("translationApiKeyField").placeholderText, "Same as the main API key")
            verify(fetch.enabled)

            // Edits on the Model page reach this page before OK.
            child("providerBox").currentIndex = 1 // openai
            child("modelBox").editText = "gpt-main"
            compare(child("translationRunsOn").text, "Translation will run on: gpt-main")
            verify(!child("translationBaseUrlField").visible)
            compare(child("translationResolvedUrlLabel").text, settings.officialBaseUrl("openai"))

            // Pointed elsewhere without a key of its own, translation gets no key.
            provider.currentIndex = 4 // openai-compatible
            child("translationBaseUrlField").text = helper.serverUrl("/tr")
            verify(!fetch.enabled)
            child("translationApiKeyField").text = "sk-tr"
            verify(fetch.enabled)
            child("translationModelBox").editText = "tr-model"
            compare(child("translationRunsOn").text, "Translation will run on: tr-model")

            helper.serve("/tr/v1/models", 200, JSON.stringify({ data: [{ id: "small" }, { id: "fast" }] }))
            mouseClick(fetch)
            tryCompare(settings, "availableTranslationModels", ["fast", "small"])
            compare(helper.lastHeader("/tr/v1/models", "Authorization"), "Bearer sk-tr")
            compare(child("translationFetchStatus").text, "Loaded 2 models.")
            compare(child("translationModelBox").editText, "tr-model")

            child("targetLangField").text = " ja "
            child("concurrencyField").value = 5
            accept()
            compare(settings.translationProvider, "openai-compatible")
            compare(settings.translationModel, "tr-model")
            compare(settings.translationBaseUrl, helper.serverUrl("/tr"))
            compare(settings.translationApiKey, "sk-tr")
            compare(settings.targetLang, "ja")
            compare(settings.translationConcurrency, 5)

            // The translation key goes to the credential store, not the file.
            tryVerify(() => helper.key("llm/translationApiKey") === "sk-tr")
            const file = storedFile()
            compare(fileValue(file, "translation/provider"), "openai-compatible")
            compare(fileValue(file, "translation/model"), "tr-model")
            verify(helper.settingsFileText().indexOf("sk-tr") < 0)

            // "Same as the main provider" is stored as the empty code.
            openDialog(1)
            child("translationProviderBox").currentIndex = 0
            accept()
            compare(settings.translationProvider, "")
            compare(fileValue(storedFile(), "translation/provider"), "")
        }

        function test_cancelWritesNothing() {
            openDialog(0)
            accept() // settle anything a previous case left unsaved
            const before = helper.settingsFileText()
            const provider = settings.provider
            const temperature = settings.temperature
            const key = settings.apiKey

            openDialog(0)
            child("providerBox").currentIndex = (child("providerBox").currentIndex + 1) % 4
            child("modelBox").editText = "cancelled-model"
            child("apiKeyField").text = "sk-cancelled"
            child("tempSlider").value = 0.9
            child("pageList").currentIndex = 5
            child("autoSegmentBox").checked = !settings.autoSegment
            // Escape while typing in a field closes without writing.
            typeInto(child("grobidUrlField"), "http://127.0.0.1:1/cancelled")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)

            compare(helper.settingsFileText(), before)
            compare(settings.provider, provider)
            compare(settings.temperature, temperature)
            compare(settings.apiKey, key)
            verify(helper.key("llm/apiKey") !== "sk-cancelled")

            // Reopening shows the stored values again, on the page last showing.
            openDialog()
            compare(child("pageList").currentIndex, 5)
            compare(child("grobidUrlField").text, settings.grobidUrl)
            compare(child("autoSegmentBox").checked, settings.autoSegment)
            compare(child("modelBox").editText, settings.model)
            compare(child("apiKeyField").text, settings.apiKey)
            dialog.reject()
            compare(helper.settingsFileText(), before)
        }

        // Values the controls cannot show (from the account's synchronised
        // preferences or an older version) survive an OK that did not touch them.
        function test_okKeepsValuesOutsideTheControlsRange_data() {
            return [
                { tag: "high", synced: { "llm/temperature": 1.5, "llm/maxTokens": 200000, "llm/contextWindow": 3000000 },
                  shown: { tempSlider: 1, maxTokensField: 131072, contextWindowField: 2000000 } },
                { tag: "low", synced: { "llm/temperature": 0.2, "llm/maxTokens": 100, "llm/contextWindow": 500 },
                  shown: { tempSlider: 0.2, maxTokensField: 256, contextWindowField: 500 } },
            ]
        }

        function test_okKeepsValuesOutsideTheControlsRange(data) {
            helper.applySynced(data.synced)
            compare(settings.maxTokens, data.synced["llm/maxTokens"])
            openDialog(0)
            for (const name in data.shown)
                compare(child(name).value, data.shown[name], name)
            child("targetLangField").text = "fr"
            accept()
            compare(settings.targetLang, "fr")
            compare(settings.temperature, data.synced["llm/temperature"])
            compare(settings.maxTokens, data.synced["llm/maxTokens"])
            compare(settings.contextWindow, data.synced["llm/contextWindow"])
            const file = storedFile()
            for (const key in data.synced)
                compare(fileValue(file, key), data.synced[key], key)

            // A control the reader moves does write, clamped to its range.
            openDialog(0)
            child("maxTokensField").value = 4096
            accept()
            compare(settings.maxTokens, 4096)
        }

        // A provider this version does not know shows as stored, not as
        // another provider, and stays unless the reader picks another.
        function test_unknownProviderShowsAsStored() {
            settings.provider = "mistral-gateway"
            openDialog(0)
            const box = child("providerBox")
            compare(box.displayText, "mistral-gateway")
            compare(box.count, 5)
            accept()
            compare(settings.provider, "mistral-gateway")
            openDialog(0)
            box.currentIndex = 1
            box.currentIndex = 4
            accept()
            compare(settings.provider, "mistral-gateway")
            openDialog(0)
            box.currentIndex = 2
            accept()
            compare(settings.provider, "deepseek")
            openDialog(0)
            compare(box.count, 4)
            compare(box.displayText, "deepseek")
            accept()
        }

        function test_pageListAndKeys() {
            openDialog(0)
            const list = child("pageList")
            compare(list.count, 7)
            const titles = []
            for (let i = 0; i < list.count; ++i)
                titles.push(list.itemAtIndex(i).modelData)
            compare(titles, ["Model", "Translation", "Interpretation & chat", "Prompts", "Appearance", "Documents",
                             "Updates & privacy"])
            mouseClick(list.itemAtIndex(2))
            compare(list.currentIndex, 2)
            compare(child("pageStack").currentIndex, 2)
            compare(child("versionLabel").text, "v" + settings.appVersion)

            // PageDown pages the page showing ...
            list.currentIndex = 4
            const flick = dialog.currentFlickable()
            verify(flick)
            verify(flick.contentHeight > flick.height, "the Appearance page scrolls at this dialog height")
            dialog.contentItem.forceActiveFocus()
            keyClick(Qt.Key_PageDown)
            verify(flick.contentY > 0)
            keyClick(Qt.Key_Home)
            compare(flick.contentY, flick.originY)

            // ... and nothing on the Prompts page, whose editors fill it.
            list.currentIndex = 3
            compare(dialog.currentFlickable(), null)
            keyClick(Qt.Key_PageDown)
            compare(dialog.visible, true)
        }

        function test_sizeFollowsTheWindow() {
            compare(dialog.width, 820)
            compare(dialog.height, 620)
            root.height = 600
            compare(dialog.height, 552)
            root.height = 720
        }

        function test_everyChoicePersists() {
            openDialog(0)
            child("providerBox").currentIndex = 2 // deepseek
            child("modelBox").editText = "  deepseek-chat  "
            child("baseUrlField").text = "http://127.0.0.1:1/gw"
            child("apiKeyField").text = " sk-persist "
            child("tempSlider").value = 0.65
            child("maxTokensField").value = 4352
            child("contextWindowField").value = 65536
            child("toolBudgetField").value = 42
            child("targetLangField").text = " ja "
            child("concurrencyField").value = 7
            child("languageBox").currentIndex = 1 // en
            child("translationProviderBox").currentIndex = 2 // openai
            child("translationModelBox").editText = "gpt-small"
            child("translationBaseUrlField").text = "http://127.0.0.1:2/t"
            child("translationApiKeyField").text = "sk-persist-tr"
            child("analysisMaxTokensField").value = 16384
            child("analysisConcurrencyField").value = 6
            child("autoCheckBox").checked = false
            child("manifestUrlField").text = " http://127.0.0.1:3/m.json "
            child("crashOptInBox").checked = true
            child("sharePaperDataBox").checked = false
            child("autoSegmentBox").checked = true
            child("grobidEnabledBox").checked = false
            child("grobidUrlField").text = "http://127.0.0.1:8070"
            child("tocFontSizeField").value = 20
            child("summaryFontSizeField").value = 21
            child("paragraphFontSizeField").value = 22
            child("chatFontSizeField").value = 23
            child("chatSendKeyBox").currentIndex = 1
            child("chatInputHeightField").value = 120
            child("remoteModeBox").currentIndex = 2
            child("translationPromptEditor").text = "Translate into {{lang}}."
            child("tocPromptEditor").text = "TOC prompt"
            child("visionPromptEditor").text = "Vision prompt"
            child("chatPromptEditor").text = "Chat prompt"
            child("chatIncludeCheck").checked = true
            accept()
            tryCompare(settings, "keychainStatus", "API key saved to keyring.")
            tryVerify(() => helper.key("llm/translationApiKey") === "sk-persist-tr")

            const expected = {
                "llm/provider": ["provider", "deepseek"],
                "llm/model": ["model", "deepseek-chat"],
                "llm/baseUrl": ["baseUrl", "http://127.0.0.1:1/gw"],
                "llm/temperature": ["temperature", 0.65],
                "llm/maxTokens": ["maxTokens", 4352],
                "llm/contextWindow": ["contextWindow", 65536],
                "chat/toolBudget": ["toolBudget", 42],
                "translation/targetLang": ["targetLang", "ja"],
                "translation/concurrency": ["translationConcurrency", 7],
                "ui/language": ["uiLanguage", "en"],
                "translation/provider": ["translationProvider", "openai"],
                "translation/model": ["translationModel", "gpt-small"],
                "translation/baseUrl": ["translationBaseUrl", "http://127.0.0.1:2/t"],
                "analysis/maxTokens": ["analysisMaxTokens", 16384],
                "analysis/concurrency": ["analysisConcurrency", 6],
                "updates/autoCheck": ["autoCheckUpdates", false],
                "updates/manifestUrl": ["updateManifestUrl", "http://127.0.0.1:3/m.json"],
                "privacy/crashReportsOptIn": ["crashReportsOptIn", true],
                "paper/sharePaperData": ["sharePaperData", false],
                "paper/autoSegment": ["autoSegment", true],
                "grobid/enabled": ["grobidEnabled", false],
                "grobid/url": ["grobidUrl", "http://127.0.0.1:8070"],
                "fonts/toc": ["tocFontSize", 20],
                "fonts/summary": ["summaryFontSize", 21],
                "fonts/paragraph": ["paragraphFontSize", 22],
                "fonts/chat": ["chatFontSize", 23],
                "chat/sendKey": ["chatSendKey", "ctrl-enter"],
                "chat/inputHeight": ["chatInputHeight", 120],
                "ui/remoteMode": ["remoteMode", "off"],
                "prompts/translation": ["translationPrompt", "Translate into {{lang}}."],
                "prompts/toc": ["tocPrompt", "TOC prompt"],
                "prompts/vision": ["visionPrompt", "Vision prompt"],
                "prompts/chat": ["chatPrompt", "Chat prompt"],
                "chat/includePaperText": ["chatIncludePaperText", true],
            }
            const file = storedFile()
            const restarted = helper.restartedSettings()
            for (const key in expected) {
                const [property, value] = expected[key]
                compare(fileValue(file, key), value, key)
                compare(restarted[property], value, property)
            }
            compare(restarted.apiKey, "sk-persist")
            compare(restarted.translationApiKey, "sk-persist-tr")
            const text = helper.settingsFileText()
            verify(text.indexOf("sk-persist") < 0, "no key in the settings file")
            compare(fileValue(file, "llm/apiKey"), undefined)
        }
    }
}
