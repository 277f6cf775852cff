#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// The category system the research tests start from, and how they read one.
namespace {

using namespace Qt::StringLiterals;

// A stored system with ids fixed by the test: Dense (confirmed) and Sparse
// under "method_route", Long (confirmed) under "input_type".
[[maybe_unused]] const char *const Seeded = R"({
    "dimensions": [
        { "dimension": "method_route", "categories": [
            { "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Dense", "description": "d-A",
              "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "ai" },
            { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
              "paperIds": ["p2"], "locked": true, "confirmed": false, "source": "ai" } ] },
        { "dimension": "input_type", "categories": [
            { "id": "cccccccc-ccc", "key": "input_type|long", "name": "Long", "description": "d-C",
              "paperIds": ["p1"], "locked": false, "confirmed": true, "source": "ai" } ] } ],
    "ambiguous": [],
    "generatedAt": "2026-01-01T00:00:00Z"
})";

const QString A = u"aaaaaaaa-aaa"_s;
const QString B = u"bbbbbbbb-bbb"_s;
const QString C = u"cccccccc-ccc"_s;

// Categories of a system by name, each as stored.
[[maybe_unused]] QHash<QString, QJsonObject> categoriesByName(const QVariantMap &system)
{
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue &d : QJsonObject::fromVariantMap(system).value("dimensions"_L1).toArray()) {
        for (const QJsonValue &c : d.toObject().value("categories"_L1).toArray()) {
            QJsonObject category = c.toObject();
            category.insert("dimension"_L1, d.toObject().value("dimension"_L1));
            byName.insert(category.value("name"_L1).toString(), category);
        }
    }
    return byName;
}

} // namespace
