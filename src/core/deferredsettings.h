#pragma once

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QVariant>

// Values of the program's settings that change with every click (the open
// tabs, the last paper), written a moment later instead of at once: writing
// the settings file costs milliseconds on the window's thread, and a tab
// switch would pay it several times. Changes made within the delay are
// written together, when the delay ends, when flush() is called and when the
// object goes, so a crash loses at most the last moment's changes. Reads see
// the values not yet written.
class DeferredSettings : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultDelayMs = 250;

    explicit DeferredSettings(QObject *parent = nullptr);
    ~DeferredSettings() override;

    void setDelay(int ms) { m_timer.setInterval(ms); }
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool hasPendingWrites() const { return !m_pending.isEmpty(); }

public Q_SLOTS:
    // Writes the pending changes and syncs the file now.
    void flush();

private:
    void schedule();

    // A key mapped to an invalid value is to be removed.
    QHash<QString, QVariant> m_pending;
    QSettings m_settings;
    QTimer m_timer;
};
