/*
 * Works out from owners, modes and links why a file cannot be written or read, words it with
 * commands the user can run, and can swap the file for a copy of the user's own. The write check
 * looks at the folder and then the file; the read check first walks the path from the root down
 * for closed folders and dead links. Both fill in a kind with the paths and owner that said()
 * later puts into its sentences. Nothing is kept between calls, so an obstacle describes the disk
 * as it was when it was looked at.
 */
#include "core/writeobstacle.h"

#include "core/filereplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString ownerOf(const QFileInfo &info)
{
    // An owner id without a user name is given as its number, so that the message still names an
    // owner.
    const QString name = info.owner();
    return name.isEmpty() ? QString::number(info.ownerId()) : name;
}

QString ownUserName()
{
#ifdef Q_OS_UNIX
    // The effective user, the same one isOwnedByMe() compares with, so that the chown command
    // names the user whose rights were judged. On Unix the environment is asked only when the user
    // database has no entry.
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    const QString name = qEnvironmentVariable("USER");
    return name.isEmpty() ? qEnvironmentVariable("USERNAME") : name;
}

bool isOwnedByMe(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    return info.ownerId() == ::geteuid();
#else
    Q_UNUSED(info);
    // Here every file counts as the user's own, so the kinds that speak of another user do not
    // arise.
    return true;
#endif
}

// By the modes alone: the question is why a write (or a read) failed, which
// the capabilities of an administrator would not have let happen.
bool modesAllow(
    const QFileInfo &info, QFileDevice::Permission owner, QFileDevice::Permission group, QFileDevice::Permission other)
{
#ifdef Q_OS_UNIX
    const QFileDevice::Permissions modes = info.permissions();
    // One set of bits decides, as in the system's own check: the user's own file of mode 0464 may
    // not be written by that user, though its group may write it.
    if (isOwnedByMe(info))
        return modes.testFlag(owner);
    // Tested apart, since getgroups() need not list the effective group.
    bool inGroup = info.groupId() == ::getegid();
    if (!inGroup) {
        // The first call asks for the number of groups, the second fills them in. Either answers
        // -1 on failure, which max() turns into an empty list; the bits for others then decide.
        std::vector<gid_t> groups(std::max(::getgroups(0, nullptr), 0));
        groups.resize(std::max(::getgroups(int(groups.size()), groups.data()), 0));
        inGroup = std::find(groups.cbegin(), groups.cend(), gid_t(info.groupId())) != groups.cend();
    }
    return modes.testFlag(inGroup ? group : other);
#else
    Q_UNUSED(group);
    Q_UNUSED(other);
    // maySearch() is called only from Unix code, so owner is either ReadOwner or WriteOwner here.
    return owner == QFileDevice::ReadOwner ? info.isReadable() : info.isWritable();
#endif
}

bool mayWrite(const QFileInfo &info)
{
    return modesAllow(info, QFileDevice::WriteOwner, QFileDevice::WriteGroup, QFileDevice::WriteOther);
}

bool mayRead(const QFileInfo &info)
{
    return modesAllow(info, QFileDevice::ReadOwner, QFileDevice::ReadGroup, QFileDevice::ReadOther);
}

// On a folder the execute bit is the right to pass through it to what it holds; the read bit only
// allows listing it.
bool maySearch(const QFileInfo &info)
{
    return modesAllow(info, QFileDevice::ExeOwner, QFileDevice::ExeGroup, QFileDevice::ExeOther);
}

// Links within links, as the system follows them.
constexpr int MaxLinkHops = 40;

// The quotes keep a path with spaces one argument in the commands that said() offers.
QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

} // namespace

QString savedFileOf(const QString &file)
{
    QFileInfo info(file);
    // The counter ends links that lead in a circle: after 127 steps it reaches 0 and the path
    // comes back as it was given. A link to a missing file gives the path of that missing file.
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : file;
}

WriteObstacle WriteObstacle::of(const QString &file)
{
    const QString target = savedFileOf(file);
    const QFileInfo info(target);
    // A folder still to be made is made in the nearest one that exists.
    QFileInfo folder(info.absolutePath());
    // With only /home/a there, /home/a/x/y/f climbs from /home/a/x/y to /home/a, whose modes
    // decide whether x can be made. The last test stops at a path that is its own parent.
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    WriteObstacle obstacle;
    if (folder.exists() && !mayWrite(folder)) {
        obstacle.m_kind = isOwnedByMe(folder) ? Kind::FolderReadOnly : Kind::FolderOfOtherUser;
        obstacle.m_path = folder.absoluteFilePath();
        obstacle.m_owner = ownerOf(folder);
    } else if (info.exists() && !mayWrite(info)) {
        // Reached only when the folder was not in the way; isFileOnly() relies on this order.
        obstacle.m_kind = isOwnedByMe(info) ? Kind::FileReadOnly : Kind::FileOfOtherUser;
        obstacle.m_path = info.absoluteFilePath();
        obstacle.m_owner = ownerOf(info);
    }
    // The link is noted only along with an obstacle, so that a result of Kind::None equals a
    // default one.
    if (obstacle.m_kind != Kind::None && target != file) {
        obstacle.m_link = file;
        obstacle.m_target = info.absoluteFilePath();
    }
    return obstacle;
}

bool isAbsent(const QString &file)
{
#ifdef Q_OS_UNIX
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    struct stat entry;
    // stat() follows links. Any error but ENOENT, such as a folder that may not be entered, leaves
    // open whether the file is there, so the answer is false.
    if (::stat(QFile::encodeName(path).constData(), &entry) == 0 || errno != ENOENT)
        return false;
    // "No such entry" comes only past folders that could be entered; the
    // nearest entry that is there must lead somewhere itself, or it is a link
    // to a drive not mounted yet, say.
    QString at = path;
    // lstat() sees a link itself, even a dead one. If /data is a dead link, /data/app/f climbs
    // past f and app and stops at /data.
    while (::lstat(QFile::encodeName(at).constData(), &entry) != 0) {
        const QString up = QFileInfo(at).absolutePath();
        if (errno != ENOENT || up == at)
            return false;
        at = up;
    }
    // When path itself was found, it is a dead link and not absent. Otherwise the entry reached
    // must pass stat(), which the dead /data above does not.
    return at != path && ::stat(QFile::encodeName(at).constData(), &entry) == 0;
#else
    const QFileInfo info(file);
    return !info.exists() && !info.isSymLink();
#endif
}

WriteObstacle WriteObstacle::ofSeeing(const QString &file, int hops)
{
    WriteObstacle obstacle;
#ifdef Q_OS_UNIX
    // Taken from the root down, so that the first obstacle found is the one to lift first; what
    // lies behind a closed folder cannot be judged before that.
    const QStringList parts = QDir::cleanPath(QFileInfo(file).absoluteFilePath()).split(u'/', Qt::SkipEmptyParts);
    QString at;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += u'/' + parts.at(i);
        const QFileInfo info(at);
        if (info.isSymLink() && !info.exists()) {
            // Where it leads may lie behind a folder that cannot be entered.
            if (hops > 0) {
                // The deepest cause wins: if a leads to b and b to a missing file, the call for
                // the missing file finds nothing, the call for b names b, and a passes that on.
                // The count of hops ends the recursion for links in a circle.
                obstacle = ofSeeing(info.symLinkTarget(), hops - 1);
                if (obstacle.m_kind != Kind::None)
                    return obstacle;
            }
            obstacle.m_kind = Kind::LinkLeadsNowhere;
            obstacle.m_path = at;
            obstacle.m_link = at;
            obstacle.m_target = info.symLinkTarget();
            return obstacle;
        }
        // The last part is left out, since reaching a file takes search rights only on the folders
        // above it. The modes of a linked folder are those of its target.
        if (i + 1 < parts.size() && info.isDir() && !maySearch(info)) {
            obstacle.m_kind = isOwnedByMe(info) ? Kind::FolderUnsearchable : Kind::FolderUnsearchableOfOtherUser;
            // The folder itself, not a link to it, takes a change of owner or mode.
            obstacle.m_path = info.isSymLink() ? info.canonicalFilePath() : at;
            obstacle.m_owner = ownerOf(info);
            return obstacle;
        }
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(hops);
#endif
    return obstacle;
}

WriteObstacle WriteObstacle::ofReading(const QString &file)
{
    // The way is checked before the file: behind a closed folder the file does not seem to exist,
    // and its own modes could not be asked.
    WriteObstacle obstacle = ofSeeing(file, MaxLinkHops);
    if (obstacle.m_kind != Kind::None)
        return obstacle;
    const QFileInfo info(savedFileOf(file));
    if (info.exists() && !mayRead(info)) {
        obstacle.m_kind = isOwnedByMe(info) ? Kind::Unreadable : Kind::UnreadableOfOtherUser;
        obstacle.m_path = info.absoluteFilePath();
        obstacle.m_owner = ownerOf(info);
    }
    return obstacle;
}

QString WriteObstacle::said() const
{
    // A link is kept: what it leads to is named, with how to change that or
    // how to put a writable copy in the link's place.
    if (!m_link.isEmpty()) {
        const QString target = QDir::toNativeSeparators(m_target);
        // In the commands below, --remove-destination takes the link away first, as cp would
        // otherwise write through it to the target. The copy gets its mode from the target, which
        // may be read-only, hence the chmod after it. The values go into one arg() call, so that a
        // "%1" inside a path is not taken for a placeholder.
        switch (m_kind) {
        case Kind::FileOfOtherUser:
            return tr("It is a link to %1, which belongs to the user %2 and which your user may not change: change "
                      "it where it is made (your dotfiles or system configuration), or replace the link with a "
                      "writable copy: cp --remove-destination %3 %4; chmod u+w %4.")
                .arg(target, m_owner, quoted(m_target), quoted(m_link));
        case Kind::FileReadOnly:
            return tr("It is a link to %1, which is read-only: make it writable with chmod u+w %2, or replace the "
                      "link with a writable copy: cp --remove-destination %2 %3; chmod u+w %3.")
                .arg(target, quoted(m_target), quoted(m_link));
        case Kind::FolderOfOtherUser:
            return tr("It is a link to %1, whose folder %2 belongs to the user %3 and takes no new file from you: "
                      "change it where it is made (your dotfiles or system configuration), or replace the link "
                      "with a writable copy: cp --remove-destination %4 %5; chmod u+w %5.")
                .arg(target, QDir::toNativeSeparators(m_path), m_owner, quoted(m_target), quoted(m_link));
        case Kind::FolderReadOnly:
            return tr("It is a link to %1, whose folder %2 is read-only and takes no new file: make that folder "
                      "writable with chmod u+w %3, or replace the link with a writable copy: "
                      "cp --remove-destination %4 %5; chmod u+w %5.")
                .arg(target, QDir::toNativeSeparators(m_path), quoted(m_path), quoted(m_target), quoted(m_link));
        // LinkLeadsNowhere carries a link too and goes on to its wording in the second switch.
        default:
            break;
        }
    }
    switch (m_kind) {
    case Kind::None:
        break;
    case Kind::FileOfOtherUser:
        return tr("It belongs to the user %1 (perhaps since a run with sudo), and only that user may change it: "
                  "give it back to your user with sudo chown %2 %3.")
            .arg(m_owner, ownUserName(), quoted(m_path));
    case Kind::FileReadOnly:
        return tr("It is read-only: make it writable with chmod u+w %1.").arg(quoted(m_path));
    case Kind::FolderOfOtherUser:
        return tr("Its folder %1 belongs to the user %2 (perhaps since a run with sudo) and takes no new file from "
                  "you: give it back to your user with sudo chown -R %3 %4.")
            .arg(QDir::toNativeSeparators(m_path), m_owner, ownUserName(), quoted(m_path));
    case Kind::FolderReadOnly:
        return tr("Its folder %1 is read-only and takes no new file: make it writable with chmod u+w %2.")
            .arg(QDir::toNativeSeparators(m_path), quoted(m_path));
    case Kind::UnreadableOfOtherUser:
        return tr("It belongs to the user %1 (perhaps since a run with sudo), and your user may not read it: give it "
                  "back to your user with sudo chown %2 %3.")
            .arg(m_owner, ownUserName(), quoted(m_path));
    case Kind::Unreadable:
        return tr("Your user may not read it: make it readable with chmod u+rw %1.").arg(quoted(m_path));
    case Kind::FolderUnsearchableOfOtherUser:
        return tr("The folder %1 belongs to the user %2 (perhaps since a run with sudo), and your user may not enter "
                  "it: give it back to your user with sudo chown -R %3 %4.")
            .arg(QDir::toNativeSeparators(m_path), m_owner, ownUserName(), quoted(m_path));
    case Kind::FolderUnsearchable:
        return tr("Your user may not enter the folder %1: open it to your user with chmod u+rwx %2.")
            .arg(QDir::toNativeSeparators(m_path), quoted(m_path));
    case Kind::LinkLeadsNowhere:
        return tr("%1 is a link to %2, which cannot be found (is it on a drive that is not mounted yet?): mount that "
                  "drive, or mend the link.")
            .arg(QDir::toNativeSeparators(m_link), QDir::toNativeSeparators(m_target));
    }
    return {};
}

bool replaceWithOwnCopy(const QString &file, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    QFile old(file);
    if (!old.open(QIODevice::ReadOnly))
        return fail(old.errorString());
    // The whole file is held in memory, and read before the replacement is opened.
    const QByteArray bytes = old.readAll();
    // readAll() gives what it got even after an error; without this test a shortened copy could
    // take the file's place.
    if (old.error() != QFileDevice::NoError)
        return fail(old.errorString());
    FileReplacement copy(file);
    copy.setReplacesUnwritable(true);
    if (!copy.open())
        return fail(copy.errorString());
    // The old file's modes for owner, group and others; the owner, now this
    // user, may read and write it.
    constexpr QFileDevice::Permissions ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    // The mask leaves out Qt's separate bits for the current user (0x0700). A file of mode 0444
    // reads as 0x4444, is masked to 0x4044 and becomes 0x6044, which is 0644.
    copy.setPermissions((old.permissions() & ownerGroupOther) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() runs only after a complete write, so a failed write does not put a partial copy in
    // place.
    if (!copy.write(bytes) || !copy.commit())
        return fail(copy.errorString());
    return true;
}
