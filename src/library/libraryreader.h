#pragma once

#include "library/itemrows.h"
#include "library/libraryrecords.h"
#include "library/localpdffiles.h"

#include <QHash>
#include <QList>
#include <QString>

// A read-only connection of its own to a library file, for reads too long
// for the window's thread: the file is in write-ahead-log mode, so it reads
// what was committed while the store goes on writing. It is opened, used and
// closed on the one thread that made it. All its reads see the file as it
// was at the first of them: they run in one read transaction.
//
// It does not ask who may read a project: the caller asks the store
// (LibraryDb::isProjectClaimedBySession) before handing it one.
class LibraryReader
{
    Q_DISABLE_COPY_MOVE(LibraryReader)

public:
    explicit LibraryReader(const QString &filePath);
    ~LibraryReader();

    bool isOpen() const { return m_open; }

    // The project's live objects of one type.
    QList<SyncObject> objectsOfType(const QString &projectId, const QString &type) const;
    // The project's live items, with their places in the store's order;
    // once `stop` is set, no more of them. No answer when the read failed,
    // even part-way (ItemRows::readLive).
    std::optional<OrderedItems> liveItems(const QString &projectId, const std::atomic_bool *stop = nullptr) const;
    // The project's interpretation index rows of one kind, newest first.
    QList<PaperAnalysisIndexRow> paperAnalysisIndex(const QString &projectId, const QString &kind) const;
    // The project's items of those ids, live or removed (ItemRows::readByIds).
    std::optional<OrderedItems> itemsByIds(const QString &projectId, const QStringList &ids) const;
    // The project of each of the objects stored, whatever the project;
    // nothing when the file could not be read.
    std::optional<QHash<QString, QString>> projectsOfObjects(const QStringList &ids) const;
    // The paper ids that more than one live item of the project names
    // (ItemRows::paperIdsHeldTwice); nothing once `stop` is set.
    std::optional<QStringList> paperIdsHeldTwice(const QString &projectId, const std::atomic_bool *stop) const;

    // The project's live items whose PDF the project has no record of, of
    // the given ids only when some are given (ItemRows::withoutAttachment);
    // nothing once `stop` is set.
    std::optional<OrderedItems> itemsWithoutAttachment(
        const QString &projectId, const QStringList &onlyIds, const std::atomic_bool *stop) const;
    // The stored files of the items that name each of the papers
    // (ItemRows::filesOfPapers); nothing once `stop` is set.
    std::optional<QHash<QString, QStringList>> filesOfPapers(
        const QString &projectId, const QStringList &paperIds, const std::atomic_bool *stop) const;
    // Where this computer keeps the PDFs of the project's items
    // (LocalPdfFiles::of): all of them.
    std::optional<QHash<QString, LocalPdfFiles::File>> pdfFilesOf(const QString &projectId) const;

private:
    QString m_name;
    bool m_open = false;
};
