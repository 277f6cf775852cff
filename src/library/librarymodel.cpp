#include "library/librarymodel.h"

#include "core/activitymarks.h"
#include "core/workerrelease.h"
#include "library/conflictmerge.h"
#include "library/itemrows.h"
#include "library/librarydb.h"
#include "library/libraryreader.h"
#include "library/paperitemjoin.h"
#include "library/projectcontroller.h"
#include "library/replacedvalues.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

QString text(const SyncObject &row, const char *key)
{
    return row.data.value(QLatin1String(key)).toString();
}

QString creatorsText(const SyncObject &row)
{
    QStringList names;
    for (const QJsonValue &v : row.data.value(QLatin1String("creators")).toArray())
        names.append(v.toString());
    return names.join(QStringLiteral(", "));
}

QString yearText(const SyncObject &row)
{
    const QJsonValue year = row.data.value(QLatin1String("year"));
    if (year.isDouble()) {
        const double value = year.toDouble();
        const qint64 whole = static_cast<qint64>(value);
        return QString::number(static_cast<double>(whole) == value ? whole : 0);
    }
    return year.toVariant().toString();
}

// What differs between two reads of the live items, as the ids whose rows
// change, go or come, and what the second read holds of them. An item
// written again under a new row goes from one place and comes at another:
// one id.
void differences(const OrderedItems &before, const OrderedItems &now, QSet<QString> &ids, OrderedItems &changed)
{
    const auto take = [&](qsizetype j) {
        ids.insert(now.objects.at(j).id);
        changed.objects.append(now.objects.at(j));
        changed.orders.append(now.orders.at(j));
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < before.objects.size() || j < now.objects.size()) {
        if (j == now.objects.size() || (i < before.objects.size() && before.orders.at(i) < now.orders.at(j))) {
            ids.insert(before.objects.at(i++).id);
        } else if (i == before.objects.size() || now.orders.at(j) < before.orders.at(i)) {
            take(j++);
        } else {
            const SyncObject &was = before.objects.at(i++);
            const SyncObject &is = now.objects.at(j);
            if (was.id != is.id)
                ids.insert(was.id);
            if (was.id != is.id || was.data != is.data)
                take(j);
            ++j;
        }
    }
}

// Runs of consecutive numbers in an ascending list.
template<typename T> int runsIn(const QList<T> &ascending)
{
    int runs = 0;
    for (qsizetype i = 0; i < ascending.size(); ++i)
        runs += i == 0 || ascending.at(i) != ascending.at(i - 1) + 1 ? 1 : 0;
    return runs;
}

} // namespace

LibraryModel::LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent)
    : QAbstractListModel(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
{
    m_reader.setMaxThreadCount(1);
    connect(m_projects, &ProjectController::currentChanged, this, &LibraryModel::onProjectOrLockChanged);
    connect(m_projects, &ProjectController::lockChanged, this, &LibraryModel::onProjectOrLockChanged);
    // Only a sync brings another computer's item of a paper in: adding a
    // paper here finds the one the store holds. Joined at the end of every
    // cycle, whether it moved anything or not, so that a join a kill cut
    // short is done at the next start; joined before the rows follow, they
    // show the one item.
    if (m_sync) {
        m_join = new PaperItemJoin(m_db, m_projects, m_sync, this);
        connect(m_sync, &SyncEngine::cycleEnded, this, &LibraryModel::joinHeldTwice);
    }
    connect(m_sync, &SyncEngine::projectSynced, this, [this](const QString &projectId) {
        if (projectId == currentProjectId())
            catchUp();
    });
    // A long first pull shows what it brought slice by slice, not only once
    // the whole cycle has ended.
    connect(m_db, &LibraryDb::serverObjectsStored, this, [this](const QString &projectId) {
        if (projectId == m_rowsProjectId)
            catchUpOnWorker();
    });
    // An edit set aside and taken back (or let go) changes the items here
    // and now, whether or not a sync follows.
    if (m_sync)
        connect(m_sync->setAside(), &SetAsideEdits::changed, this, &LibraryModel::catchUpSoon);
    // Built with the program: a library of tens of thousands of items read
    // here held the window at every start.
    readInBackground();
}

LibraryModel::~LibraryModel()
{
    // A quit early in a start waited here for a read of tens of thousands of
    // items to end.
    if (m_readStop)
        m_readStop->store(true);
    m_joinStop->store(true);
}

QString LibraryModel::currentProjectId() const
{
    return m_projects->currentId();
}

int LibraryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const SyncObject &row = m_rows.at(index.row());
    switch (role) {
    case ItemIdRole:
        return row.id;
    case TitleRole: {
        const QString title = text(row, "title");
        return title.isEmpty() ? tr("(untitled)") : title;
    }
    case CreatorsRole:
        return creatorsText(row);
    case YearRole:
        return yearText(row);
    case PublicationRole:
        return text(row, "publication");
    case ItemTypeRole:
        return text(row, "itemType");
    case PaperIdRole:
        return text(row, "paperId");
    case LocalPathRole:
        return text(row, "localPath");
    case DoiRole:
        return text(row, "doi");
    case ArxivIdRole:
        return text(row, "arxivId");
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryModel::roleNames() const
{
    return {
        { ItemIdRole, "itemId" },
        { TitleRole, "title" },
        { CreatorsRole, "creators" },
        { YearRole, "year" },
        { PublicationRole, "publication" },
        { ItemTypeRole, "itemType" },
        { PaperIdRole, "paperId" },
        { LocalPathRole, "localPath" },
        { DoiRole, "doi" },
        { ArxivIdRole, "arxivId" },
    };
}

bool LibraryModel::isReadable(const QString &projectId) const
{
    return !projectId.isEmpty() && m_db->isReady() && m_db->isProjectClaimedBySession(projectId);
}

void LibraryModel::reload()
{
    ScopedMark mark("reloading the library");
    const QString projectId = currentProjectId();
    dropReads();
    const bool readable = isReadable(projectId);
    const quint64 changeMark = m_db->itemChangeMark();
    std::optional<OrderedItems> items = readable ? m_db->liveItems(projectId) : OrderedItems();
    if (!items)
        return readFailed();
    RowIndex index = RowIndex::of(*items);
    showRows(readable ? projectId : QString(), std::move(*items), std::move(index), changeMark);
}

void LibraryModel::readFailed()
{
    // Once per run of failures: when the read again fails too, the next
    // change reads again.
    if (std::exchange(m_readFailed, true))
        return;
    QTimer::singleShot(ReadAgainAfterMs, this, [this] {
        if (m_readFailed)
            catchUp();
    });
}

void LibraryModel::inLineWith(quint64 mark)
{
    m_mark = mark;
    m_readFailed = false;
}

void LibraryModel::onProjectOrLockChanged()
{
    const QString projectId = currentProjectId();
    const bool readable = isReadable(projectId);
    // The same project announced again (a refreshed project list, a
    // sign-in): the rows, or the read of them on its way, still hold.
    if (readable && projectId == m_rowsProjectId) {
        if (!m_reading)
            catchUp();
        return;
    }
    if (readable && m_reading && projectId == m_readingProjectId)
        return;
    // Another project's papers, or papers this session may not read, go at
    // once; the project's own follow from the worker.
    if (!m_rowsProjectId.isEmpty() || !m_rows.isEmpty())
        showRows(QString(), {}, {}, m_db->itemChangeMark());
    if (readable)
        readInBackground();
    else
        dropReads();
}

void LibraryModel::dropReads()
{
    ++m_reloads;
    m_reading = false;
    m_readAgain = false;
    if (m_readStop)
        m_readStop->store(true);
}

void LibraryModel::readInBackground()
{
    const QString projectId = currentProjectId();
    if (!isReadable(projectId))
        return reload();
    const quint64 reloadNumber = ++m_reloads;
    m_reading = true;
    m_readingProjectId = projectId;
    // What the read under way would bring is of no use now; this one begins
    // once it has stopped, with what is current then.
    if (m_readStop) {
        m_readStop->store(true);
        m_readAgain = true;
        return;
    }
    // The file holds every write noted so far when the worker reads; a
    // write noted later is read again by id once the rows are shown.
    const quint64 changeMark = m_db->itemChangeMark();
    // The rows of the same project stay until the read is in, as they are
    // now: the worker tells what differs from them.
    std::shared_ptr<const OrderedItems> shown;
    if (projectId == m_rowsProjectId)
        shown = WorkerRelease::shared(OrderedItems { m_rows, m_orders });
    struct Read
    {
        bool failed = false;
        OrderedItems items;
        RowIndex index;
        std::optional<OrderedItems> changes;
        QSet<QString> changedIds;
    };
    using Answer = std::shared_ptr<Read>;
    auto *watcher = new QFutureWatcher<Answer>(this);
    m_readStop = std::make_shared<std::atomic_bool>(false);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [=, this] {
        watcher->deleteLater();
        m_readStop.reset();
        if (std::exchange(m_readAgain, false))
            return readInBackground();
        if (reloadNumber != m_reloads || projectId != currentProjectId())
            return;
        m_reading = false;
        const Answer read = watcher->future().result();
        if (!read || !isReadable(projectId))
            return reload();
        if (read->failed)
            return readFailed();
        if (read->changes && projectId == m_rowsProjectId) {
            ScopedMark mark("taking in what differs in the library read in the background");
            if (applyChanges(read->changedIds, *read->changes)) {
                inLineWith(changeMark);
                return catchUp();
            }
        }
        if (m_rows.isEmpty())
            return showInSlices(
                projectId, std::shared_ptr<OrderedItems>(read, &read->items), std::move(read->index), changeMark);
        {
            ScopedMark mark("showing the library read in the background");
            showRows(projectId, std::move(read->items), std::move(read->index), changeMark);
        }
        catchUp();
    });
    const auto run = [path = m_db->filePath(), projectId, shown, stop = m_readStop, watch = m_readWatch]() -> Answer {
        if (watch)
            watch(projectId, *stop);
        if (*stop)
            return nullptr;
        const LibraryReader reader(path);
        if (!reader.isOpen())
            return nullptr;
        // Whoever lets go of it last, tens of thousands of rows are freed here.
        Answer read = WorkerRelease::shared(Read {});
        std::optional<OrderedItems> items = reader.liveItems(projectId, stop.get());
        if (*stop)
            return nullptr;
        read->failed = !items;
        if (read->failed)
            return read;
        read->items = std::move(*items);
        read->index = RowIndex::of(read->items);
        if (shown) {
            read->changes = OrderedItems();
            differences(*shown, read->items, read->changedIds, *read->changes);
        }
        return read;
    };
    watcher->setFuture(QtConcurrent::run(&m_reader, run));
}

void LibraryModel::showRows(const QString &projectId, OrderedItems items, RowIndex index, quint64 mark)
{
    beginResetModel();
    // Tens of thousands of rows are not the window's to free.
    WorkerRelease::release(std::exchange(m_rows, std::move(items.objects)));
    WorkerRelease::release(std::exchange(m_orders, std::move(items.orders)));
    WorkerRelease::release(std::exchange(m_index, std::move(index)));
    m_rowsProjectId = projectId;
    inLineWith(mark);
    endResetModel();
    Q_EMIT countChanged();
}

void LibraryModel::showInSlices(
    const QString &projectId, std::shared_ptr<OrderedItems> items, RowIndex index, quint64 mark)
{
    WorkerRelease::release(std::exchange(m_index, std::move(index)));
    m_rowsProjectId = projectId;
    // Until the last slice is in, the rows are not whole: changes wait.
    m_reading = true;
    m_rows.reserve(items->objects.size());
    m_orders.reserve(items->orders.size());
    showNextSlice(m_reloads, std::move(items), mark);
}

void LibraryModel::showNextSlice(quint64 reloadNumber, std::shared_ptr<OrderedItems> items, quint64 mark)
{
    // Another project, a read or a reload took over.
    if (reloadNumber != m_reloads)
        return;
    const qsizetype from = m_rows.size();
    const qsizetype n = std::min(RowsPerSlice, items->objects.size() - from);
    if (n > 0) {
        ScopedMark scope("showing a slice of the library read in the background");
        beginInsertRows({}, int(from), int(from + n - 1));
        std::move(items->objects.begin() + from, items->objects.begin() + from + n, std::back_inserter(m_rows));
        m_orders.append(items->orders.sliced(from, n));
        endInsertRows();
        Q_EMIT countChanged();
    }
    if (m_rows.size() < items->objects.size()) {
        QTimer::singleShot(0, this, [this, reloadNumber, items = std::move(items), mark]() mutable {
            showNextSlice(reloadNumber, std::move(items), mark);
        });
        return;
    }
    m_reading = false;
    inLineWith(mark);
    catchUp();
}

void LibraryModel::joinHeldTwice(const QString &projectId)
{
    if (!m_join->mayJoin(projectId))
        return;
    if (projectId == m_rowsProjectId && m_db->holdsMoreItemsThan(projectId, JoinLookHereUpTo) == false) {
        ScopedMark mark("joining the papers held twice");
        if (m_join->joinProject(projectId) > 0 && projectId == currentProjectId())
            catchUpSoon();
        return;
    }
    // A pull that goes on at once brings more items: they are looked over
    // once it has brought them all, not the whole project read again after
    // each of its cycles.
    if (m_sync->isPullGoingOn())
        return;
    if (m_joinLooks.contains(projectId)) {
        m_joinLookAgain.insert(projectId);
        return;
    }
    if (!m_db->isProjectClaimedBySession(projectId))
        return;
    m_joinLooks.insert(projectId);
    using Papers = std::optional<QStringList>;
    auto *watcher = new QFutureWatcher<Papers>(this);
    connect(watcher, &QFutureWatcher<Papers>::finished, this, [this, watcher, projectId] {
        watcher->deleteLater();
        m_joinLooks.remove(projectId);
        const Papers papers = watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        // Each paper is looked at again here as it is joined; a failed look
        // is made again at the next sync's end.
        if (papers && !papers->isEmpty()) {
            ScopedMark mark("joining the papers held twice");
            if (m_join->joinPapers(projectId, papers) > 0 && projectId == currentProjectId())
                catchUpSoon();
        }
        if (m_joinLookAgain.remove(projectId))
            joinHeldTwice(projectId);
    });
    watcher->setFuture(QtConcurrent::run(&m_reader, [path = m_db->filePath(), projectId, stop = m_joinStop] {
        const LibraryReader reader(path);
        return reader.paperIdsHeldTwice(projectId, stop.get());
    }));
}

void LibraryModel::catchUpSoon()
{
    if (std::exchange(m_catchUpQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_catchUpQueued = false;
        catchUp();
    });
}

void LibraryModel::catchUp()
{
    const QString projectId = m_rowsProjectId;
    if (m_reading)
        return;
    // The read on its way is followed by another, on the worker too.
    if (m_catchingUp) {
        m_catchUpAgain = true;
        return;
    }
    // The list shows no project's items since the read of the current one
    // failed: it is read again.
    if (projectId.isEmpty() && m_readFailed && isReadable(currentProjectId()))
        return readInBackground();
    if (projectId.isEmpty() || projectId != currentProjectId())
        return;
    const std::optional<QStringList> written = m_db->itemChangesSince(m_mark);
    const quint64 mark = m_db->itemChangeMark();
    if (!written)
        return readInBackground();
    const QSet<QString> ids(written->cbegin(), written->cend());
    if (ids.isEmpty())
        return;
    if (ids.size() > MostChangesInPlace)
        return readInBackground();
    ScopedMark scope("taking in the library's changed items");
    const std::optional<OrderedItems> read = m_db->itemsByIds(projectId, ids.values());
    if (!read)
        return readFailed();
    if (!applyChanges(ids, *read))
        return readInBackground();
    inLineWith(mark);
}

void LibraryModel::catchUpOnWorker()
{
    const QString projectId = m_rowsProjectId;
    if (m_catchingUp) {
        m_catchUpAgain = true;
        return;
    }
    if (m_reading || projectId.isEmpty() || projectId != currentProjectId())
        return catchUp();
    const std::optional<QStringList> written = m_db->itemChangesSince(m_mark);
    if (!written || written->size() > MostChangesInPlace)
        return catchUp();
    if (written->isEmpty())
        return;
    const quint64 mark = m_db->itemChangeMark();
    const quint64 from = m_mark;
    const quint64 reloadNumber = m_reloads;
    const QStringList ids = *written;
    m_catchingUp = true;
    using Read = std::optional<OrderedItems>;
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this, [=, this] {
        watcher->deleteLater();
        m_catchingUp = false;
        const bool again = std::exchange(m_catchUpAgain, false);
        const Read read = watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        // Rows shown anew, read again or caught up here meanwhile hold
        // newer items than this read.
        if (reloadNumber == m_reloads && from == m_mark && projectId == m_rowsProjectId && !m_reading) {
            if (!read)
                return readFailed();
            ScopedMark scope("taking in the library's changed items");
            if (!applyChanges(QSet<QString>(ids.cbegin(), ids.cend()), *read))
                return readInBackground();
            inLineWith(mark);
        }
        if (again)
            catchUpOnWorker();
    });
    watcher->setFuture(QtConcurrent::run(&m_reader, [path = m_db->filePath(), projectId, ids] {
        const LibraryReader reader(path);
        return reader.itemsByIds(projectId, ids);
    }));
}

bool LibraryModel::applyChanges(const QSet<QString> &ids, const OrderedItems &read)
{
    QHash<QString, qsizetype> live; // id -> index into read
    for (qsizetype i = 0; i < read.objects.size(); ++i) {
        if (!read.objects.at(i).deleted)
            live.insert(read.objects.at(i).id, i);
    }
    QList<qsizetype> removed; // rows
    QList<std::pair<qsizetype, qsizetype>> changed; // row, index into read
    QList<qsizetype> inserted; // indices into read
    for (const QString &id : ids) {
        const qsizetype row = rowOfItem(id);
        const auto now = live.constFind(id);
        // A row deleted and written anew has another place.
        const bool moved = row >= 0 && now != live.cend() && read.orders.at(*now) != m_orders.at(row);
        if (row >= 0 && (now == live.cend() || moved))
            removed.append(row);
        if (now != live.cend() && (row < 0 || moved))
            inserted.append(*now);
        else if (row >= 0 && now != live.cend())
            changed.append({ row, *now });
    }
    std::sort(removed.begin(), removed.end());
    std::sort(changed.begin(), changed.end());
    std::sort(inserted.begin(), inserted.end(),
        [&read](qsizetype a, qsizetype b) { return read.orders.at(a) < read.orders.at(b); });
    QList<qsizetype> insertedAt;
    for (qsizetype i : std::as_const(inserted))
        insertedAt.append(std::lower_bound(m_orders.cbegin(), m_orders.cend(), read.orders.at(i)) - m_orders.cbegin());
    // Insertions before the same row go in as one run: a page of new papers
    // at the end is one, not one each (which reset the whole list at every
    // landing of a long first pull).
    const qsizetype insertedRuns = std::unique(insertedAt.begin(), insertedAt.end()) - insertedAt.begin();
    if (runsIn(removed) + insertedRuns > MostRunsInPlace)
        return false;

    // Rows whose data did not change keep their paint.
    qsizetype runStart = -1;
    qsizetype runEnd = -1;
    const auto flush = [&] {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(int(runStart)), index(int(runEnd)));
        runStart = -1;
    };
    for (const auto &[row, i] : std::as_const(changed)) {
        const SyncObject &now = read.objects.at(i);
        const bool differs = now.data != m_rows.at(row).data;
        m_index.remove(m_rows.at(row), m_orders.at(row));
        m_rows[row] = now;
        m_index.add(now, m_orders.at(row));
        if (!differs)
            continue;
        if (runStart >= 0 && row != runEnd + 1)
            flush();
        if (runStart < 0)
            runStart = row;
        runEnd = row;
    }
    flush();

    const qsizetype before = m_rows.size();
    for (qsizetype k = removed.size(); k > 0;) {
        qsizetype first = k - 1;
        while (first > 0 && removed.at(first - 1) == removed.at(first) - 1)
            --first;
        const qsizetype from = removed.at(first);
        const qsizetype n = k - first;
        beginRemoveRows({}, int(from), int(from + n - 1));
        for (qsizetype row = from; row < from + n; ++row)
            m_index.remove(m_rows.at(row), m_orders.at(row));
        m_rows.remove(from, n);
        m_orders.remove(from, n);
        endRemoveRows();
        k = first;
    }

    for (qsizetype k = 0; k < inserted.size();) {
        const qint64 order = read.orders.at(inserted.at(k));
        const qsizetype at = std::lower_bound(m_orders.cbegin(), m_orders.cend(), order) - m_orders.cbegin();
        // The run takes every next insertion that falls before the same row.
        const qint64 bound = at < m_orders.size() ? m_orders.at(at) : std::numeric_limits<qint64>::max();
        qsizetype end = k + 1;
        while (end < inserted.size() && read.orders.at(inserted.at(end)) < bound)
            ++end;
        beginInsertRows({}, int(at), int(at + end - k - 1));
        for (qsizetype j = k; j < end; ++j) {
            const qsizetype i = inserted.at(j);
            m_rows.insert(at + j - k, read.objects.at(i));
            m_orders.insert(at + j - k, read.orders.at(i));
            m_index.add(read.objects.at(i), read.orders.at(i));
        }
        endInsertRows();
        k = end;
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    return true;
}

QString LibraryModel::toLocalPath(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    const QString path = stored.startsWith(QLatin1String("file:")) ? QUrl(stored).toLocalFile() : stored;
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

LibraryModel::RowIndex LibraryModel::RowIndex::of(const OrderedItems &items)
{
    RowIndex index;
    index.ofItem.reserve(items.objects.size());
    for (qsizetype i = 0; i < items.objects.size(); ++i)
        index.add(items.objects.at(i), items.orders.at(i));
    return index;
}

void LibraryModel::RowIndex::add(const SyncObject &object, qint64 order)
{
    ofItem.of(object.id).insert(object.id, order);
    const QString paperId = text(object, "paperId");
    if (!paperId.isEmpty())
        ofPaper.of(paperId).insert(paperId, order);
    const QString path = toLocalPath(text(object, "localPath"));
    if (path.isEmpty())
        return;
    ofFile.of(path).insert(path, order);
    if (paperId.isEmpty())
        ofFileWithoutPaper.of(path).insert(path, order);
}

void LibraryModel::RowIndex::remove(const SyncObject &object, qint64 order)
{
    ofItem.of(object.id).remove(object.id);
    const QString paperId = text(object, "paperId");
    if (!paperId.isEmpty())
        ofPaper.of(paperId).remove(paperId, order);
    const QString path = toLocalPath(text(object, "localPath"));
    if (path.isEmpty())
        return;
    ofFile.of(path).remove(path, order);
    if (paperId.isEmpty())
        ofFileWithoutPaper.of(path).remove(path, order);
}

qint64 LibraryModel::RowIndex::first(const PartedHash<QMultiHash<QString, qint64>> &places, const QString &key)
{
    qint64 found = -1;
    for (auto [it, end] = places.of(key).equal_range(key); it != end; ++it)
        found = found < 0 ? *it : std::min(found, *it);
    return found;
}

qsizetype LibraryModel::rowAt(qint64 order) const
{
    const auto it = std::lower_bound(m_orders.cbegin(), m_orders.cend(), order);
    return it != m_orders.cend() && *it == order ? it - m_orders.cbegin() : -1;
}

qsizetype LibraryModel::rowOfItem(const QString &itemId) const
{
    const QHash<QString, qint64> &part = m_index.ofItem.of(itemId);
    const auto it = part.constFind(itemId);
    return it == part.cend() ? -1 : rowAt(*it);
}

// The first place of a row that is the same paper: the same paper id when
// both have one; without a paper id on one side, the same file.
qint64 LibraryModel::RowIndex::firstOf(const QString &paperId, const QString &localPath) const
{
    const QString path = toLocalPath(localPath);
    qint64 found = -1;
    const auto take = [&found](const PartedHash<QMultiHash<QString, qint64>> &places, const QString &key) {
        const qint64 order = first(places, key);
        if (order >= 0 && (found < 0 || order < found))
            found = order;
    };
    if (paperId.isEmpty()) {
        if (!path.isEmpty())
            take(ofFile, path);
    } else {
        take(ofPaper, paperId);
        if (!path.isEmpty())
            take(ofFileWithoutPaper, path);
    }
    return found;
}

std::optional<QString> LibraryModel::existingItem(
    const QString &projectId, const QString &paperId, const QString &localPath) const
{
    // Looked for in the file, not in the rows: they follow a pull a slice
    // behind, and bringing them up to date first held the window for
    // hundreds of milliseconds at each added paper.
    QStringList files;
    if (const QString path = toLocalPath(localPath); !path.isEmpty())
        files = { path, QUrl::fromLocalFile(path).toString(), localPath };
    files.removeDuplicates();
    const std::optional<OrderedItems> candidates = m_db->itemsThatMayBePaper(projectId, paperId, files);
    if (!candidates)
        return std::nullopt;
    const qint64 found = RowIndex::of(*candidates).firstOf(paperId, localPath);
    const qsizetype at = found < 0 ? -1 : candidates->orders.indexOf(found);
    return at < 0 ? QString() : candidates->objects.at(at).id;
}

QVariantMap LibraryModel::addPaperOrFind(const QString &title, const QString &paperId, const QString &localPath)
{
    Added added = Added::None;
    const QString id = addPaper(title, paperId, localPath, &added);
    return { { QStringLiteral("itemId"), id }, { QStringLiteral("added"), added == Added::Made },
        { QStringLiteral("pdfWanted"), added == Added::FoundWithoutPdf } };
}

QString LibraryModel::addPaper(const QString &title, const QString &paperId, const QString &localPath, Added *added)
{
    const auto tell = [added](Added what) {
        if (added)
            *added = what;
    };
    tell(Added::None);
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || !m_projects->canWrite())
        return {};
    const std::optional<QString> existing = existingItem(projectId, paperId, localPath);
    // Added without knowing, the paper could be there twice.
    if (!existing) {
        m_sync->reportPaperNotAdded();
        return {};
    }
    if (!existing->isEmpty()) {
        tell(Added::Found);
        // A paper whose PDF never reached the project (its file moved before
        // the upload, or the upload refused) takes the file added now.
        if (!paperId.isEmpty() && !localPath.isEmpty()) {
            const std::optional<OrderedItems> lacking = m_db->itemsWithoutAttachment(projectId, { *existing });
            if (lacking && !lacking->objects.isEmpty()
                && lacking->objects.constFirst().data.value(QStringLiteral("paperId")).toString() == paperId
                && m_db->keepPdfFile(projectId, *existing, localPath))
                tell(Added::FoundWithoutPdf);
        }
        return *existing;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject data {
        { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
        { QStringLiteral("title"), title },
        { QStringLiteral("paperId"), paperId },
        { QStringLiteral("localPath"), localPath },
        { QStringLiteral("dateAdded"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
    };
    if (!m_sync->putObject(QStringLiteral("item"), id, data, false))
        return {};
    tell(Added::Made);
    // Where the file is, for the upload that may not happen now (offline,
    // refused) and for saying so should the file move before it does.
    if (!paperId.isEmpty() && !localPath.isEmpty())
        m_db->keepPdfFile(projectId, id, localPath);
    // The new row shows at once, alone: what else was written since the
    // rows' mark follows with the next catch-up, which a pull being written
    // would hold up. Rows still coming in slices take it in with the last
    // one; a list that shows nothing of the project yet takes it in with the
    // read on its way (read here, every item held the window for seconds).
    const bool filling = m_rows.size() < m_index.ofItem.size();
    if (m_rowsProjectId != projectId) {
        if (!m_reading)
            readInBackground();
    } else if (!filling) {
        const std::optional<OrderedItems> read = m_db->itemsByIds(projectId, { id });
        if (!read || !applyChanges({ id }, *read))
            catchUpSoon();
    }
    return id;
}

QString LibraryModel::findByPaperId(const QString &paperId) const
{
    const qsizetype row = paperId.isEmpty() ? -1 : rowAt(RowIndex::first(m_index.ofPaper, paperId));
    return row < 0 ? QString() : m_rows.at(row).id;
}

QString LibraryModel::localPathForPaperId(const QString &paperId) const
{
    const qsizetype row = paperId.isEmpty() ? -1 : rowAt(RowIndex::first(m_index.ofPaper, paperId));
    return row < 0 ? QString() : toLocalPath(text(m_rows.at(row), "localPath"));
}

bool LibraryModel::hasItem(const QString &itemId) const
{
    // While a read is handed over in slices, the index knows rows not shown yet.
    return rowOfItem(itemId) >= 0;
}

QVariantMap LibraryModel::itemFields(const QString &itemId) const
{
    SyncObject object;
    if (itemId.isEmpty() || !m_db->getObject(currentProjectId(), itemId, object))
        return {};
    return object.data.toVariantMap();
}

bool LibraryModel::updateItem(const QString &itemId, const QVariantMap &fields)
{
    return updateItems({ itemId }, fields) == 1;
}

int LibraryModel::updateItems(const QStringList &itemIds, const QVariantMap &fields)
{
    return writeItems(itemIds, QJsonObject::fromVariantMap(fields), std::nullopt);
}

bool LibraryModel::updateItemFromForm(const QString &itemId, const QVariantMap &fields, const QVariantMap &loaded)
{
    return writeItems({ itemId }, QJsonObject::fromVariantMap(fields), QJsonObject::fromVariantMap(loaded)) == 1;
}

bool LibraryModel::updateItemFromLookup(const QString &itemId, const QJsonObject &fields, const QJsonObject &offered)
{
    return writeItems({ itemId }, fields, std::nullopt, offered) == 1;
}

int LibraryModel::writeItems(const QStringList &itemIds, const QJsonObject &changes,
    const std::optional<QJsonObject> &loaded, const QJsonObject &offered)
{
    const QString projectId = currentProjectId();
    // A reader's edit would show as saved and never reach the server.
    if (projectId.isEmpty() || !m_projects->canWrite())
        return 0;
    // One item keeps the single write it always was. Many go in one
    // transaction, all of them or none: a failed write may take the earlier
    // ones of its transaction with it. So does a form's write with what it
    // keeps aside: neither is stored without the other.
    const bool batch = itemIds.size() > 1 || loaded || !offered.isEmpty();
    if (batch && !m_db->beginBatch()) {
        m_sync->reportUnsavedWrite();
        return 0;
    }
    int written = 0;
    bool stored = true;
    bool keptAside = false;
    for (const QString &itemId : itemIds) {
        SyncObject object;
        if (itemId.isEmpty() || !m_db->getObject(projectId, itemId, object))
            continue;
        const QJsonObject before = object.data;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            object.data.insert(it.key(), it.value());
        SyncObject current = object;
        current.data = before;
        if (!offered.isEmpty()) {
            // What was offered loses to what the item holds in its place.
            SyncObject offer = current;
            offer.data = offered;
            QJsonObject held;
            for (auto it = offered.begin(); it != offered.end(); ++it)
                held.insert(it.key(), before.value(it.key()));
            if (!m_db->keepAside(offer, ConflictMerge::LookedUp, LostTo { held })) {
                m_sync->reportUnsavedWrite();
                stored = false;
                break;
            }
            keptAside = true;
        }
        // An edit that changes nothing writes nothing: written, it would go
        // out as this member's change and stand against another's in a
        // conflict. A removed item named with fields comes back.
        if (object.data == before && (!object.deleted || changes.isEmpty())) {
            ++written;
            continue;
        }
        const auto replaced = loaded ? ConflictMerge::replacedUnseen(current, changes, *loaded) : std::nullopt;
        if (!m_sync->putObject(QStringLiteral("item"), itemId, object.data, false)) {
            stored = false;
            break;
        }
        // What the form never showed is told to whoever wrote it.
        if (replaced) {
            if (!ReplacedValues::keep(*m_db, *m_sync, m_db->sessionUser(),
                    { replaced->first, replaced->second, current }, ConflictMerge::ReplacedThere,
                    ConflictMerge::ReplacedThere)) {
                m_sync->reportUnsavedWrite();
                stored = false;
                break;
            }
            keptAside = true;
        }
        ++written;
    }
    if (batch && !stored) {
        m_db->rollbackBatch();
    } else if (batch && !m_db->commitBatch()) {
        stored = false;
        m_sync->reportUnsavedWrite();
    }
    if (!stored)
        written = 0;
    else if (keptAside)
        m_sync->setAside()->reload();
    // After a failure too: the list shows what the file holds.
    catchUp();
    return written;
}

void LibraryModel::removeItem(const QString &itemId)
{
    SyncObject object;
    if (itemId.isEmpty() || !m_projects->canWrite() || !m_db->getObject(currentProjectId(), itemId, object))
        return;
    m_sync->putObject(QStringLiteral("item"), itemId, object.data, true);
    catchUp();
}
