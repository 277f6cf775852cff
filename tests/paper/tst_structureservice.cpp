/*
 * Runs the whole way from a split paper to a GROBID request and back: opening a paper splits it,
 * the signal for that makes the service queue a task and post the PDF to a loopback server, and
 * the answer either replaces the paragraphs or leaves them. Tests that expect a request therefore
 * script the server before they open the paper. Settings, cached paragraphs and saved tasks
 * outlive an Env, so init() clears them before each test, and a second Env within one test plays
 * the restarted program. One-time codes are compared with a separate implementation written out
 * here.
 */
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "grobidanswers.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "paper/blockcache.h"
#include "paper/onetimecode.h"
#include "paper/papercontroller.h"
#include "paper/structureservice.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kEndpoint = GrobidAnswers::endpoint();

// HMAC-SHA1 written out from its definition (RFC 2104), so the codes the
// service sends are checked against an implementation of our own.
QByteArray referenceHmacSha1(QByteArray key, const QByteArray &message)
{
    constexpr int blockSize = 64;
    // A key longer than one block is replaced by its 20-byte hash; one of exactly 64 bytes is used
    // as it is.
    if (key.size() > blockSize)
        key = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    // The loop below reads 64 key bytes, so shorter keys are filled up with zero bytes: a 20-byte
    // key gets 44 of them.
    key = key.leftJustified(blockSize, '\0');
    QByteArray inner(blockSize, '\x36');
    QByteArray outer(blockSize, '\x5c');
    for (int i = 0; i < blockSize; ++i) {
        // The exclusive or is computed as int, hence the cast back to char.
        inner[i] = char(inner[i] ^ key[i]);
        outer[i] = char(outer[i] ^ key[i]);
    }
    // Only the inner hash sees the message; the outer one runs over its 64 pad bytes and the 20
    // bytes of the inner hash.
    const QByteArray innerHash = QCryptographicHash::hash(inner + message, QCryptographicHash::Sha1);
    return QCryptographicHash::hash(outer + innerHash, QCryptographicHash::Sha1);
}

// RFC 6238 with SHA-1, 30-second steps, six digits.
QByteArray referenceCode(const QByteArray &key, qint64 unixSeconds)
{
    // Whole steps since the epoch, rounded down: second 59 is in step 1.
    quint64 counter = quint64(unixSeconds / 30);
    QByteArray message(8, '\0');
    // Filled from the last byte to the first, which gives the big-endian order the definition asks
    // for. Step 1 becomes seven zero bytes and a one.
    for (int i = 7; i >= 0; --i) {
        message[i] = char(counter & 0xff);
        counter >>= 8;
    }
    const QByteArray h = referenceHmacSha1(key, message);
    // The low four bits of the last hash byte give an offset of 0 to 15, so the four bytes read
    // from there end at 18 at the latest, inside the 20-byte hash.
    const int offset = uchar(h.at(19)) & 0x0f;
    // The mask drops the top bit and leaves a 31-bit number. Without the uchar casts, a byte above
    // 0x7f would be sign-extended where char is signed and spoil the higher bytes.
    const quint32 binary = (quint32(uchar(h.at(offset)) & 0x7f) << 24) | (quint32(uchar(h.at(offset + 1))) << 16)
        | (quint32(uchar(h.at(offset + 2))) << 8) | quint32(uchar(h.at(offset + 3)));
    // Leading zeros belong to the code: a remainder of 81804 has to be sent as 081804.
    return QByteArray::number(binary % 1000000).rightJustified(6, '0');
}

using GrobidAnswers::paragraph;
using GrobidAnswers::teiAnswer;

// One long paragraph only: too thin to replace a split.
QByteArray thinTeiAnswer()
{
    return (u"<TEI><text><body><div><head n=\"1\">Only</head><p>%1</p></div></body></text></TEI>"_s)
        .arg(paragraph(1).repeated(3))
        .toUtf8();
}

QStringList texts(const BlockList &blocks)
{
    QStringList list;
    for (const Block &block : blocks)
        list.append(block.text);
    return list;
}

// Everything a segmentation needs, wired as start-up does; the GROBID
// address points at the stand-in, with trailing slashes that must go.
struct Env
{
    explicit Env(const LoopbackHttpServer &server, bool withQueue = true)
    {
        settings.setGrobidEnabled(true);
        // server.url already ends in a slash, so the address has three of them and blanks on both
        // sides. Tests that compare the request path with kEndpoint would notice any that were
        // kept.
        settings.setGrobidUrl(u"  "_s + server.url(u"/"_s).toString() + u"//  "_s);
        // Short, so that the tests with a busy server do not sit through a long pause.
        service.setRetryDelay(50);
        // Without a queue the service does the work itself and the task model stays empty, as
        // runsWithoutQueue checks.
        if (withQueue)
            service.setTasks(&tasks);
        // Records the paragraphs as the splitter left them, before an answer or an edit can change
        // them. Each further split overwrites the record.
        QObject::connect(&paper, &PaperController::autoExtracted, &paper, [this] {
            builtInSplit = texts(paper.blocks()->blocks());
            builtInDigest = BlockCache::digest(paper.blocks()->blocks());
        });
        // Both signals write to one list, so a test can check their order and not just that they
        // came.
        QObject::connect(&service, &StructureService::upgraded, &service, [this] { events.append(u"upgraded"_s); });
        QObject::connect(&service, &StructureService::outlineExtracted, &service, [this](const QList<Section> &s) {
            events.append(u"outline"_s);
            outline = s;
        });
        // Notes replace one another in the task record, so they are collected as they change.
        // dataChanged also comes for other changes, hence the comparison with the last note. The
        // notes of all tasks go into the same list.
        QObject::connect(tasks.model(), &QAbstractItemModel::dataChanged, tasks.model(), [this] {
            for (int i = 0; i < tasks.model()->size(); ++i) {
                const QString note = tasks.model()->record(i).note;
                if (!note.isEmpty() && (notes.isEmpty() || notes.last() != note))
                    notes.append(note);
            }
        });
    }

    // Opens a paper and lets the built-in splitter put its paragraphs in.
    bool openAndSplit(const QString &path)
    {
        paper.setAutoSegment(true);
        // The spy has to exist before openPdf, or a signal sent during that call would be missed.
        QSignalSpy extracted(&paper, &PaperController::autoExtracted);
        paper.openPdf(QUrl::fromLocalFile(path));
        // wait() only sees signals that arrive after it starts, so the count covers one that came
        // earlier.
        return extracted.wait(TestWaits::SlowMs) || extracted.count() > 0;
    }

    // Null when there is no such task. The pointer leads into the model, so tests fetch it anew
    // for each check and do not keep it.
    const TaskRecord *task(int position = 0) const
    {
        return position < tasks.model()->size() ? &tasks.model()->record(position) : nullptr;
    }

    // What the Tasks pane says of how a task ended: its error when it
    // failed, else the line it ended with.
    QString endSaid(int position = 0) const
    {
        const TaskRecord *t = task(position);
        return !t ? QString() : t->state == Tasks::State::Failed ? t->error : t->note;
    }

    // Whether the Tasks pane offers to retry the task.
    bool offersRetry(int position = 0) const
    {
        // The role is looked up by its name, the way a view would address it.
        const TaskListModel *model = tasks.model();
        return model->index(position, 0).data(model->roleNames().key("canRetry")).toBool();
    }

    // The order of the members matters: the task manager and the service take pointers to the
    // settings and the paper, so those two are built first and destroyed last.
    Settings settings;
    PaperController paper;
    TaskManager tasks { &settings };
    StructureService service { &settings, &paper };
    QStringList builtInSplit;
    // Has to equal the "split" entry of the task's resume data, by which an answer is tied to the
    // split it was asked on.
    QString builtInDigest;
    QStringList events;
    QStringList notes;
    QList<Section> outline;
};

} // namespace

class TestStructureService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        configureSettingsStore();
        MemorySecretStore::install();
        QVERIFY(m_dir.isValid());
        m_first = m_dir.filePath(u"first.pdf"_s);
        m_second = m_dir.filePath(u"second.pdf"_s);
        QVERIFY(PdfFixtures::writeTextPdf(m_first, PdfFixtures::twoColumnDocument(2)));
        QVERIFY(PdfFixtures::writeTextPdf(m_second, PdfFixtures::twoColumnDocument(1)));
    }

    void cleanupTestCase() { MemorySecretStore::uninstall(); }

    void init()
    {
        // Each step removes something a previous test may have left: stored settings, cached
        // paragraphs that would come back when the same PDF is opened, and saved tasks that would
        // be counted as pending by the next Env.
        QSettings store;
        store.clear();
        store.sync();
        QDir(BlockCache().directory()).removeRecursively();
        TaskStore::remove();
    }

    void oneTimeCodeFollowsRfc6238_data();
    void oneTimeCodeFollowsRfc6238();
    void oneTimeCodeKeySetting();
    void segmentsAndAppliesTheAnswer();
    void logsTheAddressWithoutCredentials();
    void oneHeadingGivesNoOutline();
    void failuresKeepTheSplit_data();
    void failuresKeepTheSplit();
    void retriesOnceAfterBusy();
    void cancelWhileWaitingToRetry();
    void queueCancelAbortsTheRequest();
    void newerPaperSupersedes();
    void sameScopeIsNotSubmittedTwice();
    void answerDroppedAfterEdits_data();
    void answerDroppedAfterEdits();
    void lateAnswerLandsOnlyOnTheSplitAskedOn_data();
    void lateAnswerLandsOnlyOnTheSplitAskedOn();
    void unreadableFileSendsNothing();
    void runsWithoutQueue();
    void doesNothingWhenNotWanted_data();
    void doesNothingWhenNotWanted();
    void interruptedSegmentationResumes();
    void resumerRefuses_data();
    void resumerRefuses();

private:
    static QByteArray partData(const LoopbackHttpServer::Request &request, int index)
    {
        // A part that was not sent reads as empty, so a short request fails the comparison and
        // does not run past the list.
        return index < request.parts.size() ? request.parts.at(index).data : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;
};

void TestStructureService::oneTimeCodeFollowsRfc6238_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QByteArray>("code");

    // RFC 6238, appendix B (SHA-1): the six low digits of the eight-digit values.
    const QByteArray rfcKey = "12345678901234567890";
    // The last second of step 1, which covers 30 to 59.
    QTest::newRow("59") << rfcKey << qint64(59) << QByteArray("287082");
    // This time and the next one are two seconds apart but in neighbouring steps: the first is the
    // last second of its step, and the next step begins at 1111111110.
    QTest::newRow("1111111109 (leading zero)") << rfcKey << qint64(1111111109) << QByteArray("081804");
    QTest::newRow("1111111111") << rfcKey << qint64(1111111111) << QByteArray("050471");
    QTest::newRow("1234567890 (two leading zeros)") << rfcKey << qint64(1234567890) << QByteArray("005924");
    QTest::newRow("2000000000") << rfcKey << qint64(2000000000) << QByteArray("279037");
    // Does not fit in 32 bits, so a time narrowed to int anywhere on the way would give another
    // code.
    QTest::newRow("20000000000 (past 2038)") << rfcKey << qint64(20000000000) << QByteArray("353130");

    // The built-in key, its 40 characters taken as they stand.
    const QByteArray builtIn = QByteArray(VelloraEndpoints::defaultGrobidOtpKey.data());
    // The RFC lists no values for this key, so they come from the reference above. 0 and 29 share
    // a step, while 1765540000 is ten seconds into its step and 1765540029 is already in the next.
    for (const qint64 t : { qint64(0), qint64(29), qint64(1765540000), qint64(1765540029), qint64(4102444800) })
        QTest::addRow("built-in key at %lld", t) << builtIn << t << referenceCode(builtIn, t);
}

void TestStructureService::oneTimeCodeFollowsRfc6238()
{
    QFETCH(QByteArray, key);
    QFETCH(qint64, time);
    QFETCH(QByteArray, code);
    QCOMPARE(timeBasedOneTimeCode(key, time), code);
    // The code depends only on the 30-second step.
    QCOMPARE(timeBasedOneTimeCode(key, time - time % 30), code);
    QCOMPARE(timeBasedOneTimeCode(key, time - time % 30 + 29), code);
}

void TestStructureService::oneTimeCodeKeySetting()
{
    const QString builtIn = VelloraEndpoints::defaultGrobidOtpKey;
    // The characters themselves are the key, so a blank or a capital letter slipped into it would
    // change the codes.
    QVERIFY(QRegularExpression(u"^[0-9a-f]{40}$"_s).match(builtIn).hasMatch());

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // No answer is needed: the test only looks at what was sent.
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::stall());

    Env env(server, false);
    QCOMPARE(env.settings.grobidOtpKey(), builtIn);
    QVERIFY(!QSettings().contains(u"grobid/otpKey"_s)); // a default, not a stored value

    // An override in the settings store is read at once and signs the request.
    const QString override = u"0123456789abcdef0123456789abcdef01234567"_s;
    // Written through a separate QSettings object, past the Settings instance, so a value cached
    // by that instance would be noticed here.
    QSettings().setValue(u"grobid/otpKey"_s, override);
    QCOMPARE(env.settings.grobidOtpKey(), override);

    QVERIFY(env.openAndSplit(m_first));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QByteArray sent = server.lastRequest().header("X-Grobid-Otp");
    // A new 30-second step may begin during the wait, so the code of either moment is accepted.
    QVERIFY2(sent == referenceCode(override.toLatin1(), before) || sent == referenceCode(override.toLatin1(), after),
        sent.constData());

    // An emptied setting falls back to the built-in key.
    QSettings().setValue(u"grobid/otpKey"_s, QString());
    QCOMPARE(env.settings.grobidOtpKey(), builtIn);
}

void TestStructureService::segmentsAndAppliesTheAnswer()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml"));

    Env env(server);
    // Created before the paper is opened, so that it sees the service become busy as well as idle
    // again: two changes in all.
    QSignalSpy busy(&env.service, &StructureService::busyChanged);
    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    // Taken before the paper is opened, so the moment of signing lies between this and the time
    // read after the task has finished.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(env.openAndSplit(m_first));
    QVERIFY(!env.builtInSplit.isEmpty());

    // The task is in the queue before anything is sent.
    QCOMPARE(env.tasks.model()->size(), 1);
    QCOMPARE(env.task()->spec.kind, Tasks::Kind::Segment);
    QCOMPARE(env.task()->spec.title, u"Segment paragraphs"_s);
    QCOMPARE(env.task()->spec.paperId, env.paper.paperId());
    QCOMPARE(env.task()->spec.paperTitle, u"first.pdf"_s);
    QCOMPARE(env.task()->spec.group, u"llm"_s);
    // It names the split it was asked on, and the account (none here).
    QCOMPARE(env.task()->spec.resume,
        QJsonObject({ { u"paperId"_s, env.paper.paperId() }, { u"path"_s, m_first }, { u"split"_s, env.builtInDigest },
            { u"account"_s, QString() } }));

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The second argument of taskFinished tells whether the task succeeded; the first is its id.
    QCOMPARE(finished.first().at(1).toBool(), true);
    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    QCOMPARE(env.notes, QStringList { u"Asking GROBID for the structure"_s });

    // The request: path, headers and the ten form parts in order.
    QCOMPARE(server.requestCount(), 1);
    const LoopbackHttpServer::Request request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kEndpoint);
    QCOMPARE(request.header("Accept"), QByteArray("application/xml"));
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    const QByteArray code = request.header("X-Grobid-Otp");
    const QByteArray key = QByteArray(VelloraEndpoints::defaultGrobidOtpKey.data());
    QVERIFY2(code == referenceCode(key, before) || code == referenceCode(key, after), code.constData());

    // teiCoordinates comes six times, once for each element whose position is wanted. With the
    // file and the three options that makes ten parts.
    const QStringList names { u"input"_s, u"consolidateHeader"_s, u"consolidateCitations"_s, u"includeRawCitations"_s,
        u"teiCoordinates"_s, u"teiCoordinates"_s, u"teiCoordinates"_s, u"teiCoordinates"_s, u"teiCoordinates"_s,
        u"teiCoordinates"_s };
    QStringList sentNames;
    for (const LoopbackHttpServer::FormPart &part : request.parts)
        sentNames.append(part.name);
    QCOMPARE(sentNames, names);
    const LoopbackHttpServer::FormPart &file = request.parts.first();
    // Only the bare file name goes out, not the local path.
    QCOMPARE(file.fileName, u"first.pdf"_s);
    QCOMPARE(file.contentType, QByteArray("application/pdf"));
    QFile pdf(m_first);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QCOMPARE(file.data, pdf.readAll());
    // Values of the parts behind the file, hence the index i + 1 below.
    const QList<QByteArray> values { "0", "0", "1", "title", "head", "p", "figure", "formula", "note" };
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(partData(request, i + 1), values.at(i));

    // The answer replaced the split, and the outline went out after `upgraded`.
    const QStringList applied = texts(env.paper.blocks()->blocks());
    // Three sections give six blocks, a heading and a paragraph each.
    QCOMPARE(applied,
        (QStringList {
            u"1 Section 1"_s, paragraph(1), u"2 Section 2"_s, paragraph(2), u"3 Section 3"_s, paragraph(3) }));
    QCOMPARE(env.paper.blocks()->blocks().at(1).page, 0);
    // The outline refers to the new blocks by id, so they have to be in place before a listener
    // receives it.
    QCOMPARE(env.events, (QStringList { u"upgraded"_s, u"outline"_s }));
    QCOMPARE(env.outline.size(), 3);
    QCOMPARE(env.outline.at(0).id, u"g1"_s);
    QCOMPARE(env.outline.at(2).id, u"g3"_s);
    QCOMPARE(env.outline.at(1).title, u"Section 2"_s);
    // Block 0 is the first heading and block 1 its paragraph, so the second section starts at
    // block 2.
    QCOMPARE(env.outline.at(1).startBlockId, 2);
    QCOMPARE(env.outline.at(1).startPage, 1);
    QVERIFY(!env.service.isBusy());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(env.service.lastError(), QString());
}

void TestStructureService::logsTheAddressWithoutCredentials()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::stall());
    Env env(server, false);
    // An address with a path of its own: the endpoint has to be appended to /grobid and not
    // replace it.
    QUrl withCredentials = server.url(u"/grobid/"_s);
    withCredentials.setUserName(u"reader"_s);
    withCredentials.setPassword(u"s3cret"_s);
    env.settings.setGrobidUrl(withCredentials.toString());

    // Qt Test fails a test whose announced message does not appear. This one has to match in full,
    // so a log line containing the user name or password would not do.
    QTest::ignoreMessage(QtInfoMsg,
        qPrintable(u"GROBID request http://127.0.0.1:%1/grobid/api/processFulltextDocument for first.pdf"_s.arg(
            server.port())));
    QVERIFY(env.openAndSplit(m_first));
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    QCOMPARE(server.lastRequest().path, u"/grobid"_s + kEndpoint);
}

void TestStructureService::oneHeadingGivesNoOutline()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(1), "application/xml"));

    Env env(server);
    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QVERIFY(env.openAndSplit(m_first));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    // The paragraphs are replaced all the same; only the outline signal stays away when there is a
    // single heading.
    QCOMPARE(env.events, QStringList { u"upgraded"_s });
    QCOMPARE(texts(env.paper.blocks()->blocks()).first(), u"1 Section 1"_s);
}

void TestStructureService::failuresKeepTheSplit_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("error"); // a trailing "*" compares only the text before it
    // Requests that reach this server. Only a 503 is asked a second time; "unreachable" stays at 0
    // because its address leads elsewhere.
    QTest::addColumn<int>("requests");
    // A regular expression the logged warning must match. Empty means that none is expected.
    QTest::addColumn<QString>("warning");

    QTest::newRow("500") << u"500"_s << u"GROBID request failed: *"_s << 1 << u"^GROBID failed:.*HTTP 500$"_s;
    QTest::newRow("503 twice") << u"503"_s << u"GROBID request failed: *"_s << 2 << u"^GROBID failed:.*HTTP 503$"_s;
    QTest::newRow("204") << u"204"_s << u"GROBID found no extractable content."_s << 1 << QString();
    QTest::newRow("not XML") << u"html"_s << u"GROBID returned an unusable document structure."_s << 1
                             << u"^TEI parse error:"_s;
    QTest::newRow("thin") << u"thin"_s << u"GROBID returned an unusable document structure."_s << 1
                          << u"^TEI result too thin \\("_s;
    QTest::newRow("time-out") << u"stall"_s << u"GROBID request failed: *"_s << 1 << u"^GROBID failed:.*HTTP 0$"_s;
    QTest::newRow("too large") << u"large"_s << u"GROBID's answer is larger than *"_s << 1
                               << u"^GROBID answer past 2000 bytes dropped$"_s;
    QTest::newRow("unreachable") << u"closed"_s << u"GROBID request failed: *"_s << 0 << u"^GROBID failed:"_s;
}

void TestStructureService::failuresKeepTheSplit()
{
    QFETCH(QString, scenario);
    QFETCH(QString, error);
    QFETCH(int, requests);
    QFETCH(QString, warning);

    using Response = LoopbackHttpServer::Response;
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // One answer is registered per scenario. With 503 the same one serves the second attempt too,
    // while "closed" registers none.
    if (scenario == u"500")
        server.addResponse("POST", kEndpoint, Response::whole(500, "boom"));
    else if (scenario == u"503")
        server.addResponse("POST", kEndpoint, Response::whole(503, "busy"));
    else if (scenario == u"204")
        server.addResponse("POST", kEndpoint, Response::whole(204, QByteArray()));
    else if (scenario == u"html")
        server.addResponse("POST", kEndpoint, Response::whole(200, "<html><body>Gateway</p></html>", "text/html"));
    else if (scenario == u"thin")
        server.addResponse("POST", kEndpoint, Response::whole(200, thinTeiAnswer(), "application/xml"));
    else if (scenario == u"stall")
        server.addResponse("POST", kEndpoint, Response::stall());
    else if (scenario == u"large")
        server.addResponse(
            "POST", kEndpoint, Response::whole(200, teiAnswer(3) + QByteArray(4000, ' '), "application/xml"));

    Env env(server);
    // Only the stalled answer meets the time-out: the others, had it been set
    // for them, would be cut on a machine that holds this process longer.
    if (scenario == u"stall")
        env.service.setTransferTimeout(300);
    // The 4000 blanks behind the XML exceed the limit by themselves, so the size alone is what
    // rules this answer out.
    if (scenario == u"large")
        env.service.setMaxAnswerBytes(2000);
    if (scenario == u"closed") {
        // A port that was just free: nothing listens there.
        LoopbackHttpServer gone;
        QVERIFY(gone.listen());
        // The address is stored before gone is destroyed at the end of this block, which frees the
        // port.
        env.settings.setGrobidUrl(gone.url(u"/"_s).toString());
    }
    // Has to be announced before the paper is opened, as the warning is logged while the task
    // runs.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QSignalSpy lastError(&env.service, &StructureService::lastErrorChanged);
    QVERIFY(env.openAndSplit(m_first));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);

    // The paper goes on with its built-in split: the task is done, and says so.
    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    QVERIFY(finished.first().at(1).toBool());
    const QString reported = env.service.lastError();
    // error.size() - 1 is the length of the text before the star, so the message must go on behind
    // it and give an actual reason.
    if (error.endsWith(u'*'))
        QVERIFY2(reported.startsWith(error.chopped(1)) && reported.size() > error.size() - 1, qPrintable(reported));
    else
        QCOMPARE(reported, error);
    QCOMPARE(env.task()->note, u"Kept the built-in split (%1 paragraphs). "_s.arg(env.builtInSplit.size()) + reported);
    // Also once for the two 503 answers: the first one only leads to the retry and is not reported
    // as an error.
    QCOMPARE(lastError.count(), 1);
    QCOMPARE(server.requestCount(), requests);
    QVERIFY(!env.service.isBusy());
    QVERIFY(env.events.isEmpty());
    QCOMPARE(texts(env.paper.blocks()->blocks()), env.builtInSplit);
}

void TestStructureService::retriesOnceAfterBusy()
{
    using Response = LoopbackHttpServer::Response;
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, Response::whole(503, "busy"));
    // Answers are served in the order they were added: busy first, then the document.
    server.addResponse("POST", kEndpoint, Response::whole(200, teiAnswer(2), "application/xml"));

    Env env(server);
    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QVERIFY(env.openAndSplit(m_first));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);

    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    QCOMPARE(server.requestCount(), 2);
    // The second attempt has to carry the full form again, including every byte of the PDF, and
    // not a body already used up by the first.
    QCOMPARE(server.requests().at(1).parts.size(), 10);
    QCOMPARE(server.requests().at(1).parts.first().data.size(), QFileInfo(m_first).size());
    QCOMPARE(env.notes,
        (QStringList {
            u"Asking GROBID for the structure"_s, u"GROBID is busy; trying again"_s, u"Asking GROBID again"_s }));
    QCOMPARE(env.events, (QStringList { u"upgraded"_s, u"outline"_s }));
    // A busy answer that is made good by the retry leaves no error behind.
    QCOMPARE(env.service.lastError(), QString());
}

void TestStructureService::cancelWhileWaitingToRetry()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(503, "busy"));

    Env env(server);
    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    // The slot stops the work as soon as the busy answer is noted, before the
    // event loop can run the retry however late this thread gets to it.
    bool busyAtCancel = true;
    // -1 means that the slot has not acted yet. It is set before cancel() is called, so a change
    // of the model caused by the cancel returns early.
    int finishedAtCancel = -1;
    const QMetaObject::Connection cancelOnBusy
        = QObject::connect(env.tasks.model(), &QAbstractItemModel::dataChanged, &env.service, [&] {
              // Env connected its own slot to this signal first, and slots run in the order of
              // connection, so notes is already up to date here. value(1) gives an empty string
              // while there is no second note.
              if (finishedAtCancel >= 0 || env.notes.value(1) != u"GROBID is busy; trying again"_s)
                  return;
              // No request is under way during the pause, so the service counts as idle although
              // its task has not ended.
              busyAtCancel = env.service.isBusy();
              finishedAtCancel = int(finished.count());
              env.service.cancel();
          });
    QVERIFY(env.openAndSplit(m_first));

    // The task ends as canceled when the retry comes due.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    // The slot refers to local variables that are destroyed before env, so it is taken off once it
    // has done its work.
    QObject::disconnect(cancelOnBusy);
    QCOMPARE(finishedAtCancel, 0);
    QVERIFY(!busyAtCancel);
    QCOMPARE(env.task()->state, Tasks::State::Canceled);
    // The first request is the only one; the retry that came due was not sent.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(texts(env.paper.blocks()->blocks()), env.builtInSplit);
}

void TestStructureService::queueCancelAbortsTheRequest()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::stall());

    Env env(server);
    QVERIFY(env.openAndSplit(m_first));
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    QTRY_VERIFY_WITH_TIMEOUT(env.service.isBusy(), TestWaits::SlowMs);
    // Created only now that the service is busy, so the single change counted below is the one
    // back to idle.
    QSignalSpy busy(&env.service, &StructureService::busyChanged);

    env.tasks.cancel(env.task()->id);
    // No event loop runs between the cancel and these checks, so the task and the service must
    // both have changed within the call.
    QCOMPARE(env.task()->state, Tasks::State::Canceled);
    QVERIFY(!env.service.isBusy());
    QCOMPARE(busy.count(), 1);
    // The server learns of the closed connection through the event loop, so this needs a wait.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnectionCount(), 0, TestWaits::SlowMs);
    // Leaves time for a late signal from the aborted request, which must neither raise an event
    // nor set an error.
    QTest::qWait(50);
    QVERIFY(env.events.isEmpty());
    QCOMPARE(env.service.lastError(), QString());
    QCOMPARE(texts(env.paper.blocks()->blocks()), env.builtInSplit);
}

void TestStructureService::newerPaperSupersedes()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // The first paper's request hangs; the second paper's is answered.
    server.setHandler("POST", kEndpoint, [](const LoopbackHttpServer::Request &request) {
        // Both requests go to the same endpoint, so the file name of the first part tells the
        // papers apart.
        if (!request.parts.isEmpty() && request.parts.first().fileName == u"first.pdf"_s)
            return LoopbackHttpServer::Response::stall();
        return LoopbackHttpServer::Response::whole(200, teiAnswer(2), "application/xml");
    });

    Env env(server);
    QVERIFY(env.openAndSplit(m_first));
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    // A copy of the id, to recognise the first task later among those that have finished.
    const QString firstTask = env.task(0)->id;

    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QVERIFY(env.openAndSplit(m_second));
    // By the time the second paper is split, the first one's task must have been given up,
    // although its request never got an answer.
    QCOMPARE(env.task(0)->state, Tasks::State::Canceled);
    // A canceled task counts as finished too, so two signals are expected, the canceled one first.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, TestWaits::SlowMs);
    QCOMPARE(finished.first().at(0).toString(), firstTask);
    QCOMPARE(env.task(1)->state, Tasks::State::Succeeded);
    QCOMPARE(env.task(1)->spec.paperTitle, u"second.pdf"_s);
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(texts(env.paper.blocks()->blocks()).first(), u"1 Section 1"_s);
}

void TestStructureService::sameScopeIsNotSubmittedTwice()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::stall());

    Env env(server);
    QVERIFY(env.openAndSplit(m_first));
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    const QString running = env.task()->id;

    // Stands for the same paper being split again while its request is still running.
    Q_EMIT env.paper.autoExtracted();
    // Nothing is expected to happen, so there is no signal to wait for; the pause gives a second
    // task the time to show up.
    QTest::qWait(100);
    QCOMPARE(env.tasks.model()->size(), 1);
    QCOMPARE(env.task()->state, Tasks::State::Running);
    QCOMPARE(env.task()->id, running);
    QVERIFY(env.service.isBusy());
    QCOMPARE(server.requestCount(), 1);
}

void TestStructureService::answerDroppedAfterEdits_data()
{
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QString>("said");
    QTest::newRow("edited")
        << false << u"Not applied: your edited paragraphs were kept. Split again uses the structure service."_s;
    QTest::newRow("translated") << true
                                << u"Not applied: the paragraphs were kept, as new ones would discard this paper's "
                                   "translations."_s;
}

void TestStructureService::answerDroppedAfterEdits()
{
    QFETCH(bool, translate);
    QFETCH(QString, said);
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // Built before the server is scripted, because the handler below works on its paragraphs.
    Env env(server);
    QStringList keptSplit;
    // The reader deletes or translates a paragraph while GROBID works.
    server.setHandler("POST", kEndpoint, [&env, &keptSplit, translate](const LoopbackHttpServer::Request &) {
        // The handler runs when the request has arrived, so the change falls after the split was
        // asked on and before the answer. Setting the status leaves the texts alone, so only the
        // translation speaks against applying the answer.
        if (translate)
            env.paper.blocks()->setTranslationStatus(0, Block::Translated, QString());
        else
            env.paper.blocks()->removeBlock(0);
        // Read after the change: this is what has to be on show at the end.
        keptSplit = texts(env.paper.blocks()->blocks());
        return LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml");
    });

    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QSignalSpy lastError(&env.service, &StructureService::lastErrorChanged);
    QVERIFY(env.openAndSplit(m_first));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    // Her paragraphs stand: nothing failed, and a retry would be refused the
    // same way, so none is offered.
    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    QCOMPARE(env.endSaid(), said);
    QVERIFY(!env.offersRetry());
    // The queue itself has to refuse as well, not just the flag the pane reads, and no new task
    // may appear.
    QVERIFY(!env.tasks.retry(env.task()->id));
    QCOMPARE(env.tasks.model()->size(), 1);
    QCOMPARE(lastError.count(), 0);
    QVERIFY(env.events.isEmpty());
    // Removing a paragraph leaves one fewer; translating leaves the number as it was.
    QCOMPARE(keptSplit.size(), env.builtInSplit.size() - (translate ? 0 : 1));
    QCOMPARE(texts(env.paper.blocks()->blocks()), keptSplit);
}

void TestStructureService::lateAnswerLandsOnlyOnTheSplitAskedOn_data()
{
    QTest::addColumn<bool>("restart"); // else she glances at another paper and comes back
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("error"); // empty: the answer lands

    const QString changed = u"Not applied: the paragraphs shown were kept, as they are not the ones it was asked for. "
                            "Split again uses the structure service."_s;
    const QString otherAccount = u"The segmentation was dropped: the account changed since it was asked for."_s;
    QTest::newRow("reopened as it was") << false << u"nothing"_s << QString();
    QTest::newRow("reopened after mending") << false << u"mended"_s << changed;
    QTest::newRow("another account before the reopen") << false << u"account"_s << otherAccount;
    QTest::newRow("restarted as it was") << true << u"nothing"_s << QString();
    QTest::newRow("restarted after mending") << true << u"mended"_s << changed;
    QTest::newRow("restarted under another account") << true << u"account"_s << otherAccount;
}

// Ann opens a paper, which is split and sent to GROBID. Before the answer
// comes she may mend the split (a paragraph removed, two joined), and she
// glances at another paper and comes back, or quits and starts again with
// the segmentation resumed; or another account reads on this profile. The
// answer lands only on the split it was asked on, for her.
void TestStructureService::lateAnswerLandsOnlyOnTheSplitAskedOn()
{
    QFETCH(bool, restart);
    QFETCH(QString, meanwhile);
    QFETCH(QString, error);

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // The server keeps its answers back until release(), so the whole interlude takes place while
    // the request is open.
    server.hold();
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml"));
    const QString ann = u"ann"_s;
    const QString bob = u"bob"_s;

    // Held by pointer so that a restart can put a new Env in its place.
    auto env = std::make_unique<Env>(server);
    // Set before the paper is opened, so that the split and the task belong to this account from
    // the start.
    env->paper.cache()->setReader(ann);
    QVERIFY(env->openAndSplit(m_first));
    QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
    // The mending removes block 1 and joins block 0 with the one that follows, which takes at
    // least three blocks.
    QVERIFY(env->builtInSplit.size() >= 3);
    if (meanwhile == u"mended") {
        QVERIFY(env->paper.blocks()->removeBlock(1));
        QVERIFY(env->paper.blocks()->mergeWithNext(0));
    }
    const QStringList shown = texts(env->paper.blocks()->blocks());

    if (restart) {
        // Flush and interrupt have to come before the next Env is built: the new one is
        // constructed first, reading what is stored, and the old one is destroyed only when the
        // pointer is assigned.
        env->paper.cache()->flush();
        QCOMPARE(env->tasks.interruptAll(), 1);
        env = std::make_unique<Env>(server);
        env->paper.cache()->setReader(meanwhile == u"account" ? bob : ann);
        QVERIFY(openPaperAndWait(&env->paper, QUrl::fromLocalFile(m_first)));
        QCOMPARE(env->tasks.pendingCount(), 1);
        // Takes the saved entry out of the pending list in each case, even where the task it
        // becomes ends without a request.
        env->tasks.retryPending();
        QCOMPARE(env->tasks.pendingCount(), 0);
    } else {
        if (meanwhile == u"account")
            env->paper.cache()->setReader(bob);
        // Otherwise opening the second paper could split it and queue a task of its own, and the
        // single task checked below would no longer be alone.
        env->paper.setAutoSegment(false);
        QVERIFY(openPaperAndWait(&env->paper, QUrl::fromLocalFile(m_second)));
        QVERIFY(openPaperAndWait(&env->paper, QUrl::fromLocalFile(m_first)));
    }
    // Another account finds its own split of the paper: none yet.
    const QStringList before = meanwhile == u"account" ? QStringList() : shown;
    QCOMPARE(texts(env->paper.blocks()->blocks()), before);
    QCOMPARE(env->tasks.model()->size(), 1);

    // The answer comes now, to whatever request still waits for one.
    QSignalSpy finished(&env->tasks, &TaskManager::taskFinished);
    // Without a restart one request is out already and this passes at once. After a restart either
    // the resumed task has sent the second request or it has ended without one, and only then may
    // the answers go.
    QTRY_VERIFY_WITH_TIMEOUT(
        !Tasks::isActive(env->task()->state) || server.requestCount() == (restart ? 2 : 1), TestWaits::SlowMs);
    server.release();
    QTRY_VERIFY_WITH_TIMEOUT(!Tasks::isActive(env->task()->state), TestWaits::SlowMs);

    if (error.isEmpty()) {
        QCOMPARE(env->task()->state, Tasks::State::Succeeded);
        QCOMPARE(texts(env->paper.blocks()->blocks()).first(), u"1 Section 1"_s);
        // Three headings and three paragraphs.
        QCOMPARE(env->paper.blockCount(), 6);
        return;
    }
    // Her mended split stands, which is no failure; an answer for another
    // account is.
    QCOMPARE(env->task()->state, meanwhile == u"account" ? Tasks::State::Failed : Tasks::State::Succeeded);
    QCOMPARE(env->endSaid(), error);
    // A retry is offered only for the failure; asking again for a mended split would meet the same
    // refusal.
    QCOMPARE(env->offersRetry(), meanwhile == u"account");
    QVERIFY(env->events.isEmpty());
    // What is shown stays, and the paper's file keeps Ann's split as she
    // left it (another account's, with none of its own, is not written).
    QCOMPARE(texts(env->paper.blocks()->blocks()), before);
    // Writes out what is still waiting, so that the file read next is current.
    env->paper.cache()->flush();
    const BlockCache::FileRead file = BlockCache::readFile(env->paper.cache()->directory(), env->paper.paperId());
    QCOMPARE(file.content.account, ann);
    QCOMPARE(texts(file.content.blocks), shown);
    // A request that could no longer land was not sent again.
    QCOMPARE(server.requestCount(), 1);
}

void TestStructureService::unreadableFileSendsNothing()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // A copy, because the file is deleted below and the other tests need the original.
    const QString copy = m_dir.filePath(u"vanishing.pdf"_s);
    QVERIFY(QFile::copy(m_second, copy));

    Env env(server);
    QVERIFY(openPaperAndWait(&env.paper, QUrl::fromLocalFile(copy)));
    QVERIFY(QFile::remove(copy));

    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    // The paper is open but its file is gone, so the signal is sent by hand to start a
    // segmentation that cannot read it.
    Q_EMIT env.paper.autoExtracted();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    // Unlike the failed requests above, which count as done with the split kept, a file that
    // cannot be read fails the task.
    QCOMPARE(env.task()->state, Tasks::State::Failed);
    QCOMPARE(env.task()->error, u"Cannot read PDF for GROBID: "_s + copy);
    QCOMPARE(env.service.lastError(), env.task()->error);
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(!env.service.isBusy());
}

void TestStructureService::runsWithoutQueue()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml"));

    Env env(server, false);
    QSignalSpy upgraded(&env.service, &StructureService::upgraded);
    QVERIFY(env.openAndSplit(m_first));
    // Without a queue in between, the service is at work as soon as the split is there.
    QVERIFY(env.service.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(upgraded.count(), 1, TestWaits::SlowMs);
    QCOMPARE(env.events, (QStringList { u"upgraded"_s, u"outline"_s }));
    QCOMPARE(texts(env.paper.blocks()->blocks()).size(), 6);
    QCOMPARE(env.tasks.model()->size(), 0);
}

void TestStructureService::doesNothingWhenNotWanted_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("local");
    QTest::newRow("GROBID disabled") << false << true;
    QTest::newRow("paper not a local file") << true << false;
}

void TestStructureService::doesNothingWhenNotWanted()
{
    QFETCH(bool, enabled);
    QFETCH(bool, local);

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml"));
    Env env(server);
    // Env's constructor switches GROBID on, so the row's value has to be set afterwards.
    env.settings.setGrobidEnabled(enabled);
    if (local) {
        QVERIFY(env.openAndSplit(m_first));
    } else {
        env.paper.openPdf(QUrl(u"https://example.org/paper.pdf"_s));
        QVERIFY(!env.paper.pdfSource().isLocalFile());
        // This paper has not been split, so the signal is sent by hand; the service has to turn it
        // down because the source is not a local file.
        Q_EMIT env.paper.autoExtracted();
    }
    // Nothing is meant to happen, so a fixed pause is all there is to wait for.
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(env.tasks.model()->size(), 0);
    QVERIFY(!env.service.isBusy());
    QVERIFY(env.events.isEmpty());
}

void TestStructureService::interruptedSegmentationResumes()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::stall());
    server.addResponse("POST", kEndpoint, LoopbackHttpServer::Response::whole(200, teiAnswer(3), "application/xml"));
    QString paperId;
    {
        // The block ends the first program run: this Env is destroyed before the next one is
        // built.
        Env env(server);
        QVERIFY(env.openAndSplit(m_first));
        paperId = env.paper.paperId();
        QVERIFY(server.waitForRequests(1, TestWaits::SlowMs));
        // Saves the running task as pending and returns how many were interrupted.
        QCOMPARE(env.tasks.interruptAll(), 1); // the program quits mid-request
    }

    Env env(server);
    // The new task manager has read the saved entry while being constructed.
    QCOMPARE(env.tasks.pendingCount(), 1);
    // Another paper is open: the resumer declines and the entry waits.
    QVERIFY(openPaperAndWait(&env.paper, QUrl::fromLocalFile(m_second)));
    env.tasks.retryPending();
    // A declined entry goes back to waiting and leaves no row in the task list, so it can be tried
    // again later.
    QCOMPARE(env.tasks.pendingCount(), 1);
    QCOMPARE(env.tasks.model()->size(), 0);

    // The paper itself is open: a new segmentation task starts and applies.
    QSignalSpy finished(&env.tasks, &TaskManager::taskFinished);
    QVERIFY(openPaperAndWait(&env.paper, QUrl::fromLocalFile(m_first)));
    // The id has to be the same in both runs, since the saved entry is matched with the open paper
    // by it.
    QCOMPARE(env.paper.paperId(), paperId);
    env.tasks.retryPending();
    QCOMPARE(env.tasks.pendingCount(), 0);
    QCOMPARE(env.tasks.model()->size(), 1);
    QCOMPARE(env.task()->spec.kind, Tasks::Kind::Segment);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::SlowMs);
    QCOMPARE(env.task()->state, Tasks::State::Succeeded);
    // The request that hung in the first run and the one sent by the resumed task.
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(env.paper.blockCount(), 6);
}

void TestStructureService::resumerRefuses_data()
{
    QTest::addColumn<QString>("condition");
    QTest::newRow("GROBID disabled") << u"disabled"_s;
    QTest::newRow("file gone") << u"missing"_s;
    QTest::newRow("empty path") << u"empty path"_s;
    QTest::newRow("another paper's id") << u"other id"_s;
    QTest::newRow("another file under the open paper's id") << u"other file"_s;
}

void TestStructureService::resumerRefuses()
{
    QFETCH(QString, condition);

    LoopbackHttpServer server;
    QVERIFY(server.listen());
    QString path = m_first;
    QString paperId;
    {
        // A paper without a service, opened only to learn the id, so that nothing can be sent
        // here.
        PaperController probe;
        QVERIFY(openPaperAndWait(&probe, QUrl::fromLocalFile(m_first)));
        paperId = probe.paperId();
    }
    // Each branch spoils one part of an otherwise fitting entry. For "disabled" path and id stay
    // right, and the setting is changed once Env exists.
    if (condition == u"missing")
        path = m_dir.filePath(u"gone.pdf"_s);
    else if (condition == u"empty path")
        path.clear();
    else if (condition == u"other id")
        paperId = QString(64, u'0');
    else if (condition == u"other file") {
        // The file exists and the id fits the open paper, so only a comparison of the path with
        // that paper keeps its contents from being uploaded.
        path = m_dir.filePath(u"private.txt"_s);
        QVERIFY(PdfFixtures::writeBytes(path, "not for upload"));
    }

    TaskSpec spec;
    spec.kind = Tasks::Kind::Segment;
    spec.title = u"Segment paragraphs"_s;
    spec.paperId = paperId;
    spec.resume = QJsonObject { { u"paperId"_s, paperId }, { u"path"_s, path } };
    // Has to be stored before Env is built, as the task manager reads the saved entries in its
    // constructor.
    QVERIFY(TaskStore::save({ PendingTask { u"6f1e8f3a-8a8e-4a53-9f7e-0d7c1c2b3a4d"_s, spec, 0 } }));

    Env env(server);
    env.settings.setGrobidEnabled(condition != u"disabled");
    QVERIFY(openPaperAndWait(&env.paper, QUrl::fromLocalFile(m_first)));
    QCOMPARE(env.tasks.pendingCount(), 1);
    env.tasks.retryPending();
    // Refused does not mean dropped: the entry stays pending, no task appears and, after a short
    // pause, still nothing has been sent.
    QCOMPARE(env.tasks.pendingCount(), 1);
    QCOMPARE(env.tasks.model()->size(), 0);
    QTest::qWait(50);
    QCOMPARE(server.requestCount(), 0);
}

QTEST_MAIN(TestStructureService)
#include "tst_structureservice.moc"
