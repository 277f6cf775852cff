/*
 * Keeps the user's options in memory, fills them from the settings file at construction and passes
 * accepted changes back to it. The setters share one path: normalise or clamp the value, let
 * commit compare, assign, note and save it, then emit signals. Options that decide where model
 * requests go also move the configuration generation. API keys travel separately through the
 * credential store, and a key withheld from its current endpoint reads as empty in mainEndpoint,
 * translationEndpoint and isConfigured. Model lists come from two fetch objects whose signals are
 * forwarded.
 */
#include "core/settings.h"

#include "core/modellistfetch.h"
#include "core/settingsfilewrites.h"
#include "core/settingskeys.h"
#include "core/syncedpreferences.h"

#include <QNetworkAccessManager>

#include <algorithm>
#include <type_traits>

namespace {

namespace Key = SettingsKey;

// Limits with both ends included, shared by load and the setters, so a hand-edited file is held to
// the same bounds. low must not exceed high, or std::clamp is undefined. With fontSizeRange, 5
// gives 8 and 100 gives 32.
struct Range
{
    int low;
    int high;
    int clamp(int value) const { return std::clamp(value, low, high); }
};

constexpr Range toolBudgetRange { 1, 100 };
constexpr Range translationConcurrencyRange { 1, 16 };
constexpr Range fontSizeRange { 8, 32 };
constexpr Range chatInputHeightRange { 36, 400 };
constexpr Range analysisMaxTokensRange { 512, 131072 };
constexpr Range analysisConcurrencyRange { 1, 8 };

// The comparison is case-sensitive, so "ON" becomes "auto" just as an unknown word or an empty
// text does.
QString normalizedRemoteMode(const QString &mode)
{
    if (mode == QLatin1String("on") || mode == QLatin1String("off"))
        return mode;
    return QStringLiteral("auto");
}

QString normalizedChatSendKey(const QString &key)
{
    if (key == QLatin1String("ctrl-enter"))
        return key;
    return QStringLiteral("enter");
}

} // namespace

// m_store is declared before m_seenFile, so its file name is ready when SeenFile takes its first
// look. That look comes before load, so a file already there counts as seen.
Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_seenFile(m_store.fileName())
{
    // QSettings replaces the file through a temporary file; keep it that way so
    // that an interrupted write never leaves a truncated settings file.
    m_store.setAtomicSyncRequired(true);
    connect(&m_fileNotice, &LiveNotice::changed, this, &Settings::fileNoticeChanged);
    connect(&SettingsFileWrites::instance(), &SettingsFileWrites::changed, &m_fileNotice, &LiveNotice::refresh);
    m_fileNotice.set([] { return SettingsFileWrites::instance().notice(); });
    // The model list getters go straight through the pointers set here, so this has to run before
    // anything can call them.
    connectModelFetches();
    load();
    m_secrets = SecretStore::create(this);
    // load must have run, as it finds out whether the main key came from the file. Such a key is
    // written to the credential store instead of being read from it. The store answers from the
    // event loop, so no handler runs inside this constructor.
    if (m_plaintextKeyInFile)
        storeApiKey(m_apiKey);
    else
        readApiKeyFromStore();
    readTranslationApiKeyFromStore();
}

Settings::~Settings()
{
    // Credential jobs still running go first, while every member they could
    // report to is intact; they answer nothing. Nothing is written here.
    delete m_secrets;
}

// Assigns the members directly, without commit: no signal is emitted, the generation does not move
// and nothing is noted as changed. The fallbacks apply just to a missing entry; a text that is no
// number converts to 0, so a tool budget of "abc" ends up as 1 after clamping.
void Settings::load()
{
    const auto string = [this](QLatin1String key, const QString &fallback = QString()) {
        return m_store.value(key, fallback).toString();
    };
    const auto boolean = [this](QLatin1String key, bool fallback) { return m_store.value(key, fallback).toBool(); };
    const auto integer = [this](QLatin1String key, int fallback) { return m_store.value(key, fallback).toInt(); };

    m_provider = string(Key::provider, QStringLiteral("anthropic"));
    m_model = string(Key::model, QStringLiteral("claude-opus-4-7"));
    m_baseUrl = string(Key::baseUrl);

    // A key kept in the file by an older version moves to the credential
    // store; it leaves the file only once the store has accepted it. It came
    // with the endpoint this file records, never with a default.
    const QString plaintextKey = string(Key::apiKey);
    if (!plaintextKey.isEmpty()) {
        m_apiKey = plaintextKey;
        // The endpoint is taken as it stands now, so provider and base URL have to be loaded
        // before this line. Without a provider entry the binding stays empty, which means not on
        // record.
        m_apiKeyEndpoint = m_store.contains(Key::provider) ? mainKeyEndpoint() : QString();
        m_plaintextKeyInFile = true;
    }

    m_temperature = m_store.value(Key::temperature, 0.2).toDouble();
    m_maxTokens = integer(Key::maxTokens, 8192);
    m_contextWindow = integer(Key::contextWindow, 128000);
    m_toolBudget = toolBudgetRange.clamp(integer(Key::toolBudget, 30));
    m_targetLang = string(Key::targetLang, QStringLiteral("zh-CN"));
    m_uiLanguage = string(Key::uiLanguage);
    m_translationPrompt = string(Key::translationPrompt);
    m_tocPrompt = string(Key::tocPrompt);
    m_visionPrompt = string(Key::visionPrompt);
    m_chatPrompt = string(Key::chatPrompt);
    m_chatIncludePaperText = boolean(Key::chatIncludePaperText, false);
    m_autoCheckUpdates = boolean(Key::autoCheckUpdates, true);

    m_updateManifestUrl = string(Key::updateManifestUrl);
    if (m_updateManifestUrl.contains(VelloraEndpoints::retiredManifestHost, Qt::CaseSensitive)) {
        m_updateManifestUrl.clear();
        // Written straight to the store because load bypasses commit and save. The sync asks for
        // the write now instead of leaving it to the next time QSettings syncs by itself.
        m_store.setValue(Key::updateManifestUrl, QString());
        SettingsFileWrites::sync(m_store);
    }

    m_grobidEnabled = boolean(Key::grobidEnabled, true);
    m_grobidUrl = string(Key::grobidUrl, VelloraEndpoints::defaultGrobidUrl);
    m_crashReportsOptIn = boolean(Key::crashReportsOptIn, false);
    m_autoSegment = boolean(Key::autoSegment, false);
    m_sharePaperData = boolean(Key::sharePaperData, true);
    m_translationConcurrency = translationConcurrencyRange.clamp(integer(Key::translationConcurrency, 2));
    m_tocFontSize = fontSizeRange.clamp(integer(Key::tocFontSize, 12));
    m_summaryFontSize = fontSizeRange.clamp(integer(Key::summaryFontSize, 13));
    m_paragraphFontSize = fontSizeRange.clamp(integer(Key::paragraphFontSize, 12));
    m_chatFontSize = fontSizeRange.clamp(integer(Key::chatFontSize, 14));
    m_remoteMode = normalizedRemoteMode(string(Key::remoteMode, QStringLiteral("auto")));
    m_chatSendKey = normalizedChatSendKey(string(Key::chatSendKey, QStringLiteral("enter")));
    m_chatInputHeight = chatInputHeightRange.clamp(integer(Key::chatInputHeight, 88));
    m_translationProvider = string(Key::translationProvider);
    m_translationModel = string(Key::translationModel);
    m_translationBaseUrl = string(Key::translationBaseUrl);

    for (QLatin1String retired : Key::retiredAnalysisKeys) {
        if (m_store.contains(retired))
            m_store.remove(retired);
    }

    m_analysisMaxTokens = analysisMaxTokensRange.clamp(integer(Key::analysisMaxTokens, 8192));
    m_analysisConcurrency = analysisConcurrencyRange.clamp(integer(Key::analysisConcurrency, 2));
}

// Returns true only for a new value, which the setters wait for before they emit. member must be
// the field itself, not a copy, because noteChanged finds the option by its address. Noting comes
// before save, since save writes the options noted as changed, and the generation moves before the
// setter's signals so that listeners see the new number.
template<typename T> bool Settings::commit(T &member, const T &value, Endpoint endpoint)
{
    if constexpr (std::is_same_v<T, double>) {
        // Rounding noise is not a change: 0.1 + 0.2 differs from 0.3 by about 5.6e-17 and counts
        // as equal. The tolerance is relative, so nothing but zero equals 0.0.
        if (qFuzzyCompare(member, value))
            return false;
    } else if (member == value) {
        return false;
    }
    member = value;
    noteChanged(&member);
    if (endpoint == Endpoint::Changed)
        ++m_configGeneration;
    save();
    return true;
}

void Settings::setProvider(const QString &value)
{
    // A key stays bound where it was: a change of endpoint, made here or
    // synced, takes no key along.
    const Bindings binding = bindings();
    if (!commit(m_provider, value, Endpoint::Changed))
        return;
    // Compares with the state captured before commit. A new provider can withhold a key that was
    // usable a moment ago, which also alters isConfigured, hence configurationChanged below.
    announceBindingsSince(binding);
    Q_EMIT providerChanged();
    Q_EMIT configurationChanged();
}

void Settings::setModel(const QString &value)
{
    // The model counts as part of the endpoint because clients are built for it, but no bindings
    // are compared: a key is bound to provider and origin, which a model change leaves alone.
    if (!commit(m_model, value, Endpoint::Changed))
        return;
    Q_EMIT modelChanged();
    Q_EMIT configurationChanged();
}

void Settings::setBaseUrl(const QString &value)
{
    // Has to be read before commit overwrites m_baseUrl, or the old state is lost. A change of the
    // path alone leaves the origin, and so the binding, as it was.
    const Bindings binding = bindings();
    if (!commit(m_baseUrl, value, Endpoint::Changed))
        return;
    announceBindingsSince(binding);
    Q_EMIT baseUrlChanged();
    // isConfigured depends on the base URL for providers without an official one.
    Q_EMIT configurationChanged();
}

void Settings::setTemperature(double value)
{
    if (commit(m_temperature, value))
        Q_EMIT temperatureChanged();
}

void Settings::setMaxTokens(int value)
{
    if (commit(m_maxTokens, std::max(value, 1)))
        Q_EMIT maxTokensChanged();
}

void Settings::setContextWindow(int value)
{
    // Zero is kept, unlike in setMaxTokens, where the smallest value is 1.
    if (commit(m_contextWindow, std::max(value, 0)))
        Q_EMIT contextWindowChanged();
}

void Settings::setToolBudget(int value)
{
    // Clamping comes before the comparison in commit: at 100, a request for 150 becomes 100 again,
    // so nothing is saved or signalled.
    if (commit(m_toolBudget, toolBudgetRange.clamp(value)))
        Q_EMIT toolBudgetChanged();
}

void Settings::setTargetLang(const QString &value)
{
    if (commit(m_targetLang, value))
        Q_EMIT targetLangChanged();
}

void Settings::setUiLanguage(const QString &value)
{
    if (commit(m_uiLanguage, value))
        Q_EMIT uiLanguageChanged();
}

void Settings::setAutoCheckUpdates(bool value)
{
    if (commit(m_autoCheckUpdates, value))
        Q_EMIT autoCheckUpdatesChanged();
}

void Settings::setUpdateManifestUrl(const QString &value)
{
    if (commit(m_updateManifestUrl, value))
        Q_EMIT updateManifestUrlChanged();
}

void Settings::setCrashReportsOptIn(bool value)
{
    if (commit(m_crashReportsOptIn, value))
        Q_EMIT crashReportsOptInChanged();
}

void Settings::setGrobidEnabled(bool value)
{
    if (commit(m_grobidEnabled, value))
        Q_EMIT grobidEnabledChanged();
}

void Settings::setGrobidUrl(const QString &value)
{
    if (commit(m_grobidUrl, value))
        Q_EMIT grobidUrlChanged();
}

QString Settings::grobidOtpKey() const
{
    // An entry that is present but empty must give the default too, which the fallback argument of
    // value() would not do, as it covers a missing entry alone.
    const QString key = m_store.value(Key::grobidOtpKey).toString();
    return key.isEmpty() ? QString(VelloraEndpoints::defaultGrobidOtpKey) : key;
}

void Settings::setAutoSegment(bool value)
{
    if (commit(m_autoSegment, value))
        Q_EMIT autoSegmentChanged();
}

void Settings::setSharePaperData(bool value)
{
    if (commit(m_sharePaperData, value))
        Q_EMIT sharePaperDataChanged();
}

void Settings::setTranslationConcurrency(int value)
{
    if (commit(m_translationConcurrency, translationConcurrencyRange.clamp(value)))
        Q_EMIT translationConcurrencyChanged();
}

void Settings::setTocFontSize(int value)
{
    if (commit(m_tocFontSize, fontSizeRange.clamp(value)))
        Q_EMIT tocFontSizeChanged();
}

void Settings::setSummaryFontSize(int value)
{
    if (commit(m_summaryFontSize, fontSizeRange.clamp(value)))
        Q_EMIT summaryFontSizeChanged();
}

void Settings::setParagraphFontSize(int value)
{
    if (commit(m_paragraphFontSize, fontSizeRange.clamp(value)))
        Q_EMIT paragraphFontSizeChanged();
}

void Settings::setChatFontSize(int value)
{
    if (commit(m_chatFontSize, fontSizeRange.clamp(value)))
        Q_EMIT chatFontSizeChanged();
}

void Settings::setTranslationPrompt(const QString &value)
{
    if (commit(m_translationPrompt, value))
        Q_EMIT translationPromptChanged();
}

void Settings::setTocPrompt(const QString &value)
{
    if (commit(m_tocPrompt, value))
        Q_EMIT tocPromptChanged();
}

void Settings::setVisionPrompt(const QString &value)
{
    if (commit(m_visionPrompt, value))
        Q_EMIT visionPromptChanged();
}

void Settings::setChatPrompt(const QString &value)
{
    if (commit(m_chatPrompt, value))
        Q_EMIT chatPromptChanged();
}

void Settings::setChatIncludePaperText(bool value)
{
    if (commit(m_chatIncludePaperText, value))
        Q_EMIT chatIncludePaperTextChanged();
}

void Settings::setRemoteMode(const QString &value)
{
    // Takes effect at the next start; remoteRenderingActive keeps this run's choice.
    if (commit(m_remoteMode, normalizedRemoteMode(value)))
        Q_EMIT remoteModeChanged();
}

void Settings::setChatSendKey(const QString &value)
{
    // An unknown word becomes "enter" before commit, so it replaces a stored "ctrl-enter" instead
    // of being refused.
    if (commit(m_chatSendKey, normalizedChatSendKey(value)))
        Q_EMIT chatSendKeyChanged();
}

void Settings::setChatInputHeight(int value)
{
    if (commit(m_chatInputHeight, chatInputHeightRange.clamp(value)))
        Q_EMIT chatInputHeightChanged();
}

void Settings::setTranslationProvider(const QString &value)
{
    const Bindings binding = bindings();
    if (!commit(m_translationProvider, value, Endpoint::Changed))
        return;
    announceBindingsSince(binding);
    // One signal serves the translation provider, model, base URL, key and the values derived from
    // them, so listeners have to reread them all.
    Q_EMIT translationConfigChanged();
}

void Settings::setTranslationModel(const QString &value)
{
    if (commit(m_translationModel, value, Endpoint::Changed))
        Q_EMIT translationConfigChanged();
}

void Settings::setTranslationBaseUrl(const QString &value)
{
    const Bindings binding = bindings();
    if (!commit(m_translationBaseUrl, value, Endpoint::Changed))
        return;
    announceBindingsSince(binding);
    Q_EMIT translationConfigChanged();
}

void Settings::setAnalysisMaxTokens(int value)
{
    // The analysis limits leave the generation alone, as they do not change where requests go.
    if (commit(m_analysisMaxTokens, analysisMaxTokensRange.clamp(value)))
        Q_EMIT analysisConfigChanged();
}

void Settings::setAnalysisConcurrency(int value)
{
    if (commit(m_analysisConcurrency, analysisConcurrencyRange.clamp(value)))
        Q_EMIT analysisConfigChanged();
}

// Judges the key as it may be sent, not as stored: one waiting for confirmation reads as empty, so
// the answer is false until the user confirms it.
bool Settings::isConfigured() const
{
    if (usableApiKey().isEmpty() || m_model.isEmpty() || m_provider.isEmpty())
        return false;
    // A provider that takes a custom URL needs more than spaces in it: "  " trims to nothing and
    // gives false.
    return !ModelCatalog::providerTakesCustomUrl(m_provider) || !m_baseUrl.trimmed().isEmpty();
}

QString Settings::translationModelInUse() const
{
    return m_translationModel.isEmpty() ? m_model : m_translationModel;
}

bool Settings::translationOverridden() const
{
    // Looks at the stored translation key, not the usable one, so a key still waiting for
    // confirmation counts as an override too.
    return !m_translationProvider.isEmpty() || !m_translationModel.isEmpty() || !m_translationBaseUrl.isEmpty()
        || !m_translationApiKey.isEmpty();
}

QString Settings::appVersion()
{
    return QStringLiteral(VELLORA_VERSION);
}

void Settings::setKeychainStatus(const QString &text)
{
    if (text == m_keychainStatus)
        return;
    m_keychainStatus = text;
    Q_EMIT keychainStatusChanged();
}

QStringList Settings::syncableKeys()
{
    return SyncedPreferences::keys();
}

QJsonObject Settings::syncableDefaults()
{
    return SyncedPreferences::defaults();
}

QJsonObject Settings::syncableValues() const
{
    return SyncedPreferences::values(*this);
}

void Settings::applySyncable(const QJsonObject &prefs)
{
    SyncedPreferences::apply(*this, prefs);
}

// Model providers, the client factories and the model lists.

QString Settings::officialBaseUrl(const QString &provider) const
{
    return ModelCatalog::officialBaseUrl(provider);
}

bool Settings::providerTakesCustomUrl(const QString &provider) const
{
    return ModelCatalog::providerTakesCustomUrl(provider);
}

QString Settings::resolveBaseUrl(const QString &provider, const QString &customUrl) const
{
    return ModelCatalog::resolveBaseUrl(provider, customUrl);
}

ResolvedEndpoint Settings::resolveTranslation(const QString &transProvider, const QString &transModel,
    const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
    const QString &mainBaseUrl, const QString &mainApiKey)
{
    return ModelCatalog::resolveTranslation(
        transProvider, transModel, transBaseUrl, transApiKey, mainProvider, mainModel, mainBaseUrl, mainApiKey);
}

QVariantMap Settings::resolveTranslationConfig(const QString &transProvider, const QString &transModel,
    const QString &transBaseUrl, const QString &transApiKey, const QString &mainProvider, const QString &mainModel,
    const QString &mainBaseUrl, const QString &mainApiKey) const
{
    // The keys are taken as passed, with no look at their bindings, and no member of this object
    // is read, so options not yet saved can be tried out.
    const ResolvedEndpoint r = resolveTranslation(
        transProvider, transModel, transBaseUrl, transApiKey, mainProvider, mainModel, mainBaseUrl, mainApiKey);
    return QVariantMap { { QStringLiteral("provider"), r.provider }, { QStringLiteral("model"), r.model },
        { QStringLiteral("baseUrl"), r.baseUrl }, { QStringLiteral("apiKey"), r.apiKey } };
}

ResolvedEndpoint Settings::mainEndpoint() const
{
    // A withheld key leaves apiKey empty while provider, model and address are still filled in, so
    // a filled address does not mean that a key may go there.
    return ResolvedEndpoint { m_provider, m_model, ModelCatalog::resolveBaseUrl(m_provider, m_baseUrl),
        usableApiKey() };
}

ResolvedEndpoint Settings::translationEndpoint() const
{
    // Each key is blanked separately when withheld, before the catalog combines the two
    // configurations. The main base URL goes in as typed, not resolved as in mainEndpoint.
    return resolveTranslation(m_translationProvider, m_translationModel, m_translationBaseUrl,
        usableTranslationApiKey(), m_provider, m_model, m_baseUrl, usableApiKey());
}

QStringList Settings::availableModels() const
{
    return m_modelFetch->models();
}

bool Settings::fetchingModels() const
{
    return m_modelFetch->isFetching();
}

QString Settings::modelsError() const
{
    return m_modelFetch->error();
}

QStringList Settings::availableTranslationModels() const
{
    return m_translationModelFetch->models();
}

bool Settings::fetchingTranslationModels() const
{
    return m_translationModelFetch->isFetching();
}

QString Settings::translationModelsError() const
{
    return m_translationModelFetch->error();
}

void Settings::fetchModels(const QString &provider, const QString &baseUrl, const QString &apiKey, bool confirmed)
{
    // confirmed skips the binding check for this call and records no binding here. A key held back
    // is one of the two stored ones, so a text other than the main key must be the translation
    // key; if both are the same text, the main key's wording is used. Trimming keeps stray spaces
    // from picking the wrong one.
    if (!confirmed && keyHeldBackFrom(apiKey, provider, baseUrl))
        m_modelFetch->refuse(keyWithheldText(apiKey.trimmed() != m_apiKey.trimmed()));
    else
        m_modelFetch->start(provider, baseUrl, apiKey);
}

void Settings::fetchTranslationModels(
    const QString &provider, const QString &baseUrl, const QString &apiKey, bool confirmed)
{
    // The key handed in for translation may be the main one, so the same comparison decides which
    // page the notice points to.
    if (!confirmed && keyHeldBackFrom(apiKey, provider, baseUrl))
        m_translationModelFetch->refuse(keyWithheldText(apiKey.trimmed() != m_apiKey.trimmed()));
    else
        m_translationModelFetch->start(provider, baseUrl, apiKey);
}

QString Settings::keyWithheldText(bool translationKey)
{
    if (translationKey)
        return tr("Your translation API key is not sent to this endpoint until you confirm it is meant for it, under "
                  "the key on the Translation page.");
    return tr("Your API key is not sent to this endpoint until you confirm it is meant for it, under the key on the "
              "Model page.");
}

// Both fetches share one network manager but keep separate lists, running states and errors, so
// starting one leaves the other alone. Their signals are connected directly to the notify signals
// of this object, whose getters read the fetch objects, so no copy of a list is kept here.
void Settings::connectModelFetches()
{
    auto *network = new QNetworkAccessManager(this);
    m_modelFetch = new ModelListFetch(network, this);
    m_translationModelFetch = new ModelListFetch(network, this);
    connect(m_modelFetch, &ModelListFetch::modelsChanged, this, &Settings::availableModelsChanged);
    connect(m_modelFetch, &ModelListFetch::fetchingChanged, this, &Settings::fetchingModelsChanged);
    connect(m_modelFetch, &ModelListFetch::errorChanged, this, &Settings::modelsErrorChanged);
    connect(
        m_translationModelFetch, &ModelListFetch::modelsChanged, this, &Settings::availableTranslationModelsChanged);
    connect(
        m_translationModelFetch, &ModelListFetch::fetchingChanged, this, &Settings::fetchingTranslationModelsChanged);
    connect(m_translationModelFetch, &ModelListFetch::errorChanged, this, &Settings::translationModelsErrorChanged);
}
