#pragma once

#include "chat/chatmodel.h"
#include "chat/chatsessionlistmodel.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

// The chat service's face as the chat pane reads it, driven by the test: rows
// and sessions are set directly, busy is writable, and every slot the pane
// calls is recorded as "name:argument,argument".
class ScriptedChat : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ChatModel *messages READ messages CONSTANT)
    Q_PROPERTY(ChatSessionListModel *sessions READ sessions CONSTANT)
    Q_PROPERTY(bool busy READ isBusy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(QString notice MEMBER m_notice NOTIFY noticeChanged)

public:
    explicit ScriptedChat(QObject *parent = nullptr);

    ChatModel *messages() { return &m_rows; }
    ChatSessionListModel *sessions() { return &m_sessions; }
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    QStringList calls() const { return m_calls; }

    Q_INVOKABLE void addRow(const QString &role, const QString &content, int status, const QString &error = {});
    Q_INVOKABLE void appendToLast(const QString &text) { m_rows.appendToLast(text); }
    Q_INVOKABLE void setLastStatus(int status, const QString &error) { m_rows.setLastStatus(status, error); }
    Q_INVOKABLE void clearRows() { m_rows.clear(); }
    // Sessions named in order; the one at `active` is the active one.
    Q_INVOKABLE void setSessions(const QStringList &names, int active);
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE QString clipboardText() const;
    // A text paper of two pages, for a Ready paper controller.
    Q_INVOKABLE QUrl paperUrl();

public Q_SLOTS:
    void sendMessage(const QString &text) { record(QStringLiteral("sendMessage:") + text); }
    void retryLastTurn() { record(QStringLiteral("retryLastTurn")); }
    void cancel() { record(QStringLiteral("cancel")); }
    void dismissNotice() { record(QStringLiteral("dismissNotice")); }
    void clear() { record(QStringLiteral("clear")); }
    void newSession() { record(QStringLiteral("newSession")); }
    void activateSession(const QString &id) { record(QStringLiteral("activateSession:") + id); }
    void deleteSession(const QString &id) { record(QStringLiteral("deleteSession:") + id); }
    void renameSession(const QString &id, const QString &name)
    {
        record(QStringLiteral("renameSession:") + id + QLatin1Char(',') + name);
    }

Q_SIGNALS:
    void busyChanged();
    void callsChanged();
    void noticeChanged();

private:
    void record(const QString &call);

    ChatModel m_rows;
    ChatSessionListModel m_sessions;
    bool m_busy = false;
    QStringList m_calls;
    QString m_notice;
    QTemporaryDir m_dir;
};
