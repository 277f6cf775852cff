#pragma once

#include "library/changenotices.h"
#include "library/conflictmerge.h"
#include "library/jobcontext.h"
#include "library/libraryrecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ApiClient;
class AuthController;
class LibraryDb;
class ProjectController;
class SetAsideEdits;
class TransferWait;
class QEventLoop;

// Keeps the objects of the current research project in step with the account
// server, offline first: every change is written to the local store at once
// (putObject) and exchanged later by a sync cycle, which pulls the server's
// changes page by page and then pushes the pending local rows in batches.
// Cycles start after a burst of local writes, on a poll, at sign-in, on a
// project switch and when the server's change-notice WebSocket (ChangeNotices) announces a
// change of the current project.
class SyncEngine : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("library/setasideedits.h")
    Q_PROPERTY(bool syncing READ isSyncing NOTIFY syncingChanged)
    // The cycle's request has been out a while with (almost) nothing moving,
    // and for how many seconds.
    Q_PROPERTY(bool waitingForServer READ isWaitingForServer NOTIFY waitingChanged)
    Q_PROPERTY(int waitedSeconds READ waitedSeconds NOTIFY waitingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    // Whether the last error is one that the next sync tries again, the
    // changes it held back waiting on this computer meanwhile.
    Q_PROPERTY(bool lastErrorRetried READ isLastErrorRetried NOTIFY lastErrorChanged)
    // A change the library file could not take; empty when nothing.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The refused edits kept aside, to be taken back or let go.
    Q_PROPERTY(SetAsideEdits *setAside READ setAside CONSTANT)

public:
    static constexpr int PageSize = 25;
    static constexpr int MaxPages = 4000;
    // A page that gets no further than one version is asked again twice as
    // large. What really bounds it is the size of an answer the client
    // takes; this only keeps the count from overflowing.
    static constexpr int MaxPageLimit = 1 << 20;
    // No server counter gets here (the largest integer a JSON number keeps
    // exactly); a version beyond it is refused rather than made the cursor.
    static constexpr qint64 MaxPlausibleVersion = qint64(1) << 53;
    // Nor does a counter move this far between two pulls: a version that
    // jumps further past the cursor is refused, or every later object would
    // look old next to it.
    static constexpr qint64 MaxVersionJump = qint64(1) << 32;
    static constexpr int MaxBatchRows = 100;
    static constexpr int MaxAttempts = 5;
    static constexpr int MaxBatches = 200;
    static constexpr qint64 MaxPushBudget = 6 * 1024 * 1024;
    static constexpr int SliceMs = 12;
    static constexpr int PushDebounceMs = 1500;
    static constexpr int PollMs = 30000;
    static constexpr int ReconnectMs = ChangeNotices::ReconnectMs;
    // How long the quit waits for the changes still waiting to go out.
    static constexpr int QuitWaitMs = 3000;
    static constexpr quint64 MaxNoticeBytes = ChangeNotices::MaxNoticeBytes;

    SyncEngine(
        ApiClient *api, AuthController *auth, ProjectController *projects, LibraryDb *db, QObject *parent = nullptr);
    ~SyncEngine() override;

    bool isSyncing() const { return m_syncing; }
    // The cycle that ended last stopped its pull at its share of pages, and
    // the next one goes on with it at once.
    bool isPullGoingOn() const { return m_pullLeftOver && !m_cycleFailed; }
    bool isWaitingForServer() const;
    int waitedSeconds() const;
    QString lastError() const { return m_lastError; }
    bool isLastErrorRetried() const { return m_lastErrorRetried; }
    qint64 pushLimitBytes() const { return m_pushLimitBytes; }
    QString notice() const { return m_notice; }
    SetAsideEdits *setAside() const { return m_setAside; }
    Q_INVOKABLE void dismissNotice();

    // Writes into the given project, current or not; a row of a project that
    // is not current waits there until that project syncs again. True once
    // the change is in the library file; false when it was refused or could
    // not be written, and the reader has been told of the latter.
    bool putObject(
        const QString &projectId, const QString &type, const QString &id, const QJsonObject &data, bool deleted);
    // The same for a write built on a look at the row: it lands only while
    // the row still holds what the look saw, and Moved says the writer is to
    // look again and meet what came. madeAt: when the change was made, for
    // one that goes out again later (empty: now).
    WriteLanding putObjectOver(const RowLook &seen, const QString &projectId, const QString &type, const QString &id,
        const QJsonObject &data, bool deleted, const QString &madeAt = {});
    // The reader's own edits of the current project.
    Q_INVOKABLE bool putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted);
    Q_INVOKABLE bool putObject(const QString &type, const QString &id, const QJsonObject &data);
    // Tells the reader that changes did not reach the library file, for a
    // writer whose group of writes was undone as a whole.
    void reportUnsavedWrite();
    // Tells the reader that a paper was not added because the library file
    // could not be searched for it.
    void reportPaperNotAdded();

    void setPollIntervalMs(int ms) { m_pollTimer.setInterval(ms); }
    // How long a request may go (almost) without moving before the cycle
    // shows it is waiting.
    void setWaitingAfterMs(int ms);
    // The clock that waiting is measured on, in milliseconds: a steady one
    // by default.
    void setWaitingClock(std::function<qint64()> nowMs);
    // How many pages the walk for the server's copies of set-aside rows
    // takes in one cycle; the cycle after it goes on from there.
    void setRefetchPagesPerCycle(int pages) { m_refetchPagesPerCycle = qMax(1, pages); }
    // How many pages a pull takes in one cycle; while the server has more,
    // the next cycle follows at once.
    void setPullPagesPerCycle(int pages) { m_pullPagesPerCycle = qBound(1, pages, MaxPages); }

    // At the quit: the changes waiting in every project of the account go
    // out, pushed only, once a cycle under way has ended, for waitMs at
    // most. False when some were still waiting then: they go with the next
    // start.
    bool pushBeforeQuit(int waitMs);

    // The change-notice address derived from the account server's base URL.
    QString webSocketUrl() const;

    // How a conflict over objects of one type is settled; an item's change
    // names its keys, shared paper data lists no loser (the caches take in
    // both sides) but where its merge says otherwise, and any other type is
    // one piece whose losing side is listed under "Edits not saved". The
    // owner of a type's format sets a merge of its own where nothing has to
    // lose.
    void setConflictPolicy(const QString &type, const ConflictMerge::Policy &policy);
    ConflictMerge::Policy conflictPolicy(const QString &type) const;

    // The rules of a cycle, exposed for their tests.
    static qint64 pushBudget(qint64 pushLimitBytes);
    // A decimal 64-bit integer sent as a JSON string; anything else reads as 0.
    static qint64 readVersion(const QJsonValue &value, bool *ok = nullptr);
    static SyncObject parseObject(const QString &projectId, const QJsonObject &json);
    static QString itemDocument(const QJsonObject &data);

public Q_SLOTS:
    void syncNow();

Q_SIGNALS:
    void syncingChanged();
    void waitingChanged();
    void lastErrorChanged();
    void noticeChanged();
    void projectSynced(const QString &projectId);
    // A cycle of the session signed in now has ended, whether or not it
    // moved anything; reached: every request of it was answered. Work that
    // follows from what the store holds (or waits for the server) is done
    // here, also when a kill cut it short in an earlier run.
    void cycleEnded(const QString &projectId, bool reached);

private Q_SLOTS:
    void onCurrentProjectChanged();
    void onSignedInChanged();
    // Changes waiting to go out to a project the account has left can reach
    // it no more: they are set aside, for the reader to copy, and said once.
    void onProjectsLeft(const QList<ProjectRecord> &gone);
    void onProjectUnlisted(const ProjectRecord &project);
    void onListRead();

private:
    using Done = std::function<void()>;

    WriteLanding storeChange(const std::optional<RowLook> &seen, const QString &projectId, const QString &type,
        const QString &id, const QJsonObject &data, bool deleted, const QString &madeAt);

    // A whole cycle pulls, then pushes; one that only pushes sends the
    // changes waiting in a project that is not the current one, without
    // pulling its pages.
    enum class Reach { Whole, PushOnly };
    void syncProject(const QString &projectId, Reach reach = Reach::Whole);
    // Starts pushing the changes waiting in the next project, other than
    // the current one (at the quit, any), not pushed since the last whole
    // cycle; false when none is left.
    bool pushElsewhere();
    void pullPage(const QString &projectId, int page, int limit, Done done);
    void getPage(const QString &projectId, qint64 since, int limit, std::function<void(const QJsonDocument &)> onAnswer,
        Done done);
    // What a pulled page held, once screened.
    struct Page
    {
        bool hasMore = false;
        QJsonArray accepted;
        // Elements in the answer, taken or not.
        qsizetype received = 0;
        // The highest version in (since, ceiling] of any element, taken or
        // not: a version the server has really reached on this page.
        qint64 top = 0;
        // Elements refused for a version beyond the ceiling.
        int ahead = 0;
        // The server's own version is one no counter reaches.
        bool impossibleNewVersion = false;
    };
    // Where a pull goes after a page: the cursor it reached, the size of the
    // next page, and whether there is one.
    struct Step
    {
        enum class Next { End, Page, Stuck };
        qint64 cursor = 0;
        int limit = 0;
        Next next = Next::End;
    };
    static Step nextStep(qint64 since, int limit, const Page &screened);
    // A pull answer being screened, a slice at a time: tens of thousands of
    // objects held the window when screened at once. Whoever lets go of it
    // last, it is freed on a worker, and so are the objects it holds.
    struct Screening
    {
        QString projectId;
        qint64 since = 0;
        qint64 ceiling = 0;
        bool absurdNewVersion = false;
        QJsonArray objects;
        qsizetype next = 0;
        QHash<QString, qsizetype> newest; // id -> index into the accepted elements
        // The projects of the stored objects among the elements up to
        // ownersUntil, looked up together on a worker: one look-up per object
        // cost a query each on the window's thread, and a look-up there
        // waited on the file while the pull was written.
        QHash<QString, QString> owners;
        qsizetype ownersUntil = 0;
        int malformed = 0;
        int foreign = 0;
        int duplicates = 0;
        int stale = 0;
        Page page;
    };
    using Screened = std::function<void(std::shared_ptr<const Page>)>;
    // Reads and screens one pull answer, then hands on what it took; done
    // alone when none of it can be trusted (the failure is shown).
    void readPullAnswer(const QString &projectId, qint64 since, const QJsonDocument &body, Screened then, Done done);
    void screenSlice(std::shared_ptr<Screening> screening, Screened then);
    // About what a slice screens: each look-up is a trip to the worker and
    // back, and a few hundred objects a trip slowed a large pull down.
    static constexpr qsizetype OwnersPerLookup = 4000;
    // Looks up the owners of the elements screened next, then screens on.
    void lookUpOwners(std::shared_ptr<Screening> screening, Screened then);
    void screenElement(Screening &screening, const QJsonValue &value) const;
    void reportScreening(const Screening &screening);
    void afterPage(const QString &projectId, int page, int limit, qint64 since, const Page &screened, Done done);
    // The walk that brings the server's copies of the rows set aside, and
    // nothing else: it pulls from the oldest version they were based on up
    // to the cursor and writes only those ids. The cursor stays. A walk
    // longer than a cycle's share of pages goes on where it stopped in the
    // next cycle.
    struct Refetch
    {
        QHash<QString, qint64> awaiting; // id -> base version
        QSet<QString> found;
        qint64 since = 0; // where the walk goes on
        qint64 until = 0;
        int limit = PageSize;
    };
    void refetchSetAside(const QString &projectId, Done done);
    void refetchPage(const QString &projectId, std::shared_ptr<Refetch> walk, int page, Done done);
    void finishRefetch(const QString &projectId, const Refetch &walk);
    // Ends the cycle: the library file could not be written, or (busy)
    // another program held it.
    void stopOnStoreFailure(const QString &projectId, bool busy);
    // The highest version a page may hold: the server's own version when it
    // is readable and plausible, and never further than MaxVersionJump past
    // the cursor.
    static qint64 pageCeiling(qint64 since, bool newVersionOk, qint64 newVersion);
    // Writes the objects on the store's worker, then goes on with `stored`
    // once all are on disk; a failed write stops the cycle with the failure
    // shown, a cancelled one ends it. The cursor is the caller's to move.
    void applyIncoming(const QString &projectId, std::shared_ptr<const QJsonArray> objects, Done stored);
    // Starts watching the cycle's next request; what it moves goes to the
    // callback answered.
    std::function<void(qint64)> watchRequest();
    void push(const QString &projectId, int attempt, int batch, Done done);
    // False when a copy or a merge could not be written. listed: a losing
    // side was kept under "Edits not saved".
    bool settleConflicts(const QString &projectId, const QJsonArray &conflicts, const QHash<QString, SyncObject> &sent,
        bool *requeued, int *serverCopies, bool *listed);
    enum class Refusal { Role, Content, Left };
    // The count of rows set aside; -1 when they could not be written.
    int setAside(const QString &projectId, const QList<SyncObject> &rows, Refusal why);
    // isNew: the object was not in the store before this write.
    void reindexObject(const SyncObject &object, bool isNew = false);
    void endCycle(const QString &projectId);
    // The cycle's project and session still hold: nothing of a project
    // purged meanwhile, or of a session that ended, is written.
    bool cycleStillValid(const QString &projectId) const;
    // retried: the next sync tries again what failed.
    void fail(const QString &text, bool retried = true);
    void setNotice(const QString &text);
    // The failure of a request that got no HTTP answer, said as what
    // happened to it.
    QString noAnswerText(bool pull) const;
    void onUserChanged();
    // Lists what the notes held here carry to the account, once it was
    // named after its session went live: a cycle may have taken them in
    // before it could name it.
    void listHeldNotes();

    QTimer m_pushDebounce;
    QElapsedTimer m_cycleClock;
    int m_objectsIn = 0;
    int m_objectsOut = 0;
    ApiClient *m_api = nullptr;
    AuthController *m_auth = nullptr;
    ProjectController *m_projects = nullptr;
    LibraryDb *m_db = nullptr;
    ChangeNotices *m_notices = nullptr;
    SetAsideEdits *m_setAside = nullptr;
    TransferWait *m_wait = nullptr;
    QTimer m_pollTimer;
    bool m_syncing = false;
    // A cycle was asked for while one ran.
    bool m_syncWanted = false;
    qint64 m_pushLimitBytes = 0;
    QString m_lastError;
    bool m_lastErrorRetried = true;
    // Whether the running cycle met a failure: a cycle that ends without one
    // shows the cause of the last error is gone.
    bool m_cycleFailed = false;
    QString m_notice;
    // The pull being written on the store's worker, to be cancelled at
    // sign-out; 0 when none.
    quint64 m_applying = 0;
    // Counts the sessions: a sign-out, or another account, starts a new one.
    quint64 m_session = 0;
    QString m_sessionUser;
    // The account was named after its session went live: the notes held
    // here are to be listed for it.
    bool m_notesUnlisted = false;
    // What the running cycle works for: its project, user and session, and
    // the project's purges when it began.
    JobContext m_cycle;
    quint64 m_cyclePurges = 0;
    Reach m_cycleReach = Reach::Whole;
    // Projects whose waiting changes were pushed since the last whole cycle.
    QSet<QString> m_pushedElsewhere;
    // Set while the quit waits for the changes to go out.
    QEventLoop *m_quitWait = nullptr;

    // Per cycle: rows the server refused outright are left out of this
    // cycle's later batches. After a refused batch the batches shrink by
    // half (rows and bytes) until the server takes one, so that one
    // oversized row cannot hold back the others; narrowedFrom keeps the
    // size they had before, restored once the row refused alone is found.
    QSet<QString> m_refusedIds;
    int m_pushRows = MaxBatchRows;
    qint64 m_pushBytes = MaxPushBudget;
    std::optional<std::pair<int, qint64>> m_pushNarrowedFrom;
    // The cycle stopped at its batch limit with rows still to send.
    bool m_pushLeftOver = false;
    int m_pullPagesPerCycle = MaxPages;
    // The cycle stopped its pull at its share of pages with more on the server.
    bool m_pullLeftOver = false;
    // Walks for set-aside copies not finished yet, by project: a cycle goes
    // on from where the last one stopped instead of starting over.
    QHash<QString, std::shared_ptr<Refetch>> m_refetches;
    QHash<QString, ConflictMerge::Policy> m_conflictPolicies;
    int m_refetchPagesPerCycle = MaxPages;
    // The cycle stopped its walk at its share of pages.
    bool m_refetchLeftOver = false;
    // Last, so that it goes first: a look-up under way is waited for while
    // the engine is still whole.
    QThreadPool m_lookups;
};
