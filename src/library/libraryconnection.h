#pragma once

#include "library/changelog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

struct sqlite3;

// The one named SQLite connection of a library store, and what every part of
// the store shares through it: whether the file may be used at all, the count
// of writes that tells readers to read again, and the transaction that groups
// many writes into one.
class LibraryConnection
{
    Q_DISABLE_COPY_MOVE(LibraryConnection)

public:
    // baseName: the name the connection takes, with a number added when
    // another store of the process holds it already.
    explicit LibraryConnection(const char *baseName = "vellora-library");
    // Closes the connection and frees its name for a later store of the same
    // process; the statements prepared on it must be gone by then.
    ~LibraryConnection();

    QString name() const { return m_name; }
    // The connection, opened again when it was closed; invalid until the
    // file was added under name().
    QSqlDatabase database() const;

    // False while the file is refused: every part then answers empty
    // without touching it.
    bool isUsable() const { return m_usable; }
    void setUsable(bool usable) { m_usable = usable; }

    // Counts the calls that may change what a read answers.
    quint64 writeCount() const { return m_writes; }
    void noteWrite() { ++m_writes; }

    // Whether the latest write that failed on this connection found the file
    // held by another writer (rather than full or not writable).
    bool lastFailureWasBusy() const { return m_lastFailureBusy; }
    void noteFailure(const QSqlError &error) const;

    // The item objects written, removed or hidden since a mark: a list of the
    // items read at one mark reads only those again. Empty when the log no
    // longer reaches back that far, or when something else may have changed
    // the items (see below): then everything must be read again.
    quint64 itemChangeMark() const { return m_itemLog.mark(); }
    std::optional<QStringList> itemChangesSince(quint64 mark) const { return m_itemLog.since(mark); }
    void noteItemWrite(const QString &objectId) { m_itemLog.note(objectId); }

    // The objects whose interpretation-index row was written or removed: a
    // reader that holds the rows as of one mark asks which changed since,
    // and reads only those again. Empty when the log no longer reaches back
    // that far, or when something else changed what the index shows (a
    // rolled-back batch, a purge, another session user): then everything
    // must be read again.
    quint64 analysisIndexMark() const { return m_analysisLog.mark(); }
    std::optional<QStringList> analysisIndexChangesSince(quint64 mark) const { return m_analysisLog.since(mark); }
    void noteAnalysisIndexChange(const QString &objectId) { m_analysisLog.note(objectId); }
    // Forgets the item changes too.
    void forgetAnalysisIndexChanges();

    bool beginBatch();
    bool commitBatch();
    void rollbackBatch();

private:
    QString m_name;
    bool m_usable = false;
    quint64 m_writes = 0;
    mutable bool m_lastFailureBusy = false;
    // A reader this far behind reads everything again anyway. The item log
    // reaches further: a pull's slices are taken in between event-loop turns.
    ChangeLog m_analysisLog { 4096 };
    ChangeLog m_itemLog { 8192 };
};

namespace LibrarySql {

// Binds the values in order and runs the prepared statement.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {});

// Starts a transaction that holds the write lock from its first statement.
// The file has two writers (the window's connection and the store's
// worker): a transaction that read first and then writes after the other
// one committed would fail at once instead of waiting its turn. On failure
// nothing may be written: the statements would run outside a transaction.
bool beginWrite(const QSqlDatabase &db, QSqlError *error = nullptr);

// The error is the file being held by another writer (SQLITE_BUSY or
// SQLITE_LOCKED), not a full or unwritable disk.
bool isBusy(const QSqlError &error);

// The SQLite handle under a connection of the QSQLITE driver; null for any
// other.
sqlite3 *handle(const QSqlDatabase &db);

} // namespace LibrarySql
