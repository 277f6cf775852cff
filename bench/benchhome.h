#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Points the program's home, XDG folders and platform at a temporary folder,
// so that a benchmark of the whole program never reads or writes the
// developer's own settings, library or caches.
inline bool useTemporaryHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    const auto folder = [&home](const char *name) {
        const QString path = home.filePath(QLatin1String(name));
        QDir().mkpath(path);
        return path.toUtf8();
    };
    qputenv("HOME", folder("home"));
    qputenv("XDG_CONFIG_HOME", folder("config"));
    qputenv("XDG_DATA_HOME", folder("data"));
    qputenv("XDG_CACHE_HOME", folder("cache"));
    const QByteArray runtime = folder("runtime");
    QFile::setPermissions(
        QString::fromUtf8(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}
