#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The one named SQLite connection of a library store, and what every part of
// the store shares through it: whether the file may be used at all, the count
// of writes that tells readers to read again, and the transaction that groups
// many writes into one.
class LibraryConnection
{
    Q_DISABLE_COPY_MOVE(LibraryConnection)

public:
    LibraryConnection();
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

    bool beginBatch();
    bool commitBatch();
    void rollbackBatch();

private:
    QString m_name;
    bool m_usable = false;
    quint64 m_writes = 0;
};

namespace LibrarySql {

// Binds the values in order and runs the prepared statement.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values = {});

} // namespace LibrarySql
