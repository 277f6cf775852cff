#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "filesizelimit.h"
#include "leftwork.h"
#include "memorysecretstore.h"
#include "modelstandincase.h"
#include "modelstandinprogram.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/visionservice.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testsupport.h"
#include "translationstandin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;
using namespace TranslationStandIn;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

// QTest's data columns go through the metatype system, which has to know Dialect. The macro must
// stand outside any namespace, hence the fully qualified name.
Q_DECLARE_METATYPE(TranslationStandIn::Dialect)

namespace {

// The PNG the request carries, in either dialect.
QImage requestImage(const Request &request)
{
    // The two alternatives match a JSON "data" member with bare base64 and a data URL with the
    // text after "base64,". The floor of 100 characters skips short values that happen to fit the
    // pattern.
    static const QRegularExpression base64(QStringLiteral("(?:\"data\":\"|base64,)([A-Za-z0-9+/=]{100,})"));
    const QRegularExpressionMatch match = base64.match(QString::fromUtf8(request.body));
    // A null image has width 0, so a body without a picture fails the caller's size comparison
    // instead of stopping the helper.
    if (!match.hasMatch())
        return {};
    return QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG");
}

} // namespace

// The private base supplies m_settings, m_paper, m_server, m_dialect and the two papers. QTest
// runs init and cleanup around every data row, so nothing in the members below carries over from
// one row to the next.
class TestVisionService : public QObject, private ModelStandInCase
{
    Q_OBJECT

private:
    // Constructed from raw pointers to the base's settings and paper, so it has to be gone before
    // they are; cleanup resets it ahead of stopCase.
    std::unique_ptr<VisionService> m_service;
    // The reply's text, cut as the server streams it. Joined, the pieces are the text a completed
    // read must show.
    QStringList m_pieces;
    // Milliseconds handed to stream() as the pause. With 400, a case can see the first piece alone
    // and act before the reply is complete.
    int m_pauseMs = 0;
    // While set, a request gets Response::stall() instead of text, which holds the read in
    // Generating until the case moves on.
    bool m_stall = false;
    // Makes the reply end in an error event after the text rather than in the dialect's normal
    // ending.
    bool m_failAfterPieces = false;

    // Holds the worker at the drawing of the page until the test opens it.
    struct DrawGate
    {
        // Gains one permit per drawing that has begun, so a case can tell that the worker is
        // inside the imager.
        QSemaphore entered;
        // Every drawing takes one permit before it goes on; a case releases as many as it lets
        // through.
        QSemaphore open;
        // Counts finished drawings. The worker writes it and the test thread reads it, so it is
        // atomic.
        QAtomicInt drawn;
    };
    // Shared with the imager's lambda: a worker still inside the gate keeps it alive after cleanup
    // has dropped this pointer.
    std::shared_ptr<DrawGate> m_gate;

    void holdTheDrawing()
    {
        m_gate = std::make_shared<DrawGate>();
        // Has to be installed before readPage, or the page is drawn without passing the gate. The
        // imager runs on the service's worker, so blocking in it leaves the test's event loop
        // free.
        m_service->setPageImager([gate = m_gate](const PageImageRequest &request) {
            gate->entered.release();
            gate->open.acquire();
            const PageImage image = makePageImage(request);
            // Counted after the image is made, so a value of 1 means a finished drawing and not
            // just one that was let in.
            gate->drawn.fetchAndAddOrdered(1);
            return image;
        });
    }

    void configure(Dialect dialect) { configureModel(dialect, QStringLiteral("vm")); }

    bool open(const QString &file) { return openPaperAndWait(m_paper.get(), QUrl::fromLocalFile(file)); }

    // The state of the task reading that 0-based page.
    Tasks::State taskState(TaskManager &tasks, int page)
    {
        // Titles count pages from 1 and the parameter from 0: page 1 is looked up as "Read page
        // 2".
        const QString title = QStringLiteral("Read page %1").arg(page + 1);
        // The first row with the title wins, so for a page that was read twice this gives the
        // state of the upper row.
        for (int row = 0; row < tasks.model()->rowCount(); ++row) {
            const QModelIndex index = tasks.model()->index(row);
            if (index.data(TaskListModel::TitleRole).toString() == title)
                return Tasks::State(index.data(TaskListModel::StateRole).toInt());
        }
        // Doubles as "no such task". The cases here expect Canceled or Succeeded, so a missing
        // task fails their comparison.
        return Tasks::State::Interrupted;
    }

private Q_SLOTS:
    // The papers are written once and shared by the cases. The range cases count on 3 pages in the
    // first one: index 2 is its last page and 3 is refused.
    void initTestCase() { QVERIFY(writePapers(QStringLiteral("first.pdf"), 3, 1)); }

    void init()
    {
        // Stored tasks of an earlier case must not turn up in this one, since several cases
        // compare the number of task rows exactly.
        TaskStore::remove();
        m_pieces = QStringList { QStringLiteral("## Results\n\n"), QStringLiteral("| a | b |\n|---|---|\n"),
            QStringLiteral("| 1 | 2 |\n") };
        m_pauseMs = 0;
        m_stall = false;
        m_failAfterPieces = false;
        // Captures this rather than copies, so a case can change the reply between two reads, as
        // it does when it lifts m_stall for the second page.
        const auto answer = [this](const Request &) {
            if (m_stall)
                return Response::stall();
            Response r = stream(m_dialect, m_pieces, m_pauseMs);
            // The cut depends on the dialect: an Anthropic stream has two events ahead of its
            // text, an OpenAI one starts with the text. With the single piece "Part", 3 events are
            // kept for Anthropic and 1 for OpenAI, then the error follows in place of the usual
            // ending.
            if (m_failAfterPieces) {
                // The stream breaks off after the text: an error event ends it.
                r.pieces = r.pieces.mid(
                    0, m_dialect == Dialect::Anthropic ? 2 + int(m_pieces.size()) : int(m_pieces.size()));
                r.pieces << (m_dialect == Dialect::Anthropic
                        ? Response::sseEvent(
                            R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "error")
                        : QByteArray("data: {\"error\":{\"message\":\"Overloaded\"}}\n\n"));
            }
            return r;
        };
        QVERIFY(startCase(answer, { AtomicJsonFile::cacheDirectory(QLatin1String("vision")) }));
        m_service = std::make_unique<VisionService>(m_settings.get(), m_paper.get());
        // Cases without a dialect column run with this one; the others call configure again before
        // they read.
        configure(Dialect::Anthropic);
    }

    // The order matters. The gate is opened first so that the service is not destroyed while its
    // worker is blocked in acquire(), then the service goes, and only then the settings, paper and
    // server it was working with.
    void cleanup()
    {
        if (m_gate)
            m_gate->open.release(16); // a failed case leaves no worker waiting
        m_service.reset();
        m_gate.reset();
        stopCase();
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void readsAPageAsATask_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    // Follows one queued read from submission to its end: the signals in order, then the request
    // as the server received it.
    void readsAPageAsATask()
    {
        QFETCH(Dialect, dialect);
        configure(dialect);
        // Set to a value other than 0 so that the 0.0 found in the request below shows that the
        // read does not take the user's temperature.
        m_settings->setTemperature(0.9);
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        QSignalSpy text(m_service.get(), &VisionService::textChanged);
        QList<int> statuses;
        // The value is fetched inside the handler, so the list holds the status at each emission
        // and shows both the order and any repeated signal. Idle is missing from the expected list
        // because the service starts in it.
        connect(m_service.get(), &VisionService::statusChanged, this, [&] { statuses << int(m_service->status()); });

        m_service->readPage(1);
        // Until the task starts the dialog shows the previous read.
        QCOMPARE(m_service->page(), -1);
        QVERIFY(taskState(tasks, 1) != Tasks::State::Interrupted); // titled "Read page 2"
        QVERIFY(finished.wait(10000));
        // Argument 1 of taskFinished tells whether the task succeeded; argument 2, used by the
        // failure case further down, is the error text.
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(statuses, (QList<int> { VisionService::Rendering, VisionService::Generating, VisionService::Done }));
        QCOMPARE(m_service->page(), 1);
        QCOMPARE(m_service->text(), m_pieces.join(QString()));
        // With the three default pieces this is 4: one signal per piece and one besides. Joining
        // pieces before they are shown, or signalling twice for one, would change the count.
        QCOMPARE(text.count(), 1 + m_pieces.size());

        const Request request = m_server->requests().first();
        // The prompt names pages from 1 as the titles do, so index 1 is asked for as page 2.
        QCOMPARE(userText(request), QStringLiteral("Extract the content of page 2."));
        QCOMPARE(systemText(request), m_service->defaultSystemPrompt());
        QCOMPARE(body(request).value(QStringLiteral("temperature")).toDouble(), 0.0);
        const QImage image = requestImage(request);
        QCOMPARE(image.width(), 1280);
        // The picture keeps the shape of a page of 612 by 792 points: 1280 * 792 / 612 is 1656.47,
        // which rounds to 1656 pixels.
        QCOMPARE(image.height(), qRound(1280 * 792.0 / 612.0));
    }

    // The stand-in program a reader runs by hand answers a page image with a
    // page of Markdown in either dialect.
    void readsAPageFromTheStandInProgram_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::newRow("anthropic events") << Dialect::Anthropic;
        QTest::newRow("openai chunks") << Dialect::OpenAi;
    }

    void readsAPageFromTheStandInProgram()
    {
        QFETCH(Dialect, dialect);
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        // Points the model at the separate program's address, so this read goes past the loopback
        // server that init started.
        configureModel(dialect, QStringLiteral("vm"), program.url());
        QVERIFY(open(m_first));
        m_service->readPage(0);
        // Waits for either ending, so that a failed read reaches the next check and prints its
        // error instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_service->status() == VisionService::Done || m_service->status() == VisionService::Failed, 10000);
        QCOMPARE(m_service->lastError(), QString());
        QCOMPARE(m_service->status(), VisionService::Done);
        QVERIFY2(m_service->text().startsWith(QLatin1String("## ")), qPrintable(m_service->text()));
        QCOMPARE(program.requests().size(), 1);
    }

    void refusedReads_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("error");
        // The messages count from 1, so index -1 is reported as page 0 and index 3, one past the
        // last page, as page 4.
        QTest::newRow("before the first page") << -1 << true << QStringLiteral("Page 0 is out of range.");
        QTest::newRow("the page count") << 3 << true << QStringLiteral("Page 4 is out of range.");
        // Page 0 is valid, which leaves the missing API key as the only ground for refusal.
        QTest::newRow("not configured") << 0 << false
                                        << QStringLiteral(
                                               "LLM is not configured. Open Settings to add a model and API key.");
    }

    // Refusals happen inside readPage: the status is Failed as soon as the call returns, with no
    // wait, and no task row is left that could be retried.
    void refusedReads()
    {
        QFETCH(int, page);
        QFETCH(bool, configured);
        QFETCH(QString, error);
        QVERIFY(open(m_first));
        if (!configured)
            m_settings->setApiKey(QString());
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->readPage(page);
        QCOMPARE(m_service->status(), VisionService::Failed);
        QCOMPARE(m_service->lastError(), error);
        QCOMPARE(m_service->page(), -1);
        QCOMPARE(tasks.model()->rowCount(), 0);
    }

    // Asking for another page cancels the read under way, while asking for the same page again
    // during its read is ignored.
    void aNewerPageSupersedesTheRead()
    {
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_stall = true;
        m_service->readPage(0);
        // Both waits are needed: the status shows that the read has reached the model step, the
        // server that the request has arrived. The later page therefore interrupts a request in
        // flight.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Generating, TestWaits::SlowMs);
        QVERIFY(m_server->waitForRequests(1));

        // The same page again changes nothing.
        m_service->readPage(0);
        QCOMPARE(tasks.model()->rowCount(), 1);

        // Lifted before the next readPage, since the flag is looked at when the second request is
        // answered.
        m_stall = false;
        m_service->readPage(2);
        // The old read is cancelled within the call, but the new task starts on a later turn of
        // the event loop, so the status passes through Idle first.
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(taskState(tasks, 0), Tasks::State::Canceled);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        QCOMPARE(m_service->page(), 2);
        QCOMPARE(m_service->text(), m_pieces.join(QString()));
        QCOMPARE(taskState(tasks, 2), Tasks::State::Succeeded);
    }

    void cancelKeepsThePartialText()
    {
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        // Leaves 400 ms between pieces, time enough to cancel after the first text has appeared.
        m_pauseMs = 400;
        m_service->readPage(0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->text().isEmpty(), TestWaits::SlowMs);
        const QString partial = m_service->text();
        // Guards the case itself: if the whole reply were already there, the checks below would
        // hold without cancel doing anything.
        QVERIFY(partial.size() < m_pieces.join(QString()).size());
        m_service->cancel();
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(m_service->lastError(), QString());
        QCOMPARE(m_service->text(), partial);
        QCOMPARE(taskState(tasks, 0), Tasks::State::Canceled);
        // Longer than one pause of 400 ms, so a further piece would have shown up by now if the
        // stream were still being read.
        QTest::qWait(600);
        QCOMPARE(m_service->text(), partial);

        // Nothing under way: cancel changes nothing.
        QSignalSpy status(m_service.get(), &VisionService::statusChanged);
        m_service->cancel();
        QCOMPARE(status.count(), 0);
    }

    void endingsOfTheReply_data()
    {
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<bool>("breakOff");
        QTest::addColumn<int>("status");
        // A reply without text is a valid result, as for a blank page: the read ends as Done with
        // an empty text and not as an error.
        QTest::newRow("nothing read, anthropic")
            << Dialect::Anthropic << QStringList() << false << int(VisionService::Done);
        QTest::newRow("nothing read, openai") << Dialect::OpenAi << QStringList() << false << int(VisionService::Done);
        QTest::newRow("error after text, anthropic")
            << Dialect::Anthropic << QStringList { QStringLiteral("Part") } << true << int(VisionService::Failed);
        QTest::newRow("error after text, openai")
            << Dialect::OpenAi << QStringList { QStringLiteral("Part") } << true << int(VisionService::Failed);
    }

    // Ends the stream in different ways and checks that the text received so far stays, also when
    // the read fails after it.
    void endingsOfTheReply()
    {
        QFETCH(Dialect, dialect);
        QFETCH(QStringList, pieces);
        QFETCH(bool, breakOff);
        QFETCH(int, status);
        configure(dialect);
        QVERIFY(open(m_first));
        m_pieces = pieces;
        m_failAfterPieces = breakOff;
        m_service->readPage(0); // no task queue: at once
        QTRY_VERIFY_WITH_TIMEOUT(
            m_service->status() == VisionService::Done || m_service->status() == VisionService::Failed,
            TestWaits::SlowMs);
        QCOMPARE(int(m_service->status()), status);
        QCOMPARE(m_service->text(), pieces.join(QString()));
        // The model's own message must come through in lastError, so that the reader learns why
        // the text stops.
        if (breakOff)
            QVERIFY(m_service->lastError().contains(QStringLiteral("Overloaded")));
    }

    // A refused page is still a move away from the old one: the earlier read is cancelled although
    // nothing new starts in its place.
    void aRefusedPageStopsTheReadUnderWay()
    {
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_pauseMs = 300;
        m_service->readPage(0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->text().isEmpty(), TestWaits::SlowMs);
        m_service->readPage(99);
        QCOMPARE(m_service->status(), VisionService::Failed);
        QCOMPARE(m_service->lastError(), QStringLiteral("Page 100 is out of range."));
        QCOMPARE(taskState(tasks, 0), Tasks::State::Canceled);
        const QString partial = m_service->text();
        // Covers two pauses of 300 ms. Late pieces or the end of the cancelled stream must neither
        // add text nor replace Failed with another status.
        QTest::qWait(700);
        QCOMPARE(m_service->text(), partial);
        QCOMPARE(m_service->status(), VisionService::Failed);
    }

    // A waiting task keeps to the paper it was asked for. With the second paper open it ends as
    // Canceled and leaves no page, status or request behind.
    void aQueuedReadOfAClosedPaperIsDropped()
    {
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_service->readPage(0);
        QVERIFY(open(m_second)); // before the task's deferred start
        QTRY_COMPARE_WITH_TIMEOUT(taskState(tasks, 0), Tasks::State::Canceled, TestWaits::SlowMs);
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(m_service->page(), -1);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void resumerDeclinesWhatItCannotRead_data()
    {
        QTest::addColumn<QJsonObject>("resume");
        QTest::addColumn<bool>("taken");
        // A string as long as a real paper id that does not belong to the open paper.
        QTest::newRow("another paper") << QJsonObject { { "paperId", QString(64, u'c') }, { "page", 0 } } << false;
        // "OPEN" is replaced by the real id in the test, because that id is known once the paper
        // has been opened. Index 3 is one past the last of the 3 pages.
        QTest::newRow("beyond the document") << QJsonObject { { "paperId", "OPEN" }, { "page", 3 } } << false;
        // A missing number reads as 0 in QJsonValue::toInt, so this row makes sure that absence is
        // not taken for the first page.
        QTest::newRow("no page") << QJsonObject { { "paperId", "OPEN" } } << false;
        QTest::newRow("the open paper") << QJsonObject { { "paperId", "OPEN" }, { "page", 2 } } << true;
    }

    void resumerDeclinesWhatItCannotRead()
    {
        QFETCH(QJsonObject, resume);
        QFETCH(bool, taken);
        QVERIFY(open(m_first));
        if (resume.value("paperId").toString() == QLatin1String("OPEN"))
            resume.insert("paperId", m_paper->paperId());
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        TaskSpec spec;
        spec.kind = Tasks::Kind::Vision;
        spec.paperId = m_paper->paperId();
        spec.resume = resume;
        // Submitting a task by hand and failing it at once gives retry something to work on
        // without a read having run. The spec's own paperId is the open paper in every row, so the
        // resume object alone decides.
        const QString id = tasks.submit(spec);
        tasks.finish(id, false, QStringLiteral("x"));
        // The result of retry tells whether the service took the task; a declined one must not
        // reach the server either.
        QCOMPARE(tasks.retry(id), taken);
        if (taken)
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        QCOMPARE(m_server->requestCount(), taken ? 1 : 0);
    }

    // A read that ended is saved under its page, model and prompt: its task,
    // left pending by a program that ended a moment later, asks nothing when
    // it resumes, also when the page was read again and the same text came
    // back. A read asked again over a saved one and cut off is read again.
    void aSavedReadIsNotBoughtAgain_data()
    {
        QTest::addColumn<bool>("askedAgain");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("the read landed") << false << false;
        QTest::newRow("read again over a saved read, the same landed") << true << false;
        QTest::newRow("read again over a saved read, cut off") << true << true;
    }

    // Plays two runs of the program: the inner block reads and leaves a task behind, then a second
    // manager resumes that task while the requests are counted.
    void aSavedReadIsNotBoughtAgain()
    {
        QFETCH(bool, askedAgain);
        QFETCH(bool, cutOff);
        QVERIFY(open(m_first));
        QJsonObject resume;
        {
            TaskManager tasks(m_settings.get());
            m_service->setTasks(&tasks);
            m_service->readPage(1);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
            const QString first = m_service->text();
            if (askedAgain) {
                m_stall = cutOff;
                m_service->readPage(1);
                // A second readPage on a finished page does ask the model again. The saved text
                // spares a request when a task resumes, not when the reader asks.
                QVERIFY(m_server->waitForRequests(2, TestWaits::SlowMs));
                if (!cutOff) {
                    QTRY_COMPARE_WITH_TIMEOUT(tasks.activeCount(), 0, TestWaits::SlowMs);
                    QCOMPARE(m_service->text(), first);
                }
            }
            // Taken from the last row, the latest read, and before the manager goes out of scope
            // together with its records.
            resume = tasks.model()->record(tasks.model()->size() - 1).spec.resume;
            // Ends the stalled read of the cut-off row. In the other rows nothing is under way and
            // the call has no effect.
            m_service->cancel();
        }
        m_stall = false;
        const int asked = m_server->requestCount();
        // The callback gives the new manager to the service before the task resumes; without it
        // nobody would be there to take a Vision task.
        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::Vision, m_paper->paperId(), resume,
            [this](TaskManager *tasks) { m_service->setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), 0);
        QCOMPARE(next->model()->size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(next->model()->record(0).state, Tasks::State::Succeeded, TestWaits::SlowMs);
        // The first row stays at 1 request and the second at 2. The cut-off row goes from 2 to 3,
        // because its last read had no saved result of its own.
        QCOMPARE(m_server->requestCount(), asked + (cutOff ? 1 : 0));
    }

    // A read made once the disk is full is shown, and says that it could not
    // be kept; the reads saved before stay as they were.
    void aReadThatCannotBeSavedSaysSo()
    {
        QVERIFY(open(m_first));
        // Made without the limit, so that the cache file exists and there is something a failed
        // save could damage.
        m_service->readPage(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        QCOMPARE(m_service->lastError(), QString());
        const QString file
            = AtomicJsonFile::cacheDirectory(QLatin1String("vision")) + u'/' + m_paper->paperId() + u".json"_s;
        const QByteArray saved = TestSupport::bytesIn(file);
        QVERIFY(saved.contains("Results"));

        {
            // With room for 64 bytes, less than a file with a saved read needs, the next save
            // fails with EFBIG. The limit ends with the block, before the checks that follow.
            const FileSizeLimit full(64);
            QVERIFY(full.isSet());
            m_service->readPage(1);
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        }
        QCOMPARE(m_service->text(), m_pieces.join(QString()));
        QCOMPARE(m_service->lastError(),
            u"This read could not be saved (%1); it is shown here until you read another page or close the paper."_s
                .arg(qt_error_string(EFBIG)));
        // Compared byte for byte: a failed save must not truncate or half replace the file that
        // holds the read of page 0.
        QCOMPARE(TestSupport::bytesIn(file), saved);
    }

    // The page is drawn and encoded by the service's worker: the window goes
    // on while it is made.
    void thePageIsDrawnOffTheGuiThread()
    {
        QVERIFY(open(m_first));
        // Written on the worker and read on the test thread, hence atomic.
        std::atomic<QThread *> drawnOn = nullptr;
        m_service->setPageImager([&drawnOn](const PageImageRequest &request) {
            drawnOn = QThread::currentThread();
            return makePageImage(request);
        });
        m_service->readPage(1); // no task queue: at once
        // Checked with no wait between, so the call must return while the page is still to be
        // drawn.
        QCOMPARE(m_service->status(), VisionService::Rendering);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        QVERIFY(drawnOn.load() != nullptr);
        QVERIFY(drawnOn.load() != QCoreApplication::instance()->thread());
        QCOMPARE(requestImage(m_server->requests().first()).width(), int(VisionService::RenderWidth));
    }

    void aPageDrawnForAReaderWhoMovedOnIsNotSent_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("another paper opened") << QStringLiteral("paper");
        QTest::newRow("the paper closed") << QStringLiteral("close");
        QTest::newRow("the read cancelled") << QStringLiteral("cancel");
        QTest::newRow("another page asked for") << QStringLiteral("page");
    }

    void aPageDrawnForAReaderWhoMovedOnIsNotSent()
    {
        QFETCH(QString, move);
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        holdTheDrawing();
        m_service->readPage(0);
        // Polls with the event loop running. A plain acquire() here would block the thread that
        // has to start the queued task, and the drawing would never begin.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_gate->entered.available() > 0, TestWaits::SlowMs); // the task starts on a later turn of the event loop
        m_gate->entered.acquire();
        QCOMPARE(m_service->status(), VisionService::Rendering);

        if (move == QLatin1String("paper"))
            QVERIFY(open(m_second));
        else if (move == QLatin1String("close"))
            m_paper->clear();
        else if (move == QLatin1String("cancel"))
            m_service->cancel();
        else
            m_service->readPage(2);
        // The view is free at once, although the worker is still held inside the drawing of page
        // 0.
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(taskState(tasks, 0), Tasks::State::Canceled);

        // Two permits cover the row that asks for another page, where page 0 and page 2 are both
        // drawn. The other rows use one.
        m_gate->open.release(2);
        if (move == QLatin1String("page")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
            QCOMPARE(m_service->page(), 2);
            // One request for two drawings: the image of page 0 was finished but not sent.
            QCOMPARE(m_server->requestCount(), 1);
            QCOMPARE(userText(m_server->requests().first()), QStringLiteral("Extract the content of page 3."));
            return;
        }
        // Waits until the drawing is finished, since a check made before that would pass without
        // an image ever having come back.
        QTRY_COMPARE_WITH_TIMEOUT(m_gate->drawn.loadAcquire(), 1, TestWaits::SlowMs);
        QTest::qWait(100); // the drawn page arrives, and is dropped
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(m_service->lastError(), QString());
    }

    void aPageThatCannotBeMadeFailsTheRead_data()
    {
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<QString>("error");
        QTest::newRow("the file gone since it was opened") << true << QStringLiteral("Failed to render page 2.");
        QTest::newRow("the image not encoded") << false << QStringLiteral("Failed to encode page image.");
    }

    void aPageThatCannotBeMadeFailsTheRead()
    {
        QFETCH(bool, fileGone);
        QFETCH(QString, error);
        // A copy of its own, so that removing it leaves the other cases their paper.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.pdf"));
        QVERIFY(QFile::copy(m_first, path));
        QVERIFY(open(path));
        // Removed after opening, so the paper counts as open and the failure falls into the
        // drawing of the page.
        if (fileGone)
            QVERIFY(QFile::remove(path));
        else
            m_service->setPageImager([](const PageImageRequest &) {
                // An empty image with an error code, as a failed encoding would give. The service
                // has to turn the code into the message.
                return PageImage { {}, PageImage::Error::Encode };
            });
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        QSignalSpy finished(&tasks, &TaskManager::taskFinished);
        m_service->readPage(1);
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_service->status(), VisionService::Failed);
        QCOMPARE(m_service->lastError(), error);
        QCOMPARE(finished.first().at(1).toBool(), false);
        // The task list and the service must give the same reason.
        QCOMPARE(finished.first().at(2).toString(), error);
        QCOMPARE(m_server->requestCount(), 0);
    }

    // "Read with vision" on page 2 of one paper, then the reader goes to
    // another: nothing of that read, streaming or done, shows over it.
    void aReadStaysWithItsPaper_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("close");
        QTest::newRow("streaming, another paper opened") << true << false;
        QTest::newRow("streaming, the paper closed") << true << true;
        QTest::newRow("done, another paper opened") << false << false;
        QTest::newRow("done, the paper closed") << false << true;
    }

    void aReadStaysWithItsPaper()
    {
        QFETCH(bool, streaming);
        QFETCH(bool, close);
        QVERIFY(open(m_first));
        TaskManager tasks(m_settings.get());
        m_service->setTasks(&tasks);
        m_pauseMs = streaming ? 300 : 0;
        m_service->readPage(1);
        if (streaming) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_service->text().isEmpty(), TestWaits::SlowMs);
            QCOMPARE(m_service->status(), VisionService::Generating);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        }

        if (close)
            m_paper->clear();
        else
            QVERIFY(open(m_second));
        QCOMPARE(m_service->status(), VisionService::Idle);
        QCOMPARE(m_service->text(), QString());
        QCOMPARE(m_service->page(), -1);
        // Leaving the paper cancels a read that is still running, but does not rewrite the outcome
        // of one that had finished.
        QCOMPARE(taskState(tasks, 1), streaming ? Tasks::State::Canceled : Tasks::State::Succeeded);
        if (streaming) {
            // The rest of the answer would have come by now.
            QTest::qWait(4 * m_pauseMs);
            // The pause is 300 ms here, so 1200 ms have passed, more than the remaining two pieces
            // need.
            QCOMPARE(m_service->text(), QString());
            QCOMPARE(m_service->status(), VisionService::Idle);
        }
    }

    // On a fresh service clear() changes nothing and must emit nothing; after a finished read it
    // puts page, text and status back to their starting values.
    void clearResetsTheView()
    {
        QSignalSpy status(m_service.get(), &VisionService::statusChanged);
        QSignalSpy page(m_service.get(), &VisionService::pageChanged);
        m_service->clear();
        QCOMPARE(status.count() + page.count(), 0);

        QVERIFY(open(m_first));
        m_service->readPage(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->status(), VisionService::Done, TestWaits::SlowMs);
        m_service->clear();
        QCOMPARE(m_service->page(), -1);
        QCOMPARE(m_service->text(), QString());
        QCOMPARE(m_service->status(), VisionService::Idle);
    }

    // Pins the prompt by length, line breaks and opening words. Saved reads are kept under their
    // prompt, so an edit here also means that they no longer match; change these numbers only
    // along with an intended change of wording.
    void builtInPromptIsExact()
    {
        const QString prompt = m_service->defaultSystemPrompt();
        QCOMPARE(prompt.size(), 617);
        QCOMPARE(prompt.count(u'\n'), 10);
        QVERIFY(prompt.startsWith(QStringLiteral("You are reading one rendered page of an academic paper.\n\n")));
    }
};

// Creates the application object whose thread the drawing case compares with. The moc file is
// included below because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestVisionService)

#include "testwaits.h"
#include "tst_visionservice.moc"
