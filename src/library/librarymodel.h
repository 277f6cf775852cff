#pragma once

#include "library/libraryrecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QThreadPool>
#include <QVariantMap>

class LibraryDb;
class ProjectController;
class SyncEngine;

// The current project's papers: one row per live "item" object, in the
// store's order. The one place that adds, changes and removes items; every
// write goes through the sync engine and reloads the whole list.
class LibraryModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        CreatorsRole,
        YearRole,
        PublicationRole,
        ItemTypeRole,
        PaperIdRole,
        LocalPathRole,
        DoiRole,
        ArxivIdRole,
    };
    Q_ENUM(Role)

    LibraryModel(LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    // The live items as read at the last reload, and the project they are of:
    // what a list built over the same items takes instead of reading them again.
    const QList<SyncObject> &items() const { return m_rows; }
    QString itemsProjectId() const { return m_rowsProjectId; }
    // The project whose items the list holds and into which it writes.
    QString currentProjectId() const;

    Q_INVOKABLE void reload();
    // Adds a paper to the current project and answers its item id. A paper
    // already in the project is not added again: the answer is the existing
    // item. Empty when there is no current project.
    Q_INVOKABLE QString addPaper(const QString &title, const QString &paperId, const QString &localPath);
    Q_INVOKABLE QString findByPaperId(const QString &paperId) const;
    // The recorded file of the paper as a local path (a stored file URL is
    // turned into its path), so that it compares with file paths.
    Q_INVOKABLE QString localPathForPaperId(const QString &paperId) const;
    Q_INVOKABLE QVariantMap itemFields(const QString &itemId) const;
    // Sets the given keys of the item's data; true when the item was found in
    // the current project and written.
    Q_INVOKABLE bool updateItem(const QString &itemId, const QVariantMap &fields);
    // Sets the same keys on each item in one transaction and reloads once:
    // a flag set on thousands of papers must not reload the list each time.
    // Answers how many items were found and written.
    int updateItems(const QStringList &itemIds, const QVariantMap &fields);
    Q_INVOKABLE void removeItem(const QString &itemId);
    // Whether the item is one of the listed (live) items.
    bool hasItem(const QString &itemId) const;

    // A stored "localPath" (a local-file URL text or a plain path) as a clean
    // local path; empty for an empty text or a URL that names no local file.
    static QString toLocalPath(const QString &stored);

Q_SIGNALS:
    void countChanged();

private:
    const SyncObject *findRow(const QString &paperId, const QString &localPath) const;
    // Where the rows are found by paper id and by file: a scan of every row
    // at each added paper made a long import slower with every write. The
    // first row of each paper id; of each file, among all rows and among
    // the rows without a paper id.
    struct RowIndex
    {
        QHash<QString, qsizetype> ofPaper;
        QHash<QString, qsizetype> ofFile;
        QHash<QString, qsizetype> ofFileWithoutPaper;

        void add(const SyncObject &object, qsizetype row);
        static RowIndex of(const QList<SyncObject> &rows);
    };
    // Reads the items on a worker thread and then shows them, unless the
    // list was read again meanwhile: a sync that brought thousands of papers
    // held the window while they were read.
    void reloadInBackground();
    void showRows(const QString &projectId, QList<SyncObject> rows, RowIndex index, quint64 writeCount);

    LibraryDb *m_db;
    ProjectController *m_projects;
    SyncEngine *m_sync;
    QList<SyncObject> m_rows;
    QString m_rowsProjectId;
    RowIndex m_index;
    quint64 m_rowsWriteCount = 0; // LibraryDb::itemWriteCount() when the rows were read
    quint64 m_reloads = 0; // numbers the reads, so that a late one is dropped
    // Last, so that it goes first: a read under way is waited for while the
    // list is still whole.
    QThreadPool m_reader;
};
