#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Records every message logged while it exists, from any thread, and keeps
// them off the console. Not nestable.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    MessageCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    Q_DISABLE_COPY_MOVE(MessageCapture)

    QList<Message> messages() const
    {
        QMutexLocker locker(&m_lock);
        return m_messages;
    }

    // The texts of the messages of one type that start with the prefix.
    QStringList texts(QtMsgType type, const QString &prefix = QString()) const
    {
        QStringList result;
        const QList<Message> all = messages();
        for (const Message &message : all) {
            if (message.type == type && message.text.startsWith(prefix))
                result.append(message.text);
        }
        return result;
    }

    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_messages.clear();
    }

private:
    static MessageCapture *&instance()
    {
        static MessageCapture *current = nullptr;
        return current;
    }

    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (MessageCapture *capture = instance()) {
            QMutexLocker locker(&capture->m_lock);
            capture->m_messages.append({ type, text });
        }
    }

    mutable QMutex m_lock;
    QList<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
};
