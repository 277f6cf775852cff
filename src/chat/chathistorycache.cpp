#include "chat/chathistorycache.h"

#include "chat/chathistoryformat.h"
#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "core/paperid.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

ChatHistoryCache::ChatHistoryCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("chat"_L1))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(WriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ChatHistoryCache::save);
    m_writer.setMaxThreadCount(1);
}

ChatHistoryCache::~ChatHistoryCache()
{
    m_writer.waitForDone();
}

QString ChatHistoryCache::filePath() const
{
    if (m_paperId.isEmpty())
        return {};
    return m_directory + u'/' + m_paperId + ".json"_L1;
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
        // fails, it is tried again here, not dropped with the paper.
        waitForWrites();
        save();
    }
    m_paperId = next;
    m_unsaved = false;
    m_handedOver = 0;
    m_unreadError.clear();
    m_readingAgain = false;
    m_sessions.clear();
    m_activeSessionId.clear();
}

ChatHistory ChatHistoryCache::load()
{
    const QString path = filePath();
    if (path.isEmpty())
        return {};
    // A write of this paper's history may still be on its way.
    waitForWrites();
    const ChatHistory history = readPaper(path, tr("Chat"));
    takeRead(history);
    return history;
}

QFuture<ChatHistory> ChatHistoryCache::read()
{
    const QString path = filePath();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(ChatHistory());
    // One writer thread: the read starts once the writes asked for are done.
    return QtConcurrent::run(&m_writer, &ChatHistoryCache::readPaper, path, tr("Chat"));
}

void ChatHistoryCache::takeRead(const ChatHistory &history)
{
    if (m_paperId.isEmpty())
        return;
    m_unreadError = history.readError;
    m_heldUnread = history.heldWorkUnread;
    if (!m_unreadError.isEmpty())
        Q_EMIT fileUnread(m_paperId, m_unreadError);
    else if (history.heldWorkTaken)
        // Into the file, and the side file away.
        scheduleSave(history.sessions, history.activeSessionId);
}

ChatHistory ChatHistoryCache::readFile(const QString &path, const QString &v1Name)
{
    ScopedMark mark("reading the chat history");
    AtomicJsonFile::ReadResult file = AtomicJsonFile::readObject(path, "ChatHistoryCache", AtomicJsonFile::NoSizeLimit);
    // A list of another shape where the sessions (or a version 1 file's
    // rows and transcript) belong: read and not understood.
    if (file.object.contains("sessions"_L1))
        file = AtomicJsonFile::requireLists(file, path, "ChatHistoryCache", { "sessions"_L1 });
    else
        file = AtomicJsonFile::requireLists(file, path, "ChatHistoryCache", { "messages"_L1, "api"_L1 });
    if (!file.isRead()) {
        ChatHistory nothing;
        if (file.isUnreadable())
            nothing.readError = file.error;
        return nothing;
    }
    QStringList problems;
    ChatHistory history = ChatHistoryFormat::fromJson(file.object, v1Name, &problems);
    if (!problems.isEmpty()) {
        problems.removeDuplicates();
        AtomicJsonFile::keepCopy(path, "ChatHistoryCache", problems.join("; "_L1));
    }
    return history;
}

ChatHistory ChatHistoryCache::readPaper(const QString &path, const QString &v1Name)
{
    // Sessions made in an earlier run while the file could not be read wait
    // beside it; while they cannot be read either, nothing is taken in.
    ChatHistory held = readFile(HeldWork::pathOf(path), v1Name);
    if (!held.readError.isEmpty()) {
        ChatHistory nothing;
        nothing.readError = held.readError;
        nothing.heldWorkUnread = true;
        return nothing;
    }
    ChatHistory history = readFile(path, v1Name);
    if (held.sessions.isEmpty())
        return history;
    history.heldWorkTaken = true;
    // The held sessions are newer than the file's of the same id.
    history.sessions = sessionsBesides(history.sessions, held.sessions) + held.sessions;
    history.activeSessionId = held.activeSessionId;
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
}

void ChatHistoryCache::save()
{
    if (m_paperId.isEmpty() || !m_unsaved || m_handedOver == m_generation || m_readingAgain)
        return;
    ScopedMark mark("handing the chat history to its writer");
    m_handedOver = m_generation;
    const bool readFirst = !m_unreadError.isEmpty();
    m_readingAgain = readFirst;
    // The snapshot's lists are shared copies: the writer reads them while
    // this thread goes on with its own.
    m_writer.start([this, path = filePath(), paperId = m_paperId, sessions = m_sessions,
                       activeSessionId = m_activeSessionId, generation = m_generation, readFirst,
                       heldFirst = m_heldUnread, v1Name = tr("Chat")] {
        Written written { paperId, generation, false, readFirst, {}, {}, false };
        QList<ChatSession> toWrite = sessions;
        QString target = path;
        if (readFirst) {
            ChatHistory held;
            if (heldFirst)
                held = readFile(HeldWork::pathOf(path), v1Name);
            if (!held.readError.isEmpty()) {
                qWarning("ChatHistoryCache: %lld sessions of %s are not written: the work kept in %s cannot be read "
                         "now",
                    qint64(sessions.size()), qUtf8Printable(paperId), qUtf8Printable(HeldWork::pathOf(path)));
                written.unreadError = held.readError;
                target.clear();
            } else {
                written.heldRead = heldFirst;
                const ChatHistory onDisk = readFile(path, v1Name);
                // The file's sessions, and those held beside it when they were
                // not read before, stay; those in the list are newer.
                written.kept = sessionsBesides(onDisk.sessions, held.sessions + sessions)
                    + sessionsBesides(held.sessions, sessions);
                toWrite = written.kept + sessions;
                if (!onDisk.readError.isEmpty()) {
                    // Nothing is written over a file that could not be read:
                    // the sessions wait beside it.
                    written.unreadError = onDisk.readError;
                    target = HeldWork::pathOf(path);
                }
            }
        }
        if (target.isEmpty()) {
            // Not even the work held beside the file could be read.
        } else if (toWrite.isEmpty()) {
            written.ok = !QFile::exists(target) || QFile::remove(target);
            if (!written.ok)
                qWarning("ChatHistoryCache: cannot remove %s", qUtf8Printable(target));
        } else {
            const QByteArray json = ChatHistoryFormat::toJsonText(paperId, toWrite, activeSessionId);
            written.ok = target == path ? AtomicJsonFile::writeText(path, json, "ChatHistoryCache")
                                        : HeldWork::write(path, json, "ChatHistoryCache");
        }
        if (written.ok && target == path)
            HeldWork::drop(path, "ChatHistoryCache");
        // The cache outlives its writer's work: its destructor waits for it.
        QMetaObject::invokeMethod(
            this, [this, written] { onWritten(written); }, Qt::QueuedConnection);
    });
}

void ChatHistoryCache::onWritten(const Written &written)
{
    if (written.paperId != m_paperId)
        return;
    if (written.readFirst) {
        m_readingAgain = false;
        if (written.heldRead)
            m_heldUnread = false;
        // Also when the file still cannot be read: the held work was.
        if (!written.kept.isEmpty()) {
            // These sessions belong to every later write of this paper,
            // whoever takes them in: a change made while this write was on
            // its way, or this write tried again, no longer reads them first.
            m_sessions = written.kept + m_sessions;
            Q_EMIT sessionsReadAgain(m_paperId, written.kept);
        }
        if (!written.unreadError.isEmpty()) {
            m_unreadError = written.unreadError;
            Q_EMIT fileUnread(m_paperId, m_unreadError);
            if (!written.ok) {
                // Still due: the next change, switch or flush tries again.
                m_handedOver = 0;
                return;
            }
        } else {
            m_unreadError.clear();
        }
    }
    // Only the write of the latest snapshot of the current paper settles it.
    if (written.generation == m_generation) {
        if (written.ok)
            m_unsaved = false;
        else
            m_handedOver = 0; // still due: the next change, switch or flush tries again
    } else if (m_unsaved && m_handedOver != m_generation && !m_timer.isActive()) {
        // A change that waited for this answer.
        m_timer.start();
    }
}

void ChatHistoryCache::waitForWrites()
{
    if (m_writer.activeThreadCount() == 0 && m_handedOver == 0)
        return;
    ScopedMark mark("waiting for the chat history to be written");
    m_writer.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ChatHistoryCache::flush()
{
    const bool readingFirst = m_readingAgain || !m_unreadError.isEmpty();
    m_timer.stop();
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
}
