#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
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

// Writes the program's settings file with every first-run dialog and every
// call to an outside address kept away, and `extra` on top.
inline bool writeQuietSettings(const QJsonObject &extra = {})
{
    QJsonObject settings { { QStringLiteral("server"),
                               QJsonObject { { QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9") } } },
        { QStringLiteral("ui"), QJsonObject { { QStringLiteral("language"), QStringLiteral("en") } } },
        { QStringLiteral("updates"), QJsonObject { { QStringLiteral("autoCheck"), false } } },
        { QStringLiteral("wizard"),
            QJsonObject { { QStringLiteral("seen"), true }, { QStringLiteral("seenVersion"), VELLORA_VERSION } } },
        { QStringLiteral("changelog"), QJsonObject { { QStringLiteral("lastSeenVersion"), VELLORA_VERSION } } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        settings.insert(it.key(), it.value());
    // Where the program looks: the tests' helpers some benches link put the
    // standard folders in their test mode, under HOME.
    const QString dir
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orvane");
    QFile file(dir + QStringLiteral("/Vellora.json"));
    return QDir().mkpath(dir) && file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}
