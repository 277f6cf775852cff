#include "chat/chathistorycache.h"

#include "chat/chathistoryformat.h"
#include "core/activitymarks.h"
#include "core/heldwork.h"
#include "core/paperid.h"
#include "core/unsavedwork.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace Qt::StringLiterals;

using Trouble = HeldWork::Trouble;

namespace {

// The sessions deleted while older held work could not be read, recorded in
// the side file written after it so that its take-in does not bring them
// back.
constexpr auto DeletedKey = "deletedSessions"_L1;

QSet<QString> deletedIn(const QJsonObject &held)
{
    QSet<QString> ids;
    for (const QJsonValue &id : held.value(DeletedKey).toArray())
        ids.insert(id.toString());
    return ids;
}

QList<ChatSession> withoutIds(const QList<ChatSession> &sessions, const QSet<QString> &ids)
{
    QList<ChatSession> left;
    for (const ChatSession &session : sessions) {
        if (!ids.contains(session.id))
            left.append(session);
    }
    return left;
}

} // namespace

ChatHistoryCache::ChatHistoryCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("chat"_L1))
    , m_ledger(std::make_shared<HeldWork::Ledger>())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(WriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ChatHistoryCache::save);
    m_writer.setMaxThreadCount(1);
}

ChatHistoryCache::~ChatHistoryCache()
{
    m_writer.waitForDone();
    // What the writer reported, and the conversations of papers left: one
    // more try before they go, without telling receivers that may be half
    // torn down.
    const QSignalBlocker quiet(this);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    retryLeftovers();
    for (auto it = m_leftovers.cbegin(); it != m_leftovers.cend(); ++it)
        qWarning("ChatHistoryCache: %lld sessions of %s are not written: neither its file nor the work kept beside "
                 "it can be written now",
            qint64(it->sessions.size()), qUtf8Printable(it.key()));
}

QString ChatHistoryCache::filePath() const
{
    if (m_paperId.isEmpty())
        return {};
    return m_directory + u'/' + m_paperId + ".json"_L1;
}

void ChatHistoryCache::setUnsavedWork(UnsavedWork *unsaved)
{
    m_unsavedWork = unsaved;
    if (unsaved)
        unsaved->join(this, UnsavedWork::Kind::Chat, [this] { flush(); });
    reportUnsaved();
}

void ChatHistoryCache::reportUnsaved()
{
    if (m_unsavedWork)
        m_unsavedWork->report(
            this, m_leftovers.keys(), m_unsaved && m_trouble.isOnlyInMemory() ? m_paperId : QString());
}

void ChatHistoryCache::setTrouble(const Trouble &trouble)
{
    if (m_trouble.take(trouble))
        Q_EMIT saveTrouble(m_paperId);
}

void ChatHistoryCache::setPaper(const QString &paperId)
{
    QString next = paperId;
    if (!next.isEmpty() && !isValidPaperId(next)) {
        qWarning("ChatHistoryCache: refusing paper id %s", qUtf8Printable(next.left(80)));
        next.clear();
    }
    if (next == m_paperId)
        return;
    m_timer.stop();
    {
        // Nobody listens for the paper being left any more: what its file
        // brings back joins the snapshot written here instead.
        const QSignalBlocker quiet(this);
        // A write of the paper being left may still be on its way: if it
        // fails, it is tried again here, not dropped with the paper; if this
        // one fails too, its sessions wait for the next try.
        waitForWrites();
        save();
    }
    m_paperId = next;
    m_unsaved = false;
    m_handedOver = 0;
    m_unreadError.clear();
    m_heldUnread = false;
    m_readBefore.clear();
    m_readingAgain = false;
    m_sessions.clear();
    m_activeSessionId.clear();
    m_ledger = std::make_shared<HeldWork::Ledger>();
    m_trouble = Trouble();
    m_leftoverTaken = false;
    reportUnsaved();
}

ChatHistory ChatHistoryCache::load()
{
    const QString path = filePath();
    if (path.isEmpty())
        return {};
    // A write of this paper's history may still be on its way.
    waitForWrites();
    ChatHistory history = readPaper(path, tr("Chat"));
    *m_ledger = history.ledger;
    if (const std::optional<Snapshot> left = takeLeftover())
        joinLeftover(history, *left);
    takeRead(history);
    return history;
}

QFuture<ChatHistory> ChatHistoryCache::read()
{
    const QString path = filePath();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(ChatHistory());
    // One writer thread: the read starts once the writes asked for are done.
    return QtConcurrent::run(&m_writer, [path, v1Name = tr("Chat"), ledger = m_ledger, left = takeLeftover()] {
        ChatHistory history = readPaper(path, v1Name);
        *ledger = history.ledger;
        if (left)
            joinLeftover(history, *left);
        return history;
    });
}

std::optional<ChatHistoryCache::Snapshot> ChatHistoryCache::takeLeftover()
{
    const auto it = m_leftovers.constFind(m_paperId);
    if (it == m_leftovers.cend())
        return std::nullopt;
    Snapshot left = *it;
    m_leftovers.erase(it);
    m_leftoverTaken = true;
    return left;
}

void ChatHistoryCache::joinLeftover(ChatHistory &history, const Snapshot &left)
{
    // What the reader changed or made then goes over what the files hold now.
    QList<ChatSession> newer;
    for (const ChatSession &session : left.sessions) {
        const auto before = left.readBefore.constFind(session.id);
        if (before == left.readBefore.cend() || *before != session.updatedAt)
            newer.append(session);
    }
    history.sessions = sessionsBesides(history.sessions, newer) + newer;
    history.activeSessionId = left.activeSessionId;
}

void ChatHistoryCache::takeRead(const ChatHistory &history)
{
    if (m_paperId.isEmpty())
        return;
    m_unreadError = history.readError;
    m_heldUnread = !history.heldReadError.isEmpty();
    if (m_heldUnread) {
        // The file's sessions are shown; what is made meanwhile waits for the
        // held ones, which are older and go into the file first.
        for (const ChatSession &session : history.sessions)
            m_readBefore.insert(session.id, session.updatedAt);
        setTrouble({ Trouble::Kind::HeldUnread, history.heldReadPath, history.heldReadError });
    }
    if (!m_unreadError.isEmpty())
        Q_EMIT fileUnread(m_paperId, m_unreadError);
    // Into the file, and the side file away; sessions no file took when the
    // paper was left, into the file or beside it.
    if (std::exchange(m_leftoverTaken, false) || (history.heldWorkTaken && m_unreadError.isEmpty()))
        scheduleSave(history.sessions, history.activeSessionId);
}

AtomicJsonFile::ReadResult ChatHistoryCache::readJson(const QString &path)
{
    ScopedMark mark("reading the chat history");
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(path, "ChatHistoryCache", AtomicJsonFile::NoSizeLimit);
    // A list of another shape where the sessions (or a version 1 file's
    // rows and transcript) belong: read and not understood.
    if (file.object.contains("sessions"_L1))
        return AtomicJsonFile::requireLists(file, path, "ChatHistoryCache", { "sessions"_L1 });
    return AtomicJsonFile::requireLists(file, path, "ChatHistoryCache", { "messages"_L1, "api"_L1 });
}

ChatHistory ChatHistoryCache::historyOf(
    const AtomicJsonFile::ReadResult &read, const QString &path, const QString &v1Name)
{
    if (!read.isRead()) {
        ChatHistory nothing;
        if (read.isUnreadable())
            nothing.readError = read.error;
        return nothing;
    }
    QStringList problems;
    ChatHistory history = ChatHistoryFormat::fromJson(read.object, v1Name, &problems);
    if (!problems.isEmpty()) {
        problems.removeDuplicates();
        AtomicJsonFile::keepCopy(path, "ChatHistoryCache", problems.join("; "_L1));
    }
    return history;
}

ChatHistory ChatHistoryCache::readFile(const QString &path, const QString &v1Name)
{
    return historyOf(readJson(path), path, v1Name);
}

ChatHistory ChatHistoryCache::readPaper(const QString &path, const QString &v1Name)
{
    // Sessions made in an earlier run while the file could not be read or
    // written wait beside it; the side files first, for a take-in ends by
    // removing them after the file's write.
    const QList<HeldWork::Link> chain = HeldWork::readChain(path, &ChatHistoryCache::readJson);
    const AtomicJsonFile::ReadResult file = readJson(path);
    ChatHistory history = historyOf(file, path, v1Name);
    if (!file.isUnreadable())
        history.ledger.readFile(file.object);
    const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, history.ledger, path, "ChatHistoryCache");
    const HeldWork::Link *unread = HeldWork::firstUnread(held);
    const bool laid = HeldWork::overlayRead(held, history.ledger, [&](const HeldWork::Link &link) {
        const ChatHistory heldHistory = historyOf(link.read, link.path, v1Name);
        // The held sessions are newer than the file's of the same id, and
        // those deleted when they were written are gone.
        history.sessions
            = withoutIds(sessionsBesides(history.sessions, heldHistory.sessions), deletedIn(link.read.object))
            + heldHistory.sessions;
        history.activeSessionId = heldHistory.activeSessionId;
    });
    if (laid && !unread)
        history.heldWorkTaken = true;
    if (unread) {
        history.heldReadError = unread->read.error;
        history.heldReadPath = unread->path;
    }
    return history;
}

QList<ChatSession> ChatHistoryCache::sessionsBesides(
    const QList<ChatSession> &sessions, const QList<ChatSession> &listed)
{
    QSet<QString> ids;
    for (const ChatSession &session : listed)
        ids.insert(session.id);
    QList<ChatSession> besides;
    for (const ChatSession &session : sessions) {
        if (!ids.contains(session.id))
            besides.append(session);
    }
    return besides;
}

void ChatHistoryCache::scheduleSave(const QList<ChatSession> &sessions, const QString &activeSessionId)
{
    if (m_paperId.isEmpty())
        return;
    m_sessions = sessions;
    m_activeSessionId = activeSessionId;
    m_unsaved = true;
    ++m_generation;
    if (!m_timer.isActive())
        m_timer.start();
    reportUnsaved();
}

ChatHistoryCache::Snapshot ChatHistoryCache::snapshot() const
{
    return Snapshot { m_paperId, filePath(), m_sessions, m_activeSessionId, m_generation, !m_unreadError.isEmpty(),
        m_heldUnread, m_readBefore, tr("Chat"), m_ledger };
}

void ChatHistoryCache::save()
{
    if (m_paperId.isEmpty() || !m_unsaved || m_handedOver == m_generation || m_readingAgain)
        return;
    ScopedMark mark("handing the chat history to its writer");
    m_handedOver = m_generation;
    const Snapshot due = snapshot();
    m_readingAgain = due.fileUnread || due.heldUnread;
    // The snapshot's lists are shared copies: the writer reads them while
    // this thread goes on with its own.
    m_writer.start([this, due] {
        const Written written = write(due);
        // The cache outlives its writer's work: its destructor waits for it.
        QMetaObject::invokeMethod(
            this, [this, written] { onWritten(written); }, Qt::QueuedConnection);
    });
}

ChatHistoryCache::Written ChatHistoryCache::write(const Snapshot &due)
{
    Written written;
    written.paperId = due.paperId;
    written.generation = due.generation;
    written.readFirst = due.fileUnread || due.heldUnread;
    // What the files say is taken in only once a write has gone out.
    HeldWork::Ledger ledger = *due.ledger;
    QList<ChatSession> toWrite = due.sessions;
    bool fileRead = true;
    if (written.readFirst) {
        const QList<HeldWork::Link> chain = HeldWork::readChain(due.path, &ChatHistoryCache::readJson);
        const AtomicJsonFile::ReadResult file = readJson(due.path);
        fileRead = !file.isUnreadable();
        if (fileRead)
            ledger.readFile(file.object);
        else
            written.unreadError = file.error;
        const QList<HeldWork::Link> held = HeldWork::notTakenIn(chain, ledger, due.path, "ChatHistoryCache");
        if (const HeldWork::Link *unread = HeldWork::firstUnread(held))
            return writeAfter(due, held, *unread, std::move(written));
        written.heldRead = due.heldUnread;
        QList<ChatSession> heldSessions;
        QSet<QString> deleted;
        for (const HeldWork::Link &link : held) {
            if (!link.read.isRead())
                continue;
            // Held work not yet in the file, nor in the list; the later side
            // file's session over the earlier one's, and its deletions over
            // what came before it.
            const QList<ChatSession> sessions = historyOf(link.read, link.path, due.v1Name).sessions;
            const QSet<QString> deletedThen = deletedIn(link.read.object);
            heldSessions = withoutIds(sessionsBesides(heldSessions, sessions), deletedThen) + sessions;
            deleted.unite(deletedThen);
            ledger.takeIn(link.path, link.read.object);
        }
        // The file's sessions the list lacks (but those the reader deleted),
        // then the held ones it lacks (but those the reader deleted since
        // they were shown), then the list: a session as the held work has it
        // where the list has it as read from the file.
        QSet<QString> listed;
        for (const ChatSession &session : due.sessions)
            listed.insert(session.id);
        QHash<QString, ChatSession> heldById;
        for (const ChatSession &session : std::as_const(heldSessions))
            heldById.insert(session.id, session);
        for (const ChatSession &session : historyOf(file, due.path, due.v1Name).sessions) {
            if (!listed.contains(session.id) && !due.readBefore.contains(session.id) && !heldById.contains(session.id)
                && !deleted.contains(session.id))
                written.kept.append(session);
        }
        for (const ChatSession &session : std::as_const(heldSessions)) {
            if (!listed.contains(session.id) && !due.readBefore.contains(session.id))
                written.kept.append(session);
        }
        toWrite = written.kept;
        for (const ChatSession &session : due.sessions) {
            const auto heldVersion = heldById.constFind(session.id);
            const auto before = due.readBefore.constFind(session.id);
            if (heldVersion != heldById.cend() && before != due.readBefore.cend() && *before == session.updatedAt) {
                written.replaced.append(*heldVersion);
                toWrite.append(*heldVersion);
            } else {
                toWrite.append(session);
            }
        }
    }
    const auto write = [&](const QString &path, const QJsonObject &stamp, WriteError *why) {
        // A history with no session left and nothing to record is no file.
        if (path == due.path && toWrite.isEmpty() && stamp.isEmpty()) {
            if (!QFile::exists(path) || QFile::remove(path))
                return true;
            qWarning("ChatHistoryCache: cannot remove %s", qUtf8Printable(path));
            why->text = QStringLiteral("cannot remove it");
            return false;
        }
        return AtomicJsonFile::writeText(path,
            ChatHistoryFormat::toJsonText(due.paperId, toWrite, due.activeSessionId, stamp), "ChatHistoryCache", why);
    };
    written.ok = HeldWork::store(due.path, fileRead, ledger, *due.ledger, write, written.trouble, "ChatHistoryCache")
        != HeldWork::Stored::Nowhere;
    if (!written.ok)
        written.unwritten = due;
    return written;
}

ChatHistoryCache::Written ChatHistoryCache::writeAfter(
    const Snapshot &due, const QList<HeldWork::Link> &held, const HeldWork::Link &unread, Written written)
{
    // Nothing goes into the file before the held work, which is older: the
    // sessions changed or made since it could not be read join after it,
    // and so do those deleted since they were shown.
    QList<ChatSession> made;
    QSet<QString> listed;
    for (const ChatSession &session : due.sessions) {
        listed.insert(session.id);
        const auto before = due.readBefore.constFind(session.id);
        if (before == due.readBefore.cend() || *before != session.updatedAt)
            made.append(session);
    }
    QList<ChatSession> after;
    QSet<QString> deleted;
    if (const HeldWork::Link *last = HeldWork::lastRead(held)) {
        after = historyOf(last->read, last->path, due.v1Name).sessions;
        deleted = deletedIn(last->read.object);
    }
    for (auto it = due.readBefore.cbegin(); it != due.readBefore.cend(); ++it)
        deleted.insert(it.key());
    for (const ChatSession &session : std::as_const(after))
        deleted.insert(session.id);
    deleted.subtract(listed);
    after = withoutIds(sessionsBesides(after, made), deleted) + made;
    const auto write = [&](const QString &path, const QJsonObject &stamp, WriteError *why) {
        QJsonObject top = stamp;
        if (!deleted.isEmpty()) {
            QStringList ids(deleted.cbegin(), deleted.cend());
            ids.sort();
            top.insert(DeletedKey, QJsonArray::fromStringList(ids));
        }
        return AtomicJsonFile::writeText(
            path, ChatHistoryFormat::toJsonText(due.paperId, after, due.activeSessionId, top), "ChatHistoryCache", why);
    };
    written.ok = HeldWork::storeAfter(due.path, held, unread, made.isEmpty() && deleted.isEmpty(), write,
                     written.trouble, "ChatHistoryCache")
        != HeldWork::Stored::Nowhere;
    if (!written.ok)
        written.unwritten = due;
    return written;
}

void ChatHistoryCache::onWritten(const Written &written)
{
    if (written.paperId != m_paperId) {
        // A paper left: what no file took waits for the next try.
        if (!written.ok && !written.paperId.isEmpty()) {
            m_leftovers.insert(written.paperId, written.unwritten);
            reportUnsaved();
        }
        return;
    }
    if (written.readFirst) {
        m_readingAgain = false;
        QList<ChatSession> taken = written.kept;
        // The held versions of sessions the reader has not changed since.
        for (const ChatSession &held : written.replaced) {
            for (ChatSession &session : m_sessions) {
                if (session.id == held.id && m_readBefore.value(held.id) == session.updatedAt) {
                    session = held;
                    taken.append(held);
                }
            }
        }
        if (written.heldRead) {
            m_heldUnread = false;
            m_readBefore.clear();
        }
        // Also when the file still cannot be read: the held work was.
        if (!taken.isEmpty()) {
            // These sessions belong to every later write of this paper,
            // whoever takes them in: a change made while this write was on
            // its way, or this write tried again, no longer reads them first.
            m_sessions = written.kept + m_sessions;
            Q_EMIT sessionsReadAgain(m_paperId, taken);
        }
        if (!written.unreadError.isEmpty()) {
            m_unreadError = written.unreadError;
            Q_EMIT fileUnread(m_paperId, m_unreadError);
        } else if (written.trouble.kind != Trouble::Kind::HeldUnread && !m_unreadError.isEmpty()) {
            m_unreadError.clear();
            Q_EMIT saveTrouble(m_paperId);
        }
    }
    setTrouble(written.trouble);
    // Only the write of the latest snapshot of the current paper settles it.
    if (written.readFirst && !written.ok) {
        m_handedOver = 0; // still due: the next change, switch or flush tries again
    } else if (written.generation == m_generation) {
        if (written.ok)
            m_unsaved = false;
        else
            m_handedOver = 0;
    } else if (m_unsaved && m_handedOver != m_generation && !m_timer.isActive()) {
        // A change that waited for this answer.
        m_timer.start();
    }
    reportUnsaved();
}

void ChatHistoryCache::waitForWrites()
{
    if (m_writer.activeThreadCount() == 0 && m_handedOver == 0)
        return;
    ScopedMark mark("waiting for the chat history to be written");
    m_writer.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ChatHistoryCache::retryLeftovers()
{
    for (auto it = m_leftovers.begin(); it != m_leftovers.end();) {
        // Merged into what is on disk now, on the writer, one write at a time.
        const Snapshot due = *it;
        const Written written = QtConcurrent::run(&m_writer, [due] { return write(due); }).result();
        if (written.ok)
            it = m_leftovers.erase(it);
        else
            ++it;
    }
}

void ChatHistoryCache::flush()
{
    const bool readingFirst = m_readingAgain || !m_unreadError.isEmpty() || m_heldUnread;
    m_timer.stop();
    // Held work that could not be read may read now: its take-in is due,
    // with the sessions last handed over, once there are any.
    if (m_heldUnread && !m_unsaved && m_handedOver != 0) {
        m_unsaved = true;
        ++m_generation;
    }
    save();
    waitForWrites();
    // A change that waited for the answer of a write that read the file
    // first, or that the sessions it brought back made: it goes into the
    // file, or beside it while the file still cannot be read.
    if (readingFirst && m_unsaved && m_handedOver != m_generation) {
        m_timer.stop();
        save();
        waitForWrites();
    }
    if (!m_leftovers.isEmpty()) {
        retryLeftovers();
        reportUnsaved();
    }
}
