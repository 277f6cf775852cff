#pragma once

#include "chat/chathistorycache.h"
#include "chat/chatmodel.h"
#include "chat/chatsessionlistmodel.h"
#include "chat/chatturnloop.h"
#include "core/livenotice.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

class PaperController;
class Settings;
class TocService;
class UnsavedWork;

// The chat about the open paper: its named sessions, one turn at a time
// through ChatTurnLoop, the rows of the active session and the list of
// sessions for the chat pane, and the paper's history file. A change of paper
// puts that paper's sessions in place once its history file is read, off the
// window's thread; an action of the reader before then waits for the read. A
// new split of the same paper changes nothing.
class ChatService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ChatModel *messages READ messages CONSTANT)
    Q_PROPERTY(ChatSessionListModel *sessions READ sessions CONSTANT)
    Q_PROPERTY(QString activeSessionId READ activeSessionId NOTIFY activeSessionChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString defaultSystemPrompt READ defaultSystemPrompt CONSTANT)

public:
    ChatService(Settings *settings, PaperController *paper, TocService *toc, QObject *parent = nullptr);
    ~ChatService() override;

    ChatModel *messages() { return &m_rows; }
    ChatSessionListModel *sessions() { return &m_sessionList; }
    QString activeSessionId() const;
    bool isBusy() const { return m_loop.isBusy(); }
    QString lastError() const { return m_lastError; }
    // A word to the reader about the open paper's saved chats, kept while
    // it holds; empty for none.
    QString notice() const { return m_notice.text(); }
    Q_INVOKABLE void dismissNotice() { m_notice.clear(); }
    QString defaultSystemPrompt() const;

    // The paper whose sessions are shown; empty for none.
    QString paperId() const { return m_history.paperId(); }
    // The paper's history file is still being read: its sessions are not in place yet.
    bool isReadingHistory() const { return !m_readingPaper.isEmpty(); }
    const QList<LlmMessage> &transcript() const { return m_loop.transcript(); }

    // Stops a running turn (it is kept as cancelled) and writes what is still
    // due to the history file; for the end of the program.
    void flushHistory();
    // Where the history reports chats no file takes.
    void setUnsavedWork(UnsavedWork *unsaved);

public Q_SLOTS:
    void sendMessage(const QString &text);
    // Asks the question of a failed last turn again in the same session: the
    // failed turn is replaced, in the rows and in what the model is sent.
    void retryLastTurn();
    void cancel();
    void clear();
    void newSession();
    void activateSession(const QString &id);
    void deleteSession(const QString &id);
    void renameSession(const QString &id, const QString &name);

Q_SIGNALS:
    void busyChanged();
    void lastErrorChanged();
    void noticeChanged();
    void activeSessionChanged();

private:
    bool hasActiveSession() const { return m_active >= 0 && m_active < m_sessions.size(); }
    QString defaultSessionName() const;
    void onPaperChanged();
    // Puts the sessions read for the paper in place, unless the chat has
    // moved on to another paper meanwhile.
    void onHistoryRead();
    // The paper's history file could not be read: the chat goes on, and the
    // reader is told where it is kept while the file stays unreadable.
    void reportUnreadHistory(const QString &paperId, const QString &error);
    // A write of the history met trouble, or it ended: the notice follows.
    void reportTrouble(const QString &paperId);
    QString historyNotice() const;
    // Sessions of the history file or held work, unread until a write read
    // them, join the list, or take the place of the ones there as read.
    void takeInSessions(const QString &paperId, QList<ChatSession> sessions);
    // Stored streaming rows become interrupted ones; a paper without
    // history gets a fresh session.
    void putSessionsInPlace(ChatHistory history);
    // A stored streaming row becomes an interrupted one.
    void markInterrupted(ChatSession &session) const;
    // Waits for a read still under way and puts its sessions in place, so
    // that the reader's action finds them.
    void awaitHistory();
    void onTurnEnded(ChatTurnLoop::Outcome outcome, const QString &error);
    void ensureSession();
    void loadActiveSession();
    void snapshotActiveSession();
    void syncSessionList();
    // Snapshot, session list, then the debounced write.
    void saveSessions();
    // The debounced write alone, for session operations.
    void scheduleSave();
    void autoNameSession();
    void setLastError(const QString &text);
    int indexOf(const QString &id) const;

    QPointer<Settings> m_settings;
    QPointer<PaperController> m_paper;
    QPointer<TocService> m_toc;
    ChatModel m_rows;
    ChatSessionListModel m_sessionList;
    ChatHistoryCache m_history;
    ChatTurnLoop m_loop;
    QFutureWatcher<ChatHistory> m_historyRead;
    // The paper whose history is being read; empty when none is.
    QString m_readingPaper;
    QList<ChatSession> m_sessions;
    int m_active = -1;
    QString m_lastError;
    LiveNotice m_notice;
};
