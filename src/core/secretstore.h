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
};
