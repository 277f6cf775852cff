#include "library/syncengine.h"

#include "core/activitymarks.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/changenotices.h"
#include "library/fieldclocks.h"
#include "library/itemauthors.h"
#include "library/joinnote.h"
#include "library/librarydb.h"
#include "library/objectindexing.h"
#include "library/projectcontroller.h"
#include "library/replacedvalues.h"
#include "library/setasideedits.h"
#include "library/transferwait.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace {

// Statuses with which a server refuses what was sent rather than failing
// itself: the request is not worth repeating as it was.
bool refusesContent(int status)
{
    return status == 400 || status == 413 || status == 422;
}

} // namespace

SyncEngine::SyncEngine(
    ApiClient *api, AuthController *auth, ProjectController *projects, LibraryDb *db, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
    , m_projects(projects)
    , m_db(db)
    , m_notices(new ChangeNotices(api, auth, projects, this))
{
    m_lookups.setMaxThreadCount(1);
    m_setAside = new SetAsideEdits(db, projects, this);
    m_wait = new TransferWait(this);
    connect(m_wait, &TransferWait::changed, this, &SyncEngine::waitingChanged);
    m_pushDebounce.setSingleShot(true);
    m_pushDebounce.setInterval(PushDebounceMs);
    m_pollTimer.setInterval(PollMs);

    connect(&m_pollTimer, &QTimer::timeout, this, &SyncEngine::syncNow);
    connect(&m_pushDebounce, &QTimer::timeout, this, &SyncEngine::syncNow);
    connect(m_notices, &ChangeNotices::syncWanted, this, &SyncEngine::syncNow);
    connect(m_projects, &ProjectController::currentChanged, this, &SyncEngine::onCurrentProjectChanged);
    connect(m_projects, &ProjectController::projectsLeft, this, &SyncEngine::onProjectsLeft);
    connect(m_projects, &ProjectController::projectUnlisted, this, &SyncEngine::onProjectUnlisted);
    connect(m_projects, &ProjectController::listRead, this, &SyncEngine::onListRead);
    connect(m_auth, &AuthController::authenticatedChanged, this, &SyncEngine::onSignedInChanged);
    connect(m_auth, &AuthController::userChanged, this, &SyncEngine::onUserChanged);
    // A stored session's account is known before the session is live; the
    // session's user is the one it goes live with.
    m_sessionUser = m_auth->isAuthenticated() ? m_auth->userId() : QString();
    ConflictMerge::Policy byKeys;
    byKeys.unit = ConflictMerge::Policy::Unit::Keys;
    byKeys.authorsKey = ItemAuthors::Key;
    byKeys.fieldClocks = true;
    m_conflictPolicies.insert(QStringLiteral("item"), byKeys);
    ConflictMerge::Policy cachesMerge;
    cachesMerge.keepLoser = false;
    m_conflictPolicies.insert(QStringLiteral("paper_data"), cachesMerge);
    if (m_auth->isAuthenticated())
        onSignedInChanged();
}

void SyncEngine::setConflictPolicy(const QString &type, const ConflictMerge::Policy &policy)
{
    m_conflictPolicies.insert(type, policy);
}

ConflictMerge::Policy SyncEngine::conflictPolicy(const QString &type) const
{
    return m_conflictPolicies.value(type);
}

SyncEngine::~SyncEngine()
{
    m_notices->disconnect(this);
}

bool SyncEngine::isWaitingForServer() const
{
    return m_wait->isWaiting();
}

int SyncEngine::waitedSeconds() const
{
    return m_wait->waitedSeconds();
}

void SyncEngine::setWaitingAfterMs(int ms)
{
    m_wait->setThreshold(ms, TransferWait::DefaultSlowestBytesPerSecond);
}

void SyncEngine::setWaitingClock(std::function<qint64()> nowMs)
{
    m_wait->setClock(std::move(nowMs));
}

std::function<void(qint64)> SyncEngine::watchRequest()
{
    m_wait->start();
    return [wait = QPointer<TransferWait>(m_wait)](qint64 moved) {
        if (wait)
            wait->moved(moved);
    };
}

// ---- writes ---------------------------------------------------------------

bool SyncEngine::putObject(const QString &type, const QString &id, const QJsonObject &data, bool deleted)
{
    return putObject(m_projects->currentId(), type, id, data, deleted);
}

bool SyncEngine::putObject(
    const QString &projectId, const QString &type, const QString &id, const QJsonObject &data, bool deleted)
{
    return storeChange(std::nullopt, projectId, type, id, data, deleted, {}) == WriteLanding::Written;
}

WriteLanding SyncEngine::putObjectOver(const RowLook &seen, const QString &projectId, const QString &type,
    const QString &id, const QJsonObject &data, bool deleted, const QString &madeAt)
{
    return storeChange(seen, projectId, type, id, data, deleted, madeAt);
}

WriteLanding SyncEngine::storeChange(const std::optional<RowLook> &seen, const QString &projectId, const QString &type,
    const QString &id, const QJsonObject &data, bool deleted, const QString &madeAt)
{
    if (projectId.isEmpty() || id.isEmpty())
        return WriteLanding::Failed;
    // The server refuses a reader's writes at every push: one accepted here
    // would show as saved and go out by itself once the role changes. The
    // role is the one in the project written to: a job's answer may land
    // after the reader opened another project.
    if (!m_projects->canWriteProject(projectId)) {
        qWarning().noquote() << "sync: a write to object" << id << "was dropped: this account can only read project"
                             << projectId;
        return WriteLanding::Failed;
    }
    // Object ids are unique in the whole store: a write that names an object
    // of another project must not change that project.
    const QString owner = m_db->projectOfObject(id);
    if (!owner.isEmpty() && owner != projectId) {
        qWarning().noquote() << "sync: a write to object" << id << "of another project was dropped";
        return WriteLanding::Failed;
    }
    // An object written a key at a time names, per key, who wrote the
    // value it holds, and when.
    QJsonObject stored = data;
    const ConflictMerge::Policy policy = conflictPolicy(type);
    const bool authored = !policy.authorsKey.isEmpty();
    if (authored || policy.fieldClocks) {
        SyncObject row;
        const std::optional<SyncObject> before
            = owner.isEmpty() || !m_db->getObject(projectId, id, row) ? std::nullopt : std::optional(row);
        if (authored)
            stored = ItemAuthors::stamped(before, stored, m_auth->userId());
        if (policy.fieldClocks)
            stored = FieldClocks::stamped(before, stored,
                madeAt.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate) : madeAt,
                [&policy](const QString &key) { return policy.isValue(key); });
    }
    const WriteLanding landing = seen
        ? m_db->localUpsertIf(*seen, projectId, id, type, stored, deleted, m_auth->userId(), madeAt)
        : (m_db->localUpsert(projectId, id, type, stored, deleted, m_auth->userId()) ? WriteLanding::Written
                                                                                     : WriteLanding::Failed);
    if (landing == WriteLanding::Moved)
        return landing;
    if (landing == WriteLanding::Failed) {
        qWarning().noquote() << "sync: a change of object" << id << "in project" << projectId
                             << "could not be written to the library file";
        reportUnsavedWrite();
        return landing;
    }
    SyncObject written;
    written.id = id;
    written.projectId = projectId;
    written.type = type;
    written.data = stored;
    written.deleted = deleted;
    // A new object has no index entry to replace.
    reindexObject(written, owner.isEmpty());
    m_setAside->objectWritten(projectId, type, id, stored);
    m_pushDebounce.start();
    return landing;
}

bool SyncEngine::putObject(const QString &type, const QString &id, const QJsonObject &data)
{
    return putObject(type, id, data, false);
}

void SyncEngine::reportUnsavedWrite()
{
    const QString text = m_db->lastWriteWasBusy()
        ? tr("A change could not be saved: another program is using the library file. Close any other Vellora "
             "window, then make the change again.")
        : tr("A change could not be saved: the library file could not be written. Free some disk space, then make "
             "the change again.");
    setNotice(text);
}

void SyncEngine::reportPaperNotAdded()
{
    setNotice(tr("The paper was not added: the library file could not be read to see whether it holds the paper "
                 "already. Start Vellora again, then add the paper again."));
}

void SyncEngine::setNotice(const QString &text)
{
    if (m_notice == text)
        return;
    m_notice = text;
    Q_EMIT noticeChanged();
}

// ---- the cycle ------------------------------------------------------------

void SyncEngine::syncNow()
{
    if (!m_auth->isAuthenticated() || m_quitWait)
        return;
    if (!m_projects->currentId().isEmpty())
        return syncProject(m_projects->currentId());
    m_pushedElsewhere.clear();
    pushElsewhere();
}

void SyncEngine::syncProject(const QString &projectId, Reach reach)
{
    if (projectId.isEmpty() || (reach == Reach::Whole && m_quitWait))
        return;
    // A change announced while a cycle runs may have come after its pull:
    // one more cycle follows this one.
    if (m_syncing) {
        if (reach == Reach::Whole)
            m_syncWanted = true;
        return;
    }
    // Without a store to keep them, pulled objects would be fetched again
    // and again from a cursor that always reads 0.
    if (!m_db->isReady()) {
        const QString text = tr("Sync is off: the library file cannot be used.");
        if (m_lastError != text) {
            qWarning().noquote() << "sync: no cycle without a usable library file:" << m_db->openError();
            fail(text, false);
        }
        return;
    }
    m_cycle = JobContext(projectId, m_auth->userId(), QString(), m_session);
    m_cyclePurges = m_db->purgeCount(projectId);
    m_cycleReach = reach;
    if (reach == Reach::Whole)
        m_pushedElsewhere.clear();
    m_syncing = true;
    Q_EMIT syncingChanged();
    m_cycleClock.start();
    m_objectsIn = 0;
    m_objectsOut = 0;
    m_refusedIds.clear();
    m_pushRows = MaxBatchRows;
    m_pushBytes = MaxPushBudget;
    m_pushNarrowedFrom.reset();
    m_pushLeftOver = false;
    m_pullLeftOver = false;
    m_cycleFailed = false;
    m_refetchLeftOver = false;
    QPointer<SyncEngine> self(this);
    if (reach == Reach::PushOnly) {
        return push(projectId, 0, 0, [self, projectId] {
            if (self)
                self->endCycle(projectId);
        });
    }
    // The reader's edits go first; the walk for set-aside copies, which can
    // take many pages, follows them. After a failed pull the cursor may not
    // be the server's: the walk could take a row the server holds for one it
    // does not, and waits for a cycle whose pull went through.
    pullPage(projectId, 0, PageSize, [self, projectId] {
        if (!self)
            return;
        const bool pulled = !self->m_cycleFailed;
        self->push(projectId, 0, 0, [self, projectId, pulled] {
            if (!self)
                return;
            const auto end = [self, projectId] {
                if (self)
                    self->endCycle(projectId);
            };
            if (!pulled)
                return end();
            self->refetchSetAside(projectId, end);
        });
    });
}

bool SyncEngine::pushElsewhere()
{
    if (m_syncing || !m_auth->isAuthenticated() || m_auth->userId().isEmpty())
        return false;
    const QString current = m_quitWait ? QString() : m_projects->currentId();
    for (const QString &projectId : m_db->projectsWithPendingWork()) {
        if (projectId == current || m_pushedElsewhere.contains(projectId) || !m_projects->canWriteProject(projectId))
            continue;
        m_pushedElsewhere.insert(projectId);
        syncProject(projectId, Reach::PushOnly);
        return m_syncing;
    }
    return false;
}

bool SyncEngine::pushBeforeQuit(int waitMs)
{
    if (!m_auth->isAuthenticated() || m_auth->userId().isEmpty() || !m_db->isReady())
        return true;
    const auto waiting = [this] {
        QStringList projects = m_db->projectsWithPendingWork();
        projects.removeIf([this](const QString &id) { return !m_projects->canWriteProject(id); });
        return projects;
    };
    if (waiting().isEmpty())
        return true;
    m_pollTimer.stop();
    m_pushDebounce.stop();
    QEventLoop loop;
    m_quitWait = &loop;
    m_pushedElsewhere.clear();
    if (m_syncing || pushElsewhere()) {
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_quitWait = nullptr;
    const QStringList left = waiting();
    if (left.isEmpty())
        return true;
    qWarning().noquote() << "sync: changes waiting in" << left.size() << "projects had not gone out" << waitMs
                         << "ms into the quit; they go with the next start";
    return false;
}

bool SyncEngine::cycleStillValid(const QString &projectId) const
{
    // Signed out (or another account) while the cycle ran: what it brought
    // belongs to a session that is over.
    if (!m_auth->isAuthenticated() || m_session != m_cycle.run() || projectId != m_cycle.projectId()) {
        qInfo().noquote() << "sync: signed out during the sync of" << projectId << "- the rest is dropped";
        return false;
    }
    if (m_db->purgeCount(projectId) != m_cyclePurges) {
        qInfo().noquote() << "sync: project" << projectId << "was deleted during its sync - the rest is dropped";
        return false;
    }
    return true;
}

QString SyncEngine::noAnswerText(bool pull) const
{
    QString what;
    switch (m_api->noAnswer()) {
    case ApiClient::NoAnswer::Offline:
        what = tr("the server could not be reached; this computer may be offline");
        break;
    case ApiClient::NoAnswer::Cut:
        what = tr("the connection broke before the server's answer was whole");
        break;
    case ApiClient::NoAnswer::Silent:
        what = tr("the server did not answer in time");
        break;
    case ApiClient::NoAnswer::Trickle:
        what = tr("the server's answer came too slowly");
        break;
    case ApiClient::NoAnswer::TooLarge:
        what = tr("the server's answer was too large");
        break;
    case ApiClient::NoAnswer::Insecure:
        what = tr("the server's address is neither https nor this computer");
        break;
    case ApiClient::NoAnswer::None:
        return pull ? tr("Pull failed (HTTP %1)").arg(0) : tr("Push failed (HTTP %1)").arg(0);
    }
    return pull ? tr("Pull failed: %1.").arg(what) : tr("Push failed: %1.").arg(what);
}

void SyncEngine::onUserChanged()
{
    const QString user = m_auth->userId();
    if (user.isEmpty()) {
        // Signed in anew, the account not named yet: what a cycle brings
        // belongs to the session before.
        if (!m_sessionUser.isEmpty() && m_auth->isAuthenticated()) {
            ++m_session;
            m_sessionUser.clear();
        }
        return;
    }
    // The first id of a sign-in is still its session; another one is not.
    if (!m_sessionUser.isEmpty() && user != m_sessionUser)
        ++m_session;
    // Named once the session is live: a cycle may have taken in notes for
    // an account it could not name. They are listed once that cycle is over.
    const bool named = m_auth->isAuthenticated() && user != m_sessionUser;
    m_sessionUser = user;
    if (named) {
        m_notesUnlisted = true;
        if (!m_syncing)
            listHeldNotes();
    }
}

void SyncEngine::listHeldNotes()
{
    if (!m_notesUnlisted || !m_auth->isAuthenticated() || m_sessionUser.isEmpty())
        return;
    // The library file takes the account's projects for its own when it
    // learns the name; until then none would be found readable.
    if (m_db->sessionUser() != m_sessionUser)
        return;
    const std::optional<int> listed = m_db->listHeldNotes(m_sessionUser);
    if (!listed) {
        // Tried again at the end of each sync; the notes stay held meanwhile.
        qWarning().noquote() << "sync: the notes held here for the account could not be listed";
        setNotice(tr("Values of yours that another member's change replaced could not be listed under “Edits not "
                     "saved”: the library file could not be written. Free some disk space; they are listed after "
                     "the next sync."));
        return;
    }
    m_notesUnlisted = false;
    if (*listed > 0) {
        qInfo().noquote() << "sync:" << *listed
                          << "replaced values of this account, held here in notes taken in before it was named, "
                             "were listed";
        m_setAside->reload();
    }
}

void SyncEngine::fail(const QString &text, bool retried)
{
    m_cycleFailed = true;
    m_lastError = text;
    m_lastErrorRetried = retried;
    Q_EMIT lastErrorChanged();
}

void SyncEngine::applyIncoming(const QString &projectId, std::shared_ptr<const QJsonArray> objects, Done stored)
{
    if (!cycleStillValid(projectId))
        return endCycle(projectId);
    if (objects->isEmpty())
        return stored();
    QPointer<SyncEngine> self(this);
    PullWriter::Job job;
    job.projectId = projectId;
    job.userId = m_cycle.userId();
    job.objects = std::move(objects);
    job.parse = [projectId](const QJsonValue &element) { return parseObject(projectId, element.toObject()); };
    // Counted only once the slice is on disk.
    job.sliceStored = [self](int written) {
        if (self)
            self->m_objectsIn += written;
    };
    job.ended = [self, projectId, stored](PullWriter::Outcome outcome) {
        if (!self)
            return;
        self->m_applying = 0;
        switch (outcome) {
        case PullWriter::Outcome::Stored:
            // What comes next moves the cursor or writes more.
            if (!self->cycleStillValid(projectId))
                return self->endCycle(projectId);
            return stored();
        case PullWriter::Outcome::Failed:
        case PullWriter::Outcome::Busy:
            return self->stopOnStoreFailure(projectId, outcome == PullWriter::Outcome::Busy);
        case PullWriter::Outcome::Cancelled:
            return self->endCycle(projectId);
        }
    };
    m_applying = m_db->applyFromServer(std::move(job));
}

qint64 SyncEngine::readVersion(const QJsonValue &value, bool *ok)
{
    bool parsed = false;
    const qint64 v = value.isString() ? value.toString().toLongLong(&parsed) : 0;
    if (ok)
        *ok = parsed;
    return parsed ? v : 0;
}

qint64 SyncEngine::pushBudget(qint64 pushLimitBytes)
{
    if (pushLimitBytes <= 0)
        return MaxPushBudget;
    return qMin(pushLimitBytes * 3 / 4, MaxPushBudget);
}

void SyncEngine::push(const QString &projectId, int attempt, int batch, Done done)
{
    QList<SyncObject> rows;
    QJsonArray wire;
    qint64 wireBytes = 0;
    const qint64 budget = qMin(pushBudget(m_pushLimitBytes), m_pushBytes);
    {
        // Read through the index of pending rows: as long as what changed,
        // whatever the size of the library.
        ScopedMark mark("reading what this machine has to send");
        rows = m_db->dirtyObjects(projectId, m_pushRows, budget, m_refusedIds);
    }
    // done() runs the rest of the cycle: outside the marks, so that a freeze
    // log names what holds the window there.
    if (rows.isEmpty() || attempt >= MaxAttempts || batch >= MaxBatches) {
        m_pushLeftOver = !rows.isEmpty() && batch >= MaxBatches;
        return done();
    }
    {
        ScopedMark mark("packing what this machine has to send");
        // The budget counts what goes on the wire: ids, keys and escapes of
        // many small rows weigh more than their data.
        qsizetype taken = 0;
        for (const SyncObject &row : std::as_const(rows)) {
            const QJsonObject element { { QStringLiteral("id"), row.id }, { QStringLiteral("type"), row.type },
                { QStringLiteral("data"), row.data }, { QStringLiteral("deleted"), row.deleted },
                { QStringLiteral("expectedVersion"), QString::number(row.baseVersion) } };
            const qint64 size = QJsonDocument(element).toJson(QJsonDocument::Compact).size() + 1;
            if (taken > 0 && wireBytes + size > budget)
                break;
            wireBytes += size;
            wire.append(element);
            ++taken;
        }
        rows.resize(taken);
    }
    QHash<QString, SyncObject> sent;
    for (const SyncObject &row : rows)
        sent.insert(row.id, row);

    QPointer<SyncEngine> self(this);
    m_api->post(
        QStringLiteral("/projects/%1/push").arg(QString::fromLatin1(QUrl::toPercentEncoding(projectId))),
        QJsonObject { { QStringLiteral("objects"), wire } },
        [self, projectId, attempt, batch, done, sent, wireBytes](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            self->m_wait->stop();
            if (!self->cycleStillValid(projectId))
                return self->endCycle(projectId);
            if (!ok) {
                self->fail(status == 0 ? self->noAnswerText(false) : tr("Push failed (HTTP %1)").arg(status));
                if (status == 403) {
                    // The account may no longer write here: nothing of this
                    // batch will ever be taken, and the role is read again.
                    const int kept = self->setAside(projectId, sent.values(), Refusal::Role);
                    self->m_projects->refresh();
                    if (kept < 0)
                        return self->stopOnStoreFailure(projectId, self->m_db->lastWriteWasBusy());
                    return kept > 0 ? self->push(projectId, 0, batch + 1, done) : done();
                }
                if (!refusesContent(status))
                    return done();
                // The server will not take this request as it is: halve the
                // batches until it does. A row refused on its own is left
                // out of this cycle, so the rows after it still go, and the
                // batches grow back to what they were before it.
                if (sent.size() == 1) {
                    const QString id = sent.cbegin().key();
                    qWarning().noquote() << "sync: the server refused object" << id << "(HTTP" << status
                                         << "); the local edit is set aside";
                    self->m_refusedIds.insert(id);
                    if (self->setAside(projectId, sent.values(), Refusal::Content) < 0)
                        return self->stopOnStoreFailure(projectId, self->m_db->lastWriteWasBusy());
                    if (self->m_pushNarrowedFrom) {
                        std::tie(self->m_pushRows, self->m_pushBytes) = *self->m_pushNarrowedFrom;
                        self->m_pushNarrowedFrom.reset();
                    }
                } else {
                    if (!self->m_pushNarrowedFrom)
                        self->m_pushNarrowedFrom = std::make_pair(self->m_pushRows, self->m_pushBytes);
                    self->m_pushRows = qMax(1, int(sent.size()) / 2);
                    self->m_pushBytes = qMax<qint64>(1, wireBytes / 2);
                }
                return self->push(projectId, 0, batch + 1, done);
            }
            const QJsonObject answer = body.object();
            const qint64 newVersion = readVersion(answer.value(QLatin1String("newVersion")));
            QList<SyncObject> applied;
            for (const QJsonValue &v : answer.value(QLatin1String("applied")).toArray()) {
                const auto row = sent.constFind(v.toString());
                if (row != sent.cend())
                    applied.append(*row);
                else
                    qWarning().noquote() << "sync: the server reported an object as applied that was not sent:"
                                         << v.toString();
            }
            if (!applied.isEmpty()) {
                // A row written again while the request was out keeps its
                // pending mark: the server has only the earlier data.
                if (!self->m_db->markPushedIfUnchanged(projectId, applied, newVersion))
                    return self->stopOnStoreFailure(projectId, self->m_db->lastWriteWasBusy());
                self->m_objectsOut += int(applied.size());
            }
            bool requeued = false;
            int serverCopies = 0;
            bool listed = false;
            if (!self->settleConflicts(projectId, answer.value(QLatin1String("conflicts")).toArray(), sent, &requeued,
                    &serverCopies, &listed))
                return self->stopOnStoreFailure(projectId, self->m_db->lastWriteWasBusy());
            if (listed)
                self->m_setAside->reload();
            // A conflict the server won changed what the store holds.
            self->m_objectsIn += serverCopies;
            if (requeued)
                return self->push(projectId, attempt + 1, batch, done);
            if (!applied.isEmpty() && self->m_db->dirtyCount(projectId) > 0)
                return self->push(projectId, 0, batch + 1, done);
            done();
        },
        true, watchRequest());
}

bool SyncEngine::settleConflicts(const QString &projectId, const QJsonArray &conflicts,
    const QHash<QString, SyncObject> &sent, bool *requeued, int *serverCopies, bool *listed)
{
    for (const QJsonValue &value : conflicts) {
        const QJsonObject conflict = value.toObject();
        const QString id = conflict.value(QLatin1String("id")).toString();
        SyncObject server = parseObject(projectId, conflict.value(QLatin1String("server")).toObject());
        if (id.isEmpty() || server.id != id || server.type.isEmpty()) {
            qWarning().noquote() << "sync: a conflict answer without a usable server copy of" << id
                                 << "was skipped; the local change stays pending";
            continue;
        }
        // The row as it is now, not as it was sent: a write made while the
        // push was out must take part in the merge.
        SyncObject local; // empty when the id was not sent: the server's copy wins
        std::optional<QJsonObject> base;
        const bool wasSent = sent.contains(id);
        const bool pendingNow = m_db->isDirty(projectId, id);
        if (pendingNow) {
            m_db->getObject(projectId, id, local);
            base = m_db->baseData(projectId, id);
        } else if (wasSent) {
            local = sent.value(id);
        }
        if (!wasSent && pendingNow) {
            qWarning().noquote() << "sync: a conflict for" << id
                                 << "that was not in the push was skipped; the local change stays pending";
            continue;
        }
        const QString owner = m_db->projectOfObject(id);
        if (!owner.isEmpty() && owner != projectId) {
            qWarning().noquote() << "sync: a conflict copy of" << id << "belongs to another project and was skipped";
            continue;
        }
        // The server's copy, the merge and the losing side go in together:
        // the copy written alone would replace the local edit the merge
        // keeps, and a loser not listed would be gone.
        if (!m_db->beginBatch())
            return false;
        const ConflictMerge::Outcome outcome = ConflictMerge::settle(
            local, base, server, conflictPolicy(local.type.isEmpty() ? server.type : local.type));
        bool stored = m_db->upsertFromServer(server);
        if (stored && outcome.requeue)
            stored = m_db->localUpsert(projectId, id, server.type, outcome.data, outcome.deleted, m_auth->userId());
        // Another member's value that this change replaced is told to her.
        const auto keep = [&](const SyncObject &lost, const QString &reason, const LostTo &lostTo) {
            return reason == ConflictMerge::ReplacedThere
                ? ReplacedValues::keep(*m_db, *this, m_cycle.userId(), { lost, lostTo, server }, reason, reason)
                : m_db->keepAside(lost, reason, lostTo);
        };
        if (stored && outcome.loser)
            stored = keep(*outcome.loser, outcome.reason, outcome.lostTo);
        if (stored && outcome.replaced)
            stored = keep(*outcome.replaced, ConflictMerge::ReplacedThere, outcome.replacedLostTo);
        // Another computer's join removed this item of the account while it
        // held a change of it here: what the join took goes on the list too.
        const std::optional<JoinNote> note = JoinNote::of(server);
        const auto joined = note && !outcome.requeue && !local.updatedAt.isEmpty() && !local.deleted
            ? note->listingFor(m_cycle.userId(), projectId)
            : std::nullopt;
        if (stored && joined)
            stored = m_db->keepAside(joined->copy, joined->reason, joined->lostTo, server.id);
        if (!stored) {
            m_db->rollbackBatch();
            return false;
        }
        reindexObject(server);
        if (outcome.requeue) {
            SyncObject merged = server;
            merged.data = outcome.data;
            merged.deleted = outcome.deleted;
            reindexObject(merged);
        }
        if (!m_db->commitBatch())
            return false;
        if (joined)
            *listed = true;
        if (outcome.replaced)
            *listed = true;
        if (outcome.loser) {
            *listed = true;
            qInfo().noquote() << "sync: a conflict over" << id << "was settled;"
                              << (outcome.reason == ConflictMerge::LostHere ? "this machine's" : "the other writer's")
                              << "change of" << outcome.loser->data.keys().join(QLatin1Char(',')) << "is listed aside";
        }
        if (outcome.requeue)
            *requeued = true;
        else
            ++*serverCopies;
    }
    return true;
}

int SyncEngine::setAside(const QString &projectId, const QList<SyncObject> &rows, Refusal why)
{
    const QString reason = why == Refusal::Role ? QStringLiteral("role")
        : why == Refusal::Left                  ? SetAsideEdits::LeftProject
                                                : QStringLiteral("refused");
    const std::optional<QStringList> stored = m_db->setAside(projectId, rows, reason);
    if (!stored)
        return -1;
    const QStringList &kept = *stored;
    if (kept.isEmpty())
        return 0;
    ++m_objectsIn;
    qWarning().noquote() << "sync:" << kept.size() << "local changes of project" << projectId
                         << "were refused for good and set aside:" << kept.join(QLatin1Char(' '));
    // The set-aside list says what became of these edits and what the reader
    // can do; the refusal that put them there is not shown beside it as a
    // failure that the next sync mends.
    if (!m_lastError.isEmpty()) {
        m_lastError.clear();
        Q_EMIT lastErrorChanged();
    }
    m_setAside->reload();
    return int(kept.size());
}

void SyncEngine::onProjectsLeft(const QList<ProjectRecord> &gone)
{
    int kept = 0;
    QStringList names;
    bool failed = false;
    for (const ProjectRecord &project : gone) {
        const QList<SyncObject> rows = m_db->dirtyObjects(project.id, 0, 0);
        if (rows.isEmpty())
            continue;
        const int n = setAside(project.id, rows, Refusal::Left);
        if (n < 0) {
            failed = true;
            continue;
        }
        kept += n;
        if (n > 0)
            names.append(project.name.isEmpty() ? tr("a project") : QStringLiteral("“%1”").arg(project.name));
    }
    if (failed) {
        // They stay pending where nothing opens them: the reader is told.
        setNotice(tr("Changes you made in a project you no longer belong to could not be set aside: the library "
                     "file could not be written. Free some disk space and restart Vellora."));
        return;
    }
    if (kept == 0)
        return;
    setNotice(tr("%n change(s) you made in %1 could not be sent: you are no longer a member of it (you were removed "
                 "from it, or it was deleted). They are kept under “Edits not saved”, where you can copy them.",
        nullptr, kept)
                  .arg(QLocale().createSeparatedList(names)));
}

void SyncEngine::onProjectUnlisted(const ProjectRecord &project)
{
    setNotice(tr("The project list from the server lacks %1, although the server still counts you as a member of it. "
                 "Your changes in it wait on this computer, and go out once it is listed again.")
                  .arg(project.name.isEmpty() ? tr("a project") : QStringLiteral("“%1”").arg(project.name)));
}

void SyncEngine::onListRead()
{
    // Work set aside because its project was gone goes out again once the
    // project is listed with a role that may write to it.
    QStringList back;
    for (const SetAsideEntry &entry : m_db->setAsideEntriesWithReason(SetAsideEdits::LeftProject)) {
        if (!back.contains(entry.projectId) && m_projects->canWriteProject(entry.projectId))
            back.append(entry.projectId);
    }
    int sent = 0;
    QStringList names;
    bool failed = false;
    for (const QString &projectId : std::as_const(back)) {
        const std::optional<int> n = m_setAside->restoreAll(projectId, SetAsideEdits::LeftProject);
        if (!n) {
            failed = true;
            continue;
        }
        sent += *n;
        if (*n > 0)
            names.append(QStringLiteral("“%1”").arg(m_db->projectName(projectId)));
    }
    if (failed) {
        // They stay listed, and the next list read tries again.
        setNotice(tr("Changes of yours kept under “Edits not saved” could not be sent again to their project: the "
                     "library file could not be written. Free some disk space."));
        return;
    }
    if (sent == 0)
        return;
    setNotice(tr("%n change(s) you made in %1 were kept under “Edits not saved” while the project was not listed for "
                 "you. It is listed again: they go out with its next sync.",
        nullptr, sent)
                  .arg(QLocale().createSeparatedList(names)));
}

void SyncEngine::dismissNotice()
{
    if (m_notice.isEmpty())
        return;
    // The notice was also the last error: seen, it is not shown again.
    if (m_lastError == m_notice) {
        m_lastError.clear();
        Q_EMIT lastErrorChanged();
    }
    m_notice.clear();
    Q_EMIT noticeChanged();
}

void SyncEngine::endCycle(const QString &projectId)
{
    m_wait->stop();
    if (m_syncing) {
        m_syncing = false;
        Q_EMIT syncingChanged();
    }
    qInfo("sync: %d objects in, %d out, %lld ms", m_objectsIn, m_objectsOut,
        static_cast<long long>(m_cycleClock.elapsed()));
    // A whole cycle went through: the error shown from an earlier one is
    // over. Changes set aside for good are not: their report stays until the
    // reader has seen the notice.
    if (m_cycleReach == Reach::Whole && !m_cycleFailed && m_auth->isAuthenticated() && !m_lastError.isEmpty()
        && m_lastError != m_notice) {
        m_lastError.clear();
        Q_EMIT lastErrorChanged();
    }
    // A pull, rows left over by a cycle's batch limit, and a walk for
    // set-aside copies, each stopped at its share with more to do, go on at
    // once rather than at the next poll; so does a sync asked for while this
    // one ran.
    const bool wanted = std::exchange(m_syncWanted, false);
    if (m_quitWait) {
        // At the quit, what waits in one project after another, and nothing else.
        QTimer::singleShot(0, this, [this] {
            if (m_quitWait && !m_syncing && !pushElsewhere())
                m_quitWait->quit();
        });
    } else if ((m_pullLeftOver && !m_cycleFailed) || m_refetchLeftOver || m_pushLeftOver || wanted) {
        QTimer::singleShot(0, this, [this] {
            // A cycle that began meanwhile came after the wish.
            if (!m_syncing)
                syncNow();
        });
    } else {
        // Changes saved in another project just before the switch to this
        // one (after that project's last push) go out now, not when that
        // project is opened again.
        QTimer::singleShot(0, this, [this] {
            if (!m_syncing)
                pushElsewhere();
        });
    }
    listHeldNotes();
    if (m_quitWait)
        return;
    if (m_cycleReach == Reach::Whole && m_auth->isAuthenticated() && m_session == m_cycle.run())
        Q_EMIT cycleEnded(projectId, !m_cycleFailed);
    if (m_objectsIn + m_objectsOut == 0)
        return;
    ScopedMark mark("a sync landing");
    Q_EMIT projectSynced(projectId);
}

// ---- rules ----------------------------------------------------------------

SyncObject SyncEngine::parseObject(const QString &projectId, const QJsonObject &json)
{
    SyncObject o;
    o.id = json.value(QLatin1String("id")).toString();
    o.projectId = projectId;
    o.type = json.value(QLatin1String("type")).toString();
    o.data = json.value(QLatin1String("data")).toObject();
    o.version = readVersion(json.value(QLatin1String("version")));
    o.deleted = json.value(QLatin1String("deleted")).toBool();
    o.updatedAt = json.value(QLatin1String("updatedAt")).toString();
    o.updatedBy = json.value(QLatin1String("updatedBy")).toString();
    return o;
}

QString SyncEngine::itemDocument(const QJsonObject &data)
{
    return ObjectIndexing::itemDocument(data);
}

void SyncEngine::reindexObject(const SyncObject &object, bool isNew)
{
    m_db->reindexObject(object, isNew);
}

// ---- scheduling ------------------------------------------------------------

QString SyncEngine::webSocketUrl() const
{
    return m_notices->webSocketUrl();
}

void SyncEngine::onSignedInChanged()
{
    if (m_auth->isAuthenticated()) {
        m_pollTimer.start();
        m_notices->connectSocket();
        syncNow();
    } else {
        ++m_session;
        m_sessionUser.clear();
        m_notesUnlisted = false;
        m_pollTimer.stop();
        m_notices->close();
        // What is written stays; the cursor does not move for it.
        if (m_applying)
            m_db->cancelApply(m_applying);
    }
}

void SyncEngine::onCurrentProjectChanged()
{
    if (!m_auth->isAuthenticated())
        return;
    syncProject(m_projects->currentId());
    m_notices->subscribeCurrentProject();
}
