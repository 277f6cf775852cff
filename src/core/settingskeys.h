/*
 * Gives the options of the settings file one spelling each, so that writing and change tracking
 * agree on it. Settings::storedOptions pairs most of these constants with a member of Settings,
 * and the lists of changed keys hold copies of them; a QLatin1String owns no text, and the copies
 * stay valid because the constants point at literals. SyncedPreferences spells its keys out as
 * literals of its own, so a key renamed here has to be renamed there too, and values saved under
 * the old name are no longer found.
 */
#pragma once

#include <QLatin1String>

// Keys of the settings file, shared by the files that implement Settings.
namespace SettingsKey {
constexpr QLatin1String provider { "llm/provider" };
constexpr QLatin1String model { "llm/model" };
constexpr QLatin1String baseUrl { "llm/baseUrl" };
// Has no row in storedOptions, so save() does not write it; takeInUnseenFile passes a key newly
// found in plain text to storeApiKey.
constexpr QLatin1String apiKey { "llm/apiKey" };
constexpr QLatin1String temperature { "llm/temperature" };
constexpr QLatin1String maxTokens { "llm/maxTokens" };
constexpr QLatin1String contextWindow { "llm/contextWindow" };
constexpr QLatin1String toolBudget { "chat/toolBudget" };
constexpr QLatin1String targetLang { "translation/targetLang" };
constexpr QLatin1String uiLanguage { "ui/language" };
constexpr QLatin1String translationPrompt { "prompts/translation" };
constexpr QLatin1String tocPrompt { "prompts/toc" };
constexpr QLatin1String visionPrompt { "prompts/vision" };
constexpr QLatin1String chatPrompt { "prompts/chat" };
constexpr QLatin1String chatIncludePaperText { "chat/includePaperText" };
constexpr QLatin1String autoCheckUpdates { "updates/autoCheck" };
// Stored in this machine's file but not among the synced entries, unlike updates/autoCheck.
constexpr QLatin1String updateManifestUrl { "updates/manifestUrl" };
constexpr QLatin1String grobidEnabled { "grobid/enabled" };
constexpr QLatin1String grobidUrl { "grobid/url" };
constexpr QLatin1String grobidOtpKey { "grobid/otpKey" };
constexpr QLatin1String crashReportsOptIn { "privacy/crashReportsOptIn" };
constexpr QLatin1String autoSegment { "paper/autoSegment" };
constexpr QLatin1String sharePaperData { "paper/sharePaperData" };
constexpr QLatin1String translationConcurrency { "translation/concurrency" };
constexpr QLatin1String tocFontSize { "fonts/toc" };
constexpr QLatin1String summaryFontSize { "fonts/summary" };
constexpr QLatin1String paragraphFontSize { "fonts/paragraph" };
constexpr QLatin1String chatFontSize { "fonts/chat" };
constexpr QLatin1String remoteMode { "ui/remoteMode" };
constexpr QLatin1String chatSendKey { "chat/sendKey" };
constexpr QLatin1String chatInputHeight { "chat/inputHeight" };
// May be empty in a synced value, where llm/provider may not.
constexpr QLatin1String translationProvider { "translation/provider" };
constexpr QLatin1String translationModel { "translation/model" };
constexpr QLatin1String translationBaseUrl { "translation/baseUrl" };
constexpr QLatin1String analysisMaxTokens { "analysis/maxTokens" };
constexpr QLatin1String analysisConcurrency { "analysis/concurrency" };
// Credential-store entry of the translation key (the main key shares "llm/apiKey").
constexpr QLatin1String translationApiKey { "llm/translationApiKey" };
// Keys of a separate interpretation endpoint that no longer exists.
constexpr QLatin1String retiredAnalysisKeys[]
    = { QLatin1String("analysis/provider"), QLatin1String("analysis/model"), QLatin1String("analysis/baseUrl") };
} // namespace SettingsKey
