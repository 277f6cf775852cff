#pragma once

#include "core/writeobstacle.h"

#include <QObject>
#include <QString>

class QSettings;

// Whether what the program sets reaches the settings file. Every QSettings of
// the process shares one view of the file, in which a change that a failed
// write left behind waits, to be tried again by the next sync of any of them:
// so one record, kept here, serves them all. GUI thread only.
class SettingsFileWrites : public QObject
{
    Q_OBJECT

public:
    static SettingsFileWrites &instance();

    // Syncs store and records whether the file took the write. Where the file
    // alone is in the way (another user's, or read-only, in a folder that
    // takes new files), a copy of it that this user owns takes its place and
    // the write is tried again.
    static void sync(QSettings &store);

    // What start-up found, before any setting changes.
    struct Check
    {
        // Writes would fail.
        bool refused = false;
        // The file was not writable, and a copy of it now takes its place;
        // what was in the way of it.
        bool replaced = false;
        WriteObstacle replacedObstacle;
    };
    // Tries whether file takes a write (it opens for writing; its folder
    // takes a new file), replaces it as sync does, and records the outcome.
    Check check(const QString &file);

    // What start-up's read of the file found, or a later read of a file
    // that was not there at the start.
    enum class Read {
        Whole,
        // It could not be opened, or not seen; it stays as it is, unwritten
        // (keptAs is the file).
        Unreadable,
        // It was read and not understood; keptAs is its copy, or empty.
        Damaged,
        // It was not there at the start, and turned up later (on a drive
        // mounted late): the run began from defaults, and has read it since.
        Late,
        // Read whole before, it could not be read later (damaged, cut short):
        // the run keeps its settings and puts them in the file's place with
        // its next write; keptAs is the copy of what the file held. Empty
        // keptAs: no copy could be kept, and nothing is written over it.
        DamagedSince,
        // Read whole before, it was found empty later: the run's settings go
        // back into it.
        EmptiedSince,
        // It held no settings at the start, and the whole settings that a
        // write cut short by a kill left beside it took its place; keptAs is
        // the copy of what it held, empty when it was empty.
        TakenIn,
        // Read at the start, it was replaced with its folder later (a backup
        // restored, a drive mounted on the folder): the run has read it
        // since, and put over it only what it had not saved yet.
        Replaced,
    };
    // Why a file read at the start was not understood (Damaged).
    struct Fault
    {
        enum class Kind { NotJson, TooLarge, RepeatedKey };
        Kind kind = Kind::NotJson;
        // RepeatedKey: the member named twice, as a path of names joined by "/".
        QString repeatedKey;
    };
    void recordRead(Read read, const QString &file, const QString &keptAs) { recordRead(read, file, keptAs, Fault()); }
    void recordRead(Read read, const QString &file, const QString &keptAs, const Fault &fault);

    bool isFailing() const { return m_failing; }
    // The window's lasting word: a start from defaults over a file that could
    // not be read, or writes that do not reach the file; which file, why and
    // what to do. Empty while all is well.
    QString notice() const;

Q_SIGNALS:
    void changed();

private:
    void record(bool failing, const QString &file);

    bool m_failing = false;
    QString m_file;
    WriteObstacle m_obstacle;
    Read m_read = Read::Whole;
    QString m_readFile;
    QString m_keptAs;
    Fault m_fault;
    WriteObstacle m_readObstacle;
};
