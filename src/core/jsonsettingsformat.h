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
    // It held no settings, and the whole write that a kill left in this
    // temporary took its place; empty when none did.
    QString takenIn;

    // The launch log's warning, one text per line; empty when all is well.
    QStringList warningLines() const;
};

// Opens the settings file once, as the first QSettings of the process must
// (QSettings keeps what it parsed for every later object, so only the first
// one sees a failure). A file that cannot be opened, or cannot even be seen,
// or is damaged, stays as it is, and this run writes nothing over it: the
// next start reads it once it can be read (and says so again until then).
// Another user's file that cannot be written is replaced by the reader's own
// copy where its folder allows; a link or the reader's own read-only file is
// kept. What was found is recorded for the window (SettingsFileWrites).
// With aloneOnProfile (no other run can be writing), a file that holds no
// settings takes in the whole settings that a write cut short by a kill at
// its rename left beside it.
SettingsFileCheck checkSettingsFile(bool aloneOnProfile = false);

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

// "<file>.<UTC time stamp>.corrupt": every bad content read keeps its own copy.
QString corruptCopyName(const QString &fileName, const QDateTime &when);
// Keeps the bytes in a corrupt copy beside the file and answers its name: a
// copy of the same bytes kept before (by this run or an earlier start), else
// a new one; empty when the device is no file, or when the copy failed.
QString keepCorruptCopy(QIODevice &device, const QByteArray &bytes);
// The same for a file too large to hold in memory, compared and copied as it lies.
QString keepCorruptCopyOf(const QString &fileName);
// The last copy kept in this process.
QString &lastCorruptCopyName();
// The settings file that could not be opened at start, or empty. It holds
// settings this run never saw, so the run writes nothing over it.
QString &unreadFileName();

// The process keeps, for each settings file, the keys it last read from it
// whole or wrote into it: its own whole view of the file. A later read that
// finds the file damaged, cut short or emptied (by an editor, another
// program) keeps that view, and a copy of what the file held beside it;
// the next write puts the view, with the changes made since, in the file's
// place. A file damaged at the first read, when there is no view to keep,
// is not written over in this run. Forgets every view and refusal, as a new
// process starts.
void forgetReads();

// Whether the file at path is the beginning of a settings file that a write
// cut short left (its text the start of a JSON object), or empty.
bool isCutShortWrite(const QString &path);
// Whether the file at path holds whole settings, as a start reads them.
bool holdsSettings(const QString &path);

// When file no longer holds settings (emptied, damaged, cut short, grown
// past the limit) while the process holds its whole view of it, puts that
// view back in its place, a copy of what it held kept beside it, and answers
// whether the view is on disk now. A file never read whole, one already
// refused, one whose text could not be copied, or one the write did not
// reach (a full disk) stays as it is. For the quit, when no write of a
// change would put the view back.
bool putBackLostView(const QString &file);

} // namespace JsonSettings
