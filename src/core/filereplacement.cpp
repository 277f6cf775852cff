/*
 * Replaces a file by writing a marked temporary beside it and renaming that over the target. The
 * order is open(), any number of write() calls, then commit(), which flushes, syncs, closes and
 * renames. The first failed write is remembered in m_failed, so later writes and the commit
 * refuse. A non-empty name in m_temporary means there is a temporary to clean up, which is what
 * cancelWriting() and so the destructor go by.
 */
#include "core/filereplacement.h"

#include "core/writeobstacle.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

namespace {

const QLatin1StringView Mark { ".vellora-write-" };
constexpr qsizetype RandomLength = 6;
const QLatin1StringView RandomLetters { "abcdefghijklmnopqrstuvwxyz0123456789" };

QString randomLetters()
{
    QString letters(RandomLength, Qt::Uninitialized);
    for (QChar &letter : letters)
        letter = QLatin1Char(RandomLetters.at(QRandomGenerator::global()->bounded(int(RandomLetters.size()))));
    return letters;
}

// Accepts upper-case letters too, though randomLetters() draws only lower-case ones and digits.
// The limit of 128 keeps out letters and digits beyond ASCII.
bool isRandomPart(QStringView part)
{
    if (part.size() != RandomLength)
        return false;
    for (QChar letter : part) {
        if (!(letter.isLetterOrNumber() && letter.unicode() < 128))
            return false;
    }
    return true;
}

// The bytes handed to the system reach the disk before the file takes
// another's place: a crash after the rename never shows an empty file.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Replaces target with source in one step, as the system allows it.
bool replace(const QString &source, const QString &target, QString *why)
{
#ifdef Q_OS_WIN
    const bool moved = ::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(source).utf16()),
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved)
        *why = qt_error_string(int(::GetLastError()));
#else
    // rename() swaps the name in one step only within one file system, which is why the temporary
    // is made in the target's own folder.
    const bool moved = ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
    if (!moved)
        *why = qt_error_string(errno);
#endif
    return moved;
}

} // namespace

FileReplacement::FileReplacement(const QString &path)
    : m_path(path)
{ }

FileReplacement::~FileReplacement()
{
    cancelWriting();
}

QString FileReplacement::temporaryPrefix(const QString &file)
{
    return file + Mark;
}

bool FileReplacement::isTemporaryOf(QStringView name, QStringView replaced)
{
    // The length is compared first, so that sliced() and last() stay within the name.
    return name.size() == replaced.size() + Mark.size() + RandomLength && name.startsWith(replaced)
        && name.sliced(replaced.size()).startsWith(Mark) && isRandomPart(name.last(RandomLength));
}

QString FileReplacement::replacedBy(QStringView temporaryName)
{
    // For "a.json.vellora-write-k3x9qz", 27 characters less 15 for the mark and 6 for the letters
    // leaves 6, the length of "a.json". A name too short for both gives zero or less and is turned
    // away before first() is called.
    const qsizetype replacedLength = temporaryName.size() - Mark.size() - RandomLength;
    if (replacedLength <= 0 || !isTemporaryOf(temporaryName, temporaryName.first(replacedLength)))
        return {};
    return temporaryName.first(replacedLength).toString();
}

bool FileReplacement::open(QIODevice::OpenMode mode)
{
    // A second open() is refused without touching the error state or the temporary already being
    // written.
    if (isOpen())
        return false;
    m_failed = false;
    m_error.clear();
    // The target is settled once per open(), so the checks, the temporary's folder and the final
    // rename all use the same path.
    m_target = savedFileOf(m_path);
    const QFileInfo existing(m_target);
    // As QSaveFile refuses them: a rename would replace either.
    if (existing.isDir())
        return fail(tr("Filename refers to a directory"));
    if (existing.exists() && !existing.isWritable() && !m_replacesUnwritable)
        return fail(tr("Existing file %1 is not writable").arg(QDir::toNativeSeparators(m_target)));
    // Every write goes to the system at once, so that its count says what
    // the file took and its error is the system's.
    const QIODevice::OpenMode opening
        = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered | (mode & QIODevice::Text);
    const QString prefix = temporaryPrefix(m_target);
    // NewOnly makes opening fail on a name that exists, so another writer's temporary is never
    // truncated; a clash costs one of 16 draws.
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_temporary.setFileName(prefix + randomLetters());
        if (m_temporary.open(opening)) {
            // The rename brings the temporary's own modes along, so the old file's are copied onto
            // it first.
            if (existing.exists())
                m_temporary.setPermissions(existing.permissions());
            return true;
        }
        // Another name is tried only where this one was taken.
        if (!QFileInfo::exists(m_temporary.fileName()))
            break;
    }
    const QString why = m_temporary.errorString();
    m_temporary.setFileName(QString());
    return fail(why);
}

bool FileReplacement::write(QByteArrayView bytes)
{
    if (m_failed || !isOpen())
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write that the disk cut short answers fewer bytes; the next one
        // answers the system's error.
        const qint64 written = m_temporary.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return fail(m_temporary.errorString());
        done += written;
    }
    return true;
}

bool FileReplacement::setPermissions(QFileDevice::Permissions permissions)
{
    return isOpen() && m_temporary.setPermissions(permissions);
}

bool FileReplacement::commit()
{
    // After a failed write this only cleans up and leaves m_error alone, so errorString() still
    // tells why that write failed.
    if (!isOpen() || m_failed) {
        cancelWriting();
        return false;
    }
    if (!m_temporary.flush() || !syncToDisk(m_temporary)) {
        // The sync bypasses QFile, so its failure leaves no error there and is read from errno
        // instead.
        fail(m_temporary.error() != QFileDevice::NoError ? m_temporary.errorString() : qt_error_string(errno));
        cancelWriting();
        return false;
    }
    m_temporary.close();
    // Closing can itself report a failure, so it is checked while the old file is still in place.
    if (m_temporary.error() != QFileDevice::NoError) {
        fail(m_temporary.errorString());
        cancelWriting();
        return false;
    }
    QString why;
    if (!replace(m_temporary.fileName(), m_target, &why)) {
        fail(why);
        cancelWriting();
        return false;
    }
    // From here the temporary's old name no longer belongs to this object; clearing it keeps the
    // destructor from trying to remove anything.
    m_temporary.setFileName(QString());
    return true;
}

void FileReplacement::cancelWriting()
{
    // With no name there is nothing to remove, so calling this again, or after a successful
    // commit, does nothing.
    if (m_temporary.fileName().isEmpty())
        return;
    m_temporary.close();
    m_temporary.remove();
    m_temporary.setFileName(QString());
}

bool FileReplacement::fail(const QString &why)
{
    m_failed = true;
    m_error = why;
    return false;
}
