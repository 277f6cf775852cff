#pragma once

#include "chat/chattypes.h"

#include <QObject>
#include <QTimer>

// The chat sessions of one paper in <AppData>/cache/chat/<paperId>.json.
// Changes are written 500 ms after the first unsaved one (later changes only
// replace what will be written); switching to another paper and flush()
// write at once. A write that failed stays due and is tried again at the next
// change, switch or flush, so a conversation is never taken as stored when it
// is not. A file that cannot be read faithfully is copied aside before the
// next write replaces it.
class ChatHistoryCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int WriteDelayMs = 500;

    explicit ChatHistoryCache(QObject *parent = nullptr);

    QString paperId() const { return m_paperId; }
    QString directory() const { return m_directory; }
    // Empty without a paper.
    QString filePath() const;
    bool hasUnsavedChanges() const { return m_unsaved; }

    // Writes what is due for the paper being left, then takes the new paper
    // and forgets the snapshot. An id that is not a paper id (64 lower-case
    // hexadecimal digits) leaves the cache without a paper.
    void setPaper(const QString &paperId);
    ChatHistory load();
    void scheduleSave(const QList<ChatSession> &sessions, const QString &activeSessionId);
    // The timer's action: writes the snapshot when it is unsaved.
    void save();
    // Writes now what is due.
    void flush();

private:
    void keepAside(const QString &path, const QString &why);

    QString m_paperId;
    QString m_directory;
    QList<ChatSession> m_sessions;
    QString m_activeSessionId;
    bool m_unsaved = false;
    QTimer m_timer;
};
