#include "library/metadataservice.h"

#include "library/setasideedits.h"
#include "library/syncengine.h"

#include "libraryfixture.h"
#include "messagecapture.h"
#include "metadatastandin.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Response = LoopbackHttpServer::Response;

// The four author entries cover the shapes a name can take: given and family, family alone, a
// literal name, and an entry with only an affiliation. The last has no name to show, so tests that
// use this record expect three creators, not four. Its DOI is also the key under which Run
// registers it, so change both together.
QJsonObject cslRecord()
{
    return QJsonObject {
        { QStringLiteral("type"), QStringLiteral("paper-conference") },
        { QStringLiteral("title"), QStringLiteral("Memory replay during sleep") },
        { QStringLiteral("DOI"), QStringLiteral("10.1145/3368089.3409741") },
        { QStringLiteral("container-title"), QStringLiteral("Proceedings of the Sleep Conference") },
        { QStringLiteral("abstract"), QStringLiteral("Replay of recent experience.") },
        { QStringLiteral("author"),
            QJsonArray { QJsonObject { { QStringLiteral("given"), QStringLiteral("Ann") },
                             { QStringLiteral("family"), QStringLiteral("Lee") } },
                QJsonObject { { QStringLiteral("family"), QStringLiteral("Chen") } },
                QJsonObject { { QStringLiteral("literal"), QStringLiteral("Sleep Consortium") } },
                QJsonObject { { QStringLiteral("affiliation"), QJsonArray {} } } } },
        { QStringLiteral("issued"),
            QJsonObject { { QStringLiteral("date-parts"), QJsonArray { QJsonArray { 2020, 11, 8 } } } } },
    };
}

// The line breaks and runs of blanks in the title and the abstract are deliberate: the item must
// end up with "Attention over long documents" and "We read long documents." The id carries no
// version, and the year expected from the time stamp is 2021.
MetadataStandIn::Preprint preprint()
{
    return { QStringLiteral("2101.01234"), QStringLiteral("Attention over\n    long   documents"),
        { QStringLiteral("Bo Chen"), QStringLiteral("Ann Lee") }, QStringLiteral("  We read long\n documents.  "),
        QStringLiteral("2021-01-05T18:59:59Z") };
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data and runs it once per row. Rows
// are fetched by column name and type, so a renamed column must be renamed in its QFETCH too.
class TestMetadataService : public QObject
{
    Q_OBJECT

    struct Run
    {
        Run()
        {
            // Listening comes first, since the two addresses written next are those of the running
            // server.
            standIn.listen();
            QSettings().setValue(QStringLiteral("metadata/doiResolverUrl"), standIn.doiResolverUrl());
            QSettings().setValue(QStringLiteral("metadata/arxivApiUrl"), standIn.arxivApiUrl());
            standIn.addWork(QStringLiteral("10.1145/3368089.3409741"), cslRecord());
            standIn.addPreprint(preprint());
            // The item starts with its file name as title and a made-up 64-character hash.
            // lateAnswerWritesNothing later checks for that title to show that nothing was
            // written.
            itemId = f.model->addPaper(
                QStringLiteral("paper.pdf"), QString(64, QLatin1Char('c')), QStringLiteral("file:///papers/paper.pdf"));
        }
        // Waits for the one resolved signal of a lookup.
        bool awaitResolved() { return resolved.size() == 1 || resolved.wait(TestWaits::SlowMs); }
        // The order of these members matters. The service takes pointers to the model and the
        // paper, and the spy connects to the service, so each must be declared after what it uses.
        // Destruction runs the other way round and takes the spy and the service down before the
        // model.
        LibraryFixture f;
        MetadataStandIn standIn;
        PaperController paper;
        MetadataService service { f.model.get(), &paper };
        // Connected before a test can start a look-up, so it also counts a resolved signal emitted
        // inside the call itself, as noIdentifier needs.
        QSignalSpy resolved { &service, &MetadataService::resolved };
        QString itemId;
    };

private Q_SLOTS:
    // Runs once before the first test and turns the writable QStandardPaths locations into
    // test-only ones, so files kept there do not mix with the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An empty kind together with an empty value stands for "nothing found".
    void detectIdentifier_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        // The full stop that ends the sentence is not part of the DOI, but the one inside
        // "xyz.123" is.
        QTest::newRow("end of sentence") << "See doi:10.1000/xyz.123."
                                         << "doi"
                                         << "10.1000/xyz.123";
        QTest::newRow("parenthesis and comma") << "(10.1000/abc), and"
                                               << "doi"
                                               << "10.1000/abc";
        // The hyphen and the underscore belong to the suffix, while the closing quote ends it.
        QTest::newRow("inside quotes") << "\"10.12345/a-b_c\""
                                       << "doi"
                                       << "10.12345/a-b_c";
        // The prefix has only three digits after "10.", and that is no DOI. The rows above pass
        // with four (10.1000) and five (10.12345).
        QTest::newRow("too few digits") << "10.100/abc"
                                        << ""
                                        << "";
        // The arXiv number stands first in the text, yet the DOI wins: the kind decides, not the
        // position.
        QTest::newRow("doi before arxiv") << "arXiv:2101.01234 and 10.1000/x"
                                          << "doi"
                                          << "10.1000/x";
        // The prefix is matched in any case, and the version is cut off, so "2101.01234v3" gives
        // "2101.01234".
        QTest::newRow("arxiv prefix and version") << "ARXIV:2101.01234v3 [cs.CL]"
                                                  << "arxiv"
                                                  << "2101.01234";
        // A number without the arXiv prefix counts too, here with four digits after the dot where
        // the other rows have five.
        QTest::newRow("bare arxiv number") << "see 1706.0376 for"
                                           << "arxiv"
                                           << "1706.0376";
        QTest::newRow("nothing") << "A paper without identifiers."
                                 << ""
                                 << "";
    }
    void detectIdentifier()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        const MetadataService::Identifier id = MetadataService::detectIdentifier(text);
        QCOMPARE(id.kind, kind);
        QCOMPARE(id.value, value);
    }

    void cslMapping()
    {
        // The nameless fourth author is dropped, and of the date parts 2020, 11, 8 only the first
        // is kept as the year.
        QVariantMap fields = MetadataService::parseCslJson(cslRecord());
        QCOMPARE(fields.value(QStringLiteral("itemType")).toString(), QStringLiteral("conferencePaper"));
        QCOMPARE(fields.value(QStringLiteral("creators")).toStringList(),
            (QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Chen"), QStringLiteral("Sleep Consortium") }));
        QCOMPARE(fields.value(QStringLiteral("year")).toInt(), 2020);

        // The case of the type matters: "Article" gives journalArticle, while "article" below
        // gives preprint. This record has neither a date nor a DOI, and their keys must be missing
        // altogether.
        fields = MetadataService::parseCslJson(QJsonObject { { QStringLiteral("type"), QStringLiteral("Article") } });
        QCOMPARE(fields.value(QStringLiteral("itemType")).toString(), QStringLiteral("journalArticle"));
        QVERIFY(!fields.contains(QStringLiteral("year")));
        QVERIFY(!fields.contains(QStringLiteral("doi")));
        // Here the date is present but its list of dates is empty, so there is no first date to
        // read a year from. That must give no year, not the year 0.
        fields = MetadataService::parseCslJson(QJsonObject { { QStringLiteral("type"), QStringLiteral("article") },
            { QStringLiteral("issued"), QJsonObject { { QStringLiteral("date-parts"), QJsonArray {} } } } });
        QCOMPARE(fields.value(QStringLiteral("itemType")).toString(), QStringLiteral("preprint"));
        QVERIFY(!fields.contains(QStringLiteral("year")));
    }

    // A record names only the fields it has: a missing title or author list
    // is left out, not found empty, and a year written as text is read.
    void cslShapes_data()
    {
        // The column absent lists the keys the result must not have. A year of 0 means that the
        // row expects none, and the comparison is then skipped.
        QTest::addColumn<QJsonObject>("csl");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("year");
        const QJsonObject issued2019 { { QStringLiteral("date-parts"), QJsonArray { QJsonArray { 2019, 3 } } } };
        // Editors are not taken as creators, so a book that has only editors gets no creators key.
        QTest::newRow("editors, no authors") << QJsonObject { { QStringLiteral("type"), QStringLiteral("book") },
            { QStringLiteral("title"), QStringLiteral("Handbook of sleep") },
            { QStringLiteral("editor"),
                QJsonArray { QJsonObject { { QStringLiteral("given"), QStringLiteral("Eve") },
                    { QStringLiteral("family"), QStringLiteral("Marsh") } } } },
            { QStringLiteral("issued"), issued2019 } }
                                             << QStringList { QStringLiteral("creators") } << 2019;
        QTest::newRow("year as text") << QJsonObject { { QStringLiteral("title"), QStringLiteral("Spindles") },
            { QStringLiteral("issued"),
                QJsonObject { { QStringLiteral("date-parts"),
                    QJsonArray { QJsonArray { QStringLiteral("2019"), QStringLiteral("3") } } } } } }
                                      << QStringList { QStringLiteral("creators") } << 2019;
        // A title of two blanks counts as missing, so the key is left out although the record has
        // it.
        QTest::newRow("no title, blank title") << QJsonObject { { QStringLiteral("title"), QStringLiteral("  ") },
            { QStringLiteral("author"),
                QJsonArray { QJsonObject { { QStringLiteral("family"), QStringLiteral("Lee") } } } },
            { QStringLiteral("issued"), issued2019 } }
                                               << QStringList { QStringLiteral("title") } << 2019;
        // "spring" cannot be read as a number. The row names year among the absent keys because
        // its 0 switches off the comparison of the year itself.
        QTest::newRow("year that is no number")
            << QJsonObject { { QStringLiteral("title"), QStringLiteral("Spindles") },
                   { QStringLiteral("issued"),
                       QJsonObject { { QStringLiteral("date-parts"),
                           QJsonArray { QJsonArray { QStringLiteral("spring") } } } } } }
            << QStringList { QStringLiteral("creators"), QStringLiteral("year") } << 0;
    }
    void cslShapes()
    {
        QFETCH(QJsonObject, csl);
        QFETCH(QStringList, absent);
        QFETCH(int, year);
        const QVariantMap fields = MetadataService::parseCslJson(csl);
        // Asks for the key rather than its value, since value() gives an empty string for a
        // missing key as well and would hide the difference.
        for (const QString &key : absent)
            QVERIFY2(!fields.contains(key), qPrintable(key));
        if (year > 0)
            QCOMPARE(fields.value(QStringLiteral("year")), QVariant(year));
    }

    // A first page's look-up lands on an item whose fields the reader has
    // saved: it writes only what its record has, never an empty value over
    // a stored one, and a field she saved while the answer was on its way
    // keeps her value; the look-up's is listed, to be restored.
    void lookupLandsOnlyWhereItMay_data()
    {
        // savedMeanwhile is what the form saves while the answer is held, expected is what the
        // item must hold at the end, and offered is what must be listed as set aside. An empty
        // offered means that no entry may be made.
        QTest::addColumn<QJsonObject>("csl");
        QTest::addColumn<QVariantMap>("savedMeanwhile");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QVariantMap>("offered");
        // Takes a QJsonValue so that a row can give the year as a number or as text.
        const auto issued = [](const QJsonValue &year) {
            return QJsonObject { { QStringLiteral("date-parts"), QJsonArray { QJsonArray { year, 3 } } } };
        };
        // Must match the fields the test stores before its look-up; the first row expects them to
        // survive.
        const QVariantMap saved { { QStringLiteral("title"), QStringLiteral("Hand-typed title") },
            { QStringLiteral("creators"), QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Bo Chen") } },
            { QStringLiteral("year"), 2019 } };
        // The first row's record has an empty title, no authors and the year 0, so all three saved
        // fields stay. Only the type and the DOI are new to the item and are added.
        QVariantMap kept = saved;
        kept.insert(QStringLiteral("itemType"), QStringLiteral("book"));
        kept.insert(QStringLiteral("doi"), QStringLiteral("10.1145/3368089.3409741"));
        QTest::newRow("editors, no title, year 0")
            << QJsonObject { { QStringLiteral("type"), QStringLiteral("book") }, { QStringLiteral("title"), QString() },
                   { QStringLiteral("DOI"), QStringLiteral("10.1145/3368089.3409741") },
                   { QStringLiteral("editor"),
                       QJsonArray { QJsonObject { { QStringLiteral("family"), QStringLiteral("Marsh") } } } },
                   { QStringLiteral("issued"), issued(0) } }
            << QVariantMap() << kept << QVariantMap();

        // This record has a title, an author and a year of its own, so it replaces all three saved
        // fields unless one is changed while the answer is on its way.
        const QJsonObject record { { QStringLiteral("title"), QStringLiteral("Record title") },
            { QStringLiteral("author"),
                QJsonArray { QJsonObject { { QStringLiteral("literal"), QStringLiteral("Record Author") } } } },
            { QStringLiteral("issued"), issued(QStringLiteral("2021")) } };
        const QVariantMap fromRecord { { QStringLiteral("title"), QStringLiteral("Record title") },
            { QStringLiteral("creators"), QStringList { QStringLiteral("Record Author") } },
            { QStringLiteral("year"), 2021 } };
        QTest::newRow("year as text, nothing changed meanwhile")
            << record << QVariantMap() << fromRecord << QVariantMap();

        // The creators stay the record's, since she changed only the title and the year. The rule
        // works field by field and does not turn down the whole record.
        QVariantMap hers = fromRecord;
        hers.insert(QStringLiteral("title"), QStringLiteral("Corrected title"));
        hers.insert(QStringLiteral("year"), 2018);
        QTest::newRow("title and year saved meanwhile")
            << record
            << QVariantMap { { QStringLiteral("title"), QStringLiteral("Corrected title") },
                   { QStringLiteral("year"), 2018 } }
            << hers
            << QVariantMap { { QStringLiteral("title"), QStringLiteral("Record title") },
                   { QStringLiteral("year"), 2021 } };
    }
    // The order is the point here: fields are saved, the look-up starts, the form saves its
    // changes, and only then does the answer arrive.
    void lookupLandsOnlyWhereItMay()
    {
        QFETCH(QJsonObject, csl);
        QFETCH(QVariantMap, savedMeanwhile);
        QFETCH(QVariantMap, expected);
        QFETCH(QVariantMap, offered);
        Run run;
        const QString doi = QStringLiteral("10.5555/shapes");
        // Registered under a DOI of its own. The doi that the first row expects on the item is
        // therefore the one inside the record, not the one asked for.
        run.standIn.addWork(doi, csl);
        QVERIFY(run.f.model->updateItem(run.itemId,
            { { QStringLiteral("title"), QStringLiteral("Hand-typed title") },
                { QStringLiteral("creators"), QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Bo Chen") } },
                { QStringLiteral("year"), 2019 } }));

        // Holding before the look-up starts makes sure that the answer cannot overtake the save
        // below.
        run.standIn.http().hold();
        run.service.autoFillFromText(run.itemId, QStringLiteral("https://doi.org/") + doi);
        // Once the request has reached the server the look-up is under way, so what is saved from
        // here on counts as changed meanwhile.
        QVERIFY(run.standIn.http().waitForRequests(1, TestWaits::SlowMs));
        // She saves her corrections through the form while the answer is held.
        if (!savedMeanwhile.isEmpty()) {
            // Holds the values the form would have been opened with. They are read from the item
            // before the save and passed along with the new ones.
            QVariantMap loaded;
            for (auto it = savedMeanwhile.cbegin(); it != savedMeanwhile.cend(); ++it)
                loaded.insert(it.key(), run.f.model->itemFields(run.itemId).value(it.key()));
            QVERIFY(run.f.model->updateItemFromForm(run.itemId, savedMeanwhile, loaded));
        }
        run.standIn.http().release();
        QVERIFY(run.awaitResolved());
        // The look-up counts as successful even when some of its fields were set aside.
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, true }));

        const QVariantMap item = run.f.model->itemFields(run.itemId);
        // Both sides go through QJsonValue because the store may hand back another variant type
        // than the row has. A string list and a variant list of the same names, for instance,
        // become the same JSON array. Only the expected keys are compared.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(QJsonValue::fromVariant(item.value(it.key())), QJsonValue::fromVariant(it.value()));

        // The list is reloaded before it is read, and entries set aside for other reasons are
        // passed over.
        SetAsideEdits *edits = run.f.sync->setAside();
        edits->reload();
        QVariantList lookups;
        for (const QVariant &entry : edits->entries()) {
            if (entry.toMap().value(QStringLiteral("reason")) == QLatin1String("lookup"))
                lookups.append(entry);
        }
        if (offered.isEmpty()) {
            QVERIFY(lookups.isEmpty());
            QCOMPARE(run.service.statusOf(run.itemId), QStringLiteral("Metadata filled."));
            return;
        }
        // Title and year were both held back, but they share one entry: one look-up gives one
        // entry, not one for each field.
        QCOMPARE(lookups.size(), 1);
        QVERIFY(run.service.statusOf(run.itemId).contains(QStringLiteral("Edits not saved")));
        // The entry offers the look-up's values, and names hers as what the
        // project holds now.
        const QVariantMap entry = lookups.first().toMap();
        const QString listed = entry.value(QStringLiteral("fields")).toString();
        // The entry shows its fields as text, so the year is looked for as "2021".
        for (auto it = offered.cbegin(); it != offered.cend(); ++it)
            QVERIFY2(listed.contains(it.value().toString()), qPrintable(listed));
        // The record's author was written to the item, so there is nothing to restore and it must
        // not be listed.
        QVERIFY2(!listed.contains(QStringLiteral("Record Author")), qPrintable(listed));
        QVERIFY(entry.value(QStringLiteral("now")).toString().contains(QStringLiteral("Corrected title")));
    }

    void doiOnFirstPageFillsTheItem()
    {
        Run run;
        QSignalSpy busy(&run.service, &MetadataService::busyChanged);
        // The full stop after the DOI is part of the test: the path requested below must not
        // contain it.
        run.service.autoFillFromText(run.itemId,
            QStringLiteral("Memory replay during sleep\nAnn Lee, Chen\nhttps://doi.org/10.1145/3368089.3409741.\n"));
        // Checked without running the event loop, so the service must be busy and show its message
        // before the call returns.
        QVERIFY(run.service.isBusy());
        QCOMPARE(run.service.status(), QStringLiteral("Looking up DOI…"));
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, true }));
        QCOMPARE(run.service.status(), QStringLiteral("Metadata filled."));
        QVERIFY(!run.service.isBusy());
        // One change to busy and one back; following the redirect must not add more.
        QCOMPARE(busy.size(), 2);

        // The resolver was asked by content negotiation and its redirect followed.
        const QList<LoopbackHttpServer::Request> requests = run.standIn.http().requests();
        // One look-up makes two requests here, first to the resolver and then to the address it
        // redirects to.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, QStringLiteral("/doi/10.1145/3368089.3409741"));
        QCOMPARE(requests.at(0).header("Accept"), QByteArray("application/vnd.citationstyles.csl+json"));
        QCOMPARE(requests.at(1).path, QStringLiteral("/works/10.1145/3368089.3409741/transform"));

        const QVariantMap item = run.f.model->itemFields(run.itemId);
        QCOMPARE(item.value(QStringLiteral("title")).toString(), QStringLiteral("Memory replay during sleep"));
        QCOMPARE(item.value(QStringLiteral("creators")).toStringList(),
            (QStringList { QStringLiteral("Ann Lee"), QStringLiteral("Chen"), QStringLiteral("Sleep Consortium") }));
        QCOMPARE(item.value(QStringLiteral("year")).toInt(), 2020);
        QCOMPARE(item.value(QStringLiteral("publication")).toString(),
            QStringLiteral("Proceedings of the Sleep Conference"));
        QCOMPARE(item.value(QStringLiteral("doi")).toString(), QStringLiteral("10.1145/3368089.3409741"));
        QCOMPARE(item.value(QStringLiteral("abstract")).toString(), QStringLiteral("Replay of recent experience."));
        QCOMPARE(item.value(QStringLiteral("itemType")).toString(), QStringLiteral("conferencePaper"));
        // The record itself is kept beside the mapped fields, under its own key names, hence "DOI"
        // in capitals here and "doi" above.
        QCOMPARE(item.value(QStringLiteral("csljson")).toMap().value(QStringLiteral("DOI")).toString(),
            QStringLiteral("10.1145/3368089.3409741"));
        // Untouched keys stay.
        QCOMPARE(item.value(QStringLiteral("localPath")).toString(), QStringLiteral("file:///papers/paper.pdf"));
        // The model joins the list of creators into one line for display.
        QCOMPARE(run.f.model->data(run.f.model->index(0), LibraryModel::CreatorsRole).toString(),
            QStringLiteral("Ann Lee, Chen, Sleep Consortium"));
    }

    void arxivIdOnFirstPageFillsTheItem()
    {
        Run run;
        // The page names version 2, but the request and the stored arxivId must both be without
        // it.
        run.service.autoFillFromText(run.itemId, QStringLiteral("Preprint arXiv:2101.01234v2 [cs.CL] 5 Jan 2021"));
        QCOMPARE(run.service.status(), QStringLiteral("Looking up arXiv…"));
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, true }));
        const LoopbackHttpServer::Request request = run.standIn.http().lastRequest();
        QCOMPARE(request.path, QStringLiteral("/arxiv/api/query"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("id_list")), QStringLiteral("2101.01234"));

        const QVariantMap item = run.f.model->itemFields(run.itemId);
        QCOMPARE(item.value(QStringLiteral("title")).toString(), QStringLiteral("Attention over long documents"));
        QCOMPARE(item.value(QStringLiteral("creators")).toStringList(),
            (QStringList { QStringLiteral("Bo Chen"), QStringLiteral("Ann Lee") }));
        QCOMPARE(item.value(QStringLiteral("year")).toInt(), 2021);
        QCOMPARE(item.value(QStringLiteral("publication")).toString(), QStringLiteral("arXiv"));
        QCOMPARE(item.value(QStringLiteral("arxivId")).toString(), QStringLiteral("2101.01234"));
        QCOMPARE(item.value(QStringLiteral("abstract")).toString(), QStringLiteral("We read long documents."));
        QCOMPARE(item.value(QStringLiteral("itemType")).toString(), QStringLiteral("preprint"));
        // An arXiv answer is an Atom feed and not CSL-JSON, so there is no such record to keep.
        QVERIFY(!item.contains(QStringLiteral("csljson")));
    }

    // A typed identifier is looked up for a form: the fields found are
    // handed over and the item stays as it is until the reader saves; the
    // item keeps no message that it was filled, so a form opened after a
    // Cancel does not claim it.
    void typedIdentifierOnlyHandsTheFieldsOver_data()
    {
        // idKey is the field in which the identifier must turn up: doi for a DOI and arxivId for
        // an arXiv number.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("idKey");
        QTest::addColumn<QString>("idValue");
        // Blanks around the input and the full link form are both accepted.
        QTest::newRow("doi") << "  https://doi.org/10.1145/3368089.3409741 "
                             << "Memory replay during sleep"
                             << "doi"
                             << "10.1145/3368089.3409741";
        QTest::newRow("arxiv") << "  arXiv:2101.01234v2  "
                               << "Attention over long documents"
                               << "arxivId"
                               << "2101.01234";
    }
    void typedIdentifierOnlyHandsTheFieldsOver()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, title);
        QFETCH(QString, idKey);
        QFETCH(QString, idValue);
        Run run;
        QSignalSpy found(&run.service, &MetadataService::found);
        QSignalSpy itemStatus(&run.service, &MetadataService::itemStatusChanged);
        // found comes before resolved, so that a form has the fields when the look-up ends.
        connect(&run.service, &MetadataService::found, this, [&run] { QCOMPARE(run.resolved.size(), 0); });
        // Taken before the look-up so that the whole item can be compared afterwards, not just the
        // fields the record has.
        const QVariantMap before = run.f.model->itemFields(run.itemId);
        run.service.resolveIdentifier(run.itemId, identifier);
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, true }));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().first().toString(), run.itemId);
        // The signal carries the item's id first and the map of fields second.
        const QVariantMap fields = found.first().at(1).toMap();
        QCOMPARE(fields.value(QStringLiteral("title")).toString(), title);
        QCOMPARE(fields.value(idKey).toString(), idValue);
        QVERIFY(fields.contains(QStringLiteral("abstract")));

        QCOMPARE(run.f.model->itemFields(run.itemId), before);
        // The two messages part here: the service's own says that the look-up succeeded, while the
        // item's is empty again. The item's message changed twice on the way, so it was shown and
        // then taken back.
        QCOMPARE(run.service.status(), QStringLiteral("Metadata filled."));
        QCOMPARE(run.service.statusOf(run.itemId), QString());
        QCOMPARE(itemStatus.size(), 2);
        QVERIFY(!run.service.isBusy());
    }

    void noIdentifier()
    {
        Run run;
        QSignalSpy busy(&run.service, &MetadataService::busyChanged);
        run.service.autoFillFromText(run.itemId, QStringLiteral("No identifiers here."));
        // No wait is needed: with nothing to look up, resolved is emitted before the call returns.
        QCOMPARE(run.resolved.size(), 1);
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, false }));
        QCOMPARE(run.service.status(), QStringLiteral("No DOI/arXiv id found; fill manually."));
        run.service.resolveIdentifier(run.itemId, QStringLiteral("  not an id  "));
        // Typed input gets a message of its own, different from the one for a page without an
        // identifier.
        QCOMPARE(run.service.status(), QStringLiteral("Unrecognised identifier."));
        // No paper is open, so its head text is empty.
        run.service.autoFill(run.itemId);
        // Each of the three calls reports its end once, even without a request, so a caller
        // waiting for resolved is not left hanging. The service never turns busy for them.
        QCOMPARE(run.resolved.size(), 3);
        QCOMPARE(busy.size(), 0);
        QCOMPARE(run.standIn.http().requestCount(), 0);
    }

    // The paper's own DOI printed only at the head or the foot of its first
    // page, which the split sets aside as page furniture, is found there.
    void autoFillFindsTheDoiOfTheFirstPagesEdges_data()
    {
        // An empty head leaves the fixture's page as it is, with the DOI in its footer.
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("doi");
        QTest::newRow("running head")
            << u"Journal of Applied Things (2016) 4:12\u201320 DOI 10.1000/s12345-016-0001-2"_s
            << u"10.1000/s12345-016-0001-2"_s;
        // The journal's footer of the fixture names https://doi.org/10.1000/jat.2024.345.
        QTest::newRow("journal footer") << QString() << u"10.1000/jat.2024.345"_s;
    }
    void autoFillFindsTheDoiOfTheFirstPagesEdges()
    {
        QFETCH(QString, head);
        QFETCH(QString, doi);
        Run run;
        // The record takes the row's DOI and a title other than that of cslRecord(), so the checks
        // at the end can only pass with this answer.
        QJsonObject record = cslRecord();
        record.insert(u"DOI"_s, doi);
        record.insert(u"title"_s, u"Signal layers in random linear networks"_s);
        run.standIn.addWork(doi, record);
        QList<PdfFixtures::Page> pages = PdfFixtures::journalArticle(3);
        if (!head.isEmpty()) {
            // Drops the footer that names a DOI, so that the running head is the only place on the
            // page that has one.
            pages[0].removeIf([](const PdfFixtures::TextItem &item) { return item.text.contains("doi.org"_L1); });
            pages[0].append({ 54, 40, 7, head });
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(u"article.pdf"_s);
        QVERIFY(PdfFixtures::writeTextPdf(path, pages));
        QVERIFY(openPaperAndWait(&run.paper, QUrl::fromLocalFile(path)));
        // Split by the built-in splitter, as the reader does.
        run.paper.rebuildBlocks();
        // Blocks are rebuilt in the background, so the test polls until extraction is over and
        // there is head text. Starting earlier could find no text at all.
        QTRY_VERIFY_WITH_TIMEOUT(!run.paper.isExtracting() && !run.paper.headText().isEmpty(), TestWaits::SlowMs);
        // The paragraphs do not hold it.
        QVERIFY2(!run.paper.headText(100000).contains(doi), qPrintable(run.paper.headText()));

        // Unlike autoFillFromText, this call is given no text and has to take it from the open
        // paper.
        run.service.autoFill(run.itemId);
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, true }));
        QCOMPARE(run.f.model->itemFields(run.itemId).value(u"doi"_s).toString(), doi);
        QCOMPARE(run.f.model->itemFields(run.itemId).value(u"title"_s).toString(),
            u"Signal layers in random linear networks"_s);
    }

    // A lookup's message is its item's: one item's lookup that found nothing
    // leaves another item without a message, and the item's next lookup
    // replaces it from its start.
    void messagesStayWithTheirItem()
    {
        Run run;
        // The hash differs from that of the first paper, so that this is a second item and not the
        // same file again.
        const QString other = run.f.model->addPaper(
            QStringLiteral("other.pdf"), QString(64, QLatin1Char('d')), QStringLiteral("file:///papers/other.pdf"));
        QSignalSpy itemStatus(&run.service, &MetadataService::itemStatusChanged);
        // An id the API holds no entry for.
        run.service.resolveIdentifier(run.itemId, QStringLiteral("2101.09999"));
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.service.statusOf(run.itemId), QStringLiteral("arXiv returned no metadata."));
        QCOMPARE(run.service.statusOf(other), QString());

        run.service.autoFillFromText(run.itemId, QStringLiteral("arXiv:2101.01234"));
        QCOMPARE(run.service.statusOf(run.itemId), QStringLiteral("Looking up arXiv…"));
        // awaitResolved() would return at once, since the spy already holds the signal of the
        // first look-up. The test therefore waits for the next one and reads the last entry.
        QVERIFY(run.resolved.wait(TestWaits::SlowMs));
        QCOMPARE(run.resolved.last(), (QVariantList { run.itemId, true }));
        QCOMPARE(run.service.statusOf(run.itemId), QStringLiteral("Metadata filled."));
        QCOMPARE(run.service.statusOf(other), QString());
        // Two look-ups with two changes each, one at the start and one at the end. Each change
        // must name the item that was looked up.
        QCOMPARE(itemStatus.size(), 4);
        for (const QList<QVariant> &changed : std::as_const(itemStatus))
            QCOMPARE(changed.first().toString(), run.itemId);
    }

    // Answers that are no metadata end the lookup with a log line, and the
    // item keeps what it had.
    void badAnswers_data()
    {
        // logged is a part of the one warning expected, not its whole text.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("logged");
        const QString doi = QStringLiteral("10.1145/3368089.3409741");
        const QString arxiv = QStringLiteral("2101.01234");
        const QByteArray html
            = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Please sign in</body></html>";
        // Well-formed JSON with a title, so size is the only reason to turn it down: the filler
        // alone is 1024 bytes over the limit.
        const QByteArray huge = "{\"title\":\"" + QByteArray(MetadataService::MaxAnswerBytes + 1024, 'x') + "\"}";
        // A sign-in page sent with status 200 looks like success to HTTP, so the body has to be
        // judged as well.
        QTest::newRow("doi html page") << doi << Response::whole(200, html, "text/html") << "DOI returned no metadata."
                                       << "no CSL-JSON record";
        QTest::newRow("doi empty body") << doi << Response::whole(200, QByteArray(), "application/json")
                                        << "DOI returned no metadata."
                                        << "no CSL-JSON record";
        QTest::newRow("doi empty object") << doi << Response::json(200, "{}") << "DOI returned no metadata."
                                          << "no CSL-JSON record";
        // The object inside the array has a title, but a record must be an object at the top
        // level.
        QTest::newRow("doi json array") << doi << Response::json(200, "[{\"title\":\"x\"}]")
                                        << "DOI returned no metadata."
                                        << "no CSL-JSON record";
        QTest::newRow("doi huge") << doi << Response::json(200, huge) << "DOI returned no metadata."
                                  << "is larger than";
        // The same body in two chunks announces no length beforehand, so the limit has to be
        // applied to the bytes received.
        QTest::newRow("doi huge without length")
            << doi
            << Response::chunked({ huge.left(huge.size() / 2), huge.mid(huge.size() / 2) }, 0, "application/json")
            << "DOI returned no metadata."
            << "is larger than";
        QTest::newRow("doi not found") << doi << Response::whole(404, html, "text/html")
                                       << "DOI lookup failed (HTTP 404)"
                                       << "failed: HTTP 404";
        QTest::newRow("doi stalls") << doi << Response::stall() << "DOI lookup timed out."
                                    << "timed out";
        QTest::newRow("arxiv html page") << arxiv << Response::whole(200, html, "text/html")
                                         << "arXiv returned no metadata."
                                         << "holds no entry";
        QTest::newRow("arxiv empty body")
            << arxiv << Response::whole(200, QByteArray(), "application/atom+xml") << "arXiv returned no metadata."
            << "holds no entry";
        QTest::newRow("arxiv no entry") << arxiv
                                        << Response::whole(200,
                                               MetadataStandIn::atomFeed(QStringLiteral("id_list=") + arxiv, {}),
                                               "application/atom+xml")
                                        << "arXiv returned no metadata."
                                        << "holds no entry";
        // The arXiv API reports an error as an entry of the feed, which must not be taken for a
        // paper.
        QTest::newRow("arxiv error entry")
            << arxiv << Response::whole(200, MetadataStandIn::atomErrorFeed(arxiv), "application/atom+xml")
            << "arXiv returned no metadata."
            << "holds no entry";
        QTest::newRow("arxiv huge") << arxiv
                                    << Response::whole(200, "<feed>" + huge + "</feed>", "application/atom+xml")
                                    << "arXiv returned no metadata."
                                    << "is larger than";
        QTest::newRow("arxiv stalls") << arxiv << Response::stall() << "arXiv lookup timed out."
                                      << "timed out";
    }
    void badAnswers()
    {
        QFETCH(QString, identifier);
        QFETCH(Response, answer);
        QFETCH(QString, status);
        QFETCH(QString, logged);
        Run run;
        // Only a stalled answer may hit the time-out; a loaded machine takes
        // its time over the others.
        run.service.setTimeoutMs(answer.mode == Response::Mode::Stall ? 500 : TestWaits::SlowMs / 2);
        // Replaces the good answers that Run registered under the same identifiers, so every
        // request in this test gets the row's answer.
        run.standIn.answerAllWith(answer);
        const QVariantMap before = run.f.model->itemFields(run.itemId);
        MessageCapture log;
        run.service.resolveIdentifier(run.itemId, identifier);
        // For answers that do not stall, the service's time-out is half of this wait. A look-up
        // that wrongly runs into it therefore shows up as a wrong status below, not as a missing
        // signal.
        QVERIFY(run.awaitResolved());
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, false }));
        QCOMPARE(run.service.status(), status);
        QVERIFY(!run.service.isBusy());
        // Exactly one warning for each failed look-up: none would hide the cause, and several
        // would repeat it.
        const QStringList warnings = log.texts(QtWarningMsg, QStringLiteral("MetadataService:"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(logged), qPrintable(warnings.first()));
        QCOMPARE(run.f.model->itemFields(run.itemId), before);
    }

    // An answer that arrives after the reader switched projects, or after
    // the item was removed, writes nothing anywhere and hands nothing to a
    // form.
    void lateAnswerWritesNothing_data()
    {
        // typed chooses between resolveIdentifier, which hands fields to a form, and
        // autoFillFromText, which writes to the item. Both must cope with a switched project and
        // with a removed item.
        QTest::addColumn<bool>("switchProject");
        QTest::addColumn<bool>("typed");
        QTest::newRow("project switched") << true << false;
        QTest::newRow("item removed") << false << false;
        QTest::newRow("typed, project switched") << true << true;
        QTest::newRow("typed, item removed") << false << true;
    }
    void lateAnswerWritesNothing()
    {
        QFETCH(bool, switchProject);
        QFETCH(bool, typed);
        Run run;
        QSignalSpy found(&run.service, &MetadataService::found);
        // The record arrives a moment after the headers.
        run.standIn.answerAllWith(Response::chunked({ QJsonDocument(cslRecord()).toJson(QJsonDocument::Compact) }, 300,
            "application/vnd.citationstyles.csl+json"));
        MessageCapture log;
        const QString doi = QStringLiteral("10.1145/3368089.3409741");
        if (typed)
            run.service.resolveIdentifier(run.itemId, doi);
        else
            run.service.autoFillFromText(run.itemId, QStringLiteral("https://doi.org/") + doi);
        // The change below has to fall between the request and the answer. The server has the
        // request by now, and the record follows 300 ms after the headers.
        QVERIFY(run.standIn.http().waitForRequests(1, TestWaits::SlowMs));
        if (switchProject)
            run.f.projects->selectProject(QStringLiteral("p2"));
        else
            run.f.model->removeItem(run.itemId);
        QVERIFY(run.awaitResolved());
        // The look-up still reports its end, as failed, so that nobody waits for it in vain.
        QCOMPARE(run.resolved.first(), (QVariantList { run.itemId, false }));
        QVERIFY(run.service.status() != QStringLiteral("Metadata filled."));
        // The answer that was thrown away leaves one line in the log.
        QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("MetadataService:")).size(), 1);
        QCOMPARE(found.size(), 0);

        // Both projects are searched, since a late write could land in the one now open as well as
        // in the one the look-up came from. The title must still be the file name given when the
        // paper was added.
        for (const QString project : { QStringLiteral("p1"), QStringLiteral("p2") }) {
            for (const SyncObject &o : run.f.db->objectsOfType(project, QStringLiteral("item"), true)) {
                QCOMPARE(o.data.value(QLatin1String("title")).toString(), QStringLiteral("paper.pdf"));
                QVERIFY(!o.data.contains(QLatin1String("doi")));
            }
        }
        // A removed item must not come back through the late answer.
        if (!switchProject)
            QCOMPARE(run.f.model->count(), 0);
    }
};

// Supplies main() with the application object that the event loop, and so the network requests,
// need. The class is declared in a source file, so the moc output for its Q_OBJECT has to be
// included below it.
QTEST_MAIN(TestMetadataService)
#include "tst_metadataservice.moc"
