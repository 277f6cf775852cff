import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The credential store answers after the dialog opened: the keys it
// delivers show in untouched fields and are never erased by OK, while a key
// the reader typed meanwhile wins. No key shows in clear anywhere.
Item {
    id: root
    width: 1000
    height: 720

    SettingsDialog {
        id: dialog
    }

    TestCase {
        id: testCase
        name: "KeyDelivery"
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
            failOnWarning(/sk-late|sk-typed/)
        }

        function child(name) {
            const found = findChild(dialog.contentItem, name)
            verify(found, name)
            return found
        }

        // Every text shown by a plain label or button in the dialog.
        function shownTexts(item, out) {
            if (!item)
                return out
            if (item.text !== undefined && item.echoMode === undefined && typeof item.text === "string")
                out.push(item.text)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                shownTexts(kids[i], out)
            return out
        }

        function test_keysDeliveredWhileOpen() {
            helper.seedKey("llm/apiKey", "sk-late-main")
            helper.seedKey("llm/translationApiKey", "sk-late-translation")
            compare(settings.apiKey, "")
            compare(settings.keychainStatus, "")

            dialog.open()
            tryCompare(dialog, "opened", true)
            const mainKey = child("apiKeyField")
            const translationKey = child("translationApiKeyField")
            compare(mainKey.text, "")
            verify(child("emptyKeyWarning").visible)
            // The reader types a translation key before the store answers.
            translationKey.text = "sk-typed-translation"

            helper.releaseKeyReads()
            tryCompare(settings, "apiKey", "sk-late-main")
            tryCompare(settings, "keychainStatus", "API key loaded from keyring.")
            tryCompare(settings, "translationApiKey", "sk-late-translation")
            compare(mainKey.text, "sk-late-main")
            verify(!child("emptyKeyWarning").visible)
            compare(translationKey.text, "sk-typed-translation")
            compare(child("keychainStatusLabel").text, "API key loaded from keyring.")

            // No record beside the key says which endpoint it was saved for:
            // it goes nowhere, not even to the provider shown, until she says so.
            verify(settings.apiKeyNeedsConfirmation)
            verify(!settings.isConfigured)
            verify(child("keyEndpointNotice").visible)
            compare(child("keyEndpointNotice").text,
                    "This computer has no record of the endpoint this API key was saved for (it was saved by an earlier version, or the record was lost). It is not sent anywhere until you confirm that it is meant for the endpoint shown here.")
            compare(child("confirmKeyEndpointButton").text, "Use my key with this endpoint")
            child("fetchButton").clicked()
            verify(!settings.fetchingModels)
            compare(settings.modelsError,
                    "Your API key is not sent to this endpoint until you confirm it is meant for it, under the key on the Model page.")

            // Masked everywhere; no label carries a key.
            compare(mainKey.echoMode, TextInput.Password)
            compare(translationKey.echoMode, TextInput.Password)
            verify(mainKey.displayText.indexOf("sk-late") < 0)
            for (const text of shownTexts(dialog.contentItem, []))
                verify(text.indexOf("sk-late") < 0 && text.indexOf("sk-typed") < 0, text)

            dialog.accept()
            tryCompare(dialog, "visible", false)
            compare(settings.apiKey, "sk-late-main")
            compare(settings.translationApiKey, "sk-typed-translation")
            tryVerify(() => helper.key("llm/translationApiKey") === "sk-typed-translation")
            verify(helper.hasKey("llm/apiKey"))
            compare(helper.key("llm/apiKey"), "sk-late-main")
            verify(helper.settingsFileText().indexOf("sk-late") < 0)
            verify(helper.settingsFileText().indexOf("sk-typed") < 0)
        }
    }
}
