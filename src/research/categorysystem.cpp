#include "research/categorysystem.h"

#include "core/readerfold.h"
#include "research/categoryjson.h"

#include <QHash>
#include <QJsonValue>
#include <QUuid>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace CategorySystem {

using namespace Json;

namespace {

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

// A name is taken by the category that bears it now; the one a category
// was made with, and renamed from, is free again.
bool hasKey(const QJsonObject &system, const QString &key)
{
    bool found = false;
    forEachCategory(system, [&](const QString &dimension, const QJsonObject &c) {
        found = found || categoryKey(dimension, text(c, NameKey)) == key;
    });
    return found;
}

// A regeneration replaces the papers of a category that is not locked; one
// the reader made takes the model's papers beside her own; one she locked
// keeps its own.
bool takesModelPapers(const QJsonObject &category)
{
    return !flag(category, LockedKey) || text(category, SourceKey) == "user"_L1;
}

QJsonObject newUserCategory(
    const QString &key, const QString &name, const QString &description, const QJsonArray &paperIds)
{
    return QJsonObject { { IdKey, newCategoryId() }, { KeyKey, key }, { NameKey, name },
        { DescriptionKey, description }, { PaperIdsKey, paperIds }, { LockedKey, true }, { ConfirmedKey, true },
        { SourceKey, u"user"_s } };
}

// What the reader took out of a category stays out of it when a regeneration
// hands the category the model's papers again.
void noteTakenOut(QJsonObject &category, const QStringList &paperIds)
{
    QJsonArray takenOut = category.value(TakenOutKey).toArray();
    QStringList listed = strings(takenOut);
    for (const QString &paperId : paperIds) {
        if (listed.contains(paperId))
            continue;
        takenOut.append(paperId);
        listed.append(paperId);
    }
    if (!takenOut.isEmpty())
        category.insert(TakenOutKey, takenOut);
}

// Put back by the reader's hand: no longer taken out.
void clearTakenOut(QJsonObject &category, const QStringList &paperIds)
{
    if (!category.contains(TakenOutKey))
        return;
    QJsonArray kept;
    for (const QJsonValue &paperId : category.value(TakenOutKey).toArray()) {
        if (!paperIds.contains(paperId.toString()))
            kept.append(paperId);
    }
    if (kept.isEmpty())
        category.remove(TakenOutKey);
    else
        category.insert(TakenOutKey, kept);
}

// The key of a category the reader merged away or deleted, so that a
// regeneration naming it again does not bring it back.
void retireKey(QJsonObject &system, const QJsonObject &category)
{
    const QString key = text(category, KeyKey);
    if (key.isEmpty())
        return;
    QJsonObject retired = system.value(RetiredKeysKey).toObject();
    retired.insert(key, text(category, IdKey));
    system.insert(RetiredKeysKey, retired);
}

// The papers the model gave a category, without those the reader took out
// of it; a value that is no list stays as the model gave it.
QJsonValue withoutTakenOut(const QJsonValue &paperIds, const QJsonObject &category)
{
    const QStringList takenOut = strings(category.value(TakenOutKey));
    if (takenOut.isEmpty() || !paperIds.isArray())
        return paperIds;
    QJsonArray kept;
    for (const QJsonValue &paperId : paperIds.toArray()) {
        if (!takenOut.contains(paperId.toString()))
            kept.append(paperId);
    }
    return kept;
}

// Adds the papers to the category's own, each once, but for those the reader
// took out of it.
void joinPapers(QJsonObject &category, const QJsonValue &paperIds)
{
    QJsonArray papers = category.value(PaperIdsKey).toArray();
    const QStringList listed = strings(papers) + strings(category.value(TakenOutKey));
    QSet<QString> known(listed.cbegin(), listed.cend());
    for (const QString &paper : strings(paperIds)) {
        if (paper.isEmpty() || known.contains(paper))
            continue;
        papers.append(paper);
        known.insert(paper);
    }
    category.insert(PaperIdsKey, papers);
}

// The key an earlier version made of a name, which left its punctuation
// and spacing out: a category stored then still answers to it under the
// name it was made with, and one deleted then stays deleted.
QString earlierKey(const QString &dimension, const QString &name)
{
    QList<char32_t> reduced;
    reduced.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c) || QChar::isSymbol(c))
            reduced.append(QChar::toLower(c));
    }
    return dimension + u'|' + QString::fromUcs4(reduced.constData(), reduced.size());
}

// The keys of the system made by that earlier rule.
QSet<QString> earlierKeys(const QJsonObject &system)
{
    QSet<QString> keys;
    if (system.contains(EarlierKeysKey)) {
        for (const QString &key : strings(system.value(EarlierKeysKey)))
            keys.insert(key);
        return keys;
    }
    forEachCategory(system, [&](const QString &, const QJsonObject &c) { keys.insert(text(c, KeyKey)); });
    const QJsonObject retired = system.value(RetiredKeysKey).toObject();
    for (auto it = retired.constBegin(); it != retired.constEnd(); ++it)
        keys.insert(it.key());
    keys.remove(QString());
    return keys;
}

QJsonArray sortedArray(const QSet<QString> &keys)
{
    QStringList list(keys.cbegin(), keys.cend());
    list.sort();
    return QJsonArray::fromStringList(list);
}

// Before a key made now joins the system, the keys it holds from before are
// recorded as such.
void recordEarlierKeys(QJsonObject &system)
{
    if (!system.contains(EarlierKeysKey))
        system.insert(EarlierKeysKey, sortedArray(earlierKeys(system)));
}

} // namespace

QString categoryKey(const QString &dimension, const QString &name)
{
    return dimension + u'|' + readerFold(name);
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
    QJsonArray offered;
    for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QJsonObject category = c.toObject();
            QJsonObject one { { IdKey, category.value(IdKey) }, { DimensionKey, dimension.value(DimensionKey) },
                { NameKey, category.value(NameKey) }, { DescriptionKey, category.value(DescriptionKey) } };
            if (isFixed(category))
                one.insert(FixedByTheReaderKey, true);
            offered.append(one);
        }
    }
    return offered;
}

QHash<QString, QString> fixedCategoryIds(const QJsonObject &system)
{
    QHash<QString, QString> ids;
    forEachCategory(system, [&](const QString &dimension, const QJsonObject &c) {
        if (isFixed(c))
            ids.insert(categoryKey(dimension, text(c, NameKey)), text(c, IdKey));
    });
    return ids;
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

QSet<QString> papersNotNew(const QJsonObject &system)
{
    QSet<QString> papers;
    forEachCategory(system, [&](const QString &, const QJsonObject &c) {
        for (const QString &id : strings(c.value(PaperIdsKey)) + strings(c.value(TakenOutKey)))
            papers.insert(id);
    });
    return papers;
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
            const QJsonObject category = categories.at(c).toObject();
            if (text(category, IdKey) != categoryId)
                continue;
            categories.removeAt(c);
            dimension.insert(CategoriesKey, categories);
            dimensions.replace(d, dimension);
            system.insert(DimensionsKey, dimensions);
            retireKey(system, category);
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
        if (on) {
            papers.append(paperId);
            clearTakenOut(category, { paperId });
        } else {
            papers.removeAt(at);
            if (!strings(papers).contains(paperId))
                noteTakenOut(category, { paperId });
        }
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
    recordEarlierKeys(system);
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
            recordEarlierKeys(system);
            category.insert(PaperIdsKey, staying);
            category.insert(ConfirmedKey, true);
            noteTakenOut(category, strings(moving));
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
    QJsonObject from;
    bool fromFound = false;
    for (qsizetype d = 0; d < dimensions.size(); ++d) {
        QJsonObject dimension = dimensions.at(d).toObject();
        QJsonArray categories = dimension.value(CategoriesKey).toArray();
        for (qsizetype c = 0; c < categories.size(); ++c) {
            const QJsonObject category = categories.at(c).toObject();
            if (text(category, IdKey) != fromId)
                continue;
            moved += strings(category.value(PaperIdsKey));
            if (!fromFound)
                from = category;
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
            clearTakenOut(category, moved);
            // What the reader took out of the merged category stays out of the one it went into.
            QStringList takenOut;
            for (const QString &paper : strings(from.value(TakenOutKey))) {
                if (!own.contains(paper))
                    takenOut.append(paper);
            }
            noteTakenOut(category, takenOut);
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
    retireKey(system, from);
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

QJsonObject mergeRegenerated(const QJsonObject &stored, const QJsonObject &regenerated, const QString &generatedAt,
    const QHash<QString, QString> &sentFixed)
{
    // The stored categories by the key each was made with and by the key of
    // the name each has now: a category she renamed is sent to the model
    // under its new name, and answered under it. Of two with one key the
    // later one is matched, and the earlier one is kept below when it is
    // fixed.
    QHash<QString, QJsonObject> byKey;
    QHash<QString, QJsonObject> byName;
    QHash<QString, QJsonObject> byId;
    // A category stored by an earlier version and renamed since answers to
    // the name it was made with as that version reduced it. Its key is of
    // that form, not of today's: a name today's key matches it by chance
    // ("C" for the key of "C#") is another category.
    const QSet<QString> earlier = earlierKeys(stored);
    QHash<QString, QJsonObject> byEarlierKey;
    forEachCategory(stored, [&](const QString &dimensionName, const QJsonObject &c) {
        const QString key = text(c, KeyKey);
        if (!earlier.contains(key))
            byKey.insert(key, c);
        else if (earlierKey(dimensionName, text(c, NameKey)) != key)
            byEarlierKey.insert(key, c);
        byName.insert(categoryKey(dimensionName, text(c, NameKey)), c);
        byId.insert(text(c, IdKey), c);
    });
    const auto storedFor = [&](const QString &key, const QString &earlierForm) -> const QJsonObject * {
        // The name the model was sent stands for that category, whatever
        // she has renamed it to since, and wherever she merged it.
        const auto sent = sentFixed.constFind(key);
        if (const QString now = sent == sentFixed.cend() ? QString() : categoryNow(stored, *sent); !now.isEmpty())
            return &*byId.constFind(now);
        const auto named = byName.constFind(key);
        if (named != byName.cend())
            return &*named;
        const auto made = byKey.constFind(key);
        if (made != byKey.cend())
            return &*made;
        const auto madeEarlier = byEarlierKey.constFind(earlierForm);
        return madeEarlier != byEarlierKey.cend() ? &*madeEarlier : nullptr;
    };
    const QJsonObject retired = stored.value(RetiredKeysKey).toObject();
    // The key under which a category of that name was merged away or
    // deleted, if one was.
    const auto retiredAs = [&](const QString &key, const QString &earlierForm) {
        if (retired.contains(key))
            return key;
        return earlier.contains(earlierForm) && retired.contains(earlierForm) ? earlierForm : QString();
    };

    QJsonArray dimensions;
    // Stored id (or the key of a new category) -> dimension, category in the new list.
    QHash<QString, std::pair<qsizetype, qsizetype>> made;
    QSet<QString> takenOver; // ids of stored categories carried over
    // What the model sorted under the key of a category the reader merged
    // away, with the category it went into.
    struct Redirected
    {
        QString dimensionName;
        QString categoryId;
        QJsonValue paperIds;
    };
    QList<Redirected> redirected;
    for (const QJsonValue &d : regenerated.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        const QString dimensionName = text(dimension, DimensionKey);
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray()) {
            const QJsonObject answered = c.toObject();
            const QString name = text(answered, NameKey);
            if (name.isEmpty())
                continue;
            const QString key = categoryKey(dimensionName, name);
            const QString earlierForm = earlierKey(dimensionName, name);
            const QJsonObject *storedCategory = storedFor(key, earlierForm);
            // Sent as hers and deleted since, under whatever name she had
            // given it: it does not come back either.
            if (!storedCategory && sentFixed.contains(key))
                continue;
            if (const QString retiredKey = retiredAs(key, earlierForm); !storedCategory && !retiredKey.isEmpty()) {
                // Merged away or deleted by the reader: it does not come back.
                const QString now = categoryNow(stored, retired.value(retiredKey).toString());
                if (!now.isEmpty())
                    redirected.append({ dimensionName, now, answered.value(PaperIdsKey) });
                continue;
            }
            const QString madeKey = storedCategory ? u"id:"_s + text(*storedCategory, IdKey) : key;
            const auto already = made.constFind(madeKey);
            if (already != made.cend()) {
                // The model named one category twice: its papers join the first.
                QJsonObject dim = dimensions.at(already->first).toObject();
                QJsonArray categories = dim.value(CategoriesKey).toArray();
                QJsonObject first = categories.at(already->second).toObject();
                if (!takesModelPapers(first))
                    continue;
                joinPapers(first, answered.value(PaperIdsKey));
                if (text(first, DescriptionKey).isEmpty())
                    first.insert(DescriptionKey, answered.value(DescriptionKey));
                categories.replace(already->second, first);
                dim.insert(CategoriesKey, categories);
                dimensions.replace(already->first, dim);
                continue;
            }

            QJsonObject category;
            if (storedCategory) {
                category = *storedCategory;
                takenOver.insert(text(category, IdKey));
                if (!flag(category, LockedKey)) {
                    category.insert(DescriptionKey, answered.value(DescriptionKey));
                    category.insert(PaperIdsKey, withoutTakenOut(answered.value(PaperIdsKey), category));
                } else if (takesModelPapers(category)) {
                    joinPapers(category, answered.value(PaperIdsKey));
                }
            } else {
                category = QJsonObject { { IdKey, newCategoryId() }, { KeyKey, key }, { NameKey, name },
                    { DescriptionKey, answered.value(DescriptionKey) }, { PaperIdsKey, answered.value(PaperIdsKey) },
                    { LockedKey, false }, { ConfirmedKey, false }, { SourceKey, u"ai"_s } };
            }
            appendToDimension(dimensions, dimensionName, category);
            for (qsizetype i = 0; i < dimensions.size(); ++i) {
                if (text(dimensions.at(i).toObject(), DimensionKey) == dimensionName) {
                    made.insert(madeKey, { i, dimensions.at(i).toObject().value(CategoriesKey).toArray().size() - 1 });
                    break;
                }
            }
        }
    }

    // What the model sorted under a merged-away key goes where the category
    // went, as if the model had named that one.
    for (const Redirected &r : std::as_const(redirected)) {
        QJsonObject system { { DimensionsKey, dimensions } };
        const bool joined = changeFirst(system, [&](QJsonObject &category, const QString &) {
            if (text(category, IdKey) != r.categoryId)
                return false;
            if (takesModelPapers(category))
                joinPapers(category, r.paperIds);
            return true;
        });
        if (joined) {
            dimensions = system.value(DimensionsKey).toArray();
            continue;
        }
        QJsonObject category = byId.value(r.categoryId);
        if (!flag(category, LockedKey))
            category.insert(PaperIdsKey, withoutTakenOut(r.paperIds, category));
        else if (takesModelPapers(category))
            joinPapers(category, r.paperIds);
        takenOver.insert(r.categoryId);
        appendToDimension(dimensions, r.dimensionName, category);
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
    // Where merged and deleted categories went is the reader's, not the model's.
    for (const QLatin1StringView record : { MergedIntoKey, RetiredKeysKey }) {
        if (stored.contains(record))
            merged.insert(record, stored.value(record));
        else
            merged.remove(record);
    }
    merged.insert(EarlierKeysKey, sortedArray(earlier));
    return merged;
}

Placement applyPlacements(const QJsonObject &system, const QJsonObject &result, const QSet<QString> &papers,
    const QHash<QString, QString> &offered)
{
    Placement out;
    QJsonArray dimensions = system.value(DimensionsKey).toArray();
    QJsonArray ambiguous = system.value(AmbiguousKey).toArray();
    // A model now and then answers with a category's name in place of its
    // id; a name two offered categories share names neither.
    QHash<QString, QString> offeredByName;
    for (auto it = offered.cbegin(); it != offered.cend(); ++it) {
        const QString name = it.value().trimmed();
        offeredByName.insert(name, offeredByName.contains(name) ? QString() : it.key());
    }
    QSet<QString> placed;
    QSet<QString> unknown;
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
            QString id = asked;
            if (categoryNow(system, id).isEmpty() && !offered.contains(id))
                id = offeredByName.value(asked.trimmed(), asked);
            const QString now = categoryNow(system, id);
            if (!now.isEmpty())
                wanted.append(now);
            else if (offered.contains(id))
                lostTo.insert(paperId, offered.value(id));
            else if (!asked.trimmed().isEmpty())
                unknown.insert(asked);
        }
        for (qsizetype d = 0; d < dimensions.size(); ++d) {
            QJsonObject dimension = dimensions.at(d).toObject();
            QJsonArray categories = dimension.value(CategoriesKey).toArray();
            bool changed = false;
            for (qsizetype c = 0; c < categories.size(); ++c) {
                QJsonObject category = categories.at(c).toObject();
                // The reader took the paper out of this category: it stays out.
                if (!wanted.contains(text(category, IdKey)) || strings(category.value(TakenOutKey)).contains(paperId))
                    continue;
                placed.insert(paperId);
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
    out.unknownCategories = int(unknown.size());
    for (auto it = lostTo.cbegin(); it != lostTo.cend(); ++it) {
        if (!placed.contains(it.key()))
            out.unplaced.append({ it.key(), it.value() });
    }
    std::sort(out.unplaced.begin(), out.unplaced.end(),
        [](const Placement::Unplaced &a, const Placement::Unplaced &b) { return a.paperId < b.paperId; });
    return out;
}

} // namespace CategorySystem
