/*
 * Walks a JSON value and its schema together and returns the first mismatch as a text, or an empty
 * string when there is none. misfit() starts the walk at the root with an empty path; check()
 * tests type, enum, then the object or array rules, and calls itself for members and elements with
 * a longer path. The first text found passes unchanged up through the callers.
 */
#include "llm/jsonschemacheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace JsonSchemaCheck {

namespace {

QString kindOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return u"boolean"_s;
    case QJsonValue::Double:
        return u"number"_s;
    case QJsonValue::String:
        return u"string"_s;
    case QJsonValue::Array:
        return u"array"_s;
    case QJsonValue::Object:
        return u"object"_s;
    case QJsonValue::Undefined:
        break;
    }
    return u"nothing"_s;
}

bool hasType(const QJsonValue &value, const QString &type)
{
    if (type == "integer"_L1) {
        const double d = value.toDouble();
        return value.isDouble() && std::isfinite(d) && std::floor(d) == d;
    }
    return kindOf(value) == type || (type == "number"_L1 && value.isDouble());
}

QString join(const QString &path, const QString &step)
{
    return path.isEmpty() ? step : path + step;
}

// Paths grow with the depth: a bad member b in the third element of list a is reported at
// "a[2].b".
QString check(const QJsonValue &value, const QJsonObject &schema, const QString &path)
{
    const QString where = path.isEmpty() ? u"the answer"_s : path;
    const QJsonValue type = schema.value("type"_L1);
    // Without "type" every kind passes here; with a list, one matching name is enough.
    if (type.isString() || type.isArray()) {
        const QJsonArray types = type.isArray() ? type.toArray() : QJsonArray { type };
        bool fits = false;
        QStringList names;
        for (const QJsonValue &t : types) {
            names.append(t.toString());
            fits = fits || hasType(value, t.toString());
        }
        if (!fits)
            return u"%1: expected %2, got %3"_s.arg(where, names.join(u" or "_s), kindOf(value));
    }
    const QJsonValue allowed = schema.value("enum"_L1);
    // The value is wrapped in an array because QJsonDocument holds only an array or an object at
    // its root, so the message shows it in brackets.
    if (allowed.isArray() && !allowed.toArray().contains(value))
        return u"%1: %2 is not one of the allowed values"_s.arg(
            where, QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact)));

    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonObject properties = schema.value("properties"_L1).toObject();
        // A form's required keys are part of what the request asked for: an
        // answer without one is as empty as no answer, at any depth.
        for (const QJsonValue &key : schema.value("required"_L1).toArray()) {
            if (!object.contains(key.toString()))
                return u"%1: the required key \"%2\" is missing"_s.arg(where, key.toString());
        }
        // A missing keyword reads as Undefined, which is not equal to false, so the object stays
        // open and its unlisted keys pass unchecked.
        const bool closed = schema.value("additionalProperties"_L1) == QJsonValue(false);
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString inner = join(path, path.isEmpty() ? it.key() : u"."_s + it.key());
            if (!properties.contains(it.key())) {
                if (closed)
                    return u"%1: a key the form does not have"_s.arg(inner);
                continue;
            }
            const QString error = check(it.value(), properties.value(it.key()).toObject(), inner);
            if (!error.isEmpty())
                return error;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        const QJsonValue minItems = schema.value("minItems"_L1);
        const QJsonValue maxItems = schema.value("maxItems"_L1);
        if (minItems.isDouble() && array.size() < minItems.toInteger())
            return u"%1: fewer than %2 elements"_s.arg(where).arg(minItems.toInteger());
        if (maxItems.isDouble() && array.size() > maxItems.toInteger())
            return u"%1: more than %2 elements"_s.arg(where).arg(maxItems.toInteger());
        const QJsonValue items = schema.value("items"_L1);
        // Only a single schema for all elements is applied; "items" in another form leaves the
        // elements unchecked.
        if (items.isObject()) {
            for (qsizetype i = 0; i < array.size(); ++i) {
                const QString error = check(array.at(i), items.toObject(), u"%1[%2]"_s.arg(path).arg(i));
                if (!error.isEmpty())
                    return error;
            }
        }
    }
    return QString();
}

} // namespace

QString misfit(const QJsonValue &value, const QJsonObject &schema)
{
    return check(value, schema, QString());
}

} // namespace JsonSchemaCheck
