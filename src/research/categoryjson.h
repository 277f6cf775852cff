#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <functional>

// How the category system's JSON is read and written by the code that edits
// and merges it; not for use outside it.
namespace CategorySystem::Json {

inline constexpr QLatin1StringView DimensionsKey { "dimensions" };
inline constexpr QLatin1StringView DimensionKey { "dimension" };
inline constexpr QLatin1StringView CategoriesKey { "categories" };
inline constexpr QLatin1StringView AmbiguousKey { "ambiguous" };
inline constexpr QLatin1StringView IdKey { "id" };
inline constexpr QLatin1StringView KeyKey { "key" };
inline constexpr QLatin1StringView NameKey { "name" };
inline constexpr QLatin1StringView DescriptionKey { "description" };
inline constexpr QLatin1StringView PaperIdsKey { "paperIds" };
inline constexpr QLatin1StringView LockedKey { "locked" };
inline constexpr QLatin1StringView ConfirmedKey { "confirmed" };
inline constexpr QLatin1StringView SourceKey { "source" };
inline constexpr QLatin1StringView PaperIdKey { "paperId" };
inline constexpr QLatin1StringView NoteKey { "note" };
// Of the system: merged category id -> the id it went into.
inline constexpr QLatin1StringView MergedIntoKey { "mergedInto" };
// Of the system: key of a category the reader merged away or deleted -> its id.
inline constexpr QLatin1StringView RetiredKeysKey { "retiredKeys" };
// Of the system: the keys stored while a key was made of a name's letters,
// digits, marks and symbols alone. A system without it was stored before
// then, and every key it holds is one of them.
inline constexpr QLatin1StringView EarlierKeysKey { "earlierKeys" };
// Of a category offered for placing: it is the reader's own.
inline constexpr QLatin1StringView FixedByTheReaderKey { "fixedByTheReader" };
// Of a category: the papers the reader took out of it.
inline constexpr QLatin1StringView TakenOutKey { "paperIdsTakenOut" };

inline QString text(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key).toString();
}

inline bool flag(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key) == QJsonValue(true);
}

inline QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list.append(v.toString());
    return list;
}

template<typename Visit> void forEachCategory(const QJsonObject &system, Visit visit)
{
    for (const QJsonValue &d : system.value(DimensionsKey).toArray()) {
        const QJsonObject dimension = d.toObject();
        for (const QJsonValue &c : dimension.value(CategoriesKey).toArray())
            visit(dimension.value(DimensionKey).toString(), c.toObject());
    }
}

// Runs the change on each category, in order, until it returns true; writes
// the changed dimensions back. True when some category was changed.
inline bool changeFirst(QJsonObject &system, const std::function<bool(QJsonObject &, const QString &)> &change)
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

// Appends the category to the first dimension of that name, or to a new
// dimension at the end.
inline void appendToDimension(QJsonArray &dimensions, const QString &dimensionName, const QJsonObject &category)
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

} // namespace CategorySystem::Json
