#include "reading/toccache.h"

#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "core/jsonint.h"
#include "core/paperid.h"

#include <QJsonArray>
#include <QJsonDocument>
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
    m_heldUnread = false;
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

AtomicJsonFile::ReadResult TocCache::readFile(const QString &path)
{
    return AtomicJsonFile::requireLists(
        AtomicJsonFile::readObject(path, "TocCache", AtomicJsonFile::MaxReadBytes), path, "TocCache", { "entries"_L1 });
}

void TocCache::load()
{
    const QString path = filePath();
    // Outlines made in an earlier run while the file could not be read wait
    // beside it; while they cannot be read either, nothing is taken in.
    const AtomicJsonFile::ReadResult held = readFile(HeldWork::pathOf(path));
    if (held.isUnreadable()) {
        m_heldUnread = true;
        m_unreadError = held.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
        return;
    }
    const QList<Entry> heldEntries = entriesOf(held.object);
    const AtomicJsonFile::ReadResult file = readFile(path);
    if (file.isUnreadable()) {
        m_entries = heldEntries;
        m_unreadError = file.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
        return;
    }
    // A missing file reads as empty; so does a damaged one, once set aside.
    m_entries = entriesOf(file.object);
    if (!heldEntries.isEmpty()) {
        overlay(m_entries, heldEntries);
        // Into the file, and the side file away.
        markChanged();
    }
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

void TocCache::overlay(QList<Entry> &older, const QList<Entry> &newer)
{
    // What older holds stays, unless newer has an outline of the same pair.
    for (const Entry &made : newer) {
        const auto same = std::find_if(older.begin(), older.end(),
            [&made](const Entry &e) { return e.model == made.model && e.prompt == made.prompt; });
        if (same != older.end())
            same->sections = made.sections;
        else
            older.append(made);
    }
}

bool TocCache::takeInUnreadFiles()
{
    const QString path = filePath();
    if (m_heldUnread) {
        const AtomicJsonFile::ReadResult held = readFile(HeldWork::pathOf(path));
        if (held.isUnreadable()) {
            qWarning("TocCache: %lld outlines of %s are not written: the work kept in %s cannot be read now",
                qint64(m_entries.size()), qUtf8Printable(m_paperId), qUtf8Printable(HeldWork::pathOf(path)));
            m_unreadError = held.error;
            Q_EMIT fileUnread(m_paperId, m_unreadError);
            return false;
        }
        QList<Entry> merged = entriesOf(held.object);
        overlay(merged, m_entries);
        m_entries = std::move(merged);
        m_heldUnread = false;
    }
    if (m_unreadError.isEmpty())
        return true;
    const AtomicJsonFile::ReadResult file = readFile(path);
    if (file.isUnreadable()) {
        m_unreadError = file.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
        return true;
    }
    QList<Entry> merged = entriesOf(file.object);
    overlay(merged, m_entries);
    m_entries = std::move(merged);
    m_unreadError.clear();
    return true;
}

bool TocCache::writeFile()
{
    if (m_paperId.isEmpty())
        return false;
    if ((m_heldUnread || !m_unreadError.isEmpty()) && !takeInUnreadFiles())
        return false;
    QJsonArray entries;
    for (const Entry &e : m_entries) {
        QJsonArray sections;
        for (const Section &s : e.sections)
            sections.append(sectionObject(s));
        entries.append(QJsonObject { { "model"_L1, e.model }, { "prompt"_L1, e.prompt }, { "sections"_L1, sections } });
    }
    const QByteArray json = QJsonDocument(QJsonObject { { "paperId"_L1, m_paperId }, { "entries"_L1, entries } })
                                .toJson(QJsonDocument::Compact);
    // The file still cannot be read: what is made meanwhile waits beside it.
    if (!m_unreadError.isEmpty())
        return HeldWork::write(filePath(), json, "TocCache");
    if (!AtomicJsonFile::writeText(filePath(), json, "TocCache"))
        return false;
    HeldWork::drop(filePath(), "TocCache");
    return true;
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
