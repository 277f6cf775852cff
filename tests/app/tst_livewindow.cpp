#include "app/startup.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "pdffixtures.h"
#include "testsupport.h"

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
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The whole program on a 1366 x 768 screen, as a reader meets it: the
// toolbar holds still while a translation runs, and a switch of the
// interface language reaches the texts the services make and the research
// pane's tab strip without a restart.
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
    QQuickItem *item(const QString &objectName) const { return window()->findChild<QQuickItem *>(objectName); }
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
    qreal sceneX(QQuickItem *item) const { return item->mapToScene(QPointF(0, 0)).x(); }

    QTemporaryDir m_dir;
    LoopbackHttpServer m_model;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(engine);
        QVERIFY(window());
        QVERIFY(m_dir.isValid());
        // A model that takes every request and never answers: a run stays busy.
        m_model.addDefaultResponse(LoopbackHttpServer::Response::stall());
        QVERIFY(m_model.listen());
        // The first start opens the welcome tour.
        QObject *tour = window()->property("welcomeWizard").value<QObject *>();
        if (tour && tour->property("visible").toBool())
            QVERIFY(QMetaObject::invokeMethod(tour, "finish"));
    }

    // "Stop" beside the translate icon and the running-task count take no
    // room from the rest of the row: no button moves and no readout goes.
    void toolbarHoldsStillDuringARun()
    {
        QObject *settings = service("settings");
        settings->setProperty("provider", QStringLiteral("openai-compatible"));
        settings->setProperty("baseUrl", m_model.url().toString());
        settings->setProperty("model", QStringLiteral("m"));
        settings->setProperty("apiKey", QStringLiteral("k"));
        QTRY_VERIFY(settings->property("isConfigured").toBool());

        const QString path = m_dir.filePath(QStringLiteral("steady.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(3)));
        QVERIFY(QMetaObject::invokeMethod(service("tabs"), "openPaper", Q_ARG(QUrl, QUrl::fromLocalFile(path))));
        QObject *paper = service("paperController");
        QTRY_VERIFY_WITH_TIMEOUT(paper->property("blockCount").toInt() > 0, 20000);
        QTRY_VERIFY(!paper->property("extracting").toBool());

        QQuickItem *bar = item(QStringLiteral("toolBar"));
        QVERIFY(bar);
        const QStringList watched { "visionBtn", "folderToggleBtn", "chatToggleBtn", "layoutsBtn", "signInBtn",
            "settingsBtn" };
        const auto places = [&] {
            QStringList out;
            for (const QString &name : watched)
                out << name + QLatin1Char('@') + QString::number(sceneX(item(name)));
            out << QStringLiteral("level %1").arg(bar->property("level").toInt());
            out << QStringLiteral("model %1").arg(item(QStringLiteral("modelLabel"))->isVisible());
            out << QStringLiteral("readout ") + item(QStringLiteral("readout"))->property("text").toString();
            return out;
        };
        // Settled once nothing changes for a while.
        QStringList before = places();
        for (int quiet = 0; quiet < 5;) {
            QTest::qWait(100);
            const QStringList now = places();
            quiet = now == before ? quiet + 1 : 0;
            before = now;
        }

        QObject *translation = service("translation");
        QVERIFY(QMetaObject::invokeMethod(translation, "translateAll"));
        QTRY_VERIFY(translation->property("busy").toBool());
        QQuickItem *translate = item(QStringLiteral("translateBtn"));
        QTRY_COMPARE(translate->property("text").toString(), QStringLiteral("Stop"));
        QTRY_VERIFY(service("tasks")->property("activeCount").toInt() > 0);
        QVERIFY(m_model.waitForRequests(1, 10000));
        QTest::qWait(300);
        QCOMPARE(places(), before);

        QVERIFY(QMetaObject::invokeMethod(translation, "cancel"));
        QTRY_VERIFY(!translation->property("busy").toBool());
        QTRY_COMPARE(service("tasks")->property("activeCount").toInt(), 0);
        QTest::qWait(300);
        QCOMPARE(places(), before);
        QVERIFY(QMetaObject::invokeMethod(service("tabs"), "closeAll"));
    }

    // Texts that services make follow a live switch to Chinese, and the
    // research pane's tabs either fit or show their arrows.
    void languageSwitchReachesServiceTextsAndTabs()
    {
        QObject *settings = service("settings");
        for (const QString &id : { "library", "research" })
            pane(id)->setVisible(true);
        QTRY_VERIFY(paneContent(QStringLiteral("library")) && paneContent(QStringLiteral("research")));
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
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Categories"));
        QTRY_VERIFY(tabsReachable());

        settings->setProperty("uiLanguage", QStringLiteral("zh_CN"));
        QTRY_COMPARE(library->property("writeBlockedReason").toString(), QStringLiteral("请先创建或选择一个项目。"));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("分类"));
        // At the first frames after the switch already, not after a later scroll.
        QTest::qWait(50);
        QVERIFY2(tabsReachable(), "the Chinese tabs are cut off and no arrow shows");
        QTRY_VERIFY(tabsReachable());

        settings->setProperty("uiLanguage", QStringLiteral("en"));
        QTRY_COMPARE(library->property("writeBlockedReason").toString(), englishReason);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Categories"));
        for (const QString &id : { "library", "research" })
            pane(id)->setVisible(false);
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
