#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDateTime;
class QIODevice;

// The application's organization and application names, shared by every
// QSettings object of the process.
struct SettingsStoreNames
{
    QString organizationName;
    QString organizationDomain;
    QString applicationName;
};

// The process-wide names record, built once on first use.
SettingsStoreNames &settingsStoreNames();

// Sets the application names and makes the JSON file in the generic
// configuration folder the default store of every QSettings made afterwards.
// Call once, before the first QSettings object exists.
void configureSettingsStore();

// The QSettings format id of the JSON settings file (registered on first use),
// or QSettings::InvalidFormat when the registration failed.
QSettings::Format JsonSettingsFormat();

// Full path of the user's settings file.
QString settingsFilePath();

// What start-up found when it first opened the settings file.
struct SettingsFileCheck
{
    QSettings::Status status = QSettings::NoError;
    // Where the bad file, or a copy of it, was kept; empty when nowhere.
    QString keptAs;
    // Cannot be written (the file, or its folder, which must take the new
    // version): this run's changes will not last.
    bool readOnly = false;
    // Could not be written, and a copy that this user owns took its place.
    bool replaced = false;

    // The launch log's warning, one text per line; empty when all is well.
    QStringList warningLines() const;
};

// Opens the settings file once, as the first QSettings of the process must
// (QSettings keeps what it parsed for every later object, so only the first
// one sees a failure). A file that cannot be opened, or cannot even be seen,
// stays as it is, and this run writes nothing over it: the next start reads
// it once it can be read.
// Another user's file that cannot be written is replaced by the reader's own
// copy where its folder allows; a link or the reader's own read-only file is
// kept. What was found is recorded for the window (SettingsFileWrites).
SettingsFileCheck checkSettingsFile();

// The read and write callbacks handed to QSettings.
bool readJsonSettings(QIODevice &device, QSettings::SettingsMap &map);
bool writeJsonSettings(QIODevice &device, const QSettings::SettingsMap &map);

// Building blocks of the callbacks, exposed for the tests.
namespace JsonSettings {

// Prefix of the text form of a byte array in the file; the base64 of the bytes
// follows, then ")".
inline constexpr QLatin1String byteArrayPrefix { "@ByteArray(" };

void flattenJsonObject(const QJsonObject &object, const QString &prefix, QSettings::SettingsMap &map);
QVariant jsonToVariant(const QJsonValue &value);
QJsonValue variantToJson(const QVariant &variant);
bool insertJsonPath(QJsonObject &object, const QStringList &parts, qsizetype depth, const QJsonValue &value);
// A settings file past this size is not read (it would hold every start and
// every save); it is kept aside like an unparsable one.
inline constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

// "<file>.<UTC time stamp>.corrupt": every bad start keeps its own copy.
QString corruptCopyName(const QString &fileName, const QDateTime &when);
// Writes the bytes to a new corrupt copy beside the file and answers its
// name; empty when the device is no file, when the same bytes were already
// kept in this run, or when the copy failed.
QString keepCorruptCopy(QIODevice &device, const QByteArray &bytes);
// The last copy kept in this process.
QString &lastCorruptCopyName();
// The settings file that could not be opened at start, or empty. It holds
// settings this run never saw, so the run writes nothing over it.
QString &unreadFileName();

} // namespace JsonSettings
