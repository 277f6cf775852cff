#pragma once

#include "app/lockfiletakeover.h"

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One running program per profile. A profile is the user's configuration
// folder (where the settings file lives) and data folder (caches, library,
// pending tasks, launch log); two runs that share either would overwrite
// each other's files. The lock holds each folder itself locked as a whole (a
// file lock on the folder, which needs no write), which every start on the
// profile meets, whatever path it takes to it, whatever temporary folder it
// has and whichever user it runs as. It also holds a lock file in each
// folder that can be written, for the whole run, which a file system without
// locks on folders leaves to guard the profile. A lock file that no running
// program holds is taken over: one left by a run that was killed (Qt finds
// that the process it names is gone), and where the folder allows, one that
// Qt cannot take over by itself (another user's, a folder in its place, one
// that may not be read); never one whose text names a run of this boot that
// still runs, whose lock may look free from a path that does not pass locks
// on (a FUSE view of the home). Each folder also has a stand-in lock in a
// folder of the user's own outside the profile, which every run takes where
// it can: it keeps a second run out where neither the folders nor lock files
// in them can be locked. And the run that listens on the profile's socket
// holds the profile, whatever its locks look like from here.
class ProfileLock
{
public:
    enum class State {
        // This run holds the lock of every folder that can be locked, and
        // the stand-ins.
        Held,
        // Another running program holds the lock of a folder or its
        // stand-in, or, where nothing can be locked, listens on the
        // profile's socket.
        InUse,
        // No running program holds the profile, but a lock file that this
        // start cannot take over stands in the way (see obstacle()).
        Blocked,
        // Nothing could be locked (no folder of the profile can be written,
        // nor the folder of the stand-ins), and nobody listens on the
        // profile's socket: the run goes on without a lock, found by a
        // second start through its socket alone.
        Unavailable,
    };

    // Who holds the profile, as far as its lock file tells.
    struct Holder
    {
        // Its process as its lock names it, else 0 (no text; in another PID
        // namespace it is that namespace's number).
        qint64 pid = 0;
        // The machine its lock names; empty where no text tells.
        QString machine;
        // Whether its lock names another machine.
        bool otherMachine = false;
        // The user its lock file belongs to, where that is not this one.
        QString otherUser;
        // The user this start runs as, where the profile is another user's
        // (a start with sudo on the reader's profile), else empty.
        QString strangerStart;
        // Where it answers: on the connection its lock file names, which
        // stays what the run listens on whatever becomes of the token files
        // meanwhile; else on the one the token files name now.
        QString serverName;
        // Whether it holds only the settings folder, for a profile of
        // another data folder than this start's.
        bool otherProfile = false;
    };

    // Takes the lock of the profile that the settings store and
    // QStandardPaths name; configureSettingsStore() must have run. Reads and
    // writes no file of the profile but the lock files and the token files
    // beside them, and writes token files only once it holds the profile.
    ProfileLock();
    ~ProfileLock();

    ProfileLock(const ProfileLock &) = delete;
    ProfileLock &operator=(const ProfileLock &) = delete;

    // Gives back what it holds and takes the lock again, as at its start:
    // for a start that waited for the program holding the profile to end.
    void take();

    State state() const { return m_state; }
    // One line for each folder that could not be locked and each lock file
    // that was taken over or stands in the way, for the launch log.
    QStringList notes() const { return m_notes; }
    // Who holds the profile when it is InUse.
    const Holder &holder() const { return m_holder; }
    // The lock file in the way and why, when Blocked.
    QString obstaclePath() const { return m_obstaclePath; }
    LockObstacle obstacle() const { return m_obstacle; }

    // The local socket on which the holder of this profile answers: a name
    // made from the profile's folders (the token each holds now, else what
    // they are, never the path they are reached through), the same for every
    // run on that profile, whatever path or view of it a start has, and
    // different for every other profile. It is no path a folder name could
    // steer: the folders go into it only through a hash. On Unix it lies in
    // the user's runtime folder, which only the user may enter.
    static QString serverName();
    // The one this run listens on, once it holds the profile or could lock
    // nothing: the name the token files gave as it took the profile, which
    // its lock files keep for every later start.
    QString listeningName() const;

    // The folder of the settings file, found the way the settings store
    // finds it, without opening the file: start-up's check of that file must
    // be its first reader.
    static QString settingsFolder();

    // Marks this run as one that serves its window, from the moment it
    // listens on its socket until it begins to quit: a second start that
    // finds the profile held and nobody listening so tells a run it cannot
    // reach (one of another session's runtime folder or a sandbox's, its
    // socket removed) from one that quits. The mark lies on the folders it
    // holds, and on files beside the stand-ins; its lock files say
    // "serving", and "closing" once it has ended serving.
    void markServing();
    void endServing();
    // Whether a run marks either folder of this profile so. A lock file's
    // word counts only while the run it names runs, or while a program holds
    // the file: a killed run's last word stays in its file.
    static bool holderServes();
    // Whether the lock file of either folder says that its run has begun to
    // quit: the one sign of a quit, which a start waits for.
    static bool holderCloses();

private:
    enum class FolderLock { Taken, Held, Refused };
    FolderLock lockFolder(const QString &folder);
    void giveBack();
    // Writes what the program adds to Qt's text into each lock file it
    // holds, with the run's state.
    void writeLockTexts(const QByteArray &runState);
    static bool lockFilesSay(const QByteArray &runState);

    std::vector<std::unique_ptr<QLockFile>> m_locks;
    // Descriptors of the profile's folders, each held locked as a whole.
    std::vector<int> m_folders;
    // Descriptors whose file locks mark this run as serving.
    std::vector<int> m_serving;
    // Whether the folders it holds are marked so, and its lock files.
    bool m_servingFolders = false;
    bool m_servingLockFiles = false;
    State m_state = State::Unavailable;
    // The name of the socket it listens on, without its folder, and the
    // tokens of its data and settings folders, as it took the profile.
    QByteArray m_socketName;
    QByteArray m_dataToken;
    QByteArray m_settingsToken;
    QStringList m_notes;
    Holder m_holder;
    QString m_obstaclePath;
    LockObstacle m_obstacle = LockObstacle::Unremovable;
};
