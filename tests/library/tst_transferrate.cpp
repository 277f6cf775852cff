#include "library/transferrate.h"

#include <QStandardPaths>
#include <QTest>

// A mark: when it was taken, the bytes moved so far, whether they were moving.
struct Mark
{
    qint64 atMs;
    qint64 moved;
    bool moving;
};
Q_DECLARE_METATYPE(QList<Mark>)

namespace {

// A stream of pieces, one every gapMs from the first mark on; the first
// mark is taken before any byte moves.
QList<Mark> stream(int pieces, qint64 pieceBytes, qint64 gapMs)
{
    QList<Mark> marks { { 0, 0, false } };
    for (int i = 1; i <= pieces; ++i)
        marks.append({ i * gapMs, i * pieceBytes, true });
    return marks;
}

} // namespace

class TestTransferRate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // At least 1,000 bytes a second over windows of 300 ms: 300 bytes a window.
    void windowsOfTheMarks_data()
    {
        QTest::addColumn<QList<Mark>>("marks");
        QTest::addColumn<int>("cutAt"); // the mark that ends the exchange; -1: none

        // 400 bytes every 50 ms, for two seconds: eight times the minimum.
        QTest::newRow("slow and steady, longer than many windows") << stream(40, 400, 50) << -1;
        // The first window began before bytes moved; the second is too slow.
        QTest::newRow("a trickle") << stream(100, 1, 50) << 12;
        QTest::newRow("just at the minimum") << stream(20, 50, 50) << -1;
        QTest::newRow("a byte short of it in the second window")
            << QList<Mark> { { 0, 0, false }, { 300, 500, true }, { 600, 799, true }, { 900, 2000, true } } << 2;
        // Nothing moves while the server thinks, however long.
        QTest::newRow("a server thinking")
            << QList<Mark> { { 0, 0, false }, { 300, 0, false }, { 600, 0, false }, { 60000, 0, false } } << -1;
        // A request sent whole, its answer not begun: bytes stopped moving.
        QTest::newRow("sent, then the server thinks")
            << QList<Mark> { { 0, 0, false }, { 300, 5000, true }, { 600, 5000, false }, { 900, 5000, false } } << -1;
        // Marks that come before a window is over change nothing.
        QTest::newRow("marks inside a window") << QList<Mark> { { 0, 0, false }, { 300, 10, true }, { 350, 11, true },
            { 599, 12, true }, { 600, 400, true } }
                                               << -1;
        // A mark taken late closes a window of its real length: 500 bytes
        // in 600 ms are too few, though more than one window's minimum.
        QTest::newRow("a late mark") << QList<Mark> { { 0, 0, false }, { 300, 300, true }, { 900, 800, true } } << 2;
    }
    void windowsOfTheMarks()
    {
        QFETCH(QList<Mark>, marks);
        QFETCH(int, cutAt);
        TransferRate rate(1000, 300);
        int cut = -1;
        for (int i = 0; i < marks.size() && cut < 0; ++i) {
            if (rate.tooSlow(marks.at(i).atMs, marks.at(i).moved, marks.at(i).moving))
                cut = i;
        }
        QCOMPARE(cut, cutAt);
    }
};

QTEST_GUILESS_MAIN(TestTransferRate)
#include "tst_transferrate.moc"
