#include "accountserverstandin.h"
#include "analysis/analysisids.h"
#include "analysis/analysislistmodel.h"
#include "analysis/analysisservice.h"
#include "analysis/analysisvocabulary.h"
#include "analysis/closereadingprompts.h"
#include "library/librarymodel.h"
#include "modelanswercomposer.h"
#include "modelstandincase.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paperopenwait.h"
#include "research/batchanalysisservice.h"
#include "research/papersource.h"
#include "sharing/filesyncservice.h"
#include "sharing/payloadcodec.h"
#include "signedinlibrary.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TranslationStandIn;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;
namespace Vocabulary = AnalysisVocabulary;

namespace {

const QString ExactQuote = u"one night of sleep loss slows recall by twelve percent"_s;
const QString InventedQuote = u"electric sheep dream of quantum recall"_s;
// In one paragraph only before a split at the quote.
const QString BeforeTheQuote = u"We find that "_s;

const QString HeldByBatch
    = u"This paper is being interpreted in a batch run right now. Try again when the batch has finished with it."_s;

Block paragraph(int id, const QString &text)
{
    Block b;
    b.id = id;
    b.ord = id;
    b.page = 0;
    b.text = text;
    return b;
}

BlockList sleepPaper()
{
    BlockList blocks;
    blocks << paragraph(1, u"Sleep and memory consolidation in healthy adults."_s);
    blocks << paragraph(2, BeforeTheQuote + ExactQuote + u" in adults aged twenty to forty."_s);
    for (int i = 3; i < 12; ++i)
        blocks << paragraph(
            i, u"Paragraph %1 describes the sample, the recall tasks and the measures in some detail."_s.arg(i));
    return blocks;
}

// The close-reading module a request asks for; empty for other calls.
QString moduleOf(const Request &request)
{
    const QString system = systemText(request);
    for (const QString &id : Vocabulary::deepModuleIds()) {
        if (system.contains(CloseReadingPrompts::closeReadingInstruction(id)))
            return id;
    }
    return {};
}

// A second paper of the project, not open: its paragraphs are in its cache.
const QString OtherPaperText = u"Another paper, on naps and motor learning."_s;

BlockList otherPaper()
{
    BlockList blocks;
    blocks << paragraph(1, OtherPaperText);
    for (int i = 2; i < 12; ++i)
        blocks << paragraph(i, u"Paragraph %1 of the nap study describes its sample and its measures."_s.arg(i));
    return blocks;
}

QJsonObject closeReading(const QStringList &ids, const QString &summary)
{
    QJsonObject modules;
    for (const QString &id : ids)
        modules.insert(id, QJsonObject { { "summary", summary } });
    return QJsonObject { { "modules", modules } };
}

// A statement citing paragraph 2 for a quote it holds, and one citing an
// invented quote.
QJsonArray citedStatements()
{
    QJsonArray statements;
    for (const QString &quote : { ExactQuote, InventedQuote }) {
        statements.append(QJsonObject { { "text", "A statement about the paper." }, { "source", "author_claim" },
            { "type", "finding" },
            { "evidence", QJsonArray { QJsonObject { { "blockId", 2 }, { "quote", quote } } } } });
    }
    return statements;
}

QString summaryOf(const QJsonObject &reading, const QString &module)
{
    return reading.value("modules"_L1).toObject().value(module).toObject().value("summary"_L1).toString();
}

} // namespace

// A close-reading batch and the open paper's own runs on the same paper: what
// the reader does to the paper while the batch works on it stands, another
// member's reading stays his, and a press the batch holds back says why. The
// real batch service, interpretation service and task queue, with the model
// stand-in holding each module's answer until the test lets it land.
class TestBatchBesideOpenPaper : public QObject, private ModelStandInCase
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
    std::unique_ptr<AnalysisService> m_service;
    std::unique_ptr<BatchAnalysisService> m_batch;
    // Module answers wait until the test lets them go (tag: the module id).
    bool m_holdModules = true;
    QHash<QString, int> m_moduleRequests;
    int m_quickRequests = 0;
    // The quick answer and the contributions module cite paragraph 2; the
    // quick answer is held too (tag "quick").
    bool m_cite = false;
    // The paper text each module was asked on.
    QHash<QString, QString> m_moduleTexts;
    QString m_bob;

    Response answer(const Request &request)
    {
        const QString module = moduleOf(request);
        if (module.isEmpty()) {
            if (offeredTool(request) == "emit_interpretation"_L1)
                ++m_quickRequests;
            if (m_cite && offeredTool(request) == "emit_interpretation"_L1) {
                const QJsonArray statements = citedStatements();
                Response r = toolStream(Dialect::OpenAi, offeredTool(request),
                    ModelAnswerComposer::withRequiredKeys(
                        QJsonObject { { "problem", statements.at(0) }, { "method", statements.at(1) } },
                        offeredSchema(request)));
                r.heldAs = u"quick"_s;
                return r;
            }
            return ModelAnswerComposer().answer(request, Dialect::OpenAi);
        }
        // The other paper's modules wait under tags of their own.
        const QString tag = userText(request).contains(OtherPaperText) ? module + u"@other"_s : module;
        if (tag == module)
            m_moduleTexts.insert(module, userText(request));
        // Each answer names its module and how many times it was asked for.
        const int n = ++m_moduleRequests[tag];
        QJsonObject input { { "summary", u"%1 #%2"_s.arg(module).arg(n) } };
        if (m_cite && module == Vocabulary::ModuleContributions)
            input.insert("contributions"_L1, citedStatements());
        Response r = toolStream(Dialect::OpenAi, offeredTool(request),
            ModelAnswerComposer::withRequiredKeys(input, offeredSchema(request)));
        if (m_holdModules)
            r.heldAs = tag;
        return r;
    }

    QString paperId() const { return m_paper->paperId(); }
    QString itemId() const { return u"item-sleep"_s; }

    QJsonObject ownReading() const
    {
        return m_lib->store->ownInterpretation(m_lib->store->context(paperId()), Vocabulary::KindDeep).result;
    }

    void saveOwn(const QString &kind, const QJsonObject &result)
    {
        QVERIFY(
            m_lib->store->saveInterpretation(paperId(), kind, result, u"m-old"_s, u"h"_s, u"ok"_s, QString(), u"T"_s));
    }

    // Her quick interpretation and five of the nine modules, stored and shown.
    void storeHerFiveModules()
    {
        saveOwn(Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } });
        saveOwn(Vocabulary::KindDeep, closeReading(Vocabulary::deepModuleIds().mid(0, 5), u"old"_s));
        Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        QTRY_COMPARE_WITH_TIMEOUT(m_service->deepDone(), 5, TestWaits::SlowMs);
    }

    // Lets every held module answer go, one turn at a time, until `done`;
    // with a suffix, the answers about the other paper.
    bool releaseUntil(const std::function<bool()> &done, const QString &suffix = QString())
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &id : Vocabulary::deepModuleIds())
                    m_server->releaseHeld(id + suffix);
                return done();
            },
            TestWaits::SlowMs);
    }

    bool waitHeld(const QString &module)
    {
        return QTest::qWaitFor([&] { return m_server->heldCount(module) > 0; }, TestWaits::SlowMs);
    }

    int tasksOf(Tasks::Kind kind) const
    {
        int count = 0;
        for (int i = 0; i < m_tasks->model()->size(); ++i)
            count += m_tasks->model()->record(i).spec.kind == kind ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(writePapers(u"sleep.pdf"_s, 2, 1)); }

    void init()
    {
        TaskStore::remove();
        m_holdModules = true;
        m_moduleRequests.clear();
        m_moduleTexts.clear();
        m_quickRequests = 0;
        m_cite = false;
        QVERIFY(startCase([this](const Request &r) { return answer(r); }));
        configureModel(Dialect::OpenAi, u"m-test"_s);
        m_settings->setAnalysisConcurrency(2);
        m_settings->setTargetLang(u"en"_s);

        m_account = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_account->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_account.get());
        m_dbDir = std::make_unique<QTemporaryDir>();
        m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dbDir->filePath(u"library.db"_s));
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
        QVERIFY(m_lib->createProject(u"Sleep"_s));
        // Bob edits the project Ann owns.
        m_lib->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
        for (const QVariant &member : m_lib->projects->members()) {
            const QVariantMap m = member.toMap();
            if (m.value(u"email"_s) == "bob@example.org"_L1)
                m_bob = m.value(u"userId"_s).toString();
        }
        QVERIFY(!m_bob.isEmpty());

        m_library = std::make_unique<LibraryModel>(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        m_files = std::make_unique<FileSyncService>(
            m_lib->api.get(), m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        m_source
            = std::make_unique<PaperSource>(m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_files.get());
        m_source->setOpenPaper(m_paper.get());
        m_list = std::make_unique<AnalysisListModel>(
            m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_lib->store.get());
        m_tasks = std::make_unique<TaskManager>(m_settings.get());
        m_service = std::make_unique<AnalysisService>(
            m_settings.get(), m_paper.get(), m_lib->store.get(), m_lib->profile.get());
        m_service->setTasks(m_tasks.get());
        m_batch = std::make_unique<BatchAnalysisService>(
            m_settings.get(), m_lib->store.get(), m_lib->profile.get(), m_source.get(), m_list.get());
        m_batch->setTasks(m_tasks.get());

        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QVERIFY(m_paper->applyStructuredBlocks(paperId(), sleepPaper()));
        m_lib->db->localUpsert(m_lib->projects->currentId(), itemId(), u"item"_s,
            QJsonObject { { "paperId", paperId() }, { "title", "Sleep" },
                { "localPath", QUrl::fromLocalFile(m_first).toString() } },
            false, m_lib->auth->userId());
    }

    void cleanup()
    {
        // Whatever a case left held goes out before the services go.
        m_holdModules = false;
        QStringList tags = Vocabulary::deepModuleIds() << u"quick"_s;
        for (const QString &id : Vocabulary::deepModuleIds())
            tags << id + u"@other"_s;
        for (const QString &id : tags) {
            while (m_server->releaseHeld(id)) { }
        }
        m_batch.reset();
        m_service.reset();
        m_tasks.reset();
        m_list.reset();
        m_source.reset();
        m_files.reset();
        m_library.reset();
        m_lib.reset();
        stopCase();
        m_browser.reset();
        m_account.reset();
        m_dbDir.reset();
        TaskStore::remove();
    }

    void herRewriteDuringTheBatchStands_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("hers"); // the module she writes again by hand
        QTest::addColumn<bool>("beforeFirstSave"); // hers lands before the batch's first module
        QTest::newRow("hers lands before the batch's first module") << false << u"basics"_s << true;
        QTest::newRow("hers lands between the batch's modules") << false << u"basics"_s << false;
        QTest::newRow("a forced batch asks for the same module after hers") << true << u"method"_s << true;
    }

    // She has five of nine modules; a close-reading batch works on the paper
    // and she writes one module again by hand meanwhile. Her module stands in
    // the store and on screen, next to the batch's new ones.
    void herRewriteDuringTheBatchStands()
    {
        QFETCH(bool, force);
        QFETCH(QString, hers);
        QFETCH(bool, beforeFirstSave);
        const QStringList all = Vocabulary::deepModuleIds();
        storeHerFiveModules();

        QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
        m_batch->startDeepItems({ itemId() }, force);
        const QString first = force ? all.at(0) : all.at(5);
        QVERIFY(waitHeld(first));
        if (!beforeFirstSave) {
            QVERIFY(m_server->releaseHeld(first));
            QTRY_COMPARE_WITH_TIMEOUT(summaryOf(ownReading(), first), first + u" #1"_s, TestWaits::SlowMs);
        }

        m_service->regenerateModule(hers);
        QVERIFY(waitHeld(hers));
        QVERIFY(m_server->releaseHeld(hers));
        const QString herText = hers + u" #1"_s;
        QTRY_COMPARE_WITH_TIMEOUT(summaryOf(ownReading(), hers), herText, TestWaits::SlowMs);

        QVERIFY(releaseUntil([&] { return !finished.isEmpty(); }));
        QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
        const QJsonObject stored = ownReading();
        QCOMPARE(stored.value("modules"_L1).toObject().size(), 9);
        QCOMPARE(summaryOf(stored, hers), herText);
        for (const QString &id : all.mid(5))
            QCOMPARE(summaryOf(stored, id), id + u" #1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->module(hers).value(u"summary"_s).toString(), herText, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->deepDone(), 9, TestWaits::SlowMs);
    }

    void aReadingSheDiscardsIsNotBroughtBack_data()
    {
        QTest::addColumn<bool>("afterFirstSave");
        QTest::newRow("discarded before the batch's first module") << false;
        QTest::newRow("discarded after the batch's first module") << true;
    }

    // She discards the close reading while the batch's modules are out: the
    // batch writes nothing more to the paper, and the paper counts and shows
    // as what it is, interpreted and not close-read, not as a failure.
    void aReadingSheDiscardsIsNotBroughtBack()
    {
        QFETCH(bool, afterFirstSave);
        const QStringList all = Vocabulary::deepModuleIds();
        storeHerFiveModules();

        QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
        m_batch->startDeepItems({ itemId() });
        QVERIFY(waitHeld(all.at(5)));
        if (afterFirstSave) {
            QVERIFY(m_server->releaseHeld(all.at(5)));
            QTRY_COMPARE_WITH_TIMEOUT(ownReading().value("modules"_L1).toObject().size(), 6, TestWaits::SlowMs);
        }
        m_service->discardDeep();
        QVERIFY(ownReading().isEmpty());

        QVERIFY(releaseUntil([&] { return !finished.isEmpty(); }));
        QCOMPARE(finished.first(), (QVariantList { 0, 0, 1 }));
        QCOMPARE(m_batch->failedItems(), QStringList());
        QVERIFY(m_batch->errorFor(itemId()).isEmpty());
        QVERIFY(!m_lib->store->interpretation(paperId(), Vocabulary::KindDeep).valid);
        QVERIFY(!m_service->hasDeep());
        m_list->reload();
        QTRY_COMPARE_WITH_TIMEOUT(m_list->interpretedCount(), 1, TestWaits::SlowMs);
        QCOMPARE(m_list->failedCount(), 0);
        QCOMPARE(m_list->liveState(itemId()), QString());
        QCOMPARE(m_list->deepDoneCount(), 0);
    }

    void anotherMembersReadingStaysHis_data()
    {
        QTest::addColumn<bool>("batch"); // else "Continue" in the close-reading view
        QTest::newRow("a close-reading batch") << true;
        QTest::newRow("the view's button") << false;
    }

    // Bob has close-read five of nine modules and interpreted the paper; Ann
    // has nothing. Her batch, or her press under his reading, gives her a
    // close reading of her own, every module asked for; his stays as it was.
    void anotherMembersReadingStaysHis()
    {
        QFETCH(bool, batch);
        m_holdModules = false;
        const QStringList all = Vocabulary::deepModuleIds();
        const QJsonObject bobs = closeReading(all.mid(0, 5), u"Bob's"_s);
        const QString bobsId
            = m_lib->receiveInterpretation(paperId(), Vocabulary::KindDeep, m_bob, bobs, u"2026-12-01T00:00:00Z"_s);
        m_lib->receiveInterpretation(paperId(), Vocabulary::KindQuick, m_bob, QJsonObject { { "oneLiner", "Bob's." } },
            u"2026-12-01T00:00:00Z"_s);
        Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        QTRY_COMPARE_WITH_TIMEOUT(m_service->deepDone(), 5, TestWaits::SlowMs);
        QVERIFY(!m_service->deepIsMine());

        if (batch) {
            QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
            m_batch->startDeepItems({ itemId() });
            QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, TestWaits::SlowMs));
            QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));
            QCOMPARE(m_quickRequests, 1);
        } else {
            m_service->generateDeep(false);
            QTRY_VERIFY_WITH_TIMEOUT(m_service->deepDone() == 9 && !m_service->deepRunning(), TestWaits::SlowMs);
        }
        QCOMPARE(m_moduleRequests.size(), 9);
        const AnalysisRecord hers
            = m_lib->store->ownInterpretation(m_lib->store->context(paperId()), Vocabulary::KindDeep);
        QVERIFY(hers.valid);
        QCOMPARE(hers.author, m_lib->auth->userId());
        for (const QString &id : all)
            QCOMPARE(summaryOf(hers.result, id), id + u" #1"_s);
        SyncObject his;
        QVERIFY(m_lib->db->getObject(m_lib->projects->currentId(), bobsId, his));
        QCOMPARE(decodePayload(his.data), bobs);
        QTRY_VERIFY_WITH_TIMEOUT(m_service->deepIsMine() && m_service->deepDone() == 9, TestWaits::SlowMs);
    }

    void aPressTheBatchHoldsBackSaysWhy_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::newRow("Interpret") << false;
        QTest::newRow("Read closely") << true;
    }

    // While the batch works on the open paper, her press on it is held back
    // by the queue; she is told why, and no task of hers is made.
    void aPressTheBatchHoldsBackSaysWhy()
    {
        QFETCH(bool, deep);
        const QStringList all = Vocabulary::deepModuleIds();
        storeHerFiveModules();
        QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
        m_batch->startDeepItems({ itemId() });
        QVERIFY(waitHeld(all.at(5)));

        if (deep)
            m_service->generateDeep(false);
        else
            m_service->generateQuick(true);
        QCOMPARE(m_service->status(), AnalysisService::Failed);
        QCOMPARE(m_service->lastError(), HeldByBatch);
        QCOMPARE(tasksOf(deep ? Tasks::Kind::DeepInterpret : Tasks::Kind::QuickInterpret), 0);

        // Once the batch is done with the paper, the line that said why
        // goes, and the same press runs.
        QVERIFY(releaseUntil([&] { return !finished.isEmpty(); }));
        QVERIFY(m_service->lastError().isEmpty());
        QVERIFY(m_service->status() != AnalysisService::Failed);
        m_service->generateQuick(true);
        QCOMPARE(tasksOf(Tasks::Kind::QuickInterpret), 1);
    }

    void herReadingOfAQueuedPaperCountsForTheBatch_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<QVariantList>("counts");
        // Her run and the batch each have a slot: the batch waits for her
        // reading and counts it as its own.
        QTest::newRow("both run") << 2 << QVariantList { 2, 0, 0 };
        // Her run waits for the one slot, which the batch holds: the batch
        // leaves the paper to it as it is.
        QTest::newRow("her run waits for the batch's slot") << 1 << QVariantList { 1, 0, 1 };
    }

    // A close-reading batch over two papers has the open one queued when she
    // presses Read closely on it. The batch never fails her paper: it waits
    // for her reading and counts it, asking nothing of the paper itself, or
    // leaves the paper to her run when that waits for the batch's slot. No
    // row stays red, and the library counts both papers close-read.
    void herReadingOfAQueuedPaperCountsForTheBatch()
    {
        QFETCH(int, concurrency);
        QFETCH(QVariantList, counts);
        m_settings->setAnalysisConcurrency(concurrency);
        const QStringList all = Vocabulary::deepModuleIds();
        const QString other = QString(64, u'c');
        BlockCache cache;
        cache.switchTo(other);
        cache.setBlocks(otherPaper());
        cache.flush();
        m_lib->db->localUpsert(m_lib->projects->currentId(), u"item-naps"_s, u"item"_s,
            QJsonObject { { "paperId", other }, { "title", "Naps" } }, false, m_lib->auth->userId());
        for (const QString &paper : { other, paperId() }) {
            QVERIFY(m_lib->store->saveInterpretation(paper, Vocabulary::KindQuick,
                QJsonObject { { "oneLiner", "Stored." } }, u"m-test"_s, u"h"_s, u"ok"_s, QString(), u"T"_s));
        }

        QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
        m_batch->startDeepItems({ u"item-naps"_s, itemId() });
        QVERIFY(waitHeld(all.first() + u"@other"_s));
        m_service->generateDeep(false);
        QCOMPARE(tasksOf(Tasks::Kind::DeepInterpret), 1);
        QVERIFY(m_service->lastError().isEmpty());

        // The batch is done with the other paper and comes to hers.
        QVERIFY(releaseUntil([&] { return m_batch->done() == 1; }, u"@other"_s));
        if (concurrency > 1) {
            QTRY_COMPARE_WITH_TIMEOUT(m_batch->status(),
                u"Waiting for Sleep: another run is interpreting it right now."_s, TestWaits::SlowMs);
            QCOMPARE(m_list->liveState(itemId()), u"queued"_s);
            QCOMPARE(m_batch->failed(), 0);
            QVERIFY(m_batch->isBusy());
            QVERIFY(releaseUntil([&] { return !finished.isEmpty(); }));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, TestWaits::SlowMs));
            // Her run goes once the batch has let its slot go.
            QVERIFY(releaseUntil([&] { return m_service->deepDone() == 9 && !m_service->deepRunning(); }));
        }
        QCOMPARE(finished.first(), counts);
        QCOMPARE(m_batch->failedItems(), QStringList());
        QVERIFY(m_batch->errorFor(itemId()).isEmpty());
        // Every module of her paper was asked once, by her run.
        for (const QString &id : all)
            QCOMPARE(m_moduleRequests.value(id), 1);
        QCOMPARE(ownReading().value("modules"_L1).toObject().size(), 9);
        m_list->reload();
        QTRY_COMPARE_WITH_TIMEOUT(m_list->deepDoneCount(), 2, TestWaits::SlowMs);
        QCOMPARE(m_list->failedCount(), 0);
        QCOMPARE(m_list->liveState(itemId()), QString());
    }

    void aBatchCitesTheParagraphsShown_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::addColumn<bool>("join"); // else a split at the quote
        QTest::addColumn<int>("quotedBlock"); // where the exact quote is shown after the mend
        for (const bool deep : { false, true }) {
            const char *what = deep ? "close-reading batch" : "quick batch";
            QTest::addRow("%s, join", what) << deep << true << 1;
            QTest::addRow("%s, split", what) << deep << false << 12;
        }
    }

    // A batch works on the paper she has open; while its answer is out she
    // joins paragraph 2 into 1, or splits it at the sentence it quotes.
    // Every citation stored leads to a paragraph shown that holds its quote,
    // and each module asked after her mend is asked on the paragraphs shown.
    void aBatchCitesTheParagraphsShown()
    {
        QFETCH(bool, deep);
        QFETCH(bool, join);
        QFETCH(int, quotedBlock);
        m_cite = true;
        const QStringList all = Vocabulary::deepModuleIds();
        const int contributions = int(all.indexOf(Vocabulary::ModuleContributions));
        // The batch reads the split she was shown, from the paper's cache.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                BlockCache cache;
                cache.switchTo(paperId());
                return cache.blocks().size() == sleepPaper().size();
            }(),
            TestWaits::SlowMs);
        QSignalSpy finished(m_batch.get(), &BatchAnalysisService::finished);
        if (deep) {
            // The batch starts at the contributions, two modules at a time.
            saveOwn(Vocabulary::KindQuick, QJsonObject { { "oneLiner", "Stored." } });
            saveOwn(Vocabulary::KindDeep, closeReading(all.mid(0, contributions), u"old"_s));
            m_batch->startDeepItems({ itemId() });
            QVERIFY(waitHeld(Vocabulary::ModuleContributions));
            QVERIFY(waitHeld(all.at(contributions + 1)));
        } else {
            m_batch->startItems({ itemId() });
            QVERIFY(waitHeld(u"quick"_s));
        }
        QCOMPARE(m_moduleRequests.size(), deep ? 2 : 0);

        BlockListModel *rows = m_paper->blocks();
        const QString joined = u"healthy adults. "_s + BeforeTheQuote;
        if (join)
            QVERIFY(rows->mergeWithNext(0));
        else
            QVERIFY(rows->splitBlock(1, int(BeforeTheQuote.size())));

        if (deep) {
            QVERIFY(releaseUntil([&] { return !finished.isEmpty(); }));
        } else {
            QVERIFY(m_server->releaseHeld(u"quick"_s));
            QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, TestWaits::SlowMs));
        }
        QCOMPARE(finished.first(), (QVariantList { 1, 0, 0 }));

        const QJsonObject stored = deep
            ? ownReading().value("modules"_L1).toObject().value(Vocabulary::ModuleContributions).toObject()
            : m_lib->store->ownInterpretation(m_lib->store->context(paperId()), Vocabulary::KindQuick).result;
        const QJsonArray statements = deep ? stored.value("contributions"_L1).toArray()
                                           : QJsonArray { stored.value("problem"_L1), stored.value("method"_L1) };
        QCOMPARE(statements.size(), 2);
        const auto citation
            = [&](int i) { return statements.at(i).toObject().value("evidence"_L1).toArray().first().toObject(); };
        const QJsonObject exact = citation(0);
        QVERIFY(exact.value("verified"_L1).toBool());
        QCOMPARE(exact.value("blockId"_L1).toInt(), quotedBlock);
        const int row = rows->rowForBlockId(quotedBlock);
        QVERIFY(row >= 0);
        QVERIFY(rows->blockAt(row)->text.contains(ExactQuote));
        QCOMPARE(exact.value("page"_L1).toInt(), rows->blockAt(row)->page + 1);
        QVERIFY(!citation(1).value("verified"_L1).toBool());

        // The modules asked after the mend read the paragraphs shown.
        if (deep) {
            QCOMPARE(m_moduleRequests.size(), all.size() - contributions);
            for (const QString &id : all.mid(contributions + 2)) {
                const QString text = m_moduleTexts.value(id);
                QVERIFY2(join ? text.contains(joined) : !text.contains(BeforeTheQuote + ExactQuote), qPrintable(id));
            }
        }
    }
};

QTEST_MAIN(TestBatchBesideOpenPaper)
#include "tst_batchbesideopenpaper.moc"
