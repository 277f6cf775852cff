#include "chat/chathistorycache.h"

#include "chat/chathistoryformat.h"
#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
#include "core/paperid.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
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
    // A write of the paper being left may still be on its way: if it fails,
    // it is tried again here, not dropped with the paper.
    waitForWrites();
    save();
    m_paperId = next;
    m_unsaved = false;
    m_handedOver = 0;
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
    return readFile(path, tr("Chat"));
}

QFuture<ChatHistory> ChatHistoryCache::read()
{
    const QString path = filePath();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(ChatHistory());
    // One writer thread: the read starts once the writes asked for are done.
    return QtConcurrent::run(&m_writer, &ChatHistoryCache::readFile, path, tr("Chat"));
}

ChatHistory ChatHistoryCache::readFile(const QString &path, const QString &v1Name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ScopedMark mark("reading the chat history");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        keepAside(path, error.error != QJsonParseError::NoError ? error.errorString() : u"not a JSON object"_s);
        return {};
    }
    QStringList problems;
    ChatHistory history = ChatHistoryFormat::fromJson(doc.object(), v1Name, &problems);
    if (!problems.isEmpty()) {
        problems.removeDuplicates();
        keepAside(path, problems.join("; "_L1));
    }
    return history;
}

void ChatHistoryCache::keepAside(const QString &path, const QString &why)
{
    const QString copy = path + ".corrupt-"_L1 + QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmmss-zzz"_s);
    const bool kept = QFile::copy(path, copy);
    qWarning("ChatHistoryCache: %s cannot be read whole (%s); %s", qUtf8Printable(path), qUtf8Printable(why),
        kept ? qUtf8Printable(u"a copy is kept as "_s + copy) : "no copy could be kept");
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
    if (m_paperId.isEmpty() || !m_unsaved || m_handedOver == m_generation)
        return;
    ScopedMark mark("handing the chat history to its writer");
    m_handedOver = m_generation;
    // The snapshot's lists are shared copies: the writer reads them while
    // this thread goes on with its own.
    m_writer.start([this, path = filePath(), paperId = m_paperId, sessions = m_sessions,
                       activeSessionId = m_activeSessionId, generation = m_generation] {
        bool ok = false;
        if (sessions.isEmpty()) {
            ok = !QFile::exists(path) || QFile::remove(path);
            if (!ok)
                qWarning("ChatHistoryCache: cannot remove %s", qUtf8Printable(path));
        } else {
            ok = AtomicJsonFile::writeText(
                path, ChatHistoryFormat::toJsonText(paperId, sessions, activeSessionId), "ChatHistoryCache");
        }
        // The cache outlives its writer's work: its destructor waits for it.
        QMetaObject::invokeMethod(
            this, [this, paperId, generation, ok] { onWritten(paperId, generation, ok); }, Qt::QueuedConnection);
    });
}

void ChatHistoryCache::onWritten(const QString &paperId, quint64 generation, bool ok)
{
    // Only the write of the latest snapshot of the current paper settles it.
    if (paperId != m_paperId || generation != m_generation)
        return;
    if (ok)
        m_unsaved = false;
    else
        m_handedOver = 0; // still due: the next change, switch or flush tries again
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
    m_timer.stop();
    save();
    waitForWrites();
}
