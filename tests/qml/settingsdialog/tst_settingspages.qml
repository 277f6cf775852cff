import QtQuick
import QtQuick.Controls
import QtTest
import Vellora

// The interpretation, prompts, appearance, documents and updates pages.
Item {
    id: root
    width: 1000
    height: 720

    SettingsDialog {
        id: dialog
    }

    // A screen whose text is in the translation catalogue.
    QuitTasksDialog {
        id: quitDialog
    }

    // Standard buttons take their texts from Qt's own catalogue.
    AppDialog {
        id: buttonsDialog
        standardButtons: Dialog.Ok | Dialog.Cancel | Dialog.Save | Dialog.Open | Dialog.Close
    }

    TestCase {
        id: testCase
        name: "SettingsPages"
        when: windowShown

        // Another test runner scanning the folder tree has no helper: every
        // case skips there.
        readonly property bool hasHelper: typeof helper !== "undefined"

        readonly property var editors: ["translationPromptEditor", "tocPromptEditor", "visionPromptEditor",
                                        "chatPromptEditor"]
        readonly property var promptProperties: ["translationPrompt", "tocPrompt", "visionPrompt", "chatPrompt"]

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

        function inEditor(editor, name) {
            const found = findChild(child(editor), name)
            verify(found, editor + "/" + name)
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

        function test_builtInPromptsShowAndStoreEmpty() {
            for (const name of promptProperties)
                settings[name] = ""
            openDialog(3)
            for (const name of editors) {
                const editor = child(name)
                verify(editor.defaultText.length > 0, name)
                compare(editor.text, editor.defaultText, name)
                compare(inEditor(name, "promptState").text, "This is the built-in prompt.")
                verify(!inEditor(name, "restoreButton").enabled, name)
            }
            compare(child("translationPromptEditor").defaultText, translation.defaultSystemPrompt)
            compare(child("tocPromptEditor").defaultText, toc.defaultSystemPrompt)
            compare(child("visionPromptEditor").defaultText, vision.defaultSystemPrompt)
            compare(child("chatPromptEditor").defaultText, chat.defaultSystemPrompt)
            accept()
            for (const name of promptProperties)
                compare(settings[name], "", name)

            // A stored prompt that equals the built-in text is stored empty once edited back to it.
            settings.tocPrompt = toc.defaultSystemPrompt + " "
            openDialog(3)
            child("promptTabs").currentIndex = 1
            const editor = child("tocPromptEditor")
            compare(editor.text, editor.defaultText + " ")
            mouseClick(inEditor("tocPromptEditor", "restoreButton"))
            accept()
            compare(settings.tocPrompt, "")
        }

        function test_editAndRestorePrompt() {
            settings.tocPrompt = ""
            openDialog(3)
            const tabs = child("promptTabs")
            tabs.currentIndex = 1
            const editor = child("tocPromptEditor")
            verify(editor.visible)
            const area = inEditor("tocPromptEditor", "promptArea")
            area.forceActiveFocus()
            area.cursorPosition = area.length
            keyClick(Qt.Key_X)
            compare(editor.text, editor.defaultText + "x")
            compare(inEditor("tocPromptEditor", "promptState").text, "Edited — the built-in prompt is no longer used.")
            const restore = inEditor("tocPromptEditor", "restoreButton")
            verify(restore.enabled)
            accept()
            compare(settings.tocPrompt, toc.defaultSystemPrompt + "x")

            openDialog()
            // The prompt tab survives closing.
            compare(child("promptTabs").currentIndex, 1)
            compare(child("tocPromptEditor").text, toc.defaultSystemPrompt + "x")
            mouseClick(restore)
            compare(child("tocPromptEditor").text, toc.defaultSystemPrompt)
            verify(!restore.enabled)
            compare(settings.tocPrompt, toc.defaultSystemPrompt + "x") // nothing before OK
            accept()
            compare(settings.tocPrompt, "")
        }

        function test_emptiedPromptMeansBuiltIn() {
            settings.visionPrompt = "Describe the figures."
            openDialog(3)
            child("promptTabs").currentIndex = 2
            compare(child("visionPromptEditor").text, "Describe the figures.")
            child("visionPromptEditor").text = ""
            const area = inEditor("visionPromptEditor", "promptArea")
            compare(area.placeholderText, "(empty ⇒ built-in default applies on next request)")
            compare(inEditor("visionPromptEditor", "promptState").text, "Edited — the built-in prompt is no longer used.")
            accept()
            compare(settings.visionPrompt, "")
            openDialog(3)
            compare(child("visionPromptEditor").text, vision.defaultSystemPrompt)
        }

        function test_chatTabHoldsTheIncludeCheck() {
            settings.chatIncludePaperText = false
            openDialog(3)
            child("promptTabs").currentIndex = 3
            const check = child("chatIncludeCheck")
            verify(check.visible)
            compare(check.text, "Append full paper text to the chat system prompt (truncated to ≈70% of the configured context window)")
            mouseClick(check)
            verify(check.checked)
            accept()
            compare(settings.chatIncludePaperText, true)
        }

        function test_choiceListsFallBackToTheFirstEntry() {
            settings.chatSendKey = "shift-enter" // stored as "enter"
            settings.uiLanguage = "de"
            settings.remoteMode = "sometimes" // stored as "auto"
            openDialog(2)
            compare(child("chatSendKeyBox").displayText, "Enter sends (Shift+Enter = newline)")
            child("pageList").currentIndex = 4
            compare(child("languageBox").displayText, "System default")
            compare(child("remoteModeBox").displayText, "Automatic (detect a remote desktop)")
            compare(child("remoteActiveHint").visible, settings.remoteRenderingActive)
            accept()
            compare(settings.uiLanguage, "de")

            openDialog(2)
            child("chatSendKeyBox").currentIndex = 1
            child("pageList").currentIndex = 4
            child("remoteModeBox").currentIndex = 1
            accept()
            compare(settings.chatSendKey, "ctrl-enter")
            compare(settings.remoteMode, "on")
            openDialog(2)
            compare(child("chatSendKeyBox").displayText, "Ctrl+Enter sends (Enter = newline)")
            child("pageList").currentIndex = 4
            compare(child("remoteModeBox").displayText, "Always")
        }

        function test_languageSwitchRetranslates() {
            settings.uiLanguage = "en"
            // Option lists after the language box are retranslated while OK
            // writes; their untouched choices must survive that.
            settings.translationProvider = "deepseek"
            settings.chatSendKey = "ctrl-enter"
            settings.remoteMode = "off"
            compare(quitDialog.title, "Work is still running")
            openDialog(4)
            const box = child("languageBox")
            compare(box.displayText, "English")
            box.currentIndex = 2
            compare(box.displayText, "中文 (Simplified)")
            accept()
            compare(settings.uiLanguage, "zh_CN")
            compare(helper.storedValue("ui/language"), "zh_CN")
            tryCompare(quitDialog, "title", "仍有任务在运行")
            const buttons = [[Dialog.Ok, "确定"], [Dialog.Cancel, "取消"], [Dialog.Save, "保存"],
                             [Dialog.Open, "打开"], [Dialog.Close, "关闭"]]
            const shows = (button, text) => {
                const shown = buttonsDialog.standardButton(button)
                return !!shown && shown.text === text
            }
            for (const [button, text] of buttons)
                tryVerify(() => shows(button, text), 2000, text)
            compare(settings.translationProvider, "deepseek")
            compare(settings.chatSendKey, "ctrl-enter")
            compare(settings.remoteMode, "off")

            openDialog(4)
            compare(child("languageBox").currentIndex, 2)
            child("languageBox").currentIndex = 1
            accept()
            compare(settings.uiLanguage, "en")
            tryCompare(quitDialog, "title", "Work is still running")
            tryVerify(() => shows(Dialog.Cancel, "Cancel"), 2000, "Cancel")
        }

        function test_interpretationAndChatFields() {
            openDialog(2)
            const tokens = child("analysisMaxTokensField")
            compare(tokens.from, 512)
            compare(tokens.to, 131072)
            compare(tokens.stepSize, 512)
            tokens.value = 9216
            child("analysisConcurrencyField").value = 3
            child("chatInputHeightField").value = 104
            child("toolBudgetField").value = 12
            accept()
            compare(settings.analysisMaxTokens, 9216)
            compare(settings.analysisConcurrency, 3)
            compare(settings.chatInputHeight, 104)
            compare(settings.toolBudget, 12)
        }

        function test_grobidUrlWrittenWhileDisabled() {
            settings.grobidEnabled = true
            openDialog(5)
            const field = child("grobidUrlField")
            compare(field.placeholderText, helper.builtInGrobidUrl())
            verify(field.enabled)
            mouseClick(child("grobidEnabledBox"))
            verify(!field.enabled)
            field.text = "  http://127.0.0.1:8070/grobid  "
            accept()
            compare(settings.grobidEnabled, false)
            compare(settings.grobidUrl, "http://127.0.0.1:8070/grobid")
        }

        // The SHA-256 of the installer that helper.serveDownload(path, 20000, ...) serves.
        readonly property string servedInstallerSha256: "42e8bc96b8eec8c4e5d503483ba0cb843ce95243c8ca8575ffc69cd25d12c61c"

        function manifest(version, downloadPath) {
            const platforms = downloadPath ? { "windows-x64": { downloadUrl: helper.serverUrl(downloadPath),
                                                                sha256: servedInstallerSha256 } } : {}
            return JSON.stringify({ latestVersion: version, releaseDate: "2026-12-01", platforms: platforms })
        }

        function test_checkNowUsesTheStoredAddress() {
            settings.updateManifestUrl = helper.serverUrl("/manifest.json")
            helper.serve("/manifest.json", 200, manifest("9.0.0", "/setup.exe"), 3, 80)
            openDialog(6)
            const field = child("manifestUrlField")
            compare(field.placeholderText, helper.builtInManifestUrl())
            compare(field.text, helper.serverUrl("/manifest.json"))
            field.text = helper.serverUrl("/unsaved.json")
            const button = child("checkNowButton")
            compare(button.text, "Check now")
            mouseClick(button)
            tryCompare(button, "text", "Checking…")
            verify(!button.enabled)
            tryCompare(button, "text", "Check now")
            compare(helper.requestCount("/manifest.json"), 1)
            compare(helper.requestCount("/unsaved.json"), 0)
            compare(child("statusLabel").text, "v9.0.0 is available.")
            verify(Qt.colorEqual(child("statusLabel").color, Theme.dimText))
            const update = child("updateButton")
            verify(update.visible)
            compare(update.text, "Update to v9.0.0")
            // The check acted at once; Cancel does not store the typed address.
            dialog.reject()
            compare(settings.updateManifestUrl, helper.serverUrl("/manifest.json"))
            compare(updates.latestVersion, "9.0.0")
        }

        function test_checkResult_data() {
            return [
                { tag: "latest", body: manifest(settings.appVersion, ""),
                  text: "You're on the latest version (v" + settings.appVersion + ").", failed: false, button: false },
                { tag: "not json", body: "<html>", text: "Update check failed: Manifest is not valid JSON: ",
                  failed: true, button: false },
                { tag: "no version", body: JSON.stringify({ releaseDate: "x" }),
                  text: "Update check failed: Manifest is missing latestVersion.", failed: true, button: false },
            ]
        }

        function test_checkResult(data) {
            settings.updateManifestUrl = helper.serverUrl("/result.json")
            helper.serve("/result.json", 200, data.body)
            openDialog(6)
            const before = helper.requestCount("/result.json")
            mouseClick(child("checkNowButton"))
            tryVerify(() => helper.requestCount("/result.json") === before + 1 && !updates.checking)
            const label = child("statusLabel")
            verify(label.text.startsWith(data.text), label.text)
            verify(Qt.colorEqual(label.color, data.failed ? Theme.danger : Theme.dimText))
            compare(child("updateButton").visible, data.button)
        }

        function test_downloadFromTheDialog() {
            settings.updateManifestUrl = helper.serverUrl("/download-manifest.json")
            helper.serve("/download-manifest.json", 200, manifest("9.1.0", "/setup-9.1.0.exe"))
            helper.serveDownload("/setup-9.1.0.exe", 20000, 120)
            openDialog(6)
            mouseClick(child("checkNowButton"))
            tryCompare(child("statusLabel"), "text", "v9.1.0 is available.")
            const update = child("updateButton")
            verify(update.visible)
            mouseClick(update)
            tryVerify(() => /^Downloading… [1-9][0-9]?%$/.test(update.text), 5000, update.text)
            verify(!update.enabled)
            // The hand-off is refused in this test: the reason shows and the button goes.
            tryVerify(() => helper.launchedInstaller().length > 0, 10000)
            verify(helper.launchedInstaller().endsWith("Vellora-Setup-9.1.0.exe"), helper.launchedInstaller())
            tryCompare(child("statusLabel"), "text",
                       "Update check failed: Installer hand-off is disabled in this test.")
            verify(!update.visible)
        }
    }
}
