#pragma once

#include "library/librarypart.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Where this computer keeps the PDF of an item it added (or was pointed at),
// and a refusal for good of its upload: facts of this computer alone, never
// shared. A paper that has no PDF in the project is said to be waiting for
// this computer only when a row here says this computer has it to send.
class LocalPdfFiles : LibraryPart
{
    Q_DISABLE_COPY_MOVE(LocalPdfFiles)

public:
    struct File
    {
        // As it was given: a local path or a local-file URL text.
        QString path;
        // The HTTP status of a refusal for good; 0 when none stands.
        int refusedStatus = 0;
        // What must change for the upload to be tried again (the file, the
        // role, the program's version), in the words of the one who refused.
        QString refusedUnless;
    };

    LocalPdfFiles(LibraryConnection &connection, const ProjectAccess &access);

    // This computer keeps the item's PDF at that path; a refusal of an
    // earlier file is forgotten. False when the file could not be written.
    bool keep(const QString &projectId, const QString &itemId, const QString &path);
    // The upload of the item's file was refused for good.
    bool refuse(
        const QString &projectId, const QString &itemId, const QString &path, int status, const QString &refusedUnless);
    // The rows of the project, by item id: those of the given items, or
    // all when none is given. No answer, logged, when the read failed.
    std::optional<QHash<QString, File>> of(const QString &projectId, const QStringList &itemIds = {}) const;
    // The same, read on the given connection without asking who may read
    // the project: the caller has asked.
    static std::optional<QHash<QString, File>> read(
        const QSqlDatabase &db, const QString &projectId, const QStringList &itemIds = {});
};
