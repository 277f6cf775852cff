#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <vector>

// One running program per profile. A profile is the user's configuration
// folder (where the settings file lives) and data folder (caches, library,
// pending tasks, launch log); two runs that share either would overwrite
// each other's files. The lock holds a lock file in each folder for the
// whole run. A lock file left by a run that was killed is taken over: Qt
// finds that the process it names is gone.
class ProfileLock
{
public:
    enum class State {
        // This run holds the profile.
        Held,
        // Another running program holds it.
        InUse,
        // No lock could be taken (a folder that cannot be written); the run
        // goes on without one, as it would without this check.
        Unavailable,
    };

    // Takes the lock of the profile that the settings store and
    // QStandardPaths name; configureSettingsStore() must have run. Reads and
    // writes no file of the profile but the lock files.
    ProfileLock();
    ~ProfileLock();

    ProfileLock(const ProfileLock &) = delete;
    ProfileLock &operator=(const ProfileLock &) = delete;

    State state() const { return m_state; }
    // Why the lock is Unavailable, for the launch log.
    QString failure() const { return m_failure; }
    // The process that holds the profile when it is InUse, else 0.
    qint64 holderPid() const { return m_holderPid; }

    // The local socket on which the holder of this profile answers: a name
    // made from the profile's folders, the same for every run on that
    // profile and different for every other profile. It is no path a folder
    // name could steer: the folders go into it only through a hash. On Unix
    // it lies in the user's runtime folder, which only the user may enter.
    static QString serverName();

private:
    std::vector<std::unique_ptr<QLockFile>> m_locks;
    State m_state = State::Unavailable;
    QString m_failure;
    qint64 m_holderPid = 0;
};
