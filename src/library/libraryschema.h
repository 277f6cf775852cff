#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class LibraryConnection;
class PaperIndexes;
class ProjectAccess;

// Opens a library file and brings it to the layout this program writes. A
// file that cannot be used safely (read-only, not a database, damaged, locked,
// written by a newer program) is refused untouched, and so is one that could
// not be brought to this layout; openError says why. Otherwise every table
// is created where missing, side indexes that a later layout added fill
// themselves once from the stored objects, and the ownership record is read.
class LibrarySchema
{
    Q_DISABLE_COPY_MOVE(LibrarySchema)

public:
    LibrarySchema(LibraryConnection &connection, PaperIndexes &indexes, ProjectAccess &access, const QString &filePath);

    void openFile();

    QString openError() const { return m_openError; }
    bool isReady() const { return m_ready; }
    bool isFtsAvailable() const { return m_ftsAvailable; }
    // Whether full-text documents can be found by object id without a scan.
    bool hasFtsObjectIndex() const { return m_ftsObjIndex; }

private:
    bool checkLayoutVersion(QSqlDatabase &db);
    bool checkIntegrity(QSqlDatabase &db);
    // False when a step failed; failure: the first step's error.
    bool migrate(QSqlError *failure);
    QSqlDatabase connection() const;

    LibraryConnection &m_connection;
    PaperIndexes &m_indexes;
    ProjectAccess &m_access;
    QString m_filePath;
    QString m_openError;
    bool m_ready = false;
    bool m_ftsAvailable = false;
    bool m_ftsObjIndex = false;
};
