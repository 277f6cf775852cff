#pragma once

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QString>

// Puts new content in the place of a file whole, or leaves the file as it
// was: what QSaveFile promises, kept also where Qt 6.4's QSaveFile lets a
// flush that failed inside commit() pass and puts a short temporary in the
// file's place (a full disk). Every write's count is checked, the temporary
// is flushed and synced to the disk, and only then does it take the file's
// place; any failure removes it and leaves the file untouched.
//
// The temporary lies beside the file (beside the one a link leads to) and
// bears the program's mark, "<file>.vellora-write-<six letters>", so that a
// start tells the temporaries a kill left from any file of hers by what
// they are. Like QSaveFile, it refuses a file that may not be written and a
// folder in the file's place, and the new file keeps the old one's modes.
class FileReplacement
{
    Q_DECLARE_TR_FUNCTIONS(FileReplacement)

public:
    explicit FileReplacement(const QString &path);
    // A write not committed is cancelled.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Makes the temporary; mode may add QIODevice::Text.
    bool open(QIODevice::OpenMode mode = QIODevice::WriteOnly);
    bool isOpen() const { return m_temporary.isOpen(); }
    // Writes all of bytes, or fails; after a failure, nothing is written any more.
    bool write(QByteArrayView bytes);
    // Flushes and syncs the temporary and puts it in the file's place.
    bool commit();
    // Removes the temporary; the file stays as it was.
    void cancelWriting();
    // The file to be replaced, as given.
    QString fileName() const { return m_path; }
    // Why the last step failed, in the system's words.
    QString errorString() const { return m_error; }
    // The modes the new file will have; by default the old file's.
    bool setPermissions(QFileDevice::Permissions permissions);
    // Before open: a file this user may not write is replaced all the same,
    // where its folder takes the new one (a copy of her own in the place of
    // a file that a run as another user left).
    void setReplacesUnwritable(bool replaces) { m_replacesUnwritable = replaces; }

    // "<file>.vellora-write-": the beginning of every temporary's name.
    static QString temporaryPrefix(const QString &file);
    // Whether name is that of a temporary of this class meant to replace the
    // file named replaced, in the same folder.
    static bool isTemporaryOf(QStringView name, QStringView replaced);
    // The name of the file a temporary was meant to replace; empty for a
    // name that bears no mark.
    static QString replacedBy(QStringView temporaryName);

private:
    bool fail(const QString &why);

    QString m_path;
    // The file a rename replaces: the one a link leads to.
    QString m_target;
    QFile m_temporary;
    QString m_error;
    bool m_failed = false;
    bool m_replacesUnwritable = false;
};
