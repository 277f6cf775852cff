#include "reading/translationcache.h"

#include "app/activitymarks.h"
#include "app/atomicjsonfile.h"
#include "paper/paperid.h"
#include "reading/shortsha256.h"

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

constexpr QChar KeySeparator = QChar(0x1F);

std::optional<int> jsonInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

// The entry object of the file and of ownEntries(); nothing for a key that
// does not split into its five parts.
std::optional<QJsonObject> entryObject(const QString &key, const QString &text)
{
    const QStringList parts = key.split(KeySeparator);
    if (parts.size() != 5)
        return std::nullopt;
    bool ok = false;
    const int blockId = parts.at(0).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return QJsonObject {
        { "blockId"_L1, blockId },
        { "src"_L1, parts.at(1) },
        { "model"_L1, parts.at(2) },
        { "prompt"_L1, parts.at(3) },
        { "lang"_L1, parts.at(4) },
        { "text"_L1, text },
    };
}

} // namespace

TranslationCache::TranslationCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("translations"_L1))
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &TranslationCache::writeNow);
}

TranslationCache::~TranslationCache()
{
    // Translations cost a model request each: what is still due is written,
    // without announcing it to receivers that may be half torn down.
    m_writeTimer.stop();
    if (m_dirty) {
        ScopedMark mark("writing the translation cache");
        writeFile();
    }
}

QString TranslationCache::filePath() const
{
    if (m_paperId.isEmpty())
        return {};
    return m_directory + u'/' + m_paperId + ".json"_L1;
}

void TranslationCache::setPaper(const QString &paperId)
{
    QString next = paperId;
    if (!next.isEmpty() && !isValidPaperId(next)) {
        qWarning("TranslationCache: refusing paper id %s", qUtf8Printable(next.left(80)));
        next.clear();
    }
    if (next == m_paperId)
        return;

    flush();
    if (!m_paperId.isEmpty())
        Q_EMIT aboutToSwitch(m_paperId);

    m_paperId = next;
    m_texts.clear();
    m_contributors.clear();
    m_dirty = false;
    if (!m_paperId.isEmpty())
        load();
}

QString TranslationCache::makeKey(
    int blockId, const QString &srcHash, const QString &model, const QString &prompt, const QString &lang)
{
    return QString::number(blockId) + KeySeparator + srcHash + KeySeparator + model + KeySeparator + prompt
        + KeySeparator + lang;
}

QString TranslationCache::keyFor(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    return makeKey(blockId, shortSha256(sourceText), model, prompt, lang);
}

QString TranslationCache::lookup(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    if (m_paperId.isEmpty() || m_texts.isEmpty())
        return {};
    return m_texts.value(keyFor(blockId, sourceText, model, prompt, lang));
}

QString TranslationCache::contributorOf(
    int blockId, const QString &sourceText, const QString &model, const QString &prompt, const QString &lang) const
{
    if (m_paperId.isEmpty() || m_contributors.isEmpty())
        return {};
    const auto it = m_contributors.constFind(keyFor(blockId, sourceText, model, prompt, lang));
    if (it == m_contributors.cend())
        return {};
    return it->isEmpty() ? tr("a collaborator") : *it;
}

void TranslationCache::put(int blockId, const QString &sourceText, const QString &model, const QString &prompt,
    const QString &lang, const QString &text)
{
    if (m_paperId.isEmpty() || text.isEmpty())
        return;
    const QString key = keyFor(blockId, sourceText, model, prompt, lang);
    const bool wasShared = m_contributors.remove(key) > 0;
    if (!wasShared && m_texts.value(key) == text) {
        // Nothing new, but a write that failed earlier is still due.
        if (m_dirty && !m_writeTimer.isActive())
            m_writeTimer.start();
        return;
    }
    m_texts.insert(key, text);
    markChanged();
}

int TranslationCache::adoptShared(const QJsonArray &entries, const QString &contributor)
{
    if (m_paperId.isEmpty() || entries.isEmpty())
        return 0;
    int added = 0;
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        const int blockId = jsonInt(o.value("blockId"_L1)).value_or(-1);
        if (blockId < 0)
            continue;
        const QString text = o.value("text"_L1).toString();
        if (text.isEmpty())
            continue;
        const QString key = makeKey(blockId, o.value("src"_L1).toString(), o.value("model"_L1).toString(),
            o.value("prompt"_L1).toString(), o.value("lang"_L1).toString());
        if (m_texts.contains(key))
            continue; // local entries always win
        m_texts.insert(key, text);
        if (contributor.isEmpty())
            m_contributors.remove(key);
        else
            m_contributors.insert(key, contributor);
        ++added;
    }
    if (added > 0) {
        m_dirty = true;
        m_writeTimer.stop();
        writeNow();
    }
    return added;
}

QJsonArray TranslationCache::ownEntries() const
{
    QJsonArray entries;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        if (m_contributors.contains(it.key()))
            continue;
        if (const std::optional<QJsonObject> o = entryObject(it.key(), it.value()))
            entries.append(*o);
    }
    return entries;
}

void TranslationCache::flush()
{
    m_writeTimer.stop();
    if (m_dirty)
        writeNow();
}

void TranslationCache::load()
{
    ScopedMark mark("reading the translation cache");
    // A missing or damaged file reads as empty; the next write replaces it.
    const std::optional<QJsonObject> file = AtomicJsonFile::read(filePath());
    if (!file)
        return;
    const QJsonArray entries = file->value("entries"_L1).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        // Selection translations (block id -1) live only as long as the paper stays open.
        const std::optional<int> blockId = jsonInt(o.value("blockId"_L1));
        if (!blockId || *blockId < 0)
            continue;
        const QString text = o.value("text"_L1).toString();
        if (text.isEmpty())
            continue;
        const QString key = makeKey(*blockId, o.value("src"_L1).toString(), o.value("model"_L1).toString(),
            o.value("prompt"_L1).toString(), o.value("lang"_L1).toString());
        m_texts.insert(key, text);
        const QJsonValue ext = o.value("ext"_L1);
        if (ext.isString())
            m_contributors.insert(key, ext.toString());
        else if (ext.isBool() && ext.toBool())
            m_contributors.insert(key, QString());
        else
            m_contributors.remove(key);
    }
}

void TranslationCache::writeNow()
{
    if (writeFile()) {
        m_dirty = false;
        Q_EMIT contentChanged();
    }
}

bool TranslationCache::writeFile() const
{
    if (m_paperId.isEmpty())
        return false;
    ScopedMark mark("writing the translation cache");
    QJsonArray entries;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        std::optional<QJsonObject> o = entryObject(it.key(), it.value());
        if (!o)
            continue;
        const auto contributor = m_contributors.constFind(it.key());
        if (contributor != m_contributors.cend())
            o->insert("ext"_L1, *contributor);
        entries.append(*o);
    }
    const QJsonObject top { { "paperId"_L1, m_paperId }, { "entries"_L1, entries } };
    return AtomicJsonFile::write(filePath(), top, "TranslationCache");
}

void TranslationCache::markChanged()
{
    m_dirty = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}
