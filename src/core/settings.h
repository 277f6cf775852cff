#pragma once

#include "core/livenotice.h"
#include "core/modelcatalog.h"
#include "core/secretstore.h"
#include "core/seenfile.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <tuple>

class ModelListFetch;

// Built-in endpoint addresses, kept together so the defaults live in one place.
namespace VelloraEndpoints {
// Default of "server/url": the account server.
inline constexpr QLatin1String defaultServerUrl { "https://vellora.orvane.app" };
// Default of "grobid/url": the GROBID service on the account server's host.
inline constexpr QLatin1String defaultGrobidUrl { "https://vellora.orvane.app/grobid" };
// Default of "grobid/otpKey": the key of the one-time codes that identify the
// program to the hosted GROBID service. Its 40 ASCII characters are the
// HMAC-SHA1 key as they stand (they are not decoded from hexadecimal).
inline constexpr QLatin1String defaultGrobidOtpKey { "7d4e1a9c35b08f62e4d71c9a0b3f58e26a1d94c7" };
// A stored update-manifest address containing this host is stale and is cleared at load.
inline constexpr QLatin1String retiredManifestHost { "updates.vellora-legacy.orvane.app" };
} // namespace VelloraEndpoints

// The one configuration object: the user's options mirrored in the settings
// file, the two API keys kept in the credential store, and the configuration
// generation that tells model-client holders to rebuild their client.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool apiKeyNeedsConfirmation READ apiKeyNeedsConfirmation NOTIFY apiKeyBindingChanged)
    Q_PROPERTY(QString apiKeyBoundTo READ apiKeyBoundTo NOTIFY apiKeyBindingChanged)
    Q_PROPERTY(
        bool translationApiKeyNeedsConfirmation READ translationApiKeyNeedsConfirmation NOTIFY apiKeyBindingChanged)
    Q_PROPERTY(QString translationApiKeyBoundTo READ translationApiKeyBoundTo NOTIFY apiKeyBindingChanged)
    Q_PROPERTY(double temperature READ temperature WRITE setTemperature NOTIFY temperatureChanged)
    Q_PROPERTY(int maxTokens READ maxTokens WRITE setMaxTokens NOTIFY maxTokensChanged)
    Q_PROPERTY(int contextWindow READ contextWindow WRITE setContextWindow NOTIFY contextWindowChanged)
    Q_PROPERTY(int toolBudget READ toolBudget WRITE setToolBudget NOTIFY toolBudgetChanged)
    Q_PROPERTY(QString targetLang READ targetLang WRITE setTargetLang NOTIFY targetLangChanged)
    Q_PROPERTY(QString uiLanguage READ uiLanguage WRITE setUiLanguage NOTIFY uiLanguageChanged)
    Q_PROPERTY(bool autoCheckUpdates READ autoCheckUpdates WRITE setAutoCheckUpdates NOTIFY autoCheckUpdatesChanged)
    Q_PROPERTY(
        QString updateManifestUrl READ updateManifestUrl WRITE setUpdateManifestUrl NOTIFY updateManifestUrlChanged)
    Q_PROPERTY(bool crashReportsOptIn READ crashReportsOptIn WRITE setCrashReportsOptIn NOTIFY crashReportsOptInChanged)
    Q_PROPERTY(bool grobidEnabled READ grobidEnabled WRITE setGrobidEnabled NOTIFY grobidEnabledChanged)
    Q_PROPERTY(QString grobidUrl READ grobidUrl WRITE setGrobidUrl NOTIFY grobidUrlChanged)
    Q_PROPERTY(bool autoSegment READ autoSegment WRITE setAutoSegment NOTIFY autoSegmentChanged)
    Q_PROPERTY(bool sharePaperData READ sharePaperData WRITE setSharePaperData NOTIFY sharePaperDataChanged)
    Q_PROPERTY(int translationConcurrency READ translationConcurrency WRITE setTranslationConcurrency NOTIFY
            translationConcurrencyChanged)
    Q_PROPERTY(int tocFontSize READ tocFontSize WRITE setTocFontSize NOTIFY tocFontSizeChanged)
    Q_PROPERTY(int summaryFontSize READ summaryFontSize WRITE setSummaryFontSize NOTIFY summaryFontSizeChanged)
    Q_PROPERTY(int paragraphFontSize READ paragraphFontSize WRITE setParagraphFontSize NOTIFY paragraphFontSizeChanged)
    Q_PROPERTY(int chatFontSize READ chatFontSize WRITE setChatFontSize NOTIFY chatFontSizeChanged)
    Q_PROPERTY(
        QString translationPrompt READ translationPrompt WRITE setTranslationPrompt NOTIFY translationPromptChanged)
    Q_PROPERTY(QString tocPrompt READ tocPrompt WRITE setTocPrompt NOTIFY tocPromptChanged)
    Q_PROPERTY(QString visionPrompt READ visionPrompt WRITE setVisionPrompt NOTIFY visionPromptChanged)
    Q_PROPERTY(QString chatPrompt READ chatPrompt WRITE setChatPrompt NOTIFY chatPromptChanged)
    Q_PROPERTY(bool chatIncludePaperText READ chatIncludePaperText WRITE setChatIncludePaperText NOTIFY
            chatIncludePaperTextChanged)
    Q_PROPERTY(QString remoteMode READ remoteMode WRITE setRemoteMode NOTIFY remoteModeChanged)
    Q_PROPERTY(bool remoteRenderingActive READ remoteRenderingActive CONSTANT)
    Q_PROPERTY(QString chatSendKey READ chatSendKey WRITE setChatSendKey NOTIFY chatSendKeyChanged)
    Q_PROPERTY(int chatInputHeight READ chatInputHeight WRITE setChatInputHeight NOTIFY chatInputHeightChanged)
    Q_PROPERTY(QString translationProvider READ translationProvider WRITE setTranslationProvider NOTIFY
            translationConfigChanged)
    Q_PROPERTY(QString translationModel READ translationModel WRITE setTranslationModel NOTIFY translationConfigChanged)
    Q_PROPERTY(
        QString translationBaseUrl READ translationBaseUrl WRITE setTranslationBaseUrl NOTIFY translationConfigChanged)
    Q_PROPERTY(
        QString translationApiKey READ translationApiKey WRITE setTranslationApiKey NOTIFY translationConfigChanged)
    Q_PROPERTY(int analysisMaxTokens READ analysisMaxTokens WRITE setAnalysisMaxTokens NOTIFY analysisConfigChanged)
    Q_PROPERTY(
        int analysisConcurrency READ analysisConcurrency WRITE setAnalysisConcurrency NOTIFY analysisConfigChanged)

    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY configurationChanged)
    Q_PROPERTY(QString translationModelInUse READ translationModelInUse NOTIFY translationConfigChanged)
    Q_PROPERTY(bool translationOverridden READ translationOverridden NOTIFY translationConfigChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool fetchingModels READ fetchingModels NOTIFY fetchingModelsChanged)
    Q_PROPERTY(QString modelsError READ modelsError NOTIFY modelsErrorChanged)
    Q_PROPERTY(
        QStringList availableTranslationModels READ availableTranslationModels NOTIFY availableTranslationModelsChanged)
    Q_PROPERTY(bool fetchingTranslationModels READ fetchingTranslationModels NOTIFY fetchingTranslationModelsChanged)
    Q_PROPERTY(QString translationModelsError READ translationModelsError NOTIFY translationModelsErrorChanged)
    Q_PROPERTY(QString keychainStatus READ keychainStatus NOTIFY keychainStatusChanged)
    // While the settings file takes no writes: which file, why, and what to do.
    Q_PROPERTY(QString fileNotice READ fileNotice NOTIFY fileNoticeChanged)

public:
    explicit Settings(QObject *parent = nullptr);
    ~Settings() override;

    QString provider() const { return m_provider; }
    void setProvider(const QString &value);
    QString model() const { return m_model; }
    void setModel(const QString &value);
    QString baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &value);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &value);

    // Each stored API key is bound to the provider and origin (scheme, host,
    // port) it was typed or confirmed for, by a record kept with the key in
    // the credential store. Whatever the settings file names, a key goes to
    // no other endpoint until the user types a key for it or confirms that
    // this one is meant for it; a key without a record (stored by an older
    // version, or its record lost) waits for that too. Each key is
    // confirmed alone, where its own endpoint is shown.
    bool apiKeyNeedsConfirmation() const;
    bool translationApiKeyNeedsConfirmation() const;
    // Where each key may go, as the user reads it; empty when not on record.
    QString apiKeyBoundTo() const;
    QString translationApiKeyBoundTo() const;
    Q_INVOKABLE void confirmApiKeyEndpoint();
    Q_INVOKABLE void confirmTranslationApiKeyEndpoint();
    // Whether key, when it is one of the stored keys, is kept back from the
    // endpoint of provider and baseUrl; a key not stored is the user's own
    // for whatever endpoint she shows it with.
    Q_INVOKABLE bool keyHeldBackFrom(const QString &key, const QString &provider, const QString &baseUrl) const;
    double temperature() const { return m_temperature; }
    void setTemperature(double value);
    int maxTokens() const { return m_maxTokens; }
    void setMaxTokens(int value);
    int contextWindow() const { return m_contextWindow; }
    void setContextWindow(int value);
    int toolBudget() const { return m_toolBudget; }
    void setToolBudget(int value);
    QString targetLang() const { return m_targetLang; }
    void setTargetLang(const QString &value);
    QString uiLanguage() const { return m_uiLanguage; }
    void setUiLanguage(const QString &value);
    bool autoCheckUpdates() const { return m_autoCheckUpdates; }
    void setAutoCheckUpdates(bool value);
    QString updateManifestUrl() const { return m_updateManifestUrl; }
    void setUpdateManifestUrl(const QString &value);
    bool crashReportsOptIn() const { return m_crashReportsOptIn; }
    void setCrashReportsOptIn(bool value);
    bool grobidEnabled() const { return m_grobidEnabled; }
    void setGrobidEnabled(bool value);
    QString grobidUrl() const { return m_grobidUrl; }
    void setGrobidUrl(const QString &value);
    // Read from the store at every call; an empty value gives the default.
    QString grobidOtpKey() const;
    bool autoSegment() const { return m_autoSegment; }
    void setAutoSegment(bool value);
    bool sharePaperData() const { return m_sharePaperData; }
    void setSharePaperData(bool value);
    int translationConcurrency() const { return m_translationConcurrency; }
    void setTranslationConcurrency(int value);
    int tocFontSize() const { return m_tocFontSize; }
    void setTocFontSize(int value);
    int summaryFontSize() const { return m_summaryFontSize; }
    void setSummaryFontSize(int value);
    int paragraphFontSize() const { return m_paragraphFontSize; }
    void setParagraphFontSize(int value);
    int chatFontSize() const { return m_chatFontSize; }
    void setChatFontSize(int value);
    QString translationPrompt() const { return m_translationPrompt; }
    void setTranslationPrompt(const QString &value);
    QString tocPrompt() const { return m_tocPrompt; }
    void setTocPrompt(const QString &value);
    QString visionPrompt() const { return m_visionPrompt; }
    void setVisionPrompt(const QString &value);
    QString chatPrompt() const { return m_chatPrompt; }
    void setChatPrompt(const QString &value);
    bool chatIncludePaperText() const { return m_chatIncludePaperText; }
    void setChatIncludePaperText(bool value);
    QString remoteMode() const { return m_remoteMode; }
    void setRemoteMode(const QString &value);
    bool remoteRenderingActive() const { return m_remoteRenderingActive; }
    // Start-up records once, right after construction, whether this run renders in software.
    void setRemoteRenderingActive(bool active) { m_remoteRenderingActive = active; }
    QString chatSendKey() const { return m_chatSendKey; }
    void setChatSendKey(const QString &value);
    int chatInputHeight() const { return m_chatInputHeight; }
    void setChatInputHeight(int value);
    QString translationProvider() const { return m_translationProvider; }
    void setTranslationProvider(const QString &value);
    QString translationModel() const { return m_translationModel; }
    void setTranslationModel(const QString &value);
    QString translationBaseUrl() const { return m_translationBaseUrl; }
    void setTranslationBaseUrl(const QString &value);
    QString translationApiKey() const { return m_translationApiKey; }
    void setTranslationApiKey(const QString &value);
    int analysisMaxTokens() const { return m_analysisMaxTokens; }
    void setAnalysisMaxTokens(int value);
    int analysisConcurrency() const { return m_analysisConcurrency; }
    void setAnalysisConcurrency(int value);

    bool isConfigured() const;
    QString translationModelInUse() const;
    bool translationOverridden() const;
    static QString appVersion();

    QStringList availableModels() const;
    bool fetchingModels() const;
    QString modelsError() const;
    QStringList availableTranslationModels() const;
    bool fetchingTranslationModels() const;
    QString translationModelsError() const;

    QString keychainStatus() const { return m_keychainStatus; }
    QString fileNotice() const { return m_fileNotice.text(); }

    // Model providers (rules in ModelCatalog).
    Q_INVOKABLE QString officialBaseUrl(const QString &provider) const;
    Q_INVOKABLE bool providerTakesCustomUrl(const QString &provider) const;
    Q_INVOKABLE QString resolveBaseUrl(const QString &provider, const QString &customUrl) const;
    // Where translation would run with these options, as "provider", "model",
    // "baseUrl" and "apiKey"; lets the settings dialog show it before saving.
    Q_INVOKABLE QVariantMap resolveTranslationConfig(const QString &transProvider, const QString &transModel,
        const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
        const QString &mainBaseUrl, const QString &mainApiKey) const;
    static ResolvedEndpoint resolveTranslation(const QString &transProvider, const QString &transModel,
        const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
        const QString &mainBaseUrl, const QString &mainApiKey);

    // Where the main (or the translation) configuration sends model requests
    // as it stands now; LlmClientFactory makes a client for it.
    ResolvedEndpoint mainEndpoint() const;
    ResolvedEndpoint translationEndpoint() const;

    // Fill availableModels / availableTranslationModels from the endpoint's
    // model list; a fetch of the same kind still running is abandoned.
    // A stored key goes only to its own endpoint, unless confirmed says the
    // user has just confirmed on the page that it is meant for this one.
    Q_INVOKABLE void fetchModels(
        const QString &provider, const QString &baseUrl, const QString &apiKey, bool confirmed = false);
    Q_INVOKABLE void fetchTranslationModels(
        const QString &provider, const QString &baseUrl, const QString &apiKey, bool confirmed = false);

    // Preferences that follow the account (the rules live in
    // SyncedPreferences).
    static QStringList syncableKeys();
    static QJsonObject syncableDefaults();
    QJsonObject syncableValues() const;
    void applySyncable(const QJsonObject &prefs);

    // At the quit: a settings file that no longer holds her settings (cut
    // short or emptied by another program) while this run holds them gets
    // them back, what it held kept beside it. A change would have done so;
    // this is for a run that ends without one.
    void putBackLostFile();

    // Moves on with every change of the main or translation endpoint; model
    // client holders rebuild their client when it differs from their last build.
    int configGeneration() const { return m_configGeneration; }

Q_SIGNALS:
    void providerChanged();
    void modelChanged();
    void baseUrlChanged();
    void apiKeyChanged();
    void apiKeyBindingChanged();
    void temperatureChanged();
    void maxTokensChanged();
    void contextWindowChanged();
    void toolBudgetChanged();
    void targetLangChanged();
    void uiLanguageChanged();
    void configurationChanged();
    void autoCheckUpdatesChanged();
    void updateManifestUrlChanged();
    void crashReportsOptInChanged();
    void grobidEnabledChanged();
    void grobidUrlChanged();
    void autoSegmentChanged();
    void sharePaperDataChanged();
    void translationConcurrencyChanged();
    void tocFontSizeChanged();
    void summaryFontSizeChanged();
    void paragraphFontSizeChanged();
    void chatFontSizeChanged();
    void translationPromptChanged();
    void tocPromptChanged();
    void visionPromptChanged();
    void chatPromptChanged();
    void chatIncludePaperTextChanged();
    void remoteModeChanged();
    void chatSendKeyChanged();
    void chatInputHeightChanged();
    void analysisConfigChanged();
    void translationConfigChanged();
    void availableModelsChanged();
    void fetchingModelsChanged();
    void modelsErrorChanged();
    void availableTranslationModelsChanged();
    void fetchingTranslationModelsChanged();
    void translationModelsErrorChanged();
    void keychainStatusChanged();
    void layoutPresetsChanged();
    void fileNoticeChanged();

private:
    enum class Endpoint : bool { Unchanged, Changed };
    void connectModelFetches();

    // An option kept in the settings file: its key and the member holding it.
    struct StoredOption;
    static const QList<StoredOption> &storedOptions();
    QVariant storedValue(QLatin1String key) const;
    void restoreStored(QLatin1String key, const QVariant &value);

    void load();
    // Writes the options this run changed since its last write onto the
    // settings file as it is on disk now: what changed there meanwhile
    // stands, unless this run changed the same option since. A file this run
    // never saw (a drive mounted after the start) is taken in first.
    void save();
    // Records that this run changed the option held in member; the next
    // save that reaches the file writes it.
    void noteChanged(const void *member);
    // Reads a settings file that turned up after the start into the options
    // this run did not change, and says so when that changed any of them.
    void takeInUnseenFile();
    // Emits the signals of every property that reads otherwise than in
    // before (read by propertyValues()); answers whether any did.
    QVariantList propertyValues() const;
    bool announceChangesSince(const QVariantList &before);
    // Stores an accepted change: moves the generation for endpoint options,
    // then writes the file. Returns false (and does nothing) for an equal value.
    template<typename T> bool commit(T &member, const T &value, Endpoint endpoint = Endpoint::Unchanged);

    // A handler that passes the answer on only while its job is the key's newest.
    template<typename Answer>
    std::function<void(const Answer &)> newestJobOnly(int &serial, void (Settings::*handler)(const Answer &));
    void readApiKeyFromStore();
    void readTranslationApiKeyFromStore();
    void storeApiKey(const QString &text);
    void storeTranslationApiKey(const QString &text);
    void deleteApiKeyFromStore();
    void deleteTranslationApiKeyFromStore();
    void onApiKeyRead(const SecretStore::BoundReply &bound);
    void onTranslationApiKeyRead(const SecretStore::BoundReply &bound);
    void onApiKeyStored(const SecretStore::Reply &reply);
    void onTranslationApiKeyStored(const SecretStore::Reply &reply);
    void onApiKeyDeleted(const SecretStore::Reply &reply);
    void onTranslationApiKeyDeleted(const SecretStore::Reply &reply);
    void onKeyBindingStored(const SecretStore::Reply &reply);
    void removePlaintextApiKey();
    // The identities of the endpoints the keys would go to now.
    QString mainKeyEndpoint() const;
    QString translationKeyEndpoint() const;
    bool mainKeyWithheld() const;
    bool translationKeyWithheld() const;
    static QString keyWithheldText(bool translationKey);
    // What the confirmations show, compared before and after a change.
    using Bindings = std::tuple<bool, bool, QString, QString>;
    Bindings bindings() const;
    void announceBindingsSince(const Bindings &before);
    // Binds the key stored under entry to endpoint, here and in its record.
    void bindKey(QString &binding, const QString &endpoint, QLatin1String entry, const QString &key);
    QString usableApiKey() const { return mainKeyWithheld() ? QString() : m_apiKey; }
    QString usableTranslationApiKey() const { return translationKeyWithheld() ? QString() : m_translationApiKey; }
    void setKeychainStatus(const QString &text);

    QSettings m_store;
    // The keys of the options this run changed, in the order first changed.
    QList<QLatin1String> m_changedKeys;
    // Those changed since the last write that reached the file.
    QList<QLatin1String> m_unsavedKeys;
    // Whether the settings file in place is the one this run read or wrote.
    SeenFile m_seenFile;
    QString m_provider;
    QString m_model;
    QString m_baseUrl;
    QString m_apiKey;
    double m_temperature = 0.2;
    int m_maxTokens = 8192;
    int m_contextWindow = 128000;
    int m_toolBudget = 30;
    QString m_targetLang;
    QString m_uiLanguage;
    bool m_autoCheckUpdates = true;
    QString m_updateManifestUrl;
    bool m_crashReportsOptIn = false;
    bool m_grobidEnabled = true;
    QString m_grobidUrl;
    bool m_autoSegment = false;
    bool m_sharePaperData = true;
    int m_translationConcurrency = 2;
    int m_tocFontSize = 12;
    int m_summaryFontSize = 13;
    int m_paragraphFontSize = 12;
    int m_chatFontSize = 14;
    QString m_translationPrompt;
    QString m_tocPrompt;
    QString m_visionPrompt;
    QString m_chatPrompt;
    bool m_chatIncludePaperText = false;
    QString m_remoteMode;
    bool m_remoteRenderingActive = false;
    QString m_chatSendKey;
    int m_chatInputHeight = 88;
    QString m_translationProvider;
    QString m_translationModel;
    QString m_translationBaseUrl;
    QString m_translationApiKey;
    // Where each key may go, as its record in the credential store says;
    // empty while not on record.
    QString m_apiKeyEndpoint;
    QString m_translationApiKeyEndpoint;
    int m_analysisMaxTokens = 8192;
    int m_analysisConcurrency = 2;
    int m_configGeneration = 0;

    // The model lists of the settings dialog; not stored.
    ModelListFetch *m_modelFetch = nullptr;
    ModelListFetch *m_translationModelFetch = nullptr;

    SecretStore *m_secrets = nullptr;
    // Serial of the newest credential job of each key: an answer from an older
    // job (a read overtaken by the user's own entry, a superseded write) is dropped.
    int m_apiKeyJob = 0;
    int m_translationApiKeyJob = 0;
    // The settings file still holds a plain-text main key that has not yet
    // reached the credential store.
    bool m_plaintextKeyInFile = false;
    QString m_keychainStatus;
    LiveNotice m_fileNotice { this };
};
