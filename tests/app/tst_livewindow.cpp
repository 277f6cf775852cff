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

    // With VELLORA_SHOT_DIR set, the window is saved there at the moments
    // the tests look at, for a person to look at too.
    void shot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
        if (!folder.isEmpty())
            window()->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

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
        // Papers are split by the built-in splitter at once: no GROBID
        // service is reachable from a test.
        service("settings")->setProperty("grobidEnabled", false);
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
        shot(QStringLiteral("toolbar-before-run"));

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
        shot(QStringLiteral("toolbar-during-run"));
        QCOMPARE(places(), before);

        QVERIFY(QMetaObject::invokeMethod(translation, "cancel"));
        QTRY_VERIFY(!translation->property("busy").toBool());
        QTRY_COMPARE(service("tasks")->property("activeCount").toInt(), 0);
        QTest::qWait(300);
        QCOMPARE(places(), before);
        QVERIFY(QMetaObject::invokeMethod(service("tabs"), "closeAll"));
    }

    // Back on a paper left at its fourth page, the counter names that page
    // and the first outline jump to the first page moves the view there.
    void counterAgreesAfterTabSwitch()
    {
        QObject *tabs = service("tabs");
        QStringList urls;
        for (const QString &name : { QStringLiteral("first.pdf"), QStringLiteral("second.pdf") }) {
            const QString path = m_dir.filePath(name);
            QVERIFY(PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(6)));
            urls << QUrl::fromLocalFile(path).toString();
        }
        QObject *reading = window()->property("readingPane").value<QObject *>();
        QObject *view = window()->property("pdfView").value<QObject *>();
        QVERIFY(reading && view);
        const auto open = [&](const QString &url) {
            QVERIFY(QMetaObject::invokeMethod(tabs, "openPaper", Q_ARG(QUrl, QUrl(url))));
            QTRY_COMPARE(view->property("pageRows").toInt(), 6);
        };
        open(urls.at(0));
        QTRY_VERIFY(!reading->property("readingKey").toString().isEmpty());
        // The fourth page's top, from the page table's row heights.
        const qreal into = evaluate(view,
            QStringLiteral("(function(){ let y = 0; for (let r = 0; r < 3; ++r)"
                           " y += pageSizeAt(r).height * renderScale + 6; return y + 40 })()"))
                               .toReal();
        QVERIFY(into > 0);
        view->setProperty("viewportY", into);
        QTRY_COMPARE(reading->property("readingPage").toInt(), 3);
        open(urls.at(1));
        shot(QStringLiteral("tab-switch-second-paper"));
        QVERIFY(QMetaObject::invokeMethod(tabs, "activatePaper", Q_ARG(int, 0)));
        QTRY_VERIFY(qAbs(view->property("viewportY").toReal() - into) < 1);
        QQuickItem *readout = item(QStringLiteral("readout"));
        QTRY_VERIFY2(readout->property("text").toString().contains(QStringLiteral("4 / 6")),
            qPrintable(readout->property("text").toString()));
        QTest::qWait(200);
        shot(QStringLiteral("tab-switch-back"));
        QVERIFY(QMetaObject::invokeMethod(
            window()->property("paneRow").value<QObject *>(), "showSection", Q_ARG(QVariant, 0)));
        QTRY_VERIFY(view->property("viewportY").toReal() < into / 3);
        QTRY_VERIFY2(readout->property("text").toString().contains(QStringLiteral("1 / 6")),
            qPrintable(readout->property("text").toString()));
        QVERIFY(QMetaObject::invokeMethod(tabs, "closeAll"));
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
        shot(QStringLiteral("research-in-chinese"));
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
