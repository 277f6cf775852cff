#include "analysis/notesmerge.h"
#include "sharing/payloadcodec.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using Result = ConflictMerge::Merged::Result;

namespace {

// Notes named by one word each, written at their position in the alphabet
// of names below; "!" stands for data whose payload cannot be read, "" for
// no data at all.
const QStringList Names { u"first"_s, u"second"_s, u"local-new"_s, u"other-new"_s };

QJsonObject dataOf(const QString &spec)
{
    if (spec.isEmpty())
        return {};
    if (spec == "!"_L1)
        return { { u"codec"_s, PayloadCodec::Name }, { u"payload"_s, u"AAAAEHh4eHh4"_s } };
    QJsonArray notes;
    for (const QString &name : spec.split(u' ')) {
        notes.append(QJsonObject { { u"text"_s, name }, { u"moduleId"_s, u"method"_s },
            { u"createdAt"_s, u"2026-12-01T10:00:%1Z"_s.arg(Names.indexOf(name), 2, 10, QLatin1Char('0')) } });
    }
    return { { u"codec"_s, PayloadCodec::Name }, { u"payload"_s, encodePayload({ { u"notes"_s, notes } }) },
        { u"updatedAt"_s, u"2026-12-01T11:00:00Z"_s } };
}

QString specOf(const QJsonObject &data)
{
    QStringList names;
    for (const QJsonValue &note : decodePayload(data).value("notes"_L1).toArray())
        names.append(note.toObject().value("text"_L1).toString());
    return names.join(u' ');
}

} // namespace

// A reader's notes on a paper changed on two machines: what either added is
// kept and what either removed stays removed, but only where every side can
// be read. A list that cannot be read is not taken as empty: merged as
// empty, it would drop every note the other side holds.
class TestNotesMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merge_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("here");
        QTest::addColumn<QString>("there");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("merged");
        QTest::newRow("both add") << "first second"
                                  << "first second local-new"
                                  << "first second other-new" << Result::Merged << "first second local-new other-new";
        QTest::newRow("one removes, the other adds")
            << "first second"
            << "second local-new"
            << "first second other-new" << Result::Merged << "second local-new other-new";
        QTest::newRow("no base known") << ""
                                       << "first local-new"
                                       << "first other-new" << Result::Merged << "first local-new other-new";
        QTest::newRow("damaged there") << "first second"
                                       << "first second local-new"
                                       << "!" << Result::Unreadable << "";
        QTest::newRow("damaged base") << "!"
                                      << "first second local-new"
                                      << "first second other-new" << Result::Unreadable << "";
        QTest::newRow("damaged here") << "first second"
                                      << "!"
                                      << "first second other-new" << Result::Unreadable << "";
    }
    void merge()
    {
        QFETCH(QString, base);
        QFETCH(QString, here);
        QFETCH(QString, there);
        QFETCH(Result, result);
        QFETCH(QString, merged);
        if (result == Result::Unreadable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^decodePayload: payload not read"_s));
        const ConflictMerge::Merged out = NotesMerge::mergeData(dataOf(base), dataOf(here), dataOf(there));
        QCOMPARE(out.result, result);
        if (result == Result::Merged)
            QCOMPARE(specOf(out.data), merged);
    }
};

QTEST_GUILESS_MAIN(TestNotesMerge)
#include "tst_notesmerge.moc"
