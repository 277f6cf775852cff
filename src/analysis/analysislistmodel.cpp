/*
 * Presents the library's papers, joined with their interpretations, as a filtered list. m_rows
 * copies the library model row for row, and m_visible holds, in ascending order, the indexes into
 * m_rows that pass the filters; a view's row is a position in m_visible. Library signals change
 * both at once, while store changes wait for a timer and for the store, and then refresh reads the
 * interpretations again. m_counts is kept as the sum of countsOf over m_rows, so whatever changes
 * a row, its interpretation or its failed mark must adjust it too.
 */
#include "analysislistmodel.h"

#include "analysis/analysisstore.h"
#include "analysis/analysisvocabulary.h"
#include "core/activitymarks.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The first five are states of a paper; the last two are values of the state filter that test the
// item's flags instead of its state.
const QString StateNone = u"none"_s;
const QString StateDone = u"done"_s;
const QString StatePartial = u"partial"_s;
const QString StateFailed = u"failed"_s;
const QString StateInsufficient = u"insufficient"_s;
const QString FilterToRead = u"toRead"_s;
const QString FilterExcluded = u"excluded"_s;

// A value that is not an array gives an empty text.
QString creatorsText(const QJsonValue &value)
{
    QStringList names;
    for (const QJsonValue &v : value.toArray())
        names << v.toString();
    return names.join(u", "_s);
}

// A year may be stored as a number or as text. 2019.0 gives "2019", while a fraction or a number
// outside int gives "0", which also keeps the cast defined; text is passed on as it stands.
QString yearText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        const bool whole = std::isfinite(d) && std::trunc(d) == d && d >= std::numeric_limits<int>::min()
            && d <= std::numeric_limits<int>::max();
        return QString::number(whole ? static_cast<int>(d) : 0);
    }
    return value.toString();
}

} // namespace

// The items come from the library model, which reads them from the store.
AnalysisListModel::AnalysisListModel(
    LibraryDb *, LibraryModel *library, ProjectController *projects, AnalysisStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_projects(projects)
    , m_store(store)
    , m_deepModuleTotal(static_cast<int>(AnalysisVocabulary::deepModuleIds().size()))
{
    // Each store change starts the timer anew, so a burst of changes ends in one refresh,
    // ReloadDelayMs after the last of them.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(ReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &AnalysisListModel::refreshWhenStoreIsReady);
    // With an interval of 0 the notice fires when control is back in the event loop, so a loop
    // over many changed rows announces the counts once.
    m_countsNotice.setSingleShot(true);
    m_countsNotice.setInterval(0);
    connect(&m_countsNotice, &QTimer::timeout, this, [this] {
        // Raised before the signal, so that whoever handles it already reads the new revision.
        ++m_revision;
        Q_EMIT countsChanged();
    });
    connect(m_projects, &ProjectController::currentChanged, this, &AnalysisListModel::onProjectChanged);
    connect(m_store, &AnalysisStore::changed, this, [this] { m_reloadTimer.start(); });
    // A written object is read again at the next refresh, even if its updatedAt compares equal to
    // the one held.
    connect(m_store, &AnalysisStore::objectWritten, this, [this](const QString &id) { m_summaries.remove(id); });
    connect(m_library, &QAbstractItemModel::modelReset, this, &AnalysisListModel::takeLibraryRows);
    connect(m_library, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { libraryRowsInserted(first, last); });
    connect(m_library, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex &, int first, int last) { libraryRowsRemoved(first, last); });
    connect(m_library, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            libraryRowsChanged(topLeft.row(), bottomRight.row());
        });
    // The project id is taken first, so that onProjectChanged can tell a real change from a
    // repeated announcement. The rows appear at once, without interpretations, which follow when
    // the store is ready.
    m_projectId = m_projects->currentId();
    takeLibraryRows();
    refreshWhenStoreIsReady();
}

int AnalysisListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant AnalysisListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= m_visible.size())
        return {};
    // Two steps lead from the view to the paper: with m_visible {0, 3, 7}, the view's row 1 is
    // m_rows[3].
    const Row &row = m_rows.at(m_visible.at(index.row()));
    const auto quick = m_quick.constFind(row.paperId);
    // Interpretations are found by paper id, not by item id; a paper without one shows empty texts
    // in the roles below.
    const bool hasQuick = quick != m_quick.cend();
    switch (role) {
    case ItemIdRole:
        return row.itemId;
    case PaperIdRole:
        return row.paperId;
    case TitleRole: {
        const QString title = row.data.value("title"_L1).toString();
        return title.isEmpty() ? tr("(untitled)") : title;
    }
    case AnalysisStateRole:
        return analysisState(row);
    case StaleRole:
        return false;
    case ErrorRole:
        return m_liveErrors.value(row.itemId);
    case OneLinerRole:
        return hasQuick ? quick->oneLiner : QString();
    case RelevanceRole:
        return hasQuick ? quick->relevance : QString();
    case AdviceRole:
        return hasQuick ? quick->advice : QString();
    case AuthorEmailRole:
        return hasQuick ? quick->authorEmail : QString();
    case MineRole:
        return hasQuick && quick->mine;
    case ToReadRole:
        return row.toRead;
    case ExcludedRole:
        return row.excluded;
    case HasFileRole:
        return row.hasFile();
    case DeepStateRole:
        return deepState(row);
    case CreatorsRole:
        return creatorsText(row.data.value("creators"_L1));
    case YearRole:
        return yearText(row.data.value("year"_L1));
    case PublicationRole:
        return row.data.value("publication"_L1).toString();
    case LocalPathRole:
        return row.data.value("localPath"_L1).toString();
    default:
        return {};
    }
}

QHash<int, QByteArray> AnalysisListModel::roleNames() const
{
    return {
        { ItemIdRole, "itemId" },
        { PaperIdRole, "paperId" },
        { TitleRole, "title" },
        { AnalysisStateRole, "analysisState" },
        { StaleRole, "stale" },
        { ErrorRole, "error" },
        { OneLinerRole, "oneLiner" },
        { RelevanceRole, "relevance" },
        { AdviceRole, "advice" },
        { AuthorEmailRole, "authorEmail" },
        { MineRole, "mine" },
        { ToReadRole, "toRead" },
        { ExcludedRole, "excluded" },
        { HasFileRole, "hasFile" },
        { DeepStateRole, "deepState" },
        { CreatorsRole, "creators" },
        { YearRole, "year" },
        { PublicationRole, "publication" },
        { LocalPathRole, "localPath" },
    };
}

// What a row displays: a live mark, whatever its text, hides the stored state until the mark is
// removed.
QString AnalysisListModel::analysisState(const Row &row) const
{
    const auto live = m_liveStates.constFind(row.itemId);
    if (live != m_liveStates.cend())
        return *live;
    return storedState(row);
}

// What the counts and the state filter go by. Of the live marks only a failure counts; under any
// other mark the paper keeps the state the store gives it, so marking it neither moves it between
// the counts nor filters it out.
QString AnalysisListModel::countedState(const Row &row) const
{
    const auto live = m_liveStates.constFind(row.itemId);
    if (live != m_liveStates.cend() && *live == StateFailed)
        return *live;
    return storedState(row);
}

// A failed paper, whether stored or marked so, is not in the state "none" and is therefore not
// pending; a failure that is only a live mark stops counting once the mark is removed.
bool AnalysisListModel::needsQuick(const Row &row) const
{
    return !row.excluded && row.hasFile() && countedState(row) == StateNone;
}

bool AnalysisListModel::needsCloseReading(const Row &row) const
{
    // A close-reading run passes over a paper whose interpretation found too
    // little text, forced or not.
    const auto quick = m_quick.constFind(row.paperId);
    const bool tooThin = quick != m_quick.cend() && quick->status == StateInsufficient;
    return !row.excluded && row.hasFile() && !tooThin && deepState(row) != StateDone;
}

// Any stored status other than insufficient or failed reads as done.
QString AnalysisListModel::storedState(const Row &row) const
{
    const auto quick = m_quick.constFind(row.paperId);
    if (quick == m_quick.cend())
        return StateNone;
    if (quick->status == StateInsufficient || quick->status == StateFailed)
        return quick->status;
    return StateDone;
}

// Goes by the number of modules held, not by which they are. With a total of 5, none gives "none",
// 3 give "partial" and 5 or more give "done"; a paper not in the hash has 0.
QString AnalysisListModel::deepState(const Row &row) const
{
    const int modules = m_deepModules.value(row.paperId);
    if (modules <= 0)
        return StateNone;
    return modules < m_deepModuleTotal ? StatePartial : StateDone;
}

// This operator, the one below and countsOf must cover the same fields: a field missing from one
// of them would drift away from what recount gives as rows come and go.
AnalysisListModel::Counts &AnalysisListModel::Counts::operator+=(const Counts &other)
{
    interpreted += other.interpreted;
    pending += other.pending;
    pendingWithFile += other.pendingWithFile;
    failed += other.failed;
    excluded += other.excluded;
    toRead += other.toRead;
    deepDone += other.deepDone;
    deepPending += other.deepPending;
    return *this;
}

AnalysisListModel::Counts &AnalysisListModel::Counts::operator-=(const Counts &other)
{
    interpreted -= other.interpreted;
    pending -= other.pending;
    pendingWithFile -= other.pendingWithFile;
    failed -= other.failed;
    excluded -= other.excluded;
    toRead -= other.toRead;
    deepDone -= other.deepDone;
    deepPending -= other.deepPending;
    return *this;
}

// Each field becomes 0 or 1, and one row may count in several: an excluded paper that is done adds
// to both interpreted and excluded. The result depends on the row, m_quick, m_deepModules and
// m_liveStates, so a row must be subtracted before any of these change for it and added back
// afterwards.
AnalysisListModel::Counts AnalysisListModel::countsOf(const Row &row) const
{
    const QString state = countedState(row);
    Counts c;
    // Too little text is a finished result as well, so such a paper is not offered again as
    // pending.
    c.interpreted = state == StateDone || state == StateInsufficient;
    c.pending = !row.excluded && state == StateNone;
    c.pendingWithFile = needsQuick(row);
    c.failed = state == StateFailed;
    c.excluded = row.excluded;
    c.toRead = row.toRead;
    c.deepDone = deepState(row) == StateDone;
    // Narrower than needsCloseReading: only papers marked to read are counted.
    c.deepPending = row.toRead && needsCloseReading(row);
    return c;
}

void AnalysisListModel::recount()
{
    Counts c;
    for (const Row &row : std::as_const(m_rows))
        c += countsOf(row);
    m_counts = c;
}

// As in the other filter setters, filtersChanged goes out while the list still holds the old rows;
// the new ones come with the reset in recomputeVisible.
void AnalysisListModel::setFilterState(const QString &value)
{
    if (value == m_filterState)
        return;
    m_filterState = value;
    Q_EMIT filtersChanged();
    recomputeVisible();
}

void AnalysisListModel::setFilterRelevance(const QString &value)
{
    if (value == m_filterRelevance)
        return;
    m_filterRelevance = value;
    Q_EMIT filtersChanged();
    recomputeVisible();
}

void AnalysisListModel::setFilterAdvice(const QString &value)
{
    if (value == m_filterAdvice)
        return;
    m_filterAdvice = value;
    Q_EMIT filtersChanged();
    recomputeVisible();
}

void AnalysisListModel::setHideExcluded(bool value)
{
    if (value == m_hideExcluded)
        return;
    m_hideExcluded = value;
    Q_EMIT filtersChanged();
    recomputeVisible();
}

QString AnalysisListModel::stateForPaper(const QString &paperId) const
{
    if (paperId.isEmpty())
        return StateNone;
    // Live marks are kept by item id, so the paper is first looked up as an item of the library.
    const int row = rowOfItem(m_library->findByPaperId(paperId));
    if (row >= 0)
        return analysisState(m_rows.at(row));
    return m_quick.contains(paperId) ? StateDone : StateNone;
}

QString AnalysisListModel::relevanceForPaper(const QString &paperId) const
{
    // A paper without an interpretation gives a default summary, and so an empty text.
    return m_quick.value(paperId).relevance;
}

// Fills m_quick or m_deepModules for one kind and adds every summary to read, which becomes the
// next m_summaries. Only new or changed objects have their records fetched, in a single call; the
// rest are copied from m_summaries.
void AnalysisListModel::readSummaries(const QString &kind, QHash<QString, StoredSummary> &read)
{
    const bool deep = kind == "deep"_L1;
    const QList<PaperAnalysisIndexRow> rows = m_store->shownInterpretationRows(kind);
    // Each row's summary already held, or none; the records not summed up
    // yet are read together.
    QList<const StoredSummary *> held;
    // The pointers lead into m_summaries, so that hash must not change before the second loop is
    // done; this is why new summaries go into read.
    held.reserve(rows.size());
    QList<PaperAnalysisIndexRow> unknownRows;
    for (const PaperAnalysisIndexRow &row : rows) {
        const auto known = m_summaries.constFind(row.objectId);
        // An object whose updatedAt differs counts as unknown and is read again.
        const bool isKnown = known != m_summaries.cend() && known->updatedAt == row.updatedAt;
        held.append(isKnown ? &*known : nullptr);
        if (!isKnown)
            unknownRows.append(row);
    }
    const QList<AnalysisRecord> unknownRecords = m_store->interpretationRecords(unknownRows);
    qsizetype next = 0;
    read.reserve(read.size() + rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PaperAnalysisIndexRow &row = rows.at(i);
        StoredSummary summary;
        if (held.at(i)) {
            summary = *held.at(i);
        } else {
            // The records are taken in the order of unknownRows, one for each. With rows A, B, C
            // of which only A is held, B takes record 0 and C record 1.
            const AnalysisRecord &r = unknownRecords.at(next++);
            summary.updatedAt = row.updatedAt;
            summary.usable = !r.result.isEmpty();
            if (deep) {
                summary.deepModules = static_cast<int>(r.result.value("modules"_L1).toObject().size());
            } else {
                summary.quick = QuickSummary { r.status, r.result.value("oneLiner"_L1).toString(),
                    r.result.value("relevance"_L1).toObject().value("level"_L1).toString(),
                    r.result.value("advice"_L1).toObject().value("code"_L1).toString(), r.authorEmail, r.mine };
            }
        }
        // A record with an empty result leaves its paper without an interpretation, but its
        // summary is still kept below, so the next refresh need not read it again.
        if (summary.usable) {
            if (deep)
                m_deepModules.insert(row.paperId, summary.deepModules);
            else
                m_quick.insert(row.paperId, summary.quick);
        }
        read.insert(row.objectId, std::move(summary));
    }
}

// Refreshes within the call, without waiting for the store.
void AnalysisListModel::reload()
{
    // The library resets with every item read again, and so do the rows.
    m_library->reload();
    refresh();
}

AnalysisListModel::Row AnalysisListModel::rowOf(const SyncObject &item)
{
    const QJsonObject &d = item.data;
    // Keys missing from the item give empty texts and false flags.
    return Row { item.id, d, d.value("paperId"_L1).toString(), d.value("toRead"_L1).toBool(),
        d.value("excluded"_L1).toBool() };
}

int AnalysisListModel::rowOfItem(const QString &itemId) const
{
    const qsizetype row = m_library->rowOfItem(itemId);
    // While the library changes it can already hold rows that m_rows has not taken in yet; these
    // count as not listed rather than being read past the end.
    return row < qsizetype(m_rows.size()) ? static_cast<int>(row) : -1;
}

void AnalysisListModel::countsChangedSoon()
{
    m_countsNotice.start();
}

// Gives the place of the row in m_visible, or the place where it would go if it is hidden. With
// {0, 3, 7}, row 3 gives 1, row 4 gives 2 and row 8 gives 3. The binary search needs m_visible in
// ascending order.
qsizetype AnalysisListModel::visiblePosition(int row) const
{
    return std::lower_bound(m_visible.cbegin(), m_visible.cend(), row) - m_visible.cbegin();
}

void AnalysisListModel::takeLibraryRows()
{
    ScopedMark mark("taking the library's papers into the paper list");
    beginResetModel();
    const QList<SyncObject> &items = m_library->items();
    std::deque<Row> rows;
    for (const SyncObject &item : items)
        rows.push_back(rowOf(item));
    // Replaced between the begin and end of the reset, together with m_visible, since the old
    // indexes mean nothing for the new rows.
    m_rows = std::move(rows);
    recount();
    filterRows();
    endResetModel();
    // The counts are announced right here, so a notice still waiting would only repeat them.
    m_countsNotice.stop();
    ++m_revision;
    Q_EMIT countsChanged();
}

void AnalysisListModel::libraryRowsInserted(int first, int last)
{
    const QList<SyncObject> &items = m_library->items();
    const int n = last - first + 1;
    // With m_visible {0, 3, 7} and library rows 2 to 3 inserted, this is 1: the entries 3 and 7
    // become 5 and 9, and if both new rows pass the filters the list ends as {0, 2, 3, 5, 9}.
    const qsizetype at = visiblePosition(first);
    QList<int> shown;
    QList<Row> rows;
    rows.reserve(n);
    for (int i = first; i <= last; ++i) {
        rows.append(rowOf(items.at(i)));
        m_counts += countsOf(rows.last());
        if (passesFilter(rows.last()))
            shown.append(i);
    }
    // The rows after them move down, in the view's rows too.
    for (qsizetype k = at; k < m_visible.size(); ++k)
        m_visible[k] += n;
    // Done after the shift and before beginInsertRows, so that the rows already in the view lead
    // to the same papers when the view is told of the insertion.
    m_rows.insert(m_rows.begin() + first, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    if (!shown.isEmpty()) {
        beginInsertRows({}, int(at), int(at + shown.size() - 1));
        // Makes room with zeros, which the copy overwrites before endInsertRows lets the view read
        // them.
        m_visible.insert(at, shown.size(), 0);
        std::copy(shown.cbegin(), shown.cend(), m_visible.begin() + at);
        endInsertRows();
    }
    countsChangedSoon();
}

// Takes the rows out of the view first, while m_rows still holds them, and only then out of
// m_rows. With m_visible {0, 3, 7} and rows 1 to 3 removed, view row 1 goes and the entry 7
// becomes 4.
void AnalysisListModel::libraryRowsRemoved(int first, int last)
{
    const int n = last - first + 1;
    const qsizetype from = visiblePosition(first);
    const qsizetype to = visiblePosition(last + 1);
    if (to > from) {
        beginRemoveRows({}, int(from), int(to - 1));
        m_visible.remove(from, to - from);
        endRemoveRows();
    }
    // Counted out before the erase, while the rows can still be read.
    for (int i = first; i <= last; ++i)
        m_counts -= countsOf(m_rows.at(i));
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + n);
    // After the removal, from is the position of the first entry behind the removed rows.
    for (qsizetype k = from; k < m_visible.size(); ++k)
        m_visible[k] -= n;
    countsChangedSoon();
}

void AnalysisListModel::libraryRowsChanged(int first, int last)
{
    const QList<SyncObject> &items = m_library->items();
    for (int i = first; i <= last; ++i) {
        Row row = rowOf(items.at(i));
        // A row that compares equal is neither counted again nor repainted.
        if (row == m_rows.at(i))
            continue;
        // The old row is counted out before it is overwritten.
        m_counts -= countsOf(m_rows.at(i));
        m_counts += countsOf(row);
        m_rows[i] = std::move(row);
        // Only this row enters or leaves the view: the others keep their
        // place until the filters apply again.
        const qsizetype at = visiblePosition(i);
        // The position alone does not tell whether the row is shown; the entry found there must be
        // the row itself. A row neither shown before nor passing now needs no signal.
        const bool shown = at < m_visible.size() && m_visible.at(at) == i;
        const bool passes = passesFilter(m_rows.at(i));
        if (shown && passes) {
            Q_EMIT dataChanged(index(int(at)), index(int(at)));
        } else if (shown) {
            beginRemoveRows({}, int(at), int(at));
            m_visible.remove(at);
            endRemoveRows();
        } else if (passes) {
            beginInsertRows({}, int(at), int(at));
            m_visible.insert(at, i);
            endInsertRows();
        }
        countsChangedSoon();
    }
}

void AnalysisListModel::refreshWhenStoreIsReady()
{
    // One wait is enough: the refresh at its end reads whatever the store holds by then.
    if (m_waitingForStore)
        return;
    // Set before the call, since a callback run within it would otherwise find the flag unset and
    // skip the refresh.
    m_waitingForStore = true;
    m_store->whenInterpretationsReady(this, [this] {
        // A reload meanwhile did this refresh.
        if (std::exchange(m_waitingForStore, false))
            refresh();
    });
}

// Reads both kinds of interpretation again, compares them with the former ones, and passes on to
// settle which rows differ. The rows themselves are not read anew.
void AnalysisListModel::refresh()
{
    ScopedMark mark("rebuilding the paper list");
    // This refresh covers the store changes the timer was waiting to handle.
    m_reloadTimer.stop();
    m_waitingForStore = false;
    // Leaves the hash empty for readSummaries to fill, and keeps the old content for the
    // comparison.
    const QHash<QString, QuickSummary> oldQuick = std::exchange(m_quick, {});
    const QHash<QString, int> oldDeep = std::exchange(m_deepModules, {});
    const QString user = m_store->currentUserEmail();
    // The summaries hold whether a record is the user's own, so those made for another user cannot
    // be reused.
    if (user != m_summariesUser) {
        m_summaries.clear();
        m_summariesUser = user;
    }
    QHash<QString, StoredSummary> read;
    readSummaries(u"quick"_s, read);
    readSummaries(u"deep"_s, read);
    m_summaries = std::move(read); // objects no longer shown are let go
    // No paper's interpretation changed (the end of each cycle of a pull of
    // papers): no row shows or counts otherwise, and a walk over a million
    // rows would hold the window.
    if (m_quick == oldQuick && m_deepModules == oldDeep)
        return;

    // Only the rows whose interpretation changed are repainted. Any row's
    // interpretation may have changed: the counts are made again in the same
    // pass.
    QList<bool> changed(m_rows.size(), false);
    Counts counts;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QString &paper = m_rows.at(i).paperId;
        const auto now = m_quick.constFind(paper);
        const auto before = oldQuick.constFind(paper);
        // A row changed if its paper gained or lost an interpretation, if the two differ, or if
        // the number of modules differs.
        changed[i] = (now == m_quick.cend()) != (before == oldQuick.cend())
            || (now != m_quick.cend() && *now != *before) || m_deepModules.value(paper) != oldDeep.value(paper);
        counts += countsOf(m_rows.at(i));
    }
    m_counts = counts;
    settle(changed);
}

// Applies the filters to every row and brings the view there with as few signals as it can. The
// argument has one entry for each row of m_rows, not of the view, and says which rows to repaint.
void AnalysisListModel::settle(const QList<bool> &changed)
{
    QList<int> target;
    {
        ScopedMark filtering("filtering the paper list");
        for (int i = 0; i < int(m_rows.size()); ++i) {
            if (passesFilter(m_rows.at(i)))
                target.append(i);
        }
    }
    if (!moveToVisible(target)) {
        // A reset makes the view read every row again, so the changed ones need no signal of their
        // own.
        beginResetModel();
        m_visible = target;
        endResetModel();
    } else {
        for (int k = 0; k < m_visible.size();) {
            if (!changed.at(m_visible.at(k))) {
                ++k;
                continue;
            }
            // Neighbouring changed rows share one signal: view rows 2, 3, 4 and 8 give the ranges
            // 2 to 4 and 8 to 8.
            int last = k;
            while (last + 1 < m_visible.size() && changed.at(m_visible.at(last + 1)))
                ++last;
            Q_EMIT dataChanged(index(k), index(last));
            k = last + 1;
        }
    }
    m_countsNotice.stop();
    ++m_revision;
    Q_EMIT countsChanged();
}

// Turns m_visible into target by removing and inserting runs. The first pass only counts them, so
// a false return leaves m_visible untouched and the caller can reset instead. From {0, 1, 2, 5} to
// {0, 2, 3, 4, 5} there are two runs: 1 goes out, and 3 and 4 come in.
bool AnalysisListModel::moveToVisible(const QList<int> &target)
{
    // Both lists ascend through the same rows; a run is a stretch of rows
    // only one of them holds.
    constexpr int MostRuns = 64;
    int runs = 0;
    for (qsizetype i = 0, j = 0; i < m_visible.size() || j < target.size();) {
        if (i < m_visible.size() && j < target.size() && m_visible.at(i) == target.at(j)) {
            ++i;
            ++j;
            continue;
        }
        const bool removing = i < m_visible.size() && (j == target.size() || m_visible.at(i) < target.at(j));
        if (removing) {
            while (i < m_visible.size() && (j == target.size() || m_visible.at(i) < target.at(j)))
                ++i;
        } else {
            while (j < target.size() && (i == m_visible.size() || target.at(j) < m_visible.at(i)))
                ++j;
        }
        // 64 runs are still carried out; the 65th gives up.
        if (++runs > MostRuns)
            return false;
    }

    // m_visible is changed in place, so its position i is also the view's row.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < m_visible.size() || j < target.size()) {
        if (i < m_visible.size() && j < target.size() && m_visible.at(i) == target.at(j)) {
            ++i;
            ++j;
            continue;
        }
        if (i < m_visible.size() && (j == target.size() || m_visible.at(i) < target.at(j))) {
            qsizetype end = i;
            while (end < m_visible.size() && (j == target.size() || m_visible.at(end) < target.at(j)))
                ++end;
            beginRemoveRows({}, int(i), int(end - 1));
            // The position i stays as it is, because the entry behind the removed run has moved up
            // to it.
            m_visible.remove(i, end - i);
            endRemoveRows();
            continue;
        }
        qsizetype end = j;
        while (end < target.size() && (i == m_visible.size() || target.at(end) < m_visible.at(i)))
            ++end;
        // In the example above i is 2, j is 2 and end is 4 here, so view rows 2 to 3 are
        // announced.
        beginInsertRows({}, int(i), int(i + end - j - 1));
        m_visible = m_visible.first(i) + target.mid(j, end - j) + m_visible.sliced(i);
        endInsertRows();
        i += end - j;
        j = end;
    }
    return true;
}

// A row must pass every filter that is set; an empty filter passes all rows. Hiding excluded
// papers comes first, so together with the "excluded" filter it leaves the list empty.
bool AnalysisListModel::passesFilter(const Row &row) const
{
    if (m_hideExcluded && row.excluded)
        return false;
    if (!m_filterState.isEmpty()) {
        if (m_filterState == FilterToRead) {
            if (!row.toRead)
                return false;
        } else if (m_filterState == FilterExcluded) {
            if (!row.excluded)
                return false;
        } else if (countedState(row) != m_filterState) {
            return false;
        }
    }
    if (m_filterRelevance.isEmpty() && m_filterAdvice.isEmpty())
        return true;
    const auto quick = m_quick.constFind(row.paperId);
    // A paper without an interpretation has neither relevance nor advice, so it fails as soon as
    // one of these filters is set.
    if (quick == m_quick.cend())
        return false;
    if (!m_filterRelevance.isEmpty() && quick->relevance != m_filterRelevance)
        return false;
    return m_filterAdvice.isEmpty() || quick->advice == m_filterAdvice;
}

// Sends no signals, so it must run within a model reset. Walking the rows in order keeps m_visible
// ascending, as visiblePosition and moveToVisible need it.
void AnalysisListModel::filterRows()
{
    m_visible.clear();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (passesFilter(m_rows.at(i)))
            m_visible.append(i);
    }
}

void AnalysisListModel::recomputeVisible()
{
    {
        ScopedMark mark("filtering the paper list");
        beginResetModel();
        filterRows();
        endResetModel();
    }
    m_countsNotice.stop();
    ++m_revision;
    Q_EMIT countsChanged();
}

QStringList AnalysisListModel::visibleItemIds() const
{
    QStringList ids;
    ids.reserve(m_visible.size());
    for (int i : m_visible)
        ids << m_rows.at(i).itemId;
    return ids;
}

// Goes over all rows, including those the filters hide.
QStringList AnalysisListModel::pendingItemIds() const
{
    QStringList ids;
    for (const Row &r : m_rows) {
        if (needsQuick(r))
            ids << r.itemId;
    }
    return ids;
}

QStringList AnalysisListModel::pendingAmong(const QStringList &itemIds) const
{
    return rowsAmong(itemIds, &AnalysisListModel::needsQuick);
}

QStringList AnalysisListModel::excludedItemIds() const
{
    QStringList ids;
    for (const Row &r : m_rows) {
        if (r.excluded)
            ids << r.itemId;
    }
    return ids;
}

QStringList AnalysisListModel::toReadItemIds() const
{
    QStringList ids;
    for (const Row &r : m_rows) {
        // Unlike deepPendingAmong, this keeps papers whose close reading is already done.
        if (r.toRead && !r.excluded && r.hasFile())
            ids << r.itemId;
    }
    return ids;
}

QStringList AnalysisListModel::deepPendingAmong(const QStringList &itemIds) const
{
    return rowsAmong(itemIds, &AnalysisListModel::needsCloseReading);
}

// Keeps the ids whose row passes the given test. They come back in the list's order, each once,
// and ids not listed are dropped: ids of rows 7, 2 and 7 give those of rows 2 and 7.
QStringList AnalysisListModel::rowsAmong(const QStringList &itemIds, bool (AnalysisListModel::*takes)(const Row &) const) const
{
    QList<int> rows;
    for (const QString &id : itemIds) {
        if (const int row = rowOfItem(id); row >= 0)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList ids;
    for (int i : std::as_const(rows)) {
        const Row &r = m_rows.at(i);
        if ((this->*takes)(r))
            ids << r.itemId;
    }
    return ids;
}

void AnalysisListModel::setToRead(const QString &itemId, bool on)
{
    writeFlag({ itemId }, u"toRead"_s, on);
}

void AnalysisListModel::setExcluded(const QString &itemId, bool on)
{
    writeFlag({ itemId }, u"excluded"_s, on);
}

void AnalysisListModel::applyToRead(const QStringList &itemIds, bool on)
{
    writeFlag(itemIds, u"toRead"_s, on);
}

void AnalysisListModel::applyExcluded(const QStringList &itemIds, bool on)
{
    writeFlag(itemIds, u"excluded"_s, on);
}

// Without the right to write, the items stay as they are, but the filters are still applied and
// the counts announced.
void AnalysisListModel::writeFlag(const QStringList &itemIds, const QString &key, bool on)
{
    // The flags travel with the item to every member: a viewer's write would
    // only sit in the store as a change the server refuses.
    if (m_projects->canWrite())
        m_library->updateItems(itemIds, { { key, on } });
    // The written rows changed as the library's did; every row meets the
    // filters again, as after a reload.
    settle(QList<bool>(m_rows.size(), false));
}

// Sets or, with an empty text, removes an item's mark and its error, each on its own. A mark for
// an item not listed is kept and counts once its row comes in.
void AnalysisListModel::setLiveState(const QString &itemId, const QString &state, const QString &error)
{
    const int row = rowOfItem(itemId);
    // A mark of an item not listed counts nowhere.
    const Row *marked = row >= 0 ? &m_rows.at(row) : nullptr;
    // The row is counted out under its old mark and in again under the new one, because countsOf
    // reads m_liveStates. A pending paper marked as failed thus moves from pending to failed.
    if (marked)
        m_counts -= countsOf(*marked);
    if (state.isEmpty())
        m_liveStates.remove(itemId);
    else
        m_liveStates.insert(itemId, state);
    if (error.isEmpty())
        m_liveErrors.remove(itemId);
    else
        m_liveErrors.insert(itemId, error);
    if (marked)
        m_counts += countsOf(*marked);

    if (marked) {
        const auto at = std::lower_bound(m_visible.cbegin(), m_visible.cend(), row);
        // Only a row in the view is repainted. The filters are not applied here, so the row keeps
        // its place until the next settle or reset.
        if (at != m_visible.cend() && *at == row) {
            const QModelIndex i = index(static_cast<int>(at - m_visible.cbegin()));
            Q_EMIT dataChanged(i, i, { AnalysisStateRole, ErrorRole });
        }
    }
    Q_EMIT countsChanged();
}

void AnalysisListModel::onProjectChanged()
{
    // The project list re-announces the same project when it refreshes; a
    // running batch's marks belong to the project and stay until it changes.
    const QString projectId = m_projects->currentId();
    if (projectId != m_projectId) {
        m_projectId = projectId;
        m_liveStates.clear();
        m_liveErrors.clear();
        // A paper has the same id in every project: the other project's
        // interpretations must not mark it while this one's are read.
        m_quick.clear();
        m_deepModules.clear();
        // The marks and interpretations that the counts rested on are gone, so they are made again
        // before recomputeVisible announces them.
        recount();
        recomputeVisible();
    }
    // The papers follow from the library model, which reads them anew; the
    // interpretations of another project are read on a worker too.
    refreshWhenStoreIsReady();
}
