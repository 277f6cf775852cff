/*
 * Runs the whole program once inside the test process and checks what a start does to files, log,
 * QML context, proxies and window geometry. The entry point lays out a cached file and a stale
 * copy beside it, replaces the secret store and the proxy lookup through hooks, and hands the test
 * object to the program. Callbacks from there fill the object's two public fields, which the cases
 * read later. The geometry cases share one stored "window" group, so each writes its own values
 * first and then opens a window of its own.
 */
#include "app/startup.h"
#include "app/windowgeometry.h"
#include "core/activitymarks.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "memorysecretstore.h"
#include "programtest.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// A paper's paragraphs in the cache, and the temporary copy that a run killed
// while it replaced them left beside them.
QString paragraphsFile()
{
    // The path has to come out the same before the program starts, when the file is written, and
    // in the cases, when it is read back.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/cache/blocks/")
        + QString(64, QLatin1Char('b')) + QLatin1String(".json");
}

QString leftoverOfAKill()
{
    // A dot and six letters after the full name is the form QSaveFile gives the temporary file it
    // writes beside its target.
    return paragraphsFile() + QLatin1String(".XbQmWe");
}

// Both files get these bytes, so an exact comparison after the start shows that the cleanup left
// the real file alone.
const QByteArray paragraphs = R"({"blocks":[],"paperId":"bbbb"})";

} // namespace

// The whole program runs once in this process, offscreen; the test cases run
// inside its event loop, started from the hook before the loop.
class TestStartup : public QObject
{
    Q_OBJECT

public:
    // Set by the callback in main, not owned here. While it is null initTestCase fails, and Qt
    // Test then runs no other case.
    QQmlApplicationEngine *engine = nullptr;
    // Overwritten at each query that reaches the hook, so it holds only the latest URL.
    QUrl proxyLookupAskedAbout;

private:
    // Reads the file afresh at each call, so a case sees what has been logged up to then.
    static QStringList launchLogLines()
    {
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/launch.log"));
        // A log that cannot be opened gives an empty list; the callers then fail on their own
        // checks, since QVERIFY cannot be used in a function that returns a value.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The newline that ends the last line would otherwise leave an empty string, which the
        // line pattern below rejects.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static void storeGeometry(const QVariantMap &values)
    {
        QSettings settings;
        // The whole group goes first, so a key that is not in values is really absent. The row
        // with only a width would otherwise find the height 500 of the row before it.
        settings.remove(QStringLiteral("window"));
        settings.beginGroup(QStringLiteral("window"));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    // QSettings objects on the same store share their data within a process, so a new one sees
    // values that were just set. A missing key gives an invalid QVariant, which reads as 0 through
    // toInt().
    static QVariant stored(const char *key) { return QSettings().value(QLatin1String("window/") + QLatin1String(key)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(engine);
        // Let the main window's own geometry saves after the first show pass,
        // so that they do not write into the cases below.
        QTest::qWait(2 * windowGeometrySaveDelayMs);
    }

    void removesWhatAKilledWriteLeft()
    {
        QVERIFY(!QFile::exists(leftoverOfAKill()));
        QCOMPARE(TestSupport::bytesIn(paragraphsFile()), paragraphs);
        // The log has to name the full path of the file that went, not just say that something was
        // removed.
        QVERIFY(launchLogLines().join(QLatin1Char('\n')).contains(QLatin1String("removed ") + leftoverOfAKill()));
    }

    void showsTheMainWindowWithItsIcon()
    {
        // value(0) gives null on an empty list, so a scene that failed to load is reported by the
        // next check instead of crashing.
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(QByteArray(currentStage()), QByteArray("idle"));
        // Set once the first frame is out.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::windowIcon().availableSizes().size(), 6, TestWaits::SlowMs);
    }

    void launchLogHoldsTheBootStagesInOrder()
    {
        const QStringList lines = launchLogLines();
        QVERIFY(!lines.isEmpty());
        // Captures the level, the category and the message. Each line must match, so a message
        // that spills over onto a second line fails the case.
        const QRegularExpression linePattern(QStringLiteral(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[(DEBUG|INFO|WARNING|CRITICAL|FATAL)\] ([^ :]+): (.*)$)"));
        // The time is padded to at least five characters: "[boot +   42 ms] QML scene built" gives
        // "   42", trimmed to 42, and the stage "QML scene built". The lookahead demands blanks
        // followed by one run of digits, so "1 2 3" is no time.
        const QRegularExpression bootPattern(QStringLiteral(R"(^\[boot \+(?= *\d+ ms)([ \d]{5,}) ms\] (.*)$)"));
        QStringList stages;
        // Below any real time, so a first stage at 0 ms passes.
        qint64 lastMs = -1;
        bool sawImportPaths = false;
        bool sawStorage = false;
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = linePattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const QString text = match.captured(3);
            // The scene builds without a single QML warning.
            QVERIFY2(!(match.captured(1) != QLatin1String("INFO") && match.captured(1) != QLatin1String("DEBUG")
                         && text.contains(QLatin1String(".qml"))),
                qPrintable(line));
            // The opening quote after the bracket demands at least one path, as an empty list is
            // printed as QList().
            sawImportPaths |= text.startsWith(QLatin1String("QML import paths: QList(\""));
            sawStorage |= text.startsWith(QLatin1String("  AppData       : "));
            const QRegularExpressionMatch boot = bootPattern.match(text);
            if (!boot.hasMatch())
                continue;
            QCOMPARE(match.captured(1), QStringLiteral("INFO"));
            QCOMPARE(match.captured(2), QStringLiteral("default"));
            const qint64 ms = boot.captured(1).trimmed().toLongLong();
            // Equal times are allowed, since two stages can end within the same millisecond.
            QVERIFY(ms >= lastMs);
            lastMs = ms;
            stages.append(boot.captured(2));
        }
        // The version is written out here, so it has to change together with the program's.
        QVERIFY2(
            linePattern.match(lines.first()).captured(3).startsWith(QLatin1String("vellora 1.3.29 starting up; log: ")),
            qPrintable(lines.first()));
        QVERIFY(sawImportPaths);
        QVERIFY(sawStorage);

        // Other stages may come between these; these keep their order.
        const QStringList expected { QStringLiteral("logger installed"),
            QStringLiteral("settings loaded (includes the keychain read)"), QStringLiteral("translators installed"),
            QStringLiteral("reading services constructed"), QStringLiteral("folder pane restored"),
            QStringLiteral("library, sync and file services constructed"),
            QStringLiteral("analysis and task services constructed"), QStringLiteral("QML engine configured"),
            QStringLiteral("QML scene built"), QStringLiteral("open papers restored"),
            QStringLiteral("window geometry restored -- handing over to the event loop") };
        // The lists are compared whole: a stage that is added, dropped, renamed or moved in the
        // boot has to be changed above too.
        QCOMPARE(stages, expected);
    }

    void publishesEveryServiceToQml()
    {
        const QStringList names { "paperController", "pdfSelection", "structure", "cursorUtil", "settings",
            "translation", "toc", "vision", "chat", "markdown", "chatContent", "library", "layoutSettings", "layouts",
            "tabs", "updates", "libraryDb", "auth", "projects", "sync", "libraryModel", "metadata", "search",
            "paperSync", "fileSync", "importer", "profile", "analysis", "analysisList", "batchAnalysis", "research",
            "exporter", "tasks", "pageImages" };
        QCOMPARE(names.size(), 34);
        // Collects the pointers, so two names bound to the same object would leave fewer than 34.
        QSet<QObject *> distinct;
        for (const QString &name : names) {
            // An unknown name gives an invalid QVariant and so a null pointer, and the check below
            // then names the property.
            QObject *object = engine->rootContext()->contextProperty(name).value<QObject *>();
            QVERIFY2(object, qPrintable(name));
            distinct.insert(object);
        }
        QCOMPARE(distinct.size(), 34);
    }

    // Each row pairs a QML type name with the context property that its error message must point
    // to.
    void serviceTypesReadEnumsButRefuseCreation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("property");
        QTest::newRow("PaperController") << "PaperController"
                                         << "paperController";
        QTest::newRow("Settings") << "Settings"
                                  << "settings";
        QTest::newRow("TranslationService") << "TranslationService"
                                            << "translation";
        QTest::newRow("TocService") << "TocService"
                                    << "toc";
        QTest::newRow("VisionService") << "VisionService"
                                       << "vision";
        QTest::newRow("ChatService") << "ChatService"
                                     << "chat";
        QTest::newRow("Library") << "Library"
                                 << "library";
        QTest::newRow("LayoutSettings") << "LayoutSettings"
                                        << "layoutSettings";
        QTest::newRow("Tabs") << "Tabs"
                              << "tabs";
        QTest::newRow("UpdateChecker") << "UpdateChecker"
                                       << "updates";
        QTest::newRow("AnalysisService") << "AnalysisService"
                                         << "analysis";
    }

    void serviceTypesReadEnumsButRefuseCreation()
    {
        QFETCH(QString, type);
        QFETCH(QString, property);
        QQmlComponent component(engine);
        // The import makes the type name known, so the error comes from creating it. For
        // TocService the text has to contain "Use the toc context property".
        component.setData(QStringLiteral("import QtQuick\nimport Vellora\n%1 {}\n").arg(type).toUtf8(), QUrl());
        QVERIFY(component.isError());
        QVERIFY2(component.errorString().contains(QStringLiteral("Use the %1 context property").arg(property)),
            qPrintable(component.errorString()));

        QQmlComponent reader(engine);
        // Enums must stay readable through the same types. The numbers compared below pin the
        // enumerators' values, so reordering one of these enums can show up here.
        reader.setData("import QtQuick\nimport Vellora\nQtObject { property int ready: PaperController.Ready;"
                       " property int failed: TocService.Failed; property int running: AnalysisService.Running }\n",
            QUrl());
        // create() hands the object to the caller, so it is deleted at the end of the case.
        std::unique_ptr<QObject> object(reader.create());
        QVERIFY2(object, qPrintable(reader.errorString()));
        QCOMPARE(object->property("ready").toInt(), 2);
        QCOMPARE(object->property("failed").toInt(), 3);
        QCOMPARE(object->property("running").toInt(), 1);
    }

    void proxyComesFromTheHookForEveryHost()
    {
        // Read before the query below, which may go through the hook again and replace the URL.
        QCOMPARE(proxyLookupAskedAbout, QUrl(QString::fromLatin1(defaultServerUrl)));
        const QList<QNetworkProxy> answer
            = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://somewhere.else.test/x")));
        // The host differs from the default server's, yet the answer must still be the hooked
        // proxy.
        QCOMPARE(answer.size(), 1);
        QCOMPARE(answer.first().hostName(), QStringLiteral("hooked.proxy.test"));
    }

    void restoresTheWindowGeometry_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("visibility");
        const QVariantMap full { { "width", 700 }, { "height", 500 }, { "x", 40 }, { "y", 30 } };
        // Adds a visibility to a copy of the full geometry; the numbers are QWindow::Visibility
        // values, such as 2 for windowed and 4 for maximised.
        const auto with = [&full](int visibility) {
            QVariantMap values = full;
            values.insert(QStringLiteral("visibility"), visibility);
            return values;
        };
        QTest::newRow("windowed") << with(2) << QSize(700, 500) << QPoint(40, 30) << int(QWindow::Windowed);
        QTest::newRow("minimised opens windowed")
            << with(3) << QSize(700, 500) << QPoint(40, 30) << int(QWindow::Windowed);
        QTest::newRow("unknown 7 opens windowed")
            << with(7) << QSize(700, 500) << QPoint(40, 30) << int(QWindow::Windowed);
        QTest::newRow("hidden 0 opens windowed")
            << with(0) << QSize(700, 500) << QPoint(40, 30) << int(QWindow::Windowed);
        QTest::newRow("no visibility") << full << QSize(700, 500) << QPoint(40, 30) << int(QWindow::Windowed);
        // Width and height count only as a pair: without a height the window keeps its 320x240,
        // while the position is still applied.
        QTest::newRow("only width: size untouched, position restored") << QVariantMap { { "width", 700 }, { "x", 40 },
            { "y", 30 } } << QSize(320, 240) << QPoint(40, 30) << int(QWindow::Windowed);
        // A default QSize is invalid, which tells the case to skip comparing size and position.
        QTest::newRow("maximised") << with(4) << QSize() << QPoint() << int(QWindow::Maximized);
    }

    void restoresTheWindowGeometry()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        QFETCH(int, visibility);
        storeGeometry(values);
        QQuickWindow window;
        // Differs from the stored values, so a size that was restored can be told from one left
        // alone.
        window.resize(320, 240);
        window.setPosition(5, 5);
        // Also shows the window; the case never calls show() itself.
        restoreWindowGeometry(&window);
        QVERIFY(window.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(int(window.visibility()), visibility, TestWaits::SlowMs);
        if (size.isValid()) {
            QCOMPARE(window.size(), size);
            QCOMPARE(window.position(), position);
        }
        // Whatever the window does after showing, the stored windowed size
        // survives: a maximised window keeps it for later.
        QTest::qWait(2 * windowGeometrySaveDelayMs);
        if (visibility == QWindow::Maximized) {
            QCOMPARE(stored("width").toInt(), 700);
            QCOMPARE(stored("x").toInt(), 40);
            QCOMPARE(stored("visibility").toInt(), 4);
        }
    }

    void clampsStoredGeometryToTheScreens_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::newRow("huge size") << QVariantMap { { "width", 60000 }, { "height", 60000 }, { "x", 0 }, { "y", 0 },
            { "visibility", 2 } };
        // 1e15 is far beyond the range of a 32-bit int, so the stored number has to be brought
        // into range, not just cast.
        QTest::newRow("far away") << QVariantMap { { "width", 400 }, { "height", 300 }, { "x", 1e15 }, { "y", -1e15 },
            { "visibility", 2 } };
        QTest::newRow("off the right edge")
            << QVariantMap { { "width", 400 }, { "height", 300 }, { "x", 100000 }, { "y", 20 }, { "visibility", 2 } };
        QTest::newRow("not numbers") << QVariantMap { { "width", "wide" }, { "height", 300 }, { "x", "left" },
            { "y", 20 }, { "visibility", 2 } };
        QTest::newRow("negative size") << QVariantMap { { "width", -5 }, { "height", -5 }, { "visibility", 2 } };
    }

    void clampsStoredGeometryToTheScreens()
    {
        QFETCH(QVariantMap, values);
        storeGeometry(values);
        QRect area;
        // Uniting with the null rectangle gives the other one, so the first screen needs no
        // special step.
        for (const QScreen *screen : QGuiApplication::screens())
            area = area.united(screen->availableGeometry());
        QVERIFY(area.isValid());
        // The window's top-left corner on a screen, and no side longer than the screens.
        const auto sane = [&area](const QRect &geometry) {
            // Only the corner has to lie on the screens. In an area of 800x800 at 0,0 a 400x300
            // window at 700,20 passes, although it reaches past the right edge.
            return area.contains(geometry.topLeft()) && geometry.width() <= area.width()
                && geometry.height() <= area.height() && geometry.width() > 0 && geometry.height() > 0;
        };
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        {
            // The block ends the window before the stored values are read back.
            QQuickWindow window;
            window.resize(320, 240);
            window.setPosition(area.topLeft());
            restoreWindowGeometry(&window);
            QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::SlowMs);
            QVERIFY2(
                sane(window.geometry()), qPrintable(text(window.geometry()) + QStringLiteral(" in ") + text(area)));
            // What is written back is as sane as what was shown.
            saveWindowGeometry(&window);
        }
        // A key that was not written reads as 0, and a width or height of 0 fails the check.
        const QRect saved(stored("x").toInt(), stored("y").toInt(), stored("width").toInt(), stored("height").toInt());
        QVERIFY2(sane(saved), qPrintable(text(saved) + QStringLiteral(" in ") + text(area)));
    }

    void savesChangesAfterTheDelay()
    {
        storeGeometry({ { "width", 700 }, { "height", 500 }, { "x", 40 }, { "y", 30 }, { "visibility", 2 } });
        QQuickWindow window;
        restoreWindowGeometry(&window);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(700, 500), TestWaits::SlowMs);
        window.resize(610, 410);
        QCOMPARE(stored("width").toInt(), 700); // not yet: the timer is running
        QTRY_COMPARE_WITH_TIMEOUT(stored("width").toInt(), 610, TestWaits::SlowMs);
        QCOMPARE(stored("height").toInt(), 410);
        QCOMPARE(stored("visibility").toInt(), 2);

        window.hide();
        // Gives a delayed save time to run as well, so both that and the direct call must leave
        // the stored values alone.
        QTest::qWait(2 * windowGeometrySaveDelayMs);
        saveWindowGeometry(&window); // hidden: nothing is written
        QCOMPARE(stored("visibility").toInt(), 2);
        QCOMPARE(stored("width").toInt(), 610);
    }

    void closingWritesAPendingChange()
    {
        storeGeometry({ { "width", 700 }, { "height", 500 }, { "visibility", 2 } });
        QQuickWindow window;
        restoreWindowGeometry(&window);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(700, 500), TestWaits::SlowMs);
        // Lets the saves caused by restoring run out, so that only the resize below is pending at
        // the close.
        QTest::qWait(2 * windowGeometrySaveDelayMs);
        QSignalSpy resized(&window, &QWindow::heightChanged);
        window.resize(640, 480);
        // wait() counts only signals that arrive while it runs, so the case relies on the new size
        // being delivered through the event loop. It returns at once then, well before the delay
        // is over.
        QVERIFY(resized.wait(TestWaits::SlowMs));
        // Still the old width, which proves that the change is pending and that the close is what
        // writes it.
        QCOMPARE(stored("width").toInt(), 700);
        window.close(); // within the save delay
        // Compared without waiting, so the save has to happen within close() itself.
        QCOMPARE(stored("width").toInt(), 640);
        QCOMPARE(stored("height").toInt(), 480);
    }
};

int main(int argc, char **argv)
{
    configureSettingsStore();
    QDir().mkpath(QFileInfo(paragraphsFile()).absolutePath());
    // Written before the program starts, because the cleanup under test is part of the start.
    for (const QString &path : { paragraphsFile(), leftoverOfAKill() }) {
        QFile file(path);
        // A short write counts as a failure too. The file is closed at the end of each round,
        // before the program looks at it.
        if (!file.open(QIODevice::WriteOnly) || file.write(paragraphs) != paragraphs.size()) {
            fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    TestStartup test;
    StartupHooks hooks;
    // The factory holds the vault by shared pointer, so every store it makes works on the same
    // secrets, and none come from the system's keychain.
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    // Holds test by reference; test is declared first and outlives the run. The answer is the same
    // for any URL, which the proxy case relies on.
    hooks.proxyLookup = [&test](const QNetworkProxyQuery &query) {
        test.proxyLookupAskedAbout = query.url();
        return QList<QNetworkProxy> { QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("hooked.proxy.test"), 8080) };
    };
    // Passes the engine on before the cases start, as initTestCase already needs it.
    return execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
}

#include "tst_startup.moc"
