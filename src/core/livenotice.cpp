#include "core/livenotice.h"

#include "core/settings.h"

#include <utility>

LiveNotice::LiveNotice(Settings *settings, QObject *parent)
    : QObject(parent)
{
    // Queued: the window installs the new language's catalogue as the
    // language changes, and the notice is read again after that.
    if (settings)
        connect(settings, &Settings::uiLanguageChanged, this, &LiveNotice::refresh, Qt::QueuedConnection);
}

void LiveNotice::set(std::function<QString()> compose)
{
    m_compose = std::move(compose);
    refresh();
}

void LiveNotice::refresh()
{
    QString now = text();
    if (now == m_said)
        return;
    m_said = std::move(now);
    Q_EMIT changed();
}
