#pragma once

#include "analysis/analysisrecord.h"
#include "analysis/interpretationindex.h"
#include "analysis/interpretationread.h"
#include "analysis/libraryanalysismerge.h"
#include "library/jobcontext.h"
#include "library/libraryrecords.h"
#include "library/replacedvalues.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <utility>

class AuthController;
class LibraryDb;
class ProjectController;
class SyncEngine;

// Everything interpretation work leaves in the current project: each member's
// interpretations and notes on a paper, the project-wide analyses and the
// research profile. All are shared objects written through the sync engine
// and read from the library database; the store keeps no files of its own.
//
// A row counts as the reader's own only when it sits under the reader's own
// name-based id and the author stamped on the row is the reader: a
// collaborator cannot plant results that read as the reader's own. A write
// that is refused, or that the database did not take, answers false and
// emits nothing.
class AnalysisStore : public QObject
{
    Q_OBJECT

public:
    // Stored versions kept behind the current one; of a project analysis,
    // versions made, each with as many of her edited states of it
    // (LibraryAnalysisMerge::keptHistory).
    static constexpr int InterpretationHistoryLimit = 2;
    static constexpr int LibraryHistoryLimit = 3;
    // The largest push batch when the server announced no limit; one object
    // must fit in it or it can never be pushed.
    static constexpr qint64 DefaultPushBudget = 6291456;

    AnalysisStore(
        LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth, QObject *parent = nullptr);
    ~AnalysisStore() override;

    // The size in bytes that one object's compact JSON may reach: what one
    // push batch may carry (three quarters of the announced limit, at most
    // the default budget).
    static qint64 objectSizeCap(qint64 pushLimitBytes);

    // Readers
    AnalysisRecord interpretation(const QString &paperId, const QString &kind);
    // The interpretation of each paper that has one: the reader's own where
    // there is one, else the newest by another member. Ordered by title
    // (ignoring case), then by paper id, so that a report and the papers sent
    // to a model come out the same on every run.
    QList<AnalysisRecord> interpretations(const QString &kind);
    // The title of the paper's interpretation of that kind, as
    // interpretations() lists it; empty when it lists none for the paper.
    QString interpretationTitle(const QString &paperId, const QString &kind);
    // Whether interpretations() lists one of that kind for the paper.
    bool hasInterpretation(const QString &paperId, const QString &kind);
    // The index rows behind interpretations(), in the same order, without
    // decoding a record.
    QList<PaperAnalysisIndexRow> shownInterpretationRows(const QString &kind) const;
    // The record of one of those rows; not valid when it is gone. A decoded
    // record is kept until its row changes.
    AnalysisRecord interpretationRecord(const PaperAnalysisIndexRow &row);
    // The records of the rows, in their order, as interpretationRecord()
    // gives them. Many rows not yet decoded are read with one query: read one
    // by one, thousands of them hold the window for a quarter of a second.
    QList<AnalysisRecord> interpretationRecords(const QList<PaperAnalysisIndexRow> &rows);
    // Calls `ready` on this thread once the current project's interpretations
    // read without a long wait: at once when little changed since they were
    // last read; else once the index and the shown records were read whole
    // on a worker thread (a large pull, or many records not decoded yet:
    // read on this thread, they held the window for a quarter of a second).
    // Not called once `context` is gone.
    void whenInterpretationsReady(QObject *context, std::function<void()> ready);
    // Reading the interpretations of the kind would decode many records
    // here: a caller that can wait has whenInterpretationsReady decode them
    // on the worker first.
    bool hasManyUndecoded(const QString &kind) const;
    // An interpretation object as a record, "mine" for that user.
    static AnalysisRecord readInterpretationRecord(const SyncObject &object, const QString &userId);
    // A project-wide analysis object as a record, "mine" for that user.
    static AnalysisRecord readLibraryRecord(const SyncObject &object, const QString &userId);
    QJsonArray interpretationHistory(const QString &paperId, const QString &kind) const;
    QJsonArray history(const QString &paperId, const QString &kind) const
    {
        return interpretationHistory(paperId, kind);
    }
    int interpretedPaperCount(const QString &kind) const;
    QList<PaperAnalysisIndexRow> indexEntries(const QString &kind) const;
    QJsonObject note(const QString &paperId) const;
    AnalysisRecord libraryAnalysis(const QString &kind, const QString &scope) const;
    QJsonArray libraryHistory(const QString &kind, const QString &scope) const;
    QJsonObject libraryVersion(const QString &kind, const QString &scope, int index) const;
    QJsonObject profile() const;
    // The research profile of the context's project, current or not; empty
    // while its user is not the one signed in.
    QJsonObject profile(const JobContext &context) const;
    // Changes whenever what the readers answer may have changed: a reader
    // that keeps what it worked out from them keeps it for one revision.
    quint64 readRevision() const { return revision().serial; }
    QString currentProjectId() const;
    QString currentUserEmail() const;
    bool canWrite() const;

    // The context a job started now works for: the current project and user.
    JobContext context(const QString &paperId = QString(), quint64 run = 0) const;
    // The user of the context is still the one signed in and may write to its
    // project, whichever project is current.
    bool mayWrite(const JobContext &context) const;
    // What the context's user may do in its project now, and else why not.
    enum class Access { Write, NoProject, SignedOut, Gone, ReadOnly };
    Access access(const JobContext &context) const;
    // The reader's own record of the context's paper in the context's project.
    AnalysisRecord ownInterpretation(const JobContext &context, const QString &kind) const;

    // Whether a save makes a new version, pushing the one stored into the
    // history, or amends the version that the same run wrote before.
    enum class Version { New, Amend };

    // Writers. Those with a context write into the context's project for its
    // paper and user; the others act on the current project for the reader.
    bool saveInterpretation(const JobContext &context, const QString &kind, const QJsonObject &result,
        const QString &model, const QString &inputHash, const QString &status, const QString &error,
        const QString &title, Version version = Version::New);
    bool saveInterpretation(const QString &paperId, const QString &kind, const QJsonObject &result,
        const QString &model, const QString &inputHash, const QString &status, const QString &error,
        const QString &title);
    bool saveNote(const JobContext &context, const QJsonObject &note);
    bool saveNote(const QString &paperId, const QJsonObject &note);
    // A paper count below 0 is not known and not stored. restoredFrom, for a
    // version put back from the history, holds the stamp of its making.
    bool saveLibraryAnalysis(const JobContext &context, const QString &kind, const QString &scope,
        const QJsonObject &result, const QString &model, const QString &inputHash, int paperCount,
        const QJsonObject &restoredFrom = QJsonObject(), const QJsonObject &editOf = QJsonObject());
    // Stores the reader's edit of the current version: it keeps the paper
    // count, model and input hash it was made with, and who made it when
    // (and who put it back from the history when); the edit is stamped as
    // the reader's, now. The hash given stands in for one the version does
    // not know; the model, hash and count given make the first version when
    // none is stored.
    bool saveLibraryEdit(const JobContext &context, const QString &kind, const QString &scope,
        const QJsonObject &result, const QString &model, const QString &inputHash, int paperCount);
    bool saveLibraryAnalysis(const QString &kind, const QString &scope, const QJsonObject &result, const QString &model,
        const QString &inputHash, int paperCount);
    bool saveProfile(const QJsonObject &fields);
    // Sets the fields a form changed (changes) over the profile of the
    // context's project as it is now, for a form opened on that project that
    // loaded `loaded` for those fields; never into another project. A value
    // stored since that the form never showed (another member's, taken in
    // while it was open) is replaced all the same, and kept under "Edits not
    // saved" in the same write, to be restored. A save that changes nothing
    // writes nothing.
    bool saveProfileChanges(const JobContext &context, const QJsonObject &changes, const QJsonObject &loaded);
    // True when the own interpretation was there and is now marked deleted.
    bool deleteInterpretation(const QString &paperId, const QString &kind);
    bool restoreInterpretationVersion(const QString &paperId, const QString &kind, int index);
    bool restoreVersion(const QString &paperId, const QString &kind, int index)
    {
        return restoreInterpretationVersion(paperId, kind, index);
    }
    // Makes the history entry the current version, with the paper count,
    // input hash, model and maker it was made with; the restore is stamped
    // as the reader's, now.
    bool restoreLibraryVersion(const QString &kind, const QString &scope, int index);

    // How the results of a kind of project analysis written at the same time
    // by two writers come together; unset, the newer stands whole and the
    // older goes into the history.
    void setLibraryResultMerge(LibraryAnalysisMerge::ResultMerge merge) { m_libraryResultMerge = std::move(merge); }

Q_SIGNALS:
    // The reader wrote this object; changed() follows. Stored times have
    // whole seconds, so what was read of the object before must be read
    // again even where its time is unchanged.
    void objectWritten(const QString &objectId);
    void changed();

private:
    QString userId() const;
    bool readObject(const QString &id, SyncObject &out) const;
    bool readObject(const QString &projectId, const QString &id, SyncObject &out) const;
    // The reader's own object under that id: present, written by the reader.
    bool readOwnObject(const QString &id, SyncObject &out) const;
    bool readOwnObject(const QString &projectId, const QString &id, SyncObject &out) const;
    bool isOwnObject(const SyncObject &object) const;
    // The fields every stored analysis has, its author under those keys.
    static AnalysisRecord readRecord(
        const SyncObject &object, QLatin1StringView authorKey, QLatin1StringView authorEmailKey, const QString &userId);
    // The history entry as stored; empty outside the history.
    QJsonObject libraryHistoryEntry(const QString &kind, const QString &scope, int index) const;
    void rebuildOthersIndex();

    // What the readers of one revision share, built on first use: the index
    // rows, the rows shown, the decoded interpretations and the project-wide
    // analyses. A change notice, a write to the database, another project or
    // another user starts a new revision, so a reader never sees an older one.
    struct Revision
    {
        quint64 serial = 0; // numbers the revisions
        quint64 notice = 0; // changed() count
        quint64 dbWrites = 0; // LibraryDb::writeCount()
        QString projectId;
        QString userId;
        QHash<QString, QList<PaperAnalysisIndexRow>> indexRows; // kind ->
        QHash<QString, QList<AnalysisRecord>> records; // kind -> interpretations()
        QHash<QString, QHash<QString, QString>> titles; // kind -> paper id -> title
        QHash<QString, AnalysisRecord> library; // kind "|" scope ->
    };
    // The current revision, started anew when its key no longer holds.
    Revision &revision() const;
    const QList<PaperAnalysisIndexRow> &indexRows(const QString &kind) const;
    // Paper id -> title of interpretations(kind), for the current revision.
    const QHash<QString, QString> &interpretationTitles(const QString &kind);

    // The interpretation index of one kind, for the current revision's project and user.
    const InterpretationIndex::Kind &kindIndex(const QString &kind) const;
    // Hands the object to the sync engine and reads it back: true only when
    // the database now holds exactly this.
    // With replaced, tells whoever wrote it in the same write (what a
    // form's change replaces that it never showed).
    bool put(const QString &projectId, const QString &type, const QString &id, const QJsonObject &data, bool deleted,
        const std::optional<ReplacedValues::Replaced> &replaced = std::nullopt);
    // Drops the oldest history entries until the object fits a push, her
    // edited states of a version before any version made.
    void fitHistory(QJsonObject &data, QJsonArray history) const;

    QPointer<LibraryDb> m_db;
    QPointer<ProjectController> m_projects;
    QPointer<SyncEngine> m_sync;
    QPointer<AuthController> m_auth;
    LibraryAnalysisMerge::ResultMerge m_libraryResultMerge;

    // kind -> paper id -> object id of the newest interpretation by another member
    QHash<QString, QHash<QString, QString>> m_othersIndex;
    bool m_othersIndexBuilt = false;

    mutable InterpretationIndex m_index;
    mutable Revision m_revision;
    mutable quint64 m_revisions = 0;
    quint64 m_notices = 0;

    // Decoded records outlive a revision: after a change only the objects
    // whose row changed are decoded again. Entries of rows no longer shown
    // are dropped when the shown rows of their kind are chosen anew.
    struct CachedRecord
    {
        QString updatedAt; // of the index row it was decoded for
        QString userId; // whose "mine" it carries
        QString kind; // of the index row
        AnalysisRecord record;
    };
    mutable QHash<QString, CachedRecord> m_decoded;
    bool isDecoded(const PaperAnalysisIndexRow &row, const QString &userId) const;
    // From this many rows not yet decoded on, reading every interpretation of
    // the project at once costs less than reading the rows one by one.
    static constexpr qsizetype ManyUndecoded = 64;
    qsizetype undecodedCount(const QList<PaperAnalysisIndexRow> &rows, const QString &userId) const;

    // The read of whole interpretations under way on the worker thread, and
    // who waits for it.
    void adoptRead(const InterpretationRead &read);
    // Reads on the worker what the waiters need, or tells them at once when
    // the store holds it.
    void readForWaiters();
    void tellWaiters();
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void()> ready;
    };
    QList<Waiter> m_waiting;
    bool m_reading = false;
    quint64 m_decodeReadRevision = 0; // the revision last read to decode its records
    QSet<QString> m_writtenWhileReading; // its decoded records of these are stale
    // Last, so that it goes first: a read under way is waited for while the
    // store is still whole.
    QThreadPool m_reader;
};
