/*
 * Works out, at each write of an item, which account each value belongs to, and stores that in the
 * item's data relative to the writer. In stamped, each value field gets an author, either the new
 * writer or the one authorIn reads from the former item, and named then reduces these to the
 * shortest map. Reading a map back needs the item's last writer too, because a field that is not
 * named falls to that account.
 */
#include "library/itemauthors.h"

#include "library/conflictmerge.h"
#include "library/fieldclocks.h"
#include "library/joinnote.h"

#include <QMap>

const QString ItemAuthors::Key = QStringLiteral("writtenBy");

bool ItemAuthors::isValueField(const QString &field)
{
    // These keys describe the item; counted as values, they would get authors of their own and
    // distort the counts in named.
    return field != Key && field != JoinNote::Key && field != FieldClocks::Key;
}

QString ItemAuthors::authorIn(const QJsonObject &authors, const QString &lastWriter, const QString &field)
{
    const QString named = authors.value(field).toString();
    if (!named.isEmpty())
        return named;
    const QString others = authors.value(QString()).toString();
    return others.isEmpty() ? lastWriter : others;
}

QString ItemAuthors::authorOf(const SyncObject &item, const QString &field)
{
    return authorIn(item.data.value(Key).toObject(), item.updatedBy, field);
}

QJsonObject ItemAuthors::named(const QHash<QString, QString> &authors, const QString &writer)
{
    // The fields of another account than the writer are named one by one,
    // or, where that is shorter, that account once for all fields not
    // named. Counted in a sorted map: the same authors are named the same
    // way on every computer.
    QMap<QString, int> counts;
    for (auto it = authors.cbegin(); it != authors.cend(); ++it)
        ++counts[it.value().isEmpty() ? writer : it.value()];
    const qsizetype others = authors.size() - counts.value(writer);
    // Starting from the writer with a strict comparison means that another account must hold more
    // fields than the writer to be considered at all.
    QString most = writer;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(most))
            most = it.key();
    }
    // Compares the entries needed: one for "" plus each field not by `most`, against each field
    // not by the writer. If B wrote four of five fields and the writer A one, that is 2 against 4,
    // so the result is "" -> B and A's field -> A. With a single field by B it is 1 against 1, and
    // the field is named itself.
    const bool byDefault = most != writer && 1 + authors.size() - counts.value(most) < others;
    const QString unnamed = byDefault ? most : writer;
    QJsonObject result;
    if (byDefault)
        result.insert(QString(), most);
    for (auto it = authors.cbegin(); it != authors.cend(); ++it) {
        const QString author = it.value().isEmpty() ? writer : it.value();
        if (author != unnamed)
            result.insert(it.key(), author);
    }
    return result;
}

QJsonObject ItemAuthors::stamped(const std::optional<SyncObject> &before, QJsonObject data, const QString &user)
{
    // With no account to credit, the data goes back as it came, including any authors it names.
    if (user.isEmpty())
        return data;
    const QJsonObject held = before ? before->data : QJsonObject();
    const QJsonObject heldAuthors = held.value(Key).toObject();
    const QString heldBy = before ? before->updatedBy : QString();
    // A writer that copied the item carries its authors along; one that
    // names others says whose each value is.
    const bool given = data.contains(Key) && data.value(Key).toObject() != heldAuthors;
    const QJsonObject givenAuthors = data.value(Key).toObject();
    QHash<QString, QString> authors;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (!isValueField(it.key()))
            continue;
        // An unchanged field is resolved against the former last writer, since from now on a field
        // not named means `user`. If A wrote title and year and B changes the year, title -> A has
        // to be named, or the title would pass to B.
        if (given)
            authors.insert(it.key(), authorIn(givenAuthors, user, it.key()));
        else if (!before || !ConflictMerge::sameValue(held.value(it.key()), it.value()))
            authors.insert(it.key(), user);
        else
            authors.insert(it.key(), authorIn(heldAuthors, heldBy, it.key()));
    }
    const QJsonObject names = named(authors, user);
    if (names.isEmpty())
        data.remove(Key);
    else
        data.insert(Key, names);
    return data;
}

QJsonObject ItemAuthors::withoutAuthors(QJsonObject data)
{
    // The times go along with the authors, but a join note stays in the data.
    data.remove(Key);
    data.remove(FieldClocks::Key);
    return data;
}
