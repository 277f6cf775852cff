#include "analysis/analysisids.h"
#include "analysis/analysisservice.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/closereadingprompts.h"
#include "analysis/closereadingschema.h"
#include "analysis/quickinterpretation.h"
#include "app/translators.h"
#include "leftwork.h"
#include "modelanswercomposer.h"
#include "modelstandincase.h"
#include "modelstandinprogram.h"
#include "paperopenwait.h"
#include "signedinlibrary.h"
#include "splithold.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"

#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace TranslationStandIn;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

Q_DECLARE_METATYPE(TranslationStandIn::Dialect)

namespace {

const QString ExactQuote = u"one night of sleep loss slows recall by twelve percent"_s;
const QString NearbyQuote = u"recalled word pairs faster than the deprived group"_s;
const QString InventedQuote = u"electric sheep dream of quantum recall"_s;
const QString QuickSaveFailed = u"The interpretation is shown but could not be saved to the project."_s;
const QString DeepSaveFailed = u"The close reading is shown but could not be saved to the project."_s;
const QString ViewerNotSaved = u"Shown, not saved: you can only read this project."_s;

Block paragraph(int id, int page, const QString &text)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.page = page;
    b.text = text;
    return b;
}

// A short paper whose second and fourth paragraphs hold the quotes the
// answers cite.
BlockList sleepPaper()
{
    BlockList blocks;
    blocks << paragraph(1, 0, u"Sleep and memory consolidation in healthy adults."_s);
    blocks << paragraph(2, 0, u"We find that "_s + ExactQuote + u" in adults aged twenty to forty."_s);
    blocks << paragraph(3, 0, u"Sixty volunteers spent two nights in the laboratory under observation."_s);
    blocks << paragraph(4, 1, u"Participants who slept normally "_s + NearbyQuote + u" on every test day."_s);
    for (int i = 5; i < 12; ++i)
        blocks << paragraph(
            i, 1, u"Paragraph %1 describes the sample, the recall tasks and the measures in some detail."_s.arg(i));
    return blocks;
}

BlockList otherPaper()
{
    BlockList blocks;
    for (int i = 1; i < 10; ++i)
        blocks << paragraph(
            i, 0, u"Section %1 of the second paper studies river sediment transport under seasonal flooding."_s.arg(i));
    return blocks;
}

QJsonObject claim(const QString &source, int blockId, const QString &quote)
{
    return QJsonObject { { "text", "A statement about the paper." }, { "source", source },
        { "evidence", QJsonArray { QJsonObject { { "blockId", blockId }, { "quote", quote } } } } };
}

// One exact quote, one from two paragraphs further on, one invented.
QJsonObject citedQuickAnswer()
{
    const QJsonObject answer { { "oneLiner", "Sleep loss slows recall." }, { "insufficient", false },
        { "problem", claim(u"author_claim"_s, 2, ExactQuote) },
        { "importance", claim(u"experimental"_s, 2, NearbyQuote) },
        { "method", claim(u"author_claim"_s, 3, InventedQuote) }, { "meta", QJsonObject { { "evidenceTotal", 99 } } } };
    return ModelAnswerComposer::withRequiredKeys(answer, QuickInterpretation::interpretationSchema());
}

// The close-reading module a request asks for; empty for other calls.
QString moduleOf(const Request &request)
{
    const QString system = systemText(request);
    for (const QString &id : AnalysisVocabulary::deepModuleIds()) {
        if (system.contains(CloseReadingPrompts::closeReadingInstruction(id)))
            return id;
    }
    return {};
}

} // namespace

class TestAnalysisService : public QObject, private ModelStandInCase
{
    Q_OBJECT

    std::unique_ptr<AccountServerStandIn> m_account;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<QTemporaryDir> m_dbDir;
    std::unique_ptr<SignedInLibrary> m_lib;
    std::unique_ptr<TaskManager> m_tasks;
    std::unique_ptr<AnalysisService> m_service;
    QString m_projectId;

    // What the model stand-in does; the default answers every call in shape.
    std::function<Response(const Request &)> m_respond;
    int m_pauseMs = 0;
    QStringList m_modules; // module requests in arrival order
    int m_quickRequests = 0;
    int m_mostOpen = 0;
    int m_modulesAtOnce = 0; // module requests answered or not, still open

    // The answer in one piece after the pause, so that its connection closes
    // as soon as the client has read it and open connections count open calls.
    Response composed(const Request &r) const
    {
        Response answer = ModelAnswerComposer().answer(r, m_dialect);
        answer.pieces = { answer.pieces.join() };
        answer.pauseMs = m_pauseMs;
        return answer;
    }

    bool signIn(const QString &email)
    {
        m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dbDir->filePath(u"library.db"_s));
        return m_lib->signIn(*m_browser, email);
    }

    // The services of one run of the program, over the library of the case.
    void startServices()
    {
        m_tasks = std::make_unique<TaskManager>(m_settings.get());
        m_service = std::make_unique<AnalysisService>(
            m_settings.get(), m_paper.get(), m_lib->store.get(), m_lib->profile.get());
        m_service->setTasks(m_tasks.get());
        // As start-up wires it: pending work is offered again once a paper's paragraphs are in.
        connect(m_paper.get(), &PaperController::blocksChanged, m_tasks.get(), &TaskManager::retryPending);
    }

    void stopServices()
    {
        m_service.reset();
        m_tasks.reset();
    }

    bool openPaper(const QString &file, const BlockList &blocks)
    {
        if (!openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(file)))
            return false;
        return m_paper->applyStructuredBlocks(m_paper->paperId(), blocks);
    }

    // A module as shown, without what its meta says of when and how it was made.
    static QVariantMap withoutMeta(QVariantMap module)
    {
        module.remove(QStringLiteral("meta"));
        return module;
    }

    // The newest task of the kind.
    const TaskRecord *task(Tasks::Kind kind) const
    {
        const TaskListModel *list = m_tasks->model();
        const TaskRecord *found = nullptr;
        for (int i = 0; i < list->size(); ++i) {
            const TaskRecord &r = list->record(i);
            if (r.spec.kind == kind && (!found || r.queuedAt >= found->queuedAt))
                found = &r;
        }
        return found;
    }

    Tasks::State stateOf(Tasks::Kind kind) const
    {
        const TaskRecord *r = task(kind);
        return r ? r->state : Tasks::State::Interrupted;
    }

    bool waitForEnd(Tasks::Kind kind) const
    {
        return QTest::qWaitFor(
            [&] {
                const TaskRecord *r = task(kind);
                return r && Tasks::isFinished(r->state) && !m_service->deepRunning()
                    && m_service->status() != AnalysisService::Running;
            },
            TestWaits::SlowMs);
    }

    QJsonObject stored(const QString &kind) const
    {
        return m_lib->store->interpretation(m_paper->paperId(), kind).result;
    }

    // A member's own record of a paper in a project, read from the library
    // file whatever is current; empty when there is none or it was deleted.
    SyncObject recordIn(
        const QString &projectId, const QString &paperId, const QString &kind, const QString &user) const
    {
        SyncObject object;
        if (!m_lib->db->getObject(
                projectId, AnalysisIds::interpretationObjectId(projectId, paperId, kind, user), object)
            || object.deleted)
            return {};
        return object;
    }

    // Pushes what waits for the current project and waits for the answer.
    bool pushNow() const
    {
        m_lib->sync->syncNow();
        return QTest::qWaitFor([&] { return !m_lib->sync->isSyncing(); }, TestWaits::SlowMs);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(writePapers(u"sleep.pdf"_s, 2, 1)); }

    void init()
    {
        TaskStore::remove();
        m_respond = [this](const Request &r) { return composed(r); };
        m_pauseMs = 0;
        m_modules.clear();
        m_quickRequests = 0;
        m_mostOpen = 0;
        const auto answer = [this](const Request &r) {
            m_mostOpen = std::max(m_mostOpen, m_server->openConnectionCount());
            const QString module = moduleOf(r);
            if (!module.isEmpty())
                m_modules << module;
            else if (offeredTool(r) == "emit_interpretation"_L1)
                ++m_quickRequests;
            return m_respond(r);
        };
        QVERIFY(startCase(answer));
        configureModel(Dialect::OpenAi, u"m1"_s);
        m_settings->setAnalysisConcurrency(2);
        m_settings->setTargetLang(u"en"_s);
        m_dbDir = std::make_unique<QTemporaryDir>();
        m_account = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_account->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_account.get());
    }

    void cleanup()
    {
        stopServices();
        m_lib.reset();
        stopCase();
        m_browser.reset();
        m_account.reset();
        m_dbDir.reset();
        TaskStore::remove();
    }

    // The answer cites one exact quote, one from two paragraphs further on
    // and one that the paper does not hold: all three are counted, two
    // verify, one is moved to its paragraph and one statement is demoted.
    void quickRunChecksAndStoresEvidence_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("openai") << Dialect::OpenAi;
        QTest::newRow("anthropic") << Dialect::Anthropic;
    }
    void quickRunChecksAndStoresEvidence()
    {
        QFETCH(Dialect, dialect);
        configureModel(dialect, u"m1"_s);
        m_respond
            = [this](const Request &) { return toolStream(m_dialect, u"emit_interpretation"_s, citedQuickAnswer()); };
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        QVERIFY(m_service->canRun());
        QSignalSpy quickChanged(m_service.get(), &AnalysisService::quickChanged);

        m_service->generateQuick();
        QCOMPARE(m_service->status(), AnalysisService::Running);
        m_service->generateQuick(true); // a second press while it runs does nothing
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        QCOMPARE(m_quickRequests, 1);
        QCOMPARE(m_service->status(), AnalysisService::Done);
        QVERIFY(quickChanged.size() >= 1);

        const QJsonObject result = stored(AnalysisVocabulary::KindQuick);
        const QJsonObject meta = result.value("meta"_L1).toObject();
        QCOMPARE(meta.value("evidenceTotal"_L1).toInt(), 3);
        QCOMPARE(meta.value("evidenceVerified"_L1).toInt(), 2);
        QCOMPARE(meta.value("evidenceRepaired"_L1).toInt(), 1);
        QCOMPARE(meta.value("claimsDemoted"_L1).toInt(), 1);
        const QJsonObject moved
            = result.value("importance"_L1).toObject().value("evidence"_L1).toArray().first().toObject();
        QCOMPARE(moved.value("blockId"_L1).toInt(), 4);
        QCOMPARE(moved.value("repairedFrom"_L1).toInt(), 2);
        QVERIFY(result.value("method"_L1).toObject().value("unsupported"_L1).toBool());
        QVERIFY(!result.value("problem"_L1).toObject().value("unsupported"_L1).toBool());

        QCOMPARE(QJsonObject::fromVariantMap(m_service->quick()), result);
        QVERIFY(m_service->quickSaved());
        QVERIFY(m_service->quickIsMine());
        QVERIFY(!m_service->quickStale());
        QCOMPARE(m_service->quickModel(), u"m1"_s);
        QCOMPARE(m_service->quickAuthorEmail(), u"ann@example.org"_s);
        QVERIFY(!m_service->quickUpdatedAt().isEmpty());

        // Not stale: pressing Interpret again starts nothing; a new model makes it stale.
        m_service->generateQuick();
        QVERIFY(!task(Tasks::Kind::QuickInterpret) || !Tasks::isActive(stateOf(Tasks::Kind::QuickInterpret)));
        m_settings->setModel(u"m2"_s);
        QVERIFY(m_service->quickStale());
    }

    // An interpretation that landed is stored under what it was asked on:
    // its task, left pending by a program that ended a moment later, asks
    // nothing when it resumes. One asked again over a stored one and cut
    // off is asked again, and so is an entry of the previous version (which
    // does not say what it was asked on) when the stored one is another
    // model's.
    void aStoredInterpretationIsNotBoughtAgain_data()
    {
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<bool>("previousVersion");
        QTest::addColumn<QString>("modelAtStart");
        QTest::addColumn<int>("askedAgain");
        QTest::newRow("the interpretation landed") << false << false << u"m1"_s << 0;
        QTest::newRow("the model changed since it landed") << false << false << u"m2"_s << 0;
        QTest::newRow("asked again over a stored one, cut off") << true << false << u"m1"_s << 1;
        QTest::newRow("previous version, stored by this model") << false << true << u"m1"_s << 0;
        QTest::newRow("previous version, stored by another model") << false << true << u"m2"_s << 1;
    }

    void aStoredInterpretationIsNotBoughtAgain()
    {
        QFETCH(bool, cutOff);
        QFETCH(bool, previousVersion);
        QFETCH(QString, modelAtStart);
        QFETCH(int, askedAgain);
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        if (cutOff) {
            m_pauseMs = 60000;
            m_service->generateQuick(true);
            QTRY_COMPARE_WITH_TIMEOUT(m_quickRequests, 2, TestWaits::SlowMs);
        }
        QJsonObject resume = task(Tasks::Kind::QuickInterpret)->spec.resume;
        m_service->cancel();
        m_pauseMs = 0;
        if (previousVersion)
            resume = QJsonObject { { "paperId"_L1, resume.value("paperId"_L1) },
                { "title"_L1, resume.value("title"_L1) } };
        m_settings->setModel(modelAtStart);
        const int asked = m_quickRequests;

        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::QuickInterpret, m_paper->paperId(), resume,
            [this](TaskManager *tasks) { m_service->setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), 0);
        QCOMPARE(next->model()->size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(next->model()->record(0).state, Tasks::State::Succeeded, TestWaits::SlowMs);
        QCOMPARE(m_quickRequests, asked + askedAgain);
        QVERIFY(m_service->hasQuick());
    }

    // The stand-in program a reader runs by hand answers the interpretation
    // with statements whose quotes verify against the paper.
    void quickRunFromTheStandInProgram()
    {
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        configureModel(Dialect::Anthropic, u"m1"_s, program.url());
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(m_service->lastError(), QString());
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        const QJsonObject meta = stored(AnalysisVocabulary::KindQuick).value("meta"_L1).toObject();
        QVERIFY(meta.value("evidenceTotal"_L1).toInt() > 0);
        QCOMPARE(meta.value("evidenceVerified"_L1).toInt(), meta.value("evidenceTotal"_L1).toInt());
        QCOMPARE(meta.value("claimsDemoted"_L1).toInt(), 0);
        QCOMPARE(program.requests().size(), 1);
    }

    // Nine modules at two at a time: never more than two open requests, every
    // module asked for once, the task's progress counted up to 9/9.
    void closeReadingAtConcurrencyTwo()
    {
        m_pauseMs = 100;
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        QList<int> progress;
        QObject probe;
        connect(m_tasks.get(), &TaskManager::countsChanged, &probe, [&] {
            if (const TaskRecord *r = task(Tasks::Kind::DeepInterpret); r && Tasks::isActive(r->state))
                if (progress.isEmpty() || progress.last() != r->done)
                    progress << r->done;
        });

        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        const TaskRecord *run = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(run->state, Tasks::State::Succeeded);
        QCOMPARE(run->done, 9);
        QCOMPARE(run->total, 9);
        QCOMPARE(run->spec.resume.value("modules"_L1).toArray().size(), 9);
        QStringList asked = m_modules;
        asked.sort();
        QStringList all = AnalysisVocabulary::deepModuleIds();
        all.sort();
        QCOMPARE(asked, all);
        QCOMPARE(m_mostOpen, 2);
        QVERIFY2(std::is_sorted(progress.cbegin(), progress.cend()), qPrintable(QDebug::toString(progress)));
        QVERIFY(progress.size() >= 5);

        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(m_service->deepSaved());
        QVERIFY(!m_service->deepRunning());
        const QJsonObject deep = stored(AnalysisVocabulary::KindDeep);
        QCOMPARE(deep.value("modules"_L1).toObject().keys().size(), 9);
        QCOMPARE(deep.value("meta"_L1).toObject(), (QJsonObject { { "model", "m1" }, { "modulesTotal", 9 } }));
        QCOMPARE(deep.value("modules"_L1)
                     .toObject()
                     .value("critique"_L1)
                     .toObject()
                     .value("meta"_L1)
                     .toObject()
                     .value("moduleId"_L1),
            u"critique"_s);
        // The stand-in quotes the paper, so every cited quote verifies.
        for (const QJsonValue &module : deep.value("modules"_L1).toObject()) {
            const QJsonObject meta = module.toObject().value("meta"_L1).toObject();
            QVERIFY(meta.value("evidenceTotal"_L1).toInt() > 0);
            QCOMPARE(meta.value("evidenceVerified"_L1).toInt(), meta.value("evidenceTotal"_L1).toInt());
        }
        // The modules of one run make one version: nothing was pushed behind it.
        QCOMPARE(m_service->deepHistory().size(), 0);

        // "Continue" with everything stored starts nothing.
        const int tasksBefore = m_tasks->model()->size();
        m_service->generateDeep(false);
        QCOMPARE(m_tasks->model()->size(), tasksBefore);

        // The same run, still in the pending file of a program that ended a
        // moment after it: every module is stored, so resuming it asks
        // nothing and it leaves the list as done.
        const qsizetype modulesAsked = m_modules.size();
        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::DeepInterpret, run->spec.paperId,
            run->spec.resume, [this](TaskManager *tasks) { m_service->setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), 0);
        QCOMPARE(next->model()->size(), 1);
        QCOMPARE(next->model()->record(0).state, Tasks::State::Succeeded);
        QCOMPARE(m_modules.size(), modulesAsked);
    }

    // A part rewritten over the stored one, still in the pending file of a
    // program that ended a moment after it: landed, it asks nothing when it
    // resumes, also when the rewrite came back the same as the part it
    // replaced; cut off, it is asked again, not taken for done because the
    // part it was to replace is stored, nor because she put an earlier
    // reading back meanwhile.
    void aRewrittenPartIsAskedAgainUntilItLands_data()
    {
        QTest::addColumn<bool>("again"); // rewritten once before, by the same answer
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<bool>("restored"); // the reading before put back after the ask
        QTest::newRow("the rewrite landed") << false << false << false;
        QTest::newRow("the rewrite landed the same as the part before") << true << false << false;
        QTest::newRow("the rewrite was cut off") << false << true << false;
        QTest::newRow("the rewrite was cut off, the reading before put back") << true << true << true;
    }

    void aRewrittenPartIsAskedAgainUntilItLands()
    {
        QFETCH(bool, again);
        QFETCH(bool, cutOff);
        QFETCH(bool, restored);
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        // Stored parts of her own that no answer of the stand-in repeats.
        QJsonObject modules;
        for (const QString &id : AnalysisVocabulary::deepModuleIds())
            modules.insert(id, QJsonObject { { "summary", u"Ann's earlier "_s + id } });
        QVERIFY(m_lib->store->saveInterpretation(m_paper->paperId(), AnalysisVocabulary::KindDeep,
            QJsonObject { { "modules", modules } }, u"m1"_s, u"h"_s, u"ok"_s, QString(), u"Sleep"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_service->deepDone(), 9, TestWaits::SlowMs);
        QVERIFY(m_service->deepIsMine());
        QVariantMap before;
        if (again) {
            m_service->regenerateModule(u"critique"_s);
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
            before = withoutMeta(m_service->module(u"critique"_s));
        }
        if (cutOff) {
            m_respond
                = [this](const Request &r) { return moduleOf(r) == "critique"_L1 ? Response::stall() : composed(r); };
        }
        m_service->regenerateModule(u"critique"_s);
        if (cutOff)
            QTRY_COMPARE_WITH_TIMEOUT(m_modules.count(u"critique"_s), 1, TestWaits::SlowMs);
        else
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        if (again)
            QCOMPARE(withoutMeta(m_service->module(u"critique"_s)), before);
        const QJsonObject resume = task(Tasks::Kind::DeepInterpret)->spec.resume;
        QCOMPARE(resume.value("modules"_L1).toArray(), QJsonArray { u"critique"_s });
        m_service->cancelDeep();
        if (restored) {
            QVERIFY(m_service->restoreDeep(0));
            QCOMPARE(m_service->module(u"critique"_s).value(u"summary"_s).toString(), u"Ann's earlier critique"_s);
        }
        m_respond = [this](const Request &r) { return composed(r); };
        const qsizetype asked = m_modules.size();

        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::DeepInterpret, m_paper->paperId(), resume,
            [this](TaskManager *tasks) { m_service->setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), 0);
        QCOMPARE(next->model()->size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(next->model()->record(0).state, Tasks::State::Succeeded, TestWaits::SlowMs);
        QCOMPARE(m_modules.size(), asked + (cutOff ? 1 : 0));
        QCOMPARE(m_service->deepDone(), 9);
    }

    // The paper is split again while its close reading runs: the parts that
    // would start meanwhile wait for the split, then read the paragraphs it
    // gives, and the run ends with every part stored.
    void closeReadingWaitsForASplitUnderWay()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateDeep();
        SplitHold hold;
        m_paper->rebuildBlocks();
        QVERIFY(m_paper->isExtracting());
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(Tasks::Kind::DeepInterpret), Tasks::State::Running, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->deepRunning(), TestWaits::SlowMs);
        QCoreApplication::processEvents();
        QVERIFY(m_modules.isEmpty());
        for (const QString &id : AnalysisVocabulary::deepModuleIds())
            QCOMPARE(m_service->moduleError(id), QString());

        hold.release();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QVERIFY(m_paper->blockCount() > 0);
        const TaskRecord *run = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(run->state, Tasks::State::Succeeded);
        QCOMPARE(run->done, 9);
        QCOMPARE(m_service->deepDone(), 9);
        QCOMPARE(m_modules.size(), 9);
    }

    // The quick interpretation asked for as the paper is split again begins
    // while the split runs: it waits for the split and reads the paragraphs
    // it gives, rather than failing on none.
    void quickRunWaitsForASplitUnderWay()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        SplitHold hold;
        QVERIFY(askedAsTheSplitBegins(*m_paper, *m_tasks, [this] { m_service->generateQuick(true); }));
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Running);
        QCOMPARE(m_quickRequests, 0);

        hold.release();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QVERIFY(m_paper->blockCount() > 0);
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        QCOMPARE(m_quickRequests, 1);
        QVERIFY(!stored(AnalysisVocabulary::KindQuick).isEmpty());
    }

    // A module whose call fails on both attempts: the run goes on, the task
    // fails with that module's error, and a rewrite of the module alone
    // later fills the gap.
    void moduleFailingTwice()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        bool critiqueFails = true;
        m_respond = [&](const Request &r) {
            if (critiqueFails && moduleOf(r) == "critique"_L1)
                return Response::json(500, R"({"error":{"message":"upstream overloaded"}})");
            return composed(r);
        };

        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QCOMPARE(m_modules.count(u"critique"_s), 2); // the tool attempt and the JSON-only retry
        const TaskRecord *run = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(run->state, Tasks::State::Failed);
        QVERIFY2(run->error.contains("upstream overloaded"_L1), qPrintable(run->error));
        QCOMPARE(m_service->moduleError(u"critique"_s), run->error);
        QCOMPARE(m_service->deepDone(), 8);
        QVERIFY(m_service->module(u"critique"_s).isEmpty());
        QVERIFY(stored(AnalysisVocabulary::KindDeep).value("modules"_L1).toObject().contains("limitations"_L1));

        critiqueFails = false;
        m_service->regenerateModule(u"critique"_s);
        QVERIFY(m_service->moduleBusy(u"critique"_s));
        QVERIFY(m_service->moduleError(u"critique"_s).isEmpty());
        m_service->regenerateModule(u"critique"_s); // already being rewritten
        const TaskRecord *rewrite = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(rewrite->spec.title, u"Critical reading"_s);
        QCOMPARE(rewrite->spec.exclusiveKey, u"deep_interpret|"_s + m_paper->paperId() + u"|critique"_s);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->moduleBusy(u"critique"_s), TestWaits::SlowMs);
        QCOMPARE(task(Tasks::Kind::DeepInterpret)->state, Tasks::State::Succeeded);
        QCOMPARE(m_service->deepDone(), 9);
        QCOMPARE(m_modules.count(u"critique"_s), 3);
    }

    // Another paper opens while both kinds of run are going: the tasks end
    // cancelled, what lands late for the first paper is dropped, the second
    // paper's run is not pushed past the limit by the first one's requests.
    void paperSwitchMidRun()
    {
        // The first run's answers wait longer than the second paper takes to
        // load on a busy machine, so the switch always meets them open. They
        // keep their connections to the end, and the second run waits for
        // those, so the pause cannot be endless.
        m_pauseMs = 5000;
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString firstPaper = m_paper->paperId();
        m_settings->setAnalysisConcurrency(3);
        m_service->generateQuick();
        m_service->generateDeep();
        QVERIFY(m_server->waitForRequests(4, TestWaits::SlowMs));
        QVERIFY(m_service->deepRunning());

        // The second paper loads while the event loop runs, so a sync of the
        // store may announce the results again; none of them may show the
        // first paper's run.
        int quickAnnounced = 0;
        int deepAnnounced = 0;
        bool firstPapersShown = false;
        connect(m_service.get(), &AnalysisService::quickChanged, this, [&] {
            ++quickAnnounced;
            firstPapersShown |= !m_service->quick().isEmpty();
        });
        connect(m_service.get(), &AnalysisService::deepChanged, this, [&] {
            ++deepAnnounced;
            firstPapersShown |= m_service->deepDone() > 0;
        });
        QVERIFY(openPaper(m_second, otherPaper()));
        QVERIFY(quickAnnounced >= 1);
        QVERIFY(deepAnnounced >= 1);
        QVERIFY(!firstPapersShown);
        QCOMPARE(m_service->status(), AnalysisService::Idle);
        QVERIFY(!m_service->deepRunning());
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Canceled);
        QCOMPARE(stateOf(Tasks::Kind::DeepInterpret), Tasks::State::Canceled);

        const int before = m_modules.size();
        m_mostOpen = 0;
        m_pauseMs = 150;
        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QCOMPARE(task(Tasks::Kind::DeepInterpret)->state, Tasks::State::Succeeded);
        QCOMPARE(m_modules.size() - before, 9);
        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(m_mostOpen <= 3);
        // Nothing of the first paper's run was stored or shown.
        QVERIFY(!m_lib->store->interpretation(firstPaper, AnalysisVocabulary::KindQuick).valid);
        QVERIFY(!m_lib->store->interpretation(firstPaper, AnalysisVocabulary::KindDeep).valid);
    }

    // Every answer on its way meets each change that can come before it
    // lands. It goes to the project, paper and user it was asked for, or
    // nowhere; never into the project or the account current when it lands.
    // A run makes one new version, however many modules it brings. Ann owns
    // the project the run is asked in; the other project is Bob's, where she
    // only reads, unless the row says she owns it too: her right to write is
    // the one she has in the project written to, never in the current one.
    void lateAnswersLandWhereStarted_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("otherRole"); // Ann's role in the other project
        QTest::addColumn<bool>("lands");

        const QStringList writers { u"quick"_s, u"close reading"_s, u"module rewrite"_s };
        const QString viewer = u"viewer"_s;
        for (const QString &writer : writers) {
            const bool quick = writer == "quick"_L1;
            // Kept for the project it was asked in, pushed when that one syncs.
            QTest::newRow(qPrintable(writer + u", switch to a project she reads"_s))
                << writer << u"switch project"_s << viewer << true;
            QTest::newRow(qPrintable(writer + u", switch to a project she owns"_s))
                << writer << u"switch project"_s << u"owner"_s << true;
            QTest::newRow(qPrintable(writer + u", switch paper"_s)) << writer << u"switch paper"_s << viewer << false;
            QTest::newRow(qPrintable(writer + u", sign out"_s)) << writer << u"sign out"_s << viewer << false;
            QTest::newRow(qPrintable(writer + u", another user signs in"_s))
                << writer << u"another user"_s << viewer << false;
            // A quick run is stopped; close-reading modules already asked for
            // still land and are kept.
            QTest::newRow(qPrintable(writer + u", cancel"_s)) << writer << u"cancel"_s << viewer << !quick;
            // A discarded close reading stays discarded; a quick run goes on.
            QTest::newRow(qPrintable(writer + u", discard"_s)) << writer << u"discard"_s << viewer << quick;
            QTest::newRow(qPrintable(writer + u", new run"_s)) << writer << u"new run"_s << viewer << true;
        }
    }
    void lateAnswersLandWhereStarted()
    {
        QFETCH(QString, writer);
        QFETCH(QString, change);
        QFETCH(QString, otherRole);
        QFETCH(bool, lands);
        const QString kind = writer == "quick"_L1 ? AnalysisVocabulary::KindQuick : AnalysisVocabulary::KindDeep;

        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Other"_s));
        const QString other = m_lib->projects->currentId();
        if (otherRole != "owner"_L1) {
            // Bob takes the project over and leaves Ann a reader of it.
            m_lib->projects->addMember(u"bob@example.org"_s, u"owner"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
            m_account->setRole(other, m_lib->auth->userId(), otherRole);
        }
        m_lib->projects->createProject(u"Sleep"_s, QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_lib->projects->currentId() != other && m_lib->projects->canWrite(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->canWriteProject(other), otherRole == "owner"_L1, TestWaits::SlowMs);
        const QString project = m_lib->projects->currentId();
        const QString ann = m_lib->auth->userId();
        // Eight module calls at once, the most allowed: the ninth waits its turn.
        m_settings->setAnalysisConcurrency(8);
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString paperId = m_paper->paperId();
        if (writer == "module rewrite"_L1) {
            m_service->generateDeep();
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
            QCOMPARE(m_service->deepDone(), 9);
        }
        const SyncObject before = recordIn(project, paperId, kind, ann);
        const int historyBefore = int(before.data.value("history"_L1).toArray().size());

        m_pauseMs = 400;
        const int requests = m_server->requestCount();
        int asked = 8;
        if (writer == "quick"_L1) {
            m_service->generateQuick();
            asked = 1;
        } else if (writer == "close reading"_L1) {
            m_service->generateDeep();
        } else {
            m_service->regenerateModule(u"basics"_s);
            asked = 1;
        }
        QVERIFY(m_server->waitForRequests(requests + asked, TestWaits::SlowMs));
        // On a busy machine the first answer may end before the change, and
        // the ninth module is then asked too.
        const int askedAtChange = m_server->requestCount() - requests;

        if (change == "switch project"_L1) {
            m_lib->projects->selectProject(other);
            QCOMPARE(m_lib->projects->canWrite(), otherRole == "owner"_L1);
        } else if (change == "switch paper"_L1) {
            QVERIFY(openPaper(m_second, otherPaper()));
        } else if (change == "sign out"_L1) {
            m_lib->auth->logout();
        } else if (change == "another user"_L1) {
            m_lib->auth->logout();
            QVERIFY(m_lib->signIn(*m_browser, u"bob@example.org"_s));
        } else if (change == "cancel"_L1) {
            if (writer == "quick"_L1)
                m_service->cancel();
            else
                m_service->cancelDeep();
        } else if (change == "discard"_L1) {
            if (writer == "quick"_L1)
                m_service->discardQuick();
            else
                m_service->discardDeep();
        } else if (change == "new run"_L1) {
            // Asked again while the answer is on its way: nothing is asked twice.
            if (writer == "quick"_L1)
                m_service->generateQuick(true);
            else if (writer == "close reading"_L1)
                m_service->generateDeep(true);
            else
                m_service->regenerateModule(u"basics"_s);
        }
        const SyncObject atChange = recordIn(project, paperId, kind, ann);
        // A cancelled run keeps every module that had been asked for, once
        // its answer lands; one still waiting is not asked. The client opens
        // only a few connections to one server, so some of the asked modules
        // may reach the server after the first answers, and land late.
        const bool cancelledDeep = writer == "close reading"_L1 && change == "cancel"_L1;
        const auto moduleCount = [&](const SyncObject &record) {
            return int(decodePayload(record.data).value("modules"_L1).toObject().size());
        };
        const auto moduleIds = [&](const SyncObject &record) {
            QStringList ids = decodePayload(record.data).value("modules"_L1).toObject().keys();
            ids.sort();
            return ids;
        };
        const auto askedModules = [&] {
            QStringList ids = QSet<QString>(m_modules.cbegin(), m_modules.cend()).values();
            ids.sort();
            return ids;
        };
        const auto landed = [&] {
            const SyncObject now = recordIn(project, paperId, kind, ann);
            if (now.id.isEmpty() || now.data == before.data)
                return false;
            if (kind == AnalysisVocabulary::KindQuick)
                return true;
            return cancelledDeep ? !m_service->deepRunning() && moduleCount(now) >= 1 : moduleCount(now) == 9;
        };
        if (lands)
            QTRY_VERIFY_WITH_TIMEOUT(landed(), TestWaits::SlowMs);
        else
            QTest::qWait(m_pauseMs + 600); // every answer has come back
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_service->deepRunning() && m_service->status() != AnalysisService::Running, TestWaits::SlowMs);

        if (cancelledDeep) {
            // Every answer has come back, and each asked module is kept.
            QTRY_VERIFY_WITH_TIMEOUT(m_server->openConnectionCount() == 0
                    && moduleIds(recordIn(project, paperId, kind, ann)) == askedModules(),
                TestWaits::SlowMs);
        }
        const SyncObject after = recordIn(project, paperId, kind, ann);
        if (cancelledDeep) {
            QCOMPARE(moduleIds(after), askedModules());
            QVERIFY(moduleCount(after) >= askedAtChange);
        }
        if (lands) {
            // One run, one version: the one before it stays first in the history.
            const QJsonArray history = after.data.value("history"_L1).toArray();
            QCOMPARE(history.size(), std::min(historyBefore + (before.id.isEmpty() ? 0 : 1), 2));
            if (!before.id.isEmpty())
                QCOMPARE(decodePayload(history.first().toObject()), decodePayload(before.data));
        } else {
            // Nothing landed after the change.
            QCOMPARE(after.data, atChange.data);
        }
        // Nothing reached the other project or the other account.
        for (const QString &k : { AnalysisVocabulary::KindQuick, AnalysisVocabulary::KindDeep })
            QCOMPARE(m_lib->db->paperAnalysisIndex(other, k).size(), 0);
        const QString bob = m_account->userByEmail(u"bob@example.org"_s).id;
        if (!bob.isEmpty())
            QVERIFY(recordIn(project, paperId, kind, bob).id.isEmpty());

        // What the server got: the other project nothing, this project its own.
        if (m_lib->auth->isAuthenticated() && !m_lib->projects->currentId().isEmpty())
            QVERIFY(pushNow());
        const QStringList pushedToOther = m_account->pushedIds(other);
        for (const QString &k : { AnalysisVocabulary::KindQuick, AnalysisVocabulary::KindDeep }) {
            for (const QString &user : { ann, bob })
                QVERIFY(!pushedToOther.contains(AnalysisIds::interpretationObjectId(other, paperId, k, user)));
        }
        if (change == "switch project"_L1) {
            m_lib->projects->selectProject(project);
            QVERIFY(pushNow());
            QVERIFY(m_account->pushedIds(project).contains(after.id));
        }
    }

    // Rewriting one module of a collaborator's close reading starts a close
    // reading of the reader's own with that module; the collaborator's stays
    // theirs, under their name.
    void rewriteOfCollaboratorsModule()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString project = m_lib->projects->currentId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString paperId = m_paper->paperId();
        QJsonObject modules;
        for (const QString &id : AnalysisVocabulary::deepModuleIds())
            modules.insert(id, QJsonObject { { "summary", u"Bob's "_s + id } });
        const QJsonObject bobs { { "modules", modules } };
        const QString bobId = m_lib->receiveInterpretation(
            paperId, AnalysisVocabulary::KindDeep, u"u-bob"_s, bobs, u"2026-12-01T00:00:00Z"_s);
        Q_EMIT m_lib->sync->projectSynced(project);
        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(!m_service->deepIsMine());

        m_service->regenerateModule(u"basics"_s);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        const SyncObject own = recordIn(project, paperId, AnalysisVocabulary::KindDeep, m_lib->auth->userId());
        const QJsonObject ownModules = decodePayload(own.data).value("modules"_L1).toObject();
        QCOMPARE(ownModules.keys(), QStringList { u"basics"_s });
        QVERIFY(m_service->deepIsMine());
        QCOMPARE(m_service->deepDone(), 1);
        SyncObject stillBobs;
        QVERIFY(m_lib->db->getObject(project, bobId, stillBobs));
        QCOMPARE(decodePayload(stillBobs.data), bobs);
        QVERIFY(pushNow());
        QCOMPARE(m_account->pushedIds(project), QStringList { own.id });
    }

    // A run cancelled in the middle and started again at once: the modules
    // of the old run that land late are kept, but they neither end the new
    // run early nor let it open more requests than the limit.
    void cancelledRunLandingLate()
    {
        // The first run's answers wait longer than the second paper takes to
        // load on a busy machine, so the switch always meets them open. They
        // keep their connections to the end, and the second run waits for
        // those, so the pause cannot be endless.
        m_pauseMs = 5000;
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateDeep();
        QVERIFY(m_server->waitForRequests(2, TestWaits::SlowMs));
        m_service->cancelDeep();
        QCOMPARE(stateOf(Tasks::Kind::DeepInterpret), Tasks::State::Canceled);
        QVERIFY(!m_service->deepRunning());

        m_service->generateDeep(true);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        const TaskRecord *run = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(run->state, Tasks::State::Succeeded);
        QCOMPARE(run->done, 9);
        QVERIFY2(m_mostOpen <= 2, qPrintable(QString::number(m_mostOpen)));
        QCOMPARE(m_modules.size(), 11);
        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(!m_service->deepRunning());
        // The count went back to nothing: another run starts two requests again.
        m_mostOpen = 0;
        m_service->generateDeep(true);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QCOMPARE(m_mostOpen, 2);
    }

    // Discarding while a quick run is going keeps it running until it lands;
    // a second run cannot start meanwhile.
    void discardDuringQuickRun()
    {
        m_pauseMs = 200;
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick();
        QVERIFY(m_server->waitForRequests(1, TestWaits::SlowMs));
        m_service->discardQuick();
        QCOMPARE(m_service->status(), AnalysisService::Running);
        m_service->generateQuick(true);
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(m_quickRequests, 1);
        QCOMPARE(m_service->status(), AnalysisService::Done);
        QVERIFY(m_service->quickSaved());

        // Discarding a stored one when nothing runs leaves nothing and Idle.
        m_service->discardQuick();
        QCOMPARE(m_service->status(), AnalysisService::Idle);
        QVERIFY(!m_service->hasQuick());
        QVERIFY(!m_lib->store->interpretation(m_paper->paperId(), AnalysisVocabulary::KindQuick).valid);
    }

    // A viewer sees the editor's interpretation; a run of their own is shown
    // but cannot be stored: its task fails with a text, and a later reload
    // does not put the editor's version in place of the reader's.
    // Vic owns a project and can only read Ann's. His runs in his project go
    // on when he opens Ann's with the same paper, but their spinner, their
    // Cancel and their results stay with his project; Ann's interpretation is
    // shown as hers, and a run there says why it cannot start yet.
    void runsOfAnotherProjectStayThere()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString annsProject = m_lib->projects->currentId();
        const QString annId = m_lib->auth->userId();
        m_lib->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
        m_lib.reset();
        TestSupport::resetSettingsFile();
        configureModel(Dialect::OpenAi, u"m1"_s);
        m_settings->setAnalysisConcurrency(2);
        m_vault->secrets.clear();
        m_dbDir = std::make_unique<QTemporaryDir>();
        QVERIFY(signIn(u"vic@example.org"_s) && m_lib->createProject(u"Vic's"_s));
        const QString vicsProject = m_lib->projects->currentId();
        const QString vicId = m_lib->auth->userId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString paperId = m_paper->paperId();
        m_lib->projects->selectProject(annsProject);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        const QJsonObject annsQuick { { "oneLiner", "Ann's reading." } };
        m_lib->receiveInterpretation(
            paperId, AnalysisVocabulary::KindQuick, annId, annsQuick, u"2026-12-01T00:00:00Z"_s);
        m_lib->projects->selectProject(vicsProject);
        QTRY_VERIFY_WITH_TIMEOUT(m_lib->store->canWrite(), TestWaits::SlowMs);
        QVERIFY(!m_service->hasQuick());

        m_pauseMs = 300;
        m_service->generateQuick();
        m_service->generateDeep();
        QVERIFY(m_server->waitForRequests(2, TestWaits::SlowMs));
        QCOMPARE(m_service->status(), AnalysisService::Running);
        QVERIFY(m_service->deepRunning());

        m_lib->projects->selectProject(annsProject);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        QVERIFY(m_service->status() != AnalysisService::Running);
        QVERIFY(!m_service->deepRunning());
        for (const QString &id : AnalysisVocabulary::deepModuleIds())
            QVERIFY2(!m_service->moduleBusy(id), qPrintable(id));
        QCOMPARE(QJsonObject::fromVariantMap(m_service->quick()), annsQuick);
        QVERIFY(!m_service->quickIsMine());
        QCOMPARE(m_service->deepDone(), 0);
        m_service->generateDeep();
        QCOMPARE(m_service->status(), AnalysisService::Failed);
        QCOMPARE(m_service->lastError(),
            u"This paper is still being interpreted for another project. Try again once that is done."_s);

        // Vic's runs end in his project; nothing of them shows here.
        QTRY_VERIFY_WITH_TIMEOUT(decodePayload(recordIn(vicsProject, paperId, AnalysisVocabulary::KindDeep, vicId).data)
                                     .value("modules"_L1)
                                     .toObject()
                                     .size()
                == 9,
            TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !recordIn(vicsProject, paperId, AnalysisVocabulary::KindQuick, vicId).id.isEmpty(), TestWaits::SlowMs);
        QCOMPARE(QJsonObject::fromVariantMap(m_service->quick()), annsQuick);
        QCOMPARE(m_service->deepDone(), 0);
        QVERIFY(!m_service->deepRunning());
        QCOMPARE(m_lib->db->paperAnalysisIndex(annsProject, AnalysisVocabulary::KindDeep).size(), 0);

        m_lib->projects->selectProject(vicsProject);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->quickIsMine() && m_service->deepDone() == 9, TestWaits::SlowMs);
        QVERIFY(m_service->deepIsMine());
        QVERIFY(m_service->hasQuick());
    }

    // After a restart the session resumes, and the reader learns who they
    // are only after being signed in: their own interpretation reads as
    // theirs as soon as that is known.
    void ownInterpretationReadsAsOwnOnceTheSessionResumes()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString projectId = m_lib->projects->currentId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QVERIFY(m_service->quickIsMine());
        stopServices();
        m_lib.reset();
        m_paper = std::make_unique<PaperController>();

        // The next run of the program opens the paper before the session is back.
        m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dbDir->filePath(u"library.db"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        QTRY_VERIFY_WITH_TIMEOUT(m_lib->store->canWrite(), TestWaits::SlowMs);
        QCOMPARE(m_lib->projects->currentId(), projectId);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->hasQuick() && m_service->quickIsMine(), TestWaits::SlowMs);
        QCOMPARE(m_service->quickAuthorEmail(), u"ann@example.org"_s);
    }

    // A member who can only read a project, a reader signed in without a
    // project and one signed out are each told, before asking for a run,
    // that what they run is shown to them and not kept; in their own
    // project, and to the owner, nothing is said.
    void readersAreToldBeforeTheyRun()
    {
        const QString told
            = u"You can only read this project: an interpretation you run here is shown to you and not saved."_s;
        const QString noProject = u"No project is chosen: an interpretation you run here is shown to you and not "
                                  u"saved. Choose or create a project to keep it."_s;
        const QString signedOut = u"You are signed out: an interpretation you run here is shown to you and not "
                                  u"saved. Sign in to keep it."_s;
        QVERIFY(signIn(u"ann@example.org"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        QVERIFY(m_service->canRun());
        QCOMPARE(m_service->readOnlyReason(), noProject);
        QVERIFY(m_lib->createProject(u"Sleep"_s));
        const QString annsProject = m_lib->projects->currentId();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->readOnlyReason(), QString(), TestWaits::SlowMs);
        m_lib->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
        stopServices();
        m_lib.reset();
        TestSupport::resetSettingsFile();
        configureModel(Dialect::OpenAi, u"m1"_s);
        m_vault->secrets.clear();
        m_dbDir = std::make_unique<QTemporaryDir>();

        QVERIFY(signIn(u"vic@example.org"_s) && m_lib->createProject(u"Vic's"_s));
        const QString vicsProject = m_lib->projects->currentId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        QCOMPARE(m_service->readOnlyReason(), QString());
        QSignalSpy state(m_service.get(), &AnalysisService::stateChanged);
        m_lib->projects->selectProject(annsProject);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        QVERIFY(!state.isEmpty());
        QCOMPARE(m_service->readOnlyReason(), told);
        QVERIFY(m_service->canRun());
        QCOMPARE(m_quickRequests, 0);
        m_lib->projects->selectProject(vicsProject);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->readOnlyReason(), QString(), TestWaits::SlowMs);
        m_lib->projects->selectProject(annsProject);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->readOnlyReason(), told, TestWaits::SlowMs);
        m_lib->auth->logout();
        QTRY_COMPARE_WITH_TIMEOUT(m_service->readOnlyReason(), signedOut, TestWaits::SlowMs);
        QVERIFY(m_service->canRun());
        QCOMPARE(m_quickRequests, 0);
    }

    // A live switch of the interface language reaches the reason the pane
    // shows: the service announces it again once the new catalogue is in,
    // as the window installs it when the language changes.
    void readOnlyReasonFollowsTheLanguage()
    {
        QVERIFY(signIn(u"ann@example.org"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString english = m_service->readOnlyReason();
        QVERIFY(english.startsWith(u"No project is chosen"_s));
        Translators translators;
        translators.install(u"en"_s);
        connect(m_settings.get(), &Settings::uiLanguageChanged, this,
            [&] { translators.install(m_settings->uiLanguage()); });
        QStringList announced;
        connect(
            m_service.get(), &AnalysisService::stateChanged, this, [&] { announced << m_service->readOnlyReason(); });

        m_settings->setUiLanguage(u"zh_CN"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), TestWaits::SlowMs);
        QVERIFY2(announced.last() != english, qPrintable(announced.last()));
        QVERIFY(announced.last().contains(u"项目"_s));
        m_settings->setUiLanguage(u"en"_s);
        QTRY_COMPARE_WITH_TIMEOUT(announced.last(), english, TestWaits::SlowMs);
    }

    void refusedSaveKeepsReadersResult()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString projectId = m_lib->projects->currentId();
        m_lib->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
        m_lib.reset();
        TestSupport::resetSettingsFile();
        configureModel(Dialect::OpenAi, u"m1"_s);
        m_vault->secrets.clear();
        m_dbDir = std::make_unique<QTemporaryDir>();
        QVERIFY(signIn(u"vic@example.org"_s));
        m_lib->projects->selectProject(projectId);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString annId = m_account->userByEmail(u"ann@example.org"_s).id;
        const QJsonObject annsQuick { { "oneLiner", "Ann's reading." } };
        m_lib->receiveInterpretation(
            m_paper->paperId(), AnalysisVocabulary::KindQuick, annId, annsQuick, u"2026-12-01T00:00:00Z"_s);
        Q_EMIT m_lib->sync->projectSynced(projectId);
        QCOMPARE(QJsonObject::fromVariantMap(m_service->quick()), annsQuick);
        QVERIFY(!m_service->quickIsMine());
        QVERIFY(m_service->quickSaved());
        QCOMPARE(m_service->quickAuthorEmail(), annId + u"@example.org"_s);

        // The pane said before the run that it would be shown and not
        // kept: the run did what it said, and its task is done, saying why
        // nothing was stored.
        m_service->generateQuick(true);
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        QCOMPARE(task(Tasks::Kind::QuickInterpret)->note, ViewerNotSaved);
        QCOMPARE(task(Tasks::Kind::QuickInterpret)->error, QString());
        QCOMPARE(m_service->status(), AnalysisService::Done);
        QVERIFY(m_service->quickIsMine());
        QVERIFY(!m_service->quickSaved());
        const QVariantMap mine = m_service->quick();
        QVERIFY(mine != annsQuick.toVariantMap());

        Q_EMIT m_lib->sync->projectSynced(projectId);
        QCOMPARE(m_service->quick(), mine);
        QVERIFY(m_service->quickIsMine());

        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QCOMPARE(stateOf(Tasks::Kind::DeepInterpret), Tasks::State::Succeeded);
        QCOMPARE(task(Tasks::Kind::DeepInterpret)->note, ViewerNotSaved);
        QCOMPARE(task(Tasks::Kind::DeepInterpret)->error, QString());
        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(!m_service->deepSaved());
        QVERIFY(m_service->moduleError(u"basics"_s).isEmpty());

        // Notes are not saved either: the note is not shown as kept, and the
        // refusal is said.
        QSignalSpy noteFailed(m_service.get(), &AnalysisService::noteFailed);
        m_service->saveNote(u"  Check the sample.  "_s, u"critique"_s);
        QCOMPARE(m_service->notes().size(), 0);
        QCOMPARE(noteFailed.size(), 1);
        QVERIFY(!noteFailed.first().first().toString().isEmpty());
        QVERIFY(m_lib->store->note(m_paper->paperId()).isEmpty());
    }

    // A viewer's results are only shown; once the owner makes them an
    // editor, the results still say why they were not kept, as it was when
    // they were made, while the reader is told nothing about not writing.
    void unsavedResultKeepsItsReasonAfterARoleChange()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString projectId = m_lib->projects->currentId();
        m_lib->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
        m_lib.reset();
        m_dbDir = std::make_unique<QTemporaryDir>();
        QVERIFY(signIn(u"vic@example.org"_s));
        m_lib->projects->selectProject(projectId);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick(true);
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QVERIFY(!m_service->readOnlyReason().isEmpty());
        QVERIFY(!m_service->quickSaved());
        QVERIFY(!m_service->deepSaved());
        QCOMPARE(m_service->quickUnsavedReason(), AnalysisService::ReadOnly);
        QCOMPARE(m_service->deepUnsavedReason(), AnalysisService::ReadOnly);

        m_account->setRole(projectId, m_lib->auth->userId(), u"editor"_s);
        m_lib->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->readOnlyReason().isEmpty(), TestWaits::SlowMs);
        QVERIFY(m_lib->store->canWrite());
        QVERIFY(m_service->hasQuick() && !m_service->quickSaved());
        QCOMPARE(m_service->quickUnsavedReason(), AnalysisService::ReadOnly);
        QCOMPARE(m_service->deepUnsavedReason(), AnalysisService::ReadOnly);

        // Regenerating keeps it now, and the reason goes with the result.
        m_service->generateQuick(true);
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QVERIFY(m_service->quickSaved());
        QCOMPARE(m_service->quickUnsavedReason(), AnalysisService::NotUnsaved);
        m_service->regenerateModule(u"basics"_s);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QTRY_VERIFY_WITH_TIMEOUT(m_service->deepSaved(), TestWaits::SlowMs);
        QCOMPARE(m_service->deepUnsavedReason(), AnalysisService::NotUnsaved);
        // The part rewritten took the whole close reading with it.
        QCOMPARE(stored(AnalysisVocabulary::KindDeep).value("modules"_L1).toObject().size(), 9);
    }

    void rewritingAPartOfAnUnsavedCloseReading_data()
    {
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<QStringList>("shownUnsaved");
        QTest::addColumn<QStringList>("storedAfter");
        QTest::newRow("none stored: all shown is kept")
            << u"none"_s << QStringList { u"method"_s } << QStringList { u"critique"_s, u"method"_s };
        QTest::newRow("a collaborator's stored: all shown is kept")
            << u"collaborator's"_s << QStringList { u"method"_s } << QStringList { u"critique"_s, u"method"_s };
        QTest::newRow("the reader's own stored: the part joins it")
            << u"own"_s << QStringList { u"basics"_s, u"method"_s } << QStringList { u"basics"_s, u"critique"_s };
    }

    // What the view says a rewrite keeps of a close reading the project did
    // not take: all that is shown; or, where the reader has one stored here
    // already, that one with the part, the parts shown and not stored let go.
    void rewritingAPartOfAnUnsavedCloseReading()
    {
        QFETCH(QString, storedBefore);
        QFETCH(QStringList, shownUnsaved);
        QFETCH(QStringList, storedAfter);
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        if (storedBefore == "own"_L1) {
            m_service->regenerateModule(u"basics"_s);
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
            QVERIFY(m_service->deepSaved());
        } else if (storedBefore == "collaborator's"_L1) {
            const QJsonObject bosDeep { { "modules",
                QJsonObject { { "basics", QJsonObject { { "summary", "Bo's." } } } } } };
            m_lib->receiveInterpretation(
                m_paper->paperId(), AnalysisVocabulary::KindDeep, u"bo"_s, bosDeep, u"2026-12-01T00:00:00Z"_s);
            Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
            QVERIFY(m_service->hasDeep() && !m_service->deepIsMine());
        }
        const bool ownStored = storedBefore == "own"_L1;
        QCOMPARE(m_service->hasOwnSavedDeep(), ownStored);

        {
            // Another program holds the library file: the part is shown, not stored.
            QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"holder"_s);
            holder.setDatabaseName(m_lib->db->filePath());
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            QVERIFY(hold.exec(u"BEGIN IMMEDIATE"_s));
            m_service->regenerateModule(u"method"_s);
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
            QVERIFY(hold.exec(u"ROLLBACK"_s));
        }
        QSqlDatabase::removeDatabase(u"holder"_s);
        QCOMPARE(stateOf(Tasks::Kind::DeepInterpret), Tasks::State::Failed);
        QVERIFY(!m_service->deepSaved());
        QCOMPARE(m_service->deepUnsavedReason(), AnalysisService::Refused);
        QVERIFY(m_service->readOnlyReason().isEmpty());
        QCOMPARE(m_service->hasOwnSavedDeep(), ownStored);
        QCOMPARE(m_service->deep().value(u"modules"_s).toMap().keys(), shownUnsaved);

        m_service->regenerateModule(u"critique"_s);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QVERIFY(m_service->deepSaved());
        QVERIFY(m_service->hasOwnSavedDeep());
        QCOMPARE(stored(AnalysisVocabulary::KindDeep).value("modules"_L1).toObject().keys(), storedAfter);
        QCOMPARE(m_service->deep().value(u"modules"_s).toMap().keys(), storedAfter);
    }

    void unsavedRunsSayWhy_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<Tasks::State>("state");
        QTest::addColumn<QString>("quickText");
        QTest::addColumn<QString>("deepText");
        QTest::addColumn<AnalysisService::UnsavedReason>("reason");
        const QString signedOut = u"Shown, not saved: you are signed out."_s;
        const QString noProject = u"Shown, not saved: no project is chosen."_s;
        QTest::newRow("signed out: done")
            << u"signed out"_s << Tasks::State::Succeeded << signedOut << signedOut << AnalysisService::SignedOut;
        QTest::newRow("no project: done")
            << u"no project"_s << Tasks::State::Succeeded << noProject << noProject << AnalysisService::NoProject;
        // The reader may write here and was told nothing: a save that does
        // not happen is a failure.
        QTest::newRow("expected save refused: failed")
            << u"refused"_s << Tasks::State::Failed << QuickSaveFailed << DeepSaveFailed << AnalysisService::Refused;
    }

    // A run that is only shown ends as its reader was told before it: done,
    // with the reason nothing was kept; only a save that was expected and
    // did not happen fails.
    void unsavedRunsSayWhy()
    {
        QFETCH(QString, reader);
        QFETCH(Tasks::State, state);
        QFETCH(QString, quickText);
        QFETCH(QString, deepText);
        QFETCH(AnalysisService::UnsavedReason, reason);
        QVERIFY(signIn(u"ann@example.org"_s));
        if (reader != "no project"_L1)
            QVERIFY(m_lib->createProject(u"Sleep"_s));
        if (reader == "signed out"_L1)
            m_lib->auth->logout();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        if (reader == "refused"_L1) {
            // Objects of another project under the ids these results take:
            // the sync engine drops the writes, so the store answers no.
            QVERIFY(m_lib->store->canWrite());
            for (const QString &kind : { AnalysisVocabulary::KindQuick, AnalysisVocabulary::KindDeep }) {
                const QString id = AnalysisIds::interpretationObjectId(
                    m_lib->projects->currentId(), m_paper->paperId(), kind, m_lib->auth->userId());
                m_lib->db->localUpsert(
                    u"elsewhere"_s, id, u"paper_analysis"_s, QJsonObject { { "x", 1 } }, false, u"u9"_s);
            }
        }

        m_service->generateQuick(true);
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(m_service->status(), AnalysisService::Done);
        QVERIFY(!m_service->quickSaved());
        const TaskRecord *quick = task(Tasks::Kind::QuickInterpret);
        QCOMPARE(quick->state, state);
        QCOMPARE(state == Tasks::State::Failed ? quick->error : quick->note, quickText);
        QCOMPARE(m_service->quickUnsavedReason(), reason);

        m_service->generateDeep();
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        QCOMPARE(m_service->deepDone(), 9);
        QVERIFY(!m_service->deepSaved());
        const TaskRecord *deep = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(deep->state, state);
        QCOMPARE(state == Tasks::State::Failed ? deep->error : deep->note, deepText);
        QCOMPARE(m_service->deepUnsavedReason(), reason);
    }

    // Stored results, history and notes come back after a restart of the
    // services, and a close reading cut by quitting resumes with only the
    // modules it still lacks once its paper's paragraphs are back.
    void restartKeepsResultsAndResumesCloseReading()
    {
        m_pauseMs = 120;
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString projectId = m_lib->projects->currentId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        m_service->generateQuick();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QCOMPARE(stateOf(Tasks::Kind::QuickInterpret), Tasks::State::Succeeded);
        const QVariantMap quick = m_service->quick();
        m_service->saveNote(u"  Check the sample size.  "_s, u"method"_s);
        m_service->saveNote(u"   "_s);
        QCOMPARE(m_service->notes().size(), 1);

        m_service->generateDeep();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->deepDone() >= 3, TestWaits::SlowMs);
        QVERIFY(m_service->deepRunning());
        QCOMPARE(m_tasks->interruptAll(), 1);
        const int landed = m_service->deepDone();
        QVERIFY(landed < 9);
        const QString paperId = m_paper->paperId();
        stopServices();
        m_lib.reset();
        m_paper = std::make_unique<PaperController>();

        // The next run of the program.
        m_pauseMs = 0;
        m_modules.clear();
        m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dbDir->filePath(u"library.db"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentId(), projectId, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_lib->store->canWrite(), TestWaits::SlowMs);
        startServices();
        QCOMPARE(m_tasks->pendingCount(), 1);
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QCOMPARE(m_paper->paperId(), paperId);
        QCOMPARE(m_service->quick(), quick);
        QVERIFY(m_service->quickSaved());
        QCOMPARE(m_service->status(), AnalysisService::Done);
        QVERIFY(!m_service->quickStale());
        QCOMPARE(m_service->notes().size(), 1);
        QCOMPARE(m_service->notes().first().toMap().value(u"text"_s).toString(), u"Check the sample size."_s);
        QCOMPARE(m_service->deepDone(), landed);
        if (m_paper->blockCount() == 0) {
            // Without paragraphs nothing can run: the pending close reading waits for them.
            QCOMPARE(m_tasks->pendingCount(), 1);
            QVERIFY(m_paper->applyStructuredBlocks(paperId, sleepPaper()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_tasks->pendingCount(), 0, TestWaits::SlowMs);
        QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
        const TaskRecord *resumed = task(Tasks::Kind::DeepInterpret);
        QCOMPARE(resumed->state, Tasks::State::Succeeded);
        QCOMPARE(resumed->total, 9 - landed);
        // A request the first run sent just before it quit can still reach
        // the stand-in after the restart; what counts is that the resumed
        // run asked for each missing module and for nothing that had landed.
        const QSet<QString> asked(m_modules.cbegin(), m_modules.cend());
        QCOMPARE(asked.size(), 9 - landed);
        QCOMPARE(m_service->deepDone(), 9);

        // An earlier version comes back, and the stale check follows the text sent.
        QVERIFY(!m_service->restoreQuick(0));
        // The resumed run made one version: the one before it is what the
        // first run had stored.
        QVERIFY(m_service->restoreDeep(0));
        QCOMPARE(m_service->deepDone(), landed);
        QVERIFY(!m_service->restoreDeep(5));
    }

    // The paragraphs change while the model reads them, for the quick
    // interpretation or for a close-reading module. Every citation of the
    // answer that lands leads to a paragraph shown that holds its quote;
    // one the paragraphs shown have lost is marked so, never shown checked.
    void interpretationLandingOnAChangedSplit_data()
    {
        QTest::addColumn<bool>("closeReading");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("problemBlock"); // where the exact quote is now
        QTest::addColumn<int>("importanceBlock"); // where the nearby quote is now; -1: lost
        for (const bool closeReading : { false, true }) {
            const char *what = closeReading ? "close-reading module" : "quick";
            QTest::addRow("%s, join", what) << closeReading << u"join"_s << 1 << 4;
            QTest::addRow("%s, split", what) << closeReading << u"split"_s << 12 << 4;
            QTest::addRow("%s, new segmentation", what) << closeReading << u"new segmentation"_s << 102 << -1;
        }
    }
    void interpretationLandingOnAChangedSplit()
    {
        QFETCH(bool, closeReading);
        QFETCH(QString, change);
        QFETCH(int, problemBlock);
        QFETCH(int, importanceBlock);
        // The module's contributions cite as the quick answer's statements do.
        const QString module = AnalysisVocabulary::ModuleContributions;
        const auto statement = [](const QString &source, const QString &quote) {
            QJsonObject contribution = claim(source, 2, quote);
            contribution.insert("type"_L1, "finding"_L1);
            return contribution;
        };
        const QJsonObject moduleAnswer = ModelAnswerComposer::withRequiredKeys(
            QJsonObject { { "contributions",
                QJsonArray { statement(u"author_claim"_s, ExactQuote), statement(u"experimental"_s, NearbyQuote),
                    statement(u"author_claim"_s, InventedQuote) } } },
            CloseReadingSchema::closeReadingSchema(module));
        m_respond = [&](const Request &r) {
            if (!closeReading)
                return toolStream(m_dialect, u"emit_interpretation"_s, citedQuickAnswer());
            if (moduleOf(r) != module)
                return composed(r);
            Response answer = toolStream(m_dialect, u"emit_section"_s, moduleAnswer);
            answer.heldAs = module;
            return answer;
        };
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        if (closeReading) {
            m_service->generateDeep();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(module), 1, TestWaits::SlowMs);
        } else {
            m_server->hold();
            m_service->generateQuick();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, TestWaits::SlowMs);
        }

        BlockListModel *rows = m_paper->blocks();
        if (change == "join"_L1) {
            QVERIFY(rows->mergeWithNext(0)); // paragraph 2 goes into 1
        } else if (change == "split"_L1) {
            // Paragraph 2 keeps its first words; its quote goes to a new 12.
            QVERIFY(rows->splitBlock(1, int(u"We find that "_s.size())));
        } else {
            // New numbers, and the paragraph of the nearby quote left out.
            BlockList blocks;
            for (Block b : sleepPaper()) {
                if (b.text.contains(NearbyQuote))
                    continue;
                b.id += 100;
                b.ord = b.id;
                blocks << b;
            }
            QVERIFY(m_paper->applyStructuredBlocks(m_paper->paperId(), blocks));
        }
        QJsonObject shown;
        QList<QJsonObject> statements;
        if (closeReading) {
            QVERIFY(m_server->releaseHeld(module));
            QVERIFY(waitForEnd(Tasks::Kind::DeepInterpret));
            shown = QJsonObject::fromVariantMap(m_service->module(module));
            QCOMPARE(stored(AnalysisVocabulary::KindDeep).value("modules"_L1).toObject().value(module).toObject(),
                shown);
            for (const QJsonValue &contribution : shown.value("contributions"_L1).toArray())
                statements << contribution.toObject();
        } else {
            m_server->release();
            QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
            QCOMPARE(m_service->status(), AnalysisService::Done);
            shown = QJsonObject::fromVariantMap(m_service->quick());
            QCOMPARE(stored(AnalysisVocabulary::KindQuick), shown);
            for (const char *key : { "problem", "importance", "method" })
                statements << shown.value(QLatin1StringView(key)).toObject();
        }
        QCOMPARE(statements.size(), 3);
        // Of the exact quote, the nearby one and the invented one.
        const auto citation = [&](int i) {
            return statements.at(i).value("evidence"_L1).toArray().first().toObject();
        };
        // Each verified citation leads to a paragraph shown that holds its quote, on its page.
        int verified = 0;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject item = citation(i);
            if (!item.value("verified"_L1).toBool())
                continue;
            ++verified;
            const int row = rows->rowForBlockId(item.value("blockId"_L1).toInt());
            QVERIFY2(row >= 0, qPrintable(QString::number(i)));
            QVERIFY(rows->blockAt(row)->text.contains(item.value("quote"_L1).toString()));
            QCOMPARE(item.value("page"_L1).toInt(), rows->blockAt(row)->page + 1);
        }
        QCOMPARE(citation(0).value("blockId"_L1).toInt(), problemBlock);
        QVERIFY(citation(0).value("verified"_L1).toBool());
        const QJsonObject importance = citation(1);
        QCOMPARE(importance.value("verified"_L1).toBool(), importanceBlock >= 0);
        if (importanceBlock >= 0) {
            QCOMPARE(importance.value("blockId"_L1).toInt(), importanceBlock);
        } else {
            // Found in the paragraphs the model read, lost with them: its
            // statement no longer stands as the authors'.
            QVERIFY(importance.value("paragraphsChanged"_L1).toBool());
            QVERIFY(statements.at(1).value("unsupported"_L1).toBool());
        }
        // The invented quote is the model's, not the paragraphs'.
        QVERIFY(!citation(2).value("verified"_L1).toBool());
        QVERIFY(!citation(2).contains("paragraphsChanged"_L1));
        QCOMPARE(shown.value("meta"_L1).toObject().value("evidenceVerified"_L1).toInt(), verified);
    }

    // One reader, two machines. While an interpretation runs on the desk,
    // the note she adds on the laptop arrives; then she adds a note on the
    // desk, or removes the one she had. The laptop's note is shown at once
    // and kept on the desk, on the server and on the laptop.
    void noteFromTheOtherMachineDuringARun_data()
    {
        QTest::addColumn<bool>("add"); // else the desk removes its first note
        QTest::addColumn<QStringList>("after");
        QTest::newRow("the desk adds a note") << true << QStringList { u"Desk"_s, u"Laptop"_s, u"Desk again"_s };
        QTest::newRow("the desk removes its note") << false << QStringList { u"Laptop"_s };
    }
    void noteFromTheOtherMachineDuringARun()
    {
        QFETCH(bool, add);
        QFETCH(QStringList, after);
        const auto texts = [](const QJsonArray &notes) {
            QStringList list;
            for (const QJsonValue &note : notes)
                list << note.toObject().value("text"_L1).toString();
            return list;
        };
        const auto noteTexts = [&](SignedInLibrary &lib, const QString &paperId) {
            return texts(lib.store->note(paperId).value("notes"_L1).toArray());
        };
        const auto shownTexts = [&] { return texts(QJsonArray::fromVariantList(m_service->notes())); };

        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        const QString projectId = m_lib->projects->currentId();
        startServices();
        QVERIFY(openPaper(m_first, sleepPaper()));
        const QString paperId = m_paper->paperId();
        m_service->saveNote(u"Desk"_s);
        QVERIFY(pushNow());
        QTemporaryDir laptopDir;
        auto laptop = secondMachine(
            *m_account, *m_browser, *m_vault, laptopDir.filePath(u"library.db"_s), u"ann@example.org"_s, projectId);
        QVERIFY(laptop);
        QVERIFY(laptop->syncOnce());
        QCOMPARE(noteTexts(*laptop, paperId), QStringList { u"Desk"_s });

        // The model holds its answer until the notes have gone both ways.
        m_server->hold();
        m_service->generateQuick();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, TestWaits::SlowMs);
        QJsonObject onLaptop = laptop->store->note(paperId);
        QJsonArray notes = onLaptop.value("notes"_L1).toArray();
        notes.append(QJsonObject { { "text", "Laptop" }, { "moduleId", "" },
            { "createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } });
        onLaptop.insert("notes"_L1, notes);
        QVERIFY(laptop->store->saveNote(paperId, onLaptop));
        QVERIFY(laptop->syncOnce());
        QVERIFY(m_lib->syncOnce());
        QCOMPARE(m_service->status(), AnalysisService::Running);
        QCOMPARE(shownTexts(), (QStringList { u"Desk"_s, u"Laptop"_s }));

        if (add)
            m_service->saveNote(u"Desk again"_s);
        else
            m_service->removeNote(0);
        QCOMPARE(shownTexts(), after);
        QVERIFY(pushNow());
        QVERIFY(laptop->syncOnce());
        m_server->release();
        QVERIFY(waitForEnd(Tasks::Kind::QuickInterpret));
        QVERIFY(m_service->hasQuick());

        QCOMPARE(shownTexts(), after);
        QCOMPARE(noteTexts(*m_lib, paperId), after);
        QCOMPARE(noteTexts(*laptop, paperId), after);
        const QJsonObject server
            = m_account->storedObject(projectId, AnalysisIds::noteObjectId(projectId, paperId, m_lib->auth->userId()));
        QCOMPARE(texts(decodePayload(server.value("data"_L1).toObject()).value("notes"_L1).toArray()), after);
        // Nothing was lost, so nothing is listed to restore.
        QCOMPARE(m_lib->db->setAsideEntries(projectId).size(), 0);
        QCOMPARE(laptop->db->setAsideEntries(projectId).size(), 0);
    }

    // Notes are trimmed, stored whole on every change, and bounds-checked.
    void notes()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        m_service->saveNote(u"Without a paper."_s);
        QVERIFY(m_service->notes().isEmpty());
        QVERIFY(openPaper(m_first, sleepPaper()));
        QSignalSpy changed(m_service.get(), &AnalysisService::notesChanged);
        m_service->saveNote(u" \n\t "_s, u"quick"_s);
        QCOMPARE(changed.size(), 0);
        m_service->saveNote(u"  Check the sample size.\n"_s, u"method"_s);
        m_service->saveNote(u"A free note."_s);
        QCOMPARE(changed.size(), 2);
        const auto storedNotes = [this] { return m_lib->store->note(m_paper->paperId()).value("notes"_L1).toArray(); };
        QCOMPARE(storedNotes().size(), 2);
        const QVariantMap first = m_service->notes().first().toMap();
        QCOMPARE(first.value(u"text"_s).toString(), u"Check the sample size."_s);
        QCOMPARE(first.value(u"moduleId"_s).toString(), u"method"_s);
        QVERIFY(QDateTime::fromString(first.value(u"createdAt"_s).toString(), Qt::ISODate).isValid());
        QCOMPARE(m_service->notes().last().toMap().value(u"moduleId"_s).toString(), QString());

        for (int index : { -1, 2 })
            m_service->removeNote(index);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(storedNotes().size(), 2);
        m_service->removeNote(0);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(storedNotes().size(), 1);
        QCOMPARE(storedNotes().first().toObject().value("text"_L1).toString(), u"A free note."_s);

        // Another paper has notes of its own.
        QVERIFY(openPaper(m_second, otherPaper()));
        QVERIFY(m_service->notes().isEmpty());
    }

    // What may not start, or may not be resumed.
    void refusals()
    {
        QVERIFY(signIn(u"ann@example.org"_s) && m_lib->createProject(u"Sleep"_s));
        startServices();
        m_service->generateQuick();
        QCOMPARE(m_service->status(), AnalysisService::Failed);
        QCOMPARE(m_service->lastError(), u"Open a paper and segment it first."_s);
        // A sync may land while the paper's paragraphs are on their way; it
        // is not a change of project.
        const auto storeSpeaks = connect(m_paper.get(), &PaperController::paperCacheReady, m_lib->store.get(),
            [store = m_lib->store.get()] { Q_EMIT store->changed(); });
        QVERIFY(openPaper(m_first, sleepPaper()));
        disconnect(storeSpeaks);
        QCOMPARE(m_service->status(), AnalysisService::Failed); // a paper change leaves the last failure alone
        m_settings->setModel(QString());
        QVERIFY(!m_service->canRun());
        m_service->generateDeep();
        QCOMPARE(m_service->lastError(), u"No model is configured for interpretations. Open Settings to pick one."_s);
        m_service->regenerateModule(u"basics"_s);
        QCOMPARE(m_tasks->model()->size(), 0);

        configureModel(Dialect::OpenAi, u"m1"_s);
        QVERIFY(m_service->canRun());
        // A batch run holding the paper makes Interpret do nothing visible.
        TaskSpec batch;
        batch.kind = Tasks::Kind::BatchInterpret;
        batch.group = u"batch"_s;
        const QString batchId = m_tasks->submit(batch);
        QVERIFY(!batchId.isEmpty());
        m_tasks->claim(batchId, u"quick_interpret|"_s + m_paper->paperId());
        m_tasks->claim(batchId, u"deep_interpret|"_s + m_paper->paperId());
        m_service->generateQuick(true);
        m_service->generateDeep(true);
        QCOMPARE(m_service->status(), AnalysisService::Failed);
        QVERIFY(!m_service->deepRunning());
        QCOMPARE(m_tasks->model()->size(), 1);
    }
};

QTEST_MAIN(TestAnalysisService)
#include "tst_analysisservice.moc"
