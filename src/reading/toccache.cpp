#include "reading/toccache.h"

#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "core/jsonint.h"
#include "core/paperid.h"
#include "core/unsavedwork.h"
#include "tasks/savedanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

using Trouble = HeldWork::Trouble;

// A side file written after the outlines were cleared: what came before it is
// gone.
constexpr auto ClearedKey = "cleared"_L1;

Section sectionFrom(const QJsonObject &o)
{
    Section s;
    s.id = o.value("id"_L1).toString();
    s.level = jsonInt(o.value("level"_L1)).value_or(1);
    s.title = o.value("title"_L1).toString();
    s.startBlockId = jsonInt(o.value("startBlockId"_L1)).value_or(-1);
    s.startPage = jsonInt(o.value("startPage"_L1)).value_or(0);
    s.startText = o.value("startText"_L1).toString();
    s.startOffset = jsonInt(o.value("startOffset"_L1)).value_or(-1);
    return s;
}

QJsonObject sectionObject(const Section &s)
{
    QJsonObject o {
        { "id"_L1, s.id },
        { "level"_L1, s.level },
        { "title"_L1, s.title },
        { "startBlockId"_L1, s.startBlockId },
        { "startPage"_L1, s.startPage },
    };
    if (!s.startText.isEmpty())
        o.insert("startText"_L1, s.startText);
    if (s.startOffset >= 0)
        o.insert("startOffset"_L1, s.startOffset);
    return o;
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
    retryLeftovers();
    for (auto it = m_leftovers.cbegin(); it != m_leftovers.cend(); ++it)
        qWarning("TocCache: %lld outlines of %s are not written: neither its file nor the work kept beside it can "
                 "be written now",
            qint64(it->size()), qUtf8Printable(it.key()));
}

QString TocCache::filePath() const
{
    return pathOf(m_paperId);
}

QString TocCache::pathOf(const QString &paperId) const
{
    if (paperId.isEmpty())
        return {};
    return m_directory + u'/' + paperId + ".json"_L1;
}

void TocCache::setUnsavedWork(UnsavedWork *unsaved)
{
    m_unsaved = unsaved;
    if (unsaved)
        unsaved->join(this, UnsavedWork::Kind::Outlines, [this] { flush(); });
    reportUnsaved();
}

void TocCache::reportUnsaved()
{
    if (m_unsaved)
        m_unsaved->report(this, m_leftovers.keys(), m_dirty && m_trouble.isOnlyInMemory() ? m_paperId : QString());
}

void TocCache::setTrouble(const Trouble &trouble)
{
    if (m_trouble.take(trouble))
        Q_EMIT saveTrouble(m_paperId);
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
    // Outlines the model was paid for: a disk that still refuses them must
    // not make them vanish with the switch. While the held work could not be
    // read, only what was made meanwhile goes after it.
    if (m_dirty && !m_paperId.isEmpty())
        overlay(m_leftovers[m_paperId], m_heldUnread ? changedSince(m_entries, m_readBefore) : m_entries);
    m_paperId = next;
    m_entries.clear();
    m_dirty = false;
    m_unreadError.clear();
    m_heldUnread = false;
    m_readBefore.clear();
    m_clearedMeanwhile = false;
    m_ledger = HeldWork::Ledger();
    m_trouble = Trouble();
    if (!m_paperId.isEmpty()) {
        load();
        if (const auto kept = m_leftovers.constFind(m_paperId); kept != m_leftovers.cend()) {
            overlay(m_entries, *kept);
            m_leftovers.erase(kept);
            markChanged();
        }
    }
    reportUnsaved();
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

QString TocCache::landingOf(const QString &model, const QString &prompt) const
{
    if (m_paperId.isEmpty())
        return {};
    for (const Entry &e : m_entries) {
        if (e.model == model && e.prompt == prompt)
            return Tasks::standingMark(e.landedAt);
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
            e.landedAt = Tasks::landingMark(e.landedAt);
            markChanged();
            return;
        }
    }
    m_entries.append(Entry { model, prompt, sections, Tasks::landingMark() });
    markChanged();
}

void TocCache::clearAll()
{
    if (m_paperId.isEmpty() || m_entries.isEmpty())
        return;
    m_entries.clear();
    if (m_heldUnread)
        m_clearedMeanwhile = true;
    markChanged();
}

void TocCache::flush()
{
    m_writeTimer.stop();
    // Held work that could not be read may read now: its take-in is due.
    if (m_dirty || m_heldUnread)
        writeNow();
    if (!m_leftovers.isEmpty()) {
        retryLeftovers();
        reportUnsaved();
    }
}

void TocCache::retryLeftovers()
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        // Merged into what is on disk now.
        QList<Entry> entries = *it;
        HeldWork::Ledger ledger;
        QString unreadError;
        Trouble trouble;
        if (store(it.key(), entries, false, ledger, unreadError, trouble) != Stored::Nowhere)
            it = m_leftovers.erase(it);
        else
            ++it;
    }
}

AtomicJsonFile::ReadResult TocCache::readFile(const QString &path)
{
    return AtomicJsonFile::requireLists(
        AtomicJsonFile::readObject(path, "TocCache", AtomicJsonFile::MaxReadBytes), path, "TocCache", { "entries"_L1 });
}

void TocCache::load()
{
    const QString path = filePath();
    // Outlines made in an earlier run while the file could not be read or
    // written wait beside it; the side files first, for a take-in ends by
    // removing them after the file's write.
    const QList<HeldWork::Link> chain = HeldWork::readChain(path, &TocCache::readFile);
    const AtomicJsonFile::ReadResult file = readFile(path);
    if (file.isUnreadable()) {
        m_unreadError = file.error;
        Q_EMIT fileUnread(m_paperId, m_unreadError);
    } else {
        // A missing file reads as empty; so does a damaged one, once set aside.
        m_entries = entriesOf(file.object);
        m_ledger.readFile(file.object);
    }
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, m_ledger, path, "TocCache");
    const HeldWork::Link *unread = HeldWork::firstUnread(held);
    const bool taken = HeldWork::overlayRead(
        held, m_ledger, [this](const HeldWork::Link &link) { overlayHeld(m_entries, link.read.object); });
    if (unread) {
        // What is made meanwhile joins after the held work, which is older.
        m_heldUnread = true;
        m_readBefore = m_entries;
        setTrouble({ Trouble::Kind::HeldUnread, unread->path, unread->read.error });
        return;
    }
    // Into the file, and the side files away; while the file is still
    // unread they hold it already.
    if (taken && m_unreadError.isEmpty())
        markChanged();
}

QList<TocCache::Entry> TocCache::entriesOf(const QJsonObject &file)
{
    QList<Entry> read;
    const QJsonArray entries = file.value("entries"_L1).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        Entry e { o.value("model"_L1).toString(), o.value("prompt"_L1).toString(), {},
            o.value("landedAt"_L1).toString() };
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
        if (same != older.end()) {
            same->sections = made.sections;
            same->landedAt = made.landedAt;
        } else {
            older.append(made);
        }
    }
}

QList<TocCache::Entry> TocCache::changedSince(const QList<Entry> &entries, const QList<Entry> &base)
{
    QList<Entry> changed;
    for (const Entry &e : entries) {
        const auto before = std::find_if(
            base.cbegin(), base.cend(), [&e](const Entry &b) { return b.model == e.model && b.prompt == e.prompt; });
        if (before == base.cend() || before->landedAt != e.landedAt
            || sectionsJson(before->sections) != sectionsJson(e.sections))
            changed.append(e);
    }
    return changed;
}

QJsonArray TocCache::sectionsJson(const QList<Section> &sections)
{
    QJsonArray array;
    for (const Section &s : sections)
        array.append(sectionObject(s));
    return array;
}

void TocCache::overlayHeld(QList<Entry> &merged, const QJsonObject &held)
{
    if (held.value(ClearedKey).toBool())
        merged.clear();
    overlay(merged, entriesOf(held));
}

TocCache::Stored TocCache::store(const QString &paperId, QList<Entry> &entries, bool cleared, HeldWork::Ledger &known,
    QString &unreadError, Trouble &trouble) const
{
    const QString path = pathOf(paperId);
    // What the files say is taken in only once a write has gone out.
    HeldWork::Ledger ledger = known;
    const QList<HeldWork::Link> chain = HeldWork::readChain(path, &TocCache::readFile);
    const AtomicJsonFile::ReadResult file = readFile(path);
    const bool fileRead = !file.isUnreadable();
    unreadError = file.error;
    QList<Entry> merged;
    if (fileRead) {
        merged = entriesOf(file.object);
        ledger.readFile(file.object);
    }
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, ledger, path, "TocCache");
    if (const HeldWork::Link *unread = HeldWork::firstUnread(held)) {
        // Nothing goes into the file before the held work, which is older:
        // what was made meanwhile joins after it.
        // A clearing is work too: it goes after the held work, which it
        // empties when that joins the file.
        const HeldWork::Link *last = HeldWork::lastRead(held);
        const bool clearedAfter = cleared || (last && last->read.object.value(ClearedKey).toBool());
        QList<Entry> after = last && !cleared ? entriesOf(last->read.object) : QList<Entry>();
        overlay(after, entries);
        return HeldWork::storeAfter(path, held, *unread, entries.isEmpty() && !cleared,
            writerOf(paperId, after, clearedAfter), trouble, "TocCache");
    }
    // Held work not yet in the file, nor in memory, goes under what was made
    // since; outlines cleared since it was shown, with it.
    HeldWork::overlayRead(
        held, ledger, [&merged](const HeldWork::Link &link) { overlayHeld(merged, link.read.object); });
    if (cleared)
        merged.clear();
    overlay(merged, entries);
    const Stored stored
        = HeldWork::store(path, fileRead, ledger, known, writerOf(paperId, merged), trouble, "TocCache");
    if (stored != Stored::Nowhere)
        entries = std::move(merged);
    return stored;
}

HeldWork::Writer TocCache::writerOf(const QString &paperId, const QList<Entry> &entries, bool cleared) const
{
    return [this, paperId, &entries, cleared](const QString &path, const QJsonObject &stamp, QString *why) {
        QJsonObject top = stamp;
        if (cleared)
            top.insert(ClearedKey, true);
        return writeEntries(path, paperId, entries, top, why);
    };
}

bool TocCache::writeFile()
{
    if (m_paperId.isEmpty())
        return false;
    const QString path = filePath();
    if (!m_heldUnread && m_unreadError.isEmpty()) {
        // Memory holds the file and the work held beside it; a file that
        // refuses it has it wait beside it.
        Trouble trouble;
        const Stored stored
            = HeldWork::store(path, true, m_ledger, m_ledger, writerOf(m_paperId, m_entries), trouble, "TocCache");
        setTrouble(trouble);
        return stored != Stored::Nowhere;
    }
    // What the file and the work held beside it hold is taken in before
    // anything replaces them; while the held work could not be read, only
    // what was made since goes over it.
    QList<Entry> entries = m_heldUnread && !m_clearedMeanwhile ? changedSince(m_entries, m_readBefore) : m_entries;
    QString unreadError;
    Trouble trouble;
    const Stored stored = store(m_paperId, entries, m_clearedMeanwhile, m_ledger, unreadError, trouble);
    setTrouble(trouble);
    if (stored == Stored::Nowhere)
        return false;
    // On disk after the held work that cannot be read; later work joins it.
    if (stored == Stored::AfterUnread)
        return true;
    if (stored == Stored::File)
        m_entries = std::move(entries);
    else
        overlay(m_entries, entries);
    m_heldUnread = false;
    m_readBefore.clear();
    m_clearedMeanwhile = false;
    m_unreadError = stored == Stored::Held && trouble.kind != Trouble::Kind::KeptBeside ? unreadError : QString();
    if (!m_unreadError.isEmpty())
        Q_EMIT fileUnread(m_paperId, m_unreadError);
    return true;
}

bool TocCache::writeEntries(const QString &path, const QString &paperId, const QList<Entry> &entries,
    const QJsonObject &stamp, QString *why) const
{
    QJsonArray array;
    for (const Entry &e : entries) {
        QJsonObject entry { { "model"_L1, e.model }, { "prompt"_L1, e.prompt },
            { "sections"_L1, sectionsJson(e.sections) } };
        if (!e.landedAt.isEmpty())
            entry.insert("landedAt"_L1, e.landedAt);
        array.append(entry);
    }
    QJsonObject top = stamp;
    top.insert("paperId"_L1, paperId);
    top.insert("entries"_L1, array);
    return AtomicJsonFile::write(path, top, "TocCache", why);
}

void TocCache::writeNow()
{
    if (writeFile())
        m_dirty = false;
    reportUnsaved();
}

void TocCache::markChanged()
{
    m_dirty = true;
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
    reportUnsaved();
}
