#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Asynchronous access to the secrets of the application (the model API keys)
// in a credential store, all under the service name "vellora".
//
// Every operation answers exactly once through its handler, on the thread that
// started it, always from the event loop (never from inside the call). When the
// store object is destroyed, operations still running answer nothing.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Ok,
        EntryNotFound,
        Failed,
    };

    struct Reply
    {
        Status status = Status::Failed;
        QString secret; // the secret read; empty for writes and deletes
        QString errorText; // why it failed; empty on success
    };

    using ReplyHandler = std::function<void(const Reply &)>;
    using Factory = std::function<SecretStore *(QObject *parent)>;

    static QString serviceName();

    // The factory of the stores the application's objects use. The default
    // makes the system credential store backend; tests and start-up hooks may
    // install another. An empty factory restores the default.
    static void setFactory(Factory factory);
    static SecretStore *create(QObject *parent);

    explicit SecretStore(QObject *parent = nullptr);

    virtual void readSecret(const QString &key, ReplyHandler onFinished) = 0;
    virtual void writeSecret(const QString &key, const QString &secret, ReplyHandler onFinished) = 0;
    virtual void deleteSecret(const QString &key, ReplyHandler onFinished) = 0;

    // A secret kept with the party it may be sent to (an endpoint, a server).
    // The record sits in an entry of its own beside the secret and names the
    // secret by a digest, so a record left by another secret (one replaced
    // since, or whose write did not land) binds nothing; nor does a settings
    // file, which may come from another computer or an older backup.
    struct BoundReply
    {
        Reply reply; // the read of the secret itself
        QString boundTo; // empty when no record holds for this secret
    };
    using BoundReplyHandler = std::function<void(const BoundReply &)>;

    void readBoundSecret(const QString &key, BoundReplyHandler onFinished);
    // Writes the secret and the record (none for an empty party), and answers
    // once both have, with the first failure. The record also binds replaced,
    // a secret of the same party this one takes the place of, so that the
    // secret stored binds to the party whichever of the two writes lands.
    void writeBoundSecret(const QString &key, const QString &secret, const QString &boundTo, ReplyHandler onFinished,
        const QString &replaced = QString());
    // Binds the secret stored under key to another party.
    void writeBinding(const QString &key, const QString &secret, const QString &boundTo, ReplyHandler onFinished);
    // Deletes the record and the secret; answers with the secret's deletion.
    void deleteBoundSecret(const QString &key, ReplyHandler onFinished);

    // The entry of the record of the secret under key, and its text.
    static QString bindingKey(const QString &key);
    static QString bindingRecord(const QString &secret, const QString &boundTo, const QString &replaced = QString());
    // The party a record binds secret to; empty when it is no record of it.
    static QString partyIn(const QString &record, const QString &secret);
    // How a party reached at an address is named: its origin (scheme, host
    // and port); the path does not change who receives the request.
    static QString originOf(const QString &url);
};
