/*
 * Turns the options that follow an account into a JSON object and takes such an object back in.
 * One static table drives it: keys(), defaults() and values() walk its rows to build their
 * results, and apply() walks the same rows to look up received values. A received value passes a
 * readJson function for its type, then a clamp or a normaliser, and reaches the setter of Settings
 * if neither refuses it. The layout presets are the exception: they are read from and written to
 * QSettings directly.
 */
#include "core/syncedpreferences.h"

#include "core/layoutpresets.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace SyncedPreferences {

namespace {

// One synced preference. The functions capture pointers to members, not a Settings object, so the
// one static table serves whichever Settings is passed in.
struct Entry
{
    // Kept as a bare pointer for as long as the table lives, so it has to be a literal.
    const char *key;
    QJsonValue defaultValue;
    std::function<QJsonValue(const Settings &)> current;
    // Normalises a received value and hands it to the option's setter;
    // returns without effect for a value that fails its reader or rule.
    std::function<void(Settings &, const QJsonValue &)> apply;
};

using IntSetter = void (Settings::*)(int);
using BoolSetter = void (Settings::*)(bool);
using StringSetter = void (Settings::*)(const QString &);

// A number outside the range is pulled to the nearer bound, not skipped: with 1 to 100, a received
// 250 sets 100. Text that is no number leaves the option alone.
Entry intEntry(const char *key, int defaultValue, int (Settings::*get)() const, IntSetter set, int low, int high)
{
    return { key, defaultValue, [get](const Settings &s) { return QJsonValue((s.*get)()); },
        [set, low, high](Settings &s, const QJsonValue &v) {
            if (const auto number = readJsonInt(v))
                (s.*set)(std::clamp(*number, low, high));
        } };
}

Entry boolEntry(const char *key, bool defaultValue, bool (Settings::*get)() const, BoolSetter set)
{
    return { key, defaultValue, [get](const Settings &s) { return QJsonValue((s.*get)()); },
        [set](Settings &s, const QJsonValue &v) {
            if (const auto flag = readJsonBool(v))
                (s.*set)(*flag);
        } };
}

// A string entry; `normalise` answers nothing for a value to skip.
Entry stringEntry(const char *key, const char *defaultValue, QString (Settings::*get)() const, StringSetter set,
    std::function<std::optional<QString>(const QString &)> normalise)
{
    return { key, QString::fromLatin1(defaultValue), [get](const Settings &s) { return QJsonValue((s.*get)()); },
        [set, normalise](Settings &s, const QJsonValue &v) {
            if (const auto text = readJsonString(v)) {
                // Tests whether there is an answer, not whether the text is empty: an empty string
                // that the normaliser lets through is set, which is how a received value clears an
                // option.
                if (const auto value = normalise(*text))
                    (s.*set)(*value);
            }
        } };
}

// For the prompts, whose leading and trailing blanks and line breaks are kept as received.
std::optional<QString> unchanged(const QString &text)
{
    return text;
}

// Refuses nothing: a value of blanks alone becomes an empty string and is still set.
std::optional<QString> trimmed(const QString &text)
{
    return text.trimmed();
}

// " OpenAI " is taken as "openai"; an empty or unlisted name is skipped, so the main provider is
// not cleared from here.
std::optional<QString> provider(const QString &text)
{
    const QString id = text.trimmed().toLower();
    return isKnownProvider(id) ? std::optional(id) : std::nullopt;
}

std::optional<QString> optionalProvider(const QString &text)
{
    const QString id = text.trimmed().toLower();
    return id.isEmpty() || isKnownProvider(id) ? std::optional(id) : std::nullopt;
}

std::optional<QString> optionalHttpUrl(const QString &text)
{
    const QString url = text.trimmed();
    return url.isEmpty() || isHttpUrl(url) ? std::optional(url) : std::nullopt;
}

std::optional<QString> sendKey(const QString &text)
{
    const QString key = text.trimmed().toLower();
    return key == QLatin1String("enter") || key == QLatin1String("ctrl-enter") ? std::optional(key) : std::nullopt;
}

// Takes a code of two or three letters with at most one suffix, in the case it came in: "zh_CN"
// and "pt-BR" pass, "english" and "zh-Hans-CN" are skipped. Empty text is accepted as well.
std::optional<QString> uiLanguage(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})?$"));
    const QString code = text.trimmed();
    return code.isEmpty() || pattern.match(code).hasMatch() ? std::optional(code) : std::nullopt;
}

// Answers an empty string when nothing is stored, the same value as the default in the table.
QString storedPresets()
{
    return QSettings().value(LayoutPresets::settingsKey(), QString()).toString();
}

// Built at the first call and unchanged after it. The order of the rows is the order of keys() and
// the order in which apply() calls the setters.
const QList<Entry> &entries()
{
    static const QList<Entry> table = {
        stringEntry("llm/provider", "anthropic", &Settings::provider, &Settings::setProvider, provider),
        stringEntry("llm/model", "claude-opus-4-7", &Settings::model, &Settings::setModel, trimmed),
        stringEntry("llm/baseUrl", "", &Settings::baseUrl, &Settings::setBaseUrl, optionalHttpUrl),
        { "llm/temperature", 0.2, [](const Settings &s) { return QJsonValue(s.temperature()); },
            [](Settings &s, const QJsonValue &v) {
                // NaN needs its own case because std::clamp would return it as it is, every
                // comparison with it being false. Other values are clamped, so 3.5 sets 2.0.
                if (const auto number = readJsonNumber(v))
                    s.setTemperature(std::isnan(*number) ? 0.0 : std::clamp(*number, 0.0, 2.0));
            } },
        intEntry(
            "llm/maxTokens", 8192, &Settings::maxTokens, &Settings::setMaxTokens, 1, std::numeric_limits<int>::max()),
        intEntry("llm/contextWindow", 128000, &Settings::contextWindow, &Settings::setContextWindow, 0,
            std::numeric_limits<int>::max()),
        stringEntry("translation/provider", "", &Settings::translationProvider, &Settings::setTranslationProvider,
            optionalProvider),
        stringEntry("translation/model", "", &Settings::translationModel, &Settings::setTranslationModel, trimmed),
        stringEntry("translation/baseUrl", "", &Settings::translationBaseUrl, &Settings::setTranslationBaseUrl,
            optionalHttpUrl),
        stringEntry("translation/targetLang", "zh-CN", &Settings::targetLang, &Settings::setTargetLang, trimmed),
        intEntry("translation/concurrency", 2, &Settings::translationConcurrency, &Settings::setTranslationConcurrency,
            1, 16),
        stringEntry(
            "prompts/translation", "", &Settings::translationPrompt, &Settings::setTranslationPrompt, unchanged),
        stringEntry("prompts/toc", "", &Settings::tocPrompt, &Settings::setTocPrompt, unchanged),
        stringEntry("prompts/vision", "", &Settings::visionPrompt, &Settings::setVisionPrompt, unchanged),
        stringEntry("prompts/chat", "", &Settings::chatPrompt, &Settings::setChatPrompt, unchanged),
        intEntry("chat/toolBudget", 30, &Settings::toolBudget, &Settings::setToolBudget, 1, 100),
        boolEntry("chat/includePaperText", false, &Settings::chatIncludePaperText, &Settings::setChatIncludePaperText),
        stringEntry("chat/sendKey", "enter", &Settings::chatSendKey, &Settings::setChatSendKey, sendKey),
        intEntry(
            "analysis/maxTokens", 8192, &Settings::analysisMaxTokens, &Settings::setAnalysisMaxTokens, 512, 131072),
        intEntry("analysis/concurrency", 2, &Settings::analysisConcurrency, &Settings::setAnalysisConcurrency, 1, 8),
        intEntry("fonts/toc", 12, &Settings::tocFontSize, &Settings::setTocFontSize, 8, 32),
        intEntry("fonts/summary", 13, &Settings::summaryFontSize, &Settings::setSummaryFontSize, 8, 32),
        intEntry("fonts/paragraph", 12, &Settings::paragraphFontSize, &Settings::setParagraphFontSize, 8, 32),
        intEntry("fonts/chat", 14, &Settings::chatFontSize, &Settings::setChatFontSize, 8, 32),
        stringEntry("ui/language", "", &Settings::uiLanguage, &Settings::setUiLanguage, uiLanguage),
        boolEntry("paper/autoSegment", false, &Settings::autoSegment, &Settings::setAutoSegment),
        boolEntry("paper/sharePaperData", true, &Settings::sharePaperData, &Settings::setSharePaperData),
        boolEntry("grobid/enabled", true, &Settings::grobidEnabled, &Settings::setGrobidEnabled),
        boolEntry("updates/autoCheck", true, &Settings::autoCheckUpdates, &Settings::setAutoCheckUpdates),
        { "layouts/presets", QString(), [](const Settings &) { return QJsonValue(storedPresets()); },
            [](Settings &s, const QJsonValue &v) {
                const auto text = readJsonString(v);
                // A document equal to the stored one stops here, so receiving the same presets
                // again neither writes the file nor emits the signal.
                if (!text || !LayoutPresets::isValidDocument(*text) || *text == storedPresets())
                    return;
                QSettings store;
                store.setValue(LayoutPresets::settingsKey(), *text);
                // This write bypasses the setters of Settings, so it is synced here, which also
                // records whether the file took it. The signal below follows either way, since
                // sync() returns no outcome.
                SettingsFileWrites::sync(store);
                Q_EMIT s.layoutPresetsChanged();
            } },
    };
    return table;
}

} // namespace

QStringList keys()
{
    static const QStringList list = [] {
        QStringList out;
        for (const Entry &entry : entries())
            out.append(QString::fromLatin1(entry.key));
        return out;
    }();
    return list;
}

QJsonObject defaults()
{
    QJsonObject object;
    for (const Entry &entry : entries())
        object.insert(QString::fromLatin1(entry.key), entry.defaultValue);
    return object;
}

// The result has the shape apply() reads, with the presets taken from the store and the rest from
// settings.
QJsonObject values(const Settings &settings)
{
    QJsonObject object;
    for (const Entry &entry : entries())
        object.insert(QString::fromLatin1(entry.key), entry.current(settings));
    return object;
}

// Walks the table and not the received object: keys without a row are ignored, and an option whose
// key is absent keeps its value.
void apply(Settings &settings, const QJsonObject &prefs)
{
    for (const Entry &entry : entries()) {
        const auto value = prefs.constFind(QLatin1String(entry.key));
        if (value != prefs.constEnd())
            entry.apply(settings, *value);
    }
}

// Compares exactly, so callers trim and lower the case first; "OpenAI" as it stands is not known.
bool isKnownProvider(const QString &text)
{
    return text == QLatin1String("anthropic") || text == QLatin1String("openai") || text == QLatin1String("deepseek")
        || text == QLatin1String("openai-compatible");
}

bool isHttpUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

std::optional<QString> readJsonString(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Any number but 0 counts as true, and text is compared without regard to case or outer blanks.
// Words such as "yes" give no answer, so the option stays as it is.
std::optional<bool> readJsonBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

std::optional<double> readJsonNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::optional<int> readJsonInt(const QJsonValue &value)
{
    const auto number = readJsonNumber(value);
    // Refused before the cast, because converting a double that does not fit an int is undefined.
    // So 3e9 is skipped altogether, where a number that fits goes on to the clamp of intEntry.
    if (!number || std::isnan(*number) || *number < double(std::numeric_limits<int>::min())
        || *number > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    const double rounded = *number >= 0 ? std::trunc(*number + 0.5) : std::trunc(*number - 0.5);
    return int(std::clamp(rounded, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace SyncedPreferences
