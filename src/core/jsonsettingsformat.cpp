#include "core/jsonsettingsformat.h"

#include "core/atomicjsonfile.h"
#include "core/filereplacement.h"
#include "core/jsontextscan.h"
#include "core/settingsfilewrites.h"
#include "core/writeobstacle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStandardPaths>

#include <functional>
#include <limits>
#include <optional>

namespace JsonSettings {

namespace {

// A string of the exact form "@ByteArray(<base64>)" holds a byte array; any
// other string, or one whose payload is not valid base64, stays a string.
std::optional<QByteArray> decodeByteArray(const QString &text)
{
    if (!text.startsWith(byteArrayPrefix) || !text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const QByteArray payload = text.mid(byteArrayPrefix.size(), text.size() - byteArrayPrefix.size() - 1).toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A stored string that begins with "@" carries one more "@" in front, so that
// a user's text can never be taken for the tagged form of a byte array. Files
// written before the escape read unchanged, as long as their text was not
// "@@..." or a tagged byte array.
QString unescapeString(const QString &text)
{
    return text.startsWith(QLatin1String("@@")) ? text.mid(1) : text;
}

QString escapeString(const QString &text)
{
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

QVariant stringToVariant(const QString &text)
{
    if (auto bytes = decodeByteArray(text))
        return *bytes;
    return unescapeString(text);
}

bool isPlainStringArray(const QJsonArray &array)
{
    for (const QJsonValue &element : array) {
        if (!element.isString() || decodeByteArray(element.toString()))
            return false;
    }
    return true;
}

} // namespace

void flattenJsonObject(const QJsonObject &object, const QString &prefix, QSettings::SettingsMap &map)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = prefix + it.key();
        if (it.value().isObject())
            flattenJsonObject(it.value().toObject(), key + QLatin1Char('/'), map);
        else
            map.insert(key, jsonToVariant(it.value()));
    }
}

QVariant jsonToVariant(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const qint64 asInteger = value.toInteger(0);
        if (asInteger == value.toInteger(1)) {
            if (asInteger >= std::numeric_limits<int>::min() && asInteger <= std::numeric_limits<int>::max())
                return int(asInteger);
            return qlonglong(asInteger);
        }
        return value.toDouble();
    }
    case QJsonValue::String:
        return stringToVariant(value.toString());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (isPlainStringArray(array)) {
            QStringList strings;
            strings.reserve(array.size());
            for (const QJsonValue &element : array)
                strings.append(unescapeString(element.toString()));
            return strings;
        }
        QVariantList list;
        list.reserve(array.size());
        for (const QJsonValue &element : array)
            list.append(jsonToVariant(element));
        return list;
    }
    case QJsonValue::Null:
    case QJsonValue::Object:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

QJsonValue variantToJson(const QVariant &variant)
{
    switch (variant.typeId()) {
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return variant.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : variant.toList())
            array.append(variantToJson(element));
        return array;
    }
    case QMetaType::QString:
        return escapeString(variant.toString());
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString &element : variant.toStringList())
            array.append(escapeString(element));
        return array;
    }
    case QMetaType::QByteArray:
        // The plain text conversion would mangle binary values (splitter and
        // window states), so bytes travel as base64 in a tagged string.
        return byteArrayPrefix + QString::fromLatin1(variant.toByteArray().toBase64()) + QLatin1Char(')');
    default:
        break;
    }
    return variant.toString();
}

bool insertJsonPath(QJsonObject &object, const QStringList &parts, qsizetype depth, const QJsonValue &value)
{
    const QString &part = parts.at(depth);
    const auto existing = object.constFind(part);
    if (depth == parts.size() - 1) {
        if (existing != object.constEnd() && existing->isObject())
            return false; // a value never replaces an object
        object.insert(part, value);
        return true;
    }
    if (existing != object.constEnd() && !existing->isObject())
        return false; // a path never passes through a value
    QJsonObject child = existing != object.constEnd() ? existing->toObject() : QJsonObject();
    if (!insertJsonPath(child, parts, depth + 1, value))
        return false;
    object.insert(part, child);
    return true;
}

QString corruptCopyName(const QString &fileName, const QDateTime &when)
{
    return fileName + QLatin1Char('.') + when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
        + QLatin1String(".corrupt");
}

namespace {

// Copies are looked for and kept one at a time, by every reader of the process.
QMutex copiesMutex;

// A copy kept earlier beside fileName (by this run or an earlier start) of
// size bytes that same() finds equal; empty when there is none.
QString earlierCopy(const QString &fileName, qint64 size, const std::function<bool(QFile &)> &same)
{
    const QFileInfo info(fileName);
    const QDir folder = info.dir();
    for (const QString &name :
        folder.entryList({ info.fileName() + QLatin1String(".*.corrupt") }, QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile earlier(folder.filePath(name));
        if (earlier.size() == size && earlier.open(QIODevice::ReadOnly) && same(earlier))
            return earlier.fileName();
    }
    return {};
}

// Compared piece by piece: a file past the size limit is not held whole.
bool sameContent(QFile &one, QFile &other)
{
    constexpr qint64 Piece = 1024 * 1024;
    if (!one.seek(0) || !other.seek(0))
        return false;
    while (!one.atEnd()) {
        if (one.read(Piece) != other.read(Piece))
            return false;
    }
    return other.atEnd();
}

QString noteCopy(const QString &copy)
{
    if (!copy.isEmpty())
        lastCorruptCopyName() = copy;
    return copy;
}

} // namespace

QString keepCorruptCopy(QIODevice &device, const QByteArray &bytes)
{
    auto *file = qobject_cast<QFile *>(&device);
    if (!file || file->fileName().isEmpty())
        return {};
    // The same bad content is read again: by QSettings whenever the file
    // changes on disk, and by every start while nothing is written over it.
    // Its copy is kept once.
    const QMutexLocker lock(&copiesMutex);
    const QString earlier
        = earlierCopy(file->fileName(), bytes.size(), [&bytes](QFile &copy) { return copy.readAll() == bytes; });
    if (!earlier.isEmpty())
        return noteCopy(earlier);
    const QString copy = corruptCopyName(file->fileName(), QDateTime::currentDateTimeUtc());
    if (!AtomicJsonFile::writeText(copy, bytes, "Settings"))
        return {};
    return noteCopy(copy);
}

QString keepCorruptCopyOf(const QString &fileName)
{
    const QMutexLocker lock(&copiesMutex);
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QString earlier
        = earlierCopy(fileName, file.size(), [&file](QFile &copy) { return sameContent(file, copy); });
    if (!earlier.isEmpty())
        return noteCopy(earlier);
    const QString copy = corruptCopyName(fileName, QDateTime::currentDateTimeUtc());
    return noteCopy(QFile::copy(fileName, copy) ? copy : QString());
}

QString &lastCorruptCopyName()
{
    static QString name;
    return name;
}

QString &unreadFileName()
{
    static QString name;
    return name;
}

namespace {

// What the process holds of one settings file.
struct FileView
{
    // The keys last read from the file whole, or written into it.
    std::optional<QSettings::SettingsMap> keys;
    // A read found the file not understood, with no view to keep in its place
    // or no copy of it kept: nothing is written over it in this run.
    bool refused = false;
};

QMutex viewsMutex;

QHash<QString, FileView> &views()
{
    static QHash<QString, FileView> byFile;
    return byFile;
}

QByteArray settingsBytes(const QSettings::SettingsMap &map)
{
    QJsonObject root;
    // QMap iterates in ascending key order, so "a" is placed before "a/b".
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QJsonValue value = variantToJson(it.value());
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (!insertJsonPath(root, parts, 0, value))
            root.insert(it.key(), value);
    }
    QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    return bytes;
}

// The callbacks run under QSettings' lock, on whichever thread syncs: the
// window hears of it on its own thread, once the lock is given up.
void tell(SettingsFileWrites::Read read, const QString &file, const QString &keptAs)
{
    QMetaObject::invokeMethod(
        &SettingsFileWrites::instance(),
        [read, file, keptAs] { SettingsFileWrites::instance().recordRead(read, file, keptAs); }, Qt::QueuedConnection);
}

void remember(const QString &file, const QSettings::SettingsMap &map)
{
    if (file.isEmpty())
        return;
    const QMutexLocker lock(&viewsMutex);
    views()[file].keys = map;
}

// A read of file found what it cannot take for settings (keptAs: where what
// it held is kept, or empty). Answers whether map holds what to go on with.
bool notUnderstood(const QString &file, const QString &keptAs, QSettings::SettingsMap &map)
{
    if (file.isEmpty())
        return false;
    const QMutexLocker lock(&viewsMutex);
    FileView &view = views()[file];
    if (!view.keys) {
        // Nothing whole to put in its place: start-up says so.
        view.refused = true;
        return false;
    }
    map = *view.keys;
    if (view.refused)
        return true; // not written over already, and said so
    if (keptAs.isEmpty()) {
        view.refused = true;
        qWarning("Settings: %s can no longer be read, and no copy of it could be kept; it is left as it is, and "
                 "nothing is written into it in this run",
            qUtf8Printable(file));
    } else {
        qWarning("Settings: %s can no longer be read; what it held is kept as %s, and the settings this run holds go "
                 "in its place with the next write",
            qUtf8Printable(file), qUtf8Printable(keptAs));
    }
    tell(SettingsFileWrites::Read::DamagedSince, file, keptAs);
    return true;
}

// A read of file found it empty but for white space.
void readEmpty(const QString &file, QSettings::SettingsMap &map)
{
    if (file.isEmpty())
        return;
    const QMutexLocker lock(&viewsMutex);
    FileView &view = views()[file];
    if (!view.keys || view.keys->isEmpty()) {
        view.keys = QSettings::SettingsMap();
        return;
    }
    map = *view.keys;
    if (view.refused)
        return;
    qWarning("Settings: %s was emptied; the settings this run holds go back into it with the next write",
        qUtf8Printable(file));
    tell(SettingsFileWrites::Read::EmptiedSince, file, QString());
}

// Puts keys, the run's whole view, in the place of file, which no longer
// holds settings; keptAs is the copy of what it held, empty for an emptied
// file. Answers whether they are on disk; if not, the file is as it was, and
// the view stays for the next try.
bool putBack(const QString &file, const QSettings::SettingsMap &keys, const QString &keptAs)
{
    QString why;
    if (!AtomicJsonFile::writeText(file, settingsBytes(keys), "Settings", &why)) {
        qWarning("Settings: %s no longer holds settings, and those this run holds cannot be written back into it: %s",
            qUtf8Printable(file), qUtf8Printable(why));
        return false;
    }
    qWarning(
        "Settings: %s no longer held settings; those this run holds are written back into it", qUtf8Printable(file));
    tell(keptAs.isEmpty() ? SettingsFileWrites::Read::EmptiedSince : SettingsFileWrites::Read::DamagedSince, file,
        keptAs);
    return true;
}

// Whether a write may replace file. QSettings does not read a file of no
// bytes at all: it takes it for one without settings, and would write only
// the keys set since over it. The run's whole view goes back into it first,
// and this write is refused, so that the next sync reads the view and writes
// its changes onto it.
bool takesWrite(const QString &file)
{
    const QMutexLocker lock(&viewsMutex);
    const auto view = views().constFind(file);
    if (view == views().constEnd())
        return true;
    if (view->refused)
        return false;
    const QFileInfo info(file);
    if (!view->keys || view->keys->isEmpty() || !info.exists() || info.size() != 0)
        return true;
    putBack(file, *view->keys, QString());
    return false;
}

// What the file at path holds, as a settings file; bytes, its text when read.
enum class Held { Absent, Unread, Whole, Empty, NotUnderstood, TooLarge };

Held heldIn(const QString &path, QByteArray *bytes = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return Held::Absent;
    if (!file.open(QIODevice::ReadOnly))
        return Held::Unread;
    if (file.size() > MaxFileBytes)
        return Held::TooLarge;
    const QByteArray read = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Held::Unread;
    if (bytes)
        *bytes = read;
    if (read.trimmed().isEmpty())
        return Held::Empty;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read, &error);
    const bool whole = error.error == QJsonParseError::NoError && document.isObject()
        && JsonTextScan::of(read).repeatedKey.isEmpty();
    return whole ? Held::Whole : Held::NotUnderstood;
}

} // namespace

bool putBackLostView(const QString &file)
{
    QByteArray bytes;
    const Held held = heldIn(file, &bytes);
    if (held != Held::Empty && held != Held::NotUnderstood && held != Held::TooLarge)
        return false;
    QSettings::SettingsMap keys;
    {
        const QMutexLocker lock(&viewsMutex);
        const auto view = views().constFind(file);
        if (view == views().constEnd() || view->refused || !view->keys || file == unreadFileName())
            return false;
        keys = *view->keys;
    }
    if (keys.isEmpty())
        return false;
    QString copy;
    if (held != Held::Empty) {
        QFile spoilt(file);
        copy = held == Held::TooLarge ? keepCorruptCopyOf(file) : keepCorruptCopy(spoilt, bytes);
        if (copy.isEmpty()) {
            // What it holds now could not be kept, so it is not written over.
            QSettings::SettingsMap unused;
            notUnderstood(file, copy, unused);
            return false;
        }
    }
    return putBack(file, keys, copy);
}

bool holdsSettings(const QString &path)
{
    return heldIn(path) == Held::Whole;
}

void forgetReads()
{
    const QMutexLocker lock(&viewsMutex);
    views().clear();
}

bool isCutShortWrite(const QString &path)
{
    QFile file(path);
    if (file.size() > MaxFileBytes || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError && JsonTextScan::of(bytes).shape == JsonTextScan::Shape::CutShortObject;
}

namespace {

// Why the file at path, read and not understood, was not.
SettingsFileWrites::Fault faultOf(const QString &path)
{
    using Kind = SettingsFileWrites::Fault::Kind;
    QByteArray bytes;
    const Held held = heldIn(path, &bytes);
    if (held == Held::TooLarge)
        return { Kind::TooLarge, QString() };
    const QString repeated = held == Held::NotUnderstood ? JsonTextScan::of(bytes).repeatedKey : QString();
    return { repeated.isEmpty() ? Kind::NotJson : Kind::RepeatedKey, repeated };
}

struct LeftWrite
{
    QString temporary;
    QString keptAs;
};

// A kill at the rename of a settings write leaves the file as it was, and
// the whole text that was to replace it in its temporary beside it. Where
// the file holds no settings (the run was putting them back), the newest
// whole temporary written since the file last changed takes its place, and
// what the file held is kept as a copy. A copy of hers may bear such a name
// (".LastOK"): one older than the file is no write that was to replace it,
// and none is removed. Only while no other run can be writing.
std::optional<LeftWrite> takeInLeftWrite(const QString &path)
{
    QByteArray bytes;
    const Held held = heldIn(path, &bytes);
    if (held != Held::Empty && held != Held::NotUnderstood && held != Held::TooLarge)
        return std::nullopt;
    const QFileInfo saved(savedFileOf(path));
    const QDateTime fileChanged = saved.lastModified();
    QFileInfo newest;
    for (const QFileInfo &candidate : saved.dir().entryInfoList(
             { saved.fileName() + QLatin1String(".??????"), FileReplacement::temporaryPrefix(saved.fileName()) + u'*' },
             QDir::Files | QDir::Hidden)) {
        // The program's own temporaries bear its mark; those of the version
        // before it are told by their letters, as that version named them.
        const bool temporary = FileReplacement::isTemporaryOf(candidate.fileName(), saved.fileName())
            || AtomicJsonFile::isTemporaryName(candidate.fileName(), saved.fileName());
        if (!temporary || candidate.isSymLink() || candidate.lastModified() < fileChanged
            || heldIn(candidate.filePath()) != Held::Whole)
            continue;
        if (newest.filePath().isEmpty() || candidate.lastModified() > newest.lastModified())
            newest = candidate;
    }
    if (newest.filePath().isEmpty())
        return std::nullopt;
    LeftWrite left { newest.filePath(), QString() };
    if (held != Held::Empty) {
        QFile spoilt(path);
        left.keptAs = held == Held::TooLarge ? keepCorruptCopyOf(path) : keepCorruptCopy(spoilt, bytes);
        if (left.keptAs.isEmpty())
            return std::nullopt;
    }
    QFile temporary(left.temporary);
    QString why;
    const QByteArray whole = temporary.open(QIODevice::ReadOnly) ? temporary.readAll() : QByteArray();
    if (temporary.error() != QFileDevice::NoError)
        why = temporary.errorString();
    if (!why.isEmpty() || whole.size() != temporary.size()
        || !AtomicJsonFile::writeText(path, whole, "Settings", &why)) {
        qWarning("Settings: %s holds no settings, and the whole settings in %s cannot take its place: %s",
            qUtf8Printable(path), qUtf8Printable(left.temporary), qUtf8Printable(why));
        return std::nullopt;
    }
    qWarning("Settings: %s held no settings; the whole settings that a write cut short left in %s took its place",
        qUtf8Printable(path), qUtf8Printable(left.temporary));
    return left;
}

// The settings file's path, found without reading it: QSettings reads its
// file as it is made, and only the first reader learns that it is bad.
QString settingsPathUnread()
{
    const SettingsStoreNames &names = settingsStoreNames();
    const QString organization = names.organizationName.isEmpty() ? names.organizationDomain : names.organizationName;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization
        + QLatin1Char('/') + names.applicationName + QLatin1String(".json");
}

} // namespace

} // namespace JsonSettings

SettingsStoreNames &settingsStoreNames()
{
    static SettingsStoreNames names { QStringLiteral("Orvane"), QString(), QStringLiteral("Vellora") };
    return names;
}

QSettings::Format JsonSettingsFormat()
{
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeJsonSettings, Qt::CaseSensitive);
    return format;
}

void configureSettingsStore()
{
    SettingsStoreNames &names = settingsStoreNames();
    QCoreApplication::setOrganizationName(names.organizationName);
    QCoreApplication::setOrganizationDomain(names.organizationDomain);
    QCoreApplication::setApplicationName(names.applicationName);

    const QSettings::Format format = JsonSettingsFormat();
    if (format == QSettings::InvalidFormat)
        return;
    QSettings::setDefaultFormat(format);
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!location.isEmpty())
        QSettings::setPath(format, QSettings::UserScope, location);

    names.organizationName = QCoreApplication::organizationName();
    names.organizationDomain = QCoreApplication::organizationDomain();
    names.applicationName = QCoreApplication::applicationName();
}

QString settingsFilePath()
{
    const SettingsStoreNames &names = settingsStoreNames();
    const QString organization = names.organizationName.isEmpty() ? names.organizationDomain : names.organizationName;
    const QSettings probe(JsonSettingsFormat(), QSettings::UserScope, organization, names.applicationName);
    return probe.fileName();
}

bool readJsonSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    const auto *file = qobject_cast<QFile *>(&device);
    const QString fileName = file ? file->fileName() : QString();
    if (device.size() > JsonSettings::MaxFileBytes) {
        // Not read whole: kept aside as it is.
        return JsonSettings::notUnderstood(fileName, JsonSettings::keepCorruptCopyOf(fileName), map);
    }
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty()) {
        JsonSettings::readEmpty(fileName, map);
        return true;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A member named twice parses as its last one alone: the text holds
    // more than the parse, and a write would drop the rest unseen.
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !JsonTextScan::of(bytes).repeatedKey.isEmpty())
        return JsonSettings::notUnderstood(fileName, JsonSettings::keepCorruptCopy(device, bytes), map);
    JsonSettings::flattenJsonObject(document.object(), QString(), map);
    JsonSettings::remember(fileName, map);
    return true;
}

bool writeJsonSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    // QSettings takes in the file once it can be read again and writes the
    // run's changes into it: the settings of this run, started from defaults,
    // would replace the reader's own. The same holds for a file first read
    // damaged; one emptied since it was read goes back first (takesWrite).
    const QString &unread = JsonSettings::unreadFileName();
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    const QString fileName = file ? file->fileName() : QString();
    if (!fileName.isEmpty() && ((!unread.isEmpty() && fileName == unread) || !JsonSettings::takesWrite(fileName)))
        return false;
    const QByteArray bytes = JsonSettings::settingsBytes(map);
    if (device.write(bytes) != bytes.size())
        return false;
    JsonSettings::remember(fileName, map);
    return true;
}

namespace {

// What reading the file at path found; status is the first reader's.
SettingsFileCheck readCheck(const QString &path, QSettings::Status status)
{
    SettingsFileCheck check;
    // Only a first start has no file: one that cannot be seen (its folder
    // may not be entered, its link leads into a drive not mounted yet) holds
    // settings all the same.
    if (isAbsent(path))
        return check;
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // What was not read (or seen) is not written over: it stays where it
        // is, for the next start to read once the reader has made it readable.
        check.status = QSettings::AccessError;
        check.keptAs = path;
        JsonSettings::unreadFileName() = path;
        return check;
    }
    check.status = status;
    if (check.status == QSettings::FormatError)
        check.keptAs = JsonSettings::lastCorruptCopyName();
    return check;
}

} // namespace

SettingsFileCheck checkSettingsFile(bool aloneOnProfile)
{
    // This must be the process's first reader of the file: QSettings keeps
    // what it parsed for every later object, so only the first one sees a
    // failure (even settingsFilePath() would read it).
    JsonSettings::lastCorruptCopyName().clear();
    JsonSettings::unreadFileName().clear();
    JsonSettings::forgetReads();
    const std::optional<JsonSettings::LeftWrite> takenIn
        = aloneOnProfile ? JsonSettings::takeInLeftWrite(JsonSettings::settingsPathUnread()) : std::nullopt;
    QSettings::Status status = QSettings::NoError;
    QString path;
    {
        const QSettings settings;
        status = settings.status();
        path = settings.fileName();
    }
    SettingsFileCheck check = readCheck(path, status);
    using Read = SettingsFileWrites::Read;
    const Read read = check.status == QSettings::AccessError ? Read::Unreadable
        : check.status != QSettings::NoError                 ? Read::Damaged
        : takenIn                                            ? Read::TakenIn
                                                             : Read::Whole;
    if (read == Read::TakenIn) {
        check.takenIn = takenIn->temporary;
        check.keptAs = takenIn->keptAs;
    }
    SettingsFileWrites::instance().recordRead(
        read, path, check.keptAs, read == Read::Damaged ? JsonSettings::faultOf(path) : SettingsFileWrites::Fault());
    // Read, but not writable (another user's file, a read-only folder): a
    // file that can be replaced is; else changes will not last, and the log
    // and the window say so.
    const SettingsFileWrites::Check writes = SettingsFileWrites::instance().check(path);
    check.readOnly = writes.refused;
    check.replaced = writes.replaced;
    return check;
}

QStringList SettingsFileCheck::warningLines() const
{
    QStringList lines;
    if (status == QSettings::NoError && !takenIn.isEmpty()) {
        lines.append(QStringLiteral("  The settings file held no settings; the whole settings that a write cut short "
                                    "left in %1 took its place.")
                         .arg(takenIn));
        if (!keptAs.isEmpty())
            lines.append(QStringLiteral("  Copy of what the settings file held: ") + keptAs);
    }
    if (status == QSettings::NoError && replaced && !readOnly)
        lines.append(QStringLiteral("  The settings file could not be written (another user's, or read-only); a copy "
                                    "of it that this user owns took its place."));
    else if (status == QSettings::NoError && readOnly)
        lines.append(
            QStringLiteral("  The settings file cannot be written; changes made in this session will not be saved."));
    if (status == QSettings::NoError)
        return lines;
    QString line = QStringLiteral("  Settings could not be read (status %1 ); the app is starting from defaults.")
                       .arg(int(status));
    if (status == QSettings::FormatError && !keptAs.isEmpty())
        return { line
                + QStringLiteral(
                    " A copy of the unreadable file is kept next to it with a .corrupt suffix; the file is "
                    "left as it is and nothing is written over it in this run."),
            QStringLiteral("  Copy of the unreadable settings: ") + keptAs };
    if (status == QSettings::AccessError)
        return { line
            + QStringLiteral(" The file could not be opened; it is left as it is and nothing is written over it in "
                             "this run: ")
            + keptAs };
    return { line
        + QStringLiteral(" No copy of the unreadable file could be kept; it is left as it is and nothing is written "
                         "over it in this run.") };
}
