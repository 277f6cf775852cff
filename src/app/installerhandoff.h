#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Hands a downloaded installer over to the operating system. Self-install
// exists only where the maker ships a silent installer; elsewhere the
// hand-off reports that and the program keeps running.
namespace InstallerHandoff {

struct Result
{
    bool started = false;
    QString error; // user-readable, set when not started
};

using Launcher = std::function<Result(const QString &program, const QStringList &arguments)>;

// The launcher of this platform.
Result launch(const QString &program, const QStringList &arguments);

// Replaces the platform launcher (start-up hooks and tests); an empty
// function restores it.
void setLauncher(Launcher launcher);

} // namespace InstallerHandoff
