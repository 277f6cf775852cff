/*
 * Sorts the fields a look-up found into those to write and those to offer, comparing each field's
 * present value with its value when the look-up was asked.
 */
#include "library/lookuplanding.h"

#include <QJsonArray>

bool LookupLanding::holdsNothing(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return true;
    case QJsonValue::String:
        return value.toString().trimmed().isEmpty();
    case QJsonValue::Array:
        return value.toArray().isEmpty();
    case QJsonValue::Object:
        return value.toObject().isEmpty();
    case QJsonValue::Double:
        return value.toDouble() == 0;
    case QJsonValue::Bool:
        return false;
    }
    return false;
}

bool LookupLanding::sameValue(const QJsonValue &a, const QJsonValue &b)
{
    // A null, an empty text and a missing field count as equal, so a change between them is no
    // edit.
    return a == b || (holdsNothing(a) && holdsNothing(b));
}

LookupLanding LookupLanding::plan(const QJsonObject &found, const QJsonObject &asked, const QJsonObject &now)
{
    LookupLanding landing;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        const QJsonValue value = it.value();
        const QJsonValue held = now.value(it.key());
        if (holdsNothing(value) || sameValue(held, value))
            continue;
        // Asked 2019, found 2021: written if the field still holds 2019, offered if it now holds
        // 2020.
        if (sameValue(held, asked.value(it.key())))
            landing.write.insert(it.key(), value);
        else
            landing.offered.insert(it.key(), value);
    }
    return landing;
}
