/*
 * Brings two edited versions of one category system together by comparing both with the version
 * they started from. A Side indexes one version by category id. Merge compares the three Sides,
 * groups the older version's changes into edits, tests each edit against the newer version and
 * writes those that pass into a working copy of the newer dimensions. mergeConcurrent drives this:
 * for each edit it calls clashes() before apply(), and it calls result() after the last one, since
 * the records kept there depend on which categories still stand. The remaining top-level keys are
 * merged at the end.
 */
#include "research/categoryconcurrentedits.h"

#include "research/categoryjson.h"
#include "research/categorysystem.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace CategorySystem {

using namespace Json;

namespace {

// Order and repeats in the stored list drop out, so two lists of the same papers give equal sets,
// though as JSON arrays they may differ.
QSet<QString> paperSet(const QJsonObject &category)
{
    const QStringList papers = strings(category.value(PaperIdsKey));
    return QSet<QString>(papers.cbegin(), papers.cend());
}

// One side's system by category id.
class Side
{
public:
    explicit Side(const QJsonObject &system)
        : m_mergedInto(system.value(MergedIntoKey).toObject())
    {
        for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
            const QJsonObject dimension = d.toObject();
            // Stays empty for the first category of a dimension, which insert() reads as "put it
            // at the front".
            QString before;
            for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
                const QJsonObject category = c.toObject();
                const QString id = text(category, IdKey);
                // When an id is repeated, its first place counts and the later ones are not
                // indexed.
                if (!m_categories.contains(id)) {
                    m_order.append(id);
                    m_categories.insert(id, category);
                    m_papers.insert(id, paperSet(category));
                    m_places.insert(id, { text(dimension, DimensionKey), before });
                }
                before = id;
            }
        }
    }

    const QStringList &order() const { return m_order; }
    bool holds(const QString &id) const { return m_categories.contains(id); }

    // What became of a category here: the category as it stands; gone, the
    // id it was merged into, or null when deleted (or never here).
    QJsonValue state(const QString &id) const
    {
        // A category that stands here wins over a merge record of the same id. With B merged into
        // A, state(B) is the string "A" and state(A) is A's object; callers branch on that JSON
        // type.
        if (const auto it = m_categories.constFind(id); it != m_categories.cend())
            return *it;
        if (m_mergedInto.contains(id))
            return m_mergedInto.value(id);
        return QJsonValue(QJsonValue::Null);
    }

    // Empty for an unknown id, so a category one side added counts as having gained all its
    // papers, and a removed one as having lost them all.
    QSet<QString> papers(const QString &id) const { return m_papers.value(id); }

    // The dimension a category stands in and the category before it there.
    std::pair<QString, QString> place(const QString &id) const { return m_places.value(id); }

private:
    QJsonObject m_mergedInto;
    QStringList m_order;
    QHash<QString, QJsonObject> m_categories;
    QHash<QString, QSet<QString>> m_papers;
    QHash<QString, std::pair<QString, QString>> m_places;
};

// The categories a side took a paper out of, and those it put it into.
struct Move
{
    QSet<QString> from;
    QSet<QString> to;
};

Move moveOf(const Side &base, const Side &side, const QString &paper)
{
    Move move;
    // Both orders are walked, since a removed category is only in the base and an added one only
    // in the side; the sets absorb ids met twice. If the base has p in A and the side has it in B,
    // `from` is {A} and `to` is {B}.
    for (const QStringList *ids : { &base.order(), &side.order() }) {
        for (const QString &id : *ids) {
            const bool before = base.papers(id).contains(paper);
            const bool after = side.papers(id).contains(paper);
            if (before && !after)
                move.from.insert(id);
            if (!before && after)
                move.to.insert(id);
        }
    }
    return move;
}

// Both sides changed one key of a category, each to its own value.
bool keysClash(const QJsonObject &before, const QJsonObject &mine, const QJsonObject &other)
{
    QStringList keys = before.keys() + mine.keys() + other.keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        // A missing key reads as an undefined value, so removing a key counts as a change too.
        // From "A", the values "B" and "C" clash, while "B" and "B", or "B" and "A", do not. The
        // paper list is compared whole: [p1] grown to [p1, p2] on one side and to [p1, p3] on the
        // other is a clash.
        const QJsonValue was = before.value(key);
        const QJsonValue now = mine.value(key);
        if (now != was && other.value(key) != was && other.value(key) != now)
            return true;
    }
    return false;
}

// Papers put into the category, and nothing else of it changed but what
// putting them there changes.
bool onlyPutPapersIn(QJsonObject before, QJsonObject after)
{
    if (!paperSet(after).contains(paperSet(before)))
        return false;
    // The arguments are copies, so these keys can be dropped from them before the rest is
    // compared; a difference left after that, such as a new name, makes the answer false.
    for (const auto key : { PaperIdsKey, ConfirmedKey, TakenOutKey }) {
        before.remove(key);
        after.remove(key);
    }
    return before == after;
}

// Holds the three versions unchanged and collects the outcome in m_result. Clashes are judged
// against the versions as given, not against m_result, so whether an edit stands does not depend
// on the edits applied before it.
class Merge
{
public:
    Merge(const QJsonObject &base, const QJsonObject &newer, const QJsonObject &older)
        : m_baseSystem(base)
        , m_newerSystem(newer)
        , m_olderSystem(older)
        , m_base(base)
        , m_newer(newer)
        , m_older(older)
        , m_result { { DimensionsKey, newer.value(DimensionsKey) } }
    { }

    // The older side's edits: each a set of the categories it changed, in
    // the older side's order, then those it removed.
    QList<QStringList> olderEdits() const
    {
        QStringList changed;
        for (const QString &id : m_older.order()) {
            if (m_older.state(id) != m_base.state(id))
                changed.append(id);
        }
        // A removed category is missing from the older order, so it has to be found through the
        // base.
        for (const QString &id : m_base.order()) {
            if (!m_older.holds(id) && m_older.state(id) != m_base.state(id))
                changed.append(id);
        }

        // One edit holds the categories a paper moved between, and a merged
        // category with the one it went into.
        QHash<QString, QString> parent;
        // Each changed category starts as a group of its own; parent links lead to the group's
        // root, the one id that is its own parent. join() hangs one root under the other, so
        // groups chain: one paper moved from A to B and another from B to C put A, B and C in one
        // edit.
        for (const QString &id : std::as_const(changed))
            parent.insert(id, id);
        const auto root = [&](QString id) {
            while (parent.value(id) != id)
                id = parent.value(id);
            return id;
        };
        const auto join = [&](const QString &a, const QString &b) { parent.insert(root(a), root(b)); };
        QHash<QString, QString> firstWithPaper;
        for (const QString &id : std::as_const(changed)) {
            for (const QString &paper : movedPapers(id)) {
                const auto seen = firstWithPaper.constFind(paper);
                if (seen == firstWithPaper.cend())
                    firstWithPaper.insert(paper, id);
                else
                    join(*seen, id);
            }
            const QJsonValue wentInto = m_older.state(id);
            // The merge record links the two even when the merged category had no papers to move.
            // The target may be unchanged and so have no parent entry; without the check, root()
            // would end at the empty id and unrelated merges would fall into one group.
            if (wentInto.isString() && parent.contains(wentInto.toString()))
                join(id, wentInto.toString());
        }

        QList<QStringList> edits;
        QHash<QString, qsizetype> editOf;
        // Members keep the order of `changed`, so categories added in one edit are inserted in
        // their older order and each can find the one before it.
        for (const QString &id : std::as_const(changed)) {
            const QString r = root(id);
            if (!editOf.contains(r)) {
                editOf.insert(r, edits.size());
                edits.append(QStringList());
            }
            edits[editOf.value(r)].append(id);
        }
        return edits;
    }

    // Whether the older side's edit meets a change of the newer side.
    bool clashes(const QStringList &edit) const
    {
        QSet<QString> papers;
        for (const QString &id : edit) {
            papers.unite(movedPapers(id));
            const QJsonValue before = m_base.state(id);
            const QJsonValue mine = m_older.state(id);
            const QJsonValue other = m_newer.state(id);
            // The newer side left this category alone, or did exactly what the older one did.
            if (other == before || other == mine)
                continue;
            if (before.isObject() && mine.isObject() && other.isObject()) {
                if (keysClash(before.toObject(), mine.toObject(), other.toObject()))
                    return true;
                continue;
            }
            // The newer side merged the category away while the older one only added papers to it.
            // They can still go where it went, if the newer system has such a category; follow()
            // puts them there. Other pairings that get this far, such as a change against a
            // deletion, clash.
            if (other.isString() && before.isObject() && mine.isObject()
                && onlyPutPapersIn(before.toObject(), mine.toObject()) && !categoryNow(m_newerSystem, id).isEmpty())
                continue;
            return true;
        }
        // Both moved a paper out of one category, each somewhere else.
        for (const QString &paper : std::as_const(papers)) {
            const Move mine = moveOf(m_base, m_older, paper);
            const Move other = moveOf(m_base, m_newer, paper);
            // The key check alone misses this. With p first in A, the older side moves it to B and
            // the newer to C: A's list changed alike on both sides, and B and C changed on one
            // side each, yet taking both would leave p in B and in C. An empty `to` means that
            // side only took the paper out, which competes with no other place.
            if (mine.from.intersects(other.from) && !mine.to.isEmpty() && !other.to.isEmpty() && mine.to != other.to)
                return true;
        }
        return false;
    }

    // The names the edit's categories had on the older side.
    QStringList names(const QStringList &edit) const
    {
        QStringList names;
        for (const QString &id : edit) {
            const QJsonValue mine = m_older.state(id);
            // A category the older side removed has no name there, so the base's is given.
            const QJsonValue named = mine.isObject() ? mine : m_base.state(id);
            if (named.isObject())
                names.append(text(named.toObject(), NameKey));
        }
        return names;
    }

    // Expects an edit for which clashes() answered false; pairings that clash are not told apart
    // here.
    void apply(const QStringList &edit)
    {
        for (const QString &id : edit) {
            const QJsonValue before = m_base.state(id);
            const QJsonValue mine = m_older.state(id);
            const QJsonValue other = m_newer.state(id);
            if (other == mine)
                continue;
            // Merged away or deleted, the category goes. Papers that a merge brought into its
            // target arrive through the target's own changed list, which is in the same edit.
            if (!mine.isObject())
                removeCategory(m_result, id);
            else if (!before.isObject())
                insert(id, mine.toObject());
            else if (other.isString())
                follow(id, before.toObject(), mine.toObject());
            else
                changeKeys(id, before.toObject(), mine.toObject());
        }
    }

    // The newer system with the older side's edits that stood, and the
    // records of categories that are gone from it.
    QJsonObject result() const
    {
        // Starting from the newer system keeps its other top-level keys; only the dimensions are
        // taken from m_result.
        QJsonObject merged = m_newerSystem;
        merged.insert(DimensionsKey, m_result.value(DimensionsKey));
        QSet<QString> present;
        forEachCategory(m_result, [&](const QString &, const QJsonObject &c) { present.insert(text(c, IdKey)); });
        for (const QLatin1StringView record : { MergedIntoKey, RetiredKeysKey }) {
            QJsonObject kept = m_newerSystem.value(record).toObject();
            const QJsonObject base = m_baseSystem.value(record).toObject();
            const QJsonObject older = m_olderSystem.value(record).toObject();
            for (auto it = older.constBegin(); it != older.constEnd(); ++it) {
                const QString id = record == MergedIntoKey ? it.key() : it.value().toString();
                // An entry is taken when the older side added or changed it, its category is gone
                // from the outcome and the newer side has no entry under that key. If the older
                // side merged B into A but that edit was lost, B still stands and its entry stays
                // out.
                if (base.value(it.key()) != it.value() && !present.contains(id) && !kept.contains(it.key()))
                    kept.insert(it.key(), it.value());
            }
            if (!kept.isEmpty())
                merged.insert(record, kept);
        }
        return merged;
    }

private:
    // The papers whose place in the category the older side changed.
    QSet<QString> movedPapers(const QString &id) const
    {
        const QSet<QString> before = m_base.papers(id);
        const QSet<QString> after = m_older.papers(id);
        return (before - after) + (after - before);
    }

    // A category the older side added: after the one it followed there.
    void insert(const QString &id, const QJsonObject &category)
    {
        const auto &[dimensionName, before] = m_older.place(id);
        QJsonArray dimensions = m_result.value(DimensionsKey).toArray();
        for (qsizetype d = 0; d < dimensions.size(); ++d) {
            QJsonObject dimension = dimensions.at(d).toObject();
            if (text(dimension, DimensionKey) != dimensionName)
                continue;
            QJsonArray categories = dimension.value(CategoriesKey).toArray();
            // Into [A, B, C], a category that followed A goes in at 1 and one with nothing before
            // it at 0. If the one it followed is not in this dimension, it goes to the end, at 3.
            qsizetype at = before.isEmpty() ? 0 : categories.size();
            for (qsizetype c = 0; c < categories.size(); ++c) {
                if (!before.isEmpty() && text(categories.at(c).toObject(), IdKey) == before)
                    at = c + 1;
            }
            categories.insert(at, category);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            m_result.insert(DimensionsKey, dimensions);
            return;
        }
        appendToDimension(dimensions, dimensionName, category);
        m_result.insert(DimensionsKey, dimensions);
    }

    // Papers put into a category the newer side merged away go where it went.
    void follow(const QString &id, const QJsonObject &before, const QJsonObject &mine)
    {
        // m_result carries no merge record of the newer side, so a copy gets it for categoryNow()
        // to follow the id by.
        QJsonObject now = m_result;
        now.insert(MergedIntoKey, m_newerSystem.value(MergedIntoKey));
        const QString target = categoryNow(now, id);
        const QStringList added = strings(mine.value(PaperIdsKey));
        const QSet<QString> had = paperSet(before);
        changeFirst(m_result, [&](QJsonObject &category, const QString &) {
            if (text(category, IdKey) != target)
                return false;
            QJsonArray papers = category.value(PaperIdsKey).toArray();
            QStringList listed = strings(papers);
            for (const QString &paper : added) {
                // Only papers the older side added are carried over. With [p1] before, [p1, p2] on
                // the older side and [p1, p3] in the target, the target becomes [p1, p3, p2].
                if (had.contains(paper) || listed.contains(paper))
                    continue;
                papers.append(paper);
                listed.append(paper);
            }
            category.insert(PaperIdsKey, papers);
            return true;
        });
    }

    // The keys the older side changed, over the newer side's category.
    void changeKeys(const QString &id, const QJsonObject &before, const QJsonObject &mine)
    {
        changeFirst(m_result, [&](QJsonObject &category, const QString &) {
            if (text(category, IdKey) != id)
                return false;
            QStringList keys = before.keys() + mine.keys();
            keys.removeDuplicates();
            for (const QString &key : std::as_const(keys)) {
                // A key the older side left alone keeps the newer value: if the older side locked
                // the category and the newer one renamed it, the new name and the lock both stand.
                if (mine.value(key) == before.value(key))
                    continue;
                if (mine.contains(key))
                    category.insert(key, mine.value(key));
                else
                    category.remove(key);
            }
            return true;
        });
    }

    const QJsonObject m_baseSystem;
    const QJsonObject m_newerSystem;
    const QJsonObject m_olderSystem;
    const Side m_base;
    const Side m_newer;
    const Side m_older;
    QJsonObject m_result; // the dimensions as they come out
};

} // namespace

QJsonObject mergeConcurrent(
    const QJsonObject &base, const QJsonObject &newer, const QJsonObject &older, QStringList *lost)
{
    Merge merge(base, newer, older);
    for (const QStringList &edit : merge.olderEdits()) {
        if (!merge.clashes(edit)) {
            merge.apply(edit);
            continue;
        }
        // The edit is left out whole. `lost` may be null, and a name already in it is not added
        // again.
        for (const QString &name : merge.names(edit)) {
            if (lost && !lost->contains(name))
                lost->append(name);
        }
    }
    QJsonObject merged = merge.result();

    // The other keys: what only the older side changed is taken; the
    // ambiguous papers both listed are joined.
    QStringList keys = older.keys() + base.keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        // The categories and their two records were settled in result(). Keys that only the newer
        // side has are not walked, as `merged` began as the newer system.
        if (key == DimensionsKey || key == MergedIntoKey || key == RetiredKeysKey
            || older.value(key) == base.value(key))
            continue;
        // A key missing from the older side here is one it removed, so it goes from the outcome
        // too. Where both sides changed a key, the newer value stays, save for the ambiguous list.
        if (newer.value(key) == base.value(key)) {
            if (older.contains(key))
                merged.insert(key, older.value(key));
            else
                merged.remove(key);
        } else if (key == AmbiguousKey) {
            QJsonArray ambiguous = newer.value(key).toArray();
            QSet<QString> listed;
            for (const QJsonValue &entry : std::as_const(ambiguous))
                listed.insert(text(entry.toObject(), PaperIdKey));
            for (const QJsonValue &entry : older.value(key).toArray()) {
                // For a paper in both lists the newer entry counts: newer [p1] and older [p1, p2]
                // give the newer p1, then the older p2.
                if (!listed.contains(text(entry.toObject(), PaperIdKey)))
                    ambiguous.append(entry);
            }
            merged.insert(key, ambiguous);
        }
    }
    return merged;
}

} // namespace CategorySystem
