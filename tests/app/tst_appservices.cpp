#include "accountserverstandin.h"
#include "analysis/analysisservice.h"
#include "app/appservices.h"
#include "app/signalquit.h"
#include "app/tabs.h"
#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/syncengine.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/papercontroller.h"
#include "paper/pdfselectionmodel.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/toccache.h"
#include "reading/tocservice.h"
#include "reading/translationcache.h"
#include "reading/translationservice.h"
#include "reading/visionservice.h"
#include "sharing/filesyncservice.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testsupport.h"
#include "testwaits.h"
#include "translationstandin.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

// The connections the composition root makes between services that do not
// know each other, over the real services.
class TestAppServices : public QObject
{
    Q_OBJECT

    // No settings, caches or pending tasks from an earlier run, and a model
    // endpoint that never answers, so runs stay in flight.
    static bool startWithoutState(LoopbackHttpServer &server)
    {
        QSettings().clear();
        for (const QString &directory : QStringList { BlockCache().directory(), TranslationCache().directory(),
                 TocCache().directory(), AtomicJsonFile::cacheDirectory(QLatin1String("vision")) })
            QDir(directory).removeRecursively();
        TaskStore::remove();
        if (!server.listen())
            return false;
        server.setHandler("POST", QStringLiteral("/v1/messages"),
            [](const LoopbackHttpServer::Request &) { return LoopbackHttpServer::Response::stall(); });
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        configureSettingsStore();
        MemorySecretStore::install();
        QVERIFY(m_dir.isValid());
        m_pdf = m_dir.filePath(QStringLiteral("wired paper.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(m_pdf, PdfFixtures::twoColumnDocument(1)));
        m_other = m_dir.filePath(QStringLiteral("other paper.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(m_other, PdfFixtures::twoColumnDocument(2)));
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void wiring()
    {
        Settings settings;
        settings.setAutoSegment(false);
        AppServices services(&settings);
        PaperController *paper = services.paperController();

        // The automatic split follows the setting, from the start and on change.
        QVERIFY(!paper->autoSegment());
        settings.setAutoSegment(true);
        QVERIFY(paper->autoSegment());

        // An opened paper titles the analysis and feeds the text selection.
        QVERIFY(openPaperAndWait(paper, QUrl::fromLocalFile(m_pdf)));
        QCOMPARE(services.analysis()->paperTitle(), QStringLiteral("wired paper.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(paper->blockCount() > 0, TestWaits::SlowMs);
        PdfSelectionModel *selection = services.pdfSelection();
        QTRY_VERIFY_WITH_TIMEOUT(
            [selection] {
                selection->selectAllOnPage(0);
                return selection->hasSelection() && !selection->text().isEmpty();
            }(),
            TestWaits::SlowMs);

        // A synced project renames the open tabs.
        QSignalSpy tabs(services.tabs(), &Tabs::tabsChanged);
        Q_EMIT services.sync()->projectSynced(QStringLiteral("project"));
        QCOMPARE(tabs.count(), 1);

        // A library item's PDF, once on this machine, opens.
        Q_EMIT services.fileSync()->openReady(QUrl::fromLocalFile(m_other).toString());
        QCOMPARE(paper->pdfSource(), QUrl::fromLocalFile(m_other));
        QTRY_COMPARE_WITH_TIMEOUT(paper->status(), PaperController::Ready, TestWaits::SlowMs);
    }

    // A paper's translation run stops when its tab closes; a run cut by
    // quitting stays pending at the next start: nothing of it runs before
    // the reader answers, though its paper's paragraphs are back in the
    // list; once she resumes it, it goes on.
    void tabsAndTaskQueue()
    {
        LoopbackHttpServer server;
        QVERIFY(startWithoutState(server));
        const QUrl paperUrl = QUrl::fromLocalFile(m_pdf);
        QString paperId;
        {
            Settings settings;
            configureTranslation(settings, server);
            AppServices services(&settings);
            QQmlEngine engine;
            services.attach(engine.rootContext());
            TaskManager *tasks = services.tasks();
            const TaskListModel *list = tasks->model();

            paperId = openWithParagraphs(services, paperUrl);
            QVERIFY(!paperId.isEmpty());
            services.translation()->translateAll();
            QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
            const QString firstRun = tasks->activeId(QStringLiteral("translate"), paperId);
            QVERIFY(!firstRun.isEmpty());

            // Another paper in a second tab, then the first tab closes.
            services.tabs()->openPaper(QUrl::fromLocalFile(m_other));
            Tabs *tabs = services.tabs();
            int tab = 0;
            while (tab < tabs->count() && tabs->urlAt(tab) != paperUrl)
                ++tab;
            QVERIFY(tab < tabs->count());
            tabs->closePaper(tab);
            QCOMPARE(list->record(list->find(firstRun)).state, Tasks::State::Canceled);

            // The paper again, a new run, and the program quits while it runs.
            QVERIFY(!openWithParagraphs(services, paperUrl).isEmpty());
            services.translation()->translateAll();
            QVERIFY(server.waitForRequests(2, TestWaits::SlowMs));
            QVERIFY(!tasks->activeId(QStringLiteral("translate"), paperId).isEmpty());
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
            QCOMPARE(tasks->pendingCount(), 0); // kept for the next run, on disk
        }
        QVERIFY(!TaskStore::load().isEmpty());
        const int requestsBefore = server.requestCount();

        Settings settings;
        configureTranslation(settings, server);
        AppServices services(&settings);
        QQmlEngine engine;
        services.attach(engine.rootContext());
        QCOMPARE(services.tasks()->pendingCount(), 1);
        services.restorePapers();
        QTRY_COMPARE_WITH_TIMEOUT(services.paperController()->paperId(), paperId, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(services.paperController()->blockCount() > 0, TestWaits::SlowMs);
        services.tasks()->offerPendingAgain();
        QCoreApplication::processEvents();
        QCOMPARE(services.tasks()->pendingCount(), 1);
        QVERIFY(services.tasks()->activeId(QStringLiteral("translate"), paperId).isEmpty());
        QCOMPARE(server.requestCount(), requestsBefore);
        services.tasks()->resumePending();
        QTRY_VERIFY_WITH_TIMEOUT(
            !services.tasks()->activeId(QStringLiteral("translate"), paperId).isEmpty(), TestWaits::SlowMs);
        QCOMPARE(services.tasks()->pendingCount(), 0);
        QVERIFY(server.waitForRequests(3, TestWaits::SlowMs));
        services.translation()->cancel();
    }

    // A run that resumes the stored session and quits while the credential
    // store holds the renewed token's write open for holdMs, or (beforeAnswer)
    // once the server has replaced the token, before its answer arrives. The
    // token stored before.
    static QString quitWhileRenewing(MemorySecretStore::Vault &vault, AccountServerStandIn &server, int holdMs,
        bool signalled, bool beforeAnswer = false)
    {
        const QString tokenKey = QStringLiteral("server/refreshToken");
        QSettings().clear();
        const QString stored = server.issueTokens(server.addUser(QStringLiteral("ann@example.org"), {}).id).second;
        vault.secrets.insert(tokenKey, stored);
        QSettings().setValue(QStringLiteral("server/url"), server.baseUrl());
        QSettings().setValue(QStringLiteral("server/sessionActive"), true);
        // Made before the services, as the program makes it.
        std::unique_ptr<SignalQuit> signalQuit;
        if (signalled)
            signalQuit = std::make_unique<SignalQuit>();
        Settings settings;
        AppServices services(&settings);
        vault.writeHoldMs = holdMs;
        [&] {
            if (beforeAnswer)
                QTRY_COMPARE_WITH_TIMEOUT(server.refreshCount(), 1, TestWaits::SlowMs);
            else
                QTRY_VERIFY_WITH_TIMEOUT(
                    vault.operations.contains(QStringLiteral("write ") + tokenKey), TestWaits::SlowMs);
            QCOMPARE(vault.operations.contains(QStringLiteral("write ") + tokenKey), !beforeAnswer);
            QCOMPARE(server.refreshCount(), 1);
            QCOMPARE(vault.secrets.value(tokenKey) != stored, vault.heldWritesLand);
        }();
        if (signalled) {
            QTimer::singleShot(100, [] { ::raise(SIGTERM); });
            QTest::ignoreMessage(QtInfoMsg, "Signal 15 received while quitting: the quit goes on");
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        return stored;
    }

    // The program quits just after the account server renewed the session
    // (the refresh token replaced), while the credential store still holds
    // the write of the new token open. A write that ends within a moment of
    // the quit is waited for, and the next start resumes the session; one
    // held past that leaves the replaced token: the next start renews the
    // session with it where the server still takes it, else says why the
    // server refuses it.
    void renewedSessionThroughTheQuit_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("replacedAccepted");
        QTest::addColumn<bool>("kept");
        // A logout's SIGTERM that comes while the quit waits.
        QTest::addColumn<bool>("signalled");
        QTest::newRow("the write ends a moment into the quit") << 300 << false << true << false;
        QTest::newRow("the write ends a moment into the quit, a SIGTERM meanwhile") << 1000 << false << true << true;
        QTest::newRow("the write held past the quit's wait")
            << AuthController::QuitWaitMs + 60000 << false << false << false;
        QTest::newRow("the write held past the quit's wait, the replaced token still taken")
            << AuthController::QuitWaitMs + 60000 << true << false << false;
    }
    void renewedSessionThroughTheQuit()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, replacedAccepted);
        QFETCH(bool, kept);
        QFETCH(bool, signalled);
        const QString tokenKey = QStringLiteral("server/refreshToken");
        const auto vault = MemorySecretStore::install();
        AccountServerStandIn server;
        QVERIFY(server.listen());
        server.setReplacedRefreshTokensAccepted(replacedAccepted);
        const QString stored = quitWhileRenewing(*vault, server, holdMs, signalled);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(vault->secrets.value(tokenKey) != stored, kept);

        vault->writeHoldMs = 0;
        ApiClient api;
        AuthController next(&api);
        QTRY_VERIFY_WITH_TIMEOUT(
            server.refreshCount() == 2 && (next.isAuthenticated() || !next.status().isEmpty()), TestWaits::SlowMs);
        QCOMPARE(next.isAuthenticated(), kept || replacedAccepted);
        if (replacedAccepted)
            QTRY_VERIFY_WITH_TIMEOUT(vault->secrets.value(tokenKey) != stored, TestWaits::SlowMs);
        QCOMPARE(next.status(),
            kept || replacedAccepted
                ? QString()
                : QStringLiteral("Your session has ended: its last renewal had not reached the system's credential "
                                 "store when Vellora closed, so the server no longer accepts the session stored. "
                                 "Sign in again."));
        // Said once: a later refusal is no lost renewal's.
        QVERIFY(!QSettings().contains(QStringLiteral("server/renewalUnstored")));
        MemorySecretStore::install();
    }

    // The program quits after the server replaced the token but before its
    // answer arrived: the quit waits for the answer and the write it brings.
    void renewalAnswerThroughTheQuit()
    {
        const QString tokenKey = QStringLiteral("server/refreshToken");
        const auto vault = MemorySecretStore::install();
        AccountServerStandIn server;
        QVERIFY(server.listen());
        server.setRefreshAnswerDelayMs(400);
        const QString stored = quitWhileRenewing(*vault, server, 0, false, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(vault->secrets.value(tokenKey) != stored);

        server.setRefreshAnswerDelayMs(0);
        ApiClient api;
        AuthController next(&api);
        QTRY_VERIFY_WITH_TIMEOUT(next.isAuthenticated() || !next.status().isEmpty(), TestWaits::SlowMs);
        QVERIFY(next.isAuthenticated());
        QCOMPARE(server.refreshCount(), 2);
        MemorySecretStore::install();
    }

    // The stored session is refused at the next start, or later in it, for
    // a reason of the server's own (revoked), though the renewed token did
    // reach the credential store, or the replaced one was taken again: no
    // lost renewal is said.
    void lostRenewalSaidOnlyWhenLost_data()
    {
        QTest::addColumn<bool>("landed");
        QTest::addColumn<bool>("replacedAccepted");
        QTest::newRow("the store took the token, its answer cut off by the quit") << true << false;
        QTest::newRow("the replaced token taken again, the session revoked later") << false << true;
    }
    void lostRenewalSaidOnlyWhenLost()
    {
        QFETCH(bool, landed);
        QFETCH(bool, replacedAccepted);
        const QString tokenKey = QStringLiteral("server/refreshToken");
        const auto vault = MemorySecretStore::install();
        vault->heldWritesLand = landed;
        AccountServerStandIn server;
        QVERIFY(server.listen());
        server.setReplacedRefreshTokensAccepted(replacedAccepted);
        const QString stored = quitWhileRenewing(*vault, server, AuthController::QuitWaitMs + 60000, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(vault->secrets.value(tokenKey) != stored, landed);
        QVERIFY(QSettings().contains(QStringLiteral("server/renewalUnstored")));

        vault->writeHoldMs = 0;
        if (landed)
            server.revokeRefreshTokens();
        ApiClient api;
        AuthController next(&api);
        QTRY_VERIFY_WITH_TIMEOUT(
            server.refreshCount() == 2 && (next.isAuthenticated() || !next.status().isEmpty()), TestWaits::SlowMs);
        if (replacedAccepted) {
            QVERIFY(next.isAuthenticated());
            server.revokeRefreshTokens();
            next.refresh({});
            QTRY_VERIFY_WITH_TIMEOUT(!next.isAuthenticated(), TestWaits::SlowMs);
        }
        QVERIFY(!next.isAuthenticated());
        QCOMPARE(next.status(), QStringLiteral("Your session has ended. Sign in again."));
        MemorySecretStore::install();
    }

    // A close reading cut by quitting is taken up again by the interpretation
    // service once its paper's paragraphs are in the list and the reader
    // said to resume it; not before she answered.
    void pendingCloseReadingResumesWithParagraphs()
    {
        LoopbackHttpServer server;
        QVERIFY(startWithoutState(server));
        const QUrl paperUrl = QUrl::fromLocalFile(m_pdf);
        QString paperId;
        {
            Settings settings;
            configureTranslation(settings, server);
            AppServices services(&settings);
            paperId = openWithParagraphs(services, paperUrl);
        }
        QVERIFY(!paperId.isEmpty());
        PendingTask pending;
        pending.id = QStringLiteral("earlier-run");
        pending.spec.kind = Tasks::Kind::DeepInterpret;
        pending.spec.title = QStringLiteral("Close read");
        pending.spec.paperId = paperId;
        pending.spec.steps = 2;
        pending.spec.resume = QJsonObject { { QStringLiteral("paperId"), paperId },
            { QStringLiteral("modules"), QJsonArray { QStringLiteral("basics"), QStringLiteral("method") } } };
        QVERIFY(TaskStore::save({ pending }));

        Settings settings;
        configureTranslation(settings, server);
        AppServices services(&settings);
        QQmlEngine engine;
        services.attach(engine.rootContext());
        QCOMPARE(services.tasks()->pendingCount(), 1);
        QVERIFY(!openWithParagraphs(services, paperUrl).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(services.tasks()->pendingCount(), 1);
        QVERIFY(services.tasks()->activeId(QStringLiteral("deep_interpret"), paperId).isEmpty());
        services.tasks()->resumePending();
        QTRY_COMPARE_WITH_TIMEOUT(services.tasks()->pendingCount(), 0, TestWaits::SlowMs);
        QVERIFY(!services.tasks()->activeId(QStringLiteral("deep_interpret"), paperId).isEmpty());
        // The two paragraphs are too short to read closely: both modules asked for say so.
        AnalysisService *analysis = services.analysis();
        QTRY_VERIFY_WITH_TIMEOUT(
            !services.tasks()->isActive(QStringLiteral("deep_interpret"), paperId), TestWaits::SlowMs);
        const QString tooLittle = QStringLiteral("This paper has too little extracted text to read closely.");
        QCOMPARE(analysis->moduleError(QStringLiteral("basics")), tooLittle);
        QCOMPARE(analysis->moduleError(QStringLiteral("method")), tooLittle);
        QVERIFY(analysis->moduleError(QStringLiteral("critique")).isEmpty());
    }

    // An outline, a page read and a translation that ended in the moment
    // before the program did, while the pending file, written a moment after
    // each change, still held them: resuming them asks the model nothing,
    // and each leaves the list as done. So too where the outline and the page
    // were asked for again and the same answers came back.
    void finishedWorkIsNotBoughtAgain_data()
    {
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("first answers") << false;
        QTest::newRow("asked again, the same answers") << true;
    }

    void finishedWorkIsNotBoughtAgain()
    {
        QFETCH(bool, askedAgain);
        using namespace TranslationStandIn;
        LoopbackHttpServer server;
        QVERIFY(startWithoutState(server));
        server.setHandler("POST", QStringLiteral("/v1/messages"), [](const LoopbackHttpServer::Request &request) {
            if (hasContentPart(request, QLatin1String("image")))
                return stream(Dialect::Anthropic, { QStringLiteral("## The page\n\nIts text.") });
            if (systemText(request).contains(QLatin1String("table of contents")))
                return stream(Dialect::Anthropic,
                    { QStringLiteral(R"({"sections": [{"id": "s1", "level": 1, "title": "First", "start_block": 1},)"
                                     R"( {"id": "s2", "level": 1, "title": "Second", "start_block": 2}]})") });
            return stream(Dialect::Anthropic, { translated(userText(request)) });
        });
        const QUrl paperUrl = QUrl::fromLocalFile(m_pdf);
        QString paperId;
        QList<PendingTask> left;
        const int requests = askedAgain ? 6 : 4; // an outline, a page and two paragraphs; the first two again
        {
            Settings settings;
            configureTranslation(settings, server);
            AppServices services(&settings);
            QQmlEngine engine;
            services.attach(engine.rootContext());
            paperId = openWithParagraphs(services, paperUrl);
            QVERIFY(!paperId.isEmpty());
            auto *toc = contextObject<TocService>(engine, "toc");
            auto *vision = contextObject<VisionService>(engine, "vision");
            toc->generate();
            vision->readPage(0);
            services.translation()->translateAll();
            TaskManager *tasks = services.tasks();
            QTRY_VERIFY_WITH_TIMEOUT(tasks->activeCount() == 0 && tasks->model()->size() == 3, TestWaits::SlowMs);
            if (askedAgain) {
                toc->generate();
                vision->readPage(0);
                QTRY_VERIFY_WITH_TIMEOUT(tasks->activeCount() == 0 && tasks->model()->size() == 5, TestWaits::SlowMs);
            }
            // The newest task of each kind.
            QSet<int> kinds;
            for (int i = tasks->model()->size() - 1; i >= 0; --i) {
                const TaskRecord &r = tasks->model()->record(i);
                QCOMPARE(r.state, Tasks::State::Succeeded);
                if (!kinds.contains(int(r.spec.kind)))
                    left.append(PendingTask { r.id, r.spec, r.done, {} });
                kinds.insert(int(r.spec.kind));
            }
            QCOMPARE(left.size(), 3);
            QCOMPARE(server.requestCount(), requests);
        }
        QVERIFY(TaskStore::save(left));

        Settings settings;
        configureTranslation(settings, server);
        AppServices services(&settings);
        QQmlEngine engine;
        services.attach(engine.rootContext());
        TaskManager *tasks = services.tasks();
        QCOMPARE(tasks->pendingCount(), 3);
        services.restorePapers();
        QTRY_COMPARE_WITH_TIMEOUT(services.paperController()->paperId(), paperId, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(services.translation()->translatedParagraphs(), 2, TestWaits::SlowMs);
        tasks->resumePending();
        QTRY_COMPARE_WITH_TIMEOUT(tasks->pendingCount(), 0, TestWaits::SlowMs);
        QCOMPARE(tasks->activeCount(), 0);
        QCOMPARE(tasks->model()->size(), 3);
        for (int i = 0; i < tasks->model()->size(); ++i) {
            const TaskRecord &r = tasks->model()->record(i);
            QCOMPARE(r.state, Tasks::State::Succeeded);
            QCOMPARE(r.done, r.total);
        }
        QCOMPARE(contextObject<TocService>(engine, "toc")->sectionCount(), 2);
        tasks->flushPending();
        QVERIFY(TaskStore::load().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(server.requestCount(), requests);
    }

    // A translation run cut short by a quit goes on at the next start as the
    // run she asked for: "Retranslate" translates anew the paragraphs it had
    // not reached, which still show their earlier translation, and "Translate
    // all" translates those left untranslated; neither sends again what the
    // run had translated.
    void aRunCutByAQuitGoesOnAsAsked_data()
    {
        QTest::addColumn<bool>("anew");
        QTest::newRow("Retranslate") << true;
        QTest::newRow("Translate all") << false;
    }

    void aRunCutByAQuitGoesOnAsAsked()
    {
        QFETCH(bool, anew);
        using namespace TranslationStandIn;
        LoopbackHttpServer server;
        QVERIFY(startWithoutState(server));
        QString prefix = QStringLiteral("earlier");
        QStringList held; // paragraphs whose answer never comes
        server.setHandler(
            "POST", QStringLiteral("/v1/messages"), [&prefix, &held](const LoopbackHttpServer::Request &request) {
                const QString text = userText(request);
                if (held.contains(text))
                    return LoopbackHttpServer::Response::stall();
                return stream(Dialect::Anthropic, { prefix + u' ' + text });
            });
        const QStringList paragraphs { QStringLiteral("The first paragraph of the paper."),
            QStringLiteral("The second paragraph of the paper."), QStringLiteral("The third paragraph of the paper."),
            QStringLiteral("The fourth paragraph of the paper.") };
        const QUrl paperUrl = QUrl::fromLocalFile(m_pdf);
        QString paperId;
        {
            Settings settings;
            configureTranslation(settings, server);
            settings.setTranslationConcurrency(2);
            AppServices services(&settings);
            QQmlEngine engine;
            services.attach(engine.rootContext());
            paperId = openWithParagraphs(services, paperUrl, paragraphs);
            QVERIFY(!paperId.isEmpty());
            TranslationService *translation = services.translation();
            TaskManager *tasks = services.tasks();
            if (anew) {
                translation->translateAll();
                QTRY_COMPARE_WITH_TIMEOUT(translation->translatedParagraphs(), 4, TestWaits::SlowMs);
                QTRY_COMPARE_WITH_TIMEOUT(tasks->activeCount(), 0, TestWaits::SlowMs);
            }
            prefix = QStringLiteral("anew");
            held = paragraphs.mid(2);
            const int before = server.requestCount();
            anew ? translation->retranslateAll() : translation->translateAll();
            QVERIFY(server.waitForRequests(before + 4, TestWaits::SlowMs));
            QTRY_COMPARE_WITH_TIMEOUT(translation->translatedParagraphs(), 2, TestWaits::SlowMs);
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        }
        QCOMPARE(TaskStore::load().size(), 1);
        held.clear();
        const int before = server.requestCount();

        Settings settings;
        configureTranslation(settings, server);
        AppServices services(&settings);
        QQmlEngine engine;
        services.attach(engine.rootContext());
        TaskManager *tasks = services.tasks();
        services.restorePapers();
        QTRY_COMPARE_WITH_TIMEOUT(services.paperController()->paperId(), paperId, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(services.paperController()->blockCount(), 4, TestWaits::SlowMs);
        // The two it had not reached show their earlier translation, or none.
        QTRY_COMPARE_WITH_TIMEOUT(services.translation()->translatedParagraphs(), anew ? 4 : 2, TestWaits::SlowMs);
        tasks->resumePending();
        QTRY_COMPARE_WITH_TIMEOUT(tasks->pendingCount(), 0, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(tasks->activeCount(), 0, TestWaits::SlowMs);
        const TaskRecord &resumed = tasks->model()->record(tasks->model()->size() - 1);
        QCOMPARE(resumed.state, Tasks::State::Succeeded);
        QCOMPARE(resumed.spec.title, anew ? QStringLiteral("Retranslate") : QStringLiteral("Translate"));
        QCOMPARE(resumed.done, 2);
        QStringList sent;
        for (const LoopbackHttpServer::Request &request : server.requests().mid(before))
            sent << userText(request);
        QStringList left = paragraphs.mid(2);
        sent.sort();
        left.sort();
        QCOMPARE(sent, left);
        BlockListModel *rows = services.paperController()->blocks();
        for (int row = 0; row < rows->rowCount(); ++row)
            QCOMPARE(rows->blockAt(row)->translation, QStringLiteral("anew ") + paragraphs.at(row));
    }

private:
    template<typename T> static T *contextObject(QQmlEngine &engine, const char *name)
    {
        return qobject_cast<T *>(engine.rootContext()->contextProperty(QLatin1String(name)).value<QObject *>());
    }

    static void configureTranslation(Settings &settings, const LoopbackHttpServer &server)
    {
        settings.setAutoSegment(false);
        settings.setProvider(QStringLiteral("anthropic-compatible"));
        settings.setModel(QStringLiteral("tm"));
        settings.setBaseUrl(server.url(QStringLiteral("/")).toString());
        settings.setApiKey(QStringLiteral("key"));
        settings.setTargetLang(QStringLiteral("de"));
    }

    // Opens the paper in a tab and gives it two paragraphs, or those given;
    // its paper id.
    static QString openWithParagraphs(AppServices &services, const QUrl &url, const QStringList &texts = {})
    {
        services.tabs()->openPaper(url);
        PaperController *paper = services.paperController();
        if (!QTest::qWaitFor([paper] { return paper->status() != PaperController::Loading; }, TestWaits::SlowMs)
            || paper->status() != PaperController::Ready)
            return {};
        const QStringList paragraphs = !texts.isEmpty()
            ? texts
            : QStringList { QStringLiteral("The first paragraph of the paper."),
                  QStringLiteral("The second paragraph of the paper.") };
        BlockList blocks;
        for (const QString &text : paragraphs) {
            Block block;
            block.id = block.ord = int(blocks.size()) + 1;
            block.text = text;
            blocks.append(block);
        }
        if (paper->blockCount() == 0 && !paper->applyStructuredBlocks(paper->paperId(), blocks))
            return {};
        return paper->paperId();
    }

    QTemporaryDir m_dir;
    QString m_pdf;
    QString m_other;
};

QTEST_MAIN(TestAppServices)
#include "tst_appservices.moc"
