#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Stands in for the batch service in the tests of the library pane and the
// toolbar: the state the screens show is set by the test, and every call
// they make is recorded as [name, item ids, force].
class ScriptedBatchAnalysis : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY changed)
    Q_PROPERTY(QString status MEMBER m_status NOTIFY changed)
    Q_PROPERTY(int total MEMBER m_total NOTIFY changed)
    Q_PROPERTY(int done MEMBER m_done NOTIFY changed)
    Q_PROPERTY(int failed MEMBER m_failed NOTIFY changed)
    Q_PROPERTY(int skipped MEMBER m_skipped NOTIFY changed)
    Q_PROPERTY(bool canRun MEMBER m_canRun NOTIFY changed)
    Q_PROPERTY(QVariantList calls MEMBER m_calls NOTIFY callsChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE void startPending() { record(QStringLiteral("startPending"), {}, false); }
    Q_INVOKABLE void startItems(const QStringList &itemIds, bool force = false)
    {
        record(QStringLiteral("startItems"), itemIds, force);
    }
    Q_INVOKABLE void startDeepItems(const QStringList &itemIds, bool force = false)
    {
        record(QStringLiteral("startDeepItems"), itemIds, force);
    }
    Q_INVOKABLE void retryFailed() { record(QStringLiteral("retryFailed"), {}, false); }
    Q_INVOKABLE void cancel() { record(QStringLiteral("cancel"), {}, false); }

    // Back to an idle service that can run, with no calls recorded.
    Q_INVOKABLE void reset()
    {
        m_busy = false;
        m_status.clear();
        m_total = m_done = m_failed = m_skipped = 0;
        m_canRun = true;
        m_calls.clear();
        Q_EMIT changed();
        Q_EMIT callsChanged();
    }

Q_SIGNALS:
    void changed();
    void callsChanged();

private:
    void record(const QString &name, const QStringList &itemIds, bool force)
    {
        m_calls.append(QVariant(QVariantList { name, itemIds, force }));
        Q_EMIT callsChanged();
    }

    bool m_busy = false;
    QString m_status;
    int m_total = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
    bool m_canRun = true;
    QVariantList m_calls;
};
