/*
 * Starts an installer through a replaceable function: launch() prefers the one kept by
 * setLauncher() and otherwise uses the platform's own, which starts a process on Windows and only
 * reports an error elsewhere.
 */
#include "app/installerhandoff.h"

#include <QCoreApplication>
#include <QProcess>

namespace InstallerHandoff {

namespace {

Launcher &customLauncher()
{
    // Built on first use, so it can be set even during static initialization.
    static Launcher launcher;
    return launcher;
}

Result platformLaunch(const QString &program, const QStringList &arguments)
{
#ifdef Q_OS_WIN
    Result result;
    // Detached, so the installer outlives this process; true means that it started, not that it
    // succeeded.
    result.started = QProcess::startDetached(program, arguments);
    if (!result.started)
        result.error = QCoreApplication::translate("UpdateChecker", "The installer could not be started.");
    return result;
#else
    Q_UNUSED(program);
    Q_UNUSED(arguments);
    return {false,
            QCoreApplication::translate("UpdateChecker",
                                        "Installing updates from within the application is not available on this "
                                        "platform. Download the new version from the release page instead.")};
#endif
}

} // namespace

Result launch(const QString &program, const QStringList &arguments)
{
    // An empty std::function tests false, which is how setLauncher({}) brings the platform
    // launcher back.
    if (customLauncher())
        return customLauncher()(program, arguments);
    return platformLaunch(program, arguments);
}

void setLauncher(Launcher launcher)
{
    customLauncher() = std::move(launcher);
}

} // namespace InstallerHandoff
