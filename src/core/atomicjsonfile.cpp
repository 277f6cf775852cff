#include "core/atomicjsonfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace AtomicJsonFile {

bool write(const QString &path, const QJsonObject &object, const char *owner)
{
    return writeText(path, QJsonDocument(object).toJson(QJsonDocument::Compact), owner);
}

bool writeText(const QString &path, const QByteArray &json, const char *owner)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("%s: cannot open %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    file.write(json);
    if (!file.commit()) {
        qWarning("%s: commit failed for %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

bool setAsideIfTooLarge(const QString &path, qint64 limit, const char *owner)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() <= limit)
        return false;
    const QString aside = path + QLatin1String(".too-large-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside)) {
        qWarning("%s: %s is too large to read (%lld bytes) and cannot be moved aside", owner, qUtf8Printable(path),
            info.size());
        return true;
    }
    qWarning("%s: set aside %s (%lld bytes) as %s", owner, qUtf8Printable(path), info.size(), qUtf8Printable(aside));
    return true;
}

std::optional<QJsonObject> read(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || setAsideIfTooLarge(path, MaxReadBytes, "AtomicJsonFile") || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString cacheDirectory(QLatin1StringView kind)
{
    const QString directory
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cache/") + kind;
    QDir().mkpath(directory);
    return directory;
}

} // namespace AtomicJsonFile
