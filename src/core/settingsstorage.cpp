// How Settings keeps its options in the settings file: a change writes the
// options this run changed since its last write, onto the file as it is on
// disk at that moment,
// and a file that turned up after the start is read before anything is
// written into it.

#include "core/settings.h"

#include "core/activitymarks.h"
#include "core/jsonsettingsformat.h"
#include "core/settingsfilewrites.h"
#include "core/settingskeys.h"

#include <QMetaProperty>
#include <QSet>

#include <variant>

namespace {

namespace Key = SettingsKey;

} // namespace

struct Settings::StoredOption
{
    QLatin1String key;
    std::variant<QString Settings::*, int Settings::*, bool Settings::*, double Settings::*> member;
};

const QList<Settings::StoredOption> &Settings::storedOptions()
{
    static const QList<StoredOption> options = {
        { Key::provider, &Settings::m_provider },
        { Key::model, &Settings::m_model },
        { Key::baseUrl, &Settings::m_baseUrl },
        { Key::temperature, &Settings::m_temperature },
        { Key::maxTokens, &Settings::m_maxTokens },
        { Key::contextWindow, &Settings::m_contextWindow },
        { Key::toolBudget, &Settings::m_toolBudget },
        { Key::targetLang, &Settings::m_targetLang },
        { Key::uiLanguage, &Settings::m_uiLanguage },
        { Key::translationPrompt, &Settings::m_translationPrompt },
        { Key::tocPrompt, &Settings::m_tocPrompt },
        { Key::visionPrompt, &Settings::m_visionPrompt },
        { Key::chatPrompt, &Settings::m_chatPrompt },
        { Key::chatIncludePaperText, &Settings::m_chatIncludePaperText },
        { Key::autoCheckUpdates, &Settings::m_autoCheckUpdates },
        { Key::updateManifestUrl, &Settings::m_updateManifestUrl },
        { Key::grobidEnabled, &Settings::m_grobidEnabled },
        { Key::grobidUrl, &Settings::m_grobidUrl },
        { Key::crashReportsOptIn, &Settings::m_crashReportsOptIn },
        { Key::autoSegment, &Settings::m_autoSegment },
        { Key::sharePaperData, &Settings::m_sharePaperData },
        { Key::translationConcurrency, &Settings::m_translationConcurrency },
        { Key::tocFontSize, &Settings::m_tocFontSize },
        { Key::summaryFontSize, &Settings::m_summaryFontSize },
        { Key::paragraphFontSize, &Settings::m_paragraphFontSize },
        { Key::chatFontSize, &Settings::m_chatFontSize },
        { Key::remoteMode, &Settings::m_remoteMode },
        { Key::chatSendKey, &Settings::m_chatSendKey },
        { Key::chatInputHeight, &Settings::m_chatInputHeight },
        { Key::translationProvider, &Settings::m_translationProvider },
        { Key::translationModel, &Settings::m_translationModel },
        { Key::translationBaseUrl, &Settings::m_translationBaseUrl },
        { Key::analysisMaxTokens, &Settings::m_analysisMaxTokens },
        { Key::analysisConcurrency, &Settings::m_analysisConcurrency },
    };
    return options;
}

QVariant Settings::storedValue(QLatin1String key) const
{
    for (const StoredOption &option : storedOptions()) {
        if (option.key == key)
            return std::visit([this](auto member) { return QVariant::fromValue(this->*member); }, option.member);
    }
    return {};
}

void Settings::restoreStored(QLatin1String key, const QVariant &value)
{
    for (const StoredOption &option : storedOptions()) {
        if (option.key != key)
            continue;
        std::visit(
            [this, &value](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                this->*member = value.value<T>();
            },
            option.member);
    }
}

void Settings::noteChanged(const void *member)
{
    for (const StoredOption &option : storedOptions()) {
        const void *address = std::visit([this](auto held) -> const void * { return &(this->*held); }, option.member);
        if (address != member)
            continue;
        if (!m_changedKeys.contains(option.key))
            m_changedKeys.append(option.key);
        if (!m_unsavedKeys.contains(option.key))
            m_unsavedKeys.append(option.key);
        return;
    }
}

void Settings::save()
{
    ScopedMark mark("writing the settings file");
    if (m_seenFile.holdsUnseen())
        takeInUnseenFile();
    // Every option changed since the last write that reached the file, also
    // one set back to what the file held: QSettings reads the file again when
    // it changed on disk, and writes only these over it. A key once written
    // is the file's again: an edit or removal made there later stands.
    for (QLatin1String key : std::as_const(m_unsavedKeys))
        m_store.setValue(key, storedValue(key));
    SettingsFileWrites::sync(m_store);
    if (!SettingsFileWrites::instance().isFailing()) {
        m_seenFile.markSeen();
        m_unsavedKeys.clear();
    }
}

void Settings::putBackLostFile()
{
    JsonSettings::putBackLostView(m_store.fileName());
}

void Settings::takeInUnseenFile()
{
    // A run that began on its defaults puts every change it made over the
    // settings it finds; one that began on a file finds another in its
    // place, and puts over it only what it has not saved yet.
    const bool replaced = m_seenFile.wasThereAtFirst();
    if (replaced)
        qInfo("Settings: %s was replaced with its folder while this run went on (a backup restored, or a drive "
              "mounted on it); it is read now, and the changes this run has not saved yet go over it",
            qUtf8Printable(m_store.fileName()));
    else
        qInfo("Settings: %s holds settings this run had not read (it turned up after the start, as on a drive "
              "mounted late); they are read now, and this run's changes go over them",
            qUtf8Printable(m_store.fileName()));
    if (!replaced)
        m_unsavedKeys = m_changedKeys;
    m_store.sync();
    const QVariantList before = propertyValues();
    QVariantList mine;
    for (QLatin1String key : std::as_const(m_unsavedKeys))
        mine.append(storedValue(key));
    const bool plaintextKeyBefore = m_plaintextKeyInFile;
    load();
    for (qsizetype i = 0; i < m_unsavedKeys.size(); ++i)
        restoreStored(m_unsavedKeys.at(i), mine.at(i));
    m_seenFile.markSeen();
    if (announceChangesSince(before)) {
        SettingsFileWrites::instance().recordRead(
            replaced ? SettingsFileWrites::Read::Replaced : SettingsFileWrites::Read::Late, m_store.fileName(),
            QString());
    }
    // An older version's file kept the key in plain text; it moves to the
    // credential store as at a start.
    if (m_plaintextKeyInFile && !plaintextKeyBefore)
        storeApiKey(m_apiKey);
}

QVariantList Settings::propertyValues() const
{
    QVariantList values;
    const QMetaObject *meta = metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        values.append(meta->property(i).read(this));
    return values;
}

bool Settings::announceChangesSince(const QVariantList &before)
{
    const QMetaObject *meta = metaObject();
    QList<QMetaMethod> notifiers;
    QSet<int> listed;
    bool endpointMoved = false;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.read(this) == before.at(i - meta->propertyOffset()))
            continue;
        const char *name = property.name();
        for (const char *endpoint :
            { "provider", "model", "baseUrl", "translationProvider", "translationModel", "translationBaseUrl" })
            endpointMoved = endpointMoved || qstrcmp(name, endpoint) == 0;
        if (property.hasNotifySignal() && !listed.contains(property.notifySignalIndex())) {
            listed.insert(property.notifySignalIndex());
            notifiers.append(property.notifySignal());
        }
    }
    if (endpointMoved) {
        ++m_configGeneration;
        const QMetaMethod configuration = QMetaMethod::fromSignal(&Settings::configurationChanged);
        if (!listed.contains(configuration.methodIndex()))
            notifiers.append(configuration);
    }
    for (const QMetaMethod &signal : std::as_const(notifiers))
        signal.invoke(this, Qt::DirectConnection);
    return !notifiers.isEmpty();
}
