// The whole program over a 10,000-paper project, offscreen: it signs in to
// the loopback account-server stand-in, creates a project, pulls 10,000
// papers with 3,500 quick interpretations by another member and the seven
// project analyses (a category system of 40 categories), then, with the
// library pane on screen, searches, clears the search and scrolls the list to
// its end a screen at a time and back, opens the research pane from its
// toolbar button and shows each of its seven tabs. Afterwards it prints every
// line of the launch log in which the freeze watchdog reports the window
// frozen, and the time each step took. Exits non-zero when a step did not
// happen, so that a broken run is never read as a clean one.
//
// With --generate N, instead: a project of N papers, each with a whole quick
// interpretation by another member, pulled; with the research pane on screen
// and a model stand-in (on a thread of its own) that answers at once, the
// pane's "Generate all" is pressed three times, each once the seven results
// of the one before are stored. For each press it prints the press itself,
// the time to the seventh result and the window's longest gap meanwhile and
// how many were over 50 ms (target: none).
//
// With --pull N, instead: the first pull of a library of N papers, started
// as the reader picks the project after another member filled it (a small
// project was current meanwhile), so that nothing of it was looked at before;
// the program itself starts every cycle after it. Before it, SQLite alone
// writes the same rows and their full-text documents into a file of the
// program's schema, on a thread of its own. It prints each cycle's time, the
// whole pull's time against the sum of its cycles' own (target: at most 1.15
// times) and against SQLite alone (target: at most 9.5 times),
// the time of each 200,000 objects stored (target: none over 1.25 times the
// first), the window's longest gap during the pull and how many were over
// 50 ms (target: none), the longest gap at each cycle's end (from its last
// objects stored until what its end set off has run: what to send, to join
// and to upload; target: none over 50 ms), then the time of 20 edits and 5
// removals of an item with every paper listed (target: none over 50 ms) and
// the peak memory.
//
// With --switch N, instead of the edits: after that pull, three times, a
// small project of the bench's is made current and then the large one again,
// as the reader picks it; for each switch back it prints the window's
// longest gap from the pick until its sync has ended and what that set off
// (the look at the project's PDFs) has run (target: none over 50 ms).
//
// The stand-in serves, and makes the project's objects, on a thread of its
// own, so that its work never counts as the window's. Sets HOME, the XDG
// folders and the settings file itself.
//   bench_bigproject [--pull N | --switch N | --generate N] [screenshot.png]
// (screenshot: the window at the end of the run, to see what was on screen,
// and as "<name>-library.png" with the library list after the pull; with
// --pull, once every paper is listed)

#include "accountserverstandin.h"
#include "app/startup.h"
#include "benchhome.h"
#include "benchprobes.h"
#include "core/launchlog.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/objectindexing.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "projectanalysisanswers.h"
#include "research/libraryanalysisservice.h"
#include "researchfixture.h"
#include "standinthread.h"
#include "tasks/taskmanager.h"
#include "translationstandin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace ResearchFixture;

namespace {

// The project's objects in the server's form, made on the stand-in's thread.
QList<QJsonObject> projectObjects(const QString &projectId)
{
    const auto wire = [](const QString &type, const QString &id, const QJsonObject &data) {
        QJsonObject object { { QStringLiteral("id"), id }, { QStringLiteral("type"), type },
            { QStringLiteral("data"), data }, { QStringLiteral("deleted"), false } };
        if (data.contains(QStringLiteral("updatedAt")))
            object.insert(QStringLiteral("updatedAt"), data.value(QStringLiteral("updatedAt")));
        return object;
    };
    QList<QJsonObject> objects;
    objects.reserve(Items + Interpreted + LibraryAnalysisService::analysisKinds().size());
    for (int i = 0; i < Items; ++i)
        objects.append(wire(QStringLiteral("item"), itemId(i), itemData(i)));
    for (int i = 0; i < Interpreted; ++i) {
        objects.append(wire(
            QStringLiteral("paper_analysis"), interpretationId(projectId, i), interpretationData(i, InterpretedAt)));
    }
    for (const QString &kind : LibraryAnalysisService::analysisKinds())
        objects.append(wire(QStringLiteral("library_analysis"), analysisId(projectId, kind), analysisData(kind)));
    return objects;
}

// A project of papers that each carry a whole quick interpretation, in the
// server's form.
QList<QJsonObject> interpretedProjectObjects(const QString &projectId, int papers)
{
    QList<QJsonObject> objects;
    objects.reserve(2 * papers);
    for (int i = 0; i < papers; ++i) {
        objects.append(
            QJsonObject { { QStringLiteral("id"), itemId(i) }, { QStringLiteral("type"), QStringLiteral("item") },
                { QStringLiteral("data"), itemData(i) }, { QStringLiteral("deleted"), false } });
        const QJsonObject data = interpretationData(i, InterpretedAt, true);
        objects.append(QJsonObject { { QStringLiteral("id"), interpretationId(projectId, i) },
            { QStringLiteral("type"), QStringLiteral("paper_analysis") }, { QStringLiteral("data"), data },
            { QStringLiteral("deleted"), false }, { QStringLiteral("updatedAt"), InterpretedAt } });
    }
    return objects;
}

// The rows a first pull of `count` papers leaves in the library file, and
// their full-text documents, written by SQLite alone into a file that has
// the program's own tables and indexes: the texts made beforehand, a
// thousand rows to a transaction. What the pull's time is held against.
// Answers milliseconds, or -1.
double sqliteAloneMs(const QString &path, int count, const QString &projectId)
{
    struct Row
    {
        QByteArray id, data, doc, version;
    };
    std::vector<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject data = itemData(i);
        rows.push_back({ itemId(i).toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact),
            ObjectIndexing::itemDocument(data).toUtf8(), QByteArray::number(i + 1) });
    }
    const QByteArray project = projectId.toUtf8();
    const QByteArray at = QByteArrayLiteral("2026-01-02T03:04:05.678Z");
    const QByteArray by = QByteArrayLiteral("6f1c2b0e-0d3a-4a4f-9a55-1f2e3d4c5b6a");
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *object = nullptr;
    sqlite3_stmt *doc = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO sync_objects(id, project_id, type, data, version, deleted, updated_at, updated_by, dirty, "
        "base_version) VALUES(?,?,'item',?,?,0,?,?,0,?)",
        -1, &object, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO fts_docs(obj_id, project_id, kind, content) VALUES(?,?,'item',?)", -1, &doc, nullptr);
    bool ok = object && doc;
    if (!ok)
        std::fprintf(stderr, "SQLite alone: %s\n", sqlite3_errmsg(db));
    const auto text = [](sqlite3_stmt *statement, int column, const QByteArray &value) {
        sqlite3_bind_text(statement, column, value.constData(), int(value.size()), SQLITE_STATIC);
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; ok && i < count; ++i) {
        if (i % 1000 == 0)
            ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        const Row &row = rows.at(i);
        text(object, 1, row.id);
        text(object, 2, project);
        text(object, 3, row.data);
        text(object, 4, row.version);
        text(object, 5, at);
        text(object, 6, by);
        text(object, 7, row.version);
        text(doc, 1, row.id);
        text(doc, 2, project);
        text(doc, 3, row.doc);
        ok = ok && sqlite3_step(object) == SQLITE_DONE && sqlite3_step(doc) == SQLITE_DONE;
        sqlite3_reset(object);
        sqlite3_reset(doc);
        if (ok && (i % 1000 == 999 || i == count - 1))
            ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!ok)
        std::fprintf(stderr, "SQLite alone: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(object);
    sqlite3_finalize(doc);
    sqlite3_close(db);
    return ok ? ms : -1;
}

// What the run found, kept past the program's end.
struct Outcome
{
    QList<QPair<QString, double>> timings; // step, milliseconds
    QString failure;
    bool finished = false;
};

// Every gap of the window's thread longer than a few milliseconds, with when
// it began and ended, so that gaps can be told apart by what ran then.
class GapLog : public QObject
{
public:
    struct Gap
    {
        double startMs = 0;
        double endMs = 0;
        double cpuMs = 0;
    };

    GapLog()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = nowMs();
            const double cpu = threadCpuMs();
            if (now - m_lastMs > 5)
                m_gaps.append({ m_lastMs, now, cpu - m_lastCpuMs });
            m_lastMs = now;
            m_lastCpuMs = cpu;
        });
        m_clock.start();
    }
    void start()
    {
        m_gaps.clear();
        m_lastMs = nowMs();
        m_lastCpuMs = threadCpuMs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double nowMs() const { return m_clock.nsecsElapsed() / 1e6; }
    // The longest gap that overlaps from..until: its wall time and its own work.
    std::pair<double, double> longestWithin(double from, double until) const
    {
        std::pair<double, double> longest { 0, 0 };
        for (const Gap &gap : m_gaps) {
            if (gap.endMs >= from && gap.startMs <= until && gap.endMs - gap.startMs > longest.first)
                longest = { gap.endMs - gap.startMs, gap.cpuMs };
        }
        return longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastMs = 0;
    double m_lastCpuMs = 0;
    QList<Gap> m_gaps;
};

// The scenario, run from the event loop by timers and signals: the bench
// never blocks the window's thread for longer than a call to the stand-in.
class Scenario : public QObject
{
public:
    Scenario(QQmlApplicationEngine &engine, Outcome &outcome, const QString &screenshot, int pullItems,
        int generatePapers, bool switchBack)
        : QObject(&engine)
        , m_engine(engine)
        , m_outcome(outcome)
        , m_screenshot(screenshot)
        , m_pullItems(pullItems)
        , m_generatePapers(generatePapers)
        , m_switchBack(switchBack)
    { }

    void start()
    {
        m_standIn = std::make_unique<StandInThread>();
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_standIn.reset(); });
        const QString baseUrl = m_standIn->call(
            [](AccountServerStandIn &server) { return server.listen() ? server.baseUrl() : QString(); });
        if (baseUrl.isEmpty())
            return fail("the stand-in cannot listen on 127.0.0.1");
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
        if (!m_window)
            return fail("the program has no window");
        std::printf("  window %dx%d\n", m_window->width(), m_window->height());
        signIn(baseUrl);
    }

private:
    template<typename T> T *service(const char *name) const
    {
        return qobject_cast<T *>(m_engine.rootContext()->contextProperty(QLatin1String(name)).value<QObject *>());
    }
    QObject *item(const char *objectName) const { return m_window->findChild<QObject *>(QLatin1String(objectName)); }

    void begin(const QString &step)
    {
        m_step = step;
        m_clock.start();
    }
    void end() { m_outcome.timings.append({ m_step, m_clock.nsecsElapsed() / 1e6 }); }

    void fail(const QString &why)
    {
        m_outcome.failure = m_step.isEmpty() ? why : m_step + QStringLiteral(": ") + why;
        QCoreApplication::exit(3);
    }

    // Calls next once done() holds, looking every 20 ms; fails after timeoutMs.
    void waitUntil(std::function<bool()> done, int timeoutMs, std::function<void()> next, const QString &what)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        auto deadline = std::make_shared<QElapsedTimer>();
        deadline->start();
        connect(timer, &QTimer::timeout, this, [=, this] {
            if (done()) {
                timer->deleteLater();
                timer->stop();
                next();
            } else if (deadline->hasExpired(timeoutMs)) {
                timer->deleteLater();
                timer->stop();
                fail(what);
            }
        });
        timer->start();
    }
    // Calls next after ms milliseconds.
    void pause(int ms, std::function<void()> next) { QTimer::singleShot(ms, this, std::move(next)); }

    void signIn(const QString &baseUrl)
    {
        begin(QStringLiteral("sign-in"));
        auto *auth = service<AuthController>("auth");
        if (!auth)
            return fail("no auth service");
        auth->setServerUrl(baseUrl);
        AuthController::setBrowserOpener([this](const QUrl &url) {
            const QUrl callback = m_standIn->call([url](AccountServerStandIn &server) {
                return server.completeSignIn(url, QStringLiteral("bench@example.org"));
            });
            // The browser follows the sign-in page to the program's callback.
            m_callback.reset(m_network.get(QNetworkRequest(callback)));
            return true;
        });
        auth->startCasLogin();
        waitUntil([auth] { return auth->isAuthenticated() && !auth->userId().isEmpty(); }, 30000,
            [this] {
                end();
                createProject();
            },
            QStringLiteral("the program did not sign in"));
    }

    void createProject()
    {
        begin(QStringLiteral("project created"));
        auto *projects = service<ProjectController>("projects");
        auto *sync = service<SyncEngine>("sync");
        if (!projects || !sync)
            return fail("no project or sync service");
        projects->createProject(QStringLiteral("Big"), QString());
        waitUntil([projects, sync] { return projects->currentName() == QLatin1String("Big") && !sync->isSyncing(); },
            30000,
            [this, projects] {
                end();
                if (m_pullItems > 0) {
                    // The large project is pulled as one the reader picks
                    // after another member filled it: this computer has not
                    // looked at it since, as on her first pull of it.
                    const QString bigId = projects->currentId();
                    begin(QStringLiteral("a small project made current"));
                    return pickSmall([this, bigId] { largePull(bigId); });
                }
                if (m_generatePapers > 0)
                    return interpretedPull(projects->currentId());
                pull(projects->currentId());
            },
            QStringLiteral("the project did not become current"));
    }

    void pull(const QString &projectId)
    {
        begin(QStringLiteral("project seeded on the stand-in (%1 objects)")
                  .arg(Items + Interpreted + LibraryAnalysisService::analysisKinds().size()));
        m_standIn->post([this, projectId](AccountServerStandIn &server) {
            server.seedObjects(projectId, projectObjects(projectId));
            QMetaObject::invokeMethod(this, [this, projectId] {
                end();
                begin(QStringLiteral("pull (sync until idle)"));
                auto *sync = service<SyncEngine>("sync");
                auto synced = std::make_shared<bool>(false);
                connect(sync, &SyncEngine::projectSynced, this, [synced, projectId](const QString &id) {
                    if (id == projectId)
                        *synced = true;
                });
                sync->syncNow();
                waitUntil([synced, sync] { return *synced && !sync->isSyncing(); }, 300000,
                    [this, sync] {
                        end();
                        if (!sync->lastError().isEmpty())
                            return fail(QStringLiteral("the sync failed: ") + sync->lastError());
                        listShown();
                    },
                    QStringLiteral("the sync did not end"));
            });
        });
    }

    void interpretedPull(const QString &projectId)
    {
        begin(QStringLiteral("%1 interpreted papers seeded on the stand-in").arg(m_generatePapers));
        m_standIn->post([this, projectId, papers = m_generatePapers](AccountServerStandIn &server) {
            server.seedObjects(projectId, interpretedProjectObjects(projectId, papers));
            QMetaObject::invokeMethod(this, [this] {
                end();
                begin(QStringLiteral("pull (until the research service counts every paper)"));
                auto *sync = service<SyncEngine>("sync");
                auto *research = service<LibraryAnalysisService>("research");
                if (!sync || !research)
                    return fail("no sync or research service");
                sync->syncNow();
                waitUntil([sync, research,
                              this] { return !sync->isSyncing() && research->digestCount() == m_generatePapers; },
                    300000,
                    [this] {
                        end();
                        useModelStandIn();
                    },
                    QStringLiteral("the research service does not count %1 papers").arg(m_generatePapers));
            });
        });
    }

    // The program's model is the stand-in, which answers every project
    // analysis at once on its own thread.
    void useModelStandIn()
    {
        begin(QStringLiteral("model stand-in set"));
        m_model = std::make_unique<ServerThread<LoopbackHttpServer>>();
        const QString url = m_model->call([](LoopbackHttpServer &server) {
            if (!server.listen())
                return QString();
            const auto answer
                = [](const LoopbackHttpServer::Request &request) { return ProjectAnalysisAnswers().answer(request); };
            server.setHandler("POST", TranslationStandIn::path(TranslationStandIn::Dialect::Anthropic), answer);
            return server.url(QStringLiteral("/")).toString();
        });
        auto *settings = service<Settings>("settings");
        auto *research = service<LibraryAnalysisService>("research");
        if (url.isEmpty() || !settings || !research)
            return fail("no model stand-in, settings or research service");
        settings->setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::Anthropic));
        settings->setModel(QStringLiteral("bench"));
        settings->setBaseUrl(url);
        settings->setApiKey(QStringLiteral("key"));
        waitUntil([research] { return research->canRun(); }, 10000,
            [this] {
                end();
                openResearch();
            },
            QStringLiteral("no analysis can run: %1").arg(research->blockedReason()));
    }

    static constexpr int Presses = 3;

    // "Generate all" as the reader presses it, timed until the seventh result
    // is stored and every task of the press has ended.
    void pressGenerateAll(int press)
    {
        if (press > Presses)
            return finish();
        begin(QStringLiteral("Generate all, press %1, until the seventh result").arg(press));
        QObject *button = item("generateAllButton");
        auto *research = service<LibraryAnalysisService>("research");
        auto *tasks = service<TaskManager>("tasks");
        if (!button || !research || !tasks)
            return fail("no \"Generate all\" button, research or task service");
        if (!button->property("enabled").toBool())
            return fail(QStringLiteral("\"Generate all\" is disabled: %1").arg(research->blockedReason()));
        auto stored = std::make_shared<int>(0);
        auto connection = std::make_shared<QMetaObject::Connection>(
            connect(research, &LibraryAnalysisService::resultChanged, this, [stored](const QString &) { ++*stored; }));
        auto toSeventh = std::make_shared<double>(0);
        m_probe.start();
        QElapsedTimer pressClock;
        pressClock.start();
        const double cpu = threadCpuMs();
        QMetaObject::invokeMethod(button, "clicked");
        const double pressMs = pressClock.nsecsElapsed() / 1e6;
        const double pressCpuMs = threadCpuMs() - cpu;
        waitUntil(
            [=] {
                if (*stored >= 7 && *toSeventh == 0)
                    *toSeventh = pressClock.nsecsElapsed() / 1e6;
                return *stored >= 7 && research->runningKind().isEmpty() && research->queuedKinds() == 0
                    && tasks->activeCount() == 0;
            },
            600000,
            [=, this] {
                const double longest = m_probe.stopMs();
                disconnect(*connection);
                end();
                std::printf("  press %d: the press itself %.1f ms (thread CPU %.1f ms); seventh result after %.0f ms; "
                            "window's longest gap %.1f ms (its own work %.1f ms), %d gaps over %d ms, %d of them with "
                            "more than %d ms of its own work (target: none)\n",
                    press, pressMs, pressCpuMs, *toSeventh, longest, m_probe.longestCpuMs(), m_probe.freezes(),
                    StallProbe::FreezeMs, m_probe.workFreezes(), StallProbe::FreezeMs);
                if (!research->lastError().isEmpty())
                    return fail(QStringLiteral("a run failed: ") + research->lastError());
                pause(2000, [this, press] { pressGenerateAll(press + 1); });
            },
            QStringLiteral("the seven results did not arrive"));
    }

    void finish()
    {
        begin(QStringLiteral("final wait"));
        pause(1000, [this] {
            end();
            if (!saveShot({}))
                return fail(QStringLiteral("cannot save ") + m_screenshot);
            m_outcome.finished = true;
            QCoreApplication::quit();
        });
    }

    static constexpr int ObjectsPerStretch = 200000;

    void largePull(const QString &projectId)
    {
        begin(QStringLiteral("%1 papers seeded on the stand-in").arg(m_pullItems));
        m_standIn->post([this, projectId, count = m_pullItems](AccountServerStandIn &server) {
            QList<QJsonObject> objects;
            objects.reserve(count);
            for (int i = 0; i < count; ++i) {
                objects.append(QJsonObject { { QStringLiteral("id"), itemId(i) },
                    { QStringLiteral("type"), QStringLiteral("item") }, { QStringLiteral("data"), itemData(i) },
                    { QStringLiteral("deleted"), false } });
            }
            server.seedObjects(projectId, objects);
            QMetaObject::invokeMethod(this, [this, projectId] {
                end();
                std::printf("  resident before the pull (the stand-in's copy included): %ld MB\n", residentMb());
                sqliteAlone(projectId, [this, projectId] { pullCycles(projectId); });
            });
        });
    }

    // SQLite alone writes the rows the pull will write, on a thread of its
    // own while the program has nothing to do, into a file of its own.
    void sqliteAlone(const QString &projectId, std::function<void()> next)
    {
        begin(QStringLiteral("SQLite alone writes the %1 rows and their full text").arg(m_pullItems));
        auto dir = std::make_shared<QTemporaryDir>();
        const QString path = dir->filePath(QStringLiteral("alone.db"));
        {
            const LibraryDb schema(path, nullptr);
            if (!schema.openError().isEmpty())
                return fail(QStringLiteral("no file for SQLite alone: ") + schema.openError());
        }
        auto ms = std::make_shared<double>(0);
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto writer = std::make_shared<std::thread>([=, count = m_pullItems] {
            pthread_setname_np(pthread_self(), "sqlite alone");
            *ms = sqliteAloneMs(path, count, projectId);
            dir->remove();
            done->store(true);
        });
        waitUntil([done] { return done->load(); }, 3600000,
            [=, this] {
                writer->join();
                end();
                if (*ms < 0)
                    return fail(QStringLiteral("SQLite alone could not write the rows"));
                m_aloneMs = *ms;
                std::printf("  SQLite alone: %d rows and their full-text documents written in %.0f ms\n", m_pullItems,
                    m_aloneMs);
                next();
            },
            QStringLiteral("SQLite alone did not end"));
    }

    // A cycle after the other until every paper is stored, then until the
    // list shows them all.
    void pullCycles(const QString &projectId)
    {
        begin(QStringLiteral("first pull of %1 papers (sync until the list holds them)").arg(m_pullItems));
        auto *sync = service<SyncEngine>("sync");
        auto *db = service<LibraryDb>("libraryDb");
        QObject *list = service<QObject>("analysisList");
        if (!sync || !db || !list)
            return fail("no sync service, library file or library list");
        auto stored = std::make_shared<qint64>(0);
        auto stretch = std::make_shared<QElapsedTimer>();
        auto cycle = std::make_shared<QElapsedTimer>();
        auto storedAtCycle = std::make_shared<qint64>(0);
        auto lastStoredMs = std::make_shared<double>(0);
        stretch->start();
        connect(db, &LibraryDb::serverObjectsStored, this,
            [this, projectId, stored, stretch, lastStoredMs](const QString &project, int count) {
                if (project != projectId)
                    return;
                *lastStoredMs = m_gaps.nowMs();
                const qint64 before = *stored;
                *stored += count;
                if (*stored / ObjectsPerStretch > before / ObjectsPerStretch) {
                    m_stretchesMs.append(stretch->nsecsElapsed() / 1e6);
                    stretch->start();
                }
            });
        connect(sync, &SyncEngine::syncingChanged, this, [=, this] {
            if (sync->isSyncing()) {
                cycle->start();
                *storedAtCycle = *stored;
                *lastStoredMs = m_gaps.nowMs();
                return;
            }
            m_cycles.append({ cycle->nsecsElapsed() / 1e6, *stored - *storedAtCycle });
            // What the cycle did after its last objects were in, and what its
            // end set off, runs before the next turn of the event loop.
            m_cycleEnds.append({ *lastStoredMs, m_gaps.nowMs() });
            if (!sync->lastError().isEmpty())
                return fail(QStringLiteral("the sync failed: ") + sync->lastError());
        });
        // A cycle a change notice started before this one listened.
        if (sync->isSyncing()) {
            cycle->start();
            *storedAtCycle = *stored;
        }
        m_probe.start();
        m_gaps.start();
        auto whole = std::make_shared<QElapsedTimer>();
        whole->start();
        service<ProjectController>("projects")->selectProject(projectId);
        waitUntil([list, this] { return list->property("count").toInt() == m_pullItems; }, 3600000,
            [this, sync, whole] {
                const double longest = m_probe.stopMs();
                const double wholeMs = whole->nsecsElapsed() / 1e6;
                // The last cycle's end, once the list has taken it in.
                pause(1000, [=, this] {
                    m_gaps.stop();
                    end();
                    printPull(longest, wholeMs);
                    afterPull(sync);
                });
            },
            QStringLiteral("the library list did not reach %1 papers").arg(m_pullItems));
    }

    void afterPull(SyncEngine *sync)
    {
        if (!saveShot(QStringLiteral("-library")))
            return fail(QStringLiteral("cannot save ") + m_screenshot);
        auto *library = service<LibraryModel>("libraryModel");
        if (!library)
            return fail("no library model");
        if (m_switchBack) {
            auto *projects = service<ProjectController>("projects");
            return waitUntil([sync] { return !sync->isSyncing(); }, 60000,
                [this, projects] { switchAway(projects->currentId(), 1); }, QStringLiteral("the sync did not end"));
        }
        waitUntil([sync] { return !sync->isSyncing(); }, 60000, [this, library] { editsAndRemovals(library); },
            QStringLiteral("the sync did not end"));
    }

    static constexpr int SwitchesBack = 3;

    // A small project of the bench's becomes current (made the first time).
    void switchAway(const QString &bigId, int round)
    {
        if (round > SwitchesBack) {
            m_outcome.finished = true;
            return QCoreApplication::quit();
        }
        begin(QStringLiteral("switch %1 to a small project").arg(round));
        pickSmall([this, bigId, round] { pause(1000, [this, bigId, round] { switchBack(bigId, round); }); });
    }

    // A small project of the bench's becomes current (made the first time)
    // and has synced; then next.
    void pickSmall(std::function<void()> next)
    {
        auto *projects = service<ProjectController>("projects");
        auto *sync = service<SyncEngine>("sync");
        if (m_smallId.isEmpty())
            projects->createProject(QStringLiteral("Small"), QString());
        else
            projects->selectProject(m_smallId);
        waitUntil([projects, sync] { return projects->currentName() == QLatin1String("Small") && !sync->isSyncing(); },
            60000,
            [this, projects, next] {
                end();
                m_smallId = projects->currentId();
                next();
            },
            QStringLiteral("the small project did not become current"));
    }

    // The large project picked again: the window is watched until its sync
    // ended and what the end set off has run.
    void switchBack(const QString &bigId, int round)
    {
        begin(QStringLiteral("switch %1 back to the large project").arg(round));
        auto *projects = service<ProjectController>("projects");
        auto *sync = service<SyncEngine>("sync");
        auto ended = std::make_shared<bool>(false);
        auto connection = std::make_shared<QMetaObject::Connection>(connect(
            sync, &SyncEngine::cycleEnded, this, [ended, bigId](const QString &id, bool) { *ended |= id == bigId; }));
        m_probe.start();
        projects->selectProject(bigId);
        waitUntil([ended, sync] { return *ended && !sync->isSyncing(); }, 120000,
            [this, connection, bigId, round] {
                disconnect(*connection);
                pause(2000, [this, bigId, round] {
                    const double longest = m_probe.stopMs();
                    end();
                    std::printf("  switch %d back to %d papers: window's longest gap %.1f ms (its own work %.1f ms), "
                                "%d gaps over %d ms (target: longest at most 50 ms)\n",
                        round, m_pullItems, longest, m_probe.longestCpuMs(), m_probe.freezes(), StallProbe::FreezeMs);
                    switchAway(bigId, round + 1);
                });
            },
            QStringLiteral("the large project's sync did not end"));
    }

    void printPull(double longestGapMs, double wholeMs)
    {
        std::printf("  cycles (ms, objects stored):");
        double cyclesMs = 0;
        for (const auto &[ms, objects] : std::as_const(m_cycles)) {
            std::printf(" %.0f/%lld", ms, static_cast<long long>(objects));
            cyclesMs += ms;
        }
        std::printf("\n  whole pull %.0f ms, its cycles' own %.0f ms: %.2f times (target at most 1.15)", wholeMs,
            cyclesMs, cyclesMs > 0 ? wholeMs / cyclesMs : 0.0);
        std::printf("\n  each %d objects stored (ms):", ObjectsPerStretch);
        for (const double ms : std::as_const(m_stretchesMs))
            std::printf(" %.0f", ms);
        const double worst = m_stretchesMs.isEmpty()
            ? 0.0
            : *std::max_element(m_stretchesMs.cbegin(), m_stretchesMs.cend()) / m_stretchesMs.constFirst();
        std::printf("\n  slowest stretch / first: %.2f (target at most 1.25)\n", worst);
        std::printf("  window during the pull: longest gap %.1f ms (its own work %.1f ms), %d gaps over %d ms "
                    "(target: longest at most 50 ms)\n",
            longestGapMs, m_probe.longestCpuMs(), m_probe.freezes(), StallProbe::FreezeMs);
        std::printf("  the end of each cycle, from its last objects stored until what its end set off ran "
                    "(longest gap ms / its own work ms):");
        double worstEnd = 0;
        for (const auto &[from, until] : std::as_const(m_cycleEnds)) {
            const auto [gap, cpu] = m_gaps.longestWithin(from, until + 50);
            worstEnd = std::max(worstEnd, gap);
            std::printf(" %.0f/%.0f", gap, cpu);
        }
        std::printf("\n  longest gap at a cycle's end %.1f ms (target: at most 50 ms)\n", worstEnd);
        std::printf("  in all: %d papers pulled in %.1f s, %.2f times SQLite alone (%.1f s; target at most 9.5); "
                    "window's longest gap %.1f ms, %d over %d ms\n",
            m_pullItems, wholeMs / 1000, m_aloneMs > 0 ? wholeMs / m_aloneMs : 0.0, m_aloneMs / 1000, longestGapMs,
            m_probe.freezes(), StallProbe::FreezeMs);
    }

    // Each write timed whole as the window makes it, and the longest gap of
    // the window while they and what they set off ran.
    void editsAndRemovals(LibraryModel *library)
    {
        begin(QStringLiteral("20 edits and 5 removals"));
        constexpr int Edits = 20;
        constexpr int Removals = 5;
        QList<double> editsMs;
        QList<double> removalsMs;
        m_probe.start();
        for (int i = 0; i < Edits; ++i) {
            QElapsedTimer one;
            one.start();
            const bool ok = library->updateItem(itemId(m_pullItems / 2 + i),
                { { QStringLiteral("title"), QStringLiteral("An edited title %1").arg(i) } });
            editsMs.append(one.nsecsElapsed() / 1e6);
            if (!ok)
                return fail(QStringLiteral("an edit failed"));
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < Removals; ++i) {
            QElapsedTimer one;
            one.start();
            library->removeItem(itemId(m_pullItems / 3 + i));
            removalsMs.append(one.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }
        pause(1000, [this, library, editsMs, removalsMs] {
            const double longest = m_probe.stopMs();
            end();
            std::printf("  %d edits: median %.1f ms, longest %.1f ms; %d removals: median %.1f ms, longest %.1f ms; "
                        "window's longest gap meanwhile %.1f ms (target: at most 50 ms)\n",
                Edits, median(editsMs), percentile(editsMs, 1.0), Removals, median(removalsMs),
                percentile(removalsMs, 1.0), longest);
            if (library->count() != m_pullItems - Removals)
                return fail(QStringLiteral("the list holds %1 papers after the removals").arg(library->count()));
            std::printf("  peak memory (the stand-in's copy included): %ld MB\n", peakRssMb());
            if (!saveShot({}))
                return fail(QStringLiteral("cannot save ") + m_screenshot);
            m_outcome.finished = true;
            QCoreApplication::quit();
        });
    }

    void listShown()
    {
        begin(QStringLiteral("library list holds every paper"));
        QObject *model = service<QObject>("analysisList");
        if (!model)
            return fail("no library list model");
        waitUntil([model] { return model->property("count").toInt() == Items; }, 60000,
            [this] {
                end();
                pause(500, [this] { searchLibrary(); });
            },
            QStringLiteral("the library list did not reach %1 papers").arg(Items));
    }

    void searchLibrary()
    {
        begin(QStringLiteral("library search shows its hits"));
        QObject *field = item("librarySearchField");
        QObject *hits = item("librarySearchHits");
        QObject *list = item("libraryPaperList");
        auto *listItem = qobject_cast<QQuickItem *>(list);
        if (!field || !hits || !listItem || !listItem->isVisible() || listItem->width() < 100)
            return fail("the library pane is not on screen");
        field->setProperty("text", QStringLiteral("study 4217"));
        waitUntil([hits] { return hits->property("visible").toBool(); }, 10000,
            [this, field, list] {
                end();
                pause(500, [this, field, list] {
                    begin(QStringLiteral("library search cleared"));
                    field->setProperty("text", QString());
                    waitUntil([list] { return list->property("visible").toBool(); }, 10000,
                        [this, list] {
                            end();
                            pause(500, [this, list] {
                                saveShot(QStringLiteral("-library"));
                                scroll(list, true);
                            });
                        },
                        QStringLiteral("the list did not come back"));
                });
            },
            QStringLiteral("the search showed no hits"));
    }

    // The window as it is now, into the screenshot file, its name ending in
    // `suffix`; true when none was asked for.
    bool saveShot(const QString &suffix)
    {
        if (m_screenshot.isEmpty())
            return true;
        QString path = m_screenshot;
        path.insert(path.endsWith(QLatin1String(".png")) ? path.size() - 4 : path.size(), suffix);
        return m_window->grabWindow().save(path);
    }

    // A screen at a time to the end of the list, then back to its start.
    void scroll(QObject *list, bool down)
    {
        begin(down ? QStringLiteral("list scrolled to its end") : QStringLiteral("list scrolled back to its start"));
        auto *timer = new QTimer(this);
        timer->setInterval(16);
        auto screens = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, this, [=, this] {
            const double height = list->property("height").toDouble();
            const double origin = list->property("originY").toDouble();
            const double y = list->property("contentY").toDouble();
            const bool there = list->property(down ? "atYEnd" : "atYBeginning").toBool();
            if (there || *screens > 5000 || height <= 0) {
                timer->stop();
                timer->deleteLater();
                end();
                std::printf("  %s in %d screens\n", qPrintable(m_step), *screens);
                if (height <= 0 || *screens == 0)
                    return fail(QStringLiteral("the list did not scroll"));
                if (*screens > 5000)
                    return fail(QStringLiteral("the list has no end"));
                if (down)
                    pause(300, [this, list] { scroll(list, false); });
                else
                    pause(300, [this] { openResearch(); });
                return;
            }
            ++*screens;
            if (down) {
                const double last = origin + list->property("contentHeight").toDouble() - height;
                list->setProperty("contentY", std::min(last, y + height));
            } else {
                list->setProperty("contentY", std::max(origin, y - height));
            }
        });
        timer->start();
    }

    void openResearch()
    {
        begin(QStringLiteral("research pane opened"));
        QObject *button = item("researchToggleBtn");
        QObject *paneRow = m_window->property("paneRow").value<QObject *>();
        if (!button || !paneRow)
            return fail("no research pane button");
        if (button->property("blocked").toBool())
            return fail("the research pane button is blocked");
        QMetaObject::invokeMethod(button, "clicked");
        const auto tabsOf = [paneRow]() -> QObject * {
            QVariant slot;
            QMetaObject::invokeMethod(
                paneRow, "pane", Q_RETURN_ARG(QVariant, slot), Q_ARG(QVariant, QStringLiteral("research")));
            auto *loader = slot.value<QObject *>();
            auto *pane = loader ? loader->property("item").value<QObject *>() : nullptr;
            return pane ? pane->property("tabs").value<QObject *>() : nullptr;
        };
        waitUntil([tabsOf] { return tabsOf() != nullptr; }, 10000,
            [this, tabsOf] {
                end();
                // On screen, not folded into a strip for want of room.
                auto *pane = qobject_cast<QQuickItem *>(tabsOf());
                while (pane && pane->objectName() != QLatin1String("research"))
                    pane = pane->parentItem();
                if (!pane || !pane->isVisible() || pane->property("folded").toBool() || pane->width() < 100)
                    return fail(QStringLiteral("the research pane is not on screen"));
                std::printf("  research pane on screen, %.0f px wide\n", pane->width());
                if (m_generatePapers > 0)
                    return pause(1000, [this] { pressGenerateAll(1); });
                pause(300, [this, tabs = tabsOf()] { showTab(tabs, 1); });
            },
            QStringLiteral("the research pane did not open"));
    }

    // Each tab in turn, the first one last.
    void showTab(QObject *tabs, int shown)
    {
        const int count = int(LibraryAnalysisService::analysisKinds().size());
        if (shown > count)
            return finish();
        const int index = shown % count;
        begin(QStringLiteral("research tab %1 (%2), the switch itself")
                  .arg(index)
                  .arg(LibraryAnalysisService::analysisKinds().at(index)));
        tabs->setProperty("currentIndex", index);
        end();
        pause(300, [this, tabs, shown] { showTab(tabs, shown + 1); });
    }

    QQmlApplicationEngine &m_engine;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<StandInThread> m_standIn;
    std::unique_ptr<ServerThread<LoopbackHttpServer>> m_model;
    QNetworkAccessManager m_network;
    std::unique_ptr<QNetworkReply> m_callback;
    QElapsedTimer m_clock;
    QString m_step;
    Outcome &m_outcome;
    const QString m_screenshot;
    const int m_pullItems;
    const int m_generatePapers;
    const bool m_switchBack;
    QString m_smallId;
    StallProbe m_probe;
    GapLog m_gaps;
    QList<QPair<double, qint64>> m_cycles; // milliseconds, objects stored
    QList<QPair<double, double>> m_cycleEnds; // last objects stored, end; on m_gaps' clock
    QList<double> m_stretchesMs;
    double m_aloneMs = 0;
};

// Settings that show the library pane and keep every first-run dialog and
// every call to an outside address away.
bool writeSettings()
{
    return writeQuietSettings({ { QStringLiteral("panes"),
        QJsonObject { { QStringLiteral("library"), QJsonObject { { QStringLiteral("visible"), true } } },
            { QStringLiteral("research"), QJsonObject { { QStringLiteral("visible"), false } } },
            { QStringLiteral("folder"), QJsonObject { { QStringLiteral("visible"), false } } } } } });
}

QStringList freezeLines(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("frozen")))
            lines.append(line);
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home;
    if (!useTemporaryHome(home))
        return 1;
    if (!writeSettings()) {
        std::fprintf(stderr, "cannot write the settings file\n");
        return 1;
    }

    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    // Read before the application object, which is made inside the run.
    int pullItems = 0;
    int generatePapers = 0;
    bool switchBack = false;
    int next = 1;
    if (argc > 2 && (qstrcmp(argv[1], "--pull") == 0 || qstrcmp(argv[1], "--switch") == 0)) {
        pullItems = std::max(1, atoi(argv[2]));
        switchBack = qstrcmp(argv[1], "--switch") == 0;
        next = 3;
    } else if (argc > 2 && qstrcmp(argv[1], "--generate") == 0) {
        generatePapers = std::max(2, atoi(argv[2]));
        next = 3;
    }
    const QString screenshot = argc > next ? QString::fromLocal8Bit(argv[next]) : QString();
    Outcome outcome;
    bool started = false;
    hooks.beforeEventLoop = [&](QQmlApplicationEngine &engine) {
        started = true;
        auto *scenario
            = new Scenario(engine, outcome, screenshot, pullItems, generatePapers, switchBack); // the engine's
        QTimer::singleShot(0, scenario, [scenario] { scenario->start(); });
    };
    const int exitCode = runVellora(argc, argv, hooks);
    const QString logPath = launchLogPath();

    std::printf("steps:\n");
    for (const auto &[step, ms] : std::as_const(outcome.timings))
        std::printf("  %-50s %9.0f ms\n", qPrintable(step), ms);
    const QStringList frozen = freezeLines(logPath);
    std::printf("launch log %s:\n", qPrintable(logPath));
    for (const QString &line : frozen)
        std::printf("  %s\n", qPrintable(line));
    std::printf("%lld freeze lines\n", static_cast<long long>(frozen.size()));

    if (!outcome.finished || !outcome.failure.isEmpty()) {
        const QString why = !started    ? QStringLiteral("the program never reached its event loop")
            : outcome.failure.isEmpty() ? QStringLiteral("the program quit early")
                                        : outcome.failure;
        std::fprintf(stderr, "the run did not complete: %s\n", qPrintable(why));
        return 2;
    }
    if (exitCode != 0) {
        std::fprintf(stderr, "the program exited with %d\n", exitCode);
        return 2;
    }
    return 0;
}
