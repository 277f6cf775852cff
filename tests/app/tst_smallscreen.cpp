#include "app/startup.h"
#include "memorysecretstore.h"
#include "testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

// The whole program on the most common laptop screen, 1366 x 768, with the
// window frames the offscreen platform draws: the first window, declared
// larger than that, and its pane row must fit it.
namespace {

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;

QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestSmallScreen : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)); }

    QObject *paneRow() const { return window()->property("paneRow").value<QObject *>(); }

    QQuickItem *pane(const QString &id) const
    {
        QVariant item;
        QMetaObject::invokeMethod(paneRow(), "pane", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, id));
        return qvariant_cast<QQuickItem *>(item);
    }

    // Every shown pane lies inside the window, none is pushed off its edge.
    void verifyPanesInside(const QStringList &expectShown)
    {
        QQuickWindow *w = window();
        auto *split = qvariant_cast<QQuickItem *>(paneRow()->property("split"));
        QVERIFY(split);
        QTRY_VERIFY(split->width() > 0);
        QTRY_VERIFY2(split->mapToScene(QPointF(split->width(), 0)).x() <= w->width() + 0.5,
                     qPrintable(rectText(split->mapRectToScene(split->boundingRect()))));
        for (const QString &id : expectShown) {
            QQuickItem *item = pane(id);
            QVERIFY2(item, qPrintable(id));
            QVERIFY2(item->isVisible(), qPrintable(id));
            // The split view lays out on its next polish. A pane that gave
            // way may be 0 px wide, but it starts and ends inside the window.
            const auto inside = [&] {
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                return r.left() >= -0.5 && r.right() <= w->width() + 0.5 && item->width() >= 0;
            };
            QTRY_VERIFY2(inside(),
                qPrintable(id + QLatin1Char(' ') + rectText(item->mapRectToScene(item->boundingRect()))
                    + QStringLiteral(" in a window %1 wide").arg(w->width())));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(engine);
        QVERIFY(window());
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, screenWidth, screenHeight));
    }

    void firstWindowFitsTheScreenWithItsFrame()
    {
        QQuickWindow *w = window();
        QVERIFY(w->isVisible());
        const QRect area = w->screen()->availableGeometry();
        QVERIFY2(!w->frameMargins().isNull(), "the offscreen platform draws a frame");
        QTRY_VERIFY2(area.contains(w->frameGeometry()),
                     qPrintable(rectText(w->frameGeometry()) + QStringLiteral(" in ") + rectText(area)));
        // It is not shrunk further than the screen asks for.
        QVERIFY(w->frameGeometry().width() >= area.width() - 1);
    }

    void panesFitTheWindow_data()
    {
        QTest::addColumn<QStringList>("show");
        QTest::addColumn<QString>("shownLast");
        QTest::addColumn<int>("minimumWidth");
        QTest::newRow("default layout") << QStringList() << QString() << 0;
        QTest::newRow("library, outline, interpretation, research")
            << QStringList { "library", "toc", "analysis", "research" } << QStringLiteral("research") << 300;
        // Their minimum widths together are wider than the screen: the pane
        // shown last keeps its own, the others give way.
        QTest::newRow("every pane") << QStringList { "folder", "library", "toc", "analysis", "research", "tasks",
            "chat" } << QStringLiteral("chat") << 240;
        QTest::newRow("every pane, the research pane shown last")
            << QStringList { "folder", "library", "toc", "analysis", "tasks", "chat", "research" }
            << QStringLiteral("research") << 300;
    }

    void panesFitTheWindow()
    {
        QFETCH(QStringList, show);
        QFETCH(QString, shownLast);
        QFETCH(int, minimumWidth);
        const QStringList all { "folder", "library", "toc", "analysis", "research", "tasks", "chat" };
        for (const QString &id : all)
            pane(id)->setVisible(id == QLatin1String("toc"));
        for (const QString &id : show)
            pane(id)->setVisible(true);
        QStringList shown = show.isEmpty() ? QStringList { "toc" } : show;
        shown << QStringLiteral("pdf") << QStringLiteral("blocks");
        verifyPanesInside(shown);
        if (!shownLast.isEmpty()) {
            QQuickItem *last = pane(shownLast);
            QTRY_VERIFY2(last->width() >= minimumWidth - 0.5, qPrintable(QString::number(last->width())));
        }
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform takes its screens from a file.
    const QString config = QDir::temp().filePath(QStringLiteral("vellora-smallscreen-%1.json").arg(getpid()));
    {
        QJsonObject screen { { "name", "laptop" }, { "x", 0 }, { "y", 0 }, { "width", screenWidth },
            { "height", screenHeight }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
        QJsonObject root { { "windowFrameMargins", true }, { "screens", QJsonArray { screen } } };
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0)
            return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    TestSmallScreen test;
    int testResult = 1;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy> {}; };
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        test.engine = &engine;
        QTimer::singleShot(0, &engine, [&] {
            testResult = QTest::qExec(&test, argc, argv);
            QCoreApplication::exit(0);
        });
    };
    const int exitCode = runVellora(argc, argv, hooks);
    QFile::remove(config);
    if (exitCode != 0) {
        fprintf(stderr, "FAIL: the program ended with exit code %d\n", exitCode);
        return 1;
    }
    return testResult;
}

#include "tst_smallscreen.moc"
