/*
 * Saves and loads one JSON object per file through a temporary file that replaces the target only
 * when complete, and folds every read failure into one silent empty result, so a caller cannot
 * tell a missing file from a damaged one.
 */
#include "app/atomicjsonfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace AtomicJsonFile {

bool write(const QString &path, const QJsonObject &object, const char *owner)
{
    if (path.isEmpty())
        return false;
    // QSaveFile does not create missing folders; open() would fail without them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("%s: cannot open %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    // The result of write() needs no check here: QSaveFile remembers a write error, and commit()
    // then fails and drops the temporary file.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        qWarning("%s: commit failed for %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

std::optional<QJsonObject> read(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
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
