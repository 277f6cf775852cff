// The pull side of SyncEngine: pages of server changes from the cursor on,
// how far each page carries the cursor, and the walk that fetches the server
// copies of rows set aside.

#include "library/syncengine.h"

#include "core/activitymarks.h"
#include "core/workerrelease.h"
#include "library/apiclient.h"
#include "library/librarydb.h"
#include "library/libraryreader.h"
#include "library/transferwait.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

void SyncEngine::getPage(
    const QString &projectId, qint64 since, int limit, std::function<void(const QJsonDocument &)> onAnswer, Done done)
{
    const QString path = QStringLiteral("/projects/%1/sync?since=%2&limit=%3")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(projectId)))
                             .arg(since)
                             .arg(limit);
    QPointer<SyncEngine> self(this);
    m_api->get(
        path,
        [self, projectId, onAnswer, done](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            self->m_wait->stop();
            if (!self->cycleStillValid(projectId))
                return self->endCycle(projectId);
            if (!ok) {
                self->fail(status == 0 ? self->noAnswerText(true) : tr("Pull failed (HTTP %1)").arg(status));
                return done();
            }
            onAnswer(body);
        },
        true, watchRequest());
}

void SyncEngine::pullPage(const QString &projectId, int page, int limit, Done done)
{
    const qint64 since = m_db->lastVersion(projectId);
    QPointer<SyncEngine> self(this);
    getPage(
        projectId, since, limit,
        [self, projectId, page, limit, since, done](const QJsonDocument &body) {
            self->readPullAnswer(
                projectId, since, body,
                [self, projectId, page, limit, since, done](std::shared_ptr<const Page> screened) {
                    self->applyIncoming(projectId, std::shared_ptr<const QJsonArray>(screened, &screened->accepted),
                        [self, projectId, page, limit, since, screened, done] {
                            if (self)
                                self->afterPage(projectId, page, limit, since, *screened, done);
                        });
                },
                done);
        },
        done);
}

void SyncEngine::readPullAnswer(
    const QString &projectId, qint64 since, const QJsonDocument &body, Screened then, Done done)
{
    const QJsonObject answer = body.object();
    const QJsonValue objectsValue = answer.value(QLatin1String("objects"));
    if (!body.isObject() || !(objectsValue.isArray() || objectsValue.isUndefined())) {
        // Nothing in it can be trusted, the cursor least of all.
        qWarning().noquote() << "sync: malformed pull answer for project" << projectId << "skipped; the cursor stays at"
                             << since;
        fail(tr("Pull failed: the server's answer could not be read."));
        return done();
    }
    m_pushLimitBytes = qint64(answer.value(QLatin1String("pushLimitBytes")).toDouble());
    bool newVersionOk = false;
    const qint64 newVersion = readVersion(answer.value(QLatin1String("newVersion")), &newVersionOk);
    if (!newVersionOk)
        qWarning().noquote() << "sync: pull answer for project" << projectId << "without a readable newVersion";
    auto screening = WorkerRelease::shared(Screening {});
    screening->projectId = projectId;
    screening->since = since;
    screening->ceiling = pageCeiling(since, newVersionOk, newVersion);
    screening->absurdNewVersion = newVersionOk && newVersion > screening->ceiling;
    if (screening->absurdNewVersion)
        qWarning().noquote() << QStringLiteral(
            "sync: project %1: the server's version %2 is too far past the cursor %3 and is not taken")
                                    .arg(projectId)
                                    .arg(newVersion)
                                    .arg(since);
    screening->objects = objectsValue.toArray();
    screening->page.received = screening->objects.size();
    screening->page.top = since;
    screening->page.hasMore = answer.value(QLatin1String("hasMore")).toBool();
    screening->page.impossibleNewVersion = screening->absurdNewVersion;
    screenSlice(std::move(screening), std::move(then));
}

void SyncEngine::screenSlice(std::shared_ptr<Screening> screening, Screened then)
{
    // The event loop ran since the answer came: a sign-out or a purge of
    // the project may have come with it.
    if (!cycleStillValid(screening->projectId))
        return endCycle(screening->projectId);
    const QJsonArray &objects = screening->objects;
    if (screening->next < screening->ownersUntil || screening->next >= objects.size()) {
        ScopedMark mark("screening what a sync brought");
        QElapsedTimer slice;
        slice.start();
        while (screening->next < screening->ownersUntil) {
            screenElement(*screening, objects.at(screening->next++));
            if (slice.elapsed() >= SliceMs)
                break;
        }
    } else {
        return lookUpOwners(std::move(screening), std::move(then));
    }
    if (screening->next < objects.size()) {
        // Looked up again in each slice: the store may have changed between two.
        screening->ownersUntil = screening->next;
        QPointer<SyncEngine> self(this);
        QTimer::singleShot(0, this, [self, screening, then] {
            if (self)
                self->screenSlice(screening, then);
        });
        return;
    }
    reportScreening(*screening);
    then(std::shared_ptr<const Page>(screening, &screening->page));
}

// Many objects can share one version (a push gives all it applies the same
// one), so on a page with more to come the objects of its highest version may
// continue on the next page: the cursor stops just below that version and
// the objects taken already are recognised when they come again. A page that
// gets no further than one version is asked again twice as large, as often
// as it takes: the pull slows down but never stops while the server has more
// to give.
SyncEngine::Step SyncEngine::nextStep(qint64 since, int limit, const Page &screened)
{
    Step step;
    step.cursor = since;
    step.limit = limit;
    // The server's "no more" is taken at its word only from an answer that
    // can be trusted whole: one with room left on the page, nothing refused
    // for its version, and a version the server can have. Otherwise the
    // page's highest version may go on past it, and the cursor stops below.
    const bool whole
        = !screened.hasMore && screened.received < limit && screened.ahead == 0 && !screened.impossibleNewVersion;
    if (whole) {
        step.cursor = qMax(since, screened.top);
    } else if (screened.top - 1 > since) {
        step.cursor = screened.top - 1;
        step.next = Step::Next::Page;
    } else if (screened.received >= limit && limit < MaxPageLimit) {
        // A full page of one version, whatever the server says of more.
        step.limit = limit > MaxPageLimit / 2 ? MaxPageLimit : limit * 2;
        step.next = Step::Next::Page;
    } else if (!screened.hasMore) {
        // Nothing past the cursor that could be taken whole: it stays, and
        // the next cycle asks again.
    } else {
        // The server gave less than was asked and still says there is more:
        // a larger page brings nothing further.
        step.next = Step::Next::Stuck;
    }
    return step;
}

void SyncEngine::afterPage(const QString &projectId, int page, int limit, qint64 since, const Page &screened, Done done)
{
    const Step step = nextStep(since, limit, screened);
    if (step.next == Step::Next::Stuck) {
        qWarning().noquote() << "sync: project" << projectId << "- a page of" << screened.received << "objects (of"
                             << limit << "asked) does not get past version" << since + 1 << "; the pull stops there";
        fail(tr("Pull stopped: the server sends more changes of one version than it lets one answer hold. Sync tries "
                "again later; if this message stays, tell the server's administrator."));
    }
    if (step.cursor != since && !m_db->setLastVersion(projectId, step.cursor))
        return stopOnStoreFailure(projectId, m_db->lastWriteWasBusy());
    if (step.next == Step::Next::Page && page + 1 < m_pullPagesPerCycle)
        return pullPage(projectId, page + 1, step.limit, done);
    if (step.next == Step::Next::Page) {
        qInfo().noquote() << "sync: project" << projectId << "- the pull goes on from version" << step.cursor
                          << "in the next cycle";
        m_pullLeftOver = true;
    }
    done();
}

void SyncEngine::stopOnStoreFailure(const QString &projectId, bool busy)
{
    qWarning().noquote() << QStringLiteral("sync: project %1 - a write of the sync did not reach the library file%2; "
                                           "the cycle stops and the cursor stays")
                                .arg(projectId, busy ? QStringLiteral(" (another program holds it)") : QString());
    if (busy)
        fail(tr("Sync stopped: another program is using the library file. Close any other Vellora window; sync "
                "tries again later."));
    else
        fail(tr("Sync stopped: the library file could not be written. Free some disk space, then sync again."), false);
    endCycle(projectId);
}

qint64 SyncEngine::pageCeiling(qint64 since, bool newVersionOk, qint64 newVersion)
{
    const qint64 reach = since < MaxPlausibleVersion - MaxVersionJump ? since + MaxVersionJump : MaxPlausibleVersion;
    const qint64 ceiling = qMin(reach, MaxPlausibleVersion - 1);
    return newVersionOk && newVersion > 0 && newVersion <= ceiling ? newVersion : ceiling;
}

void SyncEngine::lookUpOwners(std::shared_ptr<Screening> screening, Screened then)
{
    const QJsonArray &objects = screening->objects;
    const qsizetype until = qMin(objects.size(), screening->next + OwnersPerLookup);
    QStringList ids;
    ids.reserve(until - screening->next);
    for (qsizetype i = screening->next; i < until; ++i) {
        const QJsonValue id = objects.at(i).toObject().value(QLatin1String("id"));
        if (id.isString() && !id.toString().isEmpty())
            ids.append(id.toString());
    }
    using Owners = std::optional<QHash<QString, QString>>;
    auto *watcher = new QFutureWatcher<Owners>(this);
    connect(watcher, &QFutureWatcher<Owners>::finished, this, [this, watcher, screening, then, until, ids] {
        watcher->deleteLater();
        const Owners owners = watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        // An object of another project must not be taken for want of a
        // look: the window's own connection is asked when the worker's could
        // not read the file.
        screening->owners = owners ? *owners : m_db->projectsOfObjects(ids);
        screening->ownersUntil = until;
        screenSlice(screening, then);
    });
    watcher->setFuture(QtConcurrent::run(&m_lookups, [path = m_db->filePath(), ids] {
        const LibraryReader reader(path);
        return reader.projectsOfObjects(ids);
    }));
}

// Takes out of a page what must not be written: elements that are no wire
// object, objects of another project (named in the element or already
// stored under another project), live objects without data, versions no
// server gives (0, past the ceiling), and all but the newest copy of an id
// sent twice. A refused element with a believable version still shows how
// far the page reached (Page::top): the server sends in version order, so
// everything below that version was on this page.
void SyncEngine::screenElement(Screening &screening, const QJsonValue &value) const
{
    Page &result = screening.page;
    const QJsonObject element = value.toObject();
    const qint64 version = readVersion(element.value(QLatin1String("version")));
    if (version > screening.ceiling) {
        ++result.ahead;
        return;
    }
    if (version <= screening.since) {
        ++screening.stale;
        return;
    }
    result.top = qMax(result.top, version);
    const QJsonValue id = element.value(QLatin1String("id"));
    const QJsonValue type = element.value(QLatin1String("type"));
    const bool deleted = element.value(QLatin1String("deleted")).toBool();
    if (!value.isObject() || !id.isString() || id.toString().isEmpty() || !type.isString() || type.toString().isEmpty()
        || (!deleted && !element.value(QLatin1String("data")).isObject())) {
        ++screening.malformed;
        return;
    }
    const QJsonValue named = element.value(QLatin1String("projectId"));
    const QString owner = screening.owners.value(id.toString());
    if ((named.isString() && named.toString() != screening.projectId)
        || (!owner.isEmpty() && owner != screening.projectId)) {
        ++screening.foreign;
        return;
    }
    QJsonArray &accepted = result.accepted;
    const auto seen = screening.newest.constFind(id.toString());
    if (seen != screening.newest.cend()) {
        ++screening.duplicates;
        const qint64 earlier = readVersion(accepted.at(*seen).toObject().value(QLatin1String("version")));
        if (version >= earlier)
            accepted.replace(*seen, element);
        return;
    }
    screening.newest.insert(id.toString(), accepted.size());
    accepted.append(element);
}

void SyncEngine::reportScreening(const Screening &screening)
{
    const QString &projectId = screening.projectId;
    if (screening.malformed || screening.foreign || screening.duplicates)
        qWarning().noquote() << QStringLiteral("sync: project %1: skipped %2 malformed pulled objects, %3 of another "
                                               "project, %4 duplicates (the newest copy was kept)")
                                    .arg(projectId)
                                    .arg(screening.malformed)
                                    .arg(screening.foreign)
                                    .arg(screening.duplicates);
    if (screening.stale || screening.page.ahead)
        qWarning().noquote() << QStringLiteral("sync: project %1: refused %2 pulled objects whose version is not "
                                               "after %3 or beyond %4")
                                    .arg(projectId)
                                    .arg(screening.stale + screening.page.ahead)
                                    .arg(screening.since)
                                    .arg(screening.ceiling);
    if (screening.absurdNewVersion || screening.page.ahead > 0)
        fail(tr("The server sent changes with impossible version numbers; they were not taken. Sync goes on; if "
                "this message stays, tell the server's administrator."));
}

// ---- the server's copies of rows set aside ---------------------------------

void SyncEngine::refetchSetAside(const QString &projectId, Done done)
{
    const QHash<QString, qint64> awaiting = m_db->awaitingServerCopies(projectId);
    if (awaiting.isEmpty()) {
        m_refetches.remove(projectId);
        return done();
    }
    const qint64 cursor = m_db->lastVersion(projectId);
    std::shared_ptr<Refetch> &walk = m_refetches[projectId];
    // Rows set aside since the walk began need the versions from their base
    // up to today's cursor: above the cursor of their day, their copies were
    // skipped by pulls while they were pending.
    qint64 newcomersFrom = -1;
    for (auto it = awaiting.cbegin(); it != awaiting.cend(); ++it) {
        if (walk && walk->awaiting.contains(it.key()))
            continue;
        const qint64 from = qMax<qint64>(0, it.value() - 1);
        newcomersFrom = newcomersFrom < 0 ? from : qMin(newcomersFrom, from);
    }
    if (!walk) {
        walk = std::make_shared<Refetch>();
        walk->since = newcomersFrom;
        walk->until = cursor;
    } else if (newcomersFrom >= 0) {
        walk->since = qMin(walk->since, newcomersFrom);
        walk->until = qMax(walk->until, cursor);
    }
    // Rows taken back, discarded or brought by a pull are no longer waited for.
    walk->awaiting = awaiting;
    qInfo().noquote() << "sync: project" << projectId << "- fetching the server's copies of" << awaiting.size()
                      << "rows set aside, from version" << walk->since << "to" << walk->until;
    refetchPage(projectId, walk, 0, done);
}

void SyncEngine::refetchPage(const QString &projectId, std::shared_ptr<Refetch> walk, int page, Done done)
{
    // A row discarded, taken back or brought by a pull meanwhile is no
    // longer waited for; with none left the walk ends here.
    for (auto it = walk->awaiting.begin(); it != walk->awaiting.end();) {
        const auto row = m_db->rowState(projectId, it.key());
        if (row.exists && !row.dirty && row.version == 0)
            ++it;
        else
            it = walk->awaiting.erase(it);
    }
    if (walk->awaiting.isEmpty()) {
        m_refetches.remove(projectId);
        return done();
    }
    if (walk->since >= walk->until) {
        finishRefetch(projectId, *walk);
        m_refetches.remove(projectId);
        return done();
    }
    if (page >= m_refetchPagesPerCycle) {
        qInfo().noquote() << "sync: project" << projectId << "- the fetch of set-aside copies goes on from version"
                          << walk->since << "in the next cycle";
        m_refetchLeftOver = true;
        return done();
    }
    QPointer<SyncEngine> self(this);
    const qint64 since = walk->since;
    const int limit = walk->limit;
    getPage(
        projectId, since, limit,
        [self, projectId, walk, page, since, limit, done](const QJsonDocument &body) {
            self->readPullAnswer(
                projectId, since, body,
                [self, projectId, walk, page, since, limit, done](std::shared_ptr<const Page> screened) {
                    QJsonArray wanted;
                    for (const QJsonValue &value : screened->accepted) {
                        const QString id = value.toObject().value(QLatin1String("id")).toString();
                        if (walk->awaiting.contains(id)) {
                            wanted.append(value);
                            walk->found.insert(id);
                        }
                    }
                    self->applyIncoming(projectId, WorkerRelease::shared(std::move(wanted)),
                        [self, projectId, walk, page, since, limit, screened, done] {
                            if (!self)
                                return;
                            const Step step = nextStep(since, limit, *screened);
                            if (step.next == Step::Next::End) {
                                self->finishRefetch(projectId, *walk);
                                self->m_refetches.remove(projectId);
                                return done();
                            }
                            // Stuck: the rows keep waiting, and the next
                            // cycle asks again from here.
                            walk->since = step.cursor;
                            walk->limit = step.limit;
                            if (step.next == Step::Next::Stuck)
                                return done();
                            self->refetchPage(projectId, walk, page + 1, done);
                        });
                },
                done);
        },
        done);
}

void SyncEngine::finishRefetch(const QString &projectId, const Refetch &walk)
{
    for (auto it = walk.awaiting.cbegin(); it != walk.awaiting.cend(); ++it) {
        // A copy past the cursor is the pull's to bring.
        if (walk.found.contains(it.key()) || it.value() > walk.until)
            continue;
        SyncObject row;
        if (!m_db->getObject(projectId, it.key(), row))
            continue;
        // The server does not hold a row never pushed: it leaves the store,
        // and so do its index entries. Any other keeps what it holds.
        if (m_db->settleAwaiting(projectId, it.key())) {
            row.deleted = true;
            reindexObject(row);
            ++m_objectsIn;
        }
    }
}
