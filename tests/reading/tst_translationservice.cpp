#include "app/translators.h"
#include "core/jsonsettingsformat.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "llm/llmclient.h"
#include "memorysecretstore.h"
#include "modelstandincase.h"
#include "modelstandinprogram.h"
#include "otheruser.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/shortsha256.h"
#include "reading/snippetmodel.h"
#include "reading/translationcache.h"
#include "reading/translationprompt.h"
#include "reading/translationservice.h"
#include "splithold.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testsupport.h"
#include "testwaits.h"
#include "translationstandin.h"
#include "unreadablefile.h"
#include "unwritablefile.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

using namespace TranslationStandIn;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

// Lets a Dialect travel in a QVariant, as the data columns of the dialect cases need. The macro
// has to stand at global scope, outside the anonymous namespace below, with the type's full name.
Q_DECLARE_METATYPE(TranslationStandIn::Dialect)

namespace {

// Reads what is on disk, not what the cache holds in memory, so entries still waiting for the
// delayed write do not show here. A case that needs an exact count flushes first or waits for the
// number to arrive.
QJsonArray cacheFileEntries(const QString &paperId)
{
    // A cache made just for this line supplies the folder; the file is named after the paper.
    QFile file(TranslationCache().directory() + u'/' + paperId + QStringLiteral(".json"));
    // A missing file and a file without entries look the same to callers, which suits the cases
    // that expect nothing to have been saved.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("entries")).toArray();
}

} // namespace

// The private base supplies m_settings, m_paper and m_server along with the case's start and stop.
// QObject comes first among the bases because moc requires it.
class TestTranslationService : public QObject, private ModelStandInCase
{
    Q_OBJECT

public:
    // Rows' status changes, each distinct step once, in order.
    QHash<int, QList<int>> history;

private:
    // Made anew for each case. Some cases reset it midway to force its last write or to change the
    // paper beneath it.
    std::unique_ptr<TranslationService> m_service;
    // Source texts answered with HTTP status 500 and the message "overloaded".
    QSet<QString> m_failing;
    // Source texts whose answer streams normally but holds nothing except white space.
    QSet<QString> m_blank;
    QHash<QString, QList<QByteArray>> m_broken; // text -> events of an answer that breaks off
    // While true, requests are accepted and left without an answer, which keeps their paragraphs
    // in flight for as long as a case needs.
    bool m_stall = false;
    // Milliseconds handed to stream() for pacing an answer. Cases raise it so that they can act
    // while text is still arriving.
    int m_pauseMs = 0;

    // Asked through m_paper at each call, because one case replaces the whole controller and an
    // older model pointer would then dangle.
    BlockListModel *rows() { return m_paper->blocks(); }
    // Looked up by the current row number. After a split, join or removal the same number may give
    // another paragraph.
    const Block *row(int r) { return rows()->blockAt(r); }

    // The model name "tm" and the language "de" are part of the cache key. The cases that look
    // entries up spell out the same two values, so a change here has to be made there too.
    void configure(Dialect dialect)
    {
        configureModel(dialect, QStringLiteral("tm"));
        m_settings->setTargetLang(QStringLiteral("de"));
    }

    // Needs m_settings and m_paper in place. Called again after the paper is replaced, since the
    // history has to listen to the new paper's rows.
    void makeService()
    {
        m_service = std::make_unique<TranslationService>(m_settings.get(), m_paper.get());
        history.clear();
        // The service is the context object, so destroying it also ends this recording and a
        // second makeService() does not leave two listeners writing to one history.
        connect(rows(), &QAbstractItemModel::dataChanged, m_service.get(),
            [this](const QModelIndex &from, const QModelIndex &to) {
                // One signal may cover a range of rows, so each row in it is looked at.
                for (int r = from.row(); r <= to.row(); ++r) {
                    QList<int> &steps = history[r];
                    const int status = row(r)->translationStatus;
                    // Streamed text also changes a row, with the status staying as it was.
                    // Comparing with the last step folds those together: Queued, Translating,
                    // Translating, Translated is kept as three steps.
                    if (steps.isEmpty() || steps.last() != status)
                        steps.append(status);
                }
            });
        // A reset gives the row numbers to other paragraphs, so steps gathered under the old
        // numbers would be misread.
        connect(rows(), &QAbstractItemModel::modelReset, m_service.get(), [this] { history.clear(); });
    }

    // Opens the PDF and gives it these paragraphs (ids 1, 2, ...), of the
    // given kinds (a plain paragraph where none is given).
    bool openWithParagraphs(
        const QString &file, const QStringList &texts, const QList<int> &pages = {}, const QList<int> &kinds = {})
    {
        // Opening comes first because the blocks are applied under the id of the paper that is
        // open.
        if (!openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(file)))
            return false;
        BlockList blocks;
        for (int i = 0; i < texts.size(); ++i) {
            Block b;
            // Ids start at 1 while rows start at 0. A cache call for row r therefore passes r + 1,
            // as in lookup(2, texts.at(1), ...).
            b.id = i + 1;
            b.ord = i + 1;
            // Lists shorter than the texts are allowed: value() falls back to page 0 here and to a
            // plain paragraph on the next line.
            b.page = pages.value(i, 0);
            b.kind = kinds.value(i, Block::Paragraph);
            b.text = texts.at(i);
            blocks.append(b);
        }
        return m_paper->applyStructuredBlocks(m_paper->paperId(), blocks);
    }

    // Source texts in the order the server received them, since its request list was last cleared.
    // With more than one place for requests that order may vary, so several cases sort the result
    // before comparing.
    QStringList requestedTexts() const
    {
        QStringList texts;
        for (const Request &r : m_server->requests())
            texts << userText(r);
        return texts;
    }

    // Skipped and Failed count as ends too, so a wait on this does not hang when a paragraph
    // fails. The case must then check which end was reached.
    bool allRowsEnded()
    {
        for (int r = 0; r < rows()->rowCount(); ++r) {
            const int s = row(r)->translationStatus;
            if (s != Block::Translated && s != Block::Skipped && s != Block::Failed)
                return false;
        }
        // A paper whose rows are not in yet would pass the loop without a single check, so an
        // empty model counts as not ended.
        return rows()->rowCount() > 0;
    }

private Q_SLOTS:
    // Runs once, before the cases. Qt Test runs none of them if this check fails.
    void initTestCase() { QVERIFY(writePapers(QStringLiteral("first.pdf"), 2, 1)); }

    // Runs before each data row as well as each plain case, so nothing set by one row is carried
    // into the next.
    void init()
    {
        // A TaskManager picks up saved tasks when it is made, so a store left by an earlier case
        // would start work in this one.
        TaskStore::remove();
        // The flags are read at each request and not copied here. Clearing m_failing between two
        // runs is therefore enough to make the same text succeed the second time. When several
        // apply, the order is stall, failure, broken answer, blank answer.
        const auto answer = [this](const Request &request) {
            const QString text = userText(request);
            if (m_stall)
                return Response::stall();
            if (m_failing.contains(text))
                return Response::json(500, R"({"error":{"message":"overloaded"}})");
            if (m_broken.contains(text))
                return Response::events(m_broken.value(text));
            if (m_blank.contains(text))
                return stream(m_dialect, { QStringLiteral("  "), QStringLiteral("\n") }, m_pauseMs);
            // The ordinary answer comes in pieces, so a row shows partial text before its
            // translation is complete.
            return stream(m_dialect, piecesOf(text), m_pauseMs);
        };
        m_failing.clear();
        m_blank.clear();
        m_broken.clear();
        m_stall = false;
        m_pauseMs = 0;
        // Has to succeed before makeService(), which takes the settings and the paper from the
        // case.
        QVERIFY(startCase(answer, { TranslationCache().directory() }));
        makeService();
        // The service already exists at this point, so this also relies on it following settings
        // that change after it was made.
        configure(Dialect::Anthropic);
        QVERIFY(m_settings->isConfigured());
    }

    void cleanup()
    {
        // The service goes while its settings and paper still exist. Its destruction also writes
        // translations that are still waiting to be saved, and that needs the case's folders to be
        // there.
        m_service.reset();
        stopCase();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void translatesARealPaper_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    // Follows a paper through its own paragraph extraction, a task-driven run in each dialect, the
    // write to disk and a second opening that has to be served from the cache.
    void translatesARealPaper()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        // A short pause spreads each answer over several turns of the event loop, so the rows pass
        // through their steps separately.
        m_pauseMs = 5;
        // Here the paragraphs come from the PDF itself and not from openWithParagraphs(), so their
        // number is known only at run time.
        m_paper->setAutoSegment(true);
        m_paper->openPdf(QUrl::fromLocalFile(m_first));
        // Rows alone are not enough: extraction must be over too, so that the paragraphs counted
        // below are the ones the run saw.
        QTRY_VERIFY_WITH_TIMEOUT(rows()->rowCount() > 1 && !m_paper->isExtracting(), TestWaits::SlowMs);
        const QString paperId = m_paper->paperId();
        TaskManager tasks(m_settings.get());
        // With a task manager set, a whole-paper run becomes a task that can be followed and
        // cancelled. Without one the run still works, as several cases below show.
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        QSignalSpy busy(m_service.get(), &TranslationService::busyChanged);

        m_service->translateAll();
        // QSignalSpy::wait() needs an emission after it is called. That holds here because a task
        // starts on a later turn of the event loop, not inside translateAll().
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // Argument 1 of taskFinished says whether the task succeeded; argument 2 carries the
        // message of one that did not.
        QCOMPARE(finished.first().at(1).toBool(), true);
        // Two changes, one to busy and one back to idle. More would mean the service fell idle
        // between paragraphs.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!m_service->isBusy());

        int sent = 0;
        for (int r = 0; r < rows()->rowCount(); ++r) {
            const Block *b = row(r);
            // The same rule the service applies decides what to expect of each row, so the case
            // holds for whatever the PDF yields.
            if (TranslationService::isSkippable(*b)) {
                QCOMPARE(b->translationStatus, int(Block::Skipped));
                continue;
            }
            ++sent;
            QCOMPARE(b->translationStatus, int(Block::Translated));
            QCOMPARE(b->translation, translated(b->text));
            // Exactly three steps: the row waits, is sent and ends. A row queued twice or sent
            // again would show further ones.
            QCOMPARE(history.value(r), (QList<int> { Block::Queued, Block::Translating, Block::Translated }));
        }
        // Guards the loop above: with no prose, or just one paragraph, it would prove little.
        QVERIFY(sent > 1);
        QCOMPARE(m_service->doneCount(), sent);
        QCOMPARE(m_service->failedCount(), 0);
        // One request for each paragraph of prose, so nothing was sent twice and no skipped row
        // was sent.
        QCOMPARE(m_server->requestCount(), sent);
        const Request first = m_server->requests().first();
        // An empty prompt of the reader's own stands for the built-in one, filled in for the
        // target language.
        QCOMPARE(systemText(first), TranslationPrompt::effective(QString(), QStringLiteral("de")));
        QCOMPARE(body(first).value(QStringLiteral("model")).toString(), QStringLiteral("tm"));
        // The write to disk is delayed, so the file may lag behind the rows for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(cacheFileEntries(paperId).size(), sent, TestWaits::SlowMs);

        // Reopened, the paper shows every translation again without a request.
        m_service.reset();
        // The service was reset just before because it pointed at the controller replaced here.
        // The new service is made before the paper opens, so it sees the opening and fills the
        // rows.
        m_paper = std::make_unique<PaperController>();
        makeService();
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QVERIFY(rows()->rowCount() > 1);
        // Checked straight after the opening, with no wait: the saved translations are in place by
        // the time the paper is ready.
        QCOMPARE(m_service->doneCount(), sent);
        for (int r = 0; r < rows()->rowCount(); ++r) {
            if (!TranslationService::isSkippable(*row(r)))
                QCOMPARE(row(r)->translation, translated(row(r)->text));
        }
        // A request sent by mistake would need a moment to reach the server, so the count is read
        // after a short wait.
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(), sent);
    }

    // "Translate" asked for as the paper is split again begins while the
    // split runs: it waits for the split and translates the paragraphs it
    // gives, rather than ending done with none translated.
    void aRunWaitsForASplitUnderWay()
    {
        configure(Dialect::OpenAi);
        QVERIFY(openWithParagraphs(
            m_first, { QStringLiteral("Alpha paragraph text one."), QStringLiteral("Beta paragraph text two.") }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        // Has to exist before the split begins, because it is what keeps the split from finishing
        // until release().
        SplitHold hold;
        QVERIFY(askedAsTheSplitBegins(*m_paper, tasks, [this] { m_service->translateAll(); }));
        // While the split is held the run has neither ended nor sent anything.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m_server->requestCount(), 0);

        hold.release();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first().at(1).toBool(), true);
        QVERIFY(rows()->rowCount() > 0);
        // The split replaces the two paragraphs given above, so the expected texts are read from
        // the rows and not from that list.
        int sent = 0;
        for (int r = 0; r < rows()->rowCount(); ++r) {
            if (TranslationService::isSkippable(*row(r)))
                continue;
            ++sent;
            QCOMPARE(row(r)->translation, translated(row(r)->text));
        }
        QVERIFY(sent > 0);
        QCOMPARE(m_server->requestCount(), sent);
    }

    // One run with three outcomes: a good answer, a server error and an answer of white space. Two
    // ways of retrying follow, and each must touch just the failures it was asked for.
    void failuresAreCountedAndRetriedAlone()
    {
        configure(Dialect::OpenAi);
        const QStringList texts { QStringLiteral("Alpha paragraph text one."),
            QStringLiteral("Beta paragraph text two."), QStringLiteral("Gamma paragraph text three.") };
        QVERIFY(openWithParagraphs(m_first, texts));
        m_failing.insert(texts.at(1));
        m_blank.insert(texts.at(2));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);

        m_service->translateAll();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // One paragraph succeeded, yet the task as a whole counts as failed, and its message gives
        // the number of failures.
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("2 paragraph(s) could not be translated"));
        QCOMPARE(row(0)->translationStatus, int(Block::Translated));
        QCOMPARE(row(1)->translationStatus, int(Block::Failed));
        // The server's own message has to be found in the row's error, where the reader can see
        // it.
        QVERIFY(row(1)->translationError.contains(QStringLiteral("overloaded")));
        QCOMPARE(row(2)->translationStatus, int(Block::Failed));
        // The request itself succeeded here. Text that is blank after streaming is treated as a
        // failure, or the paragraph would look translated and show nothing.
        QCOMPARE(row(2)->translationError, QStringLiteral("The model returned an empty translation."));
        QCOMPARE(m_service->failedCount(), 2);
        QVERIFY(!m_service->lastError().isEmpty());
        TranslationCache *cache = m_service->cache();
        // The cache key holds a hash of the complete prompt and not its text. It is computed here
        // as for a reader with no prompt of their own and the target language "de".
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        // Just the good answer was cached. A cached failure would come back as a translation at
        // the next opening.
        QVERIFY(!cache->lookup(1, texts.at(0), QStringLiteral("tm"), hash, QStringLiteral("de")).isEmpty());
        QVERIFY(cache->lookup(2, texts.at(1), QStringLiteral("tm"), hash, QStringLiteral("de")).isEmpty());
        QVERIFY(cache->lookup(3, texts.at(2), QStringLiteral("tm"), hash, QStringLiteral("de")).isEmpty());

        // One failed paragraph alone, outside the task queue.
        m_failing.clear();
        m_blank.clear();
        m_server->clearRequests();
        // Row 1 holds the second text. This goes straight to the model without a task, which is
        // why the wait is on the row and not on the spy.
        m_service->translateBlock(1);
        QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        QCOMPARE(requestedTexts(), QStringList { texts.at(1) });
        // Retrying one row leaves the other failure as it was.
        QCOMPARE(row(2)->translationStatus, int(Block::Failed));

        // The rest of the failures as a run.
        finished.clear();
        // Row 1 has succeeded by now, so row 2 is the sole failure left to send.
        m_service->retryFailed();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first().at(1).toBool(), true);
        // The request list was not cleared after the single retry, so it holds that text first and
        // then the one from this run.
        QCOMPARE(requestedTexts(), (QStringList { texts.at(1), texts.at(2) }));
        QCOMPARE(m_service->failedCount(), 0);
        // One from the first run, one retried alone and one from the retry run.
        QCOMPARE(m_service->doneCount(), 3);
    }

    // The stand-in program a reader runs by hand translates a paragraph in
    // either dialect.
    void translatesFromTheStandInProgram_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    // Uses a separate process reached over its own address instead of the server inside the test,
    // so the answers come from the real program.
    void translatesFromTheStandInProgram()
    {
        QFETCH(Dialect, dialect);
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        // Replaces the address that init() configured; the language is set again separately
        // because configure() is not used here.
        configureModel(dialect, QStringLiteral("tm"), program.url());
        m_settings->setTargetLang(QStringLiteral("de"));
        const QString text = QStringLiteral("Sleep shapes memory in ways this paper measures.");
        QVERIFY(openWithParagraphs(m_first, { text }));
        m_service->translateBlock(0);
        // Either end stops the wait. A failure then shows its message in the next comparison
        // instead of running into the time-out.
        QTRY_VERIFY_WITH_TIMEOUT(
            row(0)->translationStatus == Block::Translated || row(0)->translationStatus == Block::Failed, 10000);
        QCOMPARE(row(0)->translationError, QString());
        QCOMPARE(row(0)->translation, translated(text));
        // The program keeps its own list of requests; the paragraph was asked for once.
        QCOMPARE(program.requests().size(), 1);
    }

    void skipsBlankAndMostlyNonLetterParagraphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("skipped");
        // One letter in five characters is a share of 0.2, which is just enough to be sent.
        QTest::newRow("one letter in five") << QStringLiteral("A1234") << false;
        // One in six is about 0.17, below the limit, so the paragraph is skipped.
        QTest::newRow("one letter in six") << QStringLiteral("A12345") << true;
        QTest::newRow("spaces") << QStringLiteral("     ") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("figures") << QStringLiteral("3.14 \u00b1 0.02 (12, 13)") << true;
        // Spaces count towards the length: 2 letters in 11 characters is about 0.18. Trimmed
        // first, the text would be all letters and would be sent.
        QTest::newRow("untrimmed spaces count") << QStringLiteral("ab         ") << true;
        // One space fewer gives 2 in 10, exactly 0.2, and the paragraph is sent. The pair pins
        // both the limit and the counting of spaces.
        QTest::newRow("exactly one in five with spaces") << QStringLiteral("ab        ") << false;
        QTest::newRow("prose") << QStringLiteral("We show that x = 2.") << false;
        // Letters are not limited to the Latin alphabet: 4 of these 7 characters are letters.
        QTest::newRow("other scripts") << QStringLiteral("\u4e2d\u6587\u6bb5\u843d 12") << false;
    }

    // Tests the text rule by itself. The overload taking a Block also looks at the kind, which the
    // equation cases below cover.
    void skipsBlankAndMostlyNonLetterParagraphs()
    {
        QFETCH(QString, text);
        QFETCH(bool, skipped);
        QCOMPARE(TranslationService::isSkippable(text), skipped);
    }

    // The run here has no task manager, so the case waits for the rows to end and not for a
    // signal.
    void skippedParagraphsAreNeverSent()
    {
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("A12345"), QStringLiteral("Real prose to translate."), QStringLiteral("  1 2 3  ") }));
        m_service->translateAll();
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QCOMPARE(row(0)->translationStatus, int(Block::Skipped));
        // A skipped row carries its own source text as its translation, so a view that shows
        // translations has no gap there.
        QCOMPARE(row(0)->translation, QStringLiteral("A12345"));
        QCOMPARE(row(2)->translationStatus, int(Block::Skipped));
        QCOMPARE(row(1)->translationStatus, int(Block::Translated));
        QCOMPARE(requestedTexts(), QStringList { QStringLiteral("Real prose to translate.") });
    }

    // An equation is skipped like a blank paragraph by every way of
    // translating, even one written mostly in letters.
    void equationsAreNeverSent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("translate all") << QStringLiteral("all");
        QTest::newRow("start over") << QStringLiteral("restart");
        QTest::newRow("retry failed") << QStringLiteral("failed");
        QTest::newRow("a single row") << QStringLiteral("row");
    }

    // The four ways share one set of paragraphs and one set of final checks; just the expected
    // requests differ.
    void equationsAreNeverSent()
    {
        QFETCH(QString, how);
        // The first formula has 6 letters in 24 characters, a share of 0.25, so the letter rule
        // would let it through. Its kind is what keeps it out.
        const QStringList texts { QStringLiteral("Prose before the formula."),
            QStringLiteral("1 f0 (q) = (1) eq/TB \u2212 1"),
            QStringLiteral("Attention(Q, K, V) = softmax(QK / sqrt(d)) V"), QStringLiteral("Prose after it.") };
        const QList<int> equations { 1, 2 };
        QVERIFY(openWithParagraphs(
            m_first, texts, {}, { Block::Paragraph, Block::Equation, Block::Equation, Block::Paragraph }));
        // By the letter rule alone, both formulas would be sent.
        for (const int r : equations)
            QVERIFY(!TranslationService::isSkippable(texts.at(r)));
        // Two of the four: the equations are left out even though no run has marked them yet.
        QCOMPARE(m_service->untranslatedParagraphs(), 2);
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);

        // What is sent when the whole paper is asked for; the retry and single-row branches narrow
        // it.
        QStringList expected { texts.at(0), texts.at(3) };
        if (how == QLatin1String("all")) {
            m_service->translateAll();
        } else if (how == QLatin1String("restart")) {
            m_service->retranslateAll();
        } else if (how == QLatin1String("failed")) {
            // Rows that failed in an earlier run, the formulas among them.
            for (const int r : { 1, 2, 3 })
                rows()->setTranslationStatus(r, Block::Failed, QStringLiteral("overloaded"));
            // Row 0 was not marked as failed, so a retry leaves it alone, and of the three failed
            // rows just the prose is sent.
            expected = QStringList { texts.at(3) };
            m_service->retryFailed();
        } else {
            // The equations are asked for before the prose. Waiting for the prose to finish then
            // leaves time for a request made for an equation to show up.
            for (const int r : equations)
                m_service->translateBlock(r);
            m_service->translateBlock(0);
            expected = QStringList { texts.at(0) };
            QTRY_COMPARE_WITH_TIMEOUT(row(0)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        }
        // A single row is translated outside the task queue, so there is no finish signal to wait
        // for in that branch.
        if (how != QLatin1String("row")) {
            QVERIFY(finished.wait(TestWaits::SlowMs));
            QCOMPARE(finished.first().at(1).toBool(), true);
        }

        QStringList sent = requestedTexts();
        // Requests run side by side, so their order of arrival is not part of what is tested.
        sent.sort();
        expected.sort();
        QCOMPARE(sent, expected);
        for (const int r : equations) {
            // Both equations end as Skipped with their own text, including in the retry branch,
            // where they began as Failed.
            QCOMPARE(row(r)->translationStatus, int(Block::Skipped));
            QCOMPARE(row(r)->translation, texts.at(r));
        }
        // Skipped rows do not enter the total, so a finished run reads as complete, for instance 2
        // of 2 and not 2 of 4.
        QCOMPARE(m_service->totalCount(), expected.size());
        QCOMPARE(m_service->doneCount(), expected.size());
        QCOMPARE(m_service->failedCount(), 0);
    }

    // A translation of an equation held in the cache (written by an older
    // version, or shared by a collaborator's) is not put back.
    // A paper whose saved translations cannot be read tells the reader so
    // when it opens, and its file is kept aside before anything replaces it.
    // Held work that cannot be read is told as such: only it was set aside,
    // and the saved translations are shown.
    void damagedCacheIsReported_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("the paper's file") << false;
        QTest::newRow("the work held beside it") << true;
    }

    void damagedCacheIsReported()
    {
        QFETCH(bool, held);
        const QString text = QStringLiteral("One.");
        QVERIFY(openWithParagraphs(m_first, { text }));
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        // Put straight into the cache, with block id 1 for row 0, so no request is needed to have
        // something saved.
        m_service->cache()->put(1, text, QStringLiteral("tm"), hash, QStringLiteral("de"), translated(text));
        const QString path = m_service->cache()->filePath();
        const QString damaged = held ? path + QStringLiteral(".held") : path;
        // Opening another paper gets the first one's entry written and its file let go. The damage
        // done below is then what the next opening reads.
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Two.") }));
        QFile file(damaged);
        // For the ".held" variant the file does not exist yet and is created here; the paper's own
        // file stays intact beside it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The JSON stops in the middle of a key, as after an interrupted write, so the file opens
        // but cannot be parsed.
        file.write("{\"entries\": [{\"blockId\": 1, \"te");
        file.close();
        QSignalSpy errors(m_service.get(), &TranslationService::lastErrorChanged);
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), TestWaits::SlowMs);
        QCOMPARE(m_service->lastError(),
            held ? QStringLiteral("Translations waiting beside a paper's saved ones could not be read, so that waiting "
                                  "work was set aside next to it with a .corrupt suffix. The paper's saved "
                                  "translations are kept.")
                 : QStringLiteral("The saved translations of a paper could not be read, so they start afresh. A copy "
                                  "of the damaged file is kept next to it with a .corrupt suffix."));
        // With just the held file damaged the saved translation still shows. With the paper's own
        // file damaged there is nothing left to show.
        QCOMPARE(row(0)->translationStatus == int(Block::Translated), held);
        const QFileInfo info(damaged);
        // Exactly one copy was set aside. The wildcard stands for the part of its name that
        // varies.
        QCOMPARE(info.dir().entryList({ info.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files).size(), 1);
    }

    // Held translations that cannot be read beside a readable file: the
    // paragraphs show the file's translations, and the word beside them
    // names the held file and says that translations made now wait in
    // memory, for as long as they do; once the held file reads, they are
    // saved over its translations and the word goes.
    void unreadHeldWorkIsNamedBesideTheParagraphs()
    {
        const QString text = QStringLiteral("One.");
        const QString other = QStringLiteral("Another one.");
        QVERIFY(openWithParagraphs(m_first, { text, other }));
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        // Just the first paragraph is in the paper's own file; the second exists in the held file
        // alone, written by hand below.
        m_service->cache()->put(1, text, QStringLiteral("tm"), hash, QStringLiteral("de"), translated(text));
        const QString held = m_service->cache()->filePath() + QStringLiteral(".held");
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Two.") }));
        QFile file(held);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The entry's block id, source hash, model, prompt hash and language all match the second
        // paragraph, so it would be shown if the file could be read.
        file.write(QJsonDocument(
            QJsonObject { { QStringLiteral("entries"),
                QJsonArray { QJsonObject { { QStringLiteral("blockId"), 2 },
                    { QStringLiteral("src"), shortSha256(other) }, { QStringLiteral("model"), QStringLiteral("tm") },
                    { QStringLiteral("prompt"), hash }, { QStringLiteral("lang"), QStringLiteral("de") },
                    { QStringLiteral("text"), QStringLiteral("Gehalten.") } } } } })
                       .toJson());
        file.close();
        const QString told = QStringLiteral(
            "Translations waiting to join this paper's saved ones could not be read from %1 (Permission denied). "
            "That file is left as it is; translations made now are kept beside it and join the saved ones after "
            "it, once it can be read again.")
                                 .arg(QDir::toNativeSeparators(held));
        {
            // The lock lasts for this block. Its end makes the file readable again, which is the
            // second half of the case.
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            // Taking away permission does not work for every user or file system. Without this
            // check the case could pass with nothing locked.
            QVERIFY(heldLocked.isActive());
            QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
            QTRY_COMPARE_WITH_TIMEOUT(m_service->notice(), told, TestWaits::SlowMs);
            QCOMPARE(row(0)->translationStatus, int(Block::Translated));
            // The held file has a matching entry for this row, but it could not be read, so the
            // row is not filled from it.
            QVERIFY(row(1)->translationStatus != int(Block::Translated));
            m_service->translateBlock(1);
            QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
            // Forces the delayed write now, while the held file is still locked. The notice has to
            // outlast that attempt.
            m_service->flushCaches();
            // Lets signals queued by the attempt arrive before the notice is compared.
            QCoreApplication::processEvents();
            QCOMPARE(m_service->notice(), told);
            // The condition is told through the notice alone and is not also raised as an error.
            QVERIFY(m_service->lastError().isEmpty());
        }
        // The lock is gone, so this flush can read the held file and join everything into the
        // paper's own file.
        m_service->flushCaches();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->notice().isEmpty(), TestWaits::SlowMs);
        // Once its contents have joined, the held file is removed.
        QVERIFY(!QFile::exists(held));
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Two.") }));
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        // Both the held "Gehalten." and the newer answer belong to this paragraph. The newer one
        // wins, and it is read back from disk here.
        QCOMPARE(row(1)->translation, translated(other));
    }

    // The translations file of the open paper belongs to another user (a run
    // with sudo left it): the translations made now go beside it, and the
    // word beside the paragraphs says whose the file is and what to do.
    void fileOfAnotherUserIsNamedWithWhatToDo()
    {
        // Giving a file to another user takes root on the usual systems, so other runs skip the
        // case instead of failing it.
        if (::geteuid() != 0)
            QSKIP("files cannot be given to another user here (the tests need root)");
        const QString text = QStringLiteral("One.");
        const QString other = QStringLiteral("Another one.");
        QVERIFY(openWithParagraphs(m_first, { text, other }));
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        m_service->cache()->put(1, text, QStringLiteral("tm"), hash, QStringLiteral("de"), translated(text));
        const QString path = m_service->cache()->filePath();
        // The entry must be on disk before the file can change hands.
        m_service->flushCaches();
        QVERIFY(QFile::exists(path));
        QVERIFY(OtherUser::give(path));
        {
            // The owner may read and write and the others may read. The saved translations thus
            // stay readable and just writing is refused.
            const UnwritableFile unwritable(path,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            QVERIFY(unwritable.isActive());
            m_service->translateBlock(1);
            QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
            m_service->flushCaches();
            QTRY_VERIFY_WITH_TIMEOUT(!m_service->notice().isEmpty(), TestWaits::SlowMs);
            const QString said = m_service->notice();
            // getpwuid() gives null for an id without an account entry, so the pointer is checked
            // before its name is used.
            const passwd *own = ::getpwuid(::geteuid());
            QVERIFY(own);
            // The start and the end of the sentence are compared separately. The reason between
            // the brackets is left out because its wording comes from the system.
            QVERIFY2(
                said.startsWith(QStringLiteral("Translations could not be saved to %1 (").arg(path)), qPrintable(said));
            QVERIFY2(said.endsWith(QStringLiteral(
                         "They are kept beside that file and join it once it can be written again. It belongs to the "
                         "user %1 (perhaps since a run with sudo), and only that user may change it: give it back to "
                         "your user with sudo chown %2 \"%3\".")
                                       .arg(OtherUser::name(path), QString::fromLocal8Bit(own->pw_name), path)),
                qPrintable(said));
        }
        // Comes after the block that kept the file unwritable has ended, so the ownership is
        // changed back last.
        QVERIFY(OtherUser::takeBack(path));
    }

    // A paper whose saved translations cannot be read tells the reader so
    // as it opens, beside its paragraphs, with the file and the reason, and
    // what becomes of the translations made meanwhile; it is said while the
    // paper stays open, also after a write the file refused, and goes with
    // the paper. The file stays as it is while unreadable; once it reads, the
    // new translations join it, and the paper's translations are shown when
    // it is opened again.
    void cacheThatCannotBeReadIsLeftAsItIs_data()
    {
        QTest::addColumn<bool>("translateMeanwhile");
        QTest::newRow("readable again at the next opening") << false;
        QTest::newRow("unreadable while a paragraph is translated") << true;
    }

    // The variant with a translation made meanwhile runs the same steps and adds a refused write,
    // a ".held" file and the joining of the two at the end.
    void cacheThatCannotBeReadIsLeftAsItIs()
    {
        QFETCH(bool, translateMeanwhile);
        const QString text = QStringLiteral("One.");
        const QString other = QStringLiteral("Another one.");
        QVERIFY(openWithParagraphs(m_first, { text, other }));
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        m_service->cache()->put(1, text, QStringLiteral("tm"), hash, QStringLiteral("de"), translated(text));
        const QString path = m_service->cache()->filePath();
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Two.") }));
        // A copy of the file as saved, to prove later that it was not changed by a single byte.
        // The next line makes sure there is something in it to lose.
        const QByteArray bytes = TestSupport::bytesIn(path);
        QVERIFY(bytes.contains(translated(text).toUtf8()));
        const QString told = QStringLiteral(
            "The saved translations of this paper could not be read from %1 (Permission denied). They are left as "
            "they are; translations made now are kept beside that file and join it once the file can be read again.")
                                 .arg(QDir::toNativeSeparators(path));

        // Made before the paper is opened again, so the counts below are exact: 1 for the opening,
        // 2 for the switch to Chinese and 3 for the switch back.
        QSignalSpy notices(m_service.get(), &TranslationService::noticeChanged);
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            QVERIFY(openWithParagraphs(m_first, { text, other }));
            QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, TestWaits::SlowMs);
            QCOMPARE(m_service->notice(), told);
            QVERIFY(m_service->lastError().isEmpty());
            // It follows a live switch of the interface language, as the
            // window installs the new catalogue.
            {
                // Declared before the window object, so it is destroyed after it. The connection
                // below has the window as its context and ends with it, before the translators it
                // refers to are gone.
                Translators translators;
                QObject window;
                connect(m_settings.get(), &Settings::uiLanguageChanged, &window,
                    [&] { translators.install(m_settings->uiLanguage()); });
                m_settings->setUiLanguage(QStringLiteral("zh_CN"));
                QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, TestWaits::SlowMs);
                // Just the beginning is compared, since the path and the system's reason follow in
                // the sentence.
                QVERIFY2(m_service->notice().startsWith(QStringLiteral("这篇论文已保存的翻译无法从 ")),
                    qPrintable(m_service->notice()));
                m_settings->setUiLanguage(QStringLiteral("en"));
                QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 3, TestWaits::SlowMs);
                QCOMPARE(m_service->notice(), told);
            }
            if (translateMeanwhile) {
                // Tells when the write was really refused. Without it, the checks below could run
                // before the delayed write had been tried.
                QSignalSpy refused(m_service->cache(), &TranslationCache::fileLeftUnread);
                m_service->translateBlock(1);
                QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
                // The write the translation brings is refused: the word stays.
                QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, TestWaits::SlowMs);
                QCoreApplication::processEvents();
                QCOMPARE(m_service->notice(), told);
                // Still three: the refused write leads to the same notice, and an unchanged notice
                // is not announced again.
                QCOMPARE(notices.size(), 3);
                QVERIFY(m_service->lastError().isEmpty());
            }
        }
        // The row had a translation on disk, but while the file could not be read there was
        // nothing to fill it with.
        QVERIFY(row(0)->translationStatus != int(Block::Translated));
        QCOMPARE(TestSupport::bytesIn(path), bytes);
        // The translation made meanwhile waits beside the file.
        const QFileInfo info(path);
        const QStringList files { info.fileName() };
        // Lists whatever begins with the file's name, so an unexpected copy such as a ".corrupt"
        // one would fail the comparison too. The names come sorted, with the shorter one first.
        QCOMPARE(info.dir().entryList({ info.fileName() + QStringLiteral("*") }, QDir::AllEntries | QDir::System),
            translateMeanwhile ? files + QStringList { info.fileName() + QStringLiteral(".held") } : files);

        // Leaving the paper takes its notice with it, although the held work may still be waiting
        // on disk.
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Two.") }));
        QVERIFY(m_service->notice().isEmpty());
        // The paragraphs come back from the paper's own cache.
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QCOMPARE(row(0)->translationStatus, int(Block::Translated));
        QCOMPARE(row(0)->translation, translated(text));
        // The translation that waited beside the file is shown on the next opening together with
        // the saved ones.
        if (translateMeanwhile) {
            QCOMPARE(row(1)->translationStatus, int(Block::Translated));
            QCOMPARE(row(1)->translation, translated(other));
        }
        // After the flush the ".held" file is gone, because its entry is now in the paper's own
        // file.
        m_service->flushCaches();
        QCOMPARE(
            info.dir().entryList({ info.fileName() + QStringLiteral("*") }, QDir::AllEntries | QDir::System), files);
    }

    // Puts matching entries for a paragraph and an equation into the cache and refreshes. Just the
    // paragraph may take its entry.
    void cachedEquationTranslationsStayOut()
    {
        const QStringList texts { QStringLiteral("Prose with a translation."), QStringLiteral("E = mc^2 (energy)") };
        QVERIFY(openWithParagraphs(m_first, texts, {}, { Block::Paragraph, Block::Equation }));
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        for (int r = 0; r < texts.size(); ++r)
            m_service->cache()->put(
                r + 1, texts.at(r), QStringLiteral("tm"), hash, QStringLiteral("de"), translated(texts.at(r)));
        m_service->refreshFromCache();
        QCOMPARE(row(0)->translationStatus, int(Block::Translated));
        // Idle and not Skipped: a refresh fills rows but does not mark equations, which happens
        // when they are asked to be translated.
        QCOMPARE(row(1)->translationStatus, int(Block::Idle));
        QCOMPARE(row(1)->translation, QString());
        QCOMPARE(m_service->doneCount(), 1);
        // The equation is still idle, yet it is not counted as work left to do.
        QCOMPARE(m_service->untranslatedParagraphs(), 0);
    }

    // The translate-choice dialog offers "the remaining N" and "all M": each
    // run sends exactly that many paragraphs, the ones skipped on purpose
    // (still idle before a run has marked them) counted in neither.
    void choiceCountsMatchWhatRunsSend()
    {
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("A12345"), QStringLiteral("First prose."), QStringLiteral("Second prose."),
                QStringLiteral("  1 2 3  "), QStringLiteral("Third prose.") }));
        // One paragraph is translated beforehand, so that "remaining" and "all" are different
        // numbers.
        m_service->translateBlock(1);
        QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        // No run has marked this row, so the count below has to judge it by its text and not by
        // its status.
        QCOMPARE(row(0)->translationStatus, int(Block::Idle));
        QCOMPARE(m_service->translatedParagraphs(), 1);
        // Three paragraphs of prose less the one translated above.
        QCOMPARE(m_service->untranslatedParagraphs(), 2);

        m_server->clearRequests();
        m_service->translateAll();
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QStringList sent = requestedTexts();
        sent.sort();
        QCOMPARE(sent, (QStringList { QStringLiteral("Second prose."), QStringLiteral("Third prose.") }));
        QCOMPARE(m_service->untranslatedParagraphs(), 0);

        // 3 translated and 0 remaining: the sum is what starting over has to send.
        const int startOver = m_service->translatedParagraphs() + m_service->untranslatedParagraphs();
        QCOMPARE(startOver, 3);
        m_server->clearRequests();
        m_service->retranslateAll();
        // The rows had all ended before this run. The wait relies on retranslateAll() taking rows
        // out of that state before it returns, or it would pass at once.
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QCOMPARE(requestedTexts().size(), startOver);
    }

    // Cancels with one paragraph partly streamed, one still queued and a card tied to the queued
    // one, then checks that nothing arrives afterwards.
    void cancelMidStream()
    {
        m_pauseMs = 250;
        const QStringList texts { QStringLiteral("First paragraph."), QStringLiteral("Second paragraph."),
            QStringLiteral("Third paragraph, still queued.") };
        QVERIFY(openWithParagraphs(m_first, texts));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        QTRY_VERIFY_WITH_TIMEOUT(!row(0)->translation.isEmpty(), TestWaits::SlowMs);
        // Counts on a default concurrency below three; otherwise the third paragraph would already
        // have been sent.
        QCOMPARE(row(2)->translationStatus, int(Block::Queued));
        const int card = m_service->translateSelection(texts.at(2));
        const SnippetModel *snippets = qobject_cast<SnippetModel *>(m_service->snippets());
        // The selection is the queued paragraph's whole text. Its card shows as translating even
        // though the row is still waiting for its turn.
        QCOMPARE(snippets->snippet(card)->status, Snippet::Translating);

        // Takes effect before it returns: the rows, the card and the task are checked without the
        // event loop running in between.
        m_service->cancel();
        for (int r = 0; r < 3; ++r) {
            // Back to Idle, with the partial text removed, so a half translation is not taken for
            // a whole one.
            QCOMPARE(row(r)->translationStatus, int(Block::Idle));
            QVERIFY(row(r)->translation.isEmpty());
        }
        // A card has no idle state to return to here, so it ends as failed with its own message,
        // while the failure count of the paper stays at zero.
        QCOMPARE(snippets->snippet(card)->status, Snippet::Failed);
        QCOMPARE(snippets->snippet(card)->error, QStringLiteral("Cancelled."));
        QCOMPARE(m_service->failedCount(), 0);
        QVERIFY(!m_service->isBusy());
        QVERIFY(!tasks.isActive(QStringLiteral("translate"), m_paper->paperId()));
        // More than two of the 250 ms pauses, enough for a piece of an aborted answer to show up
        // if it were still accepted.
        QTest::qWait(600);
        for (int r = 0; r < 3; ++r)
            QVERIFY(row(r)->translation.isEmpty());
        QVERIFY(!m_service->cache()->hasUnsavedChanges());
    }

    // Covers a server that accepts a request and then stays silent. The paragraph must fail by
    // itself and the service must become idle.
    void stalledServerTimesOut()
    {
        m_stall = true;
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("A paragraph that never gets an answer.") }));
        // The first request makes the client; a shorter time-out holds from the next one on.
        const int card = m_service->translateSelection(QStringLiteral("warm"));
        QVERIFY(m_server->waitForRequests(1));
        // The client is found as a QObject child of the service. Having exactly one shows that
        // requests share it, so the shorter time set below holds for the run as well.
        const QList<LlmClient *> clients = m_service->findChildren<LlmClient *>();
        QCOMPARE(clients.size(), 1);
        clients.first()->setTransferTimeout(300);
        // Ends the stalled warm-up request, so that the run's paragraph is the one request left to
        // time out.
        m_service->closeSnippet(card);

        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(2));
        QTRY_COMPARE_WITH_TIMEOUT(row(0)->translationStatus, int(Block::Failed), TestWaits::SlowMs);
        // The wording comes from the network layer, so the case just asks for some text and for
        // the same text in lastError().
        QVERIFY(!row(0)->translationError.isEmpty());
        QCOMPARE(m_service->lastError(), row(0)->translationError);
        QVERIFY(!m_service->isBusy());
    }

    // Six paragraphs of two papers compete for two places. The order in which the server sees them
    // shows how a place that falls free is given out.
    void sharesTheConcurrencyFairlyBetweenPapers()
    {
        configure(Dialect::OpenAi);
        m_settings->setTranslationConcurrency(2);
        m_pauseMs = 250;
        const QStringList a { QStringLiteral("Paper A one."), QStringLiteral("Paper A two."),
            QStringLiteral("Paper A three."), QStringLiteral("Paper A four.") };
        const QStringList b { QStringLiteral("Paper B one."), QStringLiteral("Paper B two.") };
        QVERIFY(openWithParagraphs(m_first, a));
        const QString paperA = m_paper->paperId();
        m_service->translateAll();
        // Both places are taken by A's first two paragraphs and its other two are queued when B is
        // opened.
        QVERIFY(m_server->waitForRequests(2));

        // Another paper opened: A goes on in the background.
        QVERIFY(openWithParagraphs(m_second, b));
        QCOMPARE(m_service->backgroundPapers(), 1);
        m_service->translateAll();
        // The rows belong to B, the open paper, so they say nothing about A. The background count
        // covers A's part.
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded() && m_service->backgroundPapers() == 0, TestWaits::SlowMs);
        const QStringList order = requestedTexts();
        QCOMPARE(order.size(), 6);
        // B's first paragraph took the first free place, ahead of A's queued ones.
        QCOMPARE(order.mid(0, 3), (QStringList { a.at(0), a.at(1), b.at(0) }));
        // A's results reached A's own cache file.
        QCOMPARE(cacheFileEntries(paperA).size(), 4);

        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        // A's four answers arrived partly while its rows were not on screen. They are shown on
        // return without a further request, as the last line checks.
        QCOMPARE(m_service->doneCount(), 4);
        QCOMPARE(row(3)->translation, translated(a.at(3)));
        QCOMPARE(m_server->requestCount(), 6);
    }

    // The stalled server keeps A's two requests open, so the case can see that cancelling closes
    // their connections and not just their records.
    void closingABackgroundPapersTabCancelsItsRun()
    {
        m_stall = true;
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("A one."), QStringLiteral("A two.") }));
        const QString paperA = m_paper->paperId();
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(2));
        // Taken while the run is active, because activeId() answers for active tasks and the
        // record is needed after the cancel.
        const QString taskId = tasks.activeId(QStringLiteral("translate"), paperA);
        QVERIFY(!taskId.isEmpty());
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("B one.") }));
        QCOMPARE(m_service->backgroundPapers(), 1);

        // A is named by its id since the open paper is B by now, and cancel() takes no paper.
        m_service->cancelPaper(paperA);
        QCOMPARE(m_service->backgroundPapers(), 0);
        const TaskListModel *list = tasks.model();
        QCOMPARE(list->record(list->find(taskId)).state, Tasks::State::Canceled);
        // The connections close through the event loop, so this is waited for, unlike the counts
        // above.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
        QVERIFY(cacheFileEntries(paperA).isEmpty());
    }

    // Here the cancel comes from the task list and not from the service, and has to reach the
    // paragraphs all the same.
    void cancellingTheTaskStopsItsParagraphs()
    {
        m_stall = true;
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("A one."), QStringLiteral("A two.") }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(2));
        tasks.cancel(tasks.activeId(QStringLiteral("translate"), m_paper->paperId()));
        // Checked without a wait: the rows are idle again by the time the task's cancel returns.
        QCOMPARE(row(0)->translationStatus, int(Block::Idle));
        QCOMPARE(row(1)->translationStatus, int(Block::Idle));
        QVERIFY(!m_service->isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
    }

    // Covers the gap between asking for a run and its start, when the open paper can change. The
    // run must not go on to the paragraphs of the paper that is open by then.
    void aRunWaitingWhileAnotherPaperOpensIsCanceled()
    {
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("A one.") }));
        const QString paperA = m_paper->paperId();
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        const QString taskId = tasks.activeId(QStringLiteral("translate"), paperA);
        // The task starts on a later turn of the event loop, by then for another paper.
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("B one.") }));
        const TaskListModel *list = tasks.model();
        QTRY_COMPARE_WITH_TIMEOUT(list->record(list->find(taskId)).state, Tasks::State::Canceled, TestWaits::SlowMs);
        QTest::qWait(50);
        // Neither paper's paragraph was sent.
        QCOMPARE(m_server->requestCount(), 0);
    }

    // With one place and slow answers, the first paragraph is streaming and the second waiting
    // when the reader leaves and comes back.
    void returningToABackgroundPaperShowsItsProgress()
    {
        m_settings->setTranslationConcurrency(1);
        m_pauseMs = 250;
        const QStringList a { QStringLiteral("Slow paragraph one."), QStringLiteral("Slow paragraph two.") };
        QVERIFY(openWithParagraphs(m_first, a));
        m_service->translateAll();
        QTRY_VERIFY_WITH_TIMEOUT(!row(0)->translation.isEmpty(), TestWaits::SlowMs);
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Other paper.") }));
        // Busy speaks for the open paper alone, although the other one is still being translated
        // in the background.
        QVERIFY(!m_service->isBusy());
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QVERIFY(m_service->isBusy());
        QCOMPARE(m_service->backgroundPapers(), 0);
        // Both are accepted because the first answer may have finished while the papers were being
        // switched.
        QVERIFY(row(0)->translationStatus == Block::Translating || row(0)->translationStatus == Block::Translated);
        // The text that streamed in before or during the absence is on the row again, not just its
        // status.
        QVERIFY(!row(0)->translation.isEmpty());
        QCOMPARE(row(1)->translationStatus, int(Block::Queued));
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QCOMPARE(row(1)->translation, translated(a.at(1)));
    }

    // A lab computer, one profile: Ann's run over the paper is under way when
    // she signs out and Bob signs in, the paper still open. Her run ends
    // there, and what it finished stays hers in the paper's file; Bob's rows
    // show his own translation and one shared in his project, nothing of
    // hers; his run translates what he lacks, for him. Ann finds hers again.
    void anotherAccountsRunEndsAtTheSwitch_data()
    {
        QTest::addColumn<bool>("signedOutBetween");
        QTest::newRow("she signs out, he signs in") << true;
        QTest::newRow("the account changes at once") << false;
    }

    // Entries in one paper's file belong to accounts. The case follows which entries each reader
    // sees, which are sent again, and which stay untouched in the file.
    void anotherAccountsRunEndsAtTheSwitch()
    {
        QFETCH(bool, signedOutBetween);
        const QString ann = QStringLiteral("ann");
        const QString bob = QStringLiteral("bob");
        // One request at a time, so the paragraphs are answered in order and the switch falls
        // between a few finished ones and the rest.
        m_settings->setTranslationConcurrency(1);
        m_pauseMs = 60;
        const QStringList texts { QStringLiteral("Lab paragraph one."), QStringLiteral("Lab paragraph two."),
            QStringLiteral("Lab paragraph three."), QStringLiteral("Lab paragraph four."),
            QStringLiteral("Lab paragraph five."), QStringLiteral("Lab paragraph six.") };
        m_service->setReader(ann);
        QVERIFY(openWithParagraphs(m_first, texts));
        const QString paperId = m_paper->paperId();
        // Model, prompt and language are taken from the settings as they stand, so the entries put
        // in by hand match the key the service will look for.
        const QString model = m_settings->translationModelInUse();
        const QString prompt
            = shortSha256(TranslationPrompt::effective(m_settings->translationPrompt(), m_settings->targetLang()));
        const QString lang = m_settings->targetLang();
        // Block id 5 is the fifth text, at index 4. The last argument makes the entry Bob's even
        // though Ann is the reader at this moment.
        m_service->cache()->put(5, texts.at(4), model, prompt, lang, QStringLiteral("Bobs fünf"), bob);
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        const QString annsTask = tasks.activeId(QStringLiteral("translate"), paperId);
        QVERIFY(!annsTask.isEmpty());
        // Two landed, and the server has the next one, which is under way.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_service->doneCount() >= 2 && m_server->requestCount() > m_service->doneCount(), TestWaits::SlowMs);

        if (signedOutBetween)
            m_service->setReader(QString());
        m_service->setReader(bob);
        const TaskListModel *list = tasks.model();
        // Ann's task is cancelled within setReader(), before the event loop runs again.
        QCOMPARE(list->record(list->find(annsTask)).state, Tasks::State::Canceled);
        QVERIFY(!m_service->isBusy());
        // Nothing of hers lands later, on screen or as his.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);
        // Marks where Ann's requests end in the server's list, so that Bob's can be cut out of it
        // later.
        const int sentForAnn = m_server->requestCount();
        const auto shownTexts = [this] {
            QStringList shown;
            for (int r = 0; r < rows()->rowCount(); ++r)
                shown << row(r)->translation;
            return shown;
        };
        // The account's own entries in the paper's file, not those taken in from a project.
        const auto entriesOf = [&paperId](const QString &account) {
            QStringList made;
            for (const QJsonValue &entry : cacheFileEntries(paperId)) {
                if (entry[QStringLiteral("account")].toString() == account
                    && !entry.toObject().contains(QStringLiteral("ext")))
                    made << entry[QStringLiteral("text")].toString();
            }
            // Sorted because the order of entries in the file is not part of what is tested; the
            // expected lists are sorted likewise.
            made.sort();
            return made;
        };
        // Of the six rows just the fifth has text, Bob's own. The paragraphs Ann had finished are
        // empty for him.
        QCOMPARE(shownTexts(),
            QStringList({ QString(), QString(), QString(), QString(), QStringLiteral("Bobs fünf"), QString() }));
        QCOMPARE(m_service->doneCount(), 1);
        // Six paragraphs less the one he has; Ann's finished ones count as missing for him.
        QCOMPARE(m_service->untranslatedParagraphs(), 5);
        // The helper reads the disk, so waiting entries have to be written first.
        m_service->flushCaches();
        const QStringList annsEntries = entriesOf(ann);
        // At least the two that had landed, and fewer than six, which shows the run really stopped
        // partway.
        QVERIFY2(annsEntries.size() >= 2 && annsEntries.size() < texts.size(), qPrintable(annsEntries.join(u'|')));
        QCOMPARE(entriesOf(bob), QStringList { QStringLiteral("Bobs fünf") });

        // A translation shared in his project fills a paragraph he has none of.
        QCOMPARE(m_service->cache()->adoptShared(
                     QJsonArray { QJsonObject { { "blockId", 6 }, { "src", shortSha256(texts.at(5)) },
                         { "model", model }, { "prompt", prompt }, { "lang", lang }, { "text", "Carols sechs" } } },
                     QStringLiteral("carol@example.org")),
            1);
        // Brings the adopted entry into the rows.
        m_service->refreshFromCache();
        QCOMPARE(row(5)->translation, QStringLiteral("Carols sechs"));

        // His run asks for the four he lacks, and they are his.
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        m_service->translateAll();
        QVERIFY(!tasks.activeId(QStringLiteral("translate"), paperId).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().at(1).toBool(), TestWaits::SlowMs);
        // The first four texts in order, with those Ann already had among them: her translations
        // are not reused for him. One place keeps the order fixed, so no sorting is needed.
        QCOMPARE(requestedTexts().mid(sentForAnn), texts.mid(0, 4));
        QStringList his;
        for (int i = 0; i < 4; ++i)
            his << translated(texts.at(i));
        // In row order: four from his run, then his own fifth, then the shared sixth.
        const QStringList shownToHim = his + QStringList { QStringLiteral("Bobs fünf"), QStringLiteral("Carols sechs") };
        QCOMPARE(shownTexts(), shownToHim);
        m_service->flushCaches();
        // The shared sixth is left out here, because entriesOf() passes over entries marked "ext".
        his << QStringLiteral("Bobs fünf");
        his.sort();
        QCOMPARE(entriesOf(bob), his);
        // Bob's run covered the same paragraphs under the same key, and Ann's entries are still
        // exactly what they were.
        QCOMPARE(entriesOf(ann), annsEntries);

        // Ann signs in again: her own, kept; nothing of Bob's or Carol's.
        m_service->setReader(ann);
        for (int r = 0; r < rows()->rowCount(); ++r) {
            // What she should see is taken from the list read from disk earlier, since how many
            // paragraphs landed before the switch depends on timing.
            const bool hers = annsEntries.contains(translated(texts.at(r)));
            QCOMPARE(row(r)->translation, hers ? translated(texts.at(r)) : QString());
        }
        QCOMPARE(m_service->doneCount(), int(annsEntries.size()));
    }

    // A paragraph with no job split during a run: the jobs keep their
    // paragraphs on their new rows.
    void splittingAParagraphWithoutAJobKeepsTheJobs()
    {
        // Slow answers keep the second paragraph in flight while the first one is split.
        m_pauseMs = 250;
        m_settings->setTranslationConcurrency(1);
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("12345 678"), QStringLiteral("Another paragraph."),
                QStringLiteral("Paragraph to split apart.") }));
        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(1));
        // The first paragraph is all digits and was skipped, so it has no job. Splitting it moves
        // the paragraphs that do have jobs down by one row.
        QVERIFY(rows()->splitBlock(0, 5));
        QVERIFY(m_service->isBusy());
        QCOMPARE(rows()->rowCount(), 4);
        // What was row 1 is row 2 now and is still in flight; the queued one has moved from row 2
        // to row 3.
        QCOMPARE(row(2)->translationStatus, int(Block::Translating));
        QCOMPARE(row(3)->translationStatus, int(Block::Queued));
        QTRY_COMPARE_WITH_TIMEOUT(row(3)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        QCOMPARE(row(3)->translation, translated(row(3)->text));
    }

    void aMendDuringARunKeepsTheOtherAnswers_data()
    {
        QTest::addColumn<QString>("mend");
        QTest::newRow("queued paragraph split") << QStringLiteral("split queued");
        QTest::newRow("queued paragraph joined with the next") << QStringLiteral("join queued");
        QTest::newRow("paragraph in flight split") << QStringLiteral("split in flight");
        QTest::newRow("paragraph in flight removed") << QStringLiteral("remove in flight");
    }

    // The reader mends a paragraph while a whole-paper run is going: the
    // answers already on their way for the paragraphs she left alone land,
    // the changed paragraphs are queued anew and sent with their new text,
    // and the run ends as done. An answer for the old text of a changed
    // paragraph is never written to it.
    void aMendDuringARunKeepsTheOtherAnswers()
    {
        QFETCH(QString, mend);
        // Long enough for the change to be made while the first two answers are still on their
        // way.
        m_pauseMs = 400;
        m_settings->setTranslationConcurrency(2);
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("First paragraph, in flight."), QStringLiteral("Second paragraph, in flight too."),
                QStringLiteral("Third paragraph, still queued here."),
                QStringLiteral("Fourth paragraph, queued as well."), QStringLiteral("Fifth and last paragraph.") }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(2));
        // The texts already sent before the change, against which repeated requests are checked at
        // the end.
        const QStringList onTheirWay = requestedTexts();
        QCOMPARE(row(1)->translationStatus, int(Block::Translating));
        QCOMPARE(row(2)->translationStatus, int(Block::Queued));

        // Position 16 lies just after the comma of the third paragraph, and position 6 in the
        // first one just after "First ", so both halves of either split are prose that has to be
        // translated.
        if (mend == QLatin1String("split queued"))
            QVERIFY(rows()->splitBlock(2, 16));
        else if (mend == QLatin1String("join queued"))
            QVERIFY(rows()->mergeWithNext(2));
        else if (mend == QLatin1String("split in flight"))
            QVERIFY(rows()->splitBlock(0, 6));
        else
            QVERIFY(rows()->removeBlock(0));
        QVERIFY(m_service->isBusy());
        // The run goes on as an active task after the change; its id is kept to read how it ended.
        const QString taskId = tasks.activeId(QStringLiteral("translate"), m_paper->paperId());
        QVERIFY(!taskId.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->isBusy(), TestWaits::SlowMs);
        QStringList texts;
        for (int r = 0; r < rows()->rowCount(); ++r) {
            texts << row(r)->text;
            QCOMPARE(row(r)->translationStatus, int(Block::Translated));
            // Compared with the row's present text. An answer to the old text, landing on a
            // changed paragraph, would differ from it.
            QCOMPARE(row(r)->translation, translated(row(r)->text));
        }
        // Each answer on its way for a paragraph left as it was was taken,
        // not asked for again.
        const QStringList sent = requestedTexts();
        // A text that is no longer among the rows was changed or removed, so nothing is asked
        // about how often it was sent.
        for (const QString &text : onTheirWay) {
            if (texts.contains(text))
                QCOMPARE(sent.count(text), 1);
        }
        const TaskRecord &run = tasks.model()->record(tasks.model()->find(taskId));
        QCOMPARE(run.state, Tasks::State::Succeeded);
        // The total has to follow the change: a split makes six paragraphs of the five, a join or
        // a removal leaves four, and the run must still end with done equal to total.
        QCOMPARE(run.done, run.total);
    }

    // Both answers begin with a valid piece of text and then break, once with an error event and
    // once by closing without an end event.
    void brokenAnswersFailTheirParagraph_data()
    {
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<QString>("error");
        // The piece carries "Halb", which has to stay visible on the failed row.
        const QByteArray half = Response::sseEvent(
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Halb"}})",
            "content_block_delta");
        // The event's message is empty, so the service falls back to a general sentence instead of
        // showing an empty error.
        QTest::newRow("error event without a message") << QList<QByteArray> { half,
            Response::sseEvent(R"({"type":"error","error":{"type":"api_error","message":""}})", "error") }
                                                       << QStringLiteral("The model request failed.");
        QTest::newRow("stream closed before its end")
            << QList<QByteArray> { half } << QStringLiteral("The connection closed before the answer was complete.");
    }

    // What arrived before the break stays visible on the failed paragraph and
    // never reaches the cache as a translation.
    void brokenAnswersFailTheirParagraph()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QString, error);
        const QString text = QStringLiteral("A paragraph whose answer breaks off.");
        // The events are in the Anthropic format, which fits because init() configures that
        // dialect and the case does not change it.
        m_broken.insert(text, events);
        QVERIFY(openWithParagraphs(m_first, { text }));
        m_service->translateBlock(0);
        QTRY_COMPARE_WITH_TIMEOUT(row(0)->translationStatus, int(Block::Failed), TestWaits::SlowMs);
        QCOMPARE(row(0)->translationError, error);
        QCOMPARE(row(0)->translation, QStringLiteral("Halb"));
        QCOMPARE(m_service->lastError(), error);
        const QString hash = shortSha256(TranslationPrompt::effective(QString(), QStringLiteral("de")));
        // The streamed part must not be kept under this key, or it would be shown as a finished
        // translation at the next opening.
        QVERIFY(m_service->cache()->lookup(1, text, QStringLiteral("tm"), hash, QStringLiteral("de")).isEmpty());
        QVERIFY(!m_service->cache()->hasUnsavedChanges());
    }

    // Walks through the life of selection cards in one sitting, so later steps depend on earlier
    // ones: on the card ids, on which paragraphs are translated and on how many requests were
    // made.
    void selections()
    {
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("The quick brown fox jumps over the lazy dog."),
                QStringLiteral("Shared sentence appears twice in this paper."),
                QStringLiteral("Shared sentence appears twice in this paper."), QStringLiteral("12345 678 910 1112") },
            { 0, 2, 5, 5 }));
        auto *snippets = qobject_cast<SnippetModel *>(m_service->snippets());
        // Checks the model's signals and indexes at each change made below and fails the case when
        // they do not fit together.
        QAbstractItemModelTester tester(snippets, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // White space alone gives -1 and makes no card.
        QCOMPARE(m_service->translateSelection(QStringLiteral(" \n\t ")), -1);
        QCOMPARE(snippets->rowCount(), 0);

        // Unconfigured: a failed card, nothing sent.
        m_settings->setApiKey(QString());
        const QString notConfigured
            = QStringLiteral("LLM is not configured. Open Settings to add a model and API key.");
        const int first = m_service->translateSelection(QStringLiteral("quick brown fox jumps"), 0);
        const int alone = m_service->translateSelection(QStringLiteral("hello"), 0);
        // Card ids start at 1, which leaves -1 free to mean that no card was made.
        QCOMPARE(first, 1);
        QCOMPARE(snippets->snippet(first)->status, Snippet::Failed);
        QCOMPARE(snippets->snippet(first)->error, notConfigured);
        QCOMPARE(snippets->snippet(alone)->error, notConfigured);
        QCOMPARE(m_server->requestCount(), 0);
        // Clears the failed cards before the key is set again, so the steps below start with an
        // empty list.
        m_service->closeAllSnippets();
        m_settings->setApiKey(QStringLiteral("key"));

        // Inside an idle paragraph: the paragraph is translated and the card follows it.
        const int inside = m_service->translateSelection(QStringLiteral("quick  brown\nfox jumps"), 0);
        // The two earlier cards are closed, but their ids are not used again.
        QCOMPARE(inside, alone + 1);
        // The selection had a double space and a line break where the paragraph has single spaces,
        // as selections from a PDF may. It still matched.
        QCOMPARE(snippets->snippet(inside)->paragraph, true);
        QCOMPARE(snippets->snippet(inside)->blockRow, 0);
        // A second selection from the same paragraph while that is being translated joins it. The
        // count of one request below proves it.
        const int twin = m_service->translateSelection(QStringLiteral("brown fox jumps over"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(snippets->snippet(inside)->status, Snippet::Done, TestWaits::SlowMs);
        const QString whole = translated(row(0)->text);
        QCOMPARE(snippets->snippet(inside)->text, whole);
        QCOMPARE(snippets->snippet(twin)->text, whole);
        QCOMPARE(row(0)->translation, whole);
        QCOMPARE(m_server->requestCount(), 1);
        // Already translated: done at once, the paragraph's whole translation.
        const int again = m_service->translateSelection(QStringLiteral("over the lazy dog."), -1);
        // No wait is needed: the paragraph's translation is already there and the card is finished
        // when the call returns.
        QCOMPARE(snippets->snippet(again)->status, Snippet::Done);
        QCOMPARE(snippets->snippet(again)->text, whole);

        // The selection's own page wins; without a page the first match.
        QCOMPARE(snippets->snippet(m_service->translateSelection(QStringLiteral("appears twice in"), 5))->blockRow, 2);
        // Rows 1 and 2 hold the same sentence, on pages 2 and 5. Without a page the search goes
        // from the top and stops at row 1.
        QCOMPARE(snippets->snippet(m_service->translateSelection(QStringLiteral("appears twice in"), -1))->blockRow, 1);
        m_service->closeAllSnippets();
        // Closing the cards does not stop the paragraphs' translation.
        QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(row(2)->translationStatus, int(Block::Translated), TestWaits::SlowMs);

        // Short, differently cased or foreign selections stand alone, and are cached.
        m_server->clearRequests();
        // Ten letters are too few for a card to follow its paragraph, while the fourteen of
        // "appears twice in" above were enough.
        const int shortOne = m_service->translateSelection(QStringLiteral("quick brown"), 0); // 10 letters
        // Long enough, but the match heeds upper and lower case, so it belongs to no paragraph and
        // gets row -1.
        const int cased = m_service->translateSelection(QStringLiteral("QUICK brown fox jumps"), 0);
        QCOMPARE(snippets->snippet(shortOne)->paragraph, false);
        QCOMPARE(snippets->snippet(cased)->blockRow, -1);
        QTRY_COMPARE_WITH_TIMEOUT(snippets->snippet(shortOne)->status, Snippet::Done, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(snippets->snippet(cased)->status, Snippet::Done, TestWaits::SlowMs);
        QCOMPARE(snippets->snippet(shortOne)->text, translated(QStringLiteral("quick brown")));
        QCOMPARE(m_server->requestCount(), 2);
        // The spaces around it and the other page make no difference: the text is trimmed, found
        // in the cache and no request is made.
        const int cachedOne = m_service->translateSelection(QStringLiteral("  quick brown "), 3);
        QCOMPARE(snippets->snippet(cachedOne)->status, Snippet::Done);
        QCOMPARE(snippets->snippet(cachedOne)->text, translated(QStringLiteral("quick brown")));
        QCOMPARE(m_server->requestCount(), 2);

        // A skipped paragraph shows its own text.
        m_service->translateBlock(3);
        // The paragraph consists of figures and was skipped just above. The card gives the whole
        // paragraph, with the leading "1" that the selection lacks.
        const int figures = m_service->translateSelection(QStringLiteral("2345 678 910 1112"), 5);
        QCOMPARE(snippets->snippet(figures)->status, Snippet::Done);
        QCOMPARE(snippets->snippet(figures)->text, QStringLiteral("12345 678 910 1112"));

        // Closing a card mid-stream aborts its request.
        m_pauseMs = 200;
        const int streaming = m_service->translateSelection(QStringLiteral("words of their own"));
        // Counted since the list was cleared: the two lone selections and this one.
        QVERIFY(m_server->waitForRequests(3));
        m_service->closeSnippet(streaming);
        QVERIFY(!snippets->find(streaming));
        // The closed connection shows that the request itself was stopped and not merely hidden.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, TestWaits::SlowMs);

        // Another paper closes every card; ids keep growing.
        const int open = m_service->translateSelection(QStringLiteral("still open"));
        // Makes sure there is a card to close, so the zero after the opening means something.
        QVERIFY(snippets->rowCount() > 0);
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Another paper.") }));
        QCOMPARE(snippets->rowCount(), 0);
        QCOMPARE(m_service->translateSelection(QStringLiteral("next")), open + 1);
    }

    // A card finds its paragraph by row number, and a removal can give that number to another
    // paragraph. The tie is therefore cut, even when the removed row lies below the card's own.
    void cardsLoseTheirTieWhenParagraphsChange()
    {
        m_pauseMs = 150;
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("A paragraph long enough to select from."), QStringLiteral("Second one here.") }));
        auto *snippets = qobject_cast<SnippetModel *>(m_service->snippets());
        const int card = m_service->translateSelection(QStringLiteral("long enough to select"));
        QCOMPARE(snippets->snippet(card)->blockRow, 0);
        // Waits for some streamed text, since a card that had none would not show whether its text
        // is kept.
        QTRY_VERIFY_WITH_TIMEOUT(!snippets->snippet(card)->text.isEmpty(), TestWaits::SlowMs);
        // Another paragraph removed: the card keeps the text it has and stops following.
        QVERIFY(rows()->removeBlock(1));
        QCOMPARE(snippets->snippet(card)->blockRow, -1);
        // The card counts as done with the part it had received, because nothing will update it
        // any more.
        QCOMPARE(snippets->snippet(card)->status, Snippet::Done);
        QCOMPARE(snippets->snippet(card)->paragraph, true);
    }

    // A task saved by an earlier session can start only when its paper is open and its paragraphs
    // are there. The case checks that attempts made too early leave it waiting.
    void pendingTaskResumesOnceParagraphsAreIn()
    {
        const QStringList texts { QStringLiteral("Resumed paragraph one."), QStringLiteral("Resumed paragraph two.") };
        QVERIFY(openWithParagraphs(m_first, texts));
        const QString paperId = m_paper->paperId();
        // The paper was opened just to give it saved paragraphs and to learn its id; the resuming
        // begins with no paper open.
        m_paper->clear();
        {
            // Written by hand in the form the store saves. The part under "resume" names the
            // paper, its file and the mode of the run.
            const QJsonObject entry {
                { QStringLiteral("id"), QStringLiteral("p1") },
                { QStringLiteral("kind"), QStringLiteral("translate") },
                { QStringLiteral("title"), QStringLiteral("Retranslate") },
                { QStringLiteral("paperId"), paperId },
                { QStringLiteral("paperTitle"), QStringLiteral("first.pdf") },
                { QStringLiteral("group"), QStringLiteral("llm") },
                { QStringLiteral("steps"), 2 },
                { QStringLiteral("done"), 0 },
                { QStringLiteral("resume"),
                    QJsonObject { { QStringLiteral("paperId"), paperId }, { QStringLiteral("path"), m_first },
                        { QStringLiteral("mode"), QStringLiteral("all") } } },
            };
            // The folder may not exist yet, and open() does not create it.
            QDir().mkpath(QFileInfo(TaskStore::filePath()).absolutePath());
            // The block around this closes the file, and so writes it out, before the task manager
            // reads it.
            QFile file(TaskStore::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(
                QJsonObject { { QStringLiteral("version"), 1 }, { QStringLiteral("tasks"), QJsonArray { entry } } })
                           .toJson());
        }
        TaskManager tasks(m_settings.get());
        QCOMPARE(tasks.pendingCount(), 1);
        // From here on the manager can hand translation tasks to the service, which decides
        // whether this one can start yet.
        m_service->setTasks(&tasks);
        // Both moments are needed: the first comes when the paper's cache is ready, the second
        // when its paragraphs have changed, and just the later one finds them in.
        connect(m_paper.get(), &PaperController::paperCacheReady, &tasks, &TaskManager::retryPending);
        connect(m_paper.get(), &PaperController::blocksChanged, &tasks, &TaskManager::retryPending);
        // Begins at -1 so that a signal that did not come is told apart from a count of zero.
        int pendingAtCacheReady = -1;
        // Slots run in the order they were connected, so this one counts after the retry above has
        // had its chance. A count of 1 means the task was tried at that moment and still had to
        // wait.
        connect(m_paper.get(), &PaperController::paperCacheReady, this,
            [&] { pendingAtCacheReady = tasks.pendingCount(); });
        // Not while no paper is open, nor for another paper.
        tasks.retryPending();
        QCOMPARE(tasks.pendingCount(), 1);

        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QCOMPARE(pendingAtCacheReady, 1);
        // The task left the pending list before the opening was over, and the next line shows it
        // active.
        QCOMPARE(tasks.pendingCount(), 0);
        QVERIFY(tasks.isActive(QStringLiteral("translate"), paperId));
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        QCOMPARE(m_service->doneCount(), 2);
    }

    // Asks for a second run while the first is active and counts tasks and requests to see that
    // just one took place.
    void secondRunOfAPaperIsRefused()
    {
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("One paragraph.") }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        m_service->translateAll();
        QVERIFY(tasks.isActive(QStringLiteral("translate"), m_paper->paperId()));
        // Would send the paragraph again if it were accepted. It is refused while the paper has an
        // active run and is not queued for later.
        m_service->retranslateAll();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        // Time for a second task to finish, had one been queued.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_server->requestCount(), 1);

        // Everything translated: the run has nothing to send and succeeds at once.
        m_service->translateAll();
        // Even with nothing to send, the end is reported on a later turn of the event loop, so
        // waiting after the call still catches it.
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.last().at(1).toBool(), true);
        QCOMPARE(m_server->requestCount(), 1);
    }

    // Here a reply is over before send() has returned. The service has to take that end as any
    // other, or its count of running requests would stay up and the run would not finish.
    void replyEndedInsideSendDoesNotHangTheRun()
    {
        configure(Dialect::OpenAi);
        // Another endpoint for translation: the main key is not lent to it, so
        // the client ends every reply inside send().
        m_settings->setTranslationBaseUrl(m_server->url(QStringLiteral("/elsewhere")).toString());
        // Still true, since a key is set; the refusal comes later, for each request.
        QVERIFY(m_settings->isConfigured());
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("First paragraph."), QStringLiteral("Second one.") }));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        m_service->translateAll();
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(row(0)->translationStatus, int(Block::Failed));
        QCOMPARE(row(1)->translationStatus, int(Block::Failed));
        QVERIFY(!row(0)->translationError.isEmpty());
        // Both places were given back although the ends came in the middle of sending.
        QVERIFY(!m_service->isBusy());
        // The requests failed in the client and did not reach the network.
        QCOMPARE(m_server->requestCount(), 0);

        const int card = m_service->translateSelection(QStringLiteral("on its own"));
        auto *snippets = qobject_cast<SnippetModel *>(m_service->snippets());
        // A card outside any run goes through the same early end and shows the same message as the
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(snippets->snippet(card)->status, Snippet::Failed, TestWaits::SlowMs);
        QCOMPARE(snippets->snippet(card)->error, row(0)->translationError);
    }

    // The server answers nothing, so a request sent later can come just from the changed setting
    // and not from a place that fell free.
    void raisingTheConcurrencySendsMoreAtOnce()
    {
        m_stall = true;
        m_settings->setTranslationConcurrency(1);
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("One paragraph."), QStringLiteral("Two paragraph."),
                QStringLiteral("Three paragraph.") }));
        m_service->translateAll();
        QVERIFY(m_server->waitForRequests(1));
        // Gives a second request time to appear; with one place there must be none.
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(), 1);
        m_settings->setTranslationConcurrency(3);
        // Counted from the start, so this means two more were sent as soon as the number was
        // raised.
        QVERIFY(m_server->waitForRequests(3));
        QCOMPARE(row(2)->translationStatus, int(Block::Translating));
        // Lowering it stops nothing that runs.
        m_settings->setTranslationConcurrency(1);
        QCOMPARE(row(0)->translationStatus, int(Block::Translating));
        // None of these requests would end by itself soon, so the run is stopped before the case
        // is taken down.
        m_service->cancel();
    }

    // Covers two ways for a translation to reach the disk when the program ends before the delayed
    // write: an explicit flush and the destruction of the service.
    void finishedTranslationIsWrittenAtQuit()
    {
        QVERIFY(
            openWithParagraphs(m_first, { QStringLiteral("Quick to translate."), QStringLiteral("And this one.") }));
        const QString paperId = m_paper->paperId();
        m_service->translateBlock(0);
        QTRY_COMPARE_WITH_TIMEOUT(row(0)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        // What start-up calls at aboutToQuit.
        QVERIFY(m_service->cache()->hasUnsavedChanges());
        // Writes at once instead of waiting for the delay, so the file can be read on the next
        // lines without a wait.
        m_service->flushCaches();
        QVERIFY(!m_service->cache()->hasUnsavedChanges());
        QCOMPARE(cacheFileEntries(paperId).size(), 1);
        // And whatever is still inside the debounce when the service goes.
        m_service->translateBlock(1);
        QTRY_COMPARE_WITH_TIMEOUT(row(1)->translationStatus, int(Block::Translated), TestWaits::SlowMs);
        // Confirms that the write is still outstanding. Otherwise the entry found after the reset
        // would not show that the reset wrote it.
        QVERIFY(m_service->cache()->hasUnsavedChanges());
        m_service.reset();
        QCOMPARE(cacheFileEntries(paperId).size(), 2);
    }

    // The language is part of an entry's key. With another one the entry does not match and stays
    // hidden, but it is kept in the file and is found again when the language is set back.
    void otherLabelsHideOldTranslations()
    {
        QVERIFY(openWithParagraphs(m_first, { QStringLiteral("Labelled paragraph.") }));
        m_service->translateAll();
        QTRY_VERIFY_WITH_TIMEOUT(allRowsEnded(), TestWaits::SlowMs);
        m_service->flushCaches();
        QVERIFY(openWithParagraphs(m_second, { QStringLiteral("Elsewhere.") }));
        // Changed while another paper is open, so the first paper meets the new language when it
        // is opened again.
        m_settings->setTargetLang(QStringLiteral("ja"));
        QVERIFY(openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(m_first)));
        QCOMPARE(m_service->doneCount(), 0);
        QCOMPARE(row(0)->translationStatus, int(Block::Idle));
        m_settings->setTargetLang(QStringLiteral("de"));
        m_service->refreshFromCache();
        QCOMPARE(m_service->doneCount(), 1);
        // Still the one German entry: looking under "ja" neither removed it nor added another.
        QCOMPARE(cacheFileEntries(m_paper->paperId()).size(), 1);
    }

    // A member's translation made with another model fills the paragraphs
    // the reader has none of their own for, in the reader's language; the
    // reader's own stays. A change of language finds them at once.
    void sharedTranslationsOfAnotherModelFillTheGaps()
    {
        QVERIFY(openWithParagraphs(m_first,
            { QStringLiteral("First paragraph."), QStringLiteral("Second paragraph."), QStringLiteral("Third one.") }));
        const QString model = m_settings->translationModelInUse();
        const QString prompt
            = shortSha256(TranslationPrompt::effective(m_settings->translationPrompt(), m_settings->targetLang()));
        const QString lang = m_settings->targetLang();
        // The reader's own translation of the first paragraph, which has to win over the shared
        // one adopted below for the same block.
        m_service->cache()->put(1, QStringLiteral("First paragraph."), model, prompt, lang, QStringLiteral("Mine"));
        // Model and prompt differ from the reader's on purpose, so these entries can match by
        // block, source text and language alone.
        const auto shared = [](int id, const QString &source, const QString &text, const QString &lang) {
            return QJsonObject { { "blockId", id }, { "src", shortSha256(source) }, { "model", "owner-model" },
                { "prompt", "owner-prompt" }, { "lang", lang }, { "text", text } };
        };
        // All three are taken into the cache, also the one the reader has already and the one in
        // another language. Which are shown is decided at the refresh.
        QCOMPARE(m_service->cache()->adoptShared(
                     QJsonArray { shared(1, QStringLiteral("First paragraph."), QStringLiteral("Theirs 1"), lang),
                         shared(2, QStringLiteral("Second paragraph."), QStringLiteral("Theirs 2"), lang),
                         shared(3, QStringLiteral("Third one."), QStringLiteral("Leurs 3"), QStringLiteral("fr")) },
                     QStringLiteral("owner@example.org")),
            3);
        m_service->refreshFromCache();
        QCOMPARE(row(0)->translation, QStringLiteral("Mine"));
        // An empty origin marks the reader's own translation; a shared one carries the name of its
        // source, as row 1 shows.
        QCOMPARE(row(0)->translationOrigin, QString());
        QCOMPARE(row(1)->translation, QStringLiteral("Theirs 2"));
        QCOMPARE(row(1)->translationOrigin, QStringLiteral("owner@example.org"));
        QCOMPARE(row(1)->translationStatus, int(Block::Translated));
        // Just a French entry exists for this paragraph while the language is German, so it stays
        // open for translation.
        QCOMPARE(row(2)->translationStatus, int(Block::Idle));
        QCOMPARE(m_service->doneCount(), 2);

        m_settings->setTargetLang(QStringLiteral("fr"));
        // No refresh is called here: the change of language alone makes the service look in the
        // cache again.
        QCOMPARE(row(2)->translation, QStringLiteral("Leurs 3"));
        // Three, since the first two rows keep the translations they already show and the third
        // now has its French one.
        QCOMPARE(m_service->doneCount(), 3);
        QVERIFY(requestedTexts().isEmpty());
    }

    void promptFollowsTheTargetLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        // An empty code stands for the default language.
        QTest::newRow("empty") << QString() << QStringLiteral("Simplified Chinese (zh-CN)");
        // Codes are compared without regard to case, and the name has its own spelling of the
        // code.
        QTest::newRow("zh-tw any case") << QStringLiteral("ZH-tw") << QStringLiteral("Traditional Chinese (zh-TW)");
        QTest::newRow("en-us") << QStringLiteral("en-us") << QStringLiteral("English");
        QTest::newRow("ja") << QStringLiteral("ja") << QStringLiteral("Japanese");
        // A code without a known name is used as it is, so the prompt stays a complete sentence.
        QTest::newRow("unknown") << QStringLiteral("de") << QStringLiteral("de");
    }

    void promptFollowsTheTargetLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(TranslationPrompt::languageDisplayName(code), name);
        const QString prompt = TranslationPrompt::effective(QString(), code);
        // The full stop after the name pins where it is placed in the sentence and that nothing
        // follows it.
        QVERIFY(prompt.startsWith(
            QStringLiteral("You are a precise academic translator. Translate the user's text into ") + name + u'.'));
        // Catches an unintended edit of the built-in prompt. Its hash is part of the cache key, so
        // with a changed text the reader's own saved translations would no longer match.
        QCOMPARE(TranslationPrompt::builtIn().size(), 409);
        // A prompt of the reader's own is passed on untouched, and even a {{LANG}} in it is not
        // filled in.
        QCOMPARE(TranslationPrompt::effective(QStringLiteral("Plain {{LANG}} prompt"), code),
            QStringLiteral("Plain {{LANG}} prompt"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source and not in
// a header; it has to come after the class.
QTEST_MAIN(TestTranslationService)
#include "tst_translationservice.moc"
