#include "library/itemauthors.h"

#include "library/conflictmerge.h"
#include "library/joinnote.h"

const QString ItemAuthors::Key = QStringLiteral("writtenBy");

bool ItemAuthors::isValueField(const QString &field)
{
    return field != Key && field != JoinNote::Key;
}

QJsonObject ItemAuthors::stamped(const std::optional<QJsonObject> &before, QJsonObject data, const QString &user)
{
    if (user.isEmpty())
        return data;
    const QJsonObject held = before.value_or(QJsonObject());
    const QJsonObject heldAuthors = held.value(Key).toObject();
    // A writer that copied the item carries its authors along; one that
    // built the data afresh keeps those of the item all the same.
    QJsonObject authors = data.contains(Key) ? data.value(Key).toObject() : heldAuthors;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (!isValueField(it.key()) || ConflictMerge::sameValue(held.value(it.key()), it.value()))
            continue;
        if (authors.value(it.key()) == heldAuthors.value(it.key()))
            authors.insert(it.key(), user);
    }
    for (auto it = authors.begin(); it != authors.end();) {
        if (!data.contains(it.key()))
            it = authors.erase(it);
        else
            ++it;
    }
    if (authors.isEmpty())
        data.remove(Key);
    else
        data.insert(Key, authors);
    return data;
}

QString ItemAuthors::authorOf(const SyncObject &item, const QString &field)
{
    const QString named = item.data.value(Key).toObject().value(field).toString();
    return named.isEmpty() ? item.updatedBy : named;
}

QJsonObject ItemAuthors::withoutAuthors(QJsonObject data)
{
    data.remove(Key);
    return data;
}
