/*
 * Runs reads of a library file over a private SQLite connection, registered with Qt under a name
 * that no other reader gets. The constructor opens it and begins a transaction; each read method
 * looks the connection up by name and hands it to a static reader of SyncObjectStore, ItemRows,
 * PaperIndexes or LocalPdfFiles. The destructor ends the transaction and unregisters the name.
 * After a failed opening, reads return an empty list or std::nullopt without touching the
 * connection.
 */
#include "library/libraryreader.h"

#include "library/paperindexes.h"
#include "library/syncobjectstore.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>

namespace {

QString nextConnectionName()
{
    // Atomic because readers may be made on several threads at once, and addDatabase() replaces a
    // connection whose name is reused. The old count comes back, so the first reader gets 0 + 1,
    // "-1".
    static QAtomicInteger<quint64> readers;
    return QStringLiteral("vellora-library-reader-%1").arg(readers.fetchAndAddRelaxed(1) + 1);
}

} // namespace

LibraryReader::LibraryReader(const QString &filePath)
    : m_name(nextConnectionName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(filePath);
    // Never writes, and waits for a writer's commit instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    // BEGIN alone fixes no view of the file; the first SELECT does. If it fails, m_open stays
    // false although the file is open.
    m_open = db.open() && db.transaction();
    if (!m_open)
        qWarning() << "LibraryReader: open failed:" << db.lastError().text();
}

LibraryReader::~LibraryReader()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // Nothing was written, so this just ends the read; left open, it would hold back the reuse
        // of the write-ahead log.
        if (m_open)
            db.rollback();
        db.close();
    }
    // Outside the block above, because Qt warns of a connection still in use while a QSqlDatabase
    // copy of it lives.
    QSqlDatabase::removeDatabase(m_name);
}

QList<SyncObject> LibraryReader::objectsOfType(const QString &projectId, const QString &type) const
{
    // An empty list can also mean no such objects; isOpen() tells the two apart.
    if (!m_open)
        return {};
    return SyncObjectStore::readObjectsOfType(QSqlDatabase::database(m_name, false), projectId, type, false);
}

std::optional<OrderedItems> LibraryReader::liveItems(const QString &projectId, const std::atomic_bool *stop) const
{
    if (!m_open)
        return std::nullopt;
    return ItemRows::readLive(QSqlDatabase::database(m_name, false), projectId, stop);
}

QList<PaperAnalysisIndexRow> LibraryReader::paperAnalysisIndex(const QString &projectId, const QString &kind) const
{
    if (!m_open)
        return {};
    return PaperIndexes::readAnalysisIndex(QSqlDatabase::database(m_name, false), projectId, kind);
}

std::optional<QStringList> LibraryReader::paperIdsHeldTwice(
    const QString &projectId, const std::atomic_bool *stop) const
{
    if (!m_open)
        return std::nullopt;
    return ItemRows::readPaperIdsHeldTwice(QSqlDatabase::database(m_name, false), projectId, stop);
}

std::optional<OrderedItems> LibraryReader::itemsByIds(const QString &projectId, const QStringList &ids) const
{
    if (!m_open)
        return std::nullopt;
    return ItemRows::readByIds(QSqlDatabase::database(m_name, false), projectId, ids);
}

std::optional<QHash<QString, QString>> LibraryReader::projectsOfObjects(const QStringList &ids) const
{
    if (!m_open)
        return std::nullopt;
    bool ok = false;
    QHash<QString, QString> owners = SyncObjectStore::readProjectsOfObjects(QSqlDatabase::database(m_name, false), ids, &ok);
    // Tells a failed read from an empty hash, which means that none of the ids was found.
    if (!ok)
        return std::nullopt;
    return owners;
}

std::optional<OrderedItems> LibraryReader::itemsWithoutAttachment(
    const QString &projectId, const QStringList &onlyIds, const std::atomic_bool *stop) const
{
    if (!m_open)
        return std::nullopt;
    return ItemRows::readWithoutAttachment(QSqlDatabase::database(m_name, false), projectId, onlyIds, stop);
}

std::optional<QHash<QString, QStringList>> LibraryReader::filesOfPapers(
    const QString &projectId, const QStringList &paperIds, const std::atomic_bool *stop) const
{
    if (!m_open)
        return std::nullopt;
    return ItemRows::readFilesOfPapers(QSqlDatabase::database(m_name, false), projectId, paperIds, stop);
}

std::optional<QHash<QString, LocalPdfFiles::File>> LibraryReader::pdfFilesOf(const QString &projectId) const
{
    if (!m_open)
        return std::nullopt;
    // Takes no stop flag, so the caller cannot cut it short.
    return LocalPdfFiles::read(QSqlDatabase::database(m_name, false), projectId);
}
