#pragma once

#include "library/libraryrecords.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class LibraryDb;
class ProjectController;
class SyncEngine;

// The current project's edits that did not reach it, kept aside: those the
// server refused for good (LibraryDb::setAside), the side of a conflict with
// another writer that was not kept (LibraryDb::keepAside), and what a
// restore wrote over. The reader sees them, takes one back or lets it go.
// Taking one back is a new edit of the reader's: it is written into its own
// project again and pushed once more, and what it writes over that is not
// what the edit lost to (another writer changed it since) is listed in turn.
class SetAsideEdits : public QObject
{
    Q_OBJECT
    // One map per edit, newest first: "key", "objectId", "title" (what the
    // edit is of: the paper as the library list shows it now, or the name of
    // an object of one piece), "paper" (it is of a paper in the library),
    // "fields" (for a change of a paper's fields or of the research
    // profile's, each field it restores and its value: "Title: …"),
    // "inProject" (what the project holds now where a restore writes:
    // "held", "removed": the object is not in it, "same": what the restore
    // writes), "now" (for such a change, the values in the project that a
    // restore replaces), "reason" ("role",
    // "refused", "conflict": another writer's change reached the project
    // first and was kept, "replaced": another writer's change that a later
    // one of this reader's replaced, "overwritten": what an edit the reader
    // restored wrote over), "replacedHere" (for "replaced": the project
    // still holds what this computer's change put in its place; once another
    // change came since, the row does not say it was made here; nor does
    // one another member's note listed), "fromOther" (listed from another
    // member's note: her change replaced it, or brought back the paper this
    // reader removed),
    // "lostToRemoval" (the object was removed instead),
    // "when" (the time it was set aside), "removal" (the edit removed the
    // object) and "projectGone" (the edit is of a project the account has
    // left: it can be copied, not restored). Edits of projects the account
    // has left are listed whichever project is current.
    //
    // The texts are composed in the interface language of the moment: a
    // switch of the language has the list read again (reload).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // Why the last restore or discard did not happen; empty after one that did.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    // A restored piece of shared paper data names the revision ("updatedAt")
    // of the version it was written over, which this list keeps: the machine
    // that held that version can tell its reader where it went.
    static const QString RestoredOver;
    // The reason of an edit that waited to go out to a project the account
    // has left since (removed from it, or the project deleted).
    static const QString LeftProject;

    SetAsideEdits(LibraryDb *db, ProjectController *projects, SyncEngine *sync);

    // Names a paper that is not in the library as the reader sees it
    // elsewhere (the file name its tab shows); empty when unknown.
    using PaperNames = std::function<QString(const QString &paperId)>;
    void setPaperNames(PaperNames names) { m_paperNames = std::move(names); }
    // The text a reader can use of an edit whose stored form this list does
    // not read (an interpretation, notes, an analysis, shared paper data),
    // given its type, its data and the titles of the papers of its project;
    // empty when it has none.
    using ReadableText
        = std::function<QString(const QString &type, const QJsonObject &data, const PaperNames &paperTitle)>;
    void setReadableText(ReadableText text) { m_readableText = std::move(text); }

    QVariantList entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    QString status() const { return m_status; }

    // key and objectId as listed; an entry that is gone or changed since the
    // list was read is left alone.
    Q_INVOKABLE bool restore(const QString &key, const QString &objectId);
    Q_INVOKABLE bool discard(const QString &key, const QString &objectId);
    // The edit's content, whole, as text a reader can use: the fields it
    // sets under their labels, or what the readable text makes of it. Empty
    // when it is no longer set aside.
    Q_INVOKABLE QString copyText(const QString &key, const QString &objectId) const;

    // Sends again, together, the project's edits kept for that reason, when
    // the account may write there: of each object the newest entry, with
    // the time it was made, unless the object holds a change made since
    // (that entry stays listed). The count sent, or nothing when the library
    // file could not be written (then none was).
    std::optional<int> restoreAll(const QString &projectId, const QString &reason);

    // What restoring an entry writes, and what of the object as it is now the
    // write replaces although the entry did not lose to it: another writer's
    // change made since, to be listed in turn.
    struct Restoring
    {
        QJsonObject data;
        bool deleted = false;
        std::optional<SyncObject> overwritten;
        LostTo overwrittenLostTo;
    };

    // An object was written here: the entries show what the project holds
    // now, and the paper names it gives them. Only a write of a listed
    // object, or of the item of a paper an entry names, has the list read
    // again, once after the change that wrote it however many objects that
    // change wrote.
    void objectWritten(const QString &projectId, const QString &type, const QString &objectId, const QJsonObject &data);

public Q_SLOTS:
    void reload();

Q_SIGNALS:
    void changed();
    void statusChanged();

private:
    // Who sends an edit back: the reader, pressing Restore (a new edit of
    // his, made now), or the program by itself (the edit as it was made).
    enum class Restorer { Reader, Automatic };
    // Held: the object holds a change made since, and the edit stays listed.
    enum class Back { Written, Held, Failed };

    void scheduleReload();
    void letGoOfRow(const QString &projectId, const QString &objectId);
    // The object a restore of the entry writes to, as the store holds it
    // now, and its id: the edit's own object, or the item a join kept.
    std::optional<SyncObject> standing(const SetAsideEntry &entry, QString *targetId) const;
    // Writes the edit back into its project and lets go of its entry, inside
    // the caller's transaction.
    Back writeBack(const SetAsideEntry &entry, Restorer restorer);
    // Lists what the write replaced that the edit never saw, each value for
    // whoever wrote it.
    bool listReplaced(const SyncObject &current, const Restoring &restoring, Restorer restorer);
    // An entry a note listed leaves the lists of the reader's other
    // computers with it.
    bool settleNote(const SetAsideEntry &entry);
    // The count written back; nothing when the library file could not be
    // written (then none was). Of the older entries, those whose values the
    // project holds afterwards leave the list with them.
    std::optional<int> restoreTogether(
        const QList<SetAsideEntry> &entries, Restorer restorer, const QList<SetAsideEntry> &older = {});
    QString describe(const SetAsideEntry &entry, const std::optional<SyncObject> &current) const;
    QVariantMap entryMap(const SetAsideEntry &entry) const;
    // The title of the project's paper of that id, as the list shows it, or
    // else as its tab names it.
    QString paperTitle(const QString &projectId, const QString &paperId) const;
    // The same, empty when nothing names the paper.
    QString knownPaperTitle(const QString &projectId, const QString &paperId) const;
    void setStatus(const QString &text);

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    PaperNames m_paperNames;
    ReadableText m_readableText;
    QVariantList m_entries;
    // What the entries show of the project: the objects they are of, and
    // the papers they name by their items' titles.
    QSet<QString> m_listedObjects;
    QSet<QString> m_namedPapers;
    QString m_status;
    // A restore is writing: the list is read once it has ended.
    bool m_restoring = false;
    // A read of the list is due once the change under way has ended.
    bool m_reloadDue = false;
};
