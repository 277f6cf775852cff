#include "app/startup.h"
#include "memorysecretstore.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The whole program on a 1366 x 768 screen, as a reader meets it: a switch
// of the interface language reaches the texts the services make and the
// research pane's tab strip without a restart.
namespace {

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;

} // namespace

class TestLiveWindow : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)); }
    QObject *service(const char *name) const
    {
        return engine->rootContext()->contextProperty(QLatin1String(name)).value<QObject *>();
    }
    QVariant evaluate(QObject *scope, const QString &expression) const
    {
        QQmlExpression e(qmlContext(scope), scope, expression);
        const QVariant value = e.evaluate();
        if (e.hasError())
            qWarning() << e.error().toString();
        return value;
    }
    QQuickItem *pane(const QString &id) const
    {
        return qvariant_cast<QQuickItem *>(evaluate(window(), QStringLiteral("paneRow.pane('%1')").arg(id)));
    }
    QQuickItem *paneContent(const QString &id) const { return qvariant_cast<QQuickItem *>(pane(id)->property("item")); }

    // With VELLORA_SHOT_DIR set, the window is saved there at the moments
    // the tests look at, for a person to look at too.
    void shot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
        if (!folder.isEmpty())
            window()->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(engine);
        QVERIFY(window());
        // The first start opens the welcome tour.
        QObject *tour = window()->property("welcomeWizard").value<QObject *>();
        if (tour && tour->property("visible").toBool())
            QVERIFY(QMetaObject::invokeMethod(tour, "finish"));
    }

    // Texts that services make follow a live switch to Chinese, and the
    // research pane's tabs either fit or show their arrows.
    void languageSwitchReachesServiceTextsAndTabs()
    {
        QObject *settings = service("settings");
        for (const QString &id : { "library", "research" })
            pane(id)->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(paneContent(QStringLiteral("library")) && paneContent(QStringLiteral("research")), TestWaits::SlowMs);
        QQuickItem *library = paneContent(QStringLiteral("library"));
        QQuickItem *research = paneContent(QStringLiteral("research"));
        auto *title = research->findChild<QQuickItem *>(QStringLiteral("tabTitle"));
        QVERIFY(title);
        auto *tabs = research->findChild<QQuickItem *>(QStringLiteral("researchTabs"));
        auto *right = research->findChild<QQuickItem *>(QStringLiteral("scrollTabsRight"));
        QVERIFY(tabs && right);
        // The tabs fit inside the strip, or the arrows show to reach the rest.
        const auto tabsReachable = [&] {
            qreal end = 0;
            const int count = tabs->property("count").toInt();
            for (int i = 0; i < count; ++i) {
                QQuickItem *tab = nullptr;
                QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
                if (tab)
                    end = qMax(end, tab->mapToItem(tabs, QPointF(tab->width(), 0)).x());
            }
            return end > 0 && (end <= tabs->width() + 0.5 || right->isVisible());
        };

        const QString englishReason = library->property("writeBlockedReason").toString();
        QCOMPARE(englishReason, QStringLiteral("Create or select a project first."));
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), QStringLiteral("Categories"), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(tabsReachable(), TestWaits::SlowMs);

        settings->setProperty("uiLanguage", QStringLiteral("zh_CN"));
        QTRY_COMPARE_WITH_TIMEOUT(library->property("writeBlockedReason").toString(), QStringLiteral("请先创建或选择一个项目。"), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), QStringLiteral("分类"), TestWaits::SlowMs);
        shot(QStringLiteral("research-in-chinese"));
        // At the next frame after the switch already, not after a later scroll.
        QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
        window()->update();
        QVERIFY(frames.wait(TestWaits::SlowMs));
        QVERIFY2(tabsReachable(), "the Chinese tabs are cut off and no arrow shows");
        QTRY_VERIFY_WITH_TIMEOUT(tabsReachable(), TestWaits::SlowMs);

        settings->setProperty("uiLanguage", QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(library->property("writeBlockedReason").toString(), englishReason, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(title->property("text").toString(), QStringLiteral("Categories"), TestWaits::SlowMs);
        for (const QString &id : { "library", "research" })
            pane(id)->setVisible(false);
    }

    // A research pane that narrows as other panes open beside it shows its
    // arrows in their place beside the bar, not only marked visible while
    // the row keeps the arrangement it had.
    void researchTabsReachableAsThePaneNarrows()
    {
        service("settings")->setProperty("uiLanguage", QStringLiteral("zh_CN"));
        for (const QString &id : { "library", "chat" })
            pane(id)->setVisible(false);
        pane(QStringLiteral("research"))->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(paneContent(QStringLiteral("research")), TestWaits::SlowMs);
        QQuickItem *research = paneContent(QStringLiteral("research"));
        auto *tabs = research->findChild<QQuickItem *>(QStringLiteral("researchTabs"));
        auto *right = research->findChild<QQuickItem *>(QStringLiteral("scrollTabsRight"));
        QVERIFY(tabs && right);
        QQuickItem *row = tabs->parentItem();
        const auto lastTabEnd = [&] {
            QQuickItem *tab = nullptr;
            QMetaObject::invokeMethod(
                tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, tabs->property("count").toInt() - 1));
            return tab ? tab->mapToItem(tabs, QPointF(tab->width(), 0)).x() : 0.0;
        };
        // Every tab in the bar, or the arrow placed beside the bar inside the row.
        const auto reachable = [&] {
            if (lastTabEnd() <= tabs->width() + 0.5)
                return true;
            const qreal arrowLeft = right->mapToItem(row, QPointF(0, 0)).x();
            return right->isVisible() && arrowLeft >= tabs->x() + tabs->width() - 0.5
                && arrowLeft + right->width() <= row->width() + 0.5;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!tabs->property("overflowing").toBool(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(reachable(), TestWaits::SlowMs);

        for (const QString &id : { "library", "chat" }) {
            pane(id)->setVisible(true);
            // Once the row has laid the pane out beside the others.
            QTRY_VERIFY_WITH_TIMEOUT(pane(id)->width() > 0, TestWaits::SlowMs);
            QTRY_VERIFY2_WITH_TIMEOUT(
                reachable(), qPrintable(id + QStringLiteral(": the last tab is cut off")), TestWaits::SlowMs);
        }
        QVERIFY(tabs->property("overflowing").toBool());
        shot(QStringLiteral("research-narrowed-in-chinese"));

        for (const QString &id : { "library", "chat", "research" })
            pane(id)->setVisible(false);
        service("settings")->setProperty("uiLanguage", QStringLiteral("en"));
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform takes its screens from a file.
    const QString config = QDir::temp().filePath(QStringLiteral("vellora-livewindow-%1.json").arg(getpid()));
    {
        QJsonObject screen { { "name", "laptop" }, { "x", 0 }, { "y", 0 }, { "width", screenWidth },
            { "height", screenHeight }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
        QJsonObject root { { "windowFrameMargins", true }, { "screens", QJsonArray { screen } } };
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0)
            return 2;
    }
    // Pictures for a person are taken on the platform the caller chose
    // (a virtual X display of the same size).
    if (qEnvironmentVariableIsEmpty("VELLORA_SHOT_DIR"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    TestLiveWindow test;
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

#include "tst_livewindow.moc"
