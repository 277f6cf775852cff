/*
 * Keeps a project's analysis results in the local library: interpretations of papers, the reader's
 * notes, project-wide analyses and the research profile. Reads take an object from LibraryDb and
 * decode its payload. Writes pass a permission check, pack the data and go through put, which
 * hands it to the SyncEngine and then emits changed. That signal, a database write or a switch of
 * project or user starts a new Revision with empty caches, while decoded records stay in m_decoded
 * as long as their time and user match. Large reads can be done on a worker thread first, through
 * whenInterpretationsReady.
 */
#include "analysisstore.h"

#include "analysis/analysisids.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/notesmerge.h"
#include "core/activitymarks.h"
#include "library/authcontroller.h"
#include "library/conflictmerge.h"
#include "library/itemauthors.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "sharing/payloadcodec.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Whole seconds in UTC, in one fixed form, so two stored times can be compared as text, as
// rebuildOthersIndex does.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// A string value, or empty text for an absent key or another type.
QString text(const QJsonObject &data, QLatin1StringView key)
{
    return data.value(key).toString();
}

qint64 compactSize(const QJsonObject &data)
{
    return QJsonDocument(data).toJson(QJsonDocument::Compact).size();
}

} // namespace

// Sets up the callbacks by which the index drops decoded records, the merge policies for notes,
// library analyses and the profile, and the signals passed on as changed. The sync, project and
// auth objects may each be null; their part is then skipped.
AnalysisStore::AnalysisStore(
    LibraryDb *db, ProjectController *projects, SyncEngine *sync, AuthController *auth, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
    , m_auth(auth)
    , m_index(
          // Decoded records of rows no longer shown are let go.
          [this](const QString &kind, const QSet<QString> &shownIds) {
              m_decoded.removeIf([&](const QHash<QString, CachedRecord>::iterator &entry) {
                  return entry->kind == kind && !shownIds.contains(entry.key());
              });
          },
          [this](const QString &objectId) { m_decoded.remove(objectId); })
{
    m_reader.setMaxThreadCount(1);
    // First, so the others index and the revision are stale before any later
    // listener asks again.
    connect(this, &AnalysisStore::changed, this, [this] {
        m_othersIndexBuilt = false;
        // revision() compares this count with the one it was built under, so raising it is enough
        // to drop the cached lists.
        ++m_notices;
    });
    if (m_sync) {
        // Two machines of one reader that each changed the notes on a paper
        // keep what both did, where an object in one piece would lose one
        // side's notes.
        ConflictMerge::Policy notes;
        notes.merge = &NotesMerge::mergeData;
        m_sync->setConflictPolicy(u"analysis_note"_s, notes);
        // Two members' versions of one project analysis made at the same
        // time both stay: the older one goes into the history, as it does
        // when one follows the other.
        ConflictMerge::Policy library;
        // The merge may run long after this constructor, so it reads m_libraryResultMerge at that
        // time, and fitHistory holds the merged object to the same size cap as a saved one.
        library.merge = [this](const QJsonObject &base, const QJsonObject &local, const QJsonObject &server) {
            return LibraryAnalysisMerge::mergeData(base, local, server, m_libraryResultMerge, LibraryHistoryLimit,
                [this](QJsonObject &data, const QJsonArray &history) { fitHistory(data, history); });
        };
        m_sync->setConflictPolicy(u"library_analysis"_s, library);
        // A change of the research profile names the fields it sets (its
        // dialog sends those its reader changed): two members' changes of
        // different fields both stand, and of one field the later.
        ConflictMerge::Policy profile;
        profile.unit = ConflictMerge::Policy::Unit::Keys;
        profile.stamps = { u"updatedAt"_s, u"updatedByEmail"_s };
        profile.authorsKey = ItemAuthors::Key;
        profile.fieldClocks = true;
        m_sync->setConflictPolicy(u"project_profile"_s, profile);
        connect(m_sync, &SyncEngine::projectSynced, this, [this] {
            ScopedMark mark("telling everything the project changed");
            Q_EMIT changed();
        });
    }
    if (m_projects)
        connect(m_projects, &ProjectController::currentChanged, this, &AnalysisStore::changed);
    if (m_auth) {
        connect(m_auth, &AuthController::authenticatedChanged, this, &AnalysisStore::changed);
        // A resumed session learns who the reader is after it is signed in:
        // only then do the reader's own records read as theirs.
        connect(m_auth, &AuthController::userChanged, this, &AnalysisStore::changed);
    }
}

AnalysisStore::~AnalysisStore() = default;

// Keeps a quarter of the push limit free and never goes above the default. A limit of 1,000,000
// bytes gives 750,000, or the default if that is smaller; zero, as passed without a sync engine,
// gives the default.
qint64 AnalysisStore::objectSizeCap(qint64 pushLimitBytes)
{
    if (pushLimitBytes <= 0)
        return DefaultPushBudget;
    return qMin(pushLimitBytes * 3 / 4, DefaultPushBudget);
}

// ---- links -----------------------------------------------------------------

QString AnalysisStore::currentProjectId() const
{
    return m_projects ? m_projects->currentId() : QString();
}

QString AnalysisStore::currentUserEmail() const
{
    return m_auth ? m_auth->userEmail() : QString();
}

// Comes straight from the controller, without asking whether the session is signed in; context()
// makes that check and leaves the user empty otherwise.
QString AnalysisStore::userId() const
{
    return m_auth ? m_auth->userId() : QString();
}

bool AnalysisStore::canWrite() const
{
    return mayWrite(context());
}

// Fixes project, user and paper at the moment it is called, so that a job's later steps can be
// checked against them after the reader has moved on.
JobContext AnalysisStore::context(const QString &paperId, quint64 run) const
{
    const bool signedIn = m_auth && m_auth->isAuthenticated();
    return JobContext(currentProjectId(), signedIn ? userId() : QString(), paperId, run);
}

// The user must still be the one the context was made for, but the project need not be the open
// one: that lets a late result be stored where it belongs. Testing m_sync and m_db here is what
// allows put to use them unchecked.
bool AnalysisStore::mayWrite(const JobContext &context) const
{
    return context.isValid() && m_auth && m_auth->isAuthenticated() && m_auth->userId() == context.userId()
        && m_projects && m_projects->canWriteProject(context.projectId()) && m_sync && m_db;
}

// The order decides which reason is given when several apply: no project before signed out, and
// that before a project no longer in the list. ReadOnly also stands for a missing sync engine or
// database.
AnalysisStore::Access AnalysisStore::access(const JobContext &context) const
{
    if (context.projectId().isEmpty())
        return Access::NoProject;
    if (context.userId().isEmpty() || !m_auth || !m_auth->isAuthenticated() || m_auth->userId() != context.userId())
        return Access::SignedOut;
    if (!m_projects || !m_projects->hasProject(context.projectId()))
        return Access::Gone;
    return mayWrite(context) ? Access::Write : Access::ReadOnly;
}

// Looks in the context's project, which need not be the open one, and never falls back to another
// member's record as interpretation() does. The context's user must be the present one, since
// readOwnObject compares with the present user.
AnalysisRecord AnalysisStore::ownInterpretation(const JobContext &context, const QString &kind) const
{
    SyncObject object;
    if (!context.isValid() || context.paperId().isEmpty() || context.userId() != userId()
        || !readOwnObject(context.projectId(),
            AnalysisIds::interpretationObjectId(context.projectId(), context.paperId(), kind, context.userId()),
            object))
        return {};
    return readInterpretationRecord(object, userId());
}

// ---- reading ---------------------------------------------------------------

bool AnalysisStore::readObject(const QString &id, SyncObject &out) const
{
    return readObject(currentProjectId(), id, out);
}

// A deleted object reads as absent, and out is written on success alone, so a failed read leaves
// the caller's object as it was.
bool AnalysisStore::readObject(const QString &projectId, const QString &id, SyncObject &out) const
{
    if (projectId.isEmpty() || !m_db)
        return false;
    SyncObject object;
    if (!m_db->getObject(projectId, id, object) || object.deleted)
        return false;
    out = object;
    return true;
}

// Goes by who wrote the object last. Without the test for an empty user, an object with no writer
// would pass as the reader's own when there is no user.
bool AnalysisStore::isOwnObject(const SyncObject &object) const
{
    const QString user = userId();
    return !user.isEmpty() && object.updatedBy == user;
}

bool AnalysisStore::readOwnObject(const QString &id, SyncObject &out) const
{
    return readOwnObject(currentProjectId(), id, out);
}

bool AnalysisStore::readOwnObject(const QString &projectId, const QString &id, SyncObject &out) const
{
    SyncObject object;
    if (!readObject(projectId, id, object) || !isOwnObject(object))
        return false;
    out = object;
    return true;
}

// The author keys are passed in because interpretations and library analyses store them under
// different names. valid says that an object was read, not that its payload held anything; for
// that, result has to be tested for being empty.
AnalysisRecord AnalysisStore::readRecord(
    const SyncObject &object, QLatin1StringView authorKey, QLatin1StringView authorEmailKey, const QString &user)
{
    const QJsonObject &d = object.data;
    AnalysisRecord r;
    r.id = object.id;
    r.kind = text(d, "kind"_L1);
    r.author = text(d, authorKey);
    r.authorEmail = text(d, authorEmailKey);
    r.model = text(d, "model"_L1);
    r.updatedAt = text(d, "updatedAt"_L1);
    r.inputHash = text(d, "inputHash"_L1);
    r.result = decodePayload(d);
    // The author named in the data is not enough: the last writer must be the same user, so a
    // record another member wrote over is not taken as the reader's.
    r.mine = !r.author.isEmpty() && r.author == user && object.updatedBy == user;
    r.valid = true;
    return r;
}

AnalysisRecord AnalysisStore::readInterpretationRecord(const SyncObject &object, const QString &userId)
{
    const QJsonObject &d = object.data;
    AnalysisRecord r = readRecord(object, "author"_L1, "authorEmail"_L1, userId);
    r.paperId = text(d, "paperId"_L1);
    r.status = text(d, "status"_L1);
    r.error = text(d, "error"_L1);
    r.title = text(d, "title"_L1);
    // An interpretation is the reader's own only under the reader's own id.
    r.mine = r.mine && object.id == AnalysisIds::interpretationObjectId(object.projectId, r.paperId, r.kind, userId);
    return r;
}

AnalysisRecord AnalysisStore::readLibraryRecord(const SyncObject &object, const QString &userId)
{
    AnalysisRecord r = readRecord(object, "generatedBy"_L1, "generatedByEmail"_L1, userId);
    r.scopeHash = text(object.data, "scopeHash"_L1);
    r.paperCount = object.data.value("paperCount"_L1).toInt(-1);
    // Who wrote the version last, then what it was written over, layer by
    // layer: an edit of a version, a version put back from the history
    // (itself perhaps an edit), down to the one the model made. The lines
    // said are those of the latest edit and the latest restore.
    QString byEmail = r.authorEmail;
    // The outermost version has its time under updatedAt; the stamps nested inside use
    // generatedAt.
    QString at = r.updatedAt;
    QJsonObject stamp = object.data;
    // Each turn goes one stamp deeper until neither key is found. Say A made a version, B restored
    // it and C edited that: the first turn notes C as editor and moves to the stamp of B, the
    // second notes B as restorer and moves to that of A, who is left as the original author.
    for (;;) {
        const bool edit = stamp.contains(LibraryAnalysisMerge::EditOfKey);
        if (!edit && !stamp.contains(LibraryAnalysisMerge::RestoredFromKey))
            break;
        // The stamps run from newest to oldest, so the flags let the first of each kind stand and
        // pass over older ones.
        if (edit && !r.edited) {
            r.edited = true;
            r.editedByEmail = byEmail;
            r.editedAt = at;
        } else if (!edit && !r.restored) {
            r.restored = true;
            r.restoredByEmail = byEmail;
            r.restoredAt = at;
        }
        stamp = stamp.value(edit ? LibraryAnalysisMerge::EditOfKey : LibraryAnalysisMerge::RestoredFromKey).toObject();
        byEmail = text(stamp, "generatedByEmail"_L1);
        at = text(stamp, "generatedAt"_L1);
    }
    r.originalAuthorEmail = byEmail;
    r.originalUpdatedAt = at;
    return r;
}

// The reader's own record wins whatever its age; another member's, the newest there is, is looked
// up when the reader has none. If neither exists, the record returned is not valid.
AnalysisRecord AnalysisStore::interpretation(const QString &paperId, const QString &kind)
{
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || paperId.isEmpty())
        return {};
    SyncObject object;
    if (readOwnObject(AnalysisIds::interpretationObjectId(projectId, paperId, kind, userId()), object))
        return readInterpretationRecord(object, userId());

    if (!m_othersIndexBuilt)
        rebuildOthersIndex();
    const QString otherId = m_othersIndex.value(kind).value(paperId);
    if (otherId.isEmpty() || !readObject(otherId, object))
        return {};
    return readInterpretationRecord(object, userId());
}

void AnalysisStore::rebuildOthersIndex()
{
    // Set before the early return, so that without a project the empty index counts as built until
    // the next changed signal.
    m_othersIndexBuilt = true;
    m_othersIndex.clear();
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || !m_db)
        return;
    const QString user = userId();
    for (const QString &kind : { AnalysisVocabulary::KindQuick, AnalysisVocabulary::KindDeep }) {
        QHash<QString, PaperAnalysisIndexRow> newest;
        for (const PaperAnalysisIndexRow &row : indexRows(kind)) {
            // The reader's own rows are left out since interpretation() finds them by id; a row
            // without an author or a paper has nobody or nothing to be listed under.
            if (row.author.isEmpty() || row.author == user || row.paperId.isEmpty())
                continue;
            auto it = newest.find(row.paperId);
            if (it == newest.end())
                newest.insert(row.paperId, row);
            else if (row.updatedAt > it->updatedAt)
                *it = row;
        }
        QHash<QString, QString> &byPaper = m_othersIndex[kind];
        for (auto it = newest.cbegin(); it != newest.cend(); ++it)
            byPaper.insert(it.key(), it->objectId);
    }
}

// Holds lists derived from the store and throws them away together once a notice, a database
// write, the project or the user differs. References into it are good until then, so a caller must
// not write to the database and go on using one.
AnalysisStore::Revision &AnalysisStore::revision() const
{
    const quint64 dbWrites = m_db ? m_db->writeCount() : 0;
    const QString projectId = currentProjectId();
    const QString user = userId();
    if (m_revision.notice != m_notices || m_revision.dbWrites != dbWrites || m_revision.projectId != projectId
        || m_revision.userId != user) {
        m_revision = Revision();
        // The serial does not repeat, so m_decodeReadRevision can remember for which revision a
        // background decode has been started.
        m_revision.serial = ++m_revisions;
        m_revision.notice = m_notices;
        m_revision.dbWrites = dbWrites;
        m_revision.projectId = projectId;
        m_revision.userId = user;
    }
    return m_revision;
}

const QList<PaperAnalysisIndexRow> &AnalysisStore::indexRows(const QString &kind) const
{
    Revision &current = revision();
    auto it = current.indexRows.find(kind);
    if (it == current.indexRows.end())
        it = current.indexRows.insert(kind, kindIndex(kind).rows.values());
    return *it;
}

const InterpretationIndex::Kind &AnalysisStore::kindIndex(const QString &kind) const
{
    const Revision &current = revision();
    return m_index.of(m_db.data(), kind, current.projectId, current.userId);
}

QList<PaperAnalysisIndexRow> AnalysisStore::shownInterpretationRows(const QString &kind) const
{
    return kindIndex(kind).shown;
}

// The user is part of the match because whether a record is the reader's own was worked out for
// one user. The same object has to be decoded again for another.
bool AnalysisStore::isDecoded(const PaperAnalysisIndexRow &row, const QString &userId) const
{
    const auto cached = m_decoded.constFind(row.objectId);
    return cached != m_decoded.cend() && cached->updatedAt == row.updatedAt && cached->userId == userId;
}

// Decodes on first use and keeps the record under the row's time. An object that cannot be read
// gives a record that is not valid and is not kept, so it is tried again the next time.
AnalysisRecord AnalysisStore::interpretationRecord(const PaperAnalysisIndexRow &row)
{
    const QString user = userId();
    if (isDecoded(row, user))
        return m_decoded.value(row.objectId).record;
    SyncObject object;
    if (!readObject(row.objectId, object))
        return {};
    const AnalysisRecord record = readInterpretationRecord(object, user);
    m_decoded.insert(row.objectId, CachedRecord { row.updatedAt, user, row.kind, record });
    return record;
}

qsizetype AnalysisStore::undecodedCount(const QList<PaperAnalysisIndexRow> &rows, const QString &userId) const
{
    return std::count_if(
        rows.cbegin(), rows.cend(), [&](const PaperAnalysisIndexRow &row) { return !isDecoded(row, userId); });
}

bool AnalysisStore::hasManyUndecoded(const QString &kind) const
{
    return undecodedCount(shownInterpretationRows(kind), userId()) >= ManyUndecoded;
}

// With many records to decode, one query for the objects of the type replaces a query for each
// row. Both ways end in interpretationRecord, so the list has one entry for each row in the same
// order, one that is not valid where the object is gone.
QList<AnalysisRecord> AnalysisStore::interpretationRecords(const QList<PaperAnalysisIndexRow> &rows)
{
    const QString user = userId();
    if (undecodedCount(rows, user) >= ManyUndecoded && m_db) {
        ScopedMark mark("reading the interpretations in one query");
        QHash<QString, SyncObject> objects;
        for (SyncObject &object : m_db->objectsOfType(currentProjectId(), u"paper_analysis"_s, false))
            objects.insert(object.id, std::move(object));
        for (const PaperAnalysisIndexRow &row : rows) {
            const auto object = objects.constFind(row.objectId);
            if (object != objects.cend() && !isDecoded(row, user))
                m_decoded.insert(row.objectId,
                    CachedRecord { row.updatedAt, user, row.kind, readInterpretationRecord(*object, user) });
        }
    }
    QList<AnalysisRecord> records;
    records.reserve(rows.size());
    for (const PaperAnalysisIndexRow &row : rows)
        records.append(interpretationRecord(row));
    return records;
}

// Calls ready at once, before returning, if nothing has to be read in the background and no read
// is under way; otherwise in a later event. A caller must therefore have its state in order before
// it asks.
void AnalysisStore::whenInterpretationsReady(QObject *context, std::function<void()> ready)
{
    m_waiting.append(Waiter { context, std::move(ready) });
    readForWaiters();
}

// Decides between a whole read of the index, a read that decodes records, and no read, and comes
// back here after a completed read to see whether more is needed. While a read is out, new waiters
// just join the list.
void AnalysisStore::readForWaiters()
{
    if (m_reading || m_waiting.isEmpty())
        return;
    const Revision &current = revision();
    const QStringList kinds { AnalysisVocabulary::KindQuick, AnalysisVocabulary::KindDeep };
    const bool readable = m_db && m_db->isReady() && m_db->isProjectClaimedBySession(current.projectId);
    const auto any = [&kinds](const auto &test) { return std::any_of(kinds.cbegin(), kinds.cend(), test); };
    const bool indexRead = readable && any([&](const QString &kind) {
        return m_index.needsWholeRead(m_db.data(), kind, current.projectId, current.userId);
    });
    // With the index in, the records shown are decoded there too when many
    // are not yet: hundreds decoded here held the window as long. Once per
    // revision: a row whose object cannot be decoded stays undecoded.
    const bool decodeRead
        = readable && !indexRead && m_decodeReadRevision != current.serial && any([&](const QString &kind) {
              return undecodedCount(shownInterpretationRows(kind), current.userId) >= ManyUndecoded;
          });
    if (!indexRead && !decodeRead) {
        tellWaiters();
        return;
    }
    // Tells the worker which records are held and from what time. Those decoded for another user
    // are left out, as isDecoded would not accept them.
    QHash<QString, QString> known;
    for (auto it = m_decoded.cbegin(); it != m_decoded.cend(); ++it) {
        if (it->userId == current.userId)
            known.insert(it.key(), it->updatedAt);
    }
    // Noted before the read starts: the finished read leads back to this method, and a row that
    // cannot be decoded would otherwise set off read after read.
    if (decodeRead)
        m_decodeReadRevision = current.serial;
    m_reading = true;
    m_writtenWhileReading.clear();
    // No batch of writes is open between events, so the rows read after
    // this mark hold every change it counts.
    const quint64 mark = m_db->paperAnalysisIndexMark();
    auto *watcher = new QFutureWatcher<InterpretationRead>(this);
    connect(watcher, &QFutureWatcher<InterpretationRead>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_reading = false;
        const InterpretationRead read = watcher->result();
        adoptRead(read);
        // In an event of its own: what a waiter does next is long work too.
        // What the read is for may no longer be what the waiters need (a
        // switch came meanwhile, or the project list was taken in again):
        // then that is read on the worker too, not by the waiters on this
        // thread. A file that could not be read is left to them.
        QMetaObject::invokeMethod(
            this, read.complete ? &AnalysisStore::readForWaiters : &AnalysisStore::tellWaiters, Qt::QueuedConnection);
    });
    // The worker gets copies of the project, the user and the known records, so a switch on this
    // thread does not disturb it; adoptRead finds out afterwards whether the result still fits.
    watcher->setFuture(QtConcurrent::run(
        &m_reader, readInterpretations, m_db->filePath(), current.projectId, current.userId, mark, kinds, known));
}

void AnalysisStore::adoptRead(const InterpretationRead &read)
{
    const Revision &current = revision();
    // What was read for another project or user is dropped.
    if (read.complete && read.projectId == current.projectId && read.userId == current.userId) {
        ScopedMark mark("taking in the interpretations read in the background");
        for (auto it = read.kinds.cbegin(); it != read.kinds.cend(); ++it)
            m_index.adopt(it.key(), it.value(), read.mark);
        for (const InterpretationRead::Decoded &entry : read.decoded) {
            // The worker may have decoded the row as it was before a write made during the read,
            // and with the same second in both times isDecoded would take that older record as
            // current.
            if (!m_writtenWhileReading.contains(entry.row.objectId))
                m_decoded.insert(entry.row.objectId,
                    CachedRecord { entry.row.updatedAt, read.userId, entry.row.kind, entry.record });
        }
    }
    m_writtenWhileReading.clear();
}

void AnalysisStore::tellWaiters()
{
    // The list is swapped out first, as a waiter may ask to wait again while it is being called;
    // its new entry then goes to the fresh list and not into the one being walked.
    const QList<Waiter> waiting = std::exchange(m_waiting, {});
    for (const Waiter &waiter : waiting) {
        if (waiter.context)
            waiter.ready();
    }
}

// Decoded once in a revision. Records with an empty result are left out, so the list may be
// shorter than the rows shown.
QList<AnalysisRecord> AnalysisStore::interpretations(const QString &kind)
{
    Revision &current = revision();
    const auto known = current.records.constFind(kind);
    if (known != current.records.cend())
        return *known;
    ScopedMark mark("decoding every interpretation in the project");
    QList<AnalysisRecord> list = interpretationRecords(shownInterpretationRows(kind));
    list.removeIf([](const AnalysisRecord &record) { return record.result.isEmpty(); });
    // Reading a record never starts a new revision, so this is still the one
    // the list was built for.
    current.records.insert(kind, list);
    return list;
}

// Built from interpretations(), so the first call in a revision may decode the whole project, and
// a paper without a usable result is missing here. The reference is good until the next revision.
const QHash<QString, QString> &AnalysisStore::interpretationTitles(const QString &kind)
{
    Revision &current = revision();
    auto titles = current.titles.find(kind);
    if (titles == current.titles.end()) {
        QHash<QString, QString> byPaper;
        for (const AnalysisRecord &record : interpretations(kind))
            byPaper.insert(record.paperId, record.title);
        titles = revision().titles.insert(kind, byPaper);
    }
    return *titles;
}

QString AnalysisStore::interpretationTitle(const QString &paperId, const QString &kind)
{
    return interpretationTitles(kind).value(paperId);
}

// Asks whether the paper is listed, not whether its title has text, so an interpretation stored
// without a title still counts.
bool AnalysisStore::hasInterpretation(const QString &paperId, const QString &kind)
{
    return interpretationTitles(kind).contains(paperId);
}

// Lists the versions of the reader's own record, newest first, without their payloads. The
// positions are the indexes restoreInterpretationVersion takes, so nothing may be filtered or
// reordered here.
QJsonArray AnalysisStore::interpretationHistory(const QString &paperId, const QString &kind) const
{
    const QString projectId = currentProjectId();
    SyncObject object;
    if (projectId.isEmpty() || paperId.isEmpty()
        || !readOwnObject(AnalysisIds::interpretationObjectId(projectId, paperId, kind, userId()), object))
        return {};
    QJsonArray out;
    for (const QJsonValue &v : object.data.value("history"_L1).toArray()) {
        const QJsonObject entry = v.toObject();
        out.append(
            QJsonObject { { "updatedAt"_L1, entry.value("updatedAt"_L1) }, { "model"_L1, entry.value("model"_L1) } });
    }
    return out;
}

int AnalysisStore::interpretedPaperCount(const QString &kind) const
{
    return int(kindIndex(kind).objectsOfPaper.size());
}

QList<PaperAnalysisIndexRow> AnalysisStore::indexEntries(const QString &kind) const
{
    return indexRows(kind);
}

QJsonObject AnalysisStore::note(const QString &paperId) const
{
    const QString projectId = currentProjectId();
    SyncObject object;
    if (projectId.isEmpty() || paperId.isEmpty()
        || !readOwnObject(AnalysisIds::noteObjectId(projectId, paperId, userId()), object))
        return {};
    return decodePayload(object.data);
}

// One record is shared by the project's members, since the id is made without a user. A missing
// one is kept in the revision too, as a record that is not valid, so it is not looked up again
// until something changes.
AnalysisRecord AnalysisStore::libraryAnalysis(const QString &kind, const QString &scope) const
{
    // The research pane reads each analysis several times for every tab.
    Revision &current = revision();
    const QString key = kind + u'|' + scope;
    const auto known = current.library.constFind(key);
    if (known != current.library.cend())
        return *known;
    AnalysisRecord record;
    SyncObject object;
    if (!current.projectId.isEmpty()
        && readObject(AnalysisIds::libraryAnalysisObjectId(current.projectId, kind, scope), object))
        record = readLibraryRecord(object, userId());
    current.library.insert(key, record);
    return record;
}

// Covers the versions of any member, not just the reader's. Entries keep their order and number,
// so a position here is the index libraryHistoryEntry and restoreLibraryVersion take.
QJsonArray AnalysisStore::libraryHistory(const QString &kind, const QString &scope) const
{
    const QString projectId = currentProjectId();
    SyncObject object;
    if (projectId.isEmpty() || !readObject(AnalysisIds::libraryAnalysisObjectId(projectId, kind, scope), object))
        return {};
    QJsonArray out;
    for (const QJsonValue &v : object.data.value("history"_L1).toArray()) {
        const QJsonObject entry = v.toObject();
        QJsonObject listed { { "generatedAt"_L1, entry.value("generatedAt"_L1) },
            { "generatedBy"_L1, entry.value("generatedBy"_L1) },
            { "generatedByEmail"_L1, entry.value("generatedByEmail"_L1) }, { "model"_L1, entry.value("model"_L1) } };
        using namespace LibraryAnalysisMerge;
        for (const auto key : { ReplacedByKey, ReplacedAtKey, LostKey }) {
            if (entry.contains(key))
                listed.insert(key, entry.value(key));
        }
        out.append(listed);
    }
    return out;
}

QJsonObject AnalysisStore::libraryHistoryEntry(const QString &kind, const QString &scope, int index) const
{
    const QString projectId = currentProjectId();
    SyncObject object;
    if (projectId.isEmpty() || !readObject(AnalysisIds::libraryAnalysisObjectId(projectId, kind, scope), object))
        return {};
    const QJsonArray entries = object.data.value("history"_L1).toArray();
    if (index < 0 || index >= entries.size())
        return {};
    return entries.at(index).toObject();
}

QJsonObject AnalysisStore::libraryVersion(const QString &kind, const QString &scope, int index) const
{
    return decodePayload(libraryHistoryEntry(kind, scope, index));
}

// The field authors kept in the object for merging are taken out, so callers see the profile's own
// fields.
QJsonObject AnalysisStore::profile() const
{
    const QString projectId = currentProjectId();
    SyncObject object;
    if (projectId.isEmpty() || !readObject(AnalysisIds::profileObjectId(projectId), object))
        return {};
    return ItemAuthors::withoutAuthors(object.data);
}

// Being signed out is refused, but a project the reader may only read will do, and it need not be
// the one that is open.
QJsonObject AnalysisStore::profile(const JobContext &context) const
{
    SyncObject object;
    if (access(context) == Access::SignedOut
        || !readObject(context.projectId(), AnalysisIds::profileObjectId(context.projectId()), object))
        return {};
    return ItemAuthors::withoutAuthors(object.data);
}

// ---- writing ---------------------------------------------------------------

bool AnalysisStore::put(const QString &projectId, const QString &type, const QString &id, const QJsonObject &data,
    bool deleted, const std::optional<ReplacedValues::Replaced> &replaced)
{
    // Stored times have whole seconds, so a rewrite within the same second
    // would find its old decoded record still matching.
    m_decoded.remove(id);
    // adoptRead leaves out the ids noted here, as the worker may have read the row before this
    // write.
    if (m_reading)
        m_writtenWhileReading.insert(id);
    if (!replaced) {
        if (!m_sync->putObject(projectId, type, id, data, deleted))
            return false;
    } else {
        // The change and what it keeps aside are stored together, or neither.
        if (!m_db->beginBatch()) {
            m_sync->reportUnsavedWrite();
            return false;
        }
        if (!m_sync->putObject(projectId, type, id, data, deleted)) {
            // Once the batch is open, each way out has to go through a rollback or the commit, or
            // later writes would fall into it.
            m_db->rollbackBatch();
            return false;
        }
        if (!ReplacedValues::keep(
                *m_db, *m_sync, userId(), *replaced, ConflictMerge::ReplacedThere, ConflictMerge::ReplacedThere)) {
            m_db->rollbackBatch();
            m_sync->reportUnsavedWrite();
            return false;
        }
        if (!m_db->commitBatch()) {
            m_sync->reportUnsavedWrite();
            return false;
        }
        m_sync->setAside()->reload();
    }
    // Both signals go out after the write has succeeded, so a listener that reads at once gets the
    // new state.
    Q_EMIT objectWritten(id);
    Q_EMIT changed();
    return true;
}

// Expects the history newest first. Of the entries version 4, edit 3, version 2 and edit 1, it
// drops edit 1 first, then edit 3, then version 2 and last version 4, measuring the whole object
// again after each step.
void AnalysisStore::fitHistory(QJsonObject &data, QJsonArray history) const
{
    const qint64 cap = objectSizeCap(m_sync ? m_sync->pushLimitBytes() : 0);
    data.insert("history"_L1, history);
    // Stops when the history is empty even if the object is still above the cap: the current
    // version itself is never cut.
    while (!history.isEmpty() && compactSize(data) > cap) {
        // Her earlier edited states go before any version that was made.
        qsizetype at = history.size() - 1;
        for (qsizetype i = at; i >= 0; --i) {
            if (history.at(i).toObject().contains(LibraryAnalysisMerge::EditOfKey)) {
                at = i;
                break;
            }
        }
        history.removeAt(at);
        data.insert("history"_L1, history);
    }
}

bool AnalysisStore::saveInterpretation(const QString &paperId, const QString &kind, const QJsonObject &result,
    const QString &model, const QString &inputHash, const QString &status, const QString &error, const QString &title)
{
    return saveInterpretation(context(paperId), kind, result, model, inputHash, status, error, title);
}

// Saves for the context's project and user, even if another project is open by now. With
// Version::New the version replaced moves to the head of the history, unless it has no payload and
// so nothing to restore.
bool AnalysisStore::saveInterpretation(const JobContext &context, const QString &kind, const QJsonObject &result,
    const QString &model, const QString &inputHash, const QString &status, const QString &error, const QString &title,
    Version version)
{
    ScopedMark mark("packing an interpretation to store");
    const QString &paperId = context.paperId();
    if (!mayWrite(context) || paperId.isEmpty())
        return false;
    const QString &projectId = context.projectId();
    const QString &user = context.userId();
    const QString id = AnalysisIds::interpretationObjectId(projectId, paperId, kind, user);

    // A version someone else put under the reader's id is not the reader's
    // history and is not carried on. An amended version keeps the history
    // as it is: the version it replaces was written by the same run.
    QJsonArray history;
    SyncObject old;
    if (readOwnObject(projectId, id, old)) {
        history = old.data.value("history"_L1).toArray();
        if (version == Version::New && !text(old.data, "payload"_L1).isEmpty()) {
            QJsonObject entry;
            // An entry keeps just these four keys, so restoreInterpretationVersion has to take the
            // input hash, status and title from the current record.
            for (const auto key : { "updatedAt"_L1, "model"_L1, "codec"_L1, "payload"_L1 }) {
                if (old.data.contains(key))
                    entry.insert(key, old.data.value(key));
            }
            history.prepend(entry);
        }
        while (history.size() > InterpretationHistoryLimit)
            history.removeLast();
    }

    QJsonObject data { { "paperId"_L1, paperId }, { "kind"_L1, kind }, { "author"_L1, user },
        { "authorEmail"_L1, currentUserEmail() }, { "model"_L1, model }, { "inputHash"_L1, inputHash },
        { "status"_L1, status }, { "title"_L1, title }, { "codec"_L1, "zlib-b64"_L1 },
        { "payload"_L1, encodePayload(result) }, { "updatedAt"_L1, now() } };
    if (!error.isEmpty())
        data.insert("error"_L1, error);
    // Comes last, since the history gets what room the finished object leaves under the cap.
    fitHistory(data, history);
    return put(projectId, u"paper_analysis"_s, id, data, false);
}

bool AnalysisStore::saveNote(const QString &paperId, const QJsonObject &note)
{
    return saveNote(context(paperId), note);
}

// Replaces the whole note object and keeps no history, so a caller adding one note must start from
// what is stored, as AnalysisService::saveNote does.
bool AnalysisStore::saveNote(const JobContext &context, const QJsonObject &note)
{
    const QString &paperId = context.paperId();
    if (!mayWrite(context) || paperId.isEmpty())
        return false;
    const QString &user = context.userId();
    const QJsonObject data { { "paperId"_L1, paperId }, { "author"_L1, user }, { "authorEmail"_L1, currentUserEmail() },
        { "codec"_L1, "zlib-b64"_L1 }, { "payload"_L1, encodePayload(note) }, { "updatedAt"_L1, now() } };
    return put(context.projectId(), u"analysis_note"_s, AnalysisIds::noteObjectId(context.projectId(), paperId, user),
        data, false);
}

bool AnalysisStore::saveLibraryAnalysis(const QString &kind, const QString &scope, const QJsonObject &result,
    const QString &model, const QString &inputHash, int paperCount)
{
    return saveLibraryAnalysis(context(), kind, scope, result, model, inputHash, paperCount);
}

// Replaces the project's shared analysis whoever wrote it, and offers the old version to the
// history. restoredFrom and editOf say what a restored or edited version was made over; each is
// left out if empty.
bool AnalysisStore::saveLibraryAnalysis(const JobContext &context, const QString &kind, const QString &scope,
    const QJsonObject &result, const QString &model, const QString &inputHash, int paperCount,
    const QJsonObject &restoredFrom, const QJsonObject &editOf)
{
    if (!mayWrite(context))
        return false;
    const QString &projectId = context.projectId();
    const QString id = AnalysisIds::libraryAnalysisObjectId(projectId, kind, scope);
    QJsonArray history;
    SyncObject old;
    if (readObject(projectId, id, old)) {
        history = old.data.value("history"_L1).toArray();
        if (!text(old.data, "payload"_L1).isEmpty())
            history.prepend(LibraryAnalysisMerge::historyEntry(old.data));
    }
    QJsonObject data { { "kind"_L1, kind }, { "scopeHash"_L1, scope }, { "generatedBy"_L1, context.userId() },
        { "generatedByEmail"_L1, currentUserEmail() }, { "model"_L1, model }, { "inputHash"_L1, inputHash },
        { "codec"_L1, "zlib-b64"_L1 }, { "payload"_L1, encodePayload(result) }, { "updatedAt"_L1, now() } };
    if (paperCount >= 0)
        data.insert("paperCount"_L1, paperCount);
    if (!restoredFrom.isEmpty())
        data.insert(LibraryAnalysisMerge::RestoredFromKey, restoredFrom);
    if (!editOf.isEmpty())
        data.insert(LibraryAnalysisMerge::EditOfKey, editOf);
    // Needs data complete with both stamps, because the new version's own history entry is made
    // from it and handed to keptHistory along with the older ones.
    fitHistory(data,
        LibraryAnalysisMerge::keptHistory(LibraryAnalysisMerge::historyEntry(data), history, LibraryHistoryLimit));
    return put(projectId, u"library_analysis"_s, id, data, false);
}

// The model, input hash and paper count given are for the case that nothing is stored. Otherwise
// those of the stored version are kept, so that an edit still says what its original was made
// from; the given hash just fills in for a missing one.
bool AnalysisStore::saveLibraryEdit(const JobContext &context, const QString &kind, const QString &scope,
    const QJsonObject &result, const QString &model, const QString &inputHash, int paperCount)
{
    if (!mayWrite(context))
        return false;
    SyncObject old;
    if (!readObject(context.projectId(), AnalysisIds::libraryAnalysisObjectId(context.projectId(), kind, scope), old)
        || text(old.data, "payload"_L1).isEmpty())
        return saveLibraryAnalysis(context, kind, scope, result, model, inputHash, paperCount);
    const QJsonObject &d = old.data;
    // A second edit is of the same version: the stamp of its making stays.
    QJsonObject editOf = d.value(LibraryAnalysisMerge::EditOfKey).toObject();
    // A first edit builds the stamp from the version it edits. If A made the version and B and
    // then C edit it, editOf names A both times, while generatedBy moves from B to C.
    if (editOf.isEmpty()) {
        editOf = QJsonObject { { "generatedAt"_L1, d.value("updatedAt"_L1) },
            { "generatedBy"_L1, d.value("generatedBy"_L1) }, { "generatedByEmail"_L1, d.value("generatedByEmail"_L1) } };
        // The restore belongs to the layer below the edit, so it goes inside the stamp;
        // readLibraryRecord walks down in that order.
        if (d.contains(LibraryAnalysisMerge::RestoredFromKey))
            editOf.insert(LibraryAnalysisMerge::RestoredFromKey, d.value(LibraryAnalysisMerge::RestoredFromKey));
    }
    const QString storedHash = text(d, "inputHash"_L1);
    return saveLibraryAnalysis(context, kind, scope, result, text(d, "model"_L1),
        storedHash.isEmpty() ? inputHash : storedHash, d.value("paperCount"_L1).toInt(-1), QJsonObject(), editOf);
}

// Stores the given fields as the whole profile: one left out is not taken over from the stored
// profile, unlike in saveProfileChanges.
bool AnalysisStore::saveProfile(const QJsonObject &fields)
{
    if (!canWrite())
        return false;
    QJsonObject data = fields;
    data.insert("updatedAt"_L1, now());
    data.insert("updatedByEmail"_L1, currentUserEmail());
    const QString projectId = currentProjectId();
    return put(projectId, u"project_profile"_s, AnalysisIds::profileObjectId(projectId), data, false);
}

// Lays the changes over the profile as it is stored now, so fields another member set in the
// meantime stay unless they are among the changes.
bool AnalysisStore::saveProfileChanges(const JobContext &context, const QJsonObject &changes, const QJsonObject &loaded)
{
    if (!mayWrite(context))
        return false;
    const QString &projectId = context.projectId();
    const QString id = AnalysisIds::profileObjectId(projectId);
    SyncObject current;
    const bool held = readObject(projectId, id, current);
    // The raw data is used and not profile(), which would drop the field authors from what is
    // written back.
    QJsonObject data = held ? current.data : QJsonObject();
    const QJsonObject before = data;
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        data.insert(it.key(), it.value());
    // Written, it would go out as this member's change and stand against
    // another's in a conflict.
    if (data == before)
        return true;
    // Set after the comparison, as a new time would make any save look like a change.
    data.insert("updatedAt"_L1, now());
    data.insert("updatedByEmail"_L1, currentUserEmail());
    // With nothing stored, no value can be replaced. A result here makes put store the replaced
    // values in the same batch as the profile.
    const auto replaced = held ? ConflictMerge::replacedUnseen(current, changes, loaded) : std::nullopt;
    return put(projectId, u"project_profile"_s, id, data, false,
        replaced ? std::optional(ReplacedValues::Replaced { replaced->first, replaced->second, current })
                 : std::nullopt);
}

// Writes a deleted marker with empty data through put, so the versions in the history go too.
// Another member's record is not touched, and interpretation() may show it afterwards.
bool AnalysisStore::deleteInterpretation(const QString &paperId, const QString &kind)
{
    if (!canWrite() || paperId.isEmpty())
        return false;
    const QString projectId = currentProjectId();
    const QString id = AnalysisIds::interpretationObjectId(projectId, paperId, kind, userId());
    SyncObject own;
    if (!readOwnObject(projectId, id, own))
        return false;
    return put(projectId, u"paper_analysis"_s, id, QJsonObject(), true);
}

// Saves the chosen version as a new one, so the current version is not lost by it: with C current
// and a history of B, A, restoring index 1 makes A current over a history of C, B, A, as far as
// the limit and the size cap allow.
bool AnalysisStore::restoreInterpretationVersion(const QString &paperId, const QString &kind, int index)
{
    const QString projectId = currentProjectId();
    SyncObject own;
    if (projectId.isEmpty() || paperId.isEmpty()
        || !readOwnObject(AnalysisIds::interpretationObjectId(projectId, paperId, kind, userId()), own))
        return false;
    const QJsonArray entries = own.data.value("history"_L1).toArray();
    if (index < 0 || index >= entries.size())
        return false;
    const QJsonObject restored = decodePayload(entries.at(index).toObject());
    // Refused before anything is written, or an empty result would take the place of the current
    // version.
    if (restored.isEmpty())
        return false;
    const QJsonObject &d = own.data;
    return saveInterpretation(paperId, kind, restored, text(d, "model"_L1), text(d, "inputHash"_L1),
        text(d, "status"_L1), QString(), text(d, "title"_L1));
}

bool AnalysisStore::restoreLibraryVersion(const QString &kind, const QString &scope, int index)
{
    const QJsonObject entry = libraryHistoryEntry(kind, scope, index);
    const QJsonObject decoded = decodePayload(entry);
    if (decoded.isEmpty())
        return false;
    // The version comes back with its own stamp: what it was made over, with
    // which model, by whom and when. An entry of an older history knows no
    // input hash or paper count; it stays without them rather than taking
    // those of the version it replaces.
    QJsonObject made = entry.value(LibraryAnalysisMerge::RestoredFromKey).toObject();
    // An entry that was itself a restore hands on its origin as it is. If B restored A's version
    // and C later restores B's, the stamp names A, and the chain does not grow with each restore.
    if (made.isEmpty()) {
        for (const auto key : { "generatedAt"_L1, "generatedBy"_L1, "generatedByEmail"_L1 })
            made.insert(key, entry.value(key).toString());
        // An edited version: its stamp is of the edit, over the version edited.
        if (entry.contains(LibraryAnalysisMerge::EditOfKey))
            made.insert(LibraryAnalysisMerge::EditOfKey, entry.value(LibraryAnalysisMerge::EditOfKey));
    }
    return saveLibraryAnalysis(context(), kind, scope, decoded, text(entry, "model"_L1), text(entry, "inputHash"_L1),
        entry.value("paperCount"_L1).toInt(-1), made);
}
