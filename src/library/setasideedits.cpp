#include "library/setasideedits.h"

#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QVariantMap>

namespace {

bool readEntry(LibraryDb *db, const QString &key, const QString &objectId, SetAsideEntry &entry)
{
    bool ok = false;
    const qint64 row = key.toLongLong(&ok);
    return ok && db->setAsideEntry(row, entry) && entry.objectId == objectId;
}

QString textOf(const QJsonObject &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

} // namespace

QString SetAsideEdits::describe(const SetAsideEntry &entry) const
{
    // A change of some fields of an item holds only those: the item's title
    // is read from what the library holds now.
    QJsonObject data = entry.data;
    if (!data.contains(QLatin1String("title"))) {
        SyncObject current;
        if (m_db->getObject(entry.projectId, entry.objectId, current))
            data = current.data;
    }
    const QString title = textOf(data, "title");
    if (entry.type == QLatin1String("paper_analysis")) {
        const QString paper = title.isEmpty() ? tr("a paper") : title;
        return textOf(data, "kind") == QLatin1String("deep") ? tr("Close reading of “%1”").arg(paper)
                                                             : tr("Interpretation of “%1”").arg(paper);
    }
    if (entry.type == QLatin1String("library_analysis"))
        return tr("Project analysis (%1)").arg(textOf(data, "kind"));
    if (entry.type == QLatin1String("project_profile"))
        return tr("Research profile");
    return title.isEmpty() ? entry.objectId : title;
}

SetAsideEdits::SetAsideEdits(LibraryDb *db, ProjectController *projects, SyncEngine *sync)
    : QObject(sync)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
{
    connect(m_projects, &ProjectController::currentChanged, this, &SetAsideEdits::reload);
    connect(m_sync, &SyncEngine::noticeChanged, this, &SetAsideEdits::reload);
    connect(m_sync, &SyncEngine::projectSynced, this, &SetAsideEdits::reload);
    reload();
}

void SetAsideEdits::reload()
{
    QVariantList list;
    const QString projectId = m_projects->currentId();
    if (!projectId.isEmpty()) {
        for (const SetAsideEntry &entry : m_db->setAsideEntries(projectId)) {
            list.append(QVariantMap { { QStringLiteral("key"), QString::number(entry.key) },
                { QStringLiteral("objectId"), entry.objectId }, { QStringLiteral("title"), describe(entry) },
                { QStringLiteral("reason"), entry.reason }, { QStringLiteral("when"), entry.setAsideAt },
                { QStringLiteral("removal"), entry.deleted } });
        }
    }
    if (list == m_entries)
        return;
    m_entries = list;
    Q_EMIT changed();
}

bool SetAsideEdits::restore(const QString &key, const QString &objectId)
{
    SetAsideEntry entry;
    if (!readEntry(m_db, key, objectId, entry)) {
        reload();
        setStatus(tr("This edit is no longer set aside."));
        return false;
    }
    // Written into the project the edit was made in, whichever is open.
    if (!m_projects->canWriteProject(entry.projectId)) {
        setStatus(tr("This edit cannot be restored: you can only read this project."));
        return false;
    }
    // The reader changed the object again after this edit was set aside:
    // the newer edit is theirs too and is not overwritten by an older one.
    if (m_db->isDirty(entry.projectId, entry.objectId)) {
        setStatus(tr("Not restored: you changed this since, and that newer change is kept. Discard this one, or "
                     "restore it once the newer change is synced."));
        return false;
    }
    // An item's change names the keys it sets: they go over the item as the
    // library holds it now, and the rest stays (a change of one field kept
    // after a conflict holds that field only).
    QJsonObject data = entry.data;
    SyncObject current;
    if (entry.type == QLatin1String("item") && !entry.deleted
        && m_db->getObject(entry.projectId, entry.objectId, current)) {
        data = current.data;
        for (auto it = entry.data.constBegin(); it != entry.data.constEnd(); ++it)
            data.insert(it.key(), it.value());
    }
    if (!m_sync->putObject(entry.projectId, entry.type, entry.objectId, data, entry.deleted)) {
        setStatus(m_db->lastWriteWasBusy()
                ? tr("This edit could not be restored: another program is using the library file. Close any other "
                     "Vellora window, then try again.")
                : tr("This edit could not be restored: the library file could not be written. Free some disk "
                     "space, then try again."));
        return false;
    }
    if (!m_db->discardSetAside(entry.key)) {
        // Pending again all the same: listed twice, it is restored once.
        setStatus(tr("This edit was restored, but it could not be taken off this list: the library file could not "
                     "be written."));
        return true;
    }
    setStatus(QString());
    reload();
    return true;
}

bool SetAsideEdits::discard(const QString &key, const QString &objectId)
{
    SetAsideEntry entry;
    if (!readEntry(m_db, key, objectId, entry)) {
        reload();
        setStatus(tr("This edit is no longer set aside."));
        return false;
    }
    if (!m_db->discardSetAside(entry.key)) {
        setStatus(m_db->lastWriteWasBusy()
                ? tr("This edit could not be discarded: another program is using the library file. Close any other "
                     "Vellora window, then try again.")
                : tr("This edit could not be discarded: the library file could not be written. Free some disk "
                     "space, then try again."));
        return false;
    }
    letGoOfRow(entry.projectId, entry.objectId);
    setStatus(QString());
    reload();
    return true;
}

void SetAsideEdits::letGoOfRow(const QString &projectId, const QString &objectId)
{
    // A row the server never acknowledged still holds the discarded edit
    // while it waits for a server copy; with the edit let go it waits for
    // nothing and leaves the library. A row the server holds keeps waiting:
    // its server copy replaces the discarded edit.
    SyncObject row;
    if (!m_db->getObject(projectId, objectId, row) || row.version != 0 || row.baseVersion != 0
        || m_db->isDirty(projectId, objectId))
        return;
    if (m_db->settleAwaiting(projectId, objectId)) {
        row.deleted = true;
        m_db->reindexObject(row, false);
    }
}

void SetAsideEdits::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}
