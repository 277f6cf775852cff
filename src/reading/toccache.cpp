#include "reading/toccache.h"

#include "core/atomicjsonfile.h"
#include "core/jsonint.h"
#include "core/paperid.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

Section sectionFrom(const QJsonObject &o)
{
    Section s;
    s.id = o.value("id"_L1).toString();
    s.level = jsonInt(o.value("level"_L1)).value_or(1);
    s.title = o.value("title"_L1).toString();
    s.startBlockId = jsonInt(o.value("startBlockId"_L1)).value_or(-1);
    s.startPage = jsonInt(o.value("startPage"_L1)).value_or(0);
    return s;
}

QJsonObject sectionObject(const Section &s)
{
    return QJsonObject {
        { "id"_L1, s.id },
        { "level"_L1, s.level },
        { "title"_L1, s.title },
        { "startBlockId"_L1, s.startBlockId },
        { "startPage"_L1, s.startPage },
    };
}

} // namespace

TocCache::TocCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("toc"_L1))
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &TocCache::writeNow);
}

TocCache::~TocCache()
{
    m_writeTimer.stop();
    // Receivers may be half torn down by now.
    const QSignalBlocker quiet(this);
    if (m_dirty)
        writeFile();
}

QString TocCache::filePath() const
{
    if (m_paperId.isEmpty())
        return {};
    return m_directory + u'/' + m_paperId + ".json"_L1;
}

void TocCache::setPaper(const QString &paperId)
{
    QString next = paperId;
    if (!next.isEmpty() && !isValidPaperId(next)) {
        qWarning("TocCache: refusing paper id %s", qUtf8Printable(next.left(80)));
        next.clear();
    }
    if (next == m_paperId)
        return;
    flush();
    m_paperId = next;
    m_entries.clear();
    m_dirty = false;
    m_unreadError.clear();
    if (!m_paperId.isEmpty())
        load();
}

QList<Section> TocCache::sectionsFor(const QString &model, const QString &prompt) const
{
    if (m_paperId.isEmpty())
        return {};
    for (const Entry &e : m_entries) {
        if (e.model == model && e.prompt == prompt)
            return e.sections;
    }
    return {};
}

void TocCache::put(const QString &model, const QString &prompt, const QList<Section> &sections)
{
    if (m_paperId.isEmpty() || sections.isEmpty())
        return;
    for (Entry &e : m_entries) {
        if (e.model == model && e.prompt == prompt) {
            e.sections = sections;
            markChanged();
            return;
        }
    }
    m_entries.append(Entry { model, prompt, sections });
    markChanged();
}

void TocCache::clearAll()
{
    if (m_paperId.isEmpty() || m_entries.isEmpty())
        return;
    m_entries.clear();
    markChanged();
}

void TocCache::flush()
{
    m_writeTimer.stop();
    if (m_dirty)
        writeNow();
}

void TocCache::load()
{
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(filePath(), "TocCache", AtomicJsonFile::MaxReadBytes);
    if (file.isUnreadable()) {
        m_unreadError = file.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
        return;
    }
    // A missing file reads as empty; so does a damaged one, once set aside.
    m_entries = entriesOf(file.object);
}

QList<TocCache::Entry> TocCache::entriesOf(const QJsonObject &file)
{
    QList<Entry> read;
    const QJsonArray entries = file.value("entries"_L1).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        Entry e { o.value("model"_L1).toString(), o.value("prompt"_L1).toString(), {} };
        const QJsonArray sections = o.value("sections"_L1).toArray();
        e.sections.reserve(sections.size());
        for (const QJsonValue &s : sections)
            e.sections.append(sectionFrom(s.toObject()));
        read.append(e);
    }
    return read;
}

bool TocCache::takeInUnreadFile()
{
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(filePath(), "TocCache", AtomicJsonFile::MaxReadBytes);
    if (file.isUnreadable()) {
        qWarning("TocCache: %lld outlines of %s are not written: its file cannot be read now", qint64(m_entries.size()),
            qUtf8Printable(m_paperId));
        m_unreadError = file.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
        return false;
    }
    // What the file holds stays, unless an outline made here replaces it.
    QList<Entry> merged = entriesOf(file.object);
    for (const Entry &made : std::as_const(m_entries)) {
        const auto same = std::find_if(merged.begin(), merged.end(),
            [&made](const Entry &e) { return e.model == made.model && e.prompt == made.prompt; });
        if (same != merged.end())
            same->sections = made.sections;
        else
            merged.append(made);
    }
    m_entries = std::move(merged);
    m_unreadError.clear();
    return true;
}

bool TocCache::writeFile()
{
    if (m_paperId.isEmpty())
        return false;
    if (!m_unreadError.isEmpty() && !takeInUnreadFile())
        return false;
    QJsonArray entries;
    for (const Entry &e : m_entries) {
        QJsonArray sections;
        for (const Section &s : e.sections)
            sections.append(sectionObject(s));
        entries.append(QJsonObject { { "model"_L1, e.model }, { "prompt"_L1, e.prompt }, { "sections"_L1, sections } });
    }
    const QJsonObject top { { "paperId"_L1, m_paperId }, { "entries"_L1, entries } };
    return AtomicJsonFile::write(filePath(), top, "TocCache");
}

void TocCache::writeNow()
{
    if (writeFile())
        m_dirty = false;
}

void TocCache::markChanged()
{
    m_dirty = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}
