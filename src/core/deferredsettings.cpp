/*
 * Collects setting changes in a map and hands them to QSettings in one batch when flush() runs:
 * from the single-shot timer, at application quit, on destruction or by a direct call. Reads look
 * in the map first and then in the stored settings. An invalid QVariant in the map stands for a
 * removal.
 */
#include "core/deferredsettings.h"

#include "core/settingsfilewrites.h"

#include <QCoreApplication>

DeferredSettings::DeferredSettings(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(DefaultDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &DeferredSettings::flush);
    // A program that quits without destroying the owner still writes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DeferredSettings::flush);
}

DeferredSettings::~DeferredSettings()
{
    flush();
}

QVariant DeferredSettings::value(const QString &key, const QVariant &fallback) const
{
    const auto pending = m_pending.constFind(key);
    if (pending == m_pending.cend())
        return m_settings.value(key, fallback);
    // A pending removal answers the fallback here; asking m_settings would bring back the value
    // that is about to go.
    return pending->isValid() ? *pending : fallback;
}

bool DeferredSettings::contains(const QString &key) const
{
    const auto pending = m_pending.constFind(key);
    return pending == m_pending.cend() ? m_settings.contains(key) : pending->isValid();
}

void DeferredSettings::setValue(const QString &key, const QVariant &value)
{
    m_pending.insert(key, value);
    schedule();
}

void DeferredSettings::remove(const QString &key)
{
    m_pending.insert(key, QVariant());
    schedule();
}

void DeferredSettings::schedule()
{
    // A running timer is not restarted, so the delay counts from the first unwritten change and
    // steady clicking cannot postpone the write.
    if (!m_timer.isActive())
        m_timer.start();
}

void DeferredSettings::flush()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->isValid())
            m_settings.setValue(it.key(), *it);
        else
            m_settings.remove(it.key());
    }
    m_pending.clear();
    SettingsFileWrites::sync(m_settings);
}
