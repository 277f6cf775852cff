#include "app/profilelock.h"

#include "app/lockfiletakeover.h"

#include "app/instanceserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The path with every link resolved; empty where it cannot be resolved (Qt
// hands back the path as it was given where a folder on it may not be
// entered).
QString resolved(const QString &path)
{
#ifdef Q_OS_UNIX
    char *real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString result = QFile::decodeName(real);
    ::free(real);
    return result;
#else
    return QFileInfo(path).canonicalFilePath();
#endif
}

// The same folder reached through a link is the same profile. A folder that
// does not exist yet, or that this user may not enter (made by a run with
// sudo), is named from the deepest folder above it that can be resolved, as
// a run that may enter it names it: a home reached through a link
// (/home -> /var/home) is then the same profile for both.
QString canonical(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    QString rest;
    for (QString above = clean; !above.isEmpty();) {
        const QString path = resolved(above);
        if (!path.isEmpty())
            return rest.isEmpty() ? path : QDir::cleanPath(path + QLatin1Char('/') + rest);
        const qsizetype slash = above.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest = rest.isEmpty() ? above.mid(slash + 1) : above.mid(slash + 1) + QLatin1Char('/') + rest;
        above.truncate(slash);
    }
    return clean;
}

#ifdef Q_OS_UNIX
// The user whose profile it is: the owner of the folder that holds the data
// of the user's programs, which a start with root's home and her folders (su
// without "-") shares with her own starts; else the owner of the home.
uid_t profileOwner()
{
    for (const QString &folder :
        { QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QDir::homePath() }) {
        struct stat info;
        if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &info) == 0)
            return info.st_uid;
    }
    return ::geteuid();
}
#endif

// A folder of the profile's user, the same in every session (unlike the
// runtime folder, which a shell without a login session has elsewhere),
// outside the profile: it holds the stand-ins of the profile's folder locks,
// for her runs and for a run with sudo on her profile alike. Empty where none
// can be had safely, and why in problem.
QString ownLockFolder(QString *problem = nullptr)
{
#ifdef Q_OS_UNIX
    const uid_t owner = profileOwner();
    // The same for every start of the user, whatever its temporary folder.
    // A test takes one in its own temporary folder instead, and so never
    // touches the user's own.
    const QString folder = (QStandardPaths::isTestModeEnabled() ? QDir::tempPath() : QStringLiteral("/tmp"))
        + QStringLiteral("/vellora-%1").arg(owner);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0 && owner != ::geteuid())
        (void)::chown(native.constData(), owner, gid_t(-1));
    // Another user may have made it first in the shared folder: only one of
    // the profile's user, that nobody else may enter, will do.
    struct stat info;
    if (::lstat(native.constData(), &info) != 0) {
        if (problem)
            *problem
                = QStringLiteral("%1 cannot be made (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != owner || (info.st_mode & 077) != 0) {
        if (problem)
            *problem = QStringLiteral("%1 is no folder of this profile's user alone (another user's, a link or a file "
                                      "made there first)")
                           .arg(folder);
        return QString();
    }
    return folder;
#else
    const QString folder = QDir::tempPath() + QStringLiteral("/vellora-locks");
    if (QDir().mkpath(folder))
        return folder;
    if (problem)
        *problem = QStringLiteral("%1 cannot be made").arg(folder);
    return QString();
#endif
}

// The stand-in of a folder's lock, named after the folder; a file name says
// which program it is for.
QString standIn(const QString &folder, const QString &name, const QString &suffix)
{
    const QByteArray key = (canonical(folder) + QLatin1Char('\n') + name).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)) + suffix;
}

QString lockFailure(const QString &path, QLockFile::LockError error)
{
    return error == QLockFile::PermissionError
        ? QStringLiteral("%1: no permission to create it, so its folder is not locked").arg(path)
        : QStringLiteral("%1: it could not be created, so its folder is not locked").arg(path);
}

// Whether the lock file at the path is this process's own. A start that took
// over a file while another start had just made it (before that one locked
// it) leaves the other with a lock on a file that is gone: the text at the
// path tells the two apart.
bool namesThisProcess(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) && pid == QCoreApplication::applicationPid()
        && host == QSysInfo::machineHostName();
}

// Writes what a run adds below the five lines Qt wrote into the lock file it
// holds (see LockText). Each write gives the same lines, its state aside, and
// the states are of one length, so that one is written over the other in
// place.
void addToLockText(const QLockFile &lock, const QByteArray &lines)
{
    if (!namesThisProcess(lock))
        return;
    QFile file(lock.fileName());
    if (!file.open(QIODevice::ReadWrite))
        return;
    const QByteArray text = file.read(4096);
    qsizetype at = 0;
    for (int line = 0; line < 5 && at >= 0; ++line) {
        at = text.indexOf('\n', at);
        at = at < 0 ? at : at + 1;
    }
    if (at < 0 || !file.seek(at))
        return;
    (void)file.write(lines);
}

// The name of a socket of the profile, as serverName() makes it; what a lock
// file says is taken only in that form, so no text steers where a start
// connects.
bool isSocketName(const QByteArray &name)
{
    static const QByteArray prefix("vellora-");
    return name.size() == prefix.size() + 32 && name.startsWith(prefix)
        && QByteArray::fromHex(name.mid(prefix.size())).toHex() == name.mid(prefix.size());
}

QString socketPath(const QByteArray &name)
{
#ifdef Q_OS_UNIX
    // A bare name would lie in the shared temporary folder, where another
    // user could take it first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + QString::fromLatin1(name);
#endif
    return QString::fromLatin1(name);
}

// Who holds the lock file at path, as far as its text, its owner and the
// kernel's list of locks tell. Where a folder of the profile is held locked
// as a whole, the process the kernel lists for it is the holder, whatever an
// earlier run's file in it says.
ProfileLock::Holder holderOf(const QString &path, const QString &heldFolder = QString())
{
    ProfileLock::Holder holder;
    const std::optional<LockText> text = LockText::read(path);
    if (text) {
        holder.pid = text->pid;
        holder.machine = text->host;
        holder.otherMachine = text->onOtherMachine();
        if (isSocketName(text->serverName))
            holder.serverName = socketPath(text->serverName);
    } else if (const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(path)) {
        // A file only its owner may read names no process: the kernel's
        // list of locks does.
        holder.pid = listed->pid;
    }
#ifdef Q_OS_UNIX
    const auto userName = [](uint id) {
        const passwd *user = ::getpwuid(id);
        return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(id);
    };
    QFileInfo owner(path);
    if (!heldFolder.isEmpty()) {
        const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(heldFolder);
        const bool seen = listed && listed->held;
        // Listed as process 0: one of a PID namespace that this one does not
        // see, which no text of this start's view names either. Not listed,
        // though held: the kernel's list, read in pieces while other locks
        // come and go, missed it, and a text that names a run that runs tells
        // the holder.
        if (seen ? listed->pid != holder.pid : !(text && text->namesLiveRun())) {
            holder = ProfileLock::Holder();
            holder.pid = seen ? listed->pid : 0;
        }
        owner = holder.pid > 0 ? QFileInfo(QStringLiteral("/proc/%1").arg(holder.pid)) : QFileInfo();
    }
    if (owner.exists() && owner.ownerId() != ::geteuid()) {
        holder.otherUser = userName(owner.ownerId());
        if (profileOwner() != ::geteuid())
            holder.strangerStart = userName(::geteuid());
    }
#else
    Q_UNUSED(heldFolder);
#endif
    return holder;
}

// Where the run that holds the profile answers, by the names it wrote
// wherever they still are: in the lock file it was met at, in its stand-in
// lock files outside the profile (which stay when a tidy-up removes the lock
// files and token files from the profile's folders), and as the token files
// name it now. The first one a run listens on; else the first one there is.
QString holderServerName(const QString &met, const QStringList &standIns)
{
    QStringList names;
    if (!met.isEmpty())
        names << met;
    for (const QString &path : standIns) {
        const std::optional<LockText> text = LockText::read(path);
        if (!text || !isSocketName(text->serverName))
            continue;
        // Only a run's that still holds its stand-in: a killed run's name
        // stays in its file.
        const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(path);
        if (text->namesLiveRun() || (listed && listed->held))
            names << socketPath(text->serverName);
    }
    names << ProfileLock::serverName();
    names.removeDuplicates();
    if (names.size() > 1) {
        for (const QString &name : std::as_const(names)) {
            if (InstanceServer::isListening(name))
                return name;
        }
    }
    return names.constFirst();
}

// A lock that is not this run's (see namesThisProcess) is let go without
// unlocking it, which would remove the other run's file: its descriptor
// stays open until the process ends.
void release(std::unique_ptr<QLockFile> &lock)
{
    if (namesThisProcess(*lock)) {
        lock.reset();
        return;
    }
    qWarning("ProfileLock: %s is no longer this run's lock file; it stays for the run that holds it",
        qUtf8Printable(lock->fileName()));
    (void)lock.release();
}

// The token that names a folder of the profile, kept in the file "<name>.id"
// in it (beside "<name>.lock"): the same through every path and view of the
// folder, and in a copy restored in its place, so that every start finds the
// run on the profile's socket. Empty where there is none. With make, the run
// that holds the profile makes one where the file is missing, holds no token
// (a kill while it was made leaves it empty or cut short) or may not be read
// by this user (a run with sudo left it so); never where it could not be read
// for another reason (no descriptor left), which would change the name of a
// profile whose token stands.
QByteArray folderToken(const QString &folder, const QString &name, bool make = false)
{
    if (folder.isEmpty())
        return QByteArray();
    const QString path = folder + QLatin1Char('/') + name + QLatin1String(".id");
    const auto isToken
        = [](const QByteArray &token) { return token.size() == 32 && QByteArray::fromHex(token).toHex() == token; };
    QByteArray token;
    bool replaceable = false;
#ifdef Q_OS_UNIX
    if (const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char bytes[64];
        const ssize_t size = ::read(fd, bytes, sizeof bytes);
        ::close(fd);
        token = QByteArray(bytes, std::max<ssize_t>(size, 0)).trimmed();
        replaceable = size >= 0;
    } else {
        replaceable = errno == ENOENT || errno == EACCES || errno == EPERM;
    }
#else
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        token = file.read(64).trimmed();
        replaceable = true;
    } else {
        replaceable = !file.exists();
    }
#endif
    if (isToken(token))
        return token;
    if (!make || !replaceable)
        return QByteArray();
    // Removed first: one this user may not write cannot be opened in its
    // place.
    (void)QFile::remove(path);
    QFile file(path);
    // Made once: a start that makes it at the same moment (neither could
    // lock anything) reads the other's.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
        token = bytes.toHex();
        if (file.write(token + '\n') == token.size() + 1 && file.flush())
            return token;
        file.remove();
        return QByteArray();
    }
    return folderToken(folder, name);
}

// The socket's name, without its folder, from the profile's folders as they
// are now.
QByteArray socketName()
{
    // A folder is told by what it is, not by the path it is reached through
    // (a bind mount of the home, a sandbox's view of it).
    const auto identity = [](const QString &folder, const QString &name) {
        if (const QByteArray token = folderToken(folder, name); !token.isEmpty())
            return QStringLiteral("token:") + QString::fromLatin1(token);
#ifdef Q_OS_UNIX
        struct stat info;
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
#endif
        return canonical(folder);
    };
    const QByteArray profile = (identity(dataFolder(), QStringLiteral("vellora")) + QLatin1Char('\n')
        + identity(ProfileLock::settingsFolder(), QCoreApplication::applicationName()))
                                   .toUtf8();
    return "vellora-" + QCryptographicHash::hash(profile, QCryptographicHash::Sha256).toHex().left(32);
}

} // namespace

QString ProfileLock::settingsFolder()
{
    const QString organization = QCoreApplication::organizationName().isEmpty() ? QCoreApplication::organizationDomain()
                                                                                : QCoreApplication::organizationName();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + organization;
}

ProfileLock::ProfileLock()
{
    take();
}

void ProfileLock::take()
{
    giveBack();
    m_state = State::Unavailable;
    m_notes.clear();
    m_holder = Holder();
    m_obstaclePath.clear();
    m_socketName.clear();

    QString standInProblem;
    const QString standIns = ownLockFolder(&standInProblem);
    const QByteArray dataToken = folderToken(dataFolder(), QStringLiteral("vellora"));
    const struct
    {
        QString folder;
        QString name;
        // The token of the profile's folder, as it reads now: what the text
        // of a lock file in it must name to be a run's of this profile.
        std::optional<QByteArray> token;
    } files[] = {
        { dataFolder(), QStringLiteral("vellora.lock"), dataToken },
        // Beside the settings file "<application>.json", in a folder that
        // the organization's other programs may share.
        { settingsFolder(), QCoreApplication::applicationName() + QLatin1String(".lock"),
            folderToken(settingsFolder(), QCoreApplication::applicationName()) },
        { standIns, standIn(dataFolder(), QStringLiteral("vellora"), QStringLiteral(".lock")), std::nullopt },
        { standIns, standIn(settingsFolder(), QCoreApplication::applicationName(), QStringLiteral(".lock")),
            std::nullopt },
    };
    const auto holderListens = [] { return InstanceServer::isListening(serverName()); };
    // Qt takes over a lock file whose process is gone from this machine, or
    // that has not been touched for its stale time (one left on another
    // machine that shares the folders). A running holder keeps it at any
    // age: it also holds the file itself locked (flock on Unix, an open file
    // that may not be deleted on Windows).
    bool inUse = false;
    // Which of the files' folders the holder was met at.
    qsizetype heldAt = -1;
    bool dataFolderTaken = false;
    // First the profile's own folders, each locked as a whole: every start
    // on this profile reaches them, by whatever path, from whatever
    // temporary folder and as whichever user, and the lock needs no write.
    for (int i = 0; i < 2 && !inUse; ++i) {
        switch (lockFolder(files[i].folder)) {
        case FolderLock::Taken:
            dataFolderTaken = dataFolderTaken || i == 0;
            break;
        case FolderLock::Refused:
            break;
        case FolderLock::Held:
            m_notes << QStringLiteral("%1: a running program holds the folder locked").arg(files[i].folder);
            m_holder = holderOf(files[i].folder + QLatin1Char('/') + files[i].name, files[i].folder);
            heldAt = i;
            inUse = true;
            break;
        }
    }
    if (!standInProblem.isEmpty())
        m_notes << QStringLiteral("%1, so no stand-in lock is taken; %2")
                       .arg(standInProblem,
                           m_folders.empty() ? QStringLiteral("remove it, for no lock of a folder guards the profile "
                                                              "where the folders may not be changed")
                                             : QStringLiteral("the locks of the profile's folders guard it"));
    for (const auto &file : files) {
        if (inUse)
            break;
        const qsizetype at = &file - files;
        const QString path = file.folder + QLatin1Char('/') + file.name;
        if (file.folder.isEmpty() || !QDir().mkpath(file.folder)) {
            if (file.folder != standIns || standInProblem.isEmpty())
                m_notes << QStringLiteral("%1: the folder cannot be made, so it is not locked").arg(path);
            continue;
        }
        auto lock = std::make_unique<QLockFile>(path);
        if (lock->tryLock(0)) {
            if (namesThisProcess(*lock)) {
                m_locks.push_back(std::move(lock));
                continue;
            }
            m_notes << QStringLiteral("%1: another start took it over as this one made it").arg(path);
            m_holder = holderOf(lock->fileName());
            release(lock);
            heldAt = at;
            inUse = true;
            break;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            m_notes << lockFailure(path, lock->error());
            continue;
        }
        const LockFileTakeover takeover = LockFileTakeover::attempt(*lock, holderListens, file.token);
        m_notes << takeover.detail;
        if (takeover.outcome == LockFileTakeover::Outcome::Taken) {
            m_locks.push_back(std::move(lock));
            continue;
        }
        if (takeover.outcome == LockFileTakeover::Outcome::InTheWay) {
            if (m_obstaclePath.isEmpty()) {
                m_obstaclePath = path;
                m_obstacle = takeover.obstacle;
            }
            continue;
        }
        m_holder = holderOf(lock->fileName());
        heldAt = at;
        inUse = true;
        break;
    }
    // A run met at the settings folder alone, whose lock text names another
    // data folder than the one this start could lock: a profile of its own
    // that shares the settings folder, not this one through another view.
    const QString dataLock = files[0].folder + QLatin1Char('/') + files[0].name;
    if (heldAt == 1 && (dataFolderTaken || std::any_of(m_locks.begin(), m_locks.end(), [&](const auto &lock) {
            return lock->fileName() == dataLock;
        }))) {
        const std::optional<LockText> text = LockText::read(files[1].folder + QLatin1Char('/') + files[1].name);
        m_holder.otherProfile = text && text->pid == m_holder.pid && text->dataToken && *text->dataToken != dataToken;
    }
    // The first two are the profile's own folders.
    const bool folderLocked = std::any_of(m_locks.begin(), m_locks.end(), [&](const auto &lock) {
        return lock->fileName().startsWith(files[0].folder + QLatin1Char('/'))
            || lock->fileName().startsWith(files[1].folder + QLatin1Char('/'));
    });
    if (!inUse && !m_locks.empty() && !folderLocked)
        m_notes << QStringLiteral("no lock file can be made in the folders of this profile; %1 keep a second run out")
                       .arg(m_folders.empty() ? QStringLiteral("its stand-in locks in %1").arg(standIns)
                                              : QStringLiteral("the locks of the folders themselves"));
    // A run that listens on the profile's socket holds the profile, whatever
    // its locks look like from here: one that could lock nothing, one whose
    // locks this start's path does not see, one whose stand-ins were removed.
    if (!inUse && holderListens()) {
        m_notes << QStringLiteral("a run listens on this profile's socket, whatever its locks look like from here");
        inUse = true;
    }
    if (inUse)
        m_holder.serverName = holderServerName(m_holder.serverName,
            standIns.isEmpty() ? QStringList()
                               : QStringList { files[2].folder + QLatin1Char('/') + files[2].name,
                                   files[3].folder + QLatin1Char('/') + files[3].name });
    // A run that holds either folder makes this start a second one; a lock
    // file in the way of either stops it. Neither keeps what it took.
    if (inUse)
        m_state = State::InUse;
    else if (!m_obstaclePath.isEmpty())
        m_state = State::Blocked;
    else if (!m_locks.empty() || !m_folders.empty())
        m_state = State::Held;
    if (m_state != State::Held && m_state != State::Unavailable) {
        giveBack();
        return;
    }
    // Only a run that goes on makes or mends the token files, once it knows
    // that no run holds the profile: a start that meets the run leaves them
    // to it. Its lock files keep the name it listens under from here on,
    // for every later start, whatever becomes of the token files.
    m_dataToken = folderToken(dataFolder(), QStringLiteral("vellora"), true);
    m_settingsToken = folderToken(settingsFolder(), QCoreApplication::applicationName(), true);
    m_socketName = socketName();
    writeLockTexts("opening");
}

ProfileLock::FolderLock ProfileLock::lockFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return FolderLock::Refused;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_notes << QStringLiteral("%1: the folder cannot be opened (%2), so it is not locked as a whole")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return FolderLock::Refused;
    }
    if (LockFileTakeover::fileLock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_folders.push_back(fd);
        return FolderLock::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return FolderLock::Held;
    m_notes << QStringLiteral("%1: the folder cannot be locked as a whole (%2)")
                   .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
#else
    Q_UNUSED(folder);
#endif
    return FolderLock::Refused;
}

void ProfileLock::giveBack()
{
    endServing();
    for (std::unique_ptr<QLockFile> &lock : m_locks)
        release(lock);
    m_locks.clear();
#ifdef Q_OS_UNIX
    for (const int fd : m_folders)
        ::close(fd);
#endif
    m_folders.clear();
}

ProfileLock::~ProfileLock()
{
    endServing();
    giveBack();
}

namespace {

QStringList servingMarks()
{
    const QString folder = ownLockFolder();
    if (folder.isEmpty())
        return {};
    return { folder + QLatin1Char('/') + standIn(dataFolder(), QStringLiteral("vellora"), QStringLiteral(".serving")),
        folder + QLatin1Char('/')
            + standIn(ProfileLock::settingsFolder(), QCoreApplication::applicationName(), QStringLiteral(".serving")) };
}

#ifdef Q_OS_LINUX
// The mark on a folder of the profile that its holder serves: a read lock on
// the folder's second byte, which a folder opened for reading allows beside
// its lock as a whole, and which every start that may open the folder sees,
// whatever temporary folder or path it has.
bool setServingMark(int fd, short type, int command = F_OFD_SETLK)
{
    struct flock mark = {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = 1;
    mark.l_len = 1;
    return LockFileTakeover::recordLock(fd, command, &mark) == 0 && (command != F_OFD_GETLK || mark.l_type != F_UNLCK);
}
#endif

} // namespace

void ProfileLock::writeLockTexts(const QByteArray &runState)
{
    const auto line = [](const QByteArray &token) { return (token.isEmpty() ? QByteArray("-") : token) + '\n'; };
    const QByteArray start = LockText::processStartOf(QCoreApplication::applicationPid()) + '\n';
    for (const std::unique_ptr<QLockFile> &lock : m_locks) {
        const QString folder = QFileInfo(lock->fileName()).path();
        const QByteArray token = folder == dataFolder() ? m_dataToken
            : folder == settingsFolder()                ? m_settingsToken
                                                        : QByteArray();
        addToLockText(*lock, start + runState + '\n' + m_socketName + '\n' + line(token) + line(m_dataToken));
    }
}

// The marks are files that stay: removing a file that another process may
// have opened to lock would let each of two runs hold a lock of its own.
void ProfileLock::markServing()
{
    writeLockTexts("serving");
    m_servingLockFiles = !m_locks.empty();
#ifdef Q_OS_LINUX
    for (const int fd : m_folders)
        m_servingFolders = setServingMark(fd, F_RDLCK) || m_servingFolders;
#endif
#ifdef Q_OS_UNIX
    for (const QString &path : servingMarks()) {
        const QByteArray native = QFile::encodeName(path);
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A mark this user may not open is one a run with sudo left in the
        // user's own folder. Only a run that holds the profile marks it, and
        // this one does, so no run holds that mark: it is made anew as this
        // user's, or later starts would take this run for one that closes.
        if (fd < 0 && errno == EACCES && m_state == State::Held && ::unlink(native.constData()) == 0) {
            qInfo("ProfileLock: %s was another user's serving mark (a run with sudo left it); made anew",
                native.constData());
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        }
        if (fd < 0)
            continue;
        // A second start holds it shared for a moment while it looks.
        if (::flock(fd, LOCK_EX) == 0)
            m_serving.push_back(fd);
        else
            ::close(fd);
    }
#endif
}

void ProfileLock::endServing()
{
    if (m_servingLockFiles)
        writeLockTexts("closing");
    m_servingLockFiles = false;
#ifdef Q_OS_LINUX
    for (const int fd : m_folders) {
        if (m_servingFolders)
            (void)setServingMark(fd, F_UNLCK);
    }
    m_servingFolders = false;
#endif
#ifdef Q_OS_UNIX
    for (const int fd : m_serving)
        ::close(fd);
#endif
    m_serving.clear();
}

bool ProfileLock::lockFilesSay(const QByteArray &runState)
{
    for (const QString &path : { dataFolder() + QStringLiteral("/vellora.lock"),
             settingsFolder() + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1String(".lock") }) {
        const std::optional<LockText> text = LockText::read(path);
        if (!text || text->runState != runState)
            continue;
        // Only for the run the text names: a killed run's last state stays
        // in its file until the next run takes the file over, and that run
        // may hold the folders before it does. A run that holds the file
        // wrote its text; one this start cannot see (another PID
        // namespace's) still holds its file.
        if (text->namesLiveRun())
            return true;
        if (const std::optional<LockFileTakeover::Listed> listed = LockFileTakeover::listedLock(path);
            listed && listed->held)
            return true;
    }
    return false;
}

bool ProfileLock::holderCloses()
{
    return lockFilesSay("closing");
}

bool ProfileLock::holderServes()
{
    // What its lock files say, through whatever path or view this start has.
    if (lockFilesSay("serving"))
        return true;
#ifdef Q_OS_LINUX
    for (const QString &folder : { dataFolder(), settingsFolder() }) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool marked = setServingMark(fd, F_WRLCK, F_OFD_GETLK);
        ::close(fd);
        if (marked)
            return true;
    }
#endif
#ifdef Q_OS_UNIX
    for (const QString &path : servingMarks()) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return true;
    }
#endif
    return false;
}

QString ProfileLock::serverName()
{
    return socketPath(socketName());
}

QString ProfileLock::listeningName() const
{
    return socketPath(m_socketName.isEmpty() ? socketName() : m_socketName);
}
