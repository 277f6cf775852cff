/*
 * Checks the library's full-text search: which items a typed query finds, how the matches are
 * marked in the snippet, and how the typed text becomes a match expression. Items are written
 * through the library's model or sync engine, and the search reads them from the same database, so
 * each test also covers the way from a write to the index. SearchService is given the database and
 * the project controller; the current project decides what can be found. Nothing here waits: a
 * write must be searchable when the call returns.
 */
#include "library/searchservice.h"

#include "messagecapture.h"
#include "libraryfixture.h"

#include <QStandardPaths>
#include <QTest>

namespace {

// Keeps the order of the hits, which the ranking test relies on for its first entry.
QStringList ids(const QVariantList &hits)
{
    QStringList list;
    for (const QVariant &hit : hits)
        list.append(hit.toMap().value(QStringLiteral("itemId")).toString());
    return list;
}

} // namespace

// Each test builds a LibraryFixture of its own, so the items of one test are never found by
// another.
class TestSearchService : public QObject
{
    Q_OBJECT

    // An item written the way the library writes it, so that the sync
    // engine indexes its document.
    static QString addItem(LibraryFixture &f, const QString &title, const QVariantMap &fields = {})
    {
        // Counts on through the whole run. The number is padded to 64 digits, so 1 becomes 63
        // zeros and a 1, and each item belongs to a paper of its own.
        static int n = 0;
        const QString id = f.model->addPaper(
            title, QStringLiteral("%1").arg(++n, 64, 10, QLatin1Char('0')), QStringLiteral("/p/%1.pdf").arg(n));
        // The fields come as a second write after the item was added, so an item with fields has
        // its document indexed anew.
        if (!fields.isEmpty())
            f.model->updateItem(id, fields);
        return id;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void findsPaperByPhraseFromItsText()
    {
        LibraryFixture f;
        SearchService search(f.db.get(), f.projects.get());
        QVERIFY(search.isAvailable());
        const QString sleep = addItem(f, QStringLiteral("Sleep spindles"),
            { { QStringLiteral("abstract"),
                  QStringLiteral("We show that graph-based neural retrieval improves recall of consolidated "
                                 "memories during slow-wave sleep.") },
                { QStringLiteral("creators"), QStringList { QStringLiteral("Ann Lindqvist") } },
                { QStringLiteral("tags"), QStringList { QStringLiteral("hippocampus") } } });
        const QString other = addItem(f, QStringLiteral("Protein folding"),
            { { QStringLiteral("abstract"), QStringLiteral("Folding pathways of small proteins.") } });

        // The hyphen and the brackets only separate words. That leaves graph, based, neural and
        // ret, and the last one finds "retrieval" as its beginning.
        const QVariantList hits = search.search(QStringLiteral("graph-based (neural) ret"));
        QCOMPARE(ids(hits), QStringList { sleep });
        const QVariantMap hit = hits.first().toMap();
        QCOMPARE(hit.value(QStringLiteral("kind")).toString(), QStringLiteral("item"));
        QCOMPARE(hit.value(QStringLiteral("title")).toString(), QStringLiteral("Sleep spindles"));
        QVERIFY(hit.value(QStringLiteral("localPath")).toString().endsWith(QLatin1String(".pdf")));
        // U+FDD0 opens a match and U+FDD1 closes it. Both are Unicode noncharacters, which
        // ordinary text does not use.
        const QString snippet = hit.value(QStringLiteral("snippet")).toString();
        // Every word is marked by itself, with the hyphen left outside, and "retrieval" is marked
        // whole although only "ret" was typed.
        const QString marked = QStringLiteral("\uFDD0graph\uFDD1-\uFDD0based\uFDD1 \uFDD0neural\uFDD1 "
                                              "\uFDD0retrieval\uFDD1");
        QVERIFY2(snippet.contains(marked), qPrintable(snippet));

        // An author and a tag are found as well, so the index covers more than title and abstract.
        QCOMPARE(ids(search.search(QStringLiteral("Lindqvist"))), QStringList { sleep });
        QCOMPARE(ids(search.search(QStringLiteral("hippocampus"))), QStringList { sleep });
        // Only the last word is a prefix.
        QCOMPARE(ids(search.search(QStringLiteral("retr graph"))), QStringList {});
        // The same two words the other way round: "retr" now stands last and may match the
        // beginning of "retrieval".
        QCOMPARE(ids(search.search(QStringLiteral("graph retr"))), QStringList { sleep });

        // Writes show at once.
        f.model->updateItem(other, { { QStringLiteral("title"), QStringLiteral("Neural folding") } });
        f.model->updateItem(other, { { QStringLiteral("title"), QStringLiteral("Neural folding, revised") } });
        // One document per item, however often it is written.
        QCOMPARE(ids(search.search(QStringLiteral("neural"))).size(), 2);
        // Only the latest title holds this word, so the document was replaced and not kept from
        // the first write.
        QCOMPARE(ids(search.search(QStringLiteral("revised"))), QStringList { other });
        f.model->removeItem(sleep);
        // The removed item leaves the index at once, and the one whose new title has the word
        // remains.
        QCOMPARE(ids(search.search(QStringLiteral("neural"))), QStringList { other });

        // Another project's items are not found, and without a project nothing is.
        f.projects->selectProject(QStringLiteral("p2"));
        // The item still matches in the project left behind; only the change of project hides it.
        QCOMPARE(search.search(QStringLiteral("neural")), QVariantList {});
    }

    // Brackets in a title or abstract, a citation such as "[12]", stay as
    // written: only the matched terms are marked, with characters that text
    // never holds, and a text that does carry them has them dropped.
    void matchMarkersCannotOccurInText()
    {
        LibraryFixture f;
        SearchService search(f.db.get(), f.projects.get());
        addItem(f, QStringLiteral("Replication of [12] in sleep"),
            { { QStringLiteral("abstract"),
                QStringLiteral("We repeat [12] and [Smith 2020] with a \uFDD0stray\uFDD1 mark.") } });
        // Typed in lower case, it finds the capitalised word in the title.
        const QVariantList hits = search.search(QStringLiteral("replication"));
        QCOMPARE(hits.size(), 1);
        const QString snippet = hits.first().toMap().value(QStringLiteral("snippet")).toString();
        QVERIFY2(snippet.contains(QStringLiteral("\uFDD0Replication\uFDD1 of [12] in sleep")), qPrintable(snippet));
        // Exactly one pair, around the match. Markers taken over from the abstract would add to
        // the count and make a reader mark the wrong words.
        QCOMPARE(snippet.count(QChar(0xFDD0)), 1);
        QCOMPARE(snippet.count(QChar(0xFDD1)), 1);
        // The word is still found although the abstract had marker characters right against it.
        const QVariantList stray = search.search(QStringLiteral("stray"));
        QCOMPARE(stray.size(), 1);
        const QString strayText = stray.first().toMap().value(QStringLiteral("snippet")).toString();
        QVERIFY2(
            strayText.contains(QStringLiteral("[Smith 2020] with a \uFDD0stray\uFDD1 mark")), qPrintable(strayText));
        QCOMPARE(strayText.count(QChar(0xFDD0)), 1);
    }

    // Whatever the reader types, the search neither fails nor reads it as
    // query syntax: the words are looked for as words.
    void operatorLookingQueries_data()
    {
        // "found" tells whether the one item, "Cats and dogs" with its abstract, has every word of
        // the query. The text holds and, or, not and near as plain words, so queries made of these
        // match.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("trailing AND") << QStringLiteral("cats AND") << true;
        // Read as an operator, NOT would exclude the item, because its text contains y.
        QTest::newRow("NOT between words") << QStringLiteral("x NOT y") << true;
        QTest::newRow("leading NOT") << QStringLiteral("NOT cats") << true;
        QTest::newRow("OR") << QStringLiteral("cats OR") << true;
        QTest::newRow("lower-case operators") << QStringLiteral("cats and dogs or") << true;
        QTest::newRow("NEAR group") << QStringLiteral("NEAR(cats dogs)") << true;
        QTest::newRow("unbalanced quote") << QStringLiteral("\"cats dogs") << true;
        QTest::newRow("unbalanced parenthesis") << QStringLiteral("(cats") << true;
        // As a column filter this would find the item. As words it needs "content" too, which the
        // text lacks, so nothing is found.
        QTest::newRow("column filter") << QStringLiteral("content:cats") << false;
        QTest::newRow("star and caret") << QStringLiteral("^cats* dog*") << true;
        // The minus does not exclude: "dogs" is looked for like any other word.
        QTest::newRow("plus and minus") << QStringLiteral("+cats -dogs") << true;
        QTest::newRow("operator alone") << QStringLiteral("AND") << true;
        // All words have to be there; "zebra" is not.
        QTest::newRow("absent word") << QStringLiteral("cats AND zebra") << false;
        // An underscore standing alone does not keep "cats" from matching.
        QTest::newRow("underscore") << QStringLiteral("cats _") << true;
    }
    void operatorLookingQueries()
    {
        QFETCH(QString, query);
        QFETCH(bool, found);
        LibraryFixture f;
        SearchService search(f.db.get(), f.projects.get());
        const QString id = addItem(f, QStringLiteral("Cats and dogs"),
            { { QStringLiteral("abstract"), QStringLiteral("Whether x is not y, near or far, for cats.") } });
        // Created after the item is written, so only messages from the search itself are
        // collected.
        MessageCapture log;
        const QVariantList hits = search.search(query);
        // Checked besides the hits, because for the rows that expect nothing an empty result alone
        // would not tell a failed query from one without matches.
        QCOMPARE(log.texts(QtWarningMsg), QStringList {});
        QCOMPARE(ids(hits), found ? QStringList { id } : QStringList {});
    }

    void matchText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("match");
        // Each word is put in quotes, which makes it plain text in the match expression, and only
        // the last gets the star for a prefix.
        QTest::newRow("words and punctuation")
            << QStringLiteral("graph-based (neural) ret") << QStringLiteral("\"graph\" \"based\" \"neural\" \"ret\"*");
        QTest::newRow("operator") << QStringLiteral("x NOT y") << QStringLiteral("\"x\" \"NOT\" \"y\"*");
        // The typed quote separates two words and never reaches the expression, where it would end
        // a quoted word early.
        QTest::newRow("quote inside") << QStringLiteral("a\"b") << QStringLiteral("\"a\" \"b\"*");
        // Letters outside ASCII belong to words: neither the Chinese characters nor the "ä" splits
        // one.
        QTest::newRow("other scripts") << QStringLiteral("睡眠 Schlafqualität")
                                       << QStringLiteral("\"睡眠\" \"Schlafqualität\"*");
        // With no word left the expression is empty, without a lone star or a pair of quotes.
        QTest::newRow("punctuation only") << QStringLiteral("?!-(\"*)") << QString();
        QTest::newRow("blank") << QStringLiteral(" \t\n") << QString();
    }
    void matchText()
    {
        QFETCH(QString, query);
        QFETCH(QString, match);
        QCOMPARE(SearchService::buildMatchQuery(query), match);
    }

    void noProjectOrNoWords()
    {
        // A fixture without projects, so none is current; the search must answer with an empty
        // list.
        LibraryFixture none(QStringList {});
        SearchService search(none.db.get(), none.projects.get());
        QCOMPARE(search.search(QStringLiteral("cats")), QVariantList {});

        LibraryFixture f;
        SearchService search2(f.db.get(), f.projects.get());
        addItem(f, QStringLiteral("Cats"));
        // A project and an item are there, but the dots hold no word. The answer is nothing,
        // rather than everything.
        QCOMPARE(search2.search(QStringLiteral("...")), QVariantList {});
    }

    void atMostHundredBestHits()
    {
        LibraryFixture f;
        SearchService search(f.db.get(), f.projects.get());
        QString best;
        // More items than MaxHits, each containing "sleep", so the result has to be cut.
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("item-%1").arg(i);
            // One item says "sleep" many times and ranks first.
            const QString text = i == 57 ? QStringLiteral("sleep sleep sleep sleep")
                                         : QStringLiteral("sleep and a long text about other things %1").arg(i);
            // Goes to the sync engine directly rather than through addItem(), so that the test can
            // choose the id.
            f.sync->putObject(QStringLiteral("item"), id, { { QStringLiteral("title"), text } }, false);
            if (i == 57)
                best = id;
        }
        const QVariantList hits = search.search(QStringLiteral("sleep"));
        QCOMPARE(hits.size(), SearchService::MaxHits);
        // The best item is written in the middle, as number 57. Coming first shows that hits are
        // ordered by rank and not by when they were written, and that the cut comes after the
        // ordering.
        QCOMPARE(ids(hits).first(), best);
    }
};

// The .moc include below is needed because the class with Q_OBJECT has no header of its own.
QTEST_MAIN(TestSearchService)
#include "tst_searchservice.moc"
