#pragma once

#include <QJsonObject>
#include <QJsonValue>

// What a metadata look-up may write over what, wherever its answer lands:
// the item itself after "Add current paper" or an import, or the metadata
// form after Fetch. The answer names only the fields its record has; of
// those it writes the ones still as they were when it was asked, and never
// a value that holds nothing. Where the field was changed meanwhile (the
// reader typed or saved another value), hers stands and the answer's value
// is offered beside it.
class LookupLanding
{
public:
    // Fields still as they were when the look-up was asked: the values found.
    QJsonObject write;
    // Fields changed since it was asked: the values found, to be offered.
    QJsonObject offered;

    // found: the fields the look-up found; asked: the fields when it was
    // asked; now: the fields as they are when it lands.
    static LookupLanding plan(const QJsonObject &found, const QJsonObject &asked, const QJsonObject &now);

    // A value a look-up never writes: missing, null, an empty text or list,
    // or the number 0 (a year that could not be read).
    static bool holdsNothing(const QJsonValue &value);
    static bool sameValue(const QJsonValue &a, const QJsonValue &b);
};
