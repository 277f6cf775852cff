#include "chat/chathistorycache.h"

#include "chat/chathistoryformat.h"
#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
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
    const ChatHistory history = readFile(path, tr("Chat"));
    takeRead(history);
    return history;
}

QFuture<ChatHistory> ChatHistoryCache::read()
{
    const QString path = filePath();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(ChatHistory());
    // One writer thread: the read starts once the writes asked for are done.
    return QtConcurrent::run(&m_writer, &ChatHistoryCache::readFile, path, tr("Chat"));
}

void ChatHistoryCache::takeRead(const ChatHistory &history)
{
    if (m_paperId.isEmpty())
        return;
    m_unreadError = history.readError;
    if (!m_unreadError.isEmpty())
        Q_EMIT fileUnread(m_paperId, m_unreadError);
}

ChatHistory ChatHistoryCache::readFile(const QString &path, const QString &v1Name)
{
    ScopedMark mark("reading the chat history");
    const AtomicJsonFile::ReadResult file
        = AtomicJsonFile::readObject(path, "ChatHistoryCache", AtomicJsonFile::NoSizeLimit);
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
                       activeSessionId = m_activeSessionId, generation = m_generation, readFirst, v1Name = tr("Chat")] {
        Written written { paperId, generation, false, readFirst, {}, {} };
        QList<ChatSession> toWrite = sessions;
        if (readFirst) {
            const ChatHistory onDisk = readFile(path, v1Name);
            if (!onDisk.readError.isEmpty()) {
                qWarning("ChatHistoryCache: %lld sessions of %s are not written: its file cannot be read now",
                    qint64(sessions.size()), qUtf8Printable(paperId));
                written.unreadError = onDisk.readError;
            } else {
                // The file's sessions stay; those in the list are newer.
                QSet<QString> listed;
                for (const ChatSession &session : sessions)
                    listed.insert(session.id);
                for (const ChatSession &session : onDisk.sessions) {
                    if (!listed.contains(session.id))
                        written.kept.append(session);
                }
                toWrite = written.kept + sessions;
            }
        }
        if (!written.unreadError.isEmpty()) {
            // Nothing is written over a file that could not be read.
        } else if (toWrite.isEmpty()) {
            written.ok = !QFile::exists(path) || QFile::remove(path);
            if (!written.ok)
                qWarning("ChatHistoryCache: cannot remove %s", qUtf8Printable(path));
        } else {
            written.ok = AtomicJsonFile::writeText(
                path, ChatHistoryFormat::toJsonText(paperId, toWrite, activeSessionId), "ChatHistoryCache");
        }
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
        if (!written.unreadError.isEmpty()) {
            // Still due: the next change, switch or flush tries again.
            m_unreadError = written.unreadError;
            m_handedOver = 0;
            Q_EMIT fileUnread(m_paperId, m_unreadError);
            return;
        }
        m_unreadError.clear();
        if (!written.kept.isEmpty()) {
            // The file's sessions belong to every later write of this paper,
            // whoever takes them in: a change made while this write was on its
            // way, or this write tried again, no longer reads the file first.
            m_sessions = written.kept + m_sessions;
            Q_EMIT sessionsReadAgain(m_paperId, written.kept);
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
    // first, or that the sessions it brought back made.
    if (readingFirst && m_unreadError.isEmpty() && m_unsaved && m_handedOver != m_generation) {
        m_timer.stop();
        save();
        waitForWrites();
    }
}
