#include "tasks/savedanswer.h"

#include <QDateTime>
#include <QTest>

using namespace Qt::StringLiterals;

// How a resumer tells an answer that landed since its job was asked for.
class TestSavedAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void landedSinceAsked_data()
    {
        QTest::addColumn<QString>("saved"); // the mark of the answer saved now
        QTest::addColumn<QString>("asked"); // the mark of the one that stood at the ask
        QTest::addColumn<bool>("landed");
        const QString first = u"2024-05-01T10:00:00.000Z"_s;
        const QString second = u"2024-05-01T10:00:00.001Z"_s;
        QTest::newRow("nothing saved") << QString() << QString() << false;
        QTest::newRow("saved where nothing stood") << first << QString() << true;
        QTest::newRow("the one that stood") << first << first << false;
        QTest::newRow("a later landing, a millisecond on") << second << first << true;
        QTest::newRow("times to the second") << u"2024-05-01T10:00:05Z"_s << u"2024-05-01T10:00:04Z"_s << true;
        QTest::newRow("the same time to the second") << u"2024-05-01T10:00:05Z"_s << u"2024-05-01T10:00:05Z"_s << false;
        QTest::newRow("an earlier answer put back") << u"2024-05-01T09:00:00Z"_s << first << false;
        QTest::newRow("an answer of an earlier version still stands")
            << Tasks::standingMark({}) << Tasks::standingMark({}) << false;
        QTest::newRow("landed over an answer of an earlier version") << first << Tasks::standingMark({}) << true;
        // An earlier version kept a digest of the content: it tells nothing.
        QTest::newRow("asked by an earlier version, over an answer") << first << u"3fa9c1d2e4b5a6f7"_s << false;
    }

    void landedSinceAsked()
    {
        QFETCH(QString, saved);
        QFETCH(QString, asked);
        QFETCH(bool, landed);
        QCOMPARE(Tasks::isSavedSinceAsked(saved, asked), landed);
    }

    // Two landings in one place never share a mark, whatever the clock says.
    void marksFollowTheOnesTheyReplace_data()
    {
        QTest::addColumn<qint64>("replacedMs"); // the replaced mark, from now
        QTest::newRow("nothing replaced") << qint64(0);
        QTest::newRow("a mark of a moment ago") << qint64(-1);
        QTest::newRow("a mark the clock has not reached") << qint64(3600 * 1000);
    }

    void marksFollowTheOnesTheyReplace()
    {
        QFETCH(qint64, replacedMs);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString replaced = replacedMs == 0 ? QString() : now.addMSecs(replacedMs).toString(Qt::ISODateWithMs);
        const QString mark = Tasks::landingMark(replaced);
        const QDateTime at = QDateTime::fromString(mark, Qt::ISODateWithMs);
        QVERIFY(at.isValid());
        QVERIFY(at >= now);
        if (!replaced.isEmpty())
            QVERIFY(at > QDateTime::fromString(replaced, Qt::ISODateWithMs));
        QVERIFY(Tasks::isSavedSinceAsked(mark, replaced));
        QVERIFY(Tasks::isSavedSinceAsked(Tasks::landingMark(mark), mark));
    }
};

QTEST_GUILESS_MAIN(TestSavedAnswer)
#include "tst_savedanswer.moc"
