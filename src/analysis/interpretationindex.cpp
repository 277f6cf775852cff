/*
 * Keeps one index per kind in m_kinds and serves it through of(), which compares the stored mark
 * with the database's and then returns the index as it is, patches the changed rows or reads it
 * whole. made() and chooseShownRow() both pick a paper's row through shownRowOf() and keep the
 * shown list in shownBefore() order, so a patched index comes out like a rebuilt one. adopt() puts
 * in an index made elsewhere, and the next of() catches up from its mark.
 */
#include "interpretationindex.h"

#include "analysis/analysisids.h"
#include "core/activitymarks.h"
#include "library/librarydb.h"

#include <algorithm>

namespace {

// The order of the rows shown: by title ignoring case, then exactly, then by
// paper id, so that lists and reports come out the same on every run.
bool shownBefore(const PaperAnalysisIndexRow &a, const PaperAnalysisIndexRow &b)
{
    // "Alpha" and "alpha" are equal here and told apart by the next comparison; the paper id
    // settles identical titles, so rows of two papers never tie.
    if (const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive))
        return byTitle < 0;
    if (const int exact = a.title.compare(b.title))
        return exact < 0;
    return a.paperId < b.paperId;
}

} // namespace

InterpretationIndex::InterpretationIndex(RebuiltFn rebuilt, RowLeftFn rowLeft)
    : m_rebuilt(std::move(rebuilt))
    , m_rowLeft(std::move(rowLeft))
{ }

// The reference points into m_kinds, so asking for another kind or adopting an index may
// invalidate it.
const InterpretationIndex::Kind &InterpretationIndex::of(
    LibraryDb *db, const QString &kind, const QString &projectId, const QString &userId)
{
    Kind &index = m_kinds[kind];
    // Taken before any row is read, so that a change landing during the read counts as newer than
    // the mark and is read next time.
    const quint64 upTo = db ? db->paperAnalysisIndexMark() : 0;
    if (index.built && index.projectId == projectId && index.userId == userId) {
        if (index.mark == upTo)
            return index;
        const std::optional<QStringList> changed = db ? db->paperAnalysisIndexChangesSince(index.mark) : std::nullopt;
        if (changed && changed->size() <= MostRowReads) {
            ScopedMark activity("updating the interpretation index");
            QSet<QString> papers;
            for (const QString &objectId : QSet<QString>(changed->cbegin(), changed->cend())) {
                if (const auto old = index.rows.constFind(objectId); old != index.rows.cend()) {
                    // The paper the row belonged to is chosen anew too, since the row may be gone
                    // or now name another paper.
                    papers.insert(old->paperId);
                    auto objects = index.objectsOfPaper.find(old->paperId);
                    if (objects != index.objectsOfPaper.end()) {
                        objects->removeOne(objectId);
                        if (objects->isEmpty())
                            index.objectsOfPaper.erase(objects);
                    }
                    index.rows.erase(old);
                }
                PaperAnalysisIndexRow row;
                if (!db->paperAnalysisIndexRow(projectId, objectId, row) || row.kind != kind)
                    continue;
                if (!row.paperId.isEmpty()) {
                    papers.insert(row.paperId);
                    index.objectsOfPaper[row.paperId].append(objectId);
                }
                index.rows.insert(objectId, row);
            }
            // Runs once all changed rows are in place, so each paper is chosen from its final
            // rows.
            for (const QString &paperId : std::as_const(papers)) {
                if (!paperId.isEmpty())
                    chooseShownRow(index, kind, paperId);
            }
            index.mark = upTo;
            return index;
        }
    }
    build(db, index, kind, projectId, userId);
    index.mark = upTo;
    return index;
}

// Follows the same tests as of() but changes nothing: 512 changes are still read row by row, 513
// mean a whole read.
bool InterpretationIndex::needsWholeRead(
    LibraryDb *db, const QString &kind, const QString &projectId, const QString &userId) const
{
    const auto found = m_kinds.constFind(kind);
    if (found == m_kinds.cend() || !found->built || found->projectId != projectId || found->userId != userId)
        return true;
    if (!db || found->mark == db->paperAnalysisIndexMark())
        return false;
    const std::optional<QStringList> changed = db->paperAnalysisIndexChangesSince(found->mark);
    return !changed || changed->size() > MostRowReads;
}

void InterpretationIndex::build(
    LibraryDb *db, Kind &index, const QString &kind, const QString &projectId, const QString &userId)
{
    ScopedMark mark("reading the interpretation index");
    QList<PaperAnalysisIndexRow> rows;
    // Without a project or a database the index still counts as built, only empty, and the owner
    // is told that no row is shown.
    if (!projectId.isEmpty() && db)
        rows = db->paperAnalysisIndex(projectId, kind);
    index = made(rows, kind, projectId, userId);
    tellRebuilt(kind, index);
}

InterpretationIndex::Kind InterpretationIndex::made(
    const QList<PaperAnalysisIndexRow> &rows, const QString &kind, const QString &projectId, const QString &userId)
{
    Kind index;
    index.built = true;
    index.projectId = projectId;
    index.userId = userId;
    for (const PaperAnalysisIndexRow &row : rows) {
        index.rows.insert(row.objectId, row);
        if (!row.paperId.isEmpty())
            index.objectsOfPaper[row.paperId].append(row.objectId);
    }
    index.shown.reserve(index.objectsOfPaper.size());
    for (auto it = index.objectsOfPaper.cbegin(); it != index.objectsOfPaper.cend(); ++it) {
        if (const auto row = shownRowOf(index, kind, it.key())) {
            index.shownOfPaper.insert(it.key(), *row);
            index.shown.append(*row);
        }
    }
    // chooseShownRow() finds rows by binary search, so the list must be in exactly this order.
    std::sort(index.shown.begin(), index.shown.end(), shownBefore);
    return index;
}

void InterpretationIndex::adopt(const QString &kind, Kind index, quint64 mark)
{
    index.mark = mark;
    Kind &held = m_kinds[kind];
    held = std::move(index);
    tellRebuilt(kind, held);
}

void InterpretationIndex::tellRebuilt(const QString &kind, const Kind &index) const
{
    if (!m_rebuilt)
        return;
    QSet<QString> shownIds;
    shownIds.reserve(index.shown.size());
    for (const PaperAnalysisIndexRow &row : std::as_const(index.shown))
        shownIds.insert(row.objectId);
    m_rebuilt(kind, shownIds);
}

std::optional<PaperAnalysisIndexRow> InterpretationIndex::shownRowOf(
    const Kind &index, const QString &kind, const QString &paperId)
{
    // The author alone is not enough: the object id must also be the one derived for this project,
    // paper, kind and user. An empty author never matches, even when the user id is empty.
    auto isOwnRow = [&](const PaperAnalysisIndexRow &row) {
        return !row.author.isEmpty() && row.author == index.userId
            && row.objectId == AnalysisIds::interpretationObjectId(index.projectId, row.paperId, kind, index.userId);
    };
    std::optional<PaperAnalysisIndexRow> chosen;
    bool chosenOwn = false;
    for (const QString &objectId : index.objectsOfPaper.value(paperId)) {
        const auto row = index.rows.constFind(objectId);
        if (row == index.rows.cend())
            continue;
        // An own row from Monday beats another member's from Tuesday; times decide only between
        // rows that are both own or both not.
        const bool own = isOwnRow(*row);
        // Equal times fall to the object id, so that the choice does not
        // depend on the order the rows were read in.
        if (!chosen || (own && !chosenOwn)
            || (own == chosenOwn
                && (row->updatedAt > chosen->updatedAt
                    || (row->updatedAt == chosen->updatedAt && row->objectId < chosen->objectId)))) {
            chosen = *row;
            chosenOwn = own;
        }
    }
    return chosen;
}

void InterpretationIndex::chooseShownRow(Kind &index, const QString &kind, const QString &paperId)
{
    if (const auto old = index.shownOfPaper.constFind(paperId); old != index.shownOfPaper.cend()) {
        // Searched with the old copy, because the list is still sorted by the old title; the
        // changed row could point to another place.
        const auto at = std::lower_bound(index.shown.begin(), index.shown.end(), *old, shownBefore);
        if (at != index.shown.end() && at->paperId == paperId)
            index.shown.erase(at);
        // Called even when the same object is chosen again below, and while the index is half
        // updated, so the callback must not ask this index for rows.
        if (m_rowLeft)
            m_rowLeft(old->objectId);
        index.shownOfPaper.erase(old);
    }
    if (const auto row = shownRowOf(index, kind, paperId)) {
        index.shownOfPaper.insert(paperId, *row);
        index.shown.insert(std::upper_bound(index.shown.begin(), index.shown.end(), *row, shownBefore), *row);
    }
}
