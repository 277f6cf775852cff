#include "app/lockfiletakeover.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// How long a start waits for another start that takes over the same file.
constexpr int GuardWaitMs = 5000;

// QLockFile's own verdict on whether the program that a lock file names still
// runs on this machine: it takes a copy of the file, in a folder of this
// start's own, over exactly when that program is gone. The copy's age is left
// out (stale time 0): a holder's file keeps the time of its start, and what
// keeps a live holder's own file from being taken for its age is the
// holder's lock on the file itself, which a copy lacks.
bool namesRunningProgram(const QByteArray &content)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.lock"));
    QFile copy(path);
    // Where it cannot tell, the file counts as held: taking over a live
    // holder's lock would let two runs write the same files.
    if (!folder.isValid() || !copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size())
        return true;
    copy.close();
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    return !probe.tryLock(0);
}

LockObstacle obstacleAt(const QFileInfo &info, bool readable)
{
    if (info.isDir())
        return LockObstacle::Folder;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return LockObstacle::OtherUser;
#endif
    return readable ? LockObstacle::Unremovable : LockObstacle::Unreadable;
}

} // namespace

LockFileTakeover LockFileTakeover::attempt(QLockFile &lock, const std::function<bool()> &holderListens)
{
    const QString path = lock.fileName();
    // Two starts that find the same file take it over one after the other,
    // the second judging what the first left: the guard QLockFile itself takes
    // around its removal of a stale file. Without it (a folder that may not be
    // written) nothing can be removed either.
    QLockFile guard(path + QLatin1String(".rmlock"));
    (void)guard.tryLock(GuardWaitMs);

    const QFileInfo info(path);
    QFile file(path);
    const bool readable = !info.isDir() && file.open(QIODevice::ReadOnly);
    const QByteArray content = readable ? file.readAll() : QByteArray();
    file.close();

    LockFileTakeover result;
    qint64 pid = 0;
    QString host;
    QString application;
    QString found;
    bool held = false;
    if (readable && lock.getLockInfo(&pid, &host, &application)) {
        held = namesRunningProgram(content);
        found = QStringLiteral("the lock of %1 (process %2 on %3)").arg(application).arg(pid).arg(host);
    } else if (readable) {
        // No lock's text in it: a program that is writing it right now, or
        // one cut short while it did; QLockFile tells them apart by its age.
        held = qAbs(info.lastModified().msecsTo(QDateTime::currentDateTime())) < lock.staleLockTime();
        found = QStringLiteral("a file without a lock's text");
    } else {
        held = holderListens();
        found = info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a file that may not be read");
    }
    if (held) {
        result.detail = QStringLiteral("%1: %2, held by a running program").arg(path, found);
        return result;
    }

    // A file that is gone meanwhile (its holder ended) is no failure.
    QString failure;
    if (info.isDir()) {
        // Only an empty folder goes: anything in it may be someone's.
        if (!QDir().rmdir(path) && QFileInfo::exists(path))
            failure = QDir(path).isEmpty() ? QStringLiteral("the folder cannot be removed")
                                           : QStringLiteral("the folder is not empty");
    } else if (!lock.removeStaleLockFile()) {
        // QLockFile removes only a file that it may open for writing.
        QFile stale(path);
        if (!stale.remove() && stale.exists())
            failure = stale.errorString();
    }
    if (failure.isEmpty()) {
        if (lock.tryLock(0)) {
            result.outcome = Outcome::Taken;
            result.detail = QStringLiteral("%1: %2; no running program held it: taken over").arg(path, found);
            return result;
        }
        // Another start that did not wait for the guard came first.
        if (lock.error() == QLockFile::LockFailedError) {
            result.detail = QStringLiteral("%1: taken by another start meanwhile").arg(path);
            return result;
        }
        failure = QStringLiteral("it could not be made again after its removal");
    }
    result.outcome = Outcome::InTheWay;
    result.obstacle = obstacleAt(info, readable);
    result.detail = QStringLiteral("%1: %2; no running program holds it, but it stays: %3").arg(path, found, failure);
    return result;
}
