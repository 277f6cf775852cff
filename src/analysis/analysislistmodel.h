#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>

class AnalysisStore;
struct SyncObject;
class LibraryDb;
class LibraryModel;
class ProjectController;

// The current project's papers with what the project knows about reading
// them: the state of each paper's quick interpretation and close reading, the
// gist of its interpretation, and the reader's two flags on the item (starred
// for a close read, set aside). The rows QML sees are the ones that pass the
// filters; counts and the batch questions always look at every row.
//
// Its papers are the library model's items, row for row, and follow that
// model's signals: an item written, removed or added changes only its own
// row here too. Reading every item again after each change held the window
// for as long as the library is large.
class AnalysisListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int totalPapers READ totalPapers NOTIFY countsChanged)
    Q_PROPERTY(int interpretedCount READ interpretedCount NOTIFY countsChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY countsChanged)
    // The unread papers a batch can start: those with a PDF (pendingItemIds).
    Q_PROPERTY(int pendingWithFileCount READ pendingWithFileCount NOTIFY countsChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY countsChanged)
    Q_PROPERTY(int excludedCount READ excludedCount NOTIFY countsChanged)
    Q_PROPERTY(int toReadCount READ toReadCount NOTIFY countsChanged)
    Q_PROPERTY(int deepDoneCount READ deepDoneCount NOTIFY countsChanged)
    Q_PROPERTY(int deepPendingCount READ deepPendingCount NOTIFY countsChanged)
    Q_PROPERTY(int revision READ revision NOTIFY countsChanged)
    Q_PROPERTY(QString filterState READ filterState WRITE setFilterState NOTIFY filtersChanged)
    Q_PROPERTY(QString filterRelevance READ filterRelevance WRITE setFilterRelevance NOTIFY filtersChanged)
    Q_PROPERTY(QString filterAdvice READ filterAdvice WRITE setFilterAdvice NOTIFY filtersChanged)
    Q_PROPERTY(bool hideExcluded READ hideExcluded WRITE setHideExcluded NOTIFY filtersChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        PaperIdRole,
        TitleRole,
        AnalysisStateRole,
        StaleRole,
        ErrorRole,
        OneLinerRole,
        RelevanceRole,
        AdviceRole,
        AuthorEmailRole,
        MineRole,
        ToReadRole,
        ExcludedRole,
        HasFileRole,
        DeepStateRole,
        CreatorsRole,
        YearRole,
        PublicationRole,
        LocalPathRole,
    };
    Q_ENUM(Role)

    // Store changes arriving closer together than this cost one reload.
    static constexpr int ReloadDelayMs = 250;

    AnalysisListModel(LibraryDb *db, LibraryModel *library, ProjectController *projects, AnalysisStore *store,
        QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_visible.size()); }
    int totalPapers() const { return static_cast<int>(m_rows.size()); }
    int interpretedCount() const { return m_counts.interpreted; }
    int pendingCount() const { return m_counts.pending; }
    int pendingWithFileCount() const { return m_counts.pendingWithFile; }
    int failedCount() const { return m_counts.failed; }
    int excludedCount() const { return m_counts.excluded; }
    int toReadCount() const { return m_counts.toRead; }
    int deepDoneCount() const { return m_counts.deepDone; }
    int deepPendingCount() const { return m_counts.deepPending; }
    int revision() const { return m_revision; }

    QString filterState() const { return m_filterState; }
    void setFilterState(const QString &value);
    QString filterRelevance() const { return m_filterRelevance; }
    void setFilterRelevance(const QString &value);
    QString filterAdvice() const { return m_filterAdvice; }
    void setFilterAdvice(const QString &value);
    bool hideExcluded() const { return m_hideExcluded; }
    void setHideExcluded(bool value);

    Q_INVOKABLE QString stateForPaper(const QString &paperId) const;
    Q_INVOKABLE QString relevanceForPaper(const QString &paperId) const;
    Q_INVOKABLE void reload();
    Q_INVOKABLE QStringList visibleItemIds() const;
    // Papers that still need a quick interpretation and can get one. A run
    // over them takes up every one: the batch actions count, start and mark
    // exactly these.
    Q_INVOKABLE QStringList pendingItemIds() const;
    // Of the given items, those that still need a quick interpretation and
    // can get one, in row order.
    Q_INVOKABLE QStringList pendingAmong(const QStringList &itemIds) const;
    Q_INVOKABLE QStringList toReadItemIds() const;
    Q_INVOKABLE QStringList excludedItemIds() const;
    // Of the given items, those that can and still need to be close-read, in
    // row order: a close-reading run over them passes none over.
    Q_INVOKABLE QStringList deepPendingAmong(const QStringList &itemIds) const;
    Q_INVOKABLE void setToRead(const QString &itemId, bool on);
    Q_INVOKABLE void setExcluded(const QString &itemId, bool on);
    Q_INVOKABLE void applyToRead(const QStringList &itemIds, bool on);
    Q_INVOKABLE void applyExcluded(const QStringList &itemIds, bool on);

    // What a batch run is doing with an item ("queued", "running", "failed"),
    // shown in place of the stored state until cleared with an empty state.
    // Only the item's row is repainted: the filters are not applied again.
    void setLiveState(const QString &itemId, const QString &state, const QString &error);
    QString liveState(const QString &itemId) const { return m_liveStates.value(itemId); }

Q_SIGNALS:
    void countsChanged();
    void filtersChanged();

private:
    // One library item; what only a painted row shows is read from its data
    // when asked.
    struct Row
    {
        QString itemId;
        QJsonObject data;
        QString paperId;
        bool toRead = false;
        bool excluded = false;
        bool hasFile() const { return !paperId.isEmpty(); }
        bool operator==(const Row &) const = default;
    };
    // Told below how a row moves in memory.
    template<typename> friend class QTypeInfo;
    // The parts of a stored quick interpretation the rows show.
    struct QuickSummary
    {
        QString status;
        QString oneLiner;
        QString relevance;
        QString advice;
        QString authorEmail;
        bool mine = false;
        bool operator==(const QuickSummary &) const = default;
    };

    // What a row shows: a batch run's mark while it has one, else what is stored.
    QString analysisState(const Row &row) const;
    QString storedState(const Row &row) const;
    // What a row counts as in the counts, the filters and the batch offers:
    // what is stored, or a batch run's failure. Queued or being worked on,
    // a paper is still what it was until its result is stored.
    QString countedState(const Row &row) const;
    bool needsQuick(const Row &row) const;
    bool needsCloseReading(const Row &row) const;
    QStringList rowsAmong(const QStringList &itemIds, bool (AnalysisListModel::*takes)(const Row &) const) const;
    QString deepState(const Row &row) const;
    bool passesFilter(const Row &row) const;
    // The visible rows are rebuilt inside one model reset.
    void recomputeVisible();
    // The rows that pass the filters, in row order, without telling views.
    void filterRows();
    void writeFlag(const QStringList &itemIds, const QString &key, bool on);
    void onProjectChanged();

    // The counts over all rows, kept up to date as rows come, change and go:
    // the pane reads them at every change a pull brings, and a walk over a
    // million rows at each read held the window for seconds.
    struct Counts
    {
        int interpreted = 0;
        int pending = 0;
        int pendingWithFile = 0;
        int failed = 0;
        int excluded = 0;
        int toRead = 0;
        int deepDone = 0;
        int deepPending = 0;
        Counts &operator+=(const Counts &other);
        Counts &operator-=(const Counts &other);
    };
    // What one row adds to the counts, as the interpretations and live
    // states now stand.
    Counts countsOf(const Row &row) const;
    // The counts worked out over every row again, once the interpretations
    // or the live states of many rows changed.
    void recount();

    // What the rows show of one stored interpretation, kept until the object
    // changes: decoding every interpretation of a large project again after
    // each store change held the window for half a second.
    struct StoredSummary
    {
        QString updatedAt;
        bool usable = false; // false when the result is gone or does not decode
        QuickSummary quick;
        int deepModules = 0;
    };
    // Fills the rows' summaries of that kind from the shown interpretations,
    // decoding only objects not already read; what it read lands in read.
    void readSummaries(const QString &kind, QHash<QString, StoredSummary> &read);
    // Reads the shown interpretations again, then updates in place the rows
    // whose interpretation changed.
    void refresh();
    // The same once the store holds the project's interpretations: those of
    // a project not read yet are read off the window's thread first.
    void refreshWhenStoreIsReady();
    // Applies the filters to every row again: rows that now pass or fail
    // them enter or leave one run at a time, and the changed rows that stay
    // are repainted.
    void settle(const QList<bool> &changed);
    static Row rowOf(const SyncObject &item);
    // Following the library model's rows.
    void takeLibraryRows();
    void libraryRowsInserted(int first, int last);
    void libraryRowsRemoved(int first, int last);
    void libraryRowsChanged(int first, int last);
    // Moves the view from the visible rows it has to the ones now passing
    // the filters, removing and inserting runs of rows; false when that would
    // take more steps than a reset.
    bool moveToVisible(const QList<int> &target);
    // The position of the row among the visible ones, or where it would go.
    qsizetype visiblePosition(int row) const;
    // The counts are told once the changes of this event-loop turn are in.
    void countsChangedSoon();
    // The row of the item, found through the library model's index: the
    // rows are its rows. -1 when the item is not listed.
    int rowOfItem(const QString &itemId) const;

    LibraryModel *m_library;
    ProjectController *m_projects;
    AnalysisStore *m_store;

    // As the library model's rows. In blocks: a list of a million rows that
    // grew by copying itself whole held the window at each growth.
    std::deque<Row> m_rows;
    QList<int> m_visible; // ascending indices into m_rows
    QHash<QString, QuickSummary> m_quick; // paper id -> its quick interpretation
    QHash<QString, int> m_deepModules; // paper id -> stored close-reading modules
    QHash<QString, QString> m_liveStates; // item id -> state
    QHash<QString, QString> m_liveErrors; // item id -> error
    QHash<QString, StoredSummary> m_summaries; // object id -> what was read of it
    QString m_summariesUser; // whose "mine" the summaries carry
    QString m_projectId; // whose live states are held
    bool m_waitingForStore = false; // a refresh waits for the store's read

    QString m_filterState;
    QString m_filterRelevance;
    QString m_filterAdvice;
    bool m_hideExcluded = true;
    int m_revision = 0;
    int m_deepModuleTotal = 0;
    Counts m_counts;

    QTimer m_reloadTimer;
    QTimer m_countsNotice;
};

// Moved as bytes, as its members are: the list of a million rows grows by a
// reallocation, not by copying each row while the window waits.
Q_DECLARE_TYPEINFO(AnalysisListModel::Row, Q_RELOCATABLE_TYPE);
