#include "library/pullwriter.h"

#include "library/fulltextindex.h"
#include "library/joinnote.h"
#include "library/libraryconnection.h"
#include "library/librarywal.h"
#include "library/objectindexing.h"
#include "library/paperindexes.h"
#include "library/projectaccess.h"
#include "library/syncobjectstore.h"
#include "library/writeturns.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

// How long the worker's writes wait for the lock before they fail.
constexpr int WaitMs = 30000;
// How long the worker rests between two tries to start the log over.
constexpr unsigned long RestartRetryUs = 2000;

} // namespace

struct PullWriter::Running
{
    quint64 id = 0;
    Job job;
    // Touched on the worker only.
    qsizetype next = 0;
    std::atomic<bool> cancelled { false };
};

struct PullWriter::Slice
{
    // In the file: what it wrote is there for every reader.
    bool stored = false;
    bool cancelled = false;
    // Not stored because another program held the file.
    bool busy = false;
    // The job has nothing left to write.
    bool last = false;
    int written = 0;
    QStringList itemIds;
    QStringList analysisIds;
};

// The store's parts over the worker's own connection: the same statements
// as the window's store, on the worker's thread.
class PullWriter::Worker
{
    Q_DISABLE_COPY_MOVE(Worker)

public:
    Worker(const QString &filePath, bool fullText, bool fullTextObjectIndex, LibraryWal &wal, WriteTurns &turns);

    bool isOpen() const { return m_connection.isUsable(); }
    Slice write(Running &running);
    // Checkpoints once the log has grown past the bound.
    void checkpointIfLong();
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

private:
    bool listFromNote(const QString &userId, const SyncObject &object, const SyncObjectStore::RowState &held);
    void restartLog(QSqlQuery &q);
    Slice failed(Slice slice, const QSqlError &error);

    // Declared before the parts, so that their kept statements are gone
    // when the connection is closed.
    LibraryConnection m_connection { "vellora-library-writer" };
    ProjectAccess m_access { m_connection };
    SyncObjectStore m_objects { m_connection, m_access };
    PaperIndexes m_indexes { m_connection, m_access };
    FullTextIndex m_fullText { m_connection, m_access };
    LibraryWal &m_wal;
    WriteTurns &m_turns;
    std::function<void()> m_beforeCommit;
};

PullWriter::Worker::Worker(
    const QString &filePath, bool fullText, bool fullTextObjectIndex, LibraryWal &wal, WriteTurns &turns)
    : m_wal(wal)
    , m_turns(turns)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection.name());
    db.setDatabaseName(filePath);
    // The window's writes wait 5 s for the lock at most; this one waits for
    // a long one of theirs rather than failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(WaitMs));
    if (!db.open()) {
        qWarning() << "PullWriter: the library file could not be opened:" << db.lastError().text();
        return;
    }
    QSqlQuery pragma(db);
    // Per connection, as the window's connection has them.
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    pragma.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(LibraryWal::KeptLogBytes));
    pragma.finish();
    // After the pragma above, which would replace it.
    m_wal.attach(db, LibraryWal::Writer::Worker);
    m_fullText.setAvailable(fullText, fullTextObjectIndex);
    m_connection.setUsable(true);
}

PullWriter::Slice PullWriter::Worker::write(Running &running)
{
    Slice slice;
    const QString &projectId = running.job.projectId;
    QSqlDatabase db = m_connection.database();
    if (running.cancelled) {
        slice.cancelled = true;
        return slice;
    }
    m_turns.giveWay();
    QSqlError beginError;
    if (!LibrarySql::beginWrite(db, &beginError))
        return failed(slice, beginError);
    // Asked again under the write lock: a purge of the project either is in
    // the file already, and cancelled the job before it started, or waits
    // for this slice to end.
    if (running.cancelled) {
        db.rollback();
        slice.cancelled = true;
        return slice;
    }
    const QJsonArray &objects = *running.job.objects;
    QElapsedTimer clock;
    clock.start();
    bool written = true;
    for (; running.next < objects.size(); ++running.next) {
        if (clock.elapsed() >= SliceMs)
            break;
        SyncObject object = running.job.parse(objects.at(running.next));
        object.projectId = projectId;
        // Object ids are unique in the whole file: one another project
        // holds by now is not taken over.
        const QString owner = m_objects.projectOfObject(object.id);
        if (!owner.isEmpty() && owner != projectId)
            continue;
        // A copy of the version the store holds already, or an older one,
        // is not news: this machine's own pushes come back with the next
        // pull, the objects of the version the cursor stopped below come
        // again with the next page, and the walk for set-aside rows passes
        // versions the pull has already brought. A pending local edit is
        // the push's to settle.
        const SyncObjectStore::RowState held = m_objects.rowState(projectId, object.id);
        if (held.dirty || (held.exists && held.version >= object.version))
            continue;
        if (!m_objects.upsertFromServer(object)) {
            written = false;
            break;
        }
        // A removed item that tells this account of its values that did not
        // stand (a join elsewhere, an edit sent again over them): they are
        // listed here as the note comes, once, with the write. A note that
        // no longer lists them was settled on another computer of the
        // account: they go here too.
        if (!listFromNote(running.job.userId, object, held)) {
            written = false;
            break;
        }
        ObjectIndexing::reindex(object, !held.exists, m_indexes, m_fullText);
        ++slice.written;
        if (object.type == QLatin1String("item"))
            slice.itemIds.append(object.id);
        else if (object.type == QLatin1String("paper_analysis"))
            slice.analysisIds.append(object.id);
    }
    if (written && slice.written > 0 && m_beforeCommit)
        m_beforeCommit();
    if (written && db.commit()) {
        slice.stored = true;
        slice.last = running.next >= objects.size();
        return slice;
    }
    if (written) {
        qWarning() << "PullWriter: a slice could not be committed:" << db.lastError().text();
        m_connection.noteFailure(db.lastError());
    }
    slice.busy = m_connection.lastFailureWasBusy();
    db.rollback();
    return slice;
}

bool PullWriter::Worker::listFromNote(
    const QString &userId, const SyncObject &object, const SyncObjectStore::RowState &held)
{
    if (object.type != QLatin1String("item") || !object.deleted)
        return true;
    const std::optional<JoinNote> note = JoinNote::of(object);
    const auto listing = note ? note->listingFor(userId, object.projectId) : std::nullopt;
    if (held.exists && held.deleted)
        return listing || m_objects.dropListedFrom(object.projectId, object.id);
    // A join is told where its removed item was held, with the write that
    // removes it: a computer that never had the item (one that takes in
    // the project for the first time) is not handed old joins. A note
    // written to carry values to their author is told wherever it comes.
    if (!listing || (!held.exists && note->reason.isEmpty()))
        return true;
    return m_objects.keepAside(listing->copy, listing->reason, listing->lostTo, object.id);
}

PullWriter::Slice PullWriter::Worker::failed(Slice slice, const QSqlError &error)
{
    slice.busy = LibrarySql::isBusy(error);
    return slice;
}

void PullWriter::Worker::checkpointIfLong()
{
    m_wal.lookStarted();
    if (!isOpen() || m_wal.logPages() < LibraryWal::CheckpointPages)
        return;
    QSqlQuery q(m_connection.database());
    // PASSIVE: it copies what no reader still needs and makes no writer
    // wait. The log starts over at the next write once it is all copied.
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next()) {
        qWarning() << "PullWriter: checkpoint failed:" << q.lastError().text();
        return;
    }
    const qint64 logPages = q.value(1).toLongLong();
    const qint64 copied = q.value(2).toLongLong();
    q.finish();
    m_wal.checkpointed();
    // Writes that never pause (an import) append while it copies, and the
    // log never starts over. Past that point a RESTART copies the little
    // that is left while writers wait for it, and the next write starts the
    // log over.
    if (copied < logPages && logPages >= LibraryWal::LongLogPages)
        restartLog(q);
}

void PullWriter::Worker::restartLog(QSqlQuery &q)
{
    // Tried again until no reader is left on the log, so that the next
    // write starts it over; the next transaction of a pull waits for it
    // here, where nobody else does. Each try holds the write lock only
    // while it copies what the checkpoint before it left, and only while
    // the window does not wait; the readers are waited for with the lock
    // free. No busy wait inside a try: a RESTART would wait for the readers
    // holding the write lock (and the checkpoint lock the window's own
    // checkpoint waits for).
    q.exec(QStringLiteral("PRAGMA busy_timeout=0"));
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        m_turns.giveWay();
        if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(RESTART)")) || !q.next()) {
            qWarning() << "PullWriter: checkpoint failed:" << q.lastError().text();
            break;
        }
        const bool restarted = q.value(0).toInt() == 0;
        q.finish();
        if (restarted) {
            m_wal.checkpointed();
            break;
        }
        if (waiting.elapsed() >= LibraryWal::MostWaitMs)
            break;
        QThread::usleep(RestartRetryUs);
    }
    q.finish();
    q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(WaitMs));
}

PullWriter::PullWriter(const QString &filePath, bool fullText, bool fullTextObjectIndex,
    std::shared_ptr<LibraryWal> wal, std::shared_ptr<WriteTurns> turns, LibraryConnection &window, QObject *parent)
    : QObject(parent)
    , m_wal(std::move(wal))
    , m_turns(std::move(turns))
    , m_window(window)
{
    m_thread.setObjectName(QStringLiteral("library writer"));
    m_wal->setLookWanted([this] { checkpointIfLong(); });
    m_wal->setWorkerWriting([this] { return !m_running.isEmpty(); });
    m_host = new QObject;
    m_host->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_host,
        [this, filePath, fullText, fullTextObjectIndex] {
            m_worker = new Worker(filePath, fullText, fullTextObjectIndex, *m_wal, *m_turns);
            m_open = m_worker->isOpen();
        },
        Qt::BlockingQueuedConnection);
}

PullWriter::~PullWriter()
{
    for (const auto &running : std::as_const(m_running))
        running->cancelled = true;
    QMetaObject::invokeMethod(
        m_host,
        [this] {
            delete m_worker;
            m_worker = nullptr;
            m_host->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_wal->setLookWanted({});
    m_wal->setWorkerWriting({});
}

quint64 PullWriter::apply(Job job)
{
    auto running = std::make_shared<Running>();
    running->id = ++m_lastJob;
    running->job = std::move(job);
    m_running.insert(running->id, running);
    if (!m_open) {
        qWarning() << "PullWriter: no connection to write a pull into project" << running->job.projectId;
        QMetaObject::invokeMethod(
            this, [this, running] { sliceDone(running, Slice {}); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            m_host, [this, running] { runSlice(running); }, Qt::QueuedConnection);
    }
    return running->id;
}

void PullWriter::cancel(quint64 job)
{
    if (const auto running = m_running.value(job))
        running->cancelled = true;
}

void PullWriter::cancelProject(const QString &projectId)
{
    for (const auto &running : std::as_const(m_running)) {
        if (running->job.projectId == projectId)
            running->cancelled = true;
    }
}

void PullWriter::checkpointIfLong()
{
    QMetaObject::invokeMethod(
        m_host,
        [this] {
            if (m_worker)
                m_worker->checkpointIfLong();
        },
        Qt::QueuedConnection);
}

void PullWriter::setBeforeCommit(std::function<void()> hook)
{
    QMetaObject::invokeMethod(
        m_host,
        [this, hook = std::move(hook)]() mutable {
            if (m_worker)
                m_worker->setBeforeCommit(std::move(hook));
        },
        Qt::BlockingQueuedConnection);
}

// On the worker: one transaction, then the next one is queued behind
// whatever else was asked of the worker meanwhile (a checkpoint, a cancel).
void PullWriter::runSlice(std::shared_ptr<Running> running)
{
    if (!m_worker)
        return;
    const Slice slice = m_worker->write(*running);
    QMetaObject::invokeMethod(
        this, [this, running, slice] { sliceDone(running, slice); }, Qt::QueuedConnection);
    // A long pull grows the log by a slice at a time.
    if (slice.stored)
        m_worker->checkpointIfLong();
    // The window's writes go first at the start of the next slice.
    if (slice.stored && !slice.last)
        QMetaObject::invokeMethod(
            m_host, [this, running] { runSlice(running); }, Qt::QueuedConnection);
}

void PullWriter::sliceDone(const std::shared_ptr<Running> &running, const Slice &slice)
{
    const Job &job = running->job;
    if (slice.stored && slice.written > 0) {
        // The window's readers keep what they read until their own
        // connection counts a write.
        m_window.noteWrite();
        for (const QString &id : slice.itemIds)
            m_window.noteItemWrite(id);
        for (const QString &id : slice.analysisIds)
            m_window.noteAnalysisIndexChange(id);
        Q_EMIT objectsStored(job.projectId, slice.written);
    }
    if (slice.stored && job.sliceStored)
        job.sliceStored(slice.written);
    if (slice.stored && !slice.last)
        return;
    m_running.remove(running->id);
    const Outcome outcome = slice.stored ? Outcome::Stored
        : slice.cancelled                ? Outcome::Cancelled
        : slice.busy                     ? Outcome::Busy
                                         : Outcome::Failed;
    if (outcome == Outcome::Failed)
        qWarning().noquote() << "PullWriter: objects pulled for project" << job.projectId
                             << "could not be written to the library file";
    if (job.ended)
        job.ended(outcome);
}
