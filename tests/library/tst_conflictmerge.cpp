/*
 * Exercises ConflictMerge::settle(), which joins a pending local write, the last version both
 * sides knew and the server's copy, along with FieldClocks, which dates single values inside an
 * object. Cases build rows with side() and pass them as local, base, server and policy. They then
 * compare the Outcome: the data and removal flag that stand, whether the result must be sent
 * (requeue), and the losing version with its reason. The policy picks the rule under test: keys,
 * per-value times, authors, stamps, whole objects or a type's own merge. The slots share constants
 * but no changing state, so each can run alone.
 */
#include "library/conflictmerge.h"
#include "library/fieldclocks.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error. A typo in a case's JSON therefore shows up as an odd mismatch, or not at all if both
// compared texts are broken.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Id, project and type are the same on each row built here, so two sides differ just in what the
// case passes. Cases that must tell whose version was handed back give the server's row another
// writer than the default "u".
SyncObject side(const char *data, const QString &at, bool deleted = false, const QString &by = QStringLiteral("u"))
{
    SyncObject o;
    o.id = QStringLiteral("it");
    o.projectId = QStringLiteral("p");
    o.type = QStringLiteral("item");
    o.data = json(data);
    o.deleted = deleted;
    o.updatedAt = at;
    o.updatedBy = by;
    return o;
}

// One second apart, to fall on either side of a server row's time. Several cases date the server
// 10:00:05.000Z, the same instant as Early, so their Early rows are ties, which go to the server,
// while Late is a full second newer. Moving either constant changes who wins in those tables.
const QString Early = QStringLiteral("2026-03-01T10:00:05Z");
const QString Late = QStringLiteral("2026-03-01T10:00:06Z");

// Sets the unit and leaves the other policy fields at their defaults. Cases that need per-value
// times, authors or stamps switch them on in the copy they get back.
ConflictMerge::Policy byKeys()
{
    ConflictMerge::Policy p;
    p.unit = ConflictMerge::Policy::Unit::Keys;
    return p;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the same name plus "_data" fills its
// table first; the test then runs once per row. Rename such a pair together, or the test loses its
// rows and its QFETCH calls fail. As the class is declared in a .cpp file, the moc output has to
// be included at the end.
class TestConflictMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void times_data()
    {
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("serverAt");
        QTest::addColumn<bool>("localNewer");
        QTest::newRow("local newer") << "2026-03-01T10:00:06Z"
                                     << "2026-03-01T10:00:05Z" << true;
        QTest::newRow("server newer") << "2026-03-01T10:00:04Z"
                                      << "2026-03-01T10:00:05Z" << false;
        // Newer means strictly later. Equal times answer false, and that is how a tie comes to
        // leave the server's copy standing.
        QTest::newRow("equal") << "2026-03-01T10:00:05Z"
                               << "2026-03-01T10:00:05Z" << false;
        // With no local time there is no local write to defend, so it must not count as newer than
        // a dated server copy.
        QTest::newRow("no local row") << ""
                                      << "2026-03-01T10:00:05Z" << false;
        // As text "…05Z" sorts after "…05.900Z" and "12:00+02:00" after "11:00Z".
        QTest::newRow("milliseconds") << "2026-03-01T10:00:05Z"
                                      << "2026-03-01T10:00:05.900Z" << false;
        // 12:00 at +02:00 is 10:00Z, an hour before the server's 11:00Z, so the local side is
        // older although its digits read higher.
        QTest::newRow("zone offset") << "2026-03-01T12:00:00+02:00"
                                     << "2026-03-01T11:00:00Z" << false;
        // A server time that can't be read doesn't make the local write newer either: the answer
        // stays false and the server keeps the upper hand.
        QTest::newRow("unreadable server time") << "2026-03-01T10:00:05Z"
                                                << "yesterday" << false;
    }
    void times()
    {
        QFETCH(QString, localAt);
        QFETCH(QString, serverAt);
        QFETCH(bool, localNewer);
        QCOMPARE(ConflictMerge::localIsNewer(localAt, serverAt), localNewer);
    }

    // An item's change names its keys: each side keeps what it changed
    // since the base, a key both changed goes to the newer side and the
    // other side's value is handed back to be listed.
    void itemKeys_data()
    {
        QTest::addColumn<QString>("base"); // "-" for none known
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("requeue");
        QTest::addColumn<QString>("loser"); // "" none, "conflict:{…}" or "replaced:{…}"

        const char *base = R"({"title":"T","abstract":"A","year":2001})";
        // Against the base, the local side changed abstract (A to A2) and the server changed title
        // (T to T2). No key was changed twice, so both changes stand and nothing is lost. The
        // result must still be sent, since the server has no A2 yet.
        QTest::newRow("different keys") << base << R"({"title":"T","abstract":"A2","year":2001})" << Early
                                        << R"({"title":"T2","abstract":"A","year":2001})"
                                        << R"({"title":"T2","abstract":"A2","year":2001})" << true << "";
        // The same edits with the local row newer give the same result: row times matter only for
        // a key that both sides changed.
        QTest::newRow("different keys, local newer") << base << R"({"title":"T","abstract":"A2","year":2001})" << Late
                                                     << R"({"title":"T2","abstract":"A","year":2001})"
                                                     << R"({"title":"T2","abstract":"A2","year":2001})" << true << "";
        // Title was changed on both sides and goes to the server. The outcome equals the server's
        // copy, so there is nothing to send. The loser holds title alone, because abstract and
        // year were not changed here.
        QTest::newRow("same key, server newer")
            << base << R"({"title":"Mine","abstract":"A","year":2001})" << Early
            << R"({"title":"Theirs","abstract":"A","year":2002})"
            << R"({"title":"Theirs","abstract":"A","year":2002})" << false << R"(conflict:{"title":"Mine"})";
        // The newer local title wins, yet year stays 2002: only the server changed it, so the
        // local 2001 is an old value and not an edit. The replaced version lists title and leaves
        // out year, which was not lost.
        QTest::newRow("same key, local newer")
            << base << R"({"title":"Mine","abstract":"A","year":2001})" << Late
            << R"({"title":"Theirs","abstract":"A","year":2002})"
            << R"({"title":"Mine","abstract":"A","year":2002})" << true << R"(replaced:{"title":"Theirs"})";
        // Both sides made the same edit, so the key differs from the base but not between the
        // sides. That is no conflict, and the server already holds the result.
        QTest::newRow("same key, same value") << base << R"({"title":"Same","abstract":"A","year":2001})" << Early
                                              << R"({"title":"Same","abstract":"A","year":2001})"
                                              << R"({"title":"Same","abstract":"A","year":2001})" << false << "";
        // A key the base lacks counts as changed by the side that added it, so tags is kept next
        // to the server's new title.
        QTest::newRow("a key added here") << base << R"({"title":"T","abstract":"A","year":2001,"tags":["x"]})" << Early
                                          << R"({"title":"T2","abstract":"A","year":2001})"
                                          << R"({"title":"T2","abstract":"A","year":2001,"tags":["x"]})" << true << "";
        // Without a base every key either side holds counts as changed:
        // what the two agree on stays, the rest is a same-key conflict.
        QTest::newRow("no base") << "-"
                                 << R"({"title":"Mine","year":2001})" << Early
                                 << R"({"title":"Theirs","year":2001,"pages":12})"
                                 << R"({"title":"Theirs","year":2001,"pages":12})" << false
                                 << R"(conflict:{"title":"Mine"})";
        // A key that is missing and one that holds "" or [] are the same
        // value: a side that sends an empty field it never had (an older
        // form sends every field) changes nothing there.
        const char *bare = R"({"title":"T"})";
        // The server's "" for publication equals the base's missing key, so only the local side
        // changed it and "Mine" stands, even though this row is not the newer one. The server's
        // empty tags list stays in the result as it was sent.
        QTest::newRow("empty sent there over a missing key")
            << bare << R"({"title":"T","publication":"Mine"})" << Early
            << R"({"title":"T2","publication":"","tags":[]})"
            << R"({"title":"T2","publication":"Mine","tags":[]})" << true << "";
        // Being newer does not let the empty fields wipe the server's values: publication and
        // creators are unchanged here, so "Theirs" and "Ann" stand. The result has no doi key at
        // all, because an empty value over a missing one is not carried into the merge.
        QTest::newRow("empty sent here over a missing key, local newer")
            << bare << R"({"title":"Mine","publication":"","doi":"","creators":[]})" << Late
            << R"({"title":"T","publication":"Theirs","creators":["Ann"]})"
            << R"({"title":"Mine","publication":"Theirs","creators":["Ann"]})" << true << "";
        // The reverse direction: the base holds empties and the local side leaves the keys out.
        // That is not a removal of the server's new values, so the server's copy stands as it is
        // and nothing is sent, despite the later local time.
        QTest::newRow("missing here, empty in the base")
            << R"({"title":"T","doi":"","tags":[]})"
            << R"({"title":"T"})" << Late << R"({"title":"T","doi":"10.1/x","tags":["x"]})"
            << R"({"title":"T","doi":"10.1/x","tags":["x"]})" << false << "";
        // An empty string and an empty list compare as equal, so the server's form is kept.
        // Treating them as different would send a write that changes nothing, and the two forms
        // could go on replacing each other.
        QTest::newRow("empty against empty of another kind")
            << bare << R"({"title":"T","tags":""})" << Late << R"({"title":"T","tags":[]})"
            << R"({"title":"T","tags":[]})" << false << "";
        // Without a base, the empty publication still counts as not held, so it does not compete
        // with "P". The later local time would otherwise erase a value the local side may never
        // have seen.
        QTest::newRow("no base, empty against a value")
            << "-"
            << R"({"title":"Mine","publication":""})" << Late << R"({"title":"Mine","publication":"P"})"
            << R"({"title":"Mine","publication":"P"})" << false << "";
        // Emptying a field that held something is a change like any other.
        QTest::newRow("a value emptied here")
            << R"({"title":"T","publication":"P"})"
            << R"({"title":"T","publication":""})" << Late << R"({"title":"T2","publication":"P"})"
            << R"({"title":"T2","publication":""})" << true << "";
    }
    void itemKeys()
    {
        QFETCH(QString, base);
        QFETCH(QString, local);
        QFETCH(QString, localAt);
        QFETCH(QString, server);
        QFETCH(QString, result);
        QFETCH(bool, requeue);
        QFETCH(QString, loser);
        // No known base and an empty base are different inputs to settle(), so the "-" marker
        // becomes nullopt where "{}" would become an empty object.
        const std::optional<QJsonObject> known
            = base == QLatin1String("-") ? std::nullopt : std::optional(json(base.toUtf8().constData()));
        // The time is the same instant as Early but is written with milliseconds. Compared as
        // text, "05Z" sorts after "05.000Z" and the local side would win the Early rows. The
        // writer "other" lets the check below tell whose version came back.
        const SyncObject theirs = side(
            server.toUtf8().constData(), QStringLiteral("2026-03-01T10:00:05.000Z"), false, QStringLiteral("other"));
        const ConflictMerge::Outcome out
            = ConflictMerge::settle(side(local.toUtf8().constData(), localAt), known, theirs, byKeys());
        QCOMPARE(out.data, json(result.toUtf8().constData()));
        QCOMPARE(out.requeue, requeue);
        QVERIFY(!out.deleted);
        // Checks that a loser is there exactly when the row expects one. Without it, a missing
        // loser would just skip the block below and the case would pass.
        QCOMPARE(out.loser.has_value(), !loser.isEmpty());
        if (out.loser) {
            const QString reason = loser.section(QLatin1Char(':'), 0, 0);
            QCOMPARE(out.reason, reason);
            // Taken from the first colon to the end, so the colons inside the JSON survive:
            // conflict:{"title":"Mine"} gives {"title":"Mine"}. The part before that colon is the
            // reason.
            QCOMPARE(out.loser->data, json(loser.section(QLatin1Char(':'), 1).toUtf8().constData()));
            // "conflict" means the local version lost, so its writer is "u"; "replaced" means the
            // server's version lost, so its writer is "other".
            QCOMPARE(out.loser->updatedBy, reason == QLatin1String("conflict") ? "u" : "other");
            QCOMPARE(out.loser->id, QStringLiteral("it"));
            QCOMPARE(out.loser->type, QStringLiteral("item"));
        }
    }

    // With per-field times, a key both sides changed goes to the later
    // value, whatever either side wrote after it: a title made an hour
    // before a star keeps the hour. Each side may win a key of its own; the
    // merged data keeps each value's time. Objects that name no times count
    // each key at the row's time, and a named time past the row's own
    // counts as the row's.
    void fieldClocks_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("loser"); // "" none, "conflict:{…}" or "replaced:{…}"
        QTest::addColumn<QString>("replaced"); // the other side's values this side replaced besides
        QTest::addColumn<QString>("times"); // "key=time,…" of the merged data

        const QString late = QStringLiteral("2026-03-01T11:00:00Z");
        const QString mid = QStringLiteral("2026-03-01T10:30:00Z");
        const QString early = QStringLiteral("2026-03-01T10:00:00Z");
        // The local row is later (11:00 against 10:30), but its title names 10:00 and so loses to
        // the server's, which counts at the "" entry's 10:30. The star has no entry of its own and
        // takes the local "" time, 11:00. Deciding by row time alone would bring the older title
        // back.
        QTest::newRow("a star after an older title")
            << R"({"title":"Mine","abstract":"A","toRead":true,"writtenAt":{"":"2026-03-01T11:00:00Z","title":"2026-03-01T10:00:00Z"}})"
            << late << R"({"title":"Theirs","abstract":"A","toRead":false,"writtenAt":{"":"2026-03-01T10:30:00Z"}})"
            << R"({"title":"Theirs","abstract":"A","toRead":true})"
            << R"(conflict:{"title":"Mine"})"
            << ""
            << "title=" + mid + ",toRead=" + late;
        // Neither side names times, so each key counts at its row's: 11:00 here against 10:30
        // there. The local title wins, and the merged data must name 11:00 for it from then on.
        QTest::newRow("no times named: the rows' times") << R"({"title":"Mine","abstract":"A","toRead":true})" << late
                                                         << R"({"title":"Theirs","abstract":"A","toRead":false})"
                                                         << R"({"title":"Mine","abstract":"A","toRead":true})"
                                                         << R"(replaced:{"title":"Theirs"})"
                                                         << ""
                                                         << "title=" + late + ",toRead=" + late;
        // The local data claims 12:00 but its row is dated 10:00, so the title counts at 10:00 and
        // loses to 10:30. Without that cap a wrong named time could win over later edits.
        QTest::newRow("a time past its row's")
            << R"({"title":"Mine","abstract":"A","toRead":false,"writtenAt":{"":"2026-03-01T12:00:00Z"}})" << early
            << R"({"title":"Theirs","abstract":"A","toRead":false,"writtenAt":{"":"2026-03-01T10:30:00Z"}})"
            << R"({"title":"Theirs","abstract":"A","toRead":false})"
            << R"(conflict:{"title":"Mine"})"
            << ""
            << "";
        // Title goes to the server (10:30 over 10:00) and abstract to the local side (11:00 over
        // 10:30), so both sides lose something. One outcome has to report both: the local title as
        // the loser, and the server's abstract separately in replaced.
        QTest::newRow("each side later on one key")
            << R"({"title":"Mine","abstract":"My abstract","toRead":false,"writtenAt":{"":"2026-03-01T11:00:00Z","title":"2026-03-01T10:00:00Z"}})"
            << late
            << R"({"title":"Theirs","abstract":"Their abstract","toRead":false,"writtenAt":{"":"2026-03-01T10:30:00Z"}})"
            << R"({"title":"Theirs","abstract":"My abstract","toRead":false})"
            << R"(conflict:{"title":"Mine"})"
            << R"({"abstract":"Their abstract"})"
            << "title=" + mid + ",abstract=" + late;
    }
    void fieldClocks()
    {
        QFETCH(QString, local);
        QFETCH(QString, localAt);
        QFETCH(QString, server);
        QFETCH(QString, result);
        QFETCH(QString, loser);
        QFETCH(QString, replaced);
        QFETCH(QString, times);
        ConflictMerge::Policy policy = byKeys();
        // Turns on the comparison by each value's own time. The server row below is dated 10:30,
        // between the 10:00 and 11:00 that the table uses for the local side.
        policy.fieldClocks = true;
        const QJsonObject base = json(R"({"title":"T","abstract":"A","toRead":false})");
        const SyncObject theirs
            = side(server.toUtf8().constData(), QStringLiteral("2026-03-01T10:30:00Z"), false, QStringLiteral("other"));
        const ConflictMerge::Outcome out
            = ConflictMerge::settle(side(local.toUtf8().constData(), localAt), base, theirs, policy);
        // The times travel inside the data under FieldClocks::Key. They are taken out of a copy so
        // that the values can be compared alone; out.data keeps them for the check of times
        // further down.
        QJsonObject values = out.data;
        values.remove(FieldClocks::Key);
        QCOMPARE(values, json(result.toUtf8().constData()));
        QCOMPARE(out.loser.has_value(), !loser.isEmpty());
        if (out.loser) {
            QCOMPARE(out.reason, loser.section(QLatin1Char(':'), 0, 0));
            QCOMPARE(out.loser->data, json(loser.section(QLatin1Char(':'), 1).toUtf8().constData()));
        }
        // Filled when the local side lost one key and won another. If the local side only won,
        // what it replaced is the loser itself, as in the row without named times, and this stays
        // empty.
        QCOMPARE(out.replaced.has_value(), !replaced.isEmpty());
        if (out.replaced) {
            QCOMPARE(out.replaced->data, json(replaced.toUtf8().constData()));
            QCOMPARE(out.replaced->updatedBy, QStringLiteral("other"));
        }
        // The row is dated 12:00, later than each time in the table, because a named time past its
        // row's is cut back to the row's. A key the merge failed to date would read as 12:00 and
        // fail the comparison.
        SyncObject merged;
        merged.data = out.data;
        merged.updatedAt = QStringLiteral("2026-03-01T12:00:00Z");
        // Rows with no expected times give an empty string. Without SkipEmptyParts the split would
        // return one empty pair, and the loop would look up a key with no name.
        for (const QString &pair : times.split(QLatin1Char(','), Qt::SkipEmptyParts))
            QCOMPARE(
                FieldClocks::timeOf(merged, pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
    }

    // A write names the time of the values it changes only; the others keep
    // theirs, and an object that named none counts them at its row's time.
    void aWriteStampsTheKeysItChanges()
    {
        // stamped() takes a filter on key names; this one accepts each key, so what is checked is
        // the dating and not the choice of keys.
        const auto everyKey = [](const QString &) { return true; };
        SyncObject before;
        before.updatedAt = QStringLiteral("2026-03-01T10:00:00Z");
        before.data = json(R"({"title":"T","toRead":false})");
        const QString now = QStringLiteral("2026-03-01T11:00:00Z");
        SyncObject after;
        after.updatedAt = now;
        // Only toRead differs from the version before, so it gets 11:00. Title keeps 10:00, the
        // row time it counted at before; if that were not written down, it would move to 11:00
        // along with the row.
        after.data = FieldClocks::stamped(before, json(R"({"title":"T","toRead":true})"), now, everyKey);
        QCOMPARE(FieldClocks::timeOf(after, QStringLiteral("title")), before.updatedAt);
        QCOMPARE(FieldClocks::timeOf(after, QStringLiteral("toRead")), now);
        // A later write keeps what the object named.
        SyncObject later = after;
        later.updatedAt = QStringLiteral("2026-03-01T12:00:00Z");
        QJsonObject data = after.data;
        data.insert(QStringLiteral("abstract"), QStringLiteral("A"));
        // The third write adds abstract at 12:00. The names from the second write have to carry
        // over, which leaves three times in one object: title 10:00, toRead 11:00 and abstract
        // 12:00.
        later.data = FieldClocks::stamped(after, data, later.updatedAt, everyKey);
        QCOMPARE(FieldClocks::timeOf(later, QStringLiteral("title")), before.updatedAt);
        QCOMPARE(FieldClocks::timeOf(later, QStringLiteral("toRead")), now);
        QCOMPARE(FieldClocks::timeOf(later, QStringLiteral("abstract")), later.updatedAt);
        // A new object: every value of the write's time.
        const QJsonObject fresh = FieldClocks::stamped(std::nullopt, json(R"({"title":"T"})"), now, everyKey);
        // One entry under the empty name covers each key without an entry of its own, so a new
        // object needs no list of keys. The extra parentheses keep the macro from splitting the
        // argument at the comma inside the braces.
        QCOMPARE(fresh.value(FieldClocks::Key).toObject(), (QJsonObject { { QString(), now } }));
    }

    // Each key's author goes with the side whose value stands, named for
    // the local writer, who sends the merge: a key of his is not named. A
    // side that names no author for a key counts it as its writer's. The
    // authors are nothing to list as lost.
    void authorsGoWithTheValuesThatStand_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("authors");
        QTest::addColumn<QString>("lost");

        // Bob's title replaces carl's value and ann's toRead stands, so the merged authors name
        // one from each side.
        QTest::newRow("different keys") << R"({"title":"Mine","toRead":false,"by":{"title":"bob"}})" << Early
                                        << R"({"title":"T","toRead":true,"by":{"title":"carl","toRead":"ann"}})"
                                        << R"({"title":"bob","toRead":"ann"})"
                                        << "";
        // Neither side names an author for toRead. Its value is the server's, so it counts as
        // written by that row's writer, which the test sets to "ann"; that is where the second
        // entry comes from.
        QTest::newRow("the same key, local newer") << R"({"title":"Mine","toRead":false,"by":{"title":"bob"}})" << Late
                                                   << R"({"title":"Theirs","toRead":false,"by":{"title":"ann"}})"
                                                   << R"({"title":"bob","toRead":"ann"})"
                                                   << R"(replaced:{"title":"Theirs"})";
        // The server's copy stands unchanged, and so does its list of authors: no entry for toRead
        // is added as it is in the row above.
        QTest::newRow("the same key, server newer")
            << R"({"title":"Mine","toRead":false,"by":{"title":"bob"}})" << Early
            << R"({"title":"Theirs","toRead":false,"by":{"title":"ann"}})"
            << R"({"title":"ann"})"
            << R"(conflict:{"title":"Mine"})";
        // The local title stands but has no entry in the result. It counts as the local writer's
        // own, and he is the one who sends the merge.
        QTest::newRow("a change naming no author")
            << R"({"title":"Mine","toRead":false})" << Early << R"({"title":"T","toRead":true,"by":{"toRead":"ann"}})"
            << R"({"toRead":"ann"})"
            << "";
        // The later local time does not move the author: with equal values there is no change to
        // credit, so the server's "ann" stays and nothing is sent or listed for the title.
        QTest::newRow("the same value on both sides")
            << R"({"title":"Same","toRead":false,"by":{"title":"bob"}})" << Late
            << R"({"title":"Same","toRead":false,"by":{"title":"ann"}})"
            << R"({"title":"ann"})"
            << "";
    }
    void authorsGoWithTheValuesThatStand()
    {
        QFETCH(QString, local);
        QFETCH(QString, localAt);
        QFETCH(QString, server);
        QFETCH(QString, authors);
        QFETCH(QString, lost);
        ConflictMerge::Policy policy = byKeys();
        policy.authorsKey = QStringLiteral("by");
        const std::optional<QJsonObject> base = json(R"({"title":"T","toRead":false,"by":{"title":"carl"}})");
        // The server is dated half a second after Early and half a second before Late, so no row
        // here is a tie.
        const ConflictMerge::Outcome out = ConflictMerge::settle(side(local.toUtf8().constData(), localAt), base,
            side(server.toUtf8().constData(), QStringLiteral("2026-03-01T10:00:05.500Z"), false, QStringLiteral("ann")),
            policy);
        // Only the author map is compared here; the loser's data below must come back without it.
        QCOMPARE(out.data.value(QLatin1String("by")).toObject(), json(authors.toUtf8().constData()));
        QCOMPARE(out.loser.has_value(), !lost.isEmpty());
        if (out.loser) {
            QCOMPARE(out.reason, lost.section(QLatin1Char(':'), 0, 0));
            QCOMPARE(out.loser->data, json(lost.section(QLatin1Char(':'), 1).toUtf8().constData()));
        }
    }

    // Who wrote an object and when (the research profile's "updatedAt" and
    // "updatedByEmail") go together with the newer side, however the keys
    // that hold its content were settled, and are never listed as lost.
    void stampsGoWithTheNewerSide_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("lost");

        // Merged key by key the stamps would fall apart. The local email "ann" equals the base's,
        // so only the server would seem to have changed it, and the local "T2" would end up beside
        // "bob". As stamps, both come from the newer local side.
        QTest::newRow("different keys, local newer")
            << R"({"goal":"G2","questions":"Q0","updatedAt":"T2","updatedByEmail":"ann"})" << Late
            << R"({"goal":"G2","questions":"Q1","updatedAt":"T2","updatedByEmail":"ann"})"
            << "";
        // Goal is still the local side's, but the stamps are the server's: they follow the row
        // times and not the origin of the content. "T1" and "T2" are plain strings here and take
        // no part in deciding who is newer.
        QTest::newRow("different keys, server newer")
            << R"({"goal":"G2","questions":"Q0","updatedAt":"T2","updatedByEmail":"ann"})" << Early
            << R"({"goal":"G2","questions":"Q1","updatedAt":"T1","updatedByEmail":"bob"})"
            << "";
        // Both sides changed questions and both stamps differ, yet the replaced version lists
        // questions alone.
        QTest::newRow("the same key, local newer")
            << R"({"goal":"G0","questions":"Q2","updatedAt":"T2","updatedByEmail":"ann"})" << Late
            << R"({"goal":"G0","questions":"Q2","updatedAt":"T2","updatedByEmail":"ann"})"
            << R"({"questions":"Q1"})";
    }
    void stampsGoWithTheNewerSide()
    {
        QFETCH(QString, local);
        QFETCH(QString, localAt);
        QFETCH(QString, result);
        QFETCH(QString, lost);
        ConflictMerge::Policy policy = byKeys();
        policy.stamps = { QStringLiteral("updatedAt"), QStringLiteral("updatedByEmail") };
        const QJsonObject base = json(R"({"goal":"G0","questions":"Q0","updatedAt":"T0","updatedByEmail":"ann"})");
        const SyncObject theirs = side(R"({"goal":"G0","questions":"Q1","updatedAt":"T1","updatedByEmail":"bob"})",
            QStringLiteral("2026-03-01T10:00:05.000Z"), false, QStringLiteral("other"));
        const ConflictMerge::Outcome out
            = ConflictMerge::settle(side(local.toUtf8().constData(), localAt), base, theirs, policy);
        QCOMPARE(out.data, json(result.toUtf8().constData()));
        QCOMPARE(out.loser.has_value(), !lost.isEmpty());
        if (out.loser)
            QCOMPARE(out.loser->data, json(lost.toUtf8().constData()));
    }

    // An edit against a removal, either way round: the newer one stands and
    // the other is handed back whole (a removal) or as the keys it changed.
    void editAgainstRemoval_data()
    {
        QTest::addColumn<bool>("localRemoves");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("requeue");
        QTest::addColumn<QString>("loser");
        QTest::addColumn<bool>("loserRemoves");
        // The tie goes to the server's removal. The lost edit comes back as the one key it
        // changed, A2, which is enough to offer it again; the row keeps the data that the removal
        // carried.
        QTest::newRow("removed there, later") << false << Early << true << R"({"title":"T","abstract":"A"})" << false
                                              << R"(conflict:{"abstract":"A2"})" << false;
        // The later edit brings the object back, which the server must be told. The removal is
        // handed back whole and marked as deleted, since it has no changed keys to list.
        QTest::newRow("removed there, edited later here")
            << false << Late << false << R"({"title":"T","abstract":"A2"})" << true
            << R"(replaced:{"title":"T","abstract":"A"})" << true;
        QTest::newRow("removed here, edited later there")
            << true << Early << false << R"({"title":"T2","abstract":"A"})" << false
            << R"(conflict:{"title":"T","abstract":"A"})" << true;
        QTest::newRow("removed here, later") << true << Late << true << R"({"title":"T","abstract":"A"})" << true
                                             << R"(replaced:{"title":"T2"})" << false;
    }
    void editAgainstRemoval()
    {
        QFETCH(bool, localRemoves);
        QFETCH(QString, localAt);
        QFETCH(bool, deleted);
        QFETCH(QString, result);
        QFETCH(bool, requeue);
        QFETCH(QString, loser);
        QFETCH(bool, loserRemoves);
        const QJsonObject base = json(R"({"title":"T","abstract":"A"})");
        // The removing side carries the base's data unchanged, so what tells a removal from an
        // edit is the deleted flag and not a difference in keys.
        const SyncObject local = localRemoves ? side(R"({"title":"T","abstract":"A"})", localAt, true)
                                              : side(R"({"title":"T","abstract":"A2"})", localAt);
        const SyncObject server = localRemoves
            ? side(R"({"title":"T2","abstract":"A"})", QStringLiteral("2026-03-01T10:00:05.000Z"))
            : side(R"({"title":"T","abstract":"A"})", QStringLiteral("2026-03-01T10:00:05.000Z"), true);
        const ConflictMerge::Outcome out = ConflictMerge::settle(local, base, server, byKeys());
        QCOMPARE(out.deleted, deleted);
        QCOMPARE(out.data, json(result.toUtf8().constData()));
        QCOMPARE(out.requeue, requeue);
        // Each row has a loser: an edit and a removal can't both stand. The check also guards the
        // uses of out.loser that follow.
        QVERIFY(out.loser);
        QCOMPARE(out.reason, loser.section(QLatin1Char(':'), 0, 0));
        QCOMPARE(out.loser->data, json(loser.section(QLatin1Char(':'), 1).toUtf8().constData()));
        QCOMPARE(out.loser->deleted, loserRemoves);
    }

    // With times per key, an edit meets a removal at the time of the latest
    // value it changed, whatever later write of its row (a merge, a restore)
    // dated the row; the removal counts at its own time. Objects that name
    // no times count the edit at its row's time, as before.
    void editAgainstRemovalByValueTimes_data()
    {
        QTest::addColumn<bool>("localRemoves");
        QTest::addColumn<QString>("edit"); // the editing side's data
        QTest::addColumn<QString>("editAt"); // its row's time
        QTest::addColumn<bool>("removalStands");

        const QString late = QStringLiteral("2026-03-01T11:00:00Z");
        // The row is dated 11:00, after the removal at 10:30, but the value it changed was written
        // at 10:00, so the removal stands. By row time, a mere merge or restore would undo a
        // removal made after the last real edit.
        QTest::newRow("edited here, value older than the removal, row later")
            << false << R"({"title":"T","abstract":"A2","writtenAt":{"":"2026-03-01T10:00:00Z"}})" << late << true;
        QTest::newRow("edited here, value later than the removal")
            << false << R"({"title":"T","abstract":"A2","writtenAt":{"":"2026-03-01T11:00:00Z"}})" << late << false;
        QTest::newRow("removed here, their value older than the removal, row later")
            << true << R"({"title":"T2","abstract":"A","writtenAt":{"":"2026-03-01T10:00:00Z"}})" << late << true;
        QTest::newRow("removed here, their value later")
            << true << R"({"title":"T2","abstract":"A","writtenAt":{"":"2026-03-01T11:00:00Z"}})" << late << false;
        QTest::newRow("no times named: the edit's row time")
            << false << R"({"title":"T","abstract":"A2"})" << late << false;
    }
    void editAgainstRemovalByValueTimes()
    {
        QFETCH(bool, localRemoves);
        QFETCH(QString, edit);
        QFETCH(QString, editAt);
        QFETCH(bool, removalStands);
        ConflictMerge::Policy policy = byKeys();
        policy.fieldClocks = true;
        const QJsonObject base = json(R"({"title":"T","abstract":"A"})");
        const QString removedAt = QStringLiteral("2026-03-01T10:30:00Z");
        const SyncObject editing = side(edit.toUtf8().constData(), editAt);
        const SyncObject removing = side(R"({"title":"T","abstract":"A"})", removedAt, true);
        // settle() takes the local side first and the server's third, so swapping the two
        // arguments tests the same rule from the other side.
        const ConflictMerge::Outcome out = localRemoves ? ConflictMerge::settle(removing, base, editing, policy)
                                                        : ConflictMerge::settle(editing, base, removing, policy);
        QCOMPARE(out.deleted, removalStands);
        QVERIFY(out.loser);
        // The side that lost is listed: the edit's values, or the removal.
        QCOMPARE(out.loser->deleted, !removalStands);
        // The local side lost when it removed and the removal fell, or when it edited and the
        // removal stood. In both cases the two flags differ, which gives LostHere; equal flags
        // mean the local side won.
        QCOMPARE(out.reason, (localRemoves != removalStands) ? ConflictMerge::LostHere : ConflictMerge::ReplacedThere);
    }

    // An object in one piece: the newer side stands whole, and the other is
    // listed unless the policy says the readers take in both by themselves.
    void wholeObjects_data()
    {
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<bool>("keepLoser");
        QTest::addColumn<bool>("requeue");
        QTest::addColumn<QString>("loser");
        QTest::newRow("server newer") << Early << true << false << "conflict";
        QTest::newRow("local newer") << Late << true << true << "replaced";
        // Turning the listing off changes neither which side stands nor whether it is sent; only
        // the loser goes missing.
        QTest::newRow("server newer, nothing listed") << Early << false << false << "";
        QTest::newRow("local newer, nothing listed") << Late << false << true << "";
    }
    void wholeObjects()
    {
        QFETCH(QString, localAt);
        QFETCH(bool, keepLoser);
        QFETCH(bool, requeue);
        QFETCH(QString, loser);
        // The unit is left at its default, which treats the object as one piece, unlike the policy
        // from byKeys().
        ConflictMerge::Policy whole;
        whole.keepLoser = keepLoser;
        const QJsonObject base = json(R"({"model":"m","payload":"p0","status":"ok"})");
        SyncObject local = side(R"({"model":"m2","payload":"p1","status":"ok"})", localAt);
        local.type = QStringLiteral("paper_analysis");
        // Both sides changed payload, only the local side changed model, and only the server
        // changed status and added error. A merge by key would therefore show up as a mix, for
        // instance the local payload beside the server's error.
        SyncObject server = side(R"({"model":"m","payload":"p2","status":"insufficient","error":"e"})",
            QStringLiteral("2026-03-01T10:00:05.000Z"));
        server.type = local.type;
        const ConflictMerge::Outcome out = ConflictMerge::settle(local, base, server, whole);
        QCOMPARE(out.requeue, requeue);
        // Never a mix of the two: one side's keys over the other's would
        // pair one run's result with another's description.
        QCOMPARE(out.data, requeue ? local.data : server.data);
        QCOMPARE(out.loser.has_value(), !loser.isEmpty());
        if (out.loser) {
            QCOMPARE(out.reason, loser);
            QCOMPARE(out.loser->data, requeue ? server.data : local.data);
        }
        // Two copies that hold the same are no conflict at all.
        server.data = local.data;
        // Run on the Late rows too: a newer time alone gives no reason to send when the contents
        // are equal, even though both differ from the base.
        const ConflictMerge::Outcome same = ConflictMerge::settle(local, base, server, whole);
        QVERIFY(!same.requeue);
        QVERIFY(!same.loser);
    }

    // A type's own merge settles what it can read; what it answers it could
    // not merge is settled whole, and a side it could not read, or a write
    // it keeps from replacing the server's copy, is listed even where losing
    // sides of that type are not.
    void customMerge_data()
    {
        using Result = ConflictMerge::Merged::Result;
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("localAt");
        QTest::addColumn<QString>("data"); // what the row holds afterwards
        QTest::addColumn<bool>("requeue");
        QTest::addColumn<QString>("loser");
        // From a base of 1, the local side went to 3 and the server to 5, so sum is 5 + 3 - 1 = 7.
        // The local row is older, but the merged data differs from the server's and so has to be
        // sent.
        QTest::newRow("merged") << Result::Merged << Early << R"({"n":5,"sum":7})" << true << "";
        QTest::newRow("one piece, server newer") << Result::Whole << Early << R"({"n":5})" << false << "";
        QTest::newRow("one piece, local newer")
            << Result::Whole << QStringLiteral("2026-03-01T10:00:07Z") << R"({"n":3})" << true << "";
        // The policy below turns listing off, yet the losing side is listed here: the type's
        // readers can't take in by themselves what its merge could not read.
        QTest::newRow("unreadable, server newer") << Result::Unreadable << Early << R"({"n":5})" << false << "conflict";
        QTest::newRow("unreadable, local newer")
            << Result::Unreadable << QStringLiteral("2026-03-01T10:00:07Z") << R"({"n":3})" << true << "replaced";
        // A copy the writer never had is not replaced, however new the write.
        QTest::newRow("server's copy stands, local newer")
            << Result::ServerStands << QStringLiteral("2026-03-01T10:00:07Z") << R"({"n":5})" << false << "conflict";
    }
    void customMerge()
    {
        using Result = ConflictMerge::Merged::Result;
        QFETCH(Result, result);
        QFETCH(QString, localAt);
        QFETCH(QString, data);
        QFETCH(bool, requeue);
        QFETCH(QString, loser);
        ConflictMerge::Policy policy;
        // Listing is off for each row, so a loser in the outcome can come only from what the merge
        // answered.
        policy.keepLoser = false;
        // The arguments arrive as base, local, server. The result is captured by value, so the
        // callback gives whatever answer the row asks for.
        policy.merge = [result](const QJsonObject &base, const QJsonObject &local, const QJsonObject &server) {
            QJsonObject out = server;
            out.insert(QStringLiteral("sum"),
                server.value(QStringLiteral("n")).toInt() + local.value(QStringLiteral("n")).toInt()
                    - base.value(QStringLiteral("n")).toInt());
            // Answers other than Merged come with an empty object. The rows still expect {"n":5}
            // or {"n":3}, so settle() must take the data from one of the sides and not from here.
            return ConflictMerge::Merged { result, result == Result::Merged ? out : QJsonObject() };
        };
        const SyncObject local = side(R"({"n":3})", localAt);
        // The server is dated Late here, 10:00:06Z, so Early is a second older and the table's
        // 10:00:07Z a second newer.
        const SyncObject server = side(R"({"n":5})", Late);
        const ConflictMerge::Outcome out = ConflictMerge::settle(local, json(R"({"n":1})"), server, policy);
        QCOMPARE(out.data, json(data.toUtf8().constData()));
        QCOMPARE(out.requeue, requeue);
        QCOMPARE(out.loser.has_value(), !loser.isEmpty());
        if (out.loser) {
            QCOMPARE(out.reason, loser);
            // Listed whole.
            QCOMPARE(out.loser->data, requeue ? server.data : local.data);
        }
    }

    void nothingPendingKeepsTheServerCopy()
    {
        // A default object stands for having no local write; with no base either, the server's
        // copy must come through untouched.
        SyncObject none;
        const SyncObject server = side(R"({"title":"Theirs"})", Early);
        const ConflictMerge::Outcome out = ConflictMerge::settle(none, std::nullopt, server, byKeys());
        QCOMPARE(out.data, server.data);
        QVERIFY(!out.requeue);
        QVERIFY(!out.loser);
        // Both removed it: nothing to keep.
        const ConflictMerge::Outcome gone = ConflictMerge::settle(
            side(R"({"title":"T"})", Late, true), std::nullopt, side(R"({"title":"T"})", Early, true), byKeys());
        // The local removal is the later one, but both sides already agree that the object is
        // gone, so there is nothing to send and no loser to list.
        QVERIFY(gone.deleted);
        QVERIFY(!gone.requeue);
        QVERIFY(!gone.loser);
    }
};

// Runs under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestConflictMerge)
#include "tst_conflictmerge.moc"
