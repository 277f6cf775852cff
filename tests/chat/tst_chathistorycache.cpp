#include "chat/chathistorycache.h"
#include "chat/chathistoryformat.h"
#include "core/unsavedwork.h"
#include "messagecapture.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"
#include "writesrefused.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QString PaperA = QString(64, QLatin1Char('a'));
const QString PaperB = QString(64, QLatin1Char('b'));

ChatSession session(
    const QString &id, const QString &name, const QList<ChatRow> &rows = {}, const QList<LlmMessage> &api = {})
{
    ChatSession s = ChatSessions::make(name);
    s.id = id;
    s.rows = rows;
    s.api = api;
    return s;
}

LlmContentPart part(LlmContentPart::Kind kind)
{
    LlmContentPart p;
    p.kind = kind;
    return p;
}

QStringList idsOf(const QList<ChatSession> &sessions)
{
    QStringList ids;
    for (const ChatSession &s : sessions)
        ids << s.id;
    return ids;
}

} // namespace

class TestChatHistoryCache : public QObject
{
    Q_OBJECT

private:
    QString fileOf(const QString &paperId) const { return ChatHistoryCache().directory() + u'/' + paperId + ".json"; }

    void writeFile(const QString &paperId, const QByteArray &bytes)
    {
        QFile file(fileOf(paperId));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QJsonObject readFile(const QString &paperId) const
    {
        QFile file(fileOf(paperId));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The paper's file holds "s1", asked once, and "s2"; a run whose writes
    // the file refused kept the follow-up question of "s1" beside it.
    void followUpHeldBesideTheFile(const ChatRow &asked, const ChatRow &followUp)
    {
        writeFile(PaperA,
            ChatHistoryFormat::toJsonText(PaperA,
                { session(QStringLiteral("s1"), QStringLiteral("Methods"), { asked }),
                    session(QStringLiteral("s2"), QStringLiteral("Results")) },
                "s1"));
        ChatHistoryCache earlier;
        earlier.setPaper(PaperA);
        QList<ChatSession> sessions = earlier.load().sessions;
        const WritesRefused refused(Refusal::FileReadOnly, fileOf(PaperA));
        QVERIFY(refused.isActive());
        sessions.first().rows.append(followUp);
        earlier.scheduleSave(sessions, QStringLiteral("s1"));
        earlier.flush();
        QCOMPARE(earlier.trouble().kind, HeldWork::Trouble::Kind::KeptBeside);
    }

    QStringList keptAside() const
    {
        return QDir(ChatHistoryCache().directory()).entryList({ QStringLiteral("*.corrupt") }, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(TestSupport::isIsolated()); }

    void init() { QDir(ChatHistoryCache().directory()).removeRecursively(); }

    void withoutPaperNothingIsReadOrWritten()
    {
        ChatHistoryCache cache;
        QVERIFY(QDir(cache.directory()).exists());
        const ChatHistory history = cache.load();
        QVERIFY(history.sessions.isEmpty());
        QVERIFY(history.activeSessionId.isEmpty());
        cache.scheduleSave({ session(QStringLiteral("x"), QStringLiteral("X")) }, QStringLiteral("x"));
        QVERIFY(!cache.hasUnsavedChanges());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ChatHistoryCache: refusing paper id")));
        cache.setPaper(QStringLiteral("../../escape"));
        QVERIFY(cache.paperId().isEmpty());
        QVERIFY(cache.filePath().isEmpty());
    }

    void readsFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("rowsOfFirst");
        QTest::addColumn<int>("apiOfFirst");

        QTest::newRow("sessions win over top-level rows")
            << QByteArray(R"({"version":2,"activeSessionId":"s2","messages":[{"role":"user","content":"old"}],)"
                          R"("sessions":[{"id":"s1","name":"One","messages":[{"role":"user","content":"q"}],"api":[]},)"
                          R"({"id":"s2","name":"","messages":[],"api":[]}]})")
            << QStringList { "One", "" } << "s2" << 1 << 0;
        QTest::newRow("empty sessions keep the active id")
            << QByteArray(R"({"version":2,"activeSessionId":"gone","sessions":[]})") << QStringList() << "gone" << 0
            << 0;
        QTest::newRow("neither sessions nor rows") << QByteArray(R"({"version":2})") << QStringList() << "" << 0 << 0;
    }

    void readsFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, names);
        QFETCH(QString, active);
        QFETCH(int, rowsOfFirst);
        QFETCH(int, apiOfFirst);
        writeFile(PaperA, json);
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        const ChatHistory history = cache.load();
        QStringList read;
        for (const ChatSession &s : history.sessions)
            read << s.name;
        QCOMPARE(read, names);
        QCOMPARE(history.activeSessionId, active);
        if (!history.sessions.isEmpty()) {
            QCOMPARE(history.sessions.first().rows.size(), rowsOfFirst);
            QCOMPARE(history.sessions.first().api.size(), apiOfFirst);
        }
        QVERIFY(keptAside().isEmpty());
    }

    void versionOneBecomesOneSession()
    {
        writeFile(PaperA, R"({"api":[{"role":"user","content":"What is shown?"}]})");
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        const ChatHistory first = cache.load();
        QCOMPARE(first.sessions.size(), 1);
        const ChatSession &s = first.sessions.first();
        QCOMPARE(s.name, QStringLiteral("Chat"));
        QVERIFY(s.autoNamed);
        QVERIFY(s.rows.isEmpty());
        QCOMPARE(s.api.size(), 1);
        QCOMPARE(s.api.first().content, QStringLiteral("What is shown?"));
        QCOMPARE(first.activeSessionId, s.id);
        QCOMPARE(s.updatedAt, s.createdAt);
        // Nothing is written back until something changes, so the id is new each time.
        QVERIFY(cache.load().sessions.first().id != s.id);
    }

    void readsFieldsLeniently()
    {
        writeFile(PaperA,
            R"({"sessions":[7,{"createdAt":"2025-03-04T05:06:07","updatedAt":"nonsense","messages":[)"
            R"({"role":"user","content":"a","status":0},{"role":"assistant","status":1},)"
            R"({"role":"assistant","status":2,"error":"boom"},{"status":7},{"status":-1},{"content":"x"}]}]})");
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read whole")));
        const ChatHistory history = cache.load();
        QCOMPARE(history.sessions.size(), 2);
        const ChatSession &blank = history.sessions.at(0);
        QVERIFY(!blank.id.isEmpty());
        QVERIFY(blank.name.isEmpty());
        QVERIFY(blank.autoNamed);
        QVERIFY(blank.createdAt.isValid());
        const ChatSession &s = history.sessions.at(1);
        QVERIFY(!s.id.isEmpty());
        QCOMPARE(s.createdAt, QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07"), Qt::ISODate));
        QCOMPARE(s.updatedAt, s.createdAt);
        QList<int> statuses;
        for (const ChatRow &row : s.rows)
            statuses << row.status;
        QCOMPARE(statuses, QList<int>({ 0, 1, 2, 0, 0, 0 }));
        QCOMPARE(s.rows.at(2).error, QStringLiteral("boom"));
        QVERIFY(s.rows.at(1).content.isEmpty());
    }

    void writesAndReadsBackEveryPart()
    {
        QByteArray png("\x89PNG\r\n\x1a\n\x00\x01\xff", 11);
        LlmContentPart text = part(LlmContentPart::Kind::Text);
        text.text = QStringLiteral("Looking.");
        LlmContentPart use = part(LlmContentPart::Kind::ToolUse);
        use.id = QStringLiteral("call_1");
        use.name = QStringLiteral("read_page");
        use.input = QJsonObject { { QStringLiteral("page"), 2 } };
        LlmContentPart result = part(LlmContentPart::Kind::ToolResult);
        result.id = QStringLiteral("call_1");
        result.text = QStringLiteral("Page text");
        LlmContentPart image = part(LlmContentPart::Kind::Image);
        image.image = png;
        const QList<LlmMessage> api {
            LlmMessage { QStringLiteral("user"), QStringLiteral("Question"), { png }, {} },
            LlmMessage { QStringLiteral("assistant"), QStringLiteral("dropped"), {}, { text, use } },
            LlmMessage { QStringLiteral("user"), QString(), {}, { result, image } },
        };
        const QList<ChatRow> rows { { QStringLiteral("user"), QStringLiteral("Question"), ChatRow::Done, {} },
            { QStringLiteral("assistant"), QStringLiteral("Oops"), ChatRow::Failed, QStringLiteral("HTTP 500") } };
        ChatSession written = session(QStringLiteral("s1"), QStringLiteral("Named"), rows, api);
        written.autoNamed = false;

        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave({ written }, QStringLiteral("s1"));
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());

        QFile file(fileOf(PaperA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains('\n'));
        const QJsonObject top = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(top.value(QLatin1String("version")).toInt(), 2);
        QCOMPARE(top.value(QLatin1String("paperId")).toString(), PaperA);
        const QJsonObject stored = top.value(QLatin1String("sessions")).toArray().first().toObject();
        const QJsonArray storedRows = stored.value(QLatin1String("messages")).toArray();
        QVERIFY(!storedRows.at(0).toObject().contains(QLatin1String("error")));
        QCOMPARE(storedRows.at(1).toObject().value(QLatin1String("error")).toString(), QStringLiteral("HTTP 500"));
        const QJsonArray storedApi = stored.value(QLatin1String("api")).toArray();
        QCOMPARE(storedApi.at(0).toObject().keys(), QStringList({ "content", "role" }));
        QCOMPARE(storedApi.at(1).toObject().keys(), QStringList({ "parts", "role" }));

        const ChatHistory history = cache.load();
        QCOMPARE(history.activeSessionId, QStringLiteral("s1"));
        const ChatSession &read = history.sessions.first();
        QCOMPARE(read.name, QStringLiteral("Named"));
        QVERIFY(!read.autoNamed);
        QCOMPARE(read.createdAt, written.createdAt.addMSecs(-written.createdAt.time().msec()));
        QCOMPARE(read.rows.size(), 2);
        QCOMPARE(read.rows.at(1).status, int(ChatRow::Failed));
        QCOMPARE(read.api.size(), 3);
        // A message's own images are not stored; parts are, and then no content.
        QVERIFY(read.api.at(0).images.isEmpty());
        QCOMPARE(read.api.at(0).content, QStringLiteral("Question"));
        QVERIFY(read.api.at(1).content.isEmpty());
        QCOMPARE(read.api.at(1).parts.size(), 2);
        QCOMPARE(read.api.at(1).parts.at(1).kind, LlmContentPart::Kind::ToolUse);
        QCOMPARE(read.api.at(1).parts.at(1).name, QStringLiteral("read_page"));
        QCOMPARE(read.api.at(1).parts.at(1).input, use.input);
        QCOMPARE(read.api.at(2).parts.at(0).kind, LlmContentPart::Kind::ToolResult);
        QCOMPARE(read.api.at(2).parts.at(0).id, QStringLiteral("call_1"));
        QCOMPARE(read.api.at(2).parts.at(0).text, QStringLiteral("Page text"));
        QCOMPARE(read.api.at(2).parts.at(1).image, png);
    }

    void debouncesWrites()
    {
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        QElapsedTimer clock;
        clock.start();
        // Saves asked for one after another, all inside the delay whatever
        // the machine's speed, make one write of the last.
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("first")) }, QStringLiteral("s"));
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("second")) }, QStringLiteral("s"));
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("third")) }, QStringLiteral("s"));
        QVERIFY(!QFile::exists(fileOf(PaperA)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fileOf(PaperA)), TestWaits::SlowMs);
        QVERIFY(clock.elapsed() >= ChatHistoryCache::WriteDelayMs - 20);
        QCOMPARE(
            readFile(PaperA).value(QLatin1String("sessions")).toArray().first().toObject().value(QLatin1String("name")),
            QStringLiteral("third"));
        QTRY_VERIFY_WITH_TIMEOUT(!cache.hasUnsavedChanges(), TestWaits::SlowMs);
    }

    void emptyListRemovesTheFile()
    {
        writeFile(PaperA, R"({"version":2,"sessions":[]})");
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave({}, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fileOf(PaperA)), TestWaits::SlowMs);
    }

    void switchingWritesThePaperLeft()
    {
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("kept")) }, QStringLiteral("s"));
        cache.setPaper(PaperA);
        QVERIFY(cache.hasUnsavedChanges());
        QVERIFY(!QFile::exists(fileOf(PaperA)));
        cache.setPaper(PaperB);
        QVERIFY(!cache.hasUnsavedChanges());
        QVERIFY(cache.load().sessions.isEmpty());
        QVERIFY(QFile::exists(fileOf(PaperA))); // load() waited for it
        // Nothing is pending for the new paper.
        QTest::qWait(ChatHistoryCache::WriteDelayMs + 100);
        QVERIFY(!QFile::exists(fileOf(PaperB)));
    }

    void failedWritesStayDue()
    {
        // Folders where the file and its side file should be make every
        // write fail, and the write kept beside it as well.
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        QVERIFY(QDir().mkpath(fileOf(PaperA)));
        QVERIFY(QDir().mkpath(held));
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("precious")) }, QStringLiteral("s"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ChatHistoryCache: cannot open ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ChatHistoryCache: cannot open ")));
        cache.flush();
        QVERIFY(cache.hasUnsavedChanges());

        QVERIFY(QDir(fileOf(PaperA)).removeRecursively());
        QVERIFY(QDir(held).removeRecursively());
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        QCOMPARE(cache.load().sessions.first().name, QStringLiteral("precious"));
    }

    void failedWriteIsTriedAgainAtTheSwitch()
    {
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        QVERIFY(QDir().mkpath(fileOf(PaperA)));
        QVERIFY(QDir().mkpath(held));
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        MessageCapture capture;
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("precious")) }, QStringLiteral("s"));
        // The write the delay brings fails.
        QTRY_VERIFY_WITH_TIMEOUT(
            !capture.texts(QtWarningMsg, QStringLiteral("ChatHistoryCache: cannot open ")).isEmpty(),
            TestWaits::SlowMs);
        QVERIFY(cache.hasUnsavedChanges());
        QVERIFY(QDir(fileOf(PaperA)).removeRecursively());
        QVERIFY(QDir(held).removeRecursively());
        cache.setPaper(PaperB);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fileOf(PaperA)).isFile(), TestWaits::SlowMs);
    }

    // The history is turned into JSON and written off the GUI thread: the
    // writer's complaint about a failed write comes from another thread.
    // Texts of many kilobytes are written into the file's text straight, not
    // through the JSON objects; the file reads as if they had been.
    void longTextsAreWrittenAsTheyWere()
    {
        // Every character JSON escapes, text beyond Latin-1 and beyond the
        // basic plane, and a mark-like text of its own.
        QString unit = QStringLiteral("He said \"sleep\" \\ rest.\n\tTab\r\x01\x1f end é 睡眠 ");
        unit += QString::fromUcs4(U"\U0001F634 ");
        unit += QChar(1) + QStringLiteral("0123456789abcdef0123456789abcdef#0#");
        QString longText;
        while (longText.size() < 200 * 1024)
            longText += unit;
        const QByteArray png(300 * 1024, '\x89');
        LlmContentPart result = part(LlmContentPart::Kind::ToolResult);
        result.id = QStringLiteral("call_1");
        result.text = longText + QStringLiteral("(result)");
        LlmContentPart image = part(LlmContentPart::Kind::Image);
        image.image = png;
        const QList<LlmMessage> api {
            LlmMessage { QStringLiteral("user"), QStringLiteral("Question"), {}, {} },
            LlmMessage { QStringLiteral("assistant"), longText, {}, {} },
            LlmMessage { QStringLiteral("user"), QString(), {}, { result, image } },
        };
        const QList<ChatRow> rows { { QStringLiteral("user"), QStringLiteral("Question \"q\""), ChatRow::Done, {} },
            { QStringLiteral("assistant"), longText, ChatRow::Done, {} },
            { QStringLiteral("assistant"), longText.left(1000), ChatRow::Failed, QStringLiteral("Cancelled.") } };
        const QList<ChatSession> sessions { session(QStringLiteral("s1"), QStringLiteral("Long"), rows, api),
            session(QStringLiteral("s2"), QStringLiteral("Long too"), { rows.at(1) }) };

        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave(sessions, QStringLiteral("s2"));
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        QFile file(fileOf(PaperA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.object() == ChatHistoryFormat::toJson(PaperA, sessions, QStringLiteral("s2")));

        const ChatHistory history = cache.load();
        QCOMPARE(history.sessions.size(), 2);
        QCOMPARE(history.sessions.at(0).rows.at(1).content, longText);
        QCOMPARE(history.sessions.at(0).api.at(1).content, longText);
        QCOMPARE(history.sessions.at(0).api.at(2).parts.at(0).text, result.text);
        QCOMPARE(history.sessions.at(0).api.at(2).parts.at(1).image, png);
        QCOMPARE(history.sessions.at(1).rows.at(0).content, longText);
    }

    void writesLeaveTheGuiThread()
    {
        QVERIFY(QDir().mkpath(fileOf(PaperA)));
        QVERIFY(QDir().mkpath(fileOf(PaperA) + QStringLiteral(".held")));
        static QAtomicInt offThread;
        static QAtomicInt onThread;
        static QThread *gui;
        gui = QThread::currentThread();
        offThread = 0;
        onThread = 0;
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                  if (text.startsWith(QStringLiteral("ChatHistoryCache: cannot open ")))
                      (QThread::currentThread() == gui ? onThread : offThread).fetchAndAddRelaxed(1);
              });
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        cache.scheduleSave({ session(QStringLiteral("s"), QStringLiteral("precious")) }, QStringLiteral("s"));
        cache.flush();
        qInstallMessageHandler(previous);
        // The file's, and the one beside it.
        QCOMPARE(offThread.loadRelaxed(), 2);
        QCOMPARE(onThread.loadRelaxed(), 0);
        QVERIFY(cache.hasUnsavedChanges());
    }

    // A paper left and opened again at once reads what was written for it,
    // even while the write is still on its way.
    void reopeningReadsTheLatestWrite()
    {
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("turn %1").arg(i);
            cache.scheduleSave({ session(QStringLiteral("s"), name) }, QStringLiteral("s"));
            cache.setPaper(PaperB);
            cache.setPaper(PaperA);
            const ChatHistory read = cache.load();
            QCOMPARE(read.sessions.size(), 1);
            QCOMPARE(read.sessions.first().name, name);
        }
    }

    void unreadableFilesAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("why");
        const QByteArray whole
            = R"({"version":2,"activeSessionId":"s1","sessions":[{"id":"s1","name":"A","messages":[],"api":[]}]})";
        QTest::newRow("truncated") << whole.left(whole.size() - 9) << 0 << "";
        QTest::newRow("not an object") << QByteArray("[1,2]") << 0 << "not a JSON object";
        QTest::newRow("unknown version") << QByteArray(
            R"({"version":3,"sessions":[{"id":"s1","name":"A","messages":[],"api":[]}]})")
                                         << 1 << "unknown version 3";
        // JSON of another shape: read and not understood.
        QTest::newRow("sessions a number")
            << QByteArray(R"({"version":2,"sessions":5})") << 0 << "its sessions are no list";
        QTest::newRow("sessions an object")
            << QByteArray(R"({"version":2,"sessions":{"id":"s1","name":"A"}})") << 0 << "its sessions are no list";
        QTest::newRow("sessions of numbers and texts")
            << QByteArray(R"({"version":2,"sessions":[1,"two"]})") << 0 << "its sessions hold no object";
        QTest::newRow("version 1 rows a text")
            << QByteArray(R"({"messages":"hello","api":[]})") << 0 << "its messages are no list";
        QTest::newRow("version 1 transcript of numbers")
            << QByteArray(R"({"api":[1,2]})") << 0 << "its api hold no object";
        // Understood in part: a copy is kept, and the rest is read.
        QTest::newRow("a session among numbers")
            << QByteArray(R"({"version":2,"sessions":[1,{"id":"s1","name":"A","messages":[],"api":[]}]})") << 2
            << "a session that is not an object";
        QTest::newRow("unknown part type")
            << QByteArray(R"({"version":2,"sessions":[{"id":"s1","name":"A","messages":[],)"
                          R"("api":[{"role":"assistant","parts":[{"type":"thinking","text":"hm"}]}]}]})")
            << 1 << "unknown part type \"thinking\"";
    }

    void unreadableFilesAreKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sessions);
        QFETCH(QString, why);
        writeFile(PaperA, bytes);
        ChatHistoryCache cache;
        cache.setPaper(PaperA);
        // Not understood at all, it is moved aside; understood in part, it is
        // copied, and what was understood is shown.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^ChatHistoryCache: .*%1.json cannot be read whole \\(.*%2.*\\); "
                                              "(a copy is kept|it is set aside) as ")
                                   .arg(PaperA, QRegularExpression::escape(why))));
        const ChatHistory history = cache.load();
        QCOMPARE(history.sessions.size(), sessions);
        const QStringList copies = keptAside();
        QCOMPARE(copies.size(), 1);
        QFile copy(cache.directory() + u'/' + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        copy.close();

        // The next write replaces the file with what was understood; the copy stays.
        cache.scheduleSave(history.sessions + QList<ChatSession> { session(QStringLiteral("s9"), QStringLiteral("B")) },
            QStringLiteral("s9"));
        cache.flush();
        QCOMPARE(readFile(PaperA).value(QStringLiteral("sessions")).toArray().size(), sessions + 1);
        QCOMPARE(keptAside(), copies);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
    }

    // A history file that is there but cannot be read holds earlier
    // sessions: the chat goes on, but nothing is written over the file while
    // it is unread; the new sessions wait beside it. Each write reads it
    // first; once it reads, the file's sessions stay, the new ones are added,
    // and the file's are handed back. Left unread, the file takes in the
    // sessions held beside it at the next start.
    void unreadFileIsNotWrittenOver_data()
    {
        QTest::addColumn<UnreadableFile::Cause>("cause");
        QTest::addColumn<int>("unreadableWrites"); // 2: still unreadable when the paper is left
        const auto noDescriptor = UnreadableFile::Cause::NoDescriptorLeft;
        const auto noPermission = UnreadableFile::Cause::NoPermission;
        QTest::newRow("no descriptor at the read") << noDescriptor << 0;
        QTest::newRow("no permission at the read") << noPermission << 0;
        QTest::newRow("no permission at the first write too") << noPermission << 1;
        QTest::newRow("no permission until the paper is left") << noPermission << 2;
    }

    void unreadFileIsNotWrittenOver()
    {
        QFETCH(UnreadableFile::Cause, cause);
        QFETCH(int, unreadableWrites);
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        {
            ChatHistoryCache earlier;
            earlier.setPaper(PaperA);
            earlier.scheduleSave({ session(QStringLiteral("s1"), QStringLiteral("Methods"), { asked }),
                                     session(QStringLiteral("s2"), QStringLiteral("Results")) },
                QStringLiteral("s2"));
            earlier.flush();
        }
        QFile file(fileOf(PaperA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        MessageCapture log;
        ChatHistoryCache cache;
        // Taken in through the event loop: the sanitizers check a receiver
        // with descriptors of their own, which the famine below takes away.
        QList<QStringList> told;
        connect(
            &cache, &ChatHistoryCache::fileUnread, &cache,
            [&told](const QString &paperId, const QString &error) {
                told.append({ paperId, error });
            },
            Qt::QueuedConnection);
        QSignalSpy back(&cache, &ChatHistoryCache::sessionsReadAgain);
        ChatHistory read;
        {
            const UnreadableFile unreadable(fileOf(PaperA), cause);
            QVERIFY(unreadable.isActive());
            cache.setPaper(PaperA);
            read = cache.load();
        }
        QCoreApplication::sendPostedEvents();
        QVERIFY(read.sessions.isEmpty());
        QVERIFY(!read.readError.isEmpty());
        QCOMPARE(cache.unreadError(), read.readError);
        QCOMPARE(told, (QList<QStringList> { { PaperA, read.readError } }));
        QVERIFY(!log.texts(QtWarningMsg,
                        QStringLiteral("ChatHistoryCache: cannot read %1 now (%2)").arg(fileOf(PaperA), read.readError))
                     .isEmpty());

        // The chat goes on in a session of its own.
        const ChatSession fresh = session(QStringLiteral("s3"), QStringLiteral("New"), { asked });
        cache.scheduleSave({ fresh }, fresh.id);
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        if (unreadableWrites > 0) {
            const UnreadableFile unreadable(fileOf(PaperA), cause);
            cache.flush();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(QFile::exists(held));
            QCOMPARE(told.size(), 2);
            if (unreadableWrites > 1)
                cache.setPaper(PaperB);
            else
                // A change once the file reads again takes it in.
                cache.scheduleSave({ fresh }, fresh.id);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        if (unreadableWrites > 1) {
            QVERIFY(back.isEmpty());
        } else {
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(cache.unreadError().isEmpty());
            QVERIFY(!QFile::exists(held));
            QCOMPARE(back.size(), 1);
            QCOMPARE(back.first().at(0).toString(), PaperA);
            QCOMPARE(idsOf(back.first().at(1).value<QList<ChatSession>>()), (QStringList { "s1", "s2" }));
        }
        ChatHistoryCache after;
        after.setPaper(PaperA);
        const ChatHistory merged = after.load();
        QCOMPARE(idsOf(merged.sessions), (QStringList { "s1", "s2", "s3" }));
        QCOMPARE(merged.sessions.first().rows.size(), 1);
        QCOMPARE(merged.activeSessionId, fresh.id);
        after.flush();
        QVERIFY(!QFile::exists(held));
        QCOMPARE(readFile(PaperA).value(QStringLiteral("sessions")).toArray().size(), 3);
    }

    // Held sessions that cannot be read either (both files' permission taken
    // away) are not written over: the new ones are written after them. Once
    // they read, the next write hands them back and joins both in the later
    // side file; once the file reads, all of them join it.
    void heldSessionsThatCannotBeReadAreNotWrittenOver()
    {
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        writeFile(PaperA,
            ChatHistoryFormat::toJsonText(PaperA, { session(QStringLiteral("s1"), QStringLiteral("File")) }, "s1"));
        {
            QFile file(held);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ChatHistoryFormat::toJsonText(
                PaperA, { session(QStringLiteral("s2"), QStringLiteral("Held")) }, QStringLiteral("s2")));
        }
        const QByteArray fileBytes = TestSupport::bytesIn(fileOf(PaperA));
        const QByteArray heldBytes = TestSupport::bytesIn(held);

        ChatHistoryCache cache;
        QSignalSpy back(&cache, &ChatHistoryCache::sessionsReadAgain);
        const ChatSession fresh = session(QStringLiteral("s3"), QStringLiteral("New"));
        {
            const UnreadableFile fileLocked(fileOf(PaperA), UnreadableFile::Cause::NoPermission);
            QVERIFY(fileLocked.isActive());
            {
                const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
                QVERIFY(heldLocked.isActive());
                cache.setPaper(PaperA);
                QVERIFY(cache.load().sessions.isEmpty());
                cache.scheduleSave({ fresh }, fresh.id);
                cache.flush();
                QVERIFY(!cache.hasUnsavedChanges());
                QVERIFY(QFile::exists(held + QStringLiteral("-2")));
            }
            QCOMPARE(TestSupport::bytesIn(held), heldBytes);
            cache.scheduleSave({ fresh }, fresh.id);
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QCOMPARE(back.size(), 1);
            QCOMPARE(idsOf(back.first().at(1).value<QList<ChatSession>>()), QStringList { "s2" });
            QVERIFY(!QFile::exists(held));
            QFile heldFile(held + QStringLiteral("-2"));
            QVERIFY(heldFile.open(QIODevice::ReadOnly));
            const QJsonArray heldNow = QJsonDocument::fromJson(heldFile.readAll()).object().value("sessions").toArray();
            QCOMPARE(heldNow.size(), 2);
        }
        QCOMPARE(TestSupport::bytesIn(fileOf(PaperA)), fileBytes);
        // The chat takes the sessions handed back into its list.
        cache.scheduleSave({ session(QStringLiteral("s2"), QStringLiteral("Held")), fresh }, fresh.id);
        cache.flush();
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + QStringLiteral("-2")));
        QCOMPARE(back.size(), 2);
        QCOMPARE(idsOf(back.last().at(1).value<QList<ChatSession>>()), QStringList { "s1" });
        ChatHistoryCache after;
        after.setPaper(PaperA);
        QCOMPARE(idsOf(after.load().sessions), (QStringList { "s1", "s2", "s3" }));
    }

    // A file that stops taking writes while its paper is open loses no
    // question: the sessions go beside it where the folder allows, and the
    // file is left as it is; else they stay in memory, also once the reader
    // moved to another paper, the cache says so, and they are named as
    // unsaved until a try after the folder is freed writes them. The next
    // start finds them.
    void workOfAFileThatStopsTakingWritesIsKept_data() { WritesRefused::addRows(); }

    void workOfAFileThatStopsTakingWritesIsKept()
    {
        QFETCH(Refusal, refusal);
        QFETCH(bool, beside);
        QFETCH(bool, leave);
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        const ChatRow answered { QStringLiteral("assistant"), QStringLiteral("Spindle density."), 0, {} };
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        writeFile(PaperA,
            ChatHistoryFormat::toJsonText(
                PaperA, { session(QStringLiteral("s1"), QStringLiteral("Methods"), { asked }) }, "s1"));
        const QByteArray before = TestSupport::bytesIn(fileOf(PaperA));

        UnsavedWork unsaved;
        auto cache = std::make_unique<ChatHistoryCache>();
        cache->setUnsavedWork(&unsaved);
        cache->setPaper(PaperA);
        QList<ChatSession> sessions = cache->load().sessions;
        QCOMPARE(sessions.size(), 1);
        {
            // The writer's thread is made from here on, refused as this one is.
            const WritesRefused refused(refusal, fileOf(PaperA));
            QVERIFY(refused.isActive());
            // An answer, and a follow-up question in a session of its own.
            sessions.first().rows.append(answered);
            sessions.append(session(QStringLiteral("s2"), QStringLiteral("Follow-up"), { asked }));
            cache->scheduleSave(sessions, QStringLiteral("s2"));
            cache->flush();
            QCOMPARE(cache->trouble().path, fileOf(PaperA));
            QVERIFY(!cache->trouble().error.isEmpty());
            if (beside) {
                QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::KeptBeside);
                QVERIFY(!cache->hasUnsavedChanges());
                QVERIFY(QFile::exists(held));
                QVERIFY(unsaved.isEmpty());
                // The program ends while the file still refuses.
                cache.reset();
            } else {
                QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::InMemory);
                if (leave)
                    cache->setPaper(PaperB);
                // Closing the window tries again first: still unsaved.
                QVERIFY(unsaved.retry());
                QVERIFY(cache->hasUnsavedChanges());
                QCOMPARE(unsaved.lines(), QStringList { QStringLiteral("The chat about paper aaaaaaaa") });
                QVERIFY(!QFile::exists(held));
                if (leave) {
                    // Back on the paper, its unsaved sessions are shown again.
                    cache->setPaper(PaperA);
                    QCOMPARE(cache->load().sessions.size(), 2);
                    QVERIFY(unsaved.retry());
                    QCOMPARE(unsaved.lines(), QStringList { QStringLiteral("The chat about paper aaaaaaaa") });
                }
            }
        }
        QCOMPARE(TestSupport::bytesIn(fileOf(PaperA)), before);
        if (cache) {
            QVERIFY(!unsaved.retry());
            QVERIFY(unsaved.lines().isEmpty());
            QVERIFY(!cache->hasUnsavedChanges());
            cache.reset();
        }

        ChatHistoryCache next;
        next.setPaper(PaperA);
        const ChatHistory read = next.load();
        QCOMPARE(read.sessions.size(), 2);
        QCOMPARE(read.sessions.first().rows.size(), 2);
        QCOMPARE(read.sessions.last().id, QStringLiteral("s2"));
        QCOMPARE(read.activeSessionId, QStringLiteral("s2"));
        next.flush();
        QVERIFY(!QFile::exists(held));
    }

    // A kill after the file took in held sessions and before the side file
    // went leaves both: the side file is in the file already and is dropped
    // unapplied, by every later start. A held session deleted, or asked on,
    // before that write stays deleted, or keeps its follow-up question.
    void heldWorkTakenInIsNotAppliedAgain_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("a held session deleted") << true;
        QTest::newRow("a follow-up question in a held session") << false;
    }

    void heldWorkTakenInIsNotAppliedAgain()
    {
        QFETCH(bool, deleted);
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        const ChatRow followUp { QStringLiteral("user"), QStringLiteral("And how often?"), 0, {} };
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        writeFile(PaperA,
            ChatHistoryFormat::toJsonText(PaperA, { session(QStringLiteral("s1"), QStringLiteral("Methods")) }, "s1"));
        {
            // A run that could not read the file keeps its session beside it.
            const UnreadableFile unreadable(fileOf(PaperA), UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            ChatHistoryCache earlier;
            earlier.setPaper(PaperA);
            QVERIFY(!earlier.load().readError.isEmpty());
            earlier.scheduleSave({ session(QStringLiteral("h1"), QStringLiteral("Held"), { asked }) }, "h1");
            earlier.flush();
        }
        QFile heldFile(held);
        QVERIFY(heldFile.open(QIODevice::ReadOnly));
        const QByteArray heldBytes = heldFile.readAll();
        heldFile.close();
        const auto killedBeforeTheSideFileWent = [&] {
            QVERIFY(heldFile.open(QIODevice::WriteOnly));
            heldFile.write(heldBytes);
            heldFile.close();
        };
        const auto check = [&](const ChatHistory &read) {
            QStringList ids;
            for (const ChatSession &s : read.sessions)
                ids << s.id;
            QCOMPARE(ids, (deleted ? QStringList { "s1" } : QStringList { "s1", "h1" }));
            if (!deleted)
                QCOMPARE(read.sessions.last().rows.size(), 2);
        };

        {
            ChatHistoryCache first;
            first.setPaper(PaperA);
            QList<ChatSession> sessions = first.load().sessions;
            QCOMPARE(sessions.size(), 2);
            if (deleted)
                sessions.removeLast();
            else
                sessions.last().rows.append(followUp);
            first.scheduleSave(sessions, QStringLiteral("s1"));
            first.flush();
            QVERIFY(!QFile::exists(held));
        }
        killedBeforeTheSideFileWent();
        {
            ChatHistoryCache second;
            second.setPaper(PaperA);
            const ChatHistory read = second.load();
            QVERIFY(!QFile::exists(held));
            check(read);
            // A later write of the file still says what it took in.
            QList<ChatSession> sessions = read.sessions;
            sessions.first().name = QStringLiteral("Renamed");
            second.scheduleSave(sessions, QStringLiteral("s1"));
            second.flush();
        }
        killedBeforeTheSideFileWent();
        ChatHistoryCache third;
        third.setPaper(PaperA);
        const ChatHistory read = third.load();
        QVERIFY(!QFile::exists(held));
        check(read);
        QCOMPARE(read.sessions.first().name, QStringLiteral("Renamed"));
        QVERIFY(!third.hasUnsavedChanges());
    }

    // Held sessions that cannot be read beside a file that can: the file's
    // sessions are shown, and what is made meanwhile is written after the
    // held sessions, not named as unsaved; it never goes into the file before
    // them, which are older. Once they read, the next write takes them into
    // the file: a session the reader left as the file had it takes the held
    // version, with its follow-up question; one changed meanwhile, or made,
    // stays as it is now.
    void workMadeWhileTheHeldWorkCannotBeReadJoinsAfterIt()
    {
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        const ChatRow followUp { QStringLiteral("user"), QStringLiteral("And how often?"), 0, {} };
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        followUpHeldBesideTheFile(asked, followUp);
        if (QTest::currentTestFailed())
            return;
        const QByteArray fileBytes = TestSupport::bytesIn(fileOf(PaperA));
        const QByteArray heldBytes = TestSupport::bytesIn(held);

        UnsavedWork unsaved;
        ChatHistoryCache cache;
        cache.setUnsavedWork(&unsaved);
        QSignalSpy back(&cache, &ChatHistoryCache::sessionsReadAgain);
        QList<ChatSession> sessions;
        {
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            cache.setPaper(PaperA);
            sessions = cache.load().sessions;
            QCOMPARE(idsOf(sessions), (QStringList { "s1", "s2" }));
            QCOMPARE(sessions.first().rows.size(), 1);
            QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::HeldUnread);
            QCOMPARE(cache.trouble().path, held);
            sessions[1].name = QStringLiteral("Results, renamed");
            sessions[1].updatedAt = sessions[1].updatedAt.addSecs(60);
            sessions.append(session(QStringLiteral("s3"), QStringLiteral("Mine"), { asked }));
            cache.scheduleSave(sessions, QStringLiteral("s3"));
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(unsaved.isEmpty());
            QVERIFY(QFile::exists(held + QStringLiteral("-2")));
            sessions.append(session(QStringLiteral("s4"), QStringLiteral("Later")));
        }
        QCOMPARE(TestSupport::bytesIn(held), heldBytes);
        QCOMPARE(TestSupport::bytesIn(fileOf(PaperA)), fileBytes);
        // The next write takes in what waits beside the file.
        cache.scheduleSave(sessions, QStringLiteral("s3"));
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + QStringLiteral("-2")));
        QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::None);
        // The held version takes the place of the one shown.
        QCOMPARE(back.size(), 1);
        const QList<ChatSession> handed = back.first().at(1).value<QList<ChatSession>>();
        QCOMPARE(idsOf(handed), QStringList { "s1" });
        QCOMPARE(handed.first().rows.size(), 2);

        ChatHistoryCache after;
        after.setPaper(PaperA);
        const ChatHistory read = after.load();
        QCOMPARE(idsOf(read.sessions), (QStringList { "s1", "s2", "s3", "s4" }));
        QCOMPARE(read.sessions.at(0).rows.size(), 2);
        QCOMPARE(read.sessions.at(1).name, QStringLiteral("Results, renamed"));
        QCOMPARE(read.activeSessionId, QStringLiteral("s3"));
    }

    // A chat deleted while older held sessions cannot be read: the deletion
    // is written after them, and when they read, in this run or at the next
    // start, neither the file's version of the chat nor the held one comes
    // back; the other chats stay.
    void chatDeletedWhileTheHeldWorkCannotBeReadStaysDeleted_data()
    {
        QTest::addColumn<bool>("nextStart");
        QTest::newRow("read in this run") << false;
        QTest::newRow("read at the next start") << true;
    }

    void chatDeletedWhileTheHeldWorkCannotBeReadStaysDeleted()
    {
        QFETCH(bool, nextStart);
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        const ChatRow followUp { QStringLiteral("user"), QStringLiteral("And how often?"), 0, {} };
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        followUpHeldBesideTheFile(asked, followUp);
        if (QTest::currentTestFailed())
            return;

        auto cache = std::make_unique<ChatHistoryCache>();
        QList<ChatSession> sessions;
        {
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            cache->setPaper(PaperA);
            sessions = cache->load().sessions;
            QCOMPARE(idsOf(sessions), (QStringList { "s1", "s2" }));
            // The reader deletes the chat shown first.
            sessions.removeFirst();
            cache->scheduleSave(sessions, QStringLiteral("s2"));
            cache->flush();
            QVERIFY(!cache->hasUnsavedChanges());
            QVERIFY(QFile::exists(held + QStringLiteral("-2")));
            if (nextStart)
                cache.reset();
        }
        if (nextStart) {
            cache = std::make_unique<ChatHistoryCache>();
            cache->setPaper(PaperA);
            QCOMPARE(idsOf(cache->load().sessions), QStringList { "s2" });
        } else {
            cache->scheduleSave(sessions, QStringLiteral("s2"));
        }
        cache->flush();
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + QStringLiteral("-2")));
        QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::None);

        ChatHistoryCache after;
        after.setPaper(PaperA);
        QCOMPARE(idsOf(after.load().sessions), QStringList { "s2" });
    }

    // A run in which the file cannot be read from start to end (a permission
    // taken away) keeps its sessions beside it, written when the chat hands
    // them over, without a flush. A second such run is shown the first's and
    // keeps them, but not one the reader deleted. Once the file reads, the
    // next start finds its old sessions and the runs', and the side file goes
    // once they are in the file.
    void workOfRunsWithTheFileUnreadableIsKept_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("one run") << 1;
        QTest::newRow("two runs") << 2;
    }

    void workOfRunsWithTheFileUnreadableIsKept()
    {
        QFETCH(int, runs);
        const ChatRow asked { QStringLiteral("user"), QStringLiteral("What is measured?"), 0, {} };
        const ChatRow answered { QStringLiteral("assistant"), QStringLiteral("Spindle density."), 0, {} };
        {
            ChatHistoryCache earlier;
            earlier.setPaper(PaperA);
            earlier.scheduleSave(
                { session(QStringLiteral("s1"), QStringLiteral("Methods"), { asked }) }, QStringLiteral("s1"));
            earlier.flush();
        }
        const QString held = fileOf(PaperA) + QStringLiteral(".held");
        QFile file(fileOf(PaperA));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            const UnreadableFile unreadable(fileOf(PaperA), UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            for (int run = 0; run < runs; ++run) {
                ChatHistoryCache cache;
                cache.setPaper(PaperA);
                QList<ChatSession> sessions = cache.load().sessions;
                QVERIFY(!cache.unreadError().isEmpty());
                if (run == 0) {
                    QVERIFY(sessions.isEmpty());
                    sessions = { session(QStringLiteral("r1"), QStringLiteral("Run one"), { asked }),
                        session(QStringLiteral("gone"), QStringLiteral("Deleted later")) };
                } else {
                    // The first run's sessions are shown; one is deleted and
                    // another asked on.
                    QCOMPARE(idsOf(sessions), (QStringList { "r1", "gone" }));
                    sessions.removeLast();
                    sessions.first().rows.append(answered);
                    sessions.append(session(QStringLiteral("r2"), QStringLiteral("Run two"), { asked }));
                }
                cache.scheduleSave(sessions, sessions.last().id);
                QTRY_VERIFY_WITH_TIMEOUT(!cache.hasUnsavedChanges(), TestWaits::SlowMs);
                QVERIFY(QFile::exists(held));
            }
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        const QStringList expected = runs == 1 ? QStringList { "s1", "r1", "gone" } : QStringList { "s1", "r1", "r2" };
        ChatHistoryCache next;
        next.setPaper(PaperA);
        const ChatHistory read = next.load();
        QVERIFY(next.unreadError().isEmpty());
        QCOMPARE(idsOf(read.sessions), expected);
        QCOMPARE(read.sessions.at(1).rows.size(), runs);
        QCOMPARE(read.activeSessionId, expected.last());
        // Into the file by itself, and the side file gone.
        QTRY_VERIFY_WITH_TIMEOUT(!next.hasUnsavedChanges(), TestWaits::SlowMs);
        QVERIFY(!QFile::exists(held));
        ChatHistoryCache after;
        after.setPaper(PaperA);
        const ChatHistory again = after.load();
        QCOMPARE(idsOf(again.sessions), expected);
        QCOMPARE(again.sessions.at(1).rows.size(), runs);
        QVERIFY(!after.hasUnsavedChanges());
    }

    // The first write after an unread file reads it first; a change made
    // while that write is on its way, or that write tried again after it
    // failed, writes without reading. When the write's answer is taken in
    // where nobody listens for the file's sessions (leaving the paper, a
    // flush with no list kept), what is written next still holds them.
    void sessionsReadAgainStayWithoutAListener_data()
    {
        QTest::addColumn<QString>("next"); // the paper taken next; "-" for a flush
        QTest::addColumn<bool>("changeWaits");
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("another paper, a change waiting") << PaperB << true << false;
        QTest::newRow("no paper, a change waiting") << QString() << true << false;
        QTest::newRow("a flush, a change waiting") << QStringLiteral("-") << true << false;
        QTest::newRow("another paper, the write failed") << PaperB << false << true;
    }

    void sessionsReadAgainStayWithoutAListener()
    {
        QFETCH(QString, next);
        QFETCH(bool, changeWaits);
        QFETCH(bool, writeFails);
        {
            ChatHistoryCache earlier;
            earlier.setPaper(PaperA);
            earlier.scheduleSave({ session(QStringLiteral("s1"), QStringLiteral("Methods")),
                                     session(QStringLiteral("s2"), QStringLiteral("Results")) },
                QStringLiteral("s2"));
            earlier.flush();
        }
        const QString folder = ChatHistoryCache().directory();
        const QFileDevice::Permissions folderMode = QFileInfo(folder).permissions();
        {
            ChatHistoryCache cache;
            {
                const UnreadableFile unreadable(fileOf(PaperA), UnreadableFile::Cause::NoPermission);
                QVERIFY(unreadable.isActive());
                cache.setPaper(PaperA);
                QVERIFY(!cache.load().readError.isEmpty());
            }
            cache.scheduleSave({ session(QStringLiteral("s3"), QStringLiteral("New")) }, QStringLiteral("s3"));
            // No event is handled from here on before the step below: the
            // write's answer waits for it.
            if (writeFails) {
                MessageCapture log;
                {
                    // The writer's thread is made here, bound by permissions
                    // as this one is: the file reads, no new file can be
                    // made, in its place or beside it.
                    const FilePermissionsBindRoot bound;
                    QVERIFY(bound.isActive());
                    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
                    cache.save();
                    const QDeadlineTimer deadline(TestWaits::SlowMs);
                    while (log.texts(QtWarningMsg, QStringLiteral("ChatHistoryCache: cannot open")).size() < 2
                        && !deadline.hasExpired())
                        QThread::msleep(1);
                }
                QVERIFY(QFile::setPermissions(folder, folderMode));
                QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("ChatHistoryCache: cannot open")).size(), 2);
            } else {
                cache.save();
            }
            if (changeWaits)
                cache.scheduleSave({ session(QStringLiteral("s3"), QStringLiteral("Mine")) }, QStringLiteral("s3"));
            if (next == QStringLiteral("-"))
                cache.flush();
            else
                cache.setPaper(next);
        }
        QStringList names;
        for (const QJsonValue &stored : readFile(PaperA).value(QLatin1String("sessions")).toArray())
            names << stored.toObject().value(QLatin1String("name")).toString();
        QCOMPARE(names, (QStringList { "Methods", "Results", changeWaits ? "Mine" : "New" }));
    }
};

QTEST_MAIN(TestChatHistoryCache)
#include "tst_chathistorycache.moc"
