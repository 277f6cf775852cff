#pragma once

#include "library/changenotices.h"
#include "library/libraryrecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

class ApiClient;
class AuthController;
class LibraryDb;
class ProjectController;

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
    Q_PROPERTY(bool syncing READ isSyncing NOTIFY syncingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    // What the last cycle could not save and kept aside; empty when nothing.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static constexpr int PageSize = 25;
    static constexpr int MaxPages = 4000;
    // A page that holds only one version is asked again up to this size.
    static constexpr int MaxPageSize = 1600;
    // No server counter gets here (the largest integer a JSON number keeps
    // exactly); a version beyond it is refused rather than made the cursor.
    static constexpr qint64 MaxPlausibleVersion = qint64(1) << 53;
    static constexpr int MaxBatchRows = 100;
    static constexpr int MaxAttempts = 5;
    static constexpr int MaxBatches = 200;
    static constexpr qint64 MaxPushBudget = 6 * 1024 * 1024;
    static constexpr int SliceMs = 12;
    static constexpr int PushDebounceMs = 1500;
    static constexpr int PollMs = 30000;
    static constexpr int ReconnectMs = ChangeNotices::ReconnectMs;
    static constexpr quint64 MaxNoticeBytes = ChangeNotices::MaxNoticeBytes;

    SyncEngine(
        ApiClient *api, AuthController *auth, ProjectController *projects, LibraryDb *db, QObject *parent = nullptr);
    ~SyncEngine() override;

    bool isSyncing() const { return m_syncing; }
    QString lastError() const { return m_lastError; }
    qint64 pushLimitBytes() const { return m_pushLimitBytes; }
    QString notice() const { return m_notice; }
    Q_INVOKABLE void dismissNotice();

    // Writes into the given project, current or not; a row of a project that
    // is not current waits there until that project syncs again. True once
    // the change is in the library file; false when it was refused or could
    // not be written, and the reader has been told of the latter.
    bool putObject(
        const QString &projectId, const QString &type, const QString &id, const QJsonObject &data, bool deleted);
    // The reader's own edits of the current project.
    Q_INVOKABLE bool putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted);
    Q_INVOKABLE bool putObject(const QString &type, const QString &id, const QJsonObject &data);
    // Tells the reader that changes did not reach the library file, for a
    // writer whose group of writes was undone as a whole.
    void reportUnsavedWrite();

    void setPollIntervalMs(int ms) { m_pollTimer.setInterval(ms); }

    // The change-notice address derived from the account server's base URL.
    QString webSocketUrl() const;

    // The rules of a cycle, exposed for their tests.
    struct Merge
    {
        QJsonObject data;
        bool serverWins = true;
    };
    static qint64 pushBudget(qint64 pushLimitBytes);
    static SyncObject parseObject(const QString &projectId, const QJsonObject &json);
    static Merge mergeConflict(const SyncObject &local, const SyncObject &server);
    static QString itemDocument(const QJsonObject &data);

public Q_SLOTS:
    void syncNow();

Q_SIGNALS:
    void syncingChanged();
    void lastErrorChanged();
    void noticeChanged();
    void projectSynced(const QString &projectId);

private Q_SLOTS:
    void onCurrentProjectChanged();
    void onSignedInChanged();

private:
    using Done = std::function<void()>;
    // stored: every object of the page is on disk.
    using Continuation = std::function<void(bool stored, qint64 maxVersion)>;

    void syncProject(const QString &projectId);
    void pullPage(const QString &projectId, int page, int limit, Done done);
    void afterPage(
        const QString &projectId, int page, int limit, qint64 since, qint64 pageTop, bool hasMore, Done done);
    void stopOnStoreFailure(const QString &projectId);
    QJsonArray screenPage(
        const QString &projectId, const QJsonArray &objects, qint64 since, qint64 ceiling, qint64 *pageTop) const;
    void applyIncoming(
        const QString &projectId, const QJsonArray &objects, int index, qint64 maxVersion, Continuation continuation);
    void push(const QString &projectId, int attempt, int batch, Done done);
    void settleConflicts(const QString &projectId, const QJsonArray &conflicts, const QHash<QString, SyncObject> &sent,
        bool *requeued, int *serverCopies);
    enum class Refusal { Role, Content };
    int setAside(const QString &projectId, const QList<SyncObject> &rows, Refusal why);
    // isNew: the object was not in the store before this write.
    void reindexObject(const SyncObject &object, bool isNew = false);
    void endCycle(const QString &projectId);
    bool cycleStillValid(const QString &projectId) const;
    void fail(const QString &text);

    QTimer m_pushDebounce;
    QElapsedTimer m_cycleClock;
    int m_objectsIn = 0;
    int m_objectsOut = 0;
    ApiClient *m_api = nullptr;
    AuthController *m_auth = nullptr;
    ProjectController *m_projects = nullptr;
    LibraryDb *m_db = nullptr;
    ChangeNotices *m_notices = nullptr;
    QTimer m_pollTimer;
    bool m_syncing = false;
    qint64 m_pushLimitBytes = 0;
    QString m_lastError;
    // Whether the running cycle met a failure: a cycle that ends without one
    // shows the cause of the last error is gone.
    bool m_cycleFailed = false;
    QString m_notice;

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
    // Rows set aside in this cycle: the cursor went back for them, so the
    // next cycle follows at once to bring the server's copies.
    int m_setAsideCount = 0;
};
