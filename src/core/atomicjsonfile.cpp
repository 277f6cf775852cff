#include "core/atomicjsonfile.h"

#include "core/filereplacement.h"
#include "core/jsonsettingsformat.h"
#include "core/writeobstacle.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace AtomicJsonFile {

namespace {

QString cacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cache");
}

QString tooLargeName(const QString &path)
{
    return path + QLatin1String(".too-large-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// Renames a file past its size limit aside; empty when it stays where it is.
QString moveTooLarge(const QString &path, qint64 size, const char *owner)
{
    const QString aside = tooLargeName(path);
    if (!QFile::rename(path, aside)) {
        qWarning(
            "%s: %s is too large to read (%lld bytes) and cannot be moved aside", owner, qUtf8Printable(path), size);
        return {};
    }
    qWarning("%s: set aside %s (%lld bytes) as %s", owner, qUtf8Printable(path), size, qUtf8Printable(aside));
    return aside;
}

// The path in the system's own form, without a conversion through the C++
// locale on the way.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

ReadResult unreadable(const QString &path, const char *owner, const QString &why)
{
    qWarning("%s: cannot read %s now (%s); it is left as it is", owner, qUtf8Printable(path), qUtf8Printable(why));
    return { ReadState::Unreadable, {}, why, {} };
}

} // namespace

bool isTemporaryName(QStringView name, QStringView replaced)
{
    // QTemporaryFile, and with it QSaveFile and QSettings, names a temporary
    // "<file>.XXXXXX", six letters drawn at random from A-Z and a-z. A name a
    // person gives a copy (".backup", ".before", ".BACKUP", ".Backup",
    // ".myCopy") is a word or two: only letters that mix the cases as no
    // word does are surely a temporary's. One temporary in six or so reads as
    // a word and stays, which costs a small file; taking hers would cost her
    // copy.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{6}$"));
    static const QRegularExpression word(QStringLiteral("^(?:[A-Z]{6}|[A-Z]?[a-z]+(?:[A-Z][a-z]+)?)$"));
    if (name.size() != replaced.size() + 7 || !name.startsWith(replaced) || name.at(replaced.size()) != u'.')
        return false;
    const QStringView suffix = name.right(6);
    return letters.match(suffix).hasMatch() && !word.match(suffix).hasMatch();
}

bool write(const QString &path, const QJsonObject &object, const char *owner, QString *why)
{
    return writeText(path, QJsonDocument(object).toJson(QJsonDocument::Compact), owner, why);
}

bool writeText(const QString &path, const QByteArray &json, const char *owner, QString *why)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    FileReplacement file(path);
    if (!file.open()) {
        qWarning("%s: cannot open %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        if (why)
            *why = file.errorString();
        return false;
    }
    if (!file.write(json) || !file.commit()) {
        qWarning("%s: cannot write %s: %s", owner, qUtf8Printable(path), qUtf8Printable(file.errorString()));
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

bool setAsideIfTooLarge(const QString &path, qint64 limit, const char *owner)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() <= limit)
        return false;
    // Also when it cannot be moved: it is not to be read either way.
    moveTooLarge(path, info.size(), owner);
    return true;
}

ReadResult readObject(const QString &path, const char *owner, qint64 maxBytes)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // Only "no such file" makes a file absent: a failure to look at it at
    // all (a network error, a folder that may not be searched) does not.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(nativePath(path), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (error)
        return unreadable(path, owner, QString::fromStdString(error.message()));
    if (status.type() != std::filesystem::file_type::regular)
        return setAside(path, owner, QStringLiteral("no regular file"));
    if (maxBytes != NoSizeLimit) {
        const qint64 size = file.size();
        if (size > maxBytes) {
            const QString why = QStringLiteral("too large to read");
            const QString aside = moveTooLarge(path, size, owner);
            return { aside.isEmpty() ? ReadState::Unreadable : ReadState::Damaged, {}, why, aside };
        }
    }
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, owner, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(path, owner, file.errorString());
    file.close();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return setAside(path, owner, parseError.errorString());
    if (!document.isObject())
        return setAside(path, owner, QStringLiteral("not a JSON object"));
    return { ReadState::Read, document.object(), {}, {} };
}

ReadResult setAside(const QString &path, const char *owner, const QString &why)
{
    const QString aside = JsonSettings::corruptCopyName(path, QDateTime::currentDateTimeUtc());
    if (!QDir().rename(path, aside)) {
        qWarning("%s: %s cannot be read whole (%s) and cannot be moved aside; it is left as it is", owner,
            qUtf8Printable(path), qUtf8Printable(why));
        return { ReadState::Unreadable, {}, why, {} };
    }
    qWarning("%s: %s cannot be read whole (%s); it is set aside as %s", owner, qUtf8Printable(path),
        qUtf8Printable(why), qUtf8Printable(aside));
    return { ReadState::Damaged, {}, why, aside };
}

ReadResult requireLists(
    ReadResult read, const QString &path, const char *owner, std::initializer_list<QLatin1StringView> keys)
{
    if (!read.isRead())
        return read;
    for (QLatin1StringView key : keys) {
        const QJsonValue value = read.object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isArray())
            return setAside(path, owner, QStringLiteral("its %1 are no list").arg(key));
        const QJsonArray list = value.toArray();
        if (!list.isEmpty() && std::none_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); }))
            return setAside(path, owner, QStringLiteral("its %1 hold no object").arg(key));
    }
    return read;
}

QString keepCopy(const QString &path, const char *owner, const QString &why)
{
    const QString copy = JsonSettings::corruptCopyName(path, QDateTime::currentDateTimeUtc());
    const bool kept = QFile::copy(path, copy);
    qWarning("%s: %s cannot be read whole (%s); %s", owner, qUtf8Printable(path), qUtf8Printable(why),
        kept ? qUtf8Printable(QLatin1String("a copy is kept as ") + copy) : "no copy could be kept");
    return kept ? copy : QString();
}

QString cacheDirectory(QLatin1StringView kind)
{
    const QString directory = cacheRoot() + u'/' + kind;
    QDir().mkpath(directory);
    return directory;
}

QString scratchDirectory()
{
    return cacheDirectory(QLatin1StringView("scratch"));
}

QStringList removeLeftoverTemporaries(const QDateTime &runStarted)
{
    QStringList removed;
    const auto remove = [&removed](const QString &path) {
        if (QFile::remove(path)) {
            qInfo("AtomicJsonFile: removed %s, left by a write that was cut short", qUtf8Printable(path));
            removed.append(path);
        } else {
            qWarning("AtomicJsonFile: cannot remove %s, left by a write that was cut short", qUtf8Printable(path));
        }
    };
    const QString settings = settingsFilePath();
    QStringList settingsFiles { settings };
    if (const QString saved = savedFileOf(settings); saved != settings)
        settingsFiles.append(saved);
    const QString settingsName = QFileInfo(settings).fileName();
    const QString caches = QDir::cleanPath(cacheRoot());
    // The files of the caches are named by paper id, with ".json",
    // ".json.held" or ".json.held-<n>".
    static const QRegularExpression cacheFile(QStringLiteral("^[0-9a-f]{64}\\.json(\\.held(-[0-9]+)?)?$"));

    // Whether file, found in the data folder or else beside the settings
    // file, is a temporary that a write cut short left. The data folder is
    // this run's alone, and it writes nothing there before the sweep;
    // beside the settings file, only what was written before this run began.
    const auto isLeftover = [&](const QFileInfo &file, bool inDataFolder) {
        if (file.isSymLink() || (!inDataFolder && file.lastModified() >= runStarted))
            return false;
        const QString name = file.fileName();
        const QDir folder = file.absoluteDir();
        // The program's own bear its mark; each file they were to replace is
        // whole, as before or after the write. Settings that the file does
        // not hold whole are what the next start with room takes in.
        if (const QString replaced = FileReplacement::replacedBy(name); !replaced.isEmpty()) {
            const QString beside = folder.filePath(replaced);
            if (settingsFiles.contains(beside))
                return JsonSettings::holdsSettings(beside);
            return inDataFolder || replaced.startsWith(settingsName + u'.');
        }
        // The version before named them as Qt does, "<file>.XXXXXX": only
        // letters that can be nothing but a temporary's are taken for one.
        const QString replaced = name.left(name.size() - 7);
        if (!isTemporaryName(name, replaced))
            return false;
        if (inDataFolder)
            return QDir::cleanPath(QFileInfo(folder.absolutePath()).absolutePath()) == caches
                && cacheFile.match(replaced).hasMatch();
        // Her folder: a copy she keeps may bear any name, so only a file that
        // cannot be one is taken for a write cut short: its text the
        // beginning of a settings file as the program writes it. Whole
        // settings, text that is not strict JSON (a comment, a trailing
        // comma), a file that cannot be read or is too large to read: all
        // may be hers, and stay.
        return settingsFiles.contains(folder.filePath(replaced)) && JsonSettings::isCutShortWrite(file.filePath());
    };
    const QStringList names { u'*' + FileReplacement::temporaryPrefix(QString()) + QLatin1String("??????"),
        QStringLiteral("*.??????") };
    QDirIterator data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), names,
        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (data.hasNext()) {
        const QString path = data.next();
        if (isLeftover(data.fileInfo(), true))
            remove(path);
    }
    QStringList settingsFolders;
    for (const QString &file : std::as_const(settingsFiles))
        settingsFolders.append(QFileInfo(file).absolutePath());
    settingsFolders.removeDuplicates();
    for (const QString &folder : std::as_const(settingsFolders)) {
        QDirIterator files(folder, names, QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            const QString path = files.next();
            if (isLeftover(files.fileInfo(), false))
                remove(path);
        }
    }
    // The copies a run made for itself (of a PDF to upload) were its alone.
    QDirIterator copies(scratchDirectory(), { QStringLiteral("vellora-*") }, QDir::Files | QDir::Hidden);
    while (copies.hasNext()) {
        const QString path = copies.next();
        if (!copies.fileInfo().isSymLink())
            remove(path);
    }
    return removed;
}

} // namespace AtomicJsonFile
