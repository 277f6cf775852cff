#include "research/categorysystem.h"

#include <QHash>
#include <QJsonValue>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace CategorySystem {

namespace {

const auto DimensionsKey = "dimensions"_L1;
const auto DimensionKey = "dimension"_L1;
const auto CategoriesKey = "categories"_L1;
const auto AmbiguousKey = "ambiguous"_L1;
const auto IdKey = "id"_L1;
const auto KeyKey = "key"_L1;
const auto NameKey = "name"_L1;
const auto DescriptionKey = "description"_L1;
const auto PaperIdsKey = "paperIds"_L1;
const auto LockedKey = "locked"_L1;
const auto ConfirmedKey = "confirmed"_L1;
const auto SourceKey = "source"_L1;
const auto PaperIdKey = "paperId"_L1;
const auto NoteKey = "note"_L1;
const auto MergedIntoKey = "mergedInto"_L1;

QString text(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key).toString();
}

bool flag(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key) == QJsonValue(true);
}

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list.append(v.toString());
    return list;
}

// Runs the change on each category, in order, until it returns true; writes
// the changed dimensions back. True when some category was changed.
bool changeFirst(QJsonObject &system, const std::function<bool(QJsonObject &, const QString &)> &change)
{
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            QJsonObject category = categories.at(c).toObject();
            if (!change(category, text(dimension, DimensionKey)))
                continue;
            categories.replace(c, category);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            system.insert(DimensionsKey, dimensions);
            return true;
        }
    }
    return false;
}

// The first category of that id, found or not.
bool changeCategory(QJsonObject &system, const QString &id, const std::function<bool(QJsonObject &)> &change)
{
    bool applied = false;
    changeFirst(system, [&](QJsonObject &category, const QString &) {
        if (text(category, IdKey) != id)
            return false;
        applied = change(category);
        return true;
    });
    return applied;
}

template<typename Visit> void forEachCategory(const QJsonObject &system, Visit visit)
{
    for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray())
            visit(dimension.value(DimensionKey).toString(), c.toObject());
    }
}

bool hasKey(const QJsonObject &system, const QString &key)
{
    bool found = false;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) { found = found || text(c, KeyKey) == key; });
    return found;
}

QJsonObject newUserCategory(
    const QString &key, const QString &name, const QString &description, const QJsonArray &paperIds)
{
    return QJsonObject { { IdKey, newCategoryId() }, { KeyKey, key }, { NameKey, name },
        { DescriptionKey, description }, { PaperIdsKey, paperIds }, { LockedKey, true }, { ConfirmedKey, true },
        { SourceKey, u"user"_s } };
}

// Appends the category to the first dimension of that name, or to a new
// dimension at the end.
void appendToDimension(QJsonArray &dimensions, const QString &dimensionName, const QJsonObject &category)
{
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        if (text(dimension, DimensionKey) != dimensionName)
            continue;
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        categories.append(category);
        dimension.insert(CategoriesKey, categories);
        dimensions.replace(d, dimension);
        return;
    }
    dimensions.append(QJsonObject { { DimensionKey, dimensionName }, { CategoriesKey, QJsonArray { category } } });
}

} // namespace

QString categoryKey(const QString &dimension, const QString &name)
{
    QString reduced;
    reduced.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            reduced.append(c.toLower());
    }
    return dimension + u'|' + reduced;
}

QString newCategoryId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
}

bool isFixed(const QJsonObject &category)
{
    return flag(category, LockedKey) || text(category, SourceKey) == "user"_L1;
}

QJsonArray fixedCategories(const QJsonObject &system)
{
    QJsonArray fixed;
    for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QJsonObject category = c.toObject();
            if (isFixed(category))
                fixed.append(QJsonObject { { DimensionKey, dimension.value(DimensionKey) },
                    { NameKey, category.value(NameKey) }, { DescriptionKey, category.value(DescriptionKey) } });
        }
    }
    return fixed;
}

QJsonArray offeredCategories(const QJsonObject &system)
{
    bool anyConfirmed = false;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) { anyConfirmed |= flag(c, ConfirmedKey); });
    QJsonArray offered;
    for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QJsonObject category = c.toObject();
            if (anyConfirmed && !flag(category, ConfirmedKey))
                continue;
            offered.append(
                QJsonObject { { IdKey, category.value(IdKey) }, { DimensionKey, dimension.value(DimensionKey) },
                    { NameKey, category.value(NameKey) }, { DescriptionKey, category.value(DescriptionKey) } });
        }
    }
    return offered;
}

QStringList categoryPaperIds(const QJsonObject &system, const QString &categoryId)
{
    QStringList ids;
    bool found = false;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) {
        if (found || text(c, IdKey) != categoryId)
            return;
        found = true;
        ids = strings(c.value(PaperIdsKey));
    });
    return ids;
}

QSet<QString> placedPapers(const QJsonObject &system)
{
    QSet<QString> placed;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) {
        for (const QString &id : strings(c.value(PaperIdsKey)))
            placed.insert(id);
    });
    return placed;
}

bool renameCategory(QJsonObject &system, const QString &categoryId, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    return changeCategory(system, categoryId, [&](QJsonObject &category) {
        category.insert(NameKey, trimmed);
        category.insert(ConfirmedKey, true);
        return true;
    });
}

bool setCategoryLocked(QJsonObject &system, const QString &categoryId, bool locked)
{
    return changeCategory(system, categoryId, [&](QJsonObject &category) {
        category.insert(LockedKey, locked);
        if (locked)
            category.insert(ConfirmedKey, true);
        return true;
    });
}

bool setCategoryConfirmed(QJsonObject &system, const QString &categoryId, bool confirmed)
{
    return changeCategory(system, categoryId, [&](QJsonObject &category) {
        category.insert(ConfirmedKey, confirmed);
        return true;
    });
}

bool removeCategory(QJsonObject &system, const QString &categoryId)
{
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            if (text(categories.at(c).toObject(), IdKey) != categoryId)
                continue;
            categories.removeAt(c);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            system.insert(DimensionsKey, dimensions);
            return true;
        }
    }
    return false;
}

bool assignPaper(QJsonObject &system, const QString &paperId, const QString &categoryId, bool on)
{
    return changeCategory(system, categoryId, [&](QJsonObject &category) {
        QJsonArray papers = category.value(PaperIdsKey).toArray();
        const qsizetype at = strings(papers).indexOf(paperId);
        if (on == (at >= 0))
            return false;
        if (on)
            papers.append(paperId);
        else
            papers.removeAt(at);
        category.insert(PaperIdsKey, papers);
        category.insert(ConfirmedKey, true);
        return true;
    });
}

bool addCategory(QJsonObject &system, const QString &dimension, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString key = categoryKey(dimension, trimmed);
    if (hasKey(system, key))
        return false;
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    appendToDimension(dimensions, dimension, newUserCategory(key, trimmed, QString(), QJsonArray()));
    system.insert(DimensionsKey, dimensions);
    return true;
}

bool splitCategory(QJsonObject &system, const QString &categoryId, const QString &newName, const QStringList &paperIds)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty() || paperIds.isEmpty())
        return false;
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            QJsonObject category = categories.at(c).toObject();
            if (text(category, IdKey) != categoryId)
                continue;
            QJsonArray staying;
            QJsonArray moving;
            for (const QJsonValue &paper : category.value(PaperIdsKey).toArray())
                (paperIds.contains(paper.toString()) ? moving : staying).append(paper);
            const QString key = categoryKey(text(dimension, DimensionKey), trimmed);
            if (moving.isEmpty() || hasKey(system, key))
                return false;
            category.insert(PaperIdsKey, staying);
            category.insert(ConfirmedKey, true);
            categories.replace(c, category);
            categories.insert(c + 1, newUserCategory(key, trimmed, text(category, DescriptionKey), moving));
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            system.insert(DimensionsKey, dimensions);
            return true;
        }
    }
    return false;
}

bool mergeCategories(QJsonObject &system, const QString &intoId, const QString &fromId)
{
    if (intoId == fromId)
        return false;
    bool intoFound = false;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) { intoFound |= text(c, IdKey) == intoId; });
    if (!intoFound)
        return false;

    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    QStringList moved;
    bool fromFound = false;
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            const QJsonObject category = categories.at(c).toObject();
            if (text(category, IdKey) != fromId)
                continue;
            moved += strings(category.value(PaperIdsKey));
            categories.removeAt(c);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            fromFound = true;
            break;
        }
    }
    if (!fromFound)
        return false;

    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            QJsonObject category = categories.at(c).toObject();
            if (text(category, IdKey) != intoId)
                continue;
            QJsonArray papers = category.value(PaperIdsKey).toArray();
            QStringList own = strings(papers);
            for (const QString &paper : std::as_const(moved)) {
                if (own.contains(paper))
                    continue;
                papers.append(paper);
                own.append(paper);
            }
            category.insert(PaperIdsKey, papers);
            category.insert(ConfirmedKey, true);
            categories.replace(c, category);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            break;
        }
    }
    system.insert(DimensionsKey, dimensions);
    QJsonObject mergedInto = system.value(MergedIntoKey).toObject();
    mergedInto.insert(fromId, intoId);
    system.insert(MergedIntoKey, mergedInto);
    return true;
}

QString categoryNow(const QJsonObject &system, const QString &categoryId)
{
    QSet<QString> ids;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) { ids.insert(text(c, IdKey)); });
    const QJsonObject mergedInto = system.value(MergedIntoKey).toObject();
    QString id = categoryId;
    // A chain of merges is followed; a loop, which no edit makes, ends it.
    for (qsizetype step = 0; step <= mergedInto.size(); ++step) {
        if (ids.contains(id))
            return id;
        id = mergedInto.value(id).toString();
        if (id.isEmpty())
            break;
    }
    return {};
}

QJsonObject mergeRegenerated(const QJsonObject &stored, const QJsonObject &regenerated, const QString &generatedAt)
{
    // The stored categories by key; of two with one key the later one is
    // matched, and the earlier one is kept below when it is fixed.
    QHash<QString, QJsonObject> byKey;
    forEachCategory(stored, [&](const QString &, const QJsonObject &c) { byKey.insert(text(c, KeyKey), c); });

    QJsonArray dimensions;
    QHash<QString, std::pair<qsizetype, qsizetype>> made; // key -> dimension, category in the new list
    QSet<QString> takenOver; // ids of stored categories carried over
    for (const QJsonValue &d : regenerated.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        const QString dimensionName = text(dimension, DimensionKey);
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QJsonObject answered = c.toObject();
            const QString name = text(answered, NameKey);
            if (name.isEmpty())
                continue;
            const QString key = categoryKey(dimensionName, name);
            const auto already = made.constFind(key);
            if (already != made.cend()) {
                // The model named one category twice: its papers join the first.
                QJsonObject dim = dimensions.at(already->first).toObject();
                QJsonArray categories = dim.value(CategoriesKey).toArray();
                QJsonObject first = categories.at(already->second).toObject();
                if (flag(first, LockedKey))
                    continue;
                QJsonArray papers = first.value(PaperIdsKey).toArray();
                QStringList known = strings(papers);
                for (const QString &paper : strings(answered.value(PaperIdsKey))) {
                    if (paper.isEmpty() || known.contains(paper))
                        continue;
                    papers.append(paper);
                    known.append(paper);
                }
                first.insert(PaperIdsKey, papers);
                if (text(first, DescriptionKey).isEmpty())
                    first.insert(DescriptionKey, answered.value(DescriptionKey));
                categories.replace(already->second, first);
                dim.insert(CategoriesKey, categories);
                dimensions.replace(already->first, dim);
                continue;
            }

            QJsonObject category;
            const auto storedIt = byKey.constFind(key);
            if (storedIt != byKey.cend()) {
                category = *storedIt;
                takenOver.insert(text(category, IdKey));
                if (!flag(category, LockedKey)) {
                    category.insert(DescriptionKey, answered.value(DescriptionKey));
                    category.insert(PaperIdsKey, answered.value(PaperIdsKey));
                }
            } else {
                category = QJsonObject { { IdKey, newCategoryId() }, { KeyKey, key }, { NameKey, name },
                    { DescriptionKey, answered.value(DescriptionKey) }, { PaperIdsKey, answered.value(PaperIdsKey) },
                    { LockedKey, false }, { ConfirmedKey, false }, { SourceKey, u"ai"_s } };
            }
            appendToDimension(dimensions, dimensionName, category);
            for (qsizetype i = 0; i < dimensions.size(); ++i) {
                if (text(dimensions.at(i).toObject(), DimensionKey) == dimensionName) {
                    made.insert(key, { i, dimensions.at(i).toObject().value(CategoriesKey).toArray().size() - 1 });
                    break;
                }
            }
        }
    }
    if (dimensions.isEmpty())
        return {};

    // The reader's own categories that the answer left out stay, each in a
    // dimension of its old name.
    forEachCategory(stored, [&](const QString &dimensionName, const QJsonObject &c) {
        if (!takenOver.contains(text(c, IdKey)) && isFixed(c))
            appendToDimension(dimensions, dimensionName, c);
    });

    QJsonObject merged = regenerated;
    merged.insert(DimensionsKey, dimensions);
    merged.insert("generatedAt"_L1, generatedAt);
    return merged;
}

QJsonObject mergeConcurrent(
    const QJsonObject &base, const QJsonObject &newer, const QJsonObject &older, QStringList *lost)
{
    using Found = std::optional<QJsonObject>;
    const auto find = [](const QJsonObject &system, const QString &id) -> Found {
        Found found;
        forEachCategory(system, [&](const QString &, const QJsonObject &c) {
            if (!found && text(c, IdKey) == id)
                found = c;
        });
        return found;
    };

    // The categories the older side holds, in its order, then those it removed.
    QStringList ids;
    QHash<QString, std::pair<QString, QString>> olderPlace; // id -> dimension, the category before it
    for (const QJsonValue &d : older.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        QString before;
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QString id = text(c.toObject(), IdKey);
            if (!olderPlace.contains(id)) {
                ids.append(id);
                olderPlace.insert(id, { text(dimension, DimensionKey), before });
            }
            before = id;
        }
    }
    forEachCategory(base, [&](const QString &, const QJsonObject &c) {
        if (!olderPlace.contains(text(c, IdKey)) && !ids.contains(text(c, IdKey)))
            ids.append(text(c, IdKey));
    });

    QJsonArray dimensions = newer.value(DimensionsKey).toArray();
    for (const QString &id : std::as_const(ids)) {
        const Found was = find(base, id);
        const Found theirs = find(older, id);
        const Found ours = find(newer, id);
        if (theirs == was || theirs == ours)
            continue;
        if (ours != was) {
            const QString name = text(theirs ? *theirs : *was, NameKey);
            if (lost && !lost->contains(name))
                lost->append(name);
            continue;
        }
        if (!theirs) {
            QJsonObject system { { DimensionsKey, dimensions } };
            removeCategory(system, id);
            dimensions = system.value(DimensionsKey).toArray();
            continue;
        }
        if (ours) {
            QJsonObject system { { DimensionsKey, dimensions } };
            changeCategory(system, id, [&](QJsonObject &category) {
                category = *theirs;
                return true;
            });
            dimensions = system.value(DimensionsKey).toArray();
            continue;
        }
        // Added by the older side: after the category it followed there.
        const auto &[dimensionName, before] = olderPlace.value(id);
        bool placed = false;
        for (qsizetype d = 0; d < dimensions.size() && !placed; ++d) {
            QJsonObject dimension = dimensions.at(d).toObject();
            if (text(dimension, DimensionKey) != dimensionName)
                continue;
            QJsonArray categories = dimension.value(CategoriesKey).toArray();
            qsizetype at = before.isEmpty() ? 0 : categories.size();
            for (qsizetype c = 0; c < categories.size(); ++c) {
                if (!before.isEmpty() && text(categories.at(c).toObject(), IdKey) == before)
                    at = c + 1;
            }
            categories.insert(at, *theirs);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            placed = true;
        }
        if (!placed)
            appendToDimension(dimensions, dimensionName, *theirs);
    }

    QJsonObject merged = newer;
    merged.insert(DimensionsKey, dimensions);
    // The other keys: what only the older side changed is taken; the
    // ambiguous papers and the merges both noted are joined.
    QStringList keys = older.keys() + base.keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        if (key == DimensionsKey || older.value(key) == base.value(key))
            continue;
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
                if (!listed.contains(text(entry.toObject(), PaperIdKey)))
                    ambiguous.append(entry);
            }
            merged.insert(key, ambiguous);
        } else if (key == MergedIntoKey) {
            QJsonObject both = older.value(key).toObject();
            const QJsonObject newerMerges = newer.value(key).toObject();
            for (auto it = newerMerges.constBegin(); it != newerMerges.constEnd(); ++it)
                both.insert(it.key(), it.value());
            merged.insert(key, both);
        }
    }
    return merged;
}

Placement applyPlacements(const QJsonObject &system, const QJsonObject &result, const QSet<QString> &papers,
    const QHash<QString, QString> &offered)
{
    Placement out;
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    QJsonArray ambiguous = system.value(AmbiguousKey).toArray();
    QSet<QString> placed;
    QHash<QString, QString> lostTo; // paper -> name of a category gone since
    for (const QJsonValue &value : result.value("assignments"_L1).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString paperId = text(entry, PaperIdKey);
        if (paperId.isEmpty() || !papers.contains(paperId))
            continue;
        if (flag(entry, "ambiguous"_L1)) {
            const QJsonObject listed { { PaperIdKey, paperId }, { NoteKey, entry.value(NoteKey) } };
            qsizetype at = -1;
            for (qsizetype i = 0; i < ambiguous.size() && at < 0; ++i) {
                if (text(ambiguous.at(i).toObject(), PaperIdKey) == paperId)
                    at = i;
            }
            if (at >= 0)
                ambiguous.replace(at, listed);
            else
                ambiguous.append(listed);
        }
        QStringList wanted;
        for (const QString &asked : strings(entry.value("categoryIds"_L1))) {
            const QString now = categoryNow(system, asked);
            if (!now.isEmpty())
                wanted.append(now);
            else if (offered.contains(asked))
                lostTo.insert(paperId, offered.value(asked));
        }
        if (wanted.isEmpty())
            continue;
        placed.insert(paperId);
        for (qsizetype d = 0; d < dimensions.size(); ++d) {
            QJsonObject dimension = dimensions.at(d).toObject();
            QJsonArray categories = dimension.value(CategoriesKey).toArray();
            bool changed = false;
            for (qsizetype c = 0; c < categories.size(); ++c) {
                QJsonObject category = categories.at(c).toObject();
                if (!wanted.contains(text(category, IdKey)))
                    continue;
                QJsonArray paperIds = category.value(PaperIdsKey).toArray();
                if (strings(paperIds).contains(paperId))
                    continue;
                paperIds.append(paperId);
                category.insert(PaperIdsKey, paperIds);
                categories.replace(c, category);
                changed = true;
            }
            if (changed) {
                dimension.insert(CategoriesKey, categories);
                dimensions.replace(d, dimension);
            }
        }
    }
    out.system = system;
    out.system.insert(DimensionsKey, dimensions);
    out.system.insert(AmbiguousKey, ambiguous);
    out.placed = int(placed.size());
    for (auto it = lostTo.cbegin(); it != lostTo.cend(); ++it) {
        if (!placed.contains(it.key()))
            out.unplaced.append({ it.key(), it.value() });
    }
    std::sort(out.unplaced.begin(), out.unplaced.end(),
        [](const Placement::Unplaced &a, const Placement::Unplaced &b) { return a.paperId < b.paperId; });
    return out;
}

} // namespace CategorySystem
