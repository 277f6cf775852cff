#include "library/librarymodel.h"

#include "core/activitymarks.h"
#include "core/workerrelease.h"
#include "library/librarydb.h"
#include "library/libraryreader.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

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

void keepFirst(QHash<QString, qsizetype> &rows, const QString &key, qsizetype row)
{
    if (!rows.contains(key))
        rows.insert(key, row);
}

} // namespace

LibraryModel::LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent)
    : QAbstractListModel(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
{
    connect(m_projects, &ProjectController::currentChanged, this, &LibraryModel::reload);
    connect(m_projects, &ProjectController::lockChanged, this, &LibraryModel::reload);
    // A landing sync that brought or sent no item (an interpretation, a
    // note) leaves the list as it is: reading every item again held the
    // window after each of them.
    connect(m_sync, &SyncEngine::projectSynced, this, [this](const QString &projectId) {
        if (projectId == currentProjectId()
            && (projectId != m_rowsProjectId || m_db->itemWriteCount() != m_rowsWriteCount))
            reloadInBackground();
    });
    // An edit set aside and taken back (or let go) changes the items here
    // and now, whether or not a sync follows.
    connect(m_sync->setAside(), &SetAsideEdits::changed, this, [this] {
        if (m_db->itemWriteCount() != m_rowsWriteCount)
            reloadInBackground();
    });
    m_reader.setMaxThreadCount(1);
    reload();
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

void LibraryModel::reload()
{
    ScopedMark mark("reloading the library");
    const QString projectId = currentProjectId();
    const quint64 writeCount = m_db->itemWriteCount();
    ++m_reloads;
    QList<SyncObject> rows
        = projectId.isEmpty() ? QList<SyncObject>() : m_db->objectsOfType(projectId, QStringLiteral("item"), false);
    RowIndex index = RowIndex::of(rows);
    showRows(projectId, std::move(rows), std::move(index), writeCount);
}

void LibraryModel::reloadInBackground()
{
    const QString projectId = currentProjectId();
    if (projectId.isEmpty() || !m_db->isReady() || !m_db->isProjectClaimedBySession(projectId))
        return reload();
    const quint64 reloadNumber = ++m_reloads;
    // The file holds at least every write counted so far when the worker reads.
    const quint64 writeCount = m_db->itemWriteCount();
    struct Rows
    {
        QList<SyncObject> rows;
        RowIndex index;
    };
    using Read = std::optional<Rows>;
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcher<Read>::finished, this, [=, this] {
        watcher->deleteLater();
        if (reloadNumber != m_reloads || projectId != currentProjectId())
            return;
        QFuture<Read> future = watcher->future();
        Read read = future.takeResult();
        if (!read)
            return reload();
        ScopedMark mark("showing the library read in the background");
        showRows(projectId, std::move(read->rows), std::move(read->index), writeCount);
    });
    watcher->setFuture(QtConcurrent::run(&m_reader, [path = m_db->filePath(), projectId]() -> Read {
        const LibraryReader reader(path);
        if (!reader.isOpen())
            return std::nullopt;
        Rows read;
        read.rows = reader.objectsOfType(projectId, QStringLiteral("item"));
        read.index = RowIndex::of(read.rows);
        return read;
    }));
}

void LibraryModel::showRows(const QString &projectId, QList<SyncObject> rows, RowIndex index, quint64 writeCount)
{
    beginResetModel();
    // Tens of thousands of rows are not the window's to free.
    WorkerRelease::release(std::exchange(m_rows, std::move(rows)));
    WorkerRelease::release(std::exchange(m_index, std::move(index)));
    m_rowsProjectId = projectId;
    m_rowsWriteCount = writeCount;
    endResetModel();
    Q_EMIT countChanged();
}

QString LibraryModel::toLocalPath(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    const QString path = stored.startsWith(QLatin1String("file:")) ? QUrl(stored).toLocalFile() : stored;
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

LibraryModel::RowIndex LibraryModel::RowIndex::of(const QList<SyncObject> &rows)
{
    RowIndex index;
    for (qsizetype i = 0; i < rows.size(); ++i)
        index.add(rows.at(i), i);
    return index;
}

void LibraryModel::RowIndex::add(const SyncObject &object, qsizetype row)
{
    const QString paperId = text(object, "paperId");
    if (!paperId.isEmpty())
        keepFirst(ofPaper, paperId, row);
    const QString path = toLocalPath(text(object, "localPath"));
    if (path.isEmpty())
        return;
    keepFirst(ofFile, path, row);
    if (paperId.isEmpty())
        keepFirst(ofFileWithoutPaper, path, row);
}

// The first row that is the same paper: the same paper id when both have
// one; without a paper id on one side, the same file.
const SyncObject *LibraryModel::findRow(const QString &paperId, const QString &localPath) const
{
    const QString path = toLocalPath(localPath);
    qsizetype found = -1;
    const auto take = [&found](const QHash<QString, qsizetype> &rows, const QString &key) {
        const auto it = rows.constFind(key);
        if (it != rows.cend() && (found < 0 || *it < found))
            found = *it;
    };
    if (paperId.isEmpty()) {
        if (!path.isEmpty())
            take(m_index.ofFile, path);
    } else {
        take(m_index.ofPaper, paperId);
        if (!path.isEmpty())
            take(m_index.ofFileWithoutPaper, path);
    }
    return found < 0 ? nullptr : &m_rows.at(found);
}

QString LibraryModel::addPaper(const QString &title, const QString &paperId, const QString &localPath)
{
    if (currentProjectId().isEmpty() || !m_projects->canWrite())
        return {};
    if (const SyncObject *existing = findRow(paperId, localPath))
        return existing->id;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject data {
        { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
        { QStringLiteral("title"), title },
        { QStringLiteral("paperId"), paperId },
        { QStringLiteral("localPath"), localPath },
        { QStringLiteral("dateAdded"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
    };
    const quint64 writesBefore = m_db->itemWriteCount();
    if (!m_sync->putObject(QStringLiteral("item"), id, data, false))
        return {};
    SyncObject written;
    if (!m_db->getObject(currentProjectId(), id, written) || written.deleted) {
        reload();
        return {};
    }
    // The list grows by its one new row: reading every item again made each
    // write of a long import cost more than the one before.
    if (m_rowsProjectId != currentProjectId() || m_rowsWriteCount != writesBefore) {
        reload();
        return id;
    }
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(written);
    m_index.add(m_rows.last(), m_rows.size() - 1);
    m_rowsWriteCount = m_db->itemWriteCount();
    endInsertRows();
    Q_EMIT countChanged();
    return id;
}

QString LibraryModel::findByPaperId(const QString &paperId) const
{
    const qsizetype row = m_index.ofPaper.value(paperId, -1);
    return paperId.isEmpty() || row < 0 ? QString() : m_rows.at(row).id;
}

QString LibraryModel::localPathForPaperId(const QString &paperId) const
{
    const qsizetype row = m_index.ofPaper.value(paperId, -1);
    return paperId.isEmpty() || row < 0 ? QString() : toLocalPath(text(m_rows.at(row), "localPath"));
}

bool LibraryModel::hasItem(const QString &itemId) const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [&itemId](const SyncObject &row) { return row.id == itemId; });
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
    const QString projectId = currentProjectId();
    // A reader's edit would show as saved and never reach the server.
    if (projectId.isEmpty() || !m_projects->canWrite())
        return 0;
    const QJsonObject changes = QJsonObject::fromVariantMap(fields);
    // One item keeps the single write it always was. Many go in one
    // transaction, all of them or none: a failed write may take the earlier
    // ones of its transaction with it.
    const bool batch = itemIds.size() > 1;
    if (batch && !m_db->beginBatch()) {
        m_sync->reportUnsavedWrite();
        return 0;
    }
    int written = 0;
    bool stored = true;
    for (const QString &itemId : itemIds) {
        SyncObject object;
        if (itemId.isEmpty() || !m_db->getObject(projectId, itemId, object))
            continue;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            object.data.insert(it.key(), it.value());
        if (!m_sync->putObject(QStringLiteral("item"), itemId, object.data, false)) {
            stored = false;
            break;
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
    // After a failure too: the list shows what the file holds.
    if (written > 0 || !stored)
        reload();
    return written;
}

void LibraryModel::removeItem(const QString &itemId)
{
    SyncObject object;
    if (itemId.isEmpty() || !m_projects->canWrite() || !m_db->getObject(currentProjectId(), itemId, object))
        return;
    m_sync->putObject(QStringLiteral("item"), itemId, object.data, true);
    reload();
}
