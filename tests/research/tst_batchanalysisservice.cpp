#include "accountserverstandin.h"
#include "analysis/analysisids.h"
#include "analysis/analysislistmodel.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/closereadingprompts.h"
#include "analysis/interpretationjob.h"
#include "core/paperid.h"
#include "library/librarymodel.h"
#include "modelanswercomposer.h"
#include "modelstandincase.h"
#include "paper/blockcache.h"
#include "pdffixtures.h"
#include "research/batchanalysisservice.h"
#include "research/papersource.h"
#include "sharing/filesyncservice.h"
#include "sharing/payloadcodec.h"
#include "signedinlibrary.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"
#include "translationstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Response = LoopbackHttpServer::Response;
using TranslationStandIn::Dialect;
namespace Vocabulary = AnalysisVocabulary;

namespace {

const QString StoreRefusal = u"The result could not be stored in this project."_s;
const QString Paused = u"Paused: the run goes on when its project is open again."_s;

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A chat-completions stream whose one tool call carries the answer, with
// the keys the offered form requires that the test does not look at.
Response toolAnswer(
    const LoopbackHttpServer::Request &request, const QString &tool, const QJsonObject &input, int pauseMs = 0)
{
    return TranslationStandIn::toolStream(TranslationStandIn::Dialect::OpenAi, tool,
        ModelAnswerComposer::withRequiredKeys(input, TranslationStandIn::offeredSchema(request)), pauseMs);
}

Response refusal(const QString &message)
{
    return Response::json(400, compact(QJsonObject { { "error", QJsonObject { { "message", message } } } }));
}

QString fakePaperId(char digit)
{
    return QString(64, QLatin1Char(digit));
}

// Enough plain paragraphs to be worth a call.
BlockList paragraphs(const QString &firstText)
{
    BlockList blocks;
    for (int i = 0; i < 8; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.page = i / 4;
        b.text = i == 0 ? firstText
                        : u"Paragraph %1 describes the sample, the tasks and the measures in enough detail."_s.arg(i);
        b.bbox = QRectF(72, 72 + 20 * i, 400, 18);
        blocks << b;
    }
    return blocks;
}

void writeCache(const QString &paperId, const QString &firstText)
{
    BlockCache cache;
    cache.switchTo(paperId);
    cache.setBlocks(paragraphs(firstText));
    cache.flush();
}

QJsonObject modulesFrom(const QStringList &ids, const QString &summary)
{
    QJsonObject modules;
    for (const QString &id : ids)
        modules.insert(id, QJsonObject { { "summary", summary } });
    return modules;
}

QJsonObject storedCloseReading(const QJsonObject &modules)
{
    return QJsonObject { { "modules", modules },
        { "meta", QJsonObject { { "model", "m-old" }, { "modulesTotal", 9 } } } };
}

// One request as the stand-in saw it.
struct Call
{
    QString tool;
    QString module; // close-reading calls only
    QString user;
};

} // namespace

class TestBatchAnalysisService : public QObject, public ModelStandInCase
{
    Q_OBJECT

    std::unique_ptr<AccountServerStandIn> m_account;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<QTemporaryDir> m_dbDir;
    std::unique_ptr<SignedInLibrary> m_lib;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<FileSyncService> m_files;
    std::unique_ptr<PaperSource> m_source;
    std::unique_ptr<AnalysisListModel> m_list;
    std::unique_ptr<TaskManager> m_tasks;
    std::unique_ptr<BatchAnalysisService> m_batch;
    QList<Call> m_calls;
    QStringList m_failingModules;
    QStringList m_stallingModules;
    // Called as each close-reading call arrives.
    std::function<void()> m_onModuleCall;
    int m_projectNumber = 0;

    Response answer(const LoopbackHttpServer::Request &request)
    {
        const QJsonObject body = TranslationStandIn::body(request);
        const QString tool = body.value("tools"_L1)
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value("function"_L1)
                                 .toObject()
                                 .value("name"_L1)
                                 .toString();
        const QString user = TranslationStandIn::userText(request);
        const QString system = TranslationStandIn::systemText(request);
        Call call { tool, QString(), user };
        for (const QString &id : Vocabulary::deepModuleIds()) {
            if (system.contains(CloseReadingPrompts::closeReadingInstruction(id)))
                call.module = id;
        }
        // A refused call is tried once more without tools; only first tries count.
        if (!tool.isEmpty())
            m_calls << call;
        if (!call.module.isEmpty() && m_onModuleCall)
            m_onModuleCall();
        if (user.contains("[stall]"_L1))
            return Response::stall();
        if (user.contains("[refuse]"_L1))
            return refusal(u"The provider turned down this paper"_s);
        const int pause = user.contains("[slow]"_L1) ? 700 : 0;
        if (!call.module.isEmpty()) {
            if (m_failingModules.contains(call.module))
                return refusal(u"The provider turned down "_s + call.module);
            if (m_stallingModules.contains(call.module))
                return Response::stall();
            return toolAnswer(request, tool, QJsonObject { { "summary", call.module + u" fresh"_s } }, pause);
        }
        QJsonObject digest { { "oneLiner", u"A paper on sleep."_s },
            { "relevance", QJsonObject { { "level", "high" }, { "reason", "on topic" } } },
            { "advice", QJsonObject { { "code", "read_full" }, { "reason", "central" } } } };
        if (user.contains("[thin]"_L1)) {
            digest.insert("insufficient", true);
            digest.insert("insufficientReason", u"Only the abstract."_s);
        }
        return toolAnswer(request, tool, digest, pause);
    }

    QStringList calledModules() const
    {
        QStringList modules;
        for (const Call &c : m_calls) {
            if (!c.module.isEmpty())
                modules << c.module;
        }
        return modules;
    }

    int quickCalls() const
    {
        return int(std::count_if(
            m_calls.cbegin(), m_calls.cend(), [](const Call &c) { return c.tool == "emit_interpretation"_L1; }));
    }

    QString projectId() const { return m_lib->projects->currentId(); }

    // Object ids are unique across the whole store, so each case's items get
    // ids of their own.
    QString id(const QString &name) const { return name + u'-' + QString::number(m_projectNumber); }

    bool newProject()
    {
        const QString before = projectId();
        m_lib->projects->createProject(u"Project %1"_s.arg(++m_projectNumber), QString());
        return QTest::qWaitFor(
            [&] { return !projectId().isEmpty() && projectId() != before && m_lib->projects->canWrite(); },
            TestWaits::SlowMs);
    }

    void addItem(const QString &itemId, const QString &paperId, const QString &title, const QString &localPath = {})
    {
        m_lib->db->localUpsert(projectId(), itemId, u"item"_s,
            QJsonObject { { "paperId", paperId }, { "title", title }, { "localPath", localPath } }, false,
            m_lib->auth->userId());
    }

    // A cached paper with an item of its own.
    QString addCachedItem(const QString &itemId, char digit, const QString &title)
    {
        const QString paperId = fakePaperId(digit);
        writeCache(paperId, u"Sleep and memory consolidation in adults."_s);
        addItem(itemId, paperId, title);
        return paperId;
    }

    // A split another member shared, as the pull stores it.
    void share(const QString &paperId, const QString &author)
    {
        const BlockList blocks = paragraphs(u"Shared split of the paper by "_s + author + u'.');
        const QString updatedAt = u"2026-12-01T00:00:00Z"_s;
        const QJsonObject payload { { "paperId", paperId }, { "blocks", BlockCache::blocksToJson(blocks) } };
        const QString objectId = u"split-"_s + paperId.left(8);
        m_lib->db->localUpsert(projectId(), objectId, u"paper_data"_s,
            QJsonObject { { "paperId", paperId }, { "kind", "blocks" }, { "author", author },
                { "authorEmail", author + u"@example.org"_s }, { "codec", "zlib-b64" }, { "n", blocks.size() },
                { "payload", encodePayload(payload) }, { "updatedAt", updatedAt } },
            false, author);
        PaperDataIndexRow row;
        row.objectId = objectId;
        row.projectId = projectId();
        row.paperId = paperId;
        row.kind = u"blocks"_s;
        row.author = author;
        row.authorEmail = author + u"@example.org"_s;
        row.n = int(blocks.size());
        row.updatedAt = updatedAt;
        m_lib->db->indexPaperData(row);
    }

    void saveOwn(const QString &paperId, const QString &kind, const QJsonObject &result, const QString &status)
    {
        QVERIFY(m_lib->store->saveInterpretation(paperId, kind, result, u"m-old"_s, u"h"_s, status, QString(), u"T"_s));
    }

    void makeService()
    {
        m_tasks = std::make_unique<TaskManager>(m_settings.get());
        m_batch = std::make_unique<BatchAnalysisService>(
            m_settings.get(), m_lib->store.get(), m_lib->profile.get(), m_source.get(), m_list.get());
        m_batch->setTasks(m_tasks.get());
        // As start-up wires it: the last run's work waits for the reader's
        // answer, and work left pending is offered again in another project.
        m_tasks->holdPendingForAnswer();
        connect(
            m_lib->projects.get(), &ProjectController::currentChanged, m_tasks.get(), &TaskManager::offerPendingAgain);
    }

    // A new project in which the server then gives the reader this role.
    QString projectWithRole(const QString &role)
    {
        const QString ann = m_lib->auth->userId();
        if (!newProject())
            return {};
        const QString project = projectId();
        m_account->setRole(project, ann, role);
        m_lib->projects->refresh();
        if (!QTest::qWaitFor([&] { return m_lib->projects->currentRole() == role; }, TestWaits::SlowMs))
            return {};
        return project;
    }

    bool storedIn(const QString &project, const QString &paperId, const QString &kind) const
    {
        SyncObject object;
        return m_lib->db->getObject(
                   project, AnalysisIds::interpretationObjectId(project, paperId, kind, m_lib->auth->userId()), object)
            && !object.deleted;
    }

    // One slot for work, taken by another task: a batch task submitted now
    // waits. Returns that task's id.
    QString occupyTheOnlySlot()
    {
        m_settings->setAnalysisConcurrency(1);
        TaskSpec other;
        other.kind = Tasks::Kind::Other;
        other.title = u"Something else"_s;
        return m_tasks->submit(other, [] {});
    }

    // The batch task's record in the queue (the newest batch task).
    const TaskRecord *batchTask() const
    {
        for (int i = 0; i < m_tasks->model()->size(); ++i) {
            const TaskRecord &r = m_tasks->model()->record(i);
            if (r.spec.kind == Tasks::Kind::BatchInterpret || r.spec.kind == Tasks::Kind::BatchCloseRead)
                return &r;
        }
        return nullptr;
    }

    // Each row's state and error as the library pane shows them, item id first.
    QHash<QString, QStringList> listRows()
    {
        m_list->reload();
        QHash<QString, QStringList> rows;
        for (int i = 0; i < m_list->rowCount(); ++i) {
            const QModelIndex index = m_list->index(i);
            rows.insert(index.data(AnalysisListModel::ItemIdRole).toString(),
                { index.data(AnalysisListModel::AnalysisStateRole).toString(),
                    index.data(AnalysisListModel::ErrorRole).toString() });
        }
        return rows;
    }

    bool waitFinished(QSignalSpy &finished, int count = 1)
    {
        return QTest::qWaitFor([&] { return finished.size() >= count; }, TestWaits::SlowMs);
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void mixedItems();
    void startPending();
    void alreadyDone_data();
    void alreadyDone();
    void closeReading_data();
    void closeReading();
    void closeReadingStatusLines();
    void countsOfARunOverAFilterAgree();
    void startsMergeWhileWaiting();
    void cancelledFromTaskListWhileWaiting();
    void cancel_data();
    void cancel();
    void projectSwitch_data();
    void projectSwitch();
    void pausedRunCountsWhatItMade_data();
    void pausedRunCountsWhatItMade();
    void returnAndStartAgain();
    void refusalFollowsTheRole();
    void finishedRunStaysWithItsProject();
    void lateAnswers_data();
    void lateAnswers();
    void refusedStore_data();
    void refusedStore();
    void laterSaveHoldsEveryModule();
    void paperHeldBySingleRun_data();
    void paperHeldBySingleRun();
    void resumeAfterRestart();
    void cutShortRunWaitsForTheAnswer_data();
    void cutShortRunWaitsForTheAnswer();
    void closeReadingKeptAsModulesLand();
    void cannotRun();
};

void TestBatchAnalysisService::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<QList<Block>>();
    QVERIFY(writePapers(u"local.pdf"_s, 2, 1));
    QVERIFY(startCase([this](const LoopbackHttpServer::Request &request) { return answer(request); }));
    configureModel(Dialect::OpenAi, u"m-test"_s);
    QVERIFY(m_settings->isConfigured());

    m_account = std::make_unique<AccountServerStandIn>();
    QVERIFY(m_account->listen());
    m_browser = std::make_unique<BrowserStandIn>(m_account.get());
    m_dbDir = std::make_unique<QTemporaryDir>();
    m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dbDir->filePath(u"library.db"_s));
    QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
    m_library = std::make_unique<LibraryModel>(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
    m_files = std::make_unique<FileSyncService>(
        m_lib->api.get(), m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
    m_source = std::make_unique<PaperSource>(m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_files.get());
    m_list = std::make_unique<AnalysisListModel>(
        m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_lib->store.get());
}

void TestBatchAnalysisService::init()
{
    QDir(BlockCache().directory()).removeRecursively();
    // The queue writes its pending file as work changes: each case starts
    // without what the previous one left running.
    TaskStore::remove();
    m_calls.clear();
    m_failingModules.clear();
    m_stallingModules.clear();
    m_onModuleCall = {};
    m_settings->setAnalysisConcurrency(2);
    QVERIFY(newProject());
    makeService();
}

void TestBatchAnalysisService::cleanup()
{
    m_batch.reset();
    m_tasks.reset();
}

void TestBatchAnalysisService::cleanupTestCase()
{
    m_list.reset();
    m_source.reset();
    m_files.reset();
    m_library.reset();
    m_lib.reset();
    m_browser.reset();
    m_account.reset();
    stopCase();
}

// One batch over five kinds of library item: three are interpreted through
// the stand-in, two fail with the paper source's reasons, and a second run
// finds everything done without calling the model.
void TestBatchAnalysisService::mixedItems()
{
    const QString cached = addCachedItem(id(u"i-cached"_s), 'a', u"Cached paper"_s);
    const QString shared = fakePaperId('b');
    addItem(id(u"i-shared"_s), shared, u"Shared paper"_s);
    share(shared, u"bob"_s);
    const QString local = paperIdForFile(m_first);
    addItem(id(u"i-local"_s), local, u"Local paper"_s, QUrl::fromLocalFile(m_first).toString());
    addItem(id(u"i-nopdf"_s), fakePaperId('c'), u"Paper without PDF"_s);
    const QString scanPath = m_dir.filePath(u"scan.pdf"_s);
    QVERIFY(PdfFixtures::writeTextPdf(scanPath, { PdfFixtures::Page(), PdfFixtures::Page() }));
    addItem(id(u"i-scan"_s), paperIdForFile(scanPath), u"Scanned paper"_s, scanPath);
    const QStringList items { id(u"i-cached"_s), id(u"i-shared"_s), id(u"i-local"_s), id(u"i-nopdf"_s),
        id(u"i-scan"_s) };

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    QStringList statuses;
    connect(m_batch.get(), &BatchAnalysisService::statusChanged, this, [&] { statuses << m_batch->status(); });
    m_batch->startItems(items);
    QCOMPARE(m_batch->status(), u"Queued…"_s);
    QVERIFY(batchTask());
    QCOMPARE(batchTask()->spec.title, u"Interpret the library"_s);
    QCOMPARE(batchTask()->spec.exclusiveKey, u"batch_interpret|"_s + projectId());
    QVERIFY(waitFinished(finished));

    QCOMPARE(finished.first(), (QVariantList { 3, 2, 0 }));
    QCOMPARE(m_batch->status(), u"3 interpreted, 2 failed, 0 already done."_s);
    QVERIFY(!m_batch->isBusy());
    QCOMPARE(m_batch->failedItems(), (QStringList { id(u"i-nopdf"_s), id(u"i-scan"_s) }));
    QCOMPARE(m_batch->errorFor(id(u"i-nopdf"_s)), u"This paper's PDF isn't available yet."_s);
    QCOMPARE(m_batch->errorFor(id(u"i-scan"_s)),
        u"Nothing could be extracted from this PDF — it may be a scan with no text layer."_s);
    QCOMPARE(m_batch->errorFor(id(u"i-cached"_s)), QString());
    QCOMPARE(quickCalls(), 3);

    for (const QString &paperId : { cached, shared, local }) {
        const AnalysisRecord r = m_lib->store->interpretation(paperId, Vocabulary::KindQuick);
        QVERIFY2(r.valid && r.mine, qPrintable(paperId));
        QCOMPARE(r.status, u"ok"_s);
        QCOMPARE(r.model, u"m-test"_s);
        QCOMPARE(r.result.value("oneLiner"_L1).toString(), u"A paper on sleep."_s);
        QCOMPARE(r.inputHash.size(), 16);
    }
    QCOMPARE(m_lib->store->interpretation(shared, Vocabulary::KindQuick).title, u"Shared paper"_s);

    // The list shows the stored interpretations and the run's failures with their reasons.
    const QHash<QString, QStringList> rows = listRows();
    QCOMPARE(rows.value(id(u"i-cached"_s)), (QStringList { u"done"_s, QString() }));
    QCOMPARE(rows.value(id(u"i-shared"_s)), (QStringList { u"done"_s, QString() }));
    QCOMPARE(rows.value(id(u"i-local"_s)), (QStringList { u"done"_s, QString() }));
    QCOMPARE(rows.value(id(u"i-nopdf"_s)), (QStringList { u"failed"_s, u"This paper's PDF isn't available yet."_s }));
    QCOMPARE(rows.value(id(u"i-scan"_s)).first(), u"failed"_s);

    const TaskRecord *task = batchTask();
    QVERIFY(task);
    QCOMPARE(task->state, Tasks::State::Failed);
    QCOMPARE(task->error, u"2 of 5 could not be interpreted."_s);
    QCOMPARE(task->done, 5);
    QCOMPARE(task->note, u"3 interpreted, 2 failed, 0 already done."_s);
    // The slow steps of preparing showed in the status line.
    QVERIFY(statuses.contains(u"fetching the PDF"_s));
    QVERIFY(statuses.contains(u"reading the PDF"_s));
    QVERIFY(statuses.contains(u"Interpreting Local paper…"_s));

    // A retry runs only the failures, which fail again.
    m_batch->retryFailed();
    QVERIFY(waitFinished(finished, 2));
    QCOMPARE(finished.at(1), (QVariantList { 0, 2, 0 }));
    QCOMPARE(m_batch->total(), 2);
    QCOMPARE(quickCalls(), 3);

    // A second run pays for nothing.
    m_calls.clear();
    m_batch->startItems(items.mid(0, 3));
    QVERIFY(waitFinished(finished, 3));
    QCOMPARE(finished.at(2), (QVariantList { 0, 0, 3 }));
    QCOMPARE(m_batch->status(), u"0 interpreted, 0 failed, 3 already done."_s);
    QCOMPARE(m_calls.size(), 0);
    QCOMPARE(m_batch->failedItems(), QStringList());
}

// The pane's main button: the papers nothing has been made of, those with a
// PDF only; with none left it starts nothing and leaves the status alone.
void TestBatchAnalysisService::startPending()
{
    const QString fresh = addCachedItem(id(u"fresh"_s), 'a', u"Fresh"_s);
    const QString old = addCachedItem(id(u"old"_s), 'b', u"Old"_s);
    saveOwn(old, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    addItem(id(u"nofile"_s), QString(), u"No file"_s);
    m_list->reload();
    QCOMPARE(m_list->pendingCount(), 2);

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startPending();
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
    QCOMPARE(m_batch->total(), 1);
    QVERIFY(m_lib->store->interpretation(fresh, Vocabulary::KindQuick).valid);

    m_list->reload();
    const int tasks = m_tasks->model()->size();
    m_batch->startPending();
    QCOMPARE(m_tasks->model()->size(), tasks);
    QCOMPARE(m_batch->status(), u"1 interpreted, 0 failed, 0 already done."_s);
    QVERIFY(!m_batch->isBusy());
}

void TestBatchAnalysisService::alreadyDone_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("stored"); // what the project holds before the run
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariantList>("counts"); // done, failed, skipped
    QTest::addColumn<int>("quickCalls");
    QTest::addColumn<int>("moduleCalls");

    // Another member's interpretation is his: she gets one of her own.
    QTest::newRow("collaborator's quick: her own made")
        << false << false << u"collaborator quick"_s << u"P"_s << QVariantList { 1, 0, 0 } << 1 << 0;
    QTest::newRow("collaborator's quick, forced: interpreted")
        << false << true << u"collaborator quick"_s << u"P"_s << QVariantList { 1, 0, 0 } << 1 << 0;
    QTest::newRow("fresh quick comes back insufficient: done")
        << false << false << QString() << u"P [thin]"_s << QVariantList { 1, 0, 0 } << 1 << 0;
    QTest::newRow("close reading of all nine stored: skipped")
        << true << false << u"own nine modules"_s << u"P"_s << QVariantList { 0, 0, 1 } << 0 << 0;
    QTest::newRow("collaborator's nine modules: her own, quick first")
        << true << false << u"collaborator nine modules"_s << u"P"_s << QVariantList { 1, 0, 0 } << 1 << 9;
    QTest::newRow("close reading over an insufficient quick, forced: skipped")
        << true << true << u"insufficient quick"_s << u"P"_s << QVariantList { 0, 0, 1 } << 0 << 0;
    QTest::newRow("close reading whose first quick comes back insufficient: done")
        << true << false << QString() << u"P [thin]"_s << QVariantList { 1, 0, 0 } << 1 << 0;
    QTest::newRow("close reading without a quick: quick first, then nine")
        << true << false << QString() << u"P"_s << QVariantList { 1, 0, 0 } << 1 << 9;
}

void TestBatchAnalysisService::alreadyDone()
{
    QFETCH(bool, deep);
    QFETCH(bool, force);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    QFETCH(QVariantList, counts);
    QFETCH(int, quickCalls);
    QFETCH(int, moduleCalls);

    const QString paperId = addCachedItem(id(u"item"_s), 'd', title);
    const QJsonObject quick { { "oneLiner", "Stored." } };
    if (stored == "collaborator quick"_L1)
        m_lib->receiveInterpretation(paperId, Vocabulary::KindQuick, u"vic"_s, quick, u"2026-12-01T00:00:00Z"_s);
    else if (stored == "collaborator nine modules"_L1)
        m_lib->receiveInterpretation(paperId, Vocabulary::KindDeep, u"vic"_s,
            storedCloseReading(modulesFrom(Vocabulary::deepModuleIds(), u"old"_s)), u"2026-12-01T00:00:00Z"_s);
    else if (stored == "own nine modules"_L1) {
        saveOwn(paperId, Vocabulary::KindQuick, quick, u"ok"_s);
        saveOwn(paperId, Vocabulary::KindDeep, storedCloseReading(modulesFrom(Vocabulary::deepModuleIds(), u"old"_s)),
            u"ok"_s);
    } else if (stored == "insufficient quick"_L1)
        saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "insufficient", true } }, u"insufficient"_s);

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    if (deep)
        m_batch->startDeepItems({ id(u"item"_s) }, force);
    else
        m_batch->startItems({ id(u"item"_s) }, force);
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), counts);
    QCOMPARE(this->quickCalls(), quickCalls);
    QCOMPARE(calledModules().size(), moduleCalls);
    if (title.contains("[thin]"_L1)) {
        const AnalysisRecord r = m_lib->store->interpretation(paperId, Vocabulary::KindQuick);
        QCOMPARE(r.status, u"insufficient"_s);
        QVERIFY(!m_lib->store->interpretation(paperId, Vocabulary::KindDeep).valid);
    }
    if (moduleCalls == 9) {
        const AnalysisRecord r = m_lib->store->ownInterpretation(m_lib->store->context(paperId), Vocabulary::KindDeep);
        QCOMPARE(r.result.value("modules"_L1).toObject().keys().size(), 9);
        for (const QString &module : Vocabulary::deepModuleIds())
            QCOMPARE(r.result.value("modules"_L1).toObject().value(module).toObject().value("summary"_L1).toString(),
                module + u" fresh"_s);
        QCOMPARE(r.result.value("meta"_L1).toObject().value("modulesTotal"_L1).toInt(), 9);
        QCOMPARE(r.result.value("meta"_L1).toObject().value("model"_L1).toString(), u"m-test"_s);
        QCOMPARE(m_batch->status(), u"1 close-read, 0 failed, 0 left as they were."_s);
    }
}

void TestBatchAnalysisService::closeReading_data()
{
    const QStringList all = Vocabulary::deepModuleIds();
    QTest::addColumn<QStringList>("storedModules");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QString>("itemError"); // empty: done
    QTest::addColumn<QStringList>("freshAfter"); // modules holding a fresh result afterwards
    QTest::addColumn<int>("storedAfter"); // modules stored afterwards; -1: nothing stored by the run

    QTest::newRow("six stored: only the three missing, in module order")
        << all.mid(0, 6) << false << QStringList() << all.mid(6) << QString() << all.mid(6) << 9;
    QTest::newRow("forced: all nine, every one replaced")
        << all.mid(0, 6) << true << QStringList() << all << QString() << all << 9;
    QStringList allButCritique = all;
    allButCritique.removeAll(u"critique"_s);
    QTest::newRow("forced with a failure: the stored module stays")
        << all.mid(0, 6) << true << QStringList { u"critique"_s } << all << u"The provider turned down critique"_s
        << allButCritique << 9;
    QTest::newRow("a missing module fails: partial stored, that module's error")
        << all.mid(0, 6) << false << QStringList { u"repro"_s } << all.mid(6) << u"The provider turned down repro"_s
        << QStringList { u"limitations"_s, u"followups"_s } << 8;
    QTest::newRow("every module fails: nothing stored, the first error")
        << QStringList() << false << all << all << u"The provider turned down basics"_s << QStringList() << -1;
}

void TestBatchAnalysisService::closeReading()
{
    QFETCH(QStringList, storedModules);
    QFETCH(bool, force);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, requested);
    QFETCH(QString, itemError);
    QFETCH(QStringList, freshAfter);
    QFETCH(int, storedAfter);

    m_failingModules = failing;
    // One module at a time, so the order of the requests is the order asked for.
    m_settings->setAnalysisConcurrency(1);
    const QString paperId = addCachedItem(id(u"item"_s), 'e', u"Close paper"_s);
    saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    if (!storedModules.isEmpty())
        saveOwn(paperId, Vocabulary::KindDeep, storedCloseReading(modulesFrom(storedModules, u"old"_s)), u"ok"_s);
    const QString before = m_lib->store->interpretation(paperId, Vocabulary::KindDeep).updatedAt;

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startDeepItems({ id(u"item"_s) }, force);
    QVERIFY(waitFinished(finished));
    QCOMPARE(quickCalls(), 0);
    QCOMPARE(calledModules(), requested);
    const QString error = m_batch->errorFor(id(u"item"_s));
    if (itemError.isEmpty())
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(itemError), qPrintable(error));
    QCOMPARE(finished.first(), (itemError.isEmpty() ? QVariantList { 1, 0, 0 } : QVariantList { 0, 1, 0 }));

    const AnalysisRecord after = m_lib->store->interpretation(paperId, Vocabulary::KindDeep);
    if (storedAfter < 0) {
        QCOMPARE(after.valid, !storedModules.isEmpty());
        QCOMPARE(after.updatedAt, before);
        return;
    }
    const QJsonObject modules = after.result.value("modules"_L1).toObject();
    QCOMPARE(modules.size(), storedAfter);
    for (auto it = modules.constBegin(); it != modules.constEnd(); ++it) {
        const QString summary = it.value().toObject().value("summary"_L1).toString();
        QCOMPARE(summary, freshAfter.contains(it.key()) ? it.key() + u" fresh"_s : u"old"_s);
    }
}

// The status line numbers the module being started by the modules held, so
// two started together and a module started after a failure repeat a number.
void TestBatchAnalysisService::closeReadingStatusLines()
{
    m_failingModules = { u"basics"_s };
    m_settings->setAnalysisConcurrency(2);
    const QString paperId = addCachedItem(id(u"item"_s), 'f', u"Close paper"_s);
    saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    QStringList lines;
    QList<int> partsDone;
    connect(m_batch.get(), &BatchAnalysisService::statusChanged, this, [&] {
        lines << m_batch->status();
        partsDone << m_batch->deepPartsDone();
    });
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startDeepItems({ id(u"item"_s) });
    QVERIFY(waitFinished(finished));
    const QStringList moduleLines = lines.filter(u"Close paper ("_s);
    QCOMPARE(moduleLines.size(), 9);
    QCOMPARE(moduleLines.at(0), u"What this paper is — Close paper (1/9)"_s);
    QCOMPARE(moduleLines.at(1), u"Background & terminology — Close paper (1/9)"_s);
    // Whichever of the two answered first, the third module starts at 1 or 2 held.
    QVERIFY(moduleLines.at(2).endsWith(u"(1/9)"_s) || moduleLines.at(2).endsWith(u"(2/9)"_s));
    QVERIFY(moduleLines.last().endsWith(u"(8/9)"_s) || moduleLines.last().endsWith(u"(7/9)"_s));
    QCOMPARE(m_batch->deepPartsTotal(), 9);
    QCOMPARE(m_batch->deepPartsDone(), 0);
    QVERIFY(m_batch->errorFor(id(u"item"_s)).contains(u"The provider turned down basics"_s));
    QCOMPARE(m_batch->status(), u"0 close-read, 1 failed, 0 left as they were."_s);
    QCOMPARE(batchTask()->error, u"1 of 1 could not be close-read."_s);
    QCOMPARE(batchTask()->spec.title, u"Close-read the library"_s);
}

// Starts made while the batch task waits for a slot join the first one.
// A close-reading run over what the filters show, which holds a paper
// already close-read: the menu's count (the papers the run covers), the run's
// total, the rows' marks and the library's counts name the same papers at the
// run's start, in its middle and at its end.
void TestBatchAnalysisService::countsOfARunOverAFilterAgree()
{
    const QString fresh = addCachedItem(id(u"fresh"_s), 'a', u"Fresh"_s);
    const QString read = addCachedItem(id(u"read"_s), 'b', u"Interpreted"_s);
    saveOwn(read, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    const QString closeRead = addCachedItem(id(u"closeread"_s), 'c', u"Close-read"_s);
    saveOwn(closeRead, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    saveOwn(closeRead, Vocabulary::KindDeep, storedCloseReading(modulesFrom(Vocabulary::deepModuleIds(), u"old"_s)),
        u"ok"_s);
    // Set aside, so hidden by the filters.
    addCachedItem(id(u"aside"_s), 'd', u"Aside"_s);
    m_list->reload();
    m_list->applyExcluded({ id(u"aside"_s) }, true);
    QCOMPARE(m_list->visibleItemIds().size(), 3);

    struct Reading
    {
        int menu = -1, total = 0, handled = 0, interpreted = 0, notRead = 0, closeRead = 0;
        QStringList marks; // of fresh, read, close-read, in that order
    };
    const auto readNow = [&] {
        const QHash<QString, QStringList> rows = listRows();
        Reading r;
        r.menu = int(m_list->deepPendingAmong(m_list->visibleItemIds()).size());
        r.total = m_batch->total();
        r.handled = m_batch->done() + m_batch->failed() + m_batch->skipped();
        r.interpreted = m_list->interpretedCount();
        r.notRead = m_list->pendingCount();
        r.closeRead = m_list->deepDoneCount();
        for (const QString &item : { id(u"fresh"_s), id(u"read"_s), id(u"closeread"_s) })
            r.marks << rows.value(item).value(0);
        return r;
    };
    const Reading before = readNow();
    QCOMPARE(before.menu, 2);
    QCOMPARE(before.interpreted, 2);
    QCOMPARE(before.notRead, 1);
    QCOMPARE(before.closeRead, 1);

    Reading start, middle;
    connect(m_batch.get(), &BatchAnalysisService::progressChanged, this, [&] {
        if (start.menu < 0 && m_batch->isBusy())
            start = readNow();
        if (middle.menu < 0 && m_batch->done() == 1)
            middle = readNow();
    });
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startDeepItems(m_list->deepPendingAmong(m_list->visibleItemIds()));
    QVERIFY(waitFinished(finished));
    const Reading end = readNow();

    QCOMPARE(start.total, 2);
    QCOMPARE(start.handled, 0);
    QCOMPARE(start.menu, 2);
    QCOMPARE(start.marks, (QStringList { u"queued"_s, u"queued"_s, u"done"_s }));
    // Queued, a paper is still what it was.
    QCOMPARE(start.interpreted, 2);
    QCOMPARE(start.notRead, 1);
    QCOMPARE(start.closeRead, 1);

    QCOMPARE(middle.total, 2);
    QCOMPARE(middle.handled, 1);
    QCOMPARE(middle.menu, 1);
    QCOMPARE(middle.marks.at(0), u"done"_s);
    QVERIFY(middle.marks.at(1) == "queued"_L1 || middle.marks.at(1) == "running"_L1);
    QCOMPARE(middle.marks.at(2), u"done"_s);
    QCOMPARE(middle.interpreted, 3);
    QCOMPARE(middle.notRead, 0);
    QCOMPARE(middle.closeRead, 2);

    QCOMPARE(finished.first(), (QVariantList { 2, 0, 0 }));
    QCOMPARE(end.total, 2);
    QCOMPARE(end.handled, 2);
    QCOMPARE(end.menu, 0);
    QCOMPARE(end.marks, (QStringList { u"done"_s, u"done"_s, u"done"_s }));
    QCOMPARE(end.interpreted, 3);
    QCOMPARE(end.notRead, 0);
    QCOMPARE(end.closeRead, 3);
    QCOMPARE(m_batch->status(), u"2 close-read, 0 failed, 0 left as they were."_s);
}

void TestBatchAnalysisService::startsMergeWhileWaiting()
{
    const QString blocker = occupyTheOnlySlot();
    QVERIFY(!blocker.isEmpty());

    const QString a = addCachedItem(id(u"a"_s), '1', u"A"_s);
    const QString b = addCachedItem(id(u"b"_s), '2', u"B"_s);
    m_lib->receiveInterpretation(
        b, Vocabulary::KindQuick, u"vic"_s, QJsonObject { { "oneLiner", "x" } }, u"2026-12-01T00:00:00Z"_s);
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startItems({ id(u"a"_s) });
    m_batch->startDeepItems({ id(u"a"_s), id(u"b"_s) }, true);
    QCOMPARE(m_tasks->queuedCount(), 1);
    QTest::qWait(50);
    QCOMPARE(m_batch->total(), 0);
    QVERIFY(!m_batch->deepMode());

    m_tasks->finish(blocker, true);
    QVERIFY(waitFinished(finished));
    // One quick run over both, forced, so the collaborator's paper is redone.
    QCOMPARE(finished.first(), (QVariantList { 2, 0, 0 }));
    QCOMPARE(quickCalls(), 2);
    QCOMPARE(calledModules().size(), 0);
    QVERIFY(m_lib->store->interpretation(a, Vocabulary::KindQuick).mine);
    QVERIFY(m_lib->store->interpretation(b, Vocabulary::KindQuick).mine);
}

// The task list drops the waiting batch task: the run it stood for is gone,
// so nothing of it starts later, and the next start is a run of its own.
void TestBatchAnalysisService::cancelledFromTaskListWhileWaiting()
{
    const QString blocker = occupyTheOnlySlot();
    QVERIFY(!blocker.isEmpty());
    addCachedItem(id(u"a"_s), '1', u"A"_s);
    const QString b = addCachedItem(id(u"b"_s), '2', u"B"_s);

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startItems({ id(u"a"_s) });
    QVERIFY(batchTask());
    m_tasks->cancel(batchTask()->id);
    QCOMPARE(batchTask()->state, Tasks::State::Canceled);
    QCOMPARE(m_tasks->queuedCount(), 0);
    QCOMPARE(m_batch->status(), u"Cancelled."_s);
    QVERIFY(!m_batch->isBusy());

    m_batch->startItems({ id(u"b"_s) });
    QCOMPARE(m_tasks->queuedCount(), 1);
    m_tasks->finish(blocker, true);
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
    QCOMPARE(m_batch->total(), 1);
    QCOMPARE(quickCalls(), 1);
    QVERIFY(m_lib->store->interpretation(b, Vocabulary::KindQuick).valid);
}

void TestBatchAnalysisService::cancel_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("finishedSignal");
    QTest::addColumn<bool>("busyAfter");
    QTest::newRow("before the task starts") << u"queued"_s << u"Cancelled."_s << false << false;
    QTest::newRow("while only preparing")
        << u"preparing"_s << u"0 interpreted, 0 failed, 0 already done."_s << true << false;
    QTest::newRow("with jobs in flight") << u"in flight"_s << u"Cancelled."_s << false << true;
}

void TestBatchAnalysisService::cancel()
{
    QFETCH(QString, when);
    QFETCH(QString, status);
    QFETCH(bool, finishedSignal);
    QFETCH(bool, busyAfter);

    // A PDF to split keeps the first item in preparation for a while.
    const QString bigPath = m_dir.filePath(u"big.pdf"_s);
    if (!QFile::exists(bigPath))
        QVERIFY(PdfFixtures::writeTextPdf(bigPath, PdfFixtures::twoColumnDocument(12)));
    if (when == "preparing"_L1)
        addItem(id(u"first"_s), paperIdForFile(bigPath), u"Big"_s, bigPath);
    else
        addCachedItem(id(u"first"_s), '3', u"First [stall]"_s);
    addCachedItem(id(u"second"_s), '4', u"Second [stall]"_s);
    addCachedItem(id(u"third"_s), '5', u"Third [stall]"_s);
    m_settings->setAnalysisConcurrency(2);

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startItems({ id(u"first"_s), id(u"second"_s), id(u"third"_s) });
    if (when == "preparing"_L1)
        QVERIFY(QTest::qWaitFor([&] { return m_batch->status() == u"reading the PDF"_s; }, TestWaits::SlowMs));
    else if (when == "in flight"_L1)
        QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == 2; }, TestWaits::SlowMs));
    const int totalBefore = m_batch->total();
    m_batch->cancel();
    QCOMPARE(m_batch->status(), status);
    QCOMPARE(finished.size(), finishedSignal ? 1 : 0);
    QCOMPARE(m_batch->isBusy(), busyAfter);
    QCOMPARE(m_batch->total(), totalBefore);
    QVERIFY(batchTask());
    QCOMPARE(batchTask()->state, Tasks::State::Canceled);
    // The tasks pane shows the row's state, "Canceled"; no note beside it
    // says so again or still names the paper being interpreted.
    QCOMPARE(batchTask()->note, QString());
    // Papers whose interpretation is under way stay marked; the rest go back.
    const QHash<QString, QStringList> rows = listRows();
    const QString inFlight = when == "in flight"_L1 ? u"running"_s : u"none"_s;
    QCOMPARE(rows.value(id(u"first"_s)).first(), inFlight);
    QCOMPARE(rows.value(id(u"second"_s)).first(), inFlight);
    QCOMPARE(rows.value(id(u"third"_s)).first(), u"none"_s);

    // Nothing more is prepared or sent, and no late summary comes.
    const int calls = int(m_calls.size());
    QTest::qWait(300);
    QCOMPARE(m_calls.size(), calls);
    QCOMPARE(finished.size(), finishedSignal ? 1 : 0);
    QCOMPARE(m_batch->status(), status);
}

void TestBatchAnalysisService::projectSwitch_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("deep");
    // The last run left work the reader did not answer for at start.
    QTest::addColumn<bool>("leftover");
    QTest::newRow("while the task waits") << u"waiting"_s << false << false;
    QTest::newRow("with an answer on its way") << u"in flight"_s << false << false;
    QTest::newRow("close reading, modules on their way") << u"in flight"_s << true << false;
    QTest::newRow("while the task waits, the last run's work unanswered") << u"waiting"_s << false << true;
    QTest::newRow("answers on their way, the last run's work unanswered") << u"in flight"_s << true << true;
}

// A switch stops a run as a quit does: the answers on their way land in the
// run's own project, never in the one open now, and the rest waits until
// the run's project is open again. The reader owns the run's project and is
// only an editor of the other.
void TestBatchAnalysisService::projectSwitch()
{
    QFETCH(QString, when);
    QFETCH(bool, deep);
    QFETCH(bool, leftover);
    if (leftover) {
        PendingTask left;
        left.id = u"last-run"_s;
        left.spec.kind = Tasks::Kind::LibraryAnalysis;
        left.spec.title = u"Library analysis"_s;
        left.spec.resume = QJsonObject { { "kind", "map" } };
        m_batch.reset();
        m_tasks.reset();
        QVERIFY(TaskStore::save({ left }));
        makeService();
        QVERIFY(m_tasks->isPendingHeld());
    }
    // Only that work waits for her answer, whatever this run puts aside.
    const int held = leftover ? 1 : 0;
    const QString other = projectWithRole(u"editor"_s);
    QVERIFY(!other.isEmpty());
    QVERIFY(newProject());
    const QString first = projectId();
    QCOMPARE(m_lib->projects->currentRole(), u"owner"_s);
    const QString slow = addCachedItem(id(u"slow"_s), '6', u"Slow paper [slow]"_s);
    const QString next = addCachedItem(id(u"next"_s), '7', u"Next paper"_s);
    if (deep) {
        saveOwn(slow, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
        saveOwn(next, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    }
    QString blocker;
    if (when == "waiting"_L1)
        blocker = occupyTheOnlySlot();
    else
        m_settings->setAnalysisConcurrency(deep ? 2 : 1);
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    const QStringList items { id(u"slow"_s), id(u"next"_s) };
    if (deep)
        m_batch->startDeepItems(items);
    else
        m_batch->startItems(items);
    const int inFlight = when == "waiting"_L1 ? 0 : deep ? 2 : 1;
    QVERIFY(QTest::qWaitFor(
        [&] { return m_calls.size() == inFlight && m_batch->running() == (inFlight ? 1 : 0); }, TestWaits::SlowMs));
    const TaskRecord *task = batchTask();
    QVERIFY(task);
    const QString taskId = task->id;

    m_lib->projects->selectProject(other);
    QCOMPARE(projectId(), other);
    // The footer tells of the project open now; the run's own task says it
    // is paused while its answers are out, and keeps their papers.
    QCOMPARE(m_batch->status(), QString());
    QCOMPARE(batchTask()->id, taskId);
    if (inFlight > 0) {
        QCOMPARE(batchTask()->state, Tasks::State::Running);
        QCOMPARE(batchTask()->note, Paused);
        QCOMPARE(m_tasks->pendingCount(), held);
        QVERIFY(m_tasks->isKeyTaken(u"quick_interpret|"_s + slow));
    } else {
        QCOMPARE(batchTask()->state, Tasks::State::Interrupted);
        QCOMPARE(m_tasks->pendingCount(), 1 + held);
    }
    QVERIFY(!m_batch->isBusy());
    if (!blocker.isEmpty())
        m_tasks->finish(blocker, true);

    // The answers on their way land in the run's project; nothing more is asked.
    const QString kind = deep ? Vocabulary::KindDeep : Vocabulary::KindQuick;
    if (inFlight > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(storedIn(first, slow, kind), TestWaits::SlowMs);
        if (deep) {
            const auto modulesHeld = [&] {
                return m_lib->store->ownInterpretation(JobContext(first, m_lib->auth->userId(), slow), kind)
                    .result.value("modules"_L1)
                    .toObject()
                    .size();
            };
            QTRY_COMPARE_WITH_TIMEOUT(modulesHeld(), 2, TestWaits::SlowMs);
        }
    }
    // Once nothing is out the task waits among the pending work, its papers
    // let go.
    QTRY_COMPARE_WITH_TIMEOUT(m_tasks->pendingCount(), 1 + held, TestWaits::SlowMs);
    QCOMPARE(batchTask()->state, Tasks::State::Interrupted);
    QVERIFY(!m_tasks->isKeyTaken(u"quick_interpret|"_s + slow));
    QCOMPARE(m_calls.size(), inFlight);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(m_batch->failed(), 0);
    QCOMPARE(m_batch->status(), QString());
    for (const QString &k : { Vocabulary::KindQuick, Vocabulary::KindDeep })
        QCOMPARE(m_lib->db->paperAnalysisIndex(other, k).size(), 0);

    // Back in its project the rest goes on by itself, unforced: what landed
    // is not asked again.
    m_calls.clear();
    m_lib->projects->selectProject(first);
    QCOMPARE(projectId(), first);
    QCOMPARE(m_tasks->pendingCount(), held);
    QCOMPARE(m_tasks->isPendingHeld(), leftover);
    QVERIFY(waitFinished(finished));
    QCOMPARE(m_batch->deepMode(), deep);
    if (deep) {
        // The seven modules the first paper lacks, then all nine of the next.
        QCOMPARE(calledModules().size(), 7 + 9);
        QCOMPARE(finished.first(), (QVariantList { 2, 0, 0 }));
    } else {
        // The paper that landed while away counts as made by the run.
        QCOMPARE(quickCalls(), inFlight ? 1 : 2);
        QCOMPARE(finished.first(), (QVariantList { 2, 0, 0 }));
    }
    QVERIFY(storedIn(first, slow, kind));
    QVERIFY(storedIn(first, next, kind));
}

void TestBatchAnalysisService::pausedRunCountsWhatItMade_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("concurrency");
    // Items ended before the switch, and those out at the switch.
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("out");
    QTest::addColumn<QVariantList>("counts");
    QTest::newRow("made before and while away, one left")
        << QStringList { u"Made"_s, u"Out [slow]"_s, u"Left"_s } << 1 << 1 << 1 << QVariantList { 3, 0, 0 };
    QTest::newRow("a failure before the pause")
        << QStringList { u"Broken [refuse]"_s, u"Out [slow]"_s, u"Left"_s } << 1 << 1 << 1 << QVariantList { 2, 1, 0 };
    QTest::newRow("everything made while away")
        << QStringList { u"Out [slow]"_s, u"Also out [slow]"_s } << 2 << 0 << 2 << QVariantList { 2, 0, 0 };
}

// A run paused by a switch counts what it made before and during the pause:
// back in its project it goes on from those counts and keeps its failures
// for a retry; with nothing left it ends where it stands, done.
void TestBatchAnalysisService::pausedRunCountsWhatItMade()
{
    QFETCH(QStringList, titles);
    QFETCH(int, concurrency);
    QFETCH(int, ended);
    QFETCH(int, out);
    QFETCH(QVariantList, counts);
    QVERIFY(newProject());
    const QString other = projectId();
    QVERIFY(newProject());
    const QString first = projectId();
    QStringList items;
    for (int i = 0; i < titles.size(); ++i) {
        items << id(u"item%1"_s.arg(i));
        addCachedItem(items.last(), char('1' + i), titles.at(i));
    }
    m_settings->setAnalysisConcurrency(concurrency);
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startItems(items);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_calls.size() == ended + out && m_batch->done() + m_batch->failed() == ended
                && m_batch->running() == out;
        },
        TestWaits::SlowMs));
    const QStringList failedBefore = m_batch->failedItems();
    const QString errorBefore = failedBefore.isEmpty() ? QString() : m_batch->errorFor(failedBefore.first());
    const QString taskId = batchTask()->id;

    m_lib->projects->selectProject(other);
    QCOMPARE(projectId(), other);
    const bool left = ended + out < items.size();
    const auto taskRecord = [&]() -> const TaskRecord * {
        const int row = m_tasks->model()->find(taskId);
        return row < 0 ? nullptr : &m_tasks->model()->record(row);
    };
    if (left) {
        QTRY_COMPARE_WITH_TIMEOUT(m_tasks->pendingCount(), 1, TestWaits::SlowMs);
    } else {
        // Nothing of it waits for its project: its task ends done.
        QTRY_VERIFY_WITH_TIMEOUT(!Tasks::isActive(taskRecord()->state), TestWaits::SlowMs);
        QCOMPARE(taskRecord()->state, Tasks::State::Succeeded);
        QCOMPARE(m_tasks->pendingCount(), 0);
    }
    QCOMPARE(finished.size(), 0);

    m_lib->projects->selectProject(first);
    QCOMPARE(projectId(), first);
    QCOMPARE(m_tasks->pendingCount(), 0);
    if (!left) {
        QVERIFY(!m_batch->isBusy());
        QVERIFY(!batchTask() || !Tasks::isActive(batchTask()->state));
        QCOMPARE(m_calls.size(), out);
        return;
    }
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), counts);
    QCOMPARE(m_batch->status(),
        u"%1 interpreted, %2 failed, %3 already done."_s.arg(counts.at(0).toInt())
            .arg(counts.at(1).toInt())
            .arg(counts.at(2).toInt()));
    const TaskRecord *resumed = nullptr;
    for (int i = 0; i < m_tasks->model()->size(); ++i) {
        const TaskRecord &r = m_tasks->model()->record(i);
        if ((r.spec.kind == Tasks::Kind::BatchInterpret || r.spec.kind == Tasks::Kind::BatchCloseRead)
            && r.id != taskId)
            resumed = &r;
    }
    QVERIFY(resumed);
    QCOMPARE(m_batch->total(), items.size());
    // Only the item left was asked for after the pause.
    QCOMPARE(m_calls.size(), ended + out + 1);
    QCOMPARE(m_batch->failedItems(), failedBefore);
    if (!failedBefore.isEmpty()) {
        QCOMPARE(m_batch->errorFor(failedBefore.first()), errorBefore);
        QCOMPARE(listRows().value(failedBefore.first()), (QStringList { u"failed"_s, errorBefore }));
    }
    QCOMPARE(resumed->state, failedBefore.isEmpty() ? Tasks::State::Succeeded : Tasks::State::Failed);
    QCOMPARE(resumed->error, failedBefore.isEmpty() ? QString() : u"1 of 3 could not be interpreted."_s);
}

// A run left with an answer on its way keeps its paper: a single run of it
// is refused in the meantime, and back in its project the run goes on and a
// start of the same paper joins it, so that the paper is asked for once.
void TestBatchAnalysisService::returnAndStartAgain()
{
    const QString other = projectWithRole(u"editor"_s);
    QVERIFY(!other.isEmpty());
    QVERIFY(newProject());
    const QString first = projectId();
    const QString held = addCachedItem(id(u"held"_s), '6', u"Held paper [stall]"_s);
    addCachedItem(id(u"left"_s), '7', u"Left paper [stall]"_s);
    m_settings->setAnalysisConcurrency(1);
    const auto callsFor = [&](const QString &title) {
        return int(
            std::count_if(m_calls.cbegin(), m_calls.cend(), [&](const Call &c) { return c.user.contains(title); }));
    };
    m_batch->startItems({ id(u"held"_s), id(u"left"_s) });
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == 1; }, TestWaits::SlowMs));
    TaskSpec single;
    single.kind = Tasks::Kind::QuickInterpret;
    single.paperId = held;

    m_lib->projects->selectProject(other);
    QCOMPARE(projectId(), other);
    QCOMPARE(m_tasks->submit(single, [] {}), QString());
    QCOMPARE(m_batch->status(), QString());

    m_lib->projects->selectProject(first);
    QCOMPARE(projectId(), first);
    QCOMPARE(m_tasks->pendingCount(), 0);
    QVERIFY(m_batch->isBusy());
    QCOMPARE(m_batch->running(), 1);
    QVERIFY(m_batch->status() != Paused);
    QCOMPARE(batchTask()->note, QString());
    QCOMPARE(m_tasks->submit(single, [] {}), QString());

    // A start of the paper still on its way, and of a new one: only the new
    // one is asked for.
    addCachedItem(id(u"new"_s), '8', u"New paper [stall]"_s);
    m_settings->setAnalysisConcurrency(3);
    m_batch->startItems({ id(u"held"_s), id(u"new"_s) });
    QVERIFY(QTest::qWaitFor([&] { return callsFor(u"New paper"_s) == 1; }, TestWaits::SlowMs));
    QCOMPARE(callsFor(u"Held paper"_s), 1);
    m_batch->cancel();
}

// Why a start was refused is read again as the role and the sign-in change,
// and goes once a run may start. The reader owns one project and is given
// another role in the second.
void TestBatchAnalysisService::refusalFollowsTheRole()
{
    const QString owned = projectId();
    const QString shared = projectWithRole(u"viewer"_s);
    QVERIFY(!shared.isEmpty());
    addCachedItem(id(u"item"_s), 'b', u"Paper [stall]"_s);
    const QString readOnly = u"You can only read this project. An owner can make you an editor."_s;
    QVERIFY(!m_batch->canRun());
    m_batch->startItems({ id(u"item"_s) });
    QCOMPARE(m_batch->status(), readOnly);
    QVERIFY(!batchTask());

    const auto setRole = [&](const QString &role) {
        m_account->setRole(shared, m_lib->auth->userId(), role);
        m_lib->projects->refresh();
        return QTest::qWaitFor([&] { return m_lib->projects->currentRole() == role; }, TestWaits::SlowMs);
    };
    QVERIFY(setRole(u"editor"_s));
    QVERIFY(m_batch->canRun());
    QCOMPARE(m_batch->status(), QString());

    QVERIFY(setRole(u"viewer"_s));
    m_batch->startItems({ id(u"item"_s) });
    QCOMPARE(m_batch->status(), readOnly);
    // In the reader's own project nothing stands in the way.
    m_lib->projects->selectProject(owned);
    QCOMPARE(m_batch->status(), QString());
    m_lib->projects->selectProject(shared);
    m_batch->startItems({ id(u"item"_s) });
    QCOMPARE(m_batch->status(), readOnly);
    m_lib->auth->logout();
    QTRY_COMPARE_WITH_TIMEOUT(m_batch->status(), u"Sign in and pick a project you can write to."_s, TestWaits::SlowMs);
    QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
    m_lib->projects->selectProject(owned);
    QTRY_COMPARE_WITH_TIMEOUT(m_batch->status(), QString(), TestWaits::SlowMs);
    QVERIFY(!batchTask());
}

// A finished run's counts are its project's: another project shows none of
// them, and neither does the first one when it is opened again.
void TestBatchAnalysisService::finishedRunStaysWithItsProject()
{
    QVERIFY(newProject());
    const QString other = projectId();
    QVERIFY(newProject());
    const QString first = projectId();
    addCachedItem(id(u"item"_s), '7', u"Paper"_s);
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startItems({ id(u"item"_s) });
    QVERIFY(waitFinished(finished));
    QCOMPARE(m_batch->status(), u"1 interpreted, 0 failed, 0 already done."_s);
    QCOMPARE(m_batch->done(), 1);

    m_lib->projects->selectProject(other);
    QCOMPARE(projectId(), other);
    QCOMPARE(m_batch->status(), QString());
    QCOMPARE(m_batch->done(), 0);
    QCOMPARE(m_batch->total(), 0);
    QVERIFY(!m_batch->isBusy());
    m_lib->projects->selectProject(first);
    QCOMPARE(m_batch->status(), QString());
}

void TestBatchAnalysisService::lateAnswers_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("stored");
    for (const bool deep : { false, true }) {
        const QString mode = deep ? u"close reading, "_s : u"quick, "_s;
        // A switch stops the run as a quit does: its answer lands in its own project.
        QTest::newRow(qPrintable(mode + u"new run in another project"_s)) << u"other project"_s << deep << true;
        QTest::newRow(qPrintable(mode + u"sign out"_s)) << u"sign out"_s << deep << false;
        QTest::newRow(qPrintable(mode + u"another user signs in"_s)) << u"another user"_s << deep << false;
        // A cancelled run's jobs in flight still land, are stored and counted.
        QTest::newRow(qPrintable(mode + u"cancel"_s)) << u"cancel"_s << deep << true;
        QTest::newRow(qPrintable(mode + u"cancel and a new run"_s)) << u"new run"_s << deep << true;
    }
}

// An answer of a run goes to the run's project and counts in that run only:
// not in a run started since in another project, not for another account.
void TestBatchAnalysisService::lateAnswers()
{
    QFETCH(QString, change);
    QFETCH(bool, deep);
    QFETCH(bool, stored);
    const QString first = projectId();
    QVERIFY(newProject());
    const QString other = projectId();
    // The same paper is an item of both projects.
    const QString paperId = addCachedItem(id(u"there"_s), '6', u"Waiting [stall]"_s);
    m_lib->projects->selectProject(first);
    QCOMPARE(projectId(), first);
    addCachedItem(id(u"here"_s), '6', u"Slow paper [slow]"_s);
    const QString kind = deep ? Vocabulary::KindDeep : Vocabulary::KindQuick;
    if (deep)
        saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    m_settings->setAnalysisConcurrency(8);

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    if (deep)
        m_batch->startDeepItems({ id(u"here"_s) });
    else
        m_batch->startItems({ id(u"here"_s) });
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() >= (deep ? 8 : 1); }, TestWaits::SlowMs));
    const QString ann = m_lib->auth->userId();

    const auto callsThere = [&] {
        return std::count_if(
            m_calls.cbegin(), m_calls.cend(), [](const Call &c) { return c.user.contains("Waiting [stall]"_L1); });
    };
    if (change == "other project"_L1) {
        m_lib->projects->selectProject(other);
        // The first run keeps the paper while its answer comes: a run of it
        // there waits for it instead of asking for it a second time.
        if (deep)
            m_batch->startDeepItems({ id(u"there"_s) });
        else
            m_batch->startItems({ id(u"there"_s) });
        QTRY_COMPARE_WITH_TIMEOUT(m_batch->status(),
            u"Waiting for Waiting [stall]: another run is interpreting it right now."_s, TestWaits::SlowMs);
        QCOMPARE(callsThere(), 0);
    } else if (change == "sign out"_L1) {
        m_lib->auth->logout();
    } else if (change == "another user"_L1) {
        m_lib->auth->logout();
        QVERIFY(m_lib->signIn(*m_browser, u"bob@example.org"_s));
    } else {
        m_batch->cancel();
        if (change == "new run"_L1) {
            addCachedItem(id(u"again"_s), '7', u"Again [stall]"_s);
            if (deep)
                m_batch->startDeepItems({ id(u"again"_s) });
            else
                m_batch->startItems({ id(u"again"_s) });
        }
    }
    const auto landedHere = [&] {
        SyncObject here;
        return m_lib->db->getObject(first, AnalysisIds::interpretationObjectId(first, paperId, kind, ann), here)
            && !here.deleted;
    };
    if (stored) {
        QTRY_VERIFY_WITH_TIMEOUT(landedHere(), TestWaits::SlowMs);
    } else {
        // Every job of the first run has ended (a finished job goes away);
        // only the stalled one of the run in the other project stays.
        const int stalled = change == "other project"_L1 ? 1 : 0;
        QTRY_VERIFY_WITH_TIMEOUT(m_batch->findChildren<InterpretationJob *>().size() <= stalled, TestWaits::SlowMs);
        QTest::qWait(100);
        QVERIFY(!landedHere());
    }
    for (const QString &k : { Vocabulary::KindQuick, Vocabulary::KindDeep })
        QCOMPARE(m_lib->db->paperAnalysisIndex(other, k).size(), 0);
    if (change == "other project"_L1) {
        // The first run's answer in, the run here asks for the paper in its
        // own project, and counts nothing of the first one's.
        QTRY_COMPARE_WITH_TIMEOUT(callsThere(), 1, TestWaits::SlowMs);
        QCOMPARE(m_batch->running(), 1);
        QCOMPARE(m_batch->done(), 0);
        QCOMPARE(m_batch->failed(), 0);
        QCOMPARE(finished.size(), 0);
        m_batch->cancel();
    } else if (stored) {
        // Counted once, in its own run.
        QTRY_COMPARE_WITH_TIMEOUT(m_batch->done() + m_batch->failed(), 1, TestWaits::SlowMs);
        m_batch->cancel();
    }
    const QString bob = m_account->userByEmail(u"bob@example.org"_s).id;
    if (!bob.isEmpty()) {
        SyncObject bobs;
        QVERIFY(!m_lib->db->getObject(first, AnalysisIds::interpretationObjectId(first, paperId, kind, bob), bobs));
        // The test case's later functions work as the first account again.
        m_lib->auth->logout();
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
    } else if (!m_lib->auth->isAuthenticated()) {
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
    }
}

void TestBatchAnalysisService::refusedStore_data()
{
    QTest::addColumn<bool>("deep");
    QTest::newRow("quick") << false;
    QTest::newRow("close reading") << true;
}

// A result the store does not take is a failure of that item, never "done".
void TestBatchAnalysisService::refusedStore()
{
    QFETCH(bool, deep);
    const QString paperId = addCachedItem(id(u"item"_s), '7', u"Refused"_s);
    if (deep)
        saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    // An object of another project under the id this result would take:
    // the sync engine drops the write, so the store answers no.
    const QString kind = deep ? Vocabulary::KindDeep : Vocabulary::KindQuick;
    const QString objectId = AnalysisIds::interpretationObjectId(projectId(), paperId, kind, m_lib->auth->userId());
    m_lib->db->localUpsert(u"elsewhere"_s, objectId, u"paper_analysis"_s, QJsonObject { { "x", 1 } }, false, u"u9"_s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"was dropped"_s));

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    if (deep)
        m_batch->startDeepItems({ id(u"item"_s) });
    else
        m_batch->startItems({ id(u"item"_s) });
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 0, 1, 0 }));
    QCOMPARE(m_batch->errorFor(id(u"item"_s)), StoreRefusal);
    QCOMPARE(batchTask()->state, Tasks::State::Failed);
}

// A close reading whose first save is refused and whose later saves are
// taken ends as the store holds it: every module, so done.
void TestBatchAnalysisService::laterSaveHoldsEveryModule()
{
    const QString paperId = addCachedItem(id(u"item"_s), '5', u"Saved late"_s);
    saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    const QString objectId
        = AnalysisIds::interpretationObjectId(projectId(), paperId, Vocabulary::KindDeep, m_lib->auth->userId());
    m_lib->db->localUpsert(u"elsewhere"_s, objectId, u"paper_analysis"_s, QJsonObject { { "x", 1 } }, false, u"u9"_s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"was dropped"_s));
    // One module at a time: the object that refuses the first save is gone
    // when the second module is asked for.
    m_settings->setAnalysisConcurrency(1);
    m_onModuleCall = [this] {
        if (calledModules().size() == 2)
            m_lib->db->purgeProject(u"elsewhere"_s);
    };

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_batch->startDeepItems({ id(u"item"_s) });
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
    QCOMPARE(m_batch->errorFor(id(u"item"_s)), QString());
    QCOMPARE(m_lib->store->interpretation(paperId, Vocabulary::KindDeep).result.value("modules"_L1).toObject().size(),
        Vocabulary::deepModuleIds().size());
    QCOMPARE(batchTask()->state, Tasks::State::Succeeded);
}

void TestBatchAnalysisService::paperHeldBySingleRun_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<Tasks::Kind>("singleKind");
    QTest::addColumn<bool>("waits");
    QTest::newRow("quick run, quick batch") << false << Tasks::Kind::QuickInterpret << true;
    QTest::newRow("quick run, close-reading batch") << true << Tasks::Kind::QuickInterpret << true;
    QTest::newRow("close reading, close-reading batch") << true << Tasks::Kind::DeepInterpret << true;
    QTest::newRow("close reading, quick batch") << false << Tasks::Kind::DeepInterpret << false;
}

// The queue keeps one paper's interpretation to one runner at a time, both
// ways. A batch that comes to a paper of a single run waits for that run,
// never failing the paper; the run ending with nothing stored, the batch
// does the paper itself.
void TestBatchAnalysisService::paperHeldBySingleRun()
{
    QFETCH(bool, deep);
    QFETCH(Tasks::Kind, singleKind);
    QFETCH(bool, waits);
    m_settings->setAnalysisConcurrency(3);

    const QString held = addCachedItem(id(u"held"_s), '8', u"Held"_s);
    if (deep)
        saveOwn(held, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    TaskSpec single;
    single.kind = singleKind;
    single.paperId = held;
    const QString singleId = m_tasks->submit(single, [] {});
    QVERIFY(!singleId.isEmpty());

    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    if (deep)
        m_batch->startDeepItems({ id(u"held"_s) });
    else
        m_batch->startItems({ id(u"held"_s) });
    if (waits) {
        QTRY_COMPARE_WITH_TIMEOUT(
            m_batch->status(), u"Waiting for Held: another run is interpreting it right now."_s, TestWaits::SlowMs);
        QCOMPARE(m_calls.size(), 0);
        QCOMPARE(m_batch->failed(), 0);
        QCOMPARE(m_list->liveState(id(u"held"_s)), u"queued"_s);
        QVERIFY(finished.isEmpty());
        m_tasks->finish(singleId, true);
    }
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
    QVERIFY(m_batch->errorFor(id(u"held"_s)).isEmpty());
    QVERIFY(m_calls.size() > 0);
    m_tasks->finish(singleId, true);

    // While the batch works on a paper, a single run of it is refused.
    const QString busy = addCachedItem(id(u"busy"_s), '9', u"Busy [stall]"_s);
    const qsizetype before = m_calls.size();
    m_batch->startItems({ id(u"busy"_s) });
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == before + 1; }, TestWaits::SlowMs));
    TaskSpec quick;
    quick.kind = Tasks::Kind::QuickInterpret;
    quick.paperId = busy;
    QCOMPARE(m_tasks->submit(quick, [] {}), QString());
    // Released when the run stops: the queue drops the batch task's claims.
    m_batch->cancel();
    const QString later = m_tasks->submit(quick, [] {});
    QVERIFY(!later.isEmpty());
    m_tasks->finish(later, true);
}

// An interrupted batch is offered again after a restart, only in its own project.
void TestBatchAnalysisService::resumeAfterRestart()
{
    const QString first = projectId();
    const QString paperId = addCachedItem(id(u"item"_s), '0', u"Resumed [stall]"_s);
    saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    m_batch->startDeepItems({ id(u"item"_s) }, true);
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == 2; }, TestWaits::SlowMs));
    QCOMPARE(m_tasks->interruptAll(), 1);
    m_batch.reset();
    m_tasks.reset();

    // The next run, in another project: the pending batch stays pending.
    QVERIFY(newProject());
    makeService();
    QCOMPARE(m_tasks->pendingCount(), 1);
    m_tasks->resumePending();
    QCOMPARE(m_tasks->pendingCount(), 1);
    QVERIFY(!batchTask());

    // Back in its project it runs again, unforced, as a close reading.
    m_lib->projects->selectProject(first);
    QCOMPARE(projectId(), first);
    m_calls.clear();
    m_tasks->resumePending();
    QCOMPARE(m_tasks->pendingCount(), 0);
    QVERIFY(batchTask());
    QCOMPARE(batchTask()->spec.projectId, first);
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == 2; }, TestWaits::SlowMs));
    QVERIFY(m_batch->deepMode());
    QCOMPARE(calledModules(), (QStringList { u"basics"_s, u"background"_s }));
    m_batch->cancel();
}

void TestBatchAnalysisService::cutShortRunWaitsForTheAnswer_data()
{
    QTest::addColumn<bool>("resume"); // else she discards
    QTest::newRow("Discard") << false;
    QTest::newRow("Resume") << true;
}

// A close-reading batch is cut short by a quit while one module of the first
// paper is out; she had discarded that paper's reading meanwhile. At the next
// start nothing of the run goes on before she answers, however often the
// work is offered again; Discard forgets it, on disk too; Resume goes on
// with the paper left and does not write the reading she discarded.
void TestBatchAnalysisService::cutShortRunWaitsForTheAnswer()
{
    QFETCH(bool, resume);
    const QStringList modules = Vocabulary::deepModuleIds();
    const QString discarded = addCachedItem(id(u"discarded"_s), 'f', u"Discarded"_s);
    const QString left = addCachedItem(id(u"left"_s), '9', u"Left"_s);
    for (const QString &paperId : { discarded, left })
        saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    m_stallingModules = { modules.last() };
    m_batch->startDeepItems({ id(u"discarded"_s), id(u"left"_s) });
    const auto held = [&](const QString &paperId) {
        return m_lib->store->interpretation(paperId, Vocabulary::KindDeep).result.value("modules"_L1).toObject().size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(held(discarded), modules.size() - 1, TestWaits::SlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_calls.size(), modules.size(), TestWaits::SlowMs);
    m_lib->store->deleteInterpretation(discarded, Vocabulary::KindDeep);
    QCOMPARE(m_tasks->interruptAll(), 1);
    m_batch.reset();
    m_tasks.reset();
    QCOMPARE(TaskStore::load().size(), 1);

    // The next start: the work is offered as start-up offers it.
    m_calls.clear();
    m_stallingModules.clear();
    makeService();
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    QCOMPARE(m_tasks->pendingCount(), 1);
    // The question names the work as what it is.
    QCOMPARE(m_tasks->pending().constFirst().toMap().value(u"kindLabel"_s).toString(), u"Batch close reading"_s);
    m_tasks->offerPendingAgain();
    m_tasks->retryPending();
    QCoreApplication::processEvents();
    QCOMPARE(m_tasks->pendingCount(), 1);
    QVERIFY(!batchTask());
    QVERIFY(!m_batch->isBusy());
    QCOMPARE(m_calls.size(), 0);

    if (!resume) {
        m_tasks->discardPending();
        m_tasks->offerPendingAgain();
        m_lib->projects->refresh();
        QCoreApplication::processEvents();
        QCOMPARE(m_tasks->pendingCount(), 0);
        QVERIFY(!batchTask());
        QCOMPARE(m_calls.size(), 0);
        m_tasks->flushPending();
        QVERIFY(TaskStore::load().isEmpty());
        return;
    }
    m_tasks->resumePending();
    QVERIFY(waitFinished(finished));
    // The paper she discarded is left as it is; the other one is close-read.
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 1 }));
    QCOMPARE(calledModules(), modules);
    QVERIFY(!m_lib->store->interpretation(discarded, Vocabulary::KindDeep).valid);
    QCOMPARE(held(left), modules.size());
}

// A close reading keeps each module as it lands: a kill while one module is
// still out loses none of those that came back, and the run resumed after
// the restart asks only for the one that did not.
void TestBatchAnalysisService::closeReadingKeptAsModulesLand()
{
    const QString paperId = addCachedItem(id(u"item"_s), 'e', u"Killed"_s);
    saveOwn(paperId, Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } }, u"ok"_s);
    const QStringList modules = Vocabulary::deepModuleIds();
    m_stallingModules = { modules.first() };
    m_batch->startDeepItems({ id(u"item"_s) });
    QVERIFY(QTest::qWaitFor([&] { return m_calls.size() == modules.size(); }, TestWaits::SlowMs));
    const auto held = [&] {
        return m_lib->store->interpretation(paperId, Vocabulary::KindDeep)
            .result.value("modules"_L1)
            .toObject()
            .keys()
            .size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(held(), modules.size() - 1, TestWaits::SlowMs);

    // The kill: the queue writes what was running, and the run is gone.
    QCOMPARE(m_tasks->interruptAll(), 1);
    m_batch.reset();
    m_tasks.reset();
    QCOMPARE(held(), modules.size() - 1);

    m_calls.clear();
    m_stallingModules.clear();
    makeService();
    QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
    m_tasks->resumePending();
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
    QCOMPARE(calledModules(), QStringList { modules.first() });
    QCOMPARE(held(), modules.size());
}

void TestBatchAnalysisService::cannotRun()
{
    addCachedItem(id(u"item"_s), 'a', u"P"_s);
    QSignalSpy progress(m_batch.get(), &BatchAnalysisService::progressChanged);
    const QString key = m_settings->apiKey();
    m_settings->setApiKey(QString());
    QVERIFY(!m_batch->canRun());
    QVERIFY(progress.size() > 0);
    m_batch->startItems({ id(u"item"_s) });
    QCOMPARE(m_batch->status(), u"No model is configured for interpretations."_s);
    QVERIFY(!batchTask());

    // An empty start changes nothing at all.
    m_batch->startItems({});
    QCOMPARE(m_batch->status(), u"No model is configured for interpretations."_s);
    QVERIFY(!batchTask());

    // Once a run may start, the line that said why none could goes.
    m_settings->setApiKey(key);
    QVERIFY(m_batch->canRun());
    QCOMPARE(m_batch->status(), QString());
    QVERIFY(!batchTask());
}

QTEST_MAIN(TestBatchAnalysisService)
#include "tst_batchanalysisservice.moc"
