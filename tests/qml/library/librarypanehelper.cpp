/*
 * Fills the local store in the ways a user, a sync or another member would, so that the library
 * pane has something to show. Items of the user's own go through the sync engine's putObject;
 * set-aside edits and pulled objects are written to the database directly, where the reload or
 * signal that normally follows has to be given by hand. Most writers end in reloadLists(), so a
 * test can check the lists as soon as the call returns. The current project has to be set with
 * setProjects() first.
 */
#include "librarypanehelper.h"

#include "analysis/analysisids.h"
#include "analysis/analysislistmodel.h"
#include "core/paperid.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "sharing/payloadcodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

LibraryPaneHelper::LibraryPaneHelper(LibraryDb *db, ProjectController *projects, SyncEngine *sync, LibraryModel *model,
    AnalysisListModel *analysisList, AuthController *auth, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
    , m_model(model)
    , m_analysisList(analysisList)
    , m_auth(auth)
{ }

void LibraryPaneHelper::reloadLists()
{
    m_model->reload();
    m_analysisList->reload();
}

void LibraryPaneHelper::setProjects(const QStringList &ids, const QString &role)
{
    QList<ProjectRecord> records;
    for (const QString &id : ids)
        records.append({ id, QStringLiteral("Project ") + id, QString(), role, 1 });
    // Replaces the cached projects before the signal below, because the controller reads them
    // while handling it.
    m_db->replaceProjects(records);
    // The project controller reads the cache again, roles included, as it
    // does whenever the sign-in state changes.
    Q_EMIT m_auth->authenticatedChanged();
    // Comes after the signal, so the id selected is one the controller has already read. An empty
    // list selects the empty id, which means no project.
    m_projects->selectProject(ids.isEmpty() ? QString() : ids.first());
    reloadLists();
}

void LibraryPaneHelper::addItems(const QString &prefix, int count)
{
    // Groups the writes, and commitBatch() has to follow. Numbers start at 1: addItems("Paper", 2)
    // writes "Paper 1" and "Paper 2"; a count of 0 writes none.
    m_db->beginBatch();
    for (int i = 1; i <= count; ++i) {
        // The paper id is random and the path is only text: no file is created there.
        const QJsonObject data {
            { QStringLiteral("itemType"), QStringLiteral("journalArticle") },
            { QStringLiteral("title"), QStringLiteral("%1 %2").arg(prefix).arg(i) },
            { QStringLiteral("paperId"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { QStringLiteral("localPath"), QStringLiteral("/tmp/%1-%2.pdf").arg(prefix).arg(i) },
        };
        m_sync->putObject(QStringLiteral("item"), QUuid::createUuid().toString(QUuid::WithoutBraces), data, false);
    }
    m_db->commitBatch();
    reloadLists();
}

void LibraryPaneHelper::clearItems()
{
    const QString project = m_model->currentProjectId();
    // Returns before beginBatch(), so that no batch is left open.
    if (project.isEmpty())
        return;
    m_db->beginBatch();
    // The last argument marks the object as deleted; its data is passed on unchanged.
    for (const SyncObject &item : m_db->objectsOfType(project, QStringLiteral("item"), false))
        m_sync->putObject(QStringLiteral("item"), item.id, item.data, true);
    m_db->commitBatch();
    reloadLists();
}

QString LibraryPaneHelper::writeFile(const QString &name, const QString &body)
{
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    // The body sits between a PDF header and end mark: "a" gives "%PDF-1.4", a line break, then
    // "a%%EOF". An existing file of that name is overwritten. A failure to open or write gives an
    // empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n" + body.toUtf8() + "%%EOF\n") < 0)
        return {};
    return path;
}

QString LibraryPaneHelper::paperIdOf(const QString &path) const
{
    return paperIdForFile(path);
}

QString LibraryPaneHelper::addItem(const QVariantMap &data)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The keys are stored as given, with no title or paper id added.
    m_sync->putObject(QStringLiteral("item"), id, QJsonObject::fromVariantMap(data), false);
    reloadLists();
    return id;
}

void LibraryPaneHelper::keepPdfFile(const QString &itemId, const QString &path)
{
    m_db->keepPdfFile(m_projects->currentId(), itemId, path);
}

void LibraryPaneHelper::syncReachedServer()
{
    // Only emits the engine's own signal, with true for success; no request is made here.
    Q_EMIT m_sync->cycleEnded(m_projects->currentId(), true);
}

QString LibraryPaneHelper::setAsideItem(const QString &title, const QString &reason)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString projectId = m_projects->currentId();
    m_sync->putObject(QStringLiteral("item"), id, QJsonObject { { QStringLiteral("title"), title } }, false);
    SyncObject row;
    // Reads the item back, so that the row set aside is the one the store holds and not a copy
    // built by hand.
    m_db->getObject(projectId, id, row);
    m_db->setAside(projectId, { row }, reason);
    // The database was written directly, so the list of set-aside edits has to be told to read it
    // again.
    m_sync->setAside()->reload();
    reloadLists();
    return id;
}

QString LibraryPaneHelper::keepAsideField(const QString &title, const QString &reason, const QVariantMap &fields,
    bool removal, bool lostToRemoval, const QVariantMap &lostTo, const QString &source)
{
    SyncObject lost;
    lost.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    lost.projectId = m_projects->currentId();
    lost.type = QStringLiteral("item");
    // Stores the item with its title alone. The data is replaced afterwards, so the lost side
    // differs from the item: with no fields given, the item has the title and the lost side has
    // only an abstract.
    m_sync->putObject(lost.type, lost.id, QJsonObject { { QStringLiteral("title"), title } }, false);
    lost.data = fields.isEmpty() ? QJsonObject { { QStringLiteral("abstract"), QStringLiteral("Another abstract") } }
                                 : QJsonObject::fromVariantMap(fields);
    // Set on the lost side only; the item itself was written as not deleted.
    lost.deleted = removal;
    m_db->keepAside(lost, reason, LostTo { QJsonObject::fromVariantMap(lostTo), lostToRemoval }, source);
    m_sync->setAside()->reload();
    reloadLists();
    return lost.id;
}

void LibraryPaneHelper::addInterpretation(const QString &paperId, const QString &kind, const QString &status,
    const QVariantMap &result, const QString &authorEmail)
{
    // The part before the @ is the author, so an address starting with "bob@" gives "bob". Text
    // without an @ is used whole.
    const QString author = authorEmail.section(QLatin1Char('@'), 0, 0);
    // The id is built from project, paper, kind and author, so interpretations by different
    // members are addressed separately.
    const QString id = AnalysisIds::interpretationObjectId(m_projects->currentId(), paperId, kind, author);
    const QJsonObject data {
        { QStringLiteral("paperId"), paperId },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("author"), author },
        { QStringLiteral("authorEmail"), authorEmail },
        { QStringLiteral("model"), QStringLiteral("m") },
        { QStringLiteral("inputHash"), QStringLiteral("h") },
        { QStringLiteral("status"), status },
        { QStringLiteral("title"), QString() },
        { QStringLiteral("codec"), QStringLiteral("zlib-b64") },
        { QStringLiteral("payload"), encodePayload(QJsonObject::fromVariantMap(result)) },
        { QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) },
        { QStringLiteral("history"), QJsonArray() },
    };
    m_sync->putObject(QStringLiteral("paper_analysis"), id, data, false);
    reloadLists();
}

void LibraryPaneHelper::pullItems(const QVariantList &items)
{
    const QString projectId = m_projects->currentId();
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        SyncObject o;
        o.id = item.value(QStringLiteral("id")).toString();
        o.projectId = projectId;
        o.type = QStringLiteral("item");
        o.data = QJsonObject::fromVariantMap(item.value(QStringLiteral("data")).toMap());
        o.deleted = item.value(QStringLiteral("deleted")).toBool();
        // The counter goes on across calls, so an item pulled again has a higher version than
        // before: the first gets 1000001, the next 1000002.
        o.version = ++m_pulledVersion;
        o.updatedBy = QStringLiteral("bob");
        o.updatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        m_db->upsertFromServer(o);
    }
    // Emitted once after the whole page is stored, even for an empty list, with the number of
    // items given.
    Q_EMIT m_db->serverObjectsStored(projectId, static_cast<int>(items.size()));
}

void LibraryPaneHelper::setLiveState(const QString &itemId, const QString &state, const QString &error)
{
    // Hands the state straight to the list; nothing is written to the store and no list is
    // reloaded.
    m_analysisList->setLiveState(itemId, state, error);
}
