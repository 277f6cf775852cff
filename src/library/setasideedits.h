#pragma once

#include "library/libraryrecords.h"

#include <QObject>
#include <QString>
#include <QVariantList>

class LibraryDb;
class ProjectController;
class SyncEngine;

// The current project's edits that did not reach it, kept aside: those the
// server refused for good (LibraryDb::setAside) and the side of a conflict
// with another writer that was not kept (LibraryDb::keepAside). The reader
// sees them, takes one back (it is written into its own project again and
// pushed once more) or lets it go.
class SetAsideEdits : public QObject
{
    Q_OBJECT
    // One map per edit, newest first: "key", "objectId", "title" (what the
    // edit is of), "reason" ("role", "refused", "conflict": a change made
    // elsewhere at the same time was kept instead, "replaced": another
    // writer's change that this reader's replaced), "when" (the time it was
    // set aside) and "removal" (the edit removed the object).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Why the last restore or discard did not happen; empty after one that did.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    SetAsideEdits(LibraryDb *db, ProjectController *projects, SyncEngine *sync);

    QVariantList entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    QString status() const { return m_status; }

    // key and objectId as listed; an entry that is gone or changed since the
    // list was read is left alone.
    Q_INVOKABLE bool restore(const QString &key, const QString &objectId);
    Q_INVOKABLE bool discard(const QString &key, const QString &objectId);

public Q_SLOTS:
    void reload();

Q_SIGNALS:
    void changed();
    void statusChanged();

private:
    void letGoOfRow(const QString &projectId, const QString &objectId);
    QString describe(const SetAsideEntry &entry) const;
    void setStatus(const QString &text);

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    QVariantList m_entries;
    QString m_status;
};
