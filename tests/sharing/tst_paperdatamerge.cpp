#include "sharing/paperdatamerge.h"
#include "sharing/payloadcodec.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Result = ConflictMerge::Merged::Result;

namespace {

// Entries are written as "<block>:<text>", all in one model, prompt and language.
QJsonArray entriesOf(const QString &spec)
{
    QJsonArray entries;
    for (const QString &entry : spec.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        entries.append(QJsonObject { { u"blockId"_s, parts.at(0).toInt() }, { u"src"_s, u"s"_s + parts.at(0) },
            { u"model"_s, u"tm"_s }, { u"prompt"_s, u"p1"_s }, { u"lang"_s, u"de"_s }, { u"text"_s, parts.at(1) } });
    }
    return entries;
}

QString specOf(const QJsonArray &entries)
{
    QStringList parts;
    for (const QJsonValue &e : entries) {
        const QJsonObject o = e.toObject();
        parts.append(QString::number(o.value("blockId"_L1).toInt()) + u':' + o.value("text"_L1).toString());
    }
    return parts.join(u' ');
}

QJsonObject dataOf(const QString &kind, const QString &spec, const QString &at)
{
    const QJsonArray entries = entriesOf(spec);
    return QJsonObject { { u"paperId"_s, u"paper"_s }, { u"kind"_s, kind }, { u"author"_s, u"ann"_s },
        { u"authorEmail"_s, u"ann@example.org"_s }, { u"codec"_s, PayloadCodec::Name }, { u"n"_s, int(entries.size()) },
        { u"payload"_s, encodePayload({ { u"paperId"_s, u"paper"_s }, { u"entries"_s, entries } }) },
        { u"updatedAt"_s, at } };
}

// A split of `count` paragraphs, packed as a machine shares it.
QJsonObject splitOf(int count, const QString &at)
{
    QJsonArray blocks;
    for (int i = 1; i <= count; ++i)
        blocks.append(QJsonObject { { u"id"_s, i }, { u"ord"_s, i }, { u"page"_s, 1 }, { u"kind"_s, 0 },
            { u"text"_s, u"Paragraph %1"_s.arg(i) }, { u"bbox"_s, QJsonArray { 0, 0, 1, 1 } } });
    return QJsonObject { { u"paperId"_s, u"paper"_s }, { u"kind"_s, u"blocks"_s }, { u"author"_s, u"ann"_s },
        { u"authorEmail"_s, u"ann@example.org"_s }, { u"codec"_s, PayloadCodec::Name }, { u"n"_s, count },
        { u"payload"_s, encodePayload({ { u"paperId"_s, u"paper"_s }, { u"blocks"_s, blocks } }) },
        { u"updatedAt"_s, at } };
}

QJsonObject damaged(QJsonObject data)
{
    data.insert(u"payload"_s, u"AAAAEHh4eHh4"_s);
    return data;
}

} // namespace

// One reader's two machines share the same paper's work under one object:
// the second to arrive meets the first, and neither's translations are lost.
class TestPaperDataMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translations_data()
    {
        QTest::addColumn<QString>("here");
        QTest::addColumn<QString>("there");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<bool>("serverCopyAsItIs");
        QTest::newRow("different paragraphs") << "1:a 2:b"
                                              << "3:c 4:d"
                                              << "1:a 2:b 3:c 4:d" << false;
        QTest::newRow("interleaved") << "4:d 1:a"
                                     << "2:b"
                                     << "1:a 2:b 4:d" << false;
        // The adopt rule of the caches: what is held here wins.
        QTest::newRow("one paragraph, two texts") << "1:here"
                                                  << "1:there 2:b"
                                                  << "1:here 2:b" << false;
        QTest::newRow("the other side holds it all") << "2:b"
                                                     << "1:a 2:b 3:c"
                                                     << "1:a 2:b 3:c" << true;
        QTest::newRow("nothing here") << ""
                                      << "1:a"
                                      << "1:a" << true;
    }
    void translations()
    {
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(QString, merged);
        QFETCH(bool, serverCopyAsItIs);
        const QJsonObject local = dataOf(u"translations"_s, here, u"2026-12-01T10:00:09Z"_s);
        const QJsonObject server = dataOf(u"translations"_s, there, u"2026-12-01T10:00:05Z"_s);
        const ConflictMerge::Merged out = PaperDataMerge::mergeData({}, local, server);
        QCOMPARE(out.result, Result::Merged);
        if (serverCopyAsItIs)
            QCOMPARE(out.data, server);
        const QJsonObject payload = decodePayload(out.data);
        QCOMPARE(specOf(payload.value("entries"_L1).toArray()), merged);
        QCOMPARE(out.data.value("n"_L1).toInt(), int(payload.value("entries"_L1).toArray().size()));
        QCOMPARE(payload.value("paperId"_L1).toString(), u"paper"_s);
        QCOMPARE(out.data.value("kind"_L1).toString(), u"translations"_s);
        QCOMPARE(out.data.value("author"_L1).toString(), u"ann"_s);
        // Packed as this machine packs its own entries: taken into the
        // cache and shared again, the same set is the same text.
        QCOMPARE(payload.value("entries"_L1).toArray(),
            PaperDataMerge::sortedEntries(payload.value("entries"_L1).toArray()));
    }

    // A split is one piece. The server's copy stands where this machine
    // never had it (even where the split here is newer); where it is a split
    // this machine shared itself, its answer lost, the split here stands and
    // goes again; the same split on both sides settles nothing and lists
    // nothing.
    void splits_data()
    {
        QTest::addColumn<QJsonObject>("local");
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<bool>("serverSharedFromHere");
        QTest::addColumn<Result>("result");
        QTest::addColumn<int>("paragraphs"); // of the data that stands, when merged
        const QJsonObject here = splitOf(3, u"2026-12-01T10:00:09Z"_s);
        QTest::newRow("never had here") << here << splitOf(4, u"2026-12-01T10:00:05Z"_s) << false
                                        << Result::ServerStands << 0;
        QTest::newRow("shared from here")
            << here << splitOf(4, u"2026-12-01T10:00:05Z"_s) << true << Result::Merged << 3;
        QTest::newRow("the same on both sides")
            << here << splitOf(3, u"2026-12-01T10:00:11Z"_s) << false << Result::Merged << 3;
    }
    void splits()
    {
        QFETCH(QJsonObject, local);
        QFETCH(QJsonObject, server);
        QFETCH(bool, serverSharedFromHere);
        QFETCH(Result, result);
        QFETCH(int, paragraphs);
        QJsonObject asked;
        const ConflictMerge::Merged merged
            = PaperDataMerge::mergeData({}, local, server, [&](const QJsonObject &split) {
                  asked = split;
                  return serverSharedFromHere;
              });
        QCOMPARE(merged.result, result);
        if (result == Result::Merged)
            QCOMPARE(merged.data.value("n"_L1).toInt(), paragraphs);
        // Only the server's copy is ever in question.
        if (!asked.isEmpty())
            QCOMPARE(asked, server);
    }

    // A side that cannot be read is merged with nothing: what it held is not
    // known.
    void notMerged_data()
    {
        QTest::addColumn<QJsonObject>("local");
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<Result>("result");
        const QJsonObject good = dataOf(u"translations"_s, u"1:a"_s, u"2026-12-01T10:00:09Z"_s);
        QTest::newRow("damaged there") << good << damaged(good) << Result::Unreadable;
        QTest::newRow("damaged here") << damaged(good) << good << Result::Unreadable;
    }
    void notMerged()
    {
        QFETCH(QJsonObject, local);
        QFETCH(QJsonObject, server);
        QFETCH(Result, result);
        if (result == Result::Unreadable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^decodePayload: payload not read"_s));
        QCOMPARE(PaperDataMerge::mergeData({}, local, server).result, result);
    }
};

QTEST_GUILESS_MAIN(TestPaperDataMerge)
#include "tst_paperdatamerge.moc"
