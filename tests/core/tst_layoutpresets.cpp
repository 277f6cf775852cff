/*
 * Exercises LayoutPresets through its public calls, with the default QSettings as the store that
 * the tests share. Most tests build a pane map, save it under a name and compare what names(),
 * load(), resolve() or the signals then give. The merge tests use a short text notation instead:
 * one helper expands it into JSON for mergeDocuments, another reduces the result to the same
 * notation. Some tests write the settings key directly to check what loading does with it. main()
 * has to set the application's names before the tests start, because they decide which settings
 * are read and cleared.
 */
#include "core/layoutpresets.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// The width is a share of the row, not a length: 0.5 in a row of 1000 resolves to 500.
QVariantMap pane(bool visible, double width)
{
    return { { QStringLiteral("visible"), visible }, { QStringLiteral("width"), width } };
}

// The shape that save() takes: order lists pane ids, and panes maps an id to what pane() builds.
// The two are independent, so a test may give an order without panes or the reverse.
QVariantMap snapshot(const QStringList &order, const QVariantMap &panes)
{
    return { { QStringLiteral("order"), order }, { QStringLiteral("panes"), panes } };
}

// A key missing at any level gives an invalid QVariant and so 0. This cannot tell a missing width
// from a zero one; a test that expects no width must look for the key itself.
int widthOf(const QVariantMap &resolved, const QString &id)
{
    return resolved.value(QStringLiteral("panes")).toMap().value(id).toMap().value(QStringLiteral("width")).toInt();
}

// A stored document written as "Reading=pdf@1; Writing=chat": each layout's
// name, the one pane its order holds, and the year after 2000 it was saved
// in (none: saved by a version that recorded no time).
QString document(const QString &spec)
{
    QJsonArray presets;
    // Skipping empty parts makes "" a readable document with no layouts. Otherwise the split would
    // give one empty entry, and so a layout without a name.
    for (const QString &entry : spec.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        const QStringList nameRest = entry.split(u'=');
        const QStringList paneYear = nameRest.value(1).split(u'@');
        QJsonObject preset { { QStringLiteral("name"), nameRest.first() },
            { QStringLiteral("order"), QJsonArray { paneYear.first() } }, { QStringLiteral("panes"), QJsonObject() } };
        // "pdf@1" splits into "pdf" and "1" and is stamped 2001-01-01. Only the order of these
        // times matters to the tests, so a larger number simply means saved later.
        if (paneYear.size() > 1)
            preset.insert(
                QStringLiteral("savedAt"), QStringLiteral("%1-01-01T00:00:00.000Z").arg(2000 + paneYear.at(1).toInt()));
        presets.append(preset);
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject { { QStringLiteral("presets"), presets } }).toJson());
}

// A document as "Reading=pdf; Writing=chat", in list order.
QString spec(const QString &document)
{
    QStringList out;
    const QJsonArray presets
        = QJsonDocument::fromJson(document.toUtf8()).object().value(QStringLiteral("presets")).toArray();
    // Only the name and the first pane are kept, so a comparison ignores savedAt and panes. The
    // list order survives in the joined text and is therefore compared too.
    for (const QJsonValue &preset : presets)
        out.append(preset[QStringLiteral("name")].toString() + u'='
            + preset[QStringLiteral("order")].toArray().first().toString());
    return out.join(QStringLiteral("; "));
}

} // namespace

// QTest runs the private slots. One whose name ends in _data fills the table for the slot of the
// same name without it, and init() runs again before each row.
class TestLayoutPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two machines' lists merge layout by layout against the list both
    // started from; the same table holds whichever side is "here".
    void mergesByName_data()
    {
        // base is the list both sides started from, local is "here" and server is "there". aside
        // holds the new names given to layouts that lost a clash.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QStringList>("aside");
        // With an empty base neither layout can have been removed by the other side, so both count
        // as additions and stay.
        QTest::newRow("different names saved on each") << ""
                                                       << "Reading=pdf@1"
                                                       << "Writing=chat@2"
                                                       << "Reading=pdf; Writing=chat" << QStringList();
        // Reading is in the base and unchanged there, so its absence here means a removal. Writing
        // is in neither the base nor the local list, so it is an addition and is kept.
        QTest::newRow("removed here, another saved there") << "Reading=pdf@1"
                                                           << ""
                                                           << "Reading=pdf@1; Writing=chat@2"
                                                           << "Writing=chat" << QStringList();
        QTest::newRow("removed there, another saved here") << "Reading=pdf@1"
                                                           << "Reading=pdf@1; Writing=chat@2"
                                                           << ""
                                                           << "Writing=chat" << QStringList();
        // The expected list is what a removal of Reading plus an addition of Study gives: the
        // server's untouched Reading must not come back beside its renamed self.
        QTest::newRow("renamed here, another saved there") << "Reading=pdf@1"
                                                           << "Study=pdf@1"
                                                           << "Reading=pdf@1; Writing=chat@2"
                                                           << "Study=pdf; Writing=chat" << QStringList();
        QTest::newRow("renamed there, another saved here") << "Reading=pdf@1"
                                                           << "Reading=pdf@1; Writing=chat@2"
                                                           << "Study=pdf@1"
                                                           << "Study=pdf; Writing=chat" << QStringList();
        // A change outweighs a removal: toc differs from the base's pdf, so the edited layout
        // survives although the other side dropped it.
        QTest::newRow("changed here, removed there") << "Reading=pdf@1"
                                                     << "Reading=toc@3"
                                                     << ""
                                                     << "Reading=toc" << QStringList();
        // Both differ from the base, so neither may be lost. Time 3 beats 2: toc keeps the name,
        // and chat is kept under a new one that is reported in aside.
        QTest::newRow("changed on both, here newer")
            << "Reading=pdf@1"
            << "Reading=toc@3"
            << "Reading=chat@2"
            << "Reading=toc; Reading (other version)=chat" << QStringList { QStringLiteral("Reading (other version)") };
        QTest::newRow("changed on both, there newer")
            << "Reading=pdf@1"
            << "Reading=toc@2"
            << "Reading=chat@3"
            << "Reading=chat; Reading (other version)=toc" << QStringList { QStringLiteral("Reading (other version)") };
        // Names clash without regard to case, so reading and Reading are one layout; toc is newer
        // (3 against 2) and keeps its own spelling. The usual new name is already taken, so chat
        // gets the one numbered 2. That one sorts first because a space comes before a closing
        // parenthesis.
        QTest::newRow("saved on both, case differs, name taken")
            << "Reading (other version)=pdf@1"
            << "Reading (other version)=pdf@1; reading=toc@3"
            << "Reading (other version)=pdf@1; Reading=chat@2"
            << "reading=toc; Reading (other version 2)=chat; Reading (other version)=pdf"
            << QStringList { QStringLiteral("Reading (other version 2)") };
        QTest::newRow("the same change on both") << "Reading=pdf@1"
                                                 << "Reading=toc@2"
                                                 << "Reading=toc@2"
                                                 << "Reading=toc" << QStringList();
    }

    void mergesByName()
    {
        QFETCH(QString, base);
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(QString, merged);
        QFETCH(QStringList, aside);
        QStringList keptAside;
        const auto result
            = LayoutPresets::mergeDocuments(document(base), document(local), document(server), &keptAside);
        // QVERIFY leaves the function on failure, so the result is not dereferenced below when the
        // merge gave none.
        QVERIFY(result);
        QCOMPARE(spec(*result), merged);
        QCOMPARE(keptAside, aside);
        QVERIFY(LayoutPresets::isValidDocument(*result));
        // A side that cannot be read is never taken for an empty list.
        QVERIFY(!LayoutPresets::mergeDocuments(document(base), QStringLiteral("{"), document(server)));
        // "[1]" is sound JSON but not an object, while "{" does not parse at all; both must give
        // no result. Read as empty, such a side would look as if it had removed the layouts of the
        // base.
        QVERIFY(!LayoutPresets::mergeDocuments(document(base), document(local), QStringLiteral("[1]")));
    }

    // Saving a layout records when; saving it unchanged keeps that time.
    void savingRecordsWhenALayoutChanged()
    {
        LayoutPresets presets;
        presets.save(QStringLiteral("Reading"), snapshot({ QStringLiteral("pdf") }, {}));
        const QString first = presets.load(QStringLiteral("Reading")).value(QStringLiteral("savedAt")).toString();
        QVERIFY(QDateTime::fromString(first, Qt::ISODateWithMs).isValid());
        presets.save(QStringLiteral("Reading"), snapshot({ QStringLiteral("pdf") }, {}));
        QCOMPARE(presets.load(QStringLiteral("Reading")).value(QStringLiteral("savedAt")).toString(), first);
        // Times are kept to the millisecond. Without waiting for the clock to pass the first one,
        // both saves could bear the same time and the strict comparison below would fail.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > QDateTime::fromString(first, Qt::ISODateWithMs));
        presets.save(QStringLiteral("Reading"), snapshot({ QStringLiteral("toc") }, {}));
        QVERIFY(
            QDateTime::fromString(
                presets.load(QStringLiteral("Reading")).value(QStringLiteral("savedAt")).toString(), Qt::ISODateWithMs)
            > QDateTime::fromString(first, Qt::ISODateWithMs));
    }

    // A new LayoutPresets loads what is stored, so without this the layouts and current name of
    // one test or row would show up in the next.
    void init()
    {
        QSettings().clear();
        QSettings().sync();
    }

    void savesNormalisedPresets()
    {
        LayoutPresets presets;
        // Untidy input on purpose: a padded name, a repeated id, an empty id, an id differing only
        // in case, a width above 1, a width of 0 and a pane without visibility.
        presets.save(QStringLiteral("  Reading "),
            snapshot({ QStringLiteral("pdf"), QStringLiteral("blocks"), QStringLiteral("pdf"), QString(),
                         QStringLiteral("PDF") },
                { { QStringLiteral("pdf"), pane(true, 0.123456) }, { QStringLiteral("blocks"), pane(false, 1.7) },
                    { QStringLiteral("toc"), QVariantMap { { QStringLiteral("width"), 0 } } } }));
        QCOMPARE(presets.names(), QStringList { QStringLiteral("Reading") });
        QCOMPARE(presets.current(), QStringLiteral("Reading"));
        const QVariantMap stored = presets.load(QStringLiteral("reading"));
        // The second pdf and the empty id are dropped and the first places kept. PDF stays because
        // pane ids, unlike layout names, are case-sensitive.
        QCOMPARE(stored.value(QStringLiteral("order")).toStringList(),
            (QStringList { QStringLiteral("pdf"), QStringLiteral("blocks"), QStringLiteral("PDF") }));
        const QVariantMap panes = stored.value(QStringLiteral("panes")).toMap();
        // Widths are rounded to four decimals, 0.123456 to 0.1235, and 1.7 is cut to the full row.
        // A width of 0 is left out rather than stored, and a pane that doesn't say is visible.
        QCOMPARE(panes.value(QStringLiteral("pdf")).toMap().value(QStringLiteral("width")).toDouble(), 0.1235);
        QCOMPARE(panes.value(QStringLiteral("blocks")).toMap().value(QStringLiteral("width")).toDouble(), 1.0);
        QVERIFY(!panes.value(QStringLiteral("toc")).toMap().contains(QStringLiteral("width")));
        QCOMPARE(panes.value(QStringLiteral("toc")).toMap().value(QStringLiteral("visible")).toBool(), true);

        // Stored compactly under the one key, and read back by a new object.
        const QString text = QSettings().value(LayoutPresets::settingsKey()).toString();
        // QJsonObject keeps its keys sorted, so presets comes before version; the missing spaces
        // show the compact form.
        QVERIFY(text.startsWith(QLatin1String("{\"presets\":[")));
        QVERIFY(text.endsWith(QLatin1String("\"version\":1}")));
        // The first object is still alive here, so save() must have written to the settings itself
        // and not left it to the destructor.
        LayoutPresets again;
        QCOMPARE(again.names(), presets.names());
        QCOMPARE(again.current(), QStringLiteral("Reading"));
    }

    void savingOverAnExistingNameReplacesItInPlace()
    {
        LayoutPresets presets;
        presets.save(QStringLiteral("reading"), snapshot({}, {}));
        presets.save(QStringLiteral("work"), snapshot({}, {}));
        // The spies start after the two preparing saves, so they count only what the saves below
        // announce.
        QSignalSpy names(&presets, &LayoutPresets::namesChanged);
        QSignalSpy stored(&presets, &LayoutPresets::presetsChanged);
        presets.save(QStringLiteral("Reading"), snapshot({ QStringLiteral("pdf") }, {}));
        QCOMPARE(presets.names(), (QStringList { QStringLiteral("Reading"), QStringLiteral("work") }));
        // The number of layouts is the same, but the spelling went from reading to Reading, and
        // that counts as a change of names.
        QCOMPARE(names.count(), 1);
        QCOMPARE(stored.count(), 1);

        // Identical name and content: nothing to announce.
        presets.save(QStringLiteral("Reading"), snapshot({ QStringLiteral("pdf") }, {}));
        QCOMPARE(names.count(), 1);
        QCOMPARE(stored.count(), 1);
    }

    void sortsWithoutRegardToCaseFirst()
    {
        LayoutPresets presets;
        // B replaces b, which leaves A and B; saving a below then replaces A, hence the two names
        // expected.
        for (const char *name : { "b", "A", "B" })
            presets.save(QString::fromLatin1(name), snapshot({}, {}));
        // A name that differs only in case replaces the preset in its place.
        presets.save(QStringLiteral("a"), snapshot({}, {}));
        QCOMPARE(presets.names(), (QStringList { QStringLiteral("a"), QStringLiteral("B") }));

        // Written past save() and out of order, so the sorting must happen on loading. A plain
        // comparison would put both capitals first: A, B x, a x, b.
        QSettings().setValue(LayoutPresets::settingsKey(),
            QStringLiteral("{\"presets\":[{\"name\":\"b\"},{\"name\":\"A\"},{\"name\":\"B x\"},"
                           "{\"name\":\"a x\"}],\"version\":1}"));
        presets.reload();
        QCOMPARE(presets.names(),
            (QStringList { QStringLiteral("A"), QStringLiteral("a x"), QStringLiteral("b"), QStringLiteral("B x") }));
    }

    void renameAndRemoveFollowCurrent()
    {
        LayoutPresets presets;
        presets.save(QStringLiteral("Work"), snapshot({}, {}));
        presets.save(QStringLiteral("Reading"), snapshot({}, {}));
        QCOMPARE(presets.current(), QStringLiteral("Reading"));

        // A layout does not clash with itself, so changing only the case of its name is allowed.
        // The refusals below are for a name another layout holds in different case, a blank name
        // and an unknown layout.
        QVERIFY(presets.rename(QStringLiteral("Reading"), QStringLiteral("reading")));
        QCOMPARE(presets.current(), QStringLiteral("reading"));
        QVERIFY(!presets.rename(QStringLiteral("reading"), QStringLiteral("WORK")));
        QVERIFY(!presets.rename(QStringLiteral("reading"), QStringLiteral("   ")));
        QVERIFY(!presets.rename(QStringLiteral("missing"), QStringLiteral("x")));
        QCOMPARE(presets.names(), (QStringList { QStringLiteral("reading"), QStringLiteral("Work") }));

        // The lookup trims and ignores case, but returns the name as it is stored.
        QCOMPARE(presets.existingName(QStringLiteral(" work ")), QStringLiteral("Work"));
        QCOMPARE(presets.existingName(QStringLiteral(" ")), QString());

        // Removing the current layout leaves no current one, rather than passing the role to Work.
        QVERIFY(presets.remove(QStringLiteral("READING")));
        QCOMPARE(presets.current(), QString());
        QVERIFY(!presets.remove(QStringLiteral("READING")));

        // An unknown name is not taken over, and a known one is taken in its stored spelling.
        presets.setCurrent(QStringLiteral("unknown"));
        QCOMPARE(presets.current(), QString());
        presets.setCurrent(QStringLiteral("work"));
        QCOMPARE(presets.current(), QStringLiteral("Work"));

        // Renaming the current layout moves the current name once, without
        // passing through "no layout".
        QSignalSpy changed(&presets, &LayoutPresets::currentChanged);
        QVERIFY(presets.rename(QStringLiteral("Work"), QStringLiteral("Desk")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(presets.current(), QStringLiteral("Desk"));
    }

    void validatesDocumentsFromElsewhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("not json") << QStringLiteral("nope") << false;
        QTest::newRow("presets not array") << QStringLiteral("{\"presets\":{}}") << false;
        QTest::newRow("nameless preset") << QStringLiteral("{\"presets\":[{\"order\":[]}]}") << false;
        QTest::newRow("blank name") << QStringLiteral("{\"presets\":[{\"name\":\"  \"}]}") << false;
        // An empty list is a valid document, unlike a missing or nameless entry, and the version
        // key is not required.
        QTest::newRow("empty list") << QStringLiteral("{\"presets\":[]}") << true;
        QTest::newRow("one preset") << QStringLiteral("{\"presets\":[{\"name\":\"A\"}]}") << true;
    }

    void validatesDocumentsFromElsewhere()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(LayoutPresets::isValidDocument(text), valid);
    }

    void unreadableStoredDocumentGivesNoPresets()
    {
        // Both keys are set before the object is built, because it loads on construction. A
        // current name that no loaded layout bears is dropped.
        QSettings().setValue(LayoutPresets::settingsKey(), QStringLiteral("not json"));
        QSettings().setValue(QStringLiteral("layouts/current"), QStringLiteral("Gone"));
        LayoutPresets presets;
        QVERIFY(presets.names().isEmpty());
        QCOMPARE(presets.current(), QString());
    }

    void resolvesWidths_data()
    {
        QTest::addColumn<double>("row");
        QTest::addColumn<QVariantMap>("panes");
        QTest::addColumn<QVariantMap>("minimums");
        QTest::addColumn<QVariantMap>("expected"); // id -> width, or -1 for no width

        const QString pdf = QStringLiteral("pdf"), blocks = QStringLiteral("blocks"), toc = QStringLiteral("toc");
        // 0.5 and 0.3 of 1000 give 500 and 300, both above their minimums. The 200 left over is
        // not shared out.
        QTest::newRow("fits") << 1000.0 << QVariantMap { { pdf, pane(true, 0.5) }, { blocks, pane(true, 0.3) } }
                              << QVariantMap { { pdf, 280 }, { blocks, 240 } }
                              << QVariantMap { { pdf, 500 }, { blocks, 300 } };
        // The shares are 360, 120 and 120; blocks is raised to 240, making 720, which is 120 too
        // much. The room above the minimums is 80 for pdf and 120 for toc, so they give up 48 and
        // 72: 312 + 240 + 48 = 600.
        QTest::newRow("shrinks towards minimums")
            << 600.0 << QVariantMap { { pdf, pane(true, 0.6) }, { blocks, pane(true, 0.2) }, { toc, pane(true, 0.2) } }
            << QVariantMap { { pdf, 280 }, { blocks, 240 } }
            << QVariantMap { { pdf, 312 }, { blocks, 240 }, { toc, 48 } };
        // Each share is 500.5 and rounds to 501, one more than the row holds in total; a gives up
        // the 1.
        QTest::newRow("rounding surplus taken from the earlier id")
            << 1001.0
            << QVariantMap { { QStringLiteral("a"), pane(true, 0.5) }, { QStringLiteral("b"), pane(true, 0.5) } }
            << QVariantMap {} << QVariantMap { { QStringLiteral("a"), 500 }, { QStringLiteral("b"), 501 } };
        // The panes cannot fit, so they stop at their minimums with the fraction dropped: 280 +
        // 240 = 520, still wider than the row.
        QTest::newRow("minimums wider than the row")
            << 500.0 << QVariantMap { { pdf, pane(true, 0.6) }, { blocks, pane(true, 0.4) } }
            << QVariantMap { { pdf, 280.5 }, { blocks, 240.5 } } << QVariantMap { { pdf, 280 }, { blocks, 240 } };
        // 900 and 500 exceed the row together, but a hidden pane takes no room, so nothing
        // shrinks.
        QTest::newRow("hidden pane keeps its own width")
            << 1000.0 << QVariantMap { { pdf, pane(true, 0.9) }, { toc, pane(false, 0.5) } }
            << QVariantMap { { toc, 100 } } << QVariantMap { { pdf, 900 }, { toc, 500 } };
        // Without a row width a share means nothing, so the width is left out instead of being 0
        // or the minimum.
        QTest::newRow("no row width") << 0.0 << QVariantMap { { pdf, pane(true, 0.5) } } << QVariantMap { { pdf, 280 } }
                                      << QVariantMap { { pdf, -1 } };
    }

    void resolvesWidths()
    {
        QFETCH(double, row);
        QFETCH(QVariantMap, panes);
        QFETCH(QVariantMap, minimums);
        QFETCH(QVariantMap, expected);
        LayoutPresets presets;
        presets.save(QStringLiteral("L"), snapshot({}, panes));
        const QVariantMap resolved = presets.resolve(QStringLiteral("l"), row, minimums);
        QVERIFY(resolved.value(QStringLiteral("found")).toBool());
        QCOMPARE(resolved.value(QStringLiteral("name")).toString(), QStringLiteral("L"));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QVariantMap entry = resolved.value(QStringLiteral("panes")).toMap().value(it.key()).toMap();
            // The key is checked directly, since widthOf() would give 0 for a missing width.
            if (it.value().toInt() < 0)
                QVERIFY2(!entry.contains(QStringLiteral("width")), qPrintable(it.key()));
            else
                QCOMPARE(widthOf(resolved, it.key()), it.value().toInt());
        }
        QVERIFY(!presets.resolve(QStringLiteral("missing"), row, minimums).value(QStringLiteral("found")).toBool());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A default QSettings finds its store by these names, so they come before the first test. The
    // separate application name keeps init() from clearing another program's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VelloraLayoutPresetsTest"));
    TestLayoutPresets test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_layoutpresets.moc"
