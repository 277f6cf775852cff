/*
 * Checks CursorUtil against the application's real override cursor stack and a bare QQuickItem.
 * The first test pushes and pops around a cursor set from elsewhere; the other two ask for icon
 * cursors, once for each pan state and once from a path that cannot be read. Each test builds its
 * own CursorUtil, but the override stack belongs to the application, so the first test has to
 * leave it empty again.
 */
#include "ui/cursorutil.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

class TestCursorUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void overrideIsPushedOnceAndPoppedOnce()
    {
        CursorUtil util;
        QVERIFY(!QGuiApplication::overrideCursor());

        // A pop without a push leaves a cursor someone else set alone.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        util.popOverrideCursor();
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        util.pushOverrideCursor(Qt::SizeAllCursor);
        // The second push must not add another stack entry: if both counted, the single pop below
        // would still leave SizeAll showing instead of the wait cursor.
        util.pushOverrideCursor(Qt::SizeAllCursor);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
        util.popOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        util.popOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // Takes off the wait cursor that the test set itself.
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void panCursorsAreDrawnFromTheIcons_data()
    {
        QTest::addColumn<bool>("grabbing");
        QTest::newRow("open hand") << false;
        QTest::newRow("grabbing hand") << true;
    }

    void panCursorsAreDrawnFromTheIcons()
    {
        QFETCH(bool, grabbing);
        CursorUtil util;
        QQuickItem item;
        util.setPanCursor(&item, grabbing);
        const QCursor cursor = item.cursor();
        QCOMPARE(cursor.shape(), Qt::BitmapCursor);
        QCOMPARE(cursor.hotSpot(), QPoint(12, 12));
        const QPixmap pixmap = cursor.pixmap();
        QVERIFY(!pixmap.isNull());
        const qreal ratio = pixmap.devicePixelRatio();
        QVERIFY(ratio >= 1.0);
        // The pixmap is sized in device pixels: 24 at ratio 1, 36 at 1.5, 48 at 2. The hot spot
        // above stays in logical units, the middle of the 24 box.
        QCOMPARE(pixmap.width(), qRound(24 * ratio));

        util.clearCursor(&item);
        QCOMPARE(item.cursor().shape(), Qt::ArrowCursor);
        // Null items are ignored.
        util.setPanCursor(nullptr, grabbing);
        util.clearCursor(nullptr);
    }

    void unreadableIconFallsBackToTheStandardShapeAndIsCached()
    {
        CursorUtil util;
        const QString missing = QStringLiteral(":/icons/no-such-cursor.svg");
        QCOMPARE(util.cursorFromIcon(missing, Qt::OpenHandCursor).shape(), Qt::OpenHandCursor);
        // The first answer is kept for the path, whatever is asked later.
        QCOMPARE(util.cursorFromIcon(missing, Qt::ClosedHandCursor).shape(), Qt::OpenHandCursor);
    }
};

QTEST_MAIN(TestCursorUtil)
#include "tst_cursorutil.moc"
