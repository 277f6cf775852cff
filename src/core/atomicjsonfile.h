#pragma once

#include <QJsonObject>
#include <QString>

#include <initializer_list>

class QDateTime;

// Small JSON files that must survive a crash: written whole through a
// temporary file and an atomic replace, read back leniently.
namespace AtomicJsonFile {

// Writes object as compact JSON to path, creating the folder when needed,
// through a FileReplacement: done only once every byte is on disk. A failure
// is logged as "<owner>: cannot open <path>: <why>" or "<owner>: cannot write
// <path>: <why>" and answers false, with why set to the system's words when
// given; the file on disk is then left as it was.
bool write(const QString &path, const QJsonObject &object, const char *owner, QString *why = nullptr);
// The same for a JSON text made by the caller.
bool writeText(const QString &path, const QByteArray &json, const char *owner, QString *why = nullptr);

// What reading a file found. Only an absent file, or one set aside, lets its
// reader start empty and write: a file that is there but could not be read
// now (no descriptor left, no permission, a network error) may well be
// healthy, and is written over only once it has been read.
enum class ReadState {
    Absent, // no such file
    Read, // read and parsed
    Damaged, // read and not understood, or no regular file: moved aside
    Unreadable, // there, but could not be read now; it is left as it is
};

struct ReadResult
{
    ReadState state = ReadState::Absent;
    // The top-level object, when read.
    QJsonObject object;
    // Why it could not be read now (the system's words), or why it was set aside.
    QString error;
    // Where a damaged file was moved.
    QString keptAs;

    bool isRead() const { return state == ReadState::Read; }
    bool isUnreadable() const { return state == ReadState::Unreadable; }
};

// No limit on the size of the file read.
inline constexpr qint64 NoSizeLimit = -1;

// Reads the top-level JSON object of the file at path. A file that is not
// JSON, whose top level is no object, that is no regular file or that is
// larger than maxBytes is moved aside (setAside, or "<path>.too-large-<UTC
// time stamp>") and answers Damaged; when it cannot be moved it stays and
// answers Unreadable. Every outcome but Absent and Read is logged with owner
// as its prefix. Touches no object, so it may run on any thread.
ReadResult readObject(const QString &path, const char *owner, qint64 maxBytes);

// Moves a file that was read but not understood out of the way, as
// "<path>.<UTC time stamp>.corrupt", so that neither a write replaces it nor
// a reader stumbles on it again. Answers Damaged when it was moved, and
// Unreadable when it could not be, for it must then not be written over.
ReadResult setAside(const QString &path, const char *owner, const QString &why);

// A file that was read, but whose list under one of keys (where it keeps its
// objects) is of another shape: no list, or a non-empty list of which no
// element is an object. It was read and not understood, so it is set aside as
// by setAside. An absent key, or a list holding at least one object, passes:
// a list understood in part is its reader's to judge.
ReadResult requireLists(
    ReadResult read, const QString &path, const char *owner, std::initializer_list<QLatin1StringView> keys);

// Keeps a copy of a file that was read only in part beside it, as
// "<path>.<UTC time stamp>.corrupt", before a write replaces it with what was
// understood. Answers the copy's path, empty when none could be made.
QString keepCopy(const QString &path, const char *owner, const QString &why);

// Files of this program past this size are damaged or not its own: reading
// one whole would hold the window for many seconds and take gigabytes.
inline constexpr qint64 MaxReadBytes = 32 * 1024 * 1024;

// When the file at path is larger than limit, renames it to
// "<path>.too-large-<UTC time stamp>" so that it is neither read nor lost,
// logs "<owner>: set aside <path> (<n> bytes)" and answers true.
bool setAsideIfTooLarge(const QString &path, qint64 limit, const char *owner);

// The folder of one kind of per-paper cache, <AppData>/cache/<kind>,
// created with its parents when missing.
QString cacheDirectory(QLatin1StringView kind);

// Whether name is the name Qt gives a temporary file that is to replace
// the file named replaced: "<replaced>.XXXXXX", six letters that mix upper
// and lower case as no word does. The version before this one named its
// temporaries so; they are told by these letters alone.
bool isTemporaryName(QStringView name, QStringView replaced);

// The folder of the copies a run makes for itself alone (a PDF read for its
// upload), <AppData>/cache/scratch, created when missing. Their names
// begin with "vellora-".
QString scratchDirectory();

// Removes what writes cut short by a kill left, and only that. The
// program's own temporaries bear its mark (FileReplacement): anywhere in
// its data folder, and beside the settings file those of the settings
// file, while it holds whole settings (else a whole one is what the start
// takes in), and those of its copies. The copies of the scratch folder go
// too. Of the version before, the temporaries named as Qt names them go in
// the cache folders, "<paper id>.json.XXXXXX" beside the file it was to
// replace (which is whole, as before or after the write), held work's side
// files included, and beside the settings file "Vellora.json.XXXXXX": only
// names that can be nothing but a temporary's, six letters that mix upper
// and lower case as no word does, and beside the settings file, where she
// keeps her own copies, only a file that holds no whole settings. Beside the
// settings file, only what was last written before runStarted goes. Call it
// at start, while this run alone holds the profile, so that no write of
// another run can be under way, and before any file of the data folder is
// written. Answers the files removed.
QStringList removeLeftoverTemporaries(const QDateTime &runStarted);

} // namespace AtomicJsonFile
