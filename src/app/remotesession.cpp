/*
 * Turns the stored mode and the platform's answer into one process-wide flag and, when it is true,
 * into environment variables for Qt Quick.
 */
#include "app/remotesession.h"

#include <QSettings>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

bool g_remoteRendering = false;

void setUnlessPresent(const char *name, const QByteArray &value)
{
    // A variable that is present but empty counts as set too, so whatever the environment already
    // holds wins.
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

} // namespace

bool platformReportsRemoteSession()
{
#ifdef Q_OS_WIN
    return GetSystemMetrics(SM_REMOTESESSION) != 0;
#else
    return false;
#endif
}

bool isRemoteSessionMode(const QString &mode, bool platformRemote)
{
    if (mode == QLatin1String("on"))
        return true;
    if (mode == QLatin1String("off"))
        return false;
    return platformRemote;
}

void applyRemoteSessionMode()
{
    // A default QSettings finds its store by the application's names, which must be set before
    // this.
    const QString mode = QSettings().value(QStringLiteral("ui/remoteMode"), QStringLiteral("auto")).toString();
    g_remoteRendering = isRemoteSessionMode(mode, platformReportsRemoteSession());
    if (!g_remoteRendering)
        return;
    setUnlessPresent("QT_QUICK_BACKEND", "software");
    setUnlessPresent("QSG_RENDER_LOOP", "basic");
}

bool remoteRenderingActive()
{
    return g_remoteRendering;
}
