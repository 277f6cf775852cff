#include "chat/chathistorycache.h"

#include "app/activitymarks.h"
#include "app/atomicjsonfile.h"
#include "chat/chathistoryformat.h"
#include "paper/paperid.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

ChatHistoryCache::ChatHistoryCache(QObject *parent)
    : QObject(parent)
    , m_directory(AtomicJsonFile::cacheDirectory("chat"_L1))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(WriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ChatHistoryCache::save);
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
    flush();
    m_timer.stop();
    m_paperId = next;
    m_unsaved = false;
    m_sessions.clear();
    m_activeSessionId.clear();
}

ChatHistory ChatHistoryCache::load()
{
    const QString path = filePath();
    if (path.isEmpty())
        return {};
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
    ChatHistory history = ChatHistoryFormat::fromJson(doc.object(), tr("Chat"), &problems);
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
    if (!m_timer.isActive())
        m_timer.start();
}

void ChatHistoryCache::save()
{
    if (m_paperId.isEmpty() || !m_unsaved)
        return;
    ScopedMark mark("writing the chat history");
    const QString path = filePath();
    if (m_sessions.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            m_unsaved = false;
        else
            qWarning("ChatHistoryCache: cannot remove %s", qUtf8Printable(path));
        return;
    }
    if (AtomicJsonFile::write(
            path, ChatHistoryFormat::toJson(m_paperId, m_sessions, m_activeSessionId), "ChatHistoryCache"))
        m_unsaved = false;
}

void ChatHistoryCache::flush()
{
    m_timer.stop();
    save();
}
