/*
 * Checks the launch log from the outside, by logging through Qt's macros and reading the file
 * back. A message goes through the launch log's handler, which writes a line and passes the
 * message on to the recording handler installed before it; the tests compare both ends. The log
 * file, the recorded list and the installed handler are shared by the whole run, so the slots
 * depend on their declaration order. Since the log grows from test to test, they look at its last
 * lines or at those added since a noted count.
 */
#include "core/activitymarks.h"
#include "core/launchlog.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

Q_LOGGING_CATEGORY(lcStructure, "vellora.structure")

namespace {

// Stands in for Qt's console handler, so that the test can see that every
// message still reaches the handler installed before the launch log.
QMutex g_forwardedLock;
QStringList g_forwarded;

// Messages may come from several threads at once, so the list is changed under the lock. Logging
// from in here would re-enter the handler while the lock is held.
void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&g_forwardedLock);
    g_forwarded.append(message);
}

// Counts entries equal to the whole message, not ones that merely contain it.
int forwardedCount(const QString &message)
{
    QMutexLocker locker(&g_forwardedLock);
    return int(g_forwarded.count(message));
}

// Captures the level, the category and the message, in that order. The category may hold neither a
// space nor a colon, so the first ": " after it ends it, and later colons belong to the message.
const QRegularExpression linePattern(QStringLiteral(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[(DEBUG|INFO|WARNING|CRITICAL|FATAL)\] ([^ :]+): (.*)$)"));

} // namespace

class TestLaunchLog : public QObject
{
    Q_OBJECT

private:
    // Reads the file afresh on each call, so it shows what has reached the disk so far. A log that
    // cannot be opened gives an empty string, which the callers' checks then reject.
    QString logText() const
    {
        QFile file(launchLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Dropping empty parts removes the one after the final newline, so last() is the newest line.
    QStringList logLines() const { return logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // The path the launch log must use, with the old run's log left there.
    QString m_expectedPath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(dir));
        m_expectedPath = dir + QLatin1String("/launch.log");
        // Leaves something behind for the install to discard; without it, the check for a fresh
        // log would prove nothing.
        QFile old(m_expectedPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("a line of the previous run\n");
        old.close();

        // The recorder has to go in first: the launch log forwards to whichever handler was there
        // before it.
        qInstallMessageHandler(recordingHandler);
        installLaunchLog();
    }

    void installRecreatesTheLogAndAnnouncesIt()
    {
        QCOMPARE(launchLogPath(), m_expectedPath);
        const QStringList lines = logLines();
        QVERIFY(!lines.isEmpty());
        QVERIFY(!logText().contains(QLatin1String("previous run")));
        const QRegularExpressionMatch match = linePattern.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(match.captured(1), QStringLiteral("INFO"));
        QCOMPARE(match.captured(2), QStringLiteral("default"));
        // The version is part of the compared text, so this string has to change together with the
        // announced version.
        QCOMPARE(match.captured(3), QStringLiteral("vellora 1.3.29 starting up; log: ") + m_expectedPath);
    }

    void formatsOneLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("expected");
        const QString time = QStringLiteral("2026-03-04T05:06:07.089");
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("default") << time + " [DEBUG] default: text";
        // A null QByteArray stands for a message without a category; the test turns it into a null
        // pointer, and the line must say default.
        QTest::newRow("info") << int(QtInfoMsg) << QByteArray() << time + " [INFO] default: text";
        QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("vellora.structure")
                                 << time + " [WARNING] vellora.structure: text";
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("default") << time + " [CRITICAL] default: text";
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("default") << time + " [FATAL] default: text";
        // The type column is an int so that a row can hold 42, which matches no message type and
        // must fall back to INFO.
        QTest::newRow("unknown type") << 42 << QByteArray("default") << time + " [INFO] default: text";
    }

    void formatsOneLine()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QString, expected);
        // The 7 seconds and 89 milliseconds check the zero padding: they must print as 07.089.
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(formatLaunchLogLine(
                     time, QtMsgType(type), category.isNull() ? nullptr : category.constData(), QStringLiteral("text")),
            expected);
    }

    void writesCategoryOrDefaultAndForwardsFirst()
    {
        qWarning("plain warning %d", 7);
        qCInfo(lcStructure, "structured info");
        const QStringList lines = logLines();
        QVERIFY(lines.size() >= 2);
        // Covers the lines written since start-up as well. It holds because the multi-line test
        // runs later; its second part has no prefix and would not match.
        for (const QString &line : lines)
            QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.at(lines.size() - 2).endsWith(QLatin1String(" [WARNING] default: plain warning 7")));
        QVERIFY(lines.last().endsWith(QLatin1String(" [INFO] vellora.structure: structured info")));
        QCOMPARE(forwardedCount(QStringLiteral("plain warning 7")), 1);
        QCOMPARE(forwardedCount(QStringLiteral("structured info")), 1);
    }

    // Per-frame timing, turned on by a long freeze, goes into the log only:
    // on the terminal it would be dozens of lines a second.
    void perFrameTimingStaysInTheLog()
    {
        const QLoggingCategory renderLoop(perFrameTimingCategory);
        // Qt turns debug output off by default for categories beginning with qt., so without this
        // rule the message would never reach a handler.
        QLoggingCategory::setFilterRules(QLatin1String(perFrameTimingCategory) + QLatin1String("=true"));
        qCDebug(renderLoop, "Frame rendered with 'basic' renderloop in 3 ms");
        QLoggingCategory::setFilterRules(QLatin1String(perFrameTimingCategory) + QLatin1String("=false"));
        // A debug message of another category must still be forwarded, which shows that the
        // category is held back and not the debug level.
        qDebug("an ordinary debug line");
        const QStringList lines = logLines();
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.at(lines.size() - 2)
                     .endsWith(QLatin1String(
                         " [DEBUG] qt.scenegraph.time.renderloop: Frame rendered with 'basic' renderloop in 3 ms")),
            qPrintable(lines.at(lines.size() - 2)));
        QCOMPARE(forwardedCount(QStringLiteral("Frame rendered with 'basic' renderloop in 3 ms")), 0);
        QCOMPARE(forwardedCount(QStringLiteral("an ordinary debug line")), 1);
    }

    void keepsAMultiLineMessageAsOneEntry()
    {
        qInfo("first part\nsecond part");
        // Compares the end of the raw text, because logLines would split this single entry in two.
        QVERIFY(logText().endsWith(QLatin1String(" [INFO] default: first part\nsecond part\n")));
    }

    void writesWholeLinesFromTwoThreads()
    {
        constexpr int perThread = 200;
        // Each thread repeats one letter 300 times, so a fragment of the other thread's message
        // inside a line is easy to spot.
        const QString a(300, QLatin1Char('a'));
        const QString b(300, QLatin1Char('b'));
        const auto writer = [](const QString &text) {
            // The text is captured by value because the thread runs after this lambda has
            // returned.
            return QThread::create([text] {
                for (int i = 0; i < perThread; ++i)
                    qInfo("%s", qUtf8Printable(text));
            });
        };
        const qsizetype linesBefore = logLines().size();
        std::unique_ptr<QThread> first(writer(a));
        std::unique_ptr<QThread> second(writer(b));
        first->start();
        second->start();
        // Both threads must have ended before the log is read, and before the unique_ptrs delete
        // them.
        QVERIFY(first->wait(30000));
        QVERIFY(second->wait(30000));

        int aLines = 0;
        int bLines = 0;
        const QStringList lines = logLines().mid(linesBefore);
        // Two threads with 200 messages each must add exactly 400 lines; a message lost or split
        // across lines changes the count.
        QCOMPARE(lines.size(), 2 * perThread);
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = linePattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            // Only a full match of 300 equal letters counts, so a shortened or mixed message lands
            // in the last branch.
            if (match.captured(3) == a)
                ++aLines;
            else if (match.captured(3) == b)
                ++bLines;
            else
                QVERIFY2(!line.contains(QLatin1String("aaa")) && !line.contains(QLatin1String("bbb")),
                    "a line mixes the two threads' messages");
        }
        QCOMPARE(aLines, perThread);
        QCOMPARE(bLines, perThread);
    }

    void bootStageLineAndCurrentStage()
    {
        logBootStage("unit stage reached");
        const QString last = logLines().constLast();
        const QRegularExpressionMatch match = linePattern.match(last);
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1), QStringLiteral("INFO"));
        QCOMPARE(match.captured(2), QStringLiteral("default"));
        // The milliseconds are right-aligned in five characters.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\[boot \+[ \d]{4}\d ms\] unit stage reached$)"))
                     .match(match.captured(3))
                     .hasMatch(),
            qPrintable(match.captured(3)));
        // Wrapping both sides in QByteArray compares the characters, not the pointers.
        QCOMPARE(QByteArray(currentStage()), QByteArray("unit stage reached"));
        // Keeps this stage from carrying over into the next test.
        setCurrentStage(nullptr);
    }

    // Runs last: a second start-up in the same process starts a fresh log and
    // must not hand each message to the launch log twice.
    void secondInstallStartsAFreshLog()
    {
        qInfo("before the second start");
        installLaunchLog();
        qInfo("after the second start");
        const QString text = logText();
        QVERIFY(!text.contains(QLatin1String("before the second start")));
        QCOMPARE(text.count(QLatin1String("after the second start")), 1);
        // The recorder must still be reached, and just once. Were the second install to take the
        // launch log's own handler as the one to forward to, messages would pass through it again.
        QCOMPARE(forwardedCount(QStringLiteral("after the second start")), 1);
    }
};

QTEST_GUILESS_MAIN(TestLaunchLog)
#include "tst_launchlog.moc"
