#include "core/unsavedwork.h"
#include "messagecapture.h"
#include "reading/shortsha256.h"
#include "reading/translationcache.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"
#include "writesrefused.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString PaperA = QString(64, u'a');
const QString PaperB = QString(64, u'b');

QJsonObject readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A Unix socket at `path`: there, but nobody can open it as a file. Its
// name is bound relative to its folder, since a socket's full path may be
// no longer than about a hundred bytes.
bool makeSocketFile(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    sockaddr_un address {};
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const QString before = QDir::currentPath();
    const bool made = fd >= 0 && QDir::setCurrent(info.absolutePath())
        && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    QDir::setCurrent(before);
    if (fd >= 0)
        ::close(fd);
    return made;
}

QJsonObject entry(int blockId, const QString &source, const QString &text, const QJsonValue &ext = {})
{
    QJsonObject o { { "blockId"_L1, blockId }, { "src"_L1, shortSha256(source) }, { "model"_L1, "m"_L1 },
        { "prompt"_L1, "p"_L1 }, { "lang"_L1, "de"_L1 }, { "text"_L1, text } };
    if (!ext.isUndefined())
        o.insert("ext"_L1, ext);
    return o;
}

} // namespace

class TestTranslationCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir(TranslationCache().directory()).removeRecursively(); }

    void shortHashIsSixteenHexDigitsOfUtf8()
    {
        // SHA-256 of "abc" begins ba7816bf8f01cfea.
        QCOMPARE(shortSha256(u"abc"_s), u"ba7816bf8f01cfea"_s);
        QCOMPARE(shortSha256(u"\u00e9"_s),
            QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex().left(16)));
    }

    void storesAndFindsAgainAfterReopening()
    {
        {
            TranslationCache cache;
            QCOMPARE(QDir(cache.directory()).exists(), true);
            cache.setPaper(PaperA);
            cache.put(3, u"Source text"_s, u"m"_s, u"p"_s, u"de"_s, u"Quelltext "_s);
            cache.put(-1, u"a selection"_s, u"m"_s, u"p"_s, u"de"_s, u"eine Auswahl"_s);
            cache.put(4, u"Ignored"_s, u"m"_s, u"p"_s, u"de"_s, QString());
            QCOMPARE(cache.lookup(3, u"Source text"_s, u"m"_s, u"p"_s, u"de"_s), u"Quelltext "_s);
            QCOMPARE(cache.lookup(-1, u"a selection"_s, u"m"_s, u"p"_s, u"de"_s), u"eine Auswahl"_s);
            QVERIFY(cache.lookup(4, u"Ignored"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
            QCOMPARE(cache.ownEntries().size(), 2);
            QSignalSpy written(&cache, &TranslationCache::contentChanged);
            QVERIFY(written.wait(TestWaits::SlowMs));
            const QJsonObject file = readFile(cache.filePath());
            QCOMPARE(file.value("paperId"_L1).toString(), PaperA);
            QCOMPARE(file.value("entries"_L1).toArray().size(), 2);
        }
        TranslationCache again;
        again.setPaper(PaperA);
        QCOMPARE(again.lookup(3, u"Source text"_s, u"m"_s, u"p"_s, u"de"_s), u"Quelltext "_s);
        QVERIFY(again.contributorOf(3, u"Source text"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        // A selection's translation does not outlive the session.
        QVERIFY(again.lookup(-1, u"a selection"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        // Any of the five labels changed: no match.
        QVERIFY(again.lookup(4, u"Source text"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QVERIFY(again.lookup(3, u"Source text."_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QVERIFY(again.lookup(3, u"Source text"_s, u"m2"_s, u"p"_s, u"de"_s).isEmpty());
        QVERIFY(again.lookup(3, u"Source text"_s, u"m"_s, u"p2"_s, u"de"_s).isEmpty());
        QVERIFY(again.lookup(3, u"Source text"_s, u"m"_s, u"p"_s, u"ja"_s).isEmpty());
    }

    void writesOnceAfterTheFirstChange()
    {
        TranslationCache cache;
        cache.setPaper(PaperA);
        QSignalSpy written(&cache, &TranslationCache::contentChanged);
        cache.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins"_s);
        // Changes that keep coming, far sooner after one another than the
        // delay, do not push the write back: a timer restarted by each would
        // never fire while they come.
        const QDeadlineTimer net(TestWaits::SlowMs);
        QString last;
        for (int i = 0; written.isEmpty() && !net.hasExpired(); ++i) {
            last = i % 2 ? u"zwo"_s : u"zwei"_s;
            cache.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins"_s);
            cache.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, last);
            QTest::qWait(20);
        }
        QCOMPARE(written.count(), 1);
        QVERIFY(!cache.hasUnsavedChanges());
        QTest::qWait(1000);
        QCOMPARE(written.count(), 1);
        QCOMPARE(readFile(cache.filePath()).value("entries"_L1).toArray().size(), 2);

        // The same text again starts no write.
        cache.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, last);
        QVERIFY(!cache.hasUnsavedChanges());
        QTest::qWait(1000);
        QCOMPARE(written.count(), 1);
    }

    // A file that cannot be read drops nothing unseen: before the next write
    // replaces it, a copy is kept beside it, a line is logged and the reader
    // is told. Entries that are each unusable are skipped one by one.
    void corruptOrForeignFilesReadAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("not json") << QByteArray("{\"entries\": [") << true;
        QTest::newRow("array at the top") << QByteArray("[1,2,3]") << true;
        QTest::newRow("entries not an array") << QByteArray("{\"entries\": 5}") << true;
        QTest::newRow("entries an object") << QByteArray(R"({"entries":{"blockId":1,"text":"t"}})") << true;
        QTest::newRow("entries of numbers") << QByteArray(R"({"entries":[1,2]})") << true;
        QTest::newRow("entries of texts") << QByteArray(R"({"entries":["eins","zwei"]})") << true;
        QTest::newRow("bad entries") << QJsonDocument(
            QJsonObject { { "entries"_L1,
                QJsonArray { entry(-2, u"x"_s, u"y"_s), entry(1, u"x"_s, QString()), QJsonValue(7),
                    QJsonObject { { "src"_L1, shortSha256(u"x"_s) }, { "text"_L1, "t"_L1 } },
                    QJsonObject { { "blockId"_L1, 1.5 }, { "text"_L1, "t"_L1 } } } } })
                                            .toJson()
                                     << false;
    }

    void corruptOrForeignFilesReadAsEmpty()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        TranslationCache probe;
        probe.setPaper(PaperA);
        writeFile(probe.filePath(), bytes);
        probe.setPaper(QString());
        const QDir folder(probe.directory());
        const QString copies = PaperA + u".json.*.corrupt"_s;
        for (const QString &old : folder.entryList({ copies }, QDir::Files))
            QVERIFY(QFile::remove(folder.filePath(old)));

        MessageCapture log;
        TranslationCache cache;
        QSignalSpy told(&cache, &TranslationCache::damagedFileKept);
        cache.setPaper(PaperA);
        QVERIFY(cache.ownEntries().isEmpty());
        const QStringList kept = folder.entryList({ copies }, QDir::Files);
        QCOMPARE(kept.size(), damaged ? 1 : 0);
        QCOMPARE(told.size(), damaged ? 1 : 0);
        QCOMPARE(log.texts(QtWarningMsg, u"TranslationCache: "_s).size(), damaged ? 1 : 0);
        if (damaged) {
            QCOMPARE(told.first().first().toString(), PaperA);
            QFile copy(folder.filePath(kept.first()));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), bytes);
        }
        // The next write replaces the damaged file; the copy stays.
        cache.put(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
        cache.flush();
        TranslationCache again;
        again.setPaper(PaperA);
        QCOMPARE(again.lookup(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s), u"y"_s);
        QCOMPARE(folder.entryList({ copies }, QDir::Files), kept);
    }

    // What is there but is no file at all (a socket, a folder) can neither
    // be read nor replaced by a write: it is moved aside whole.
    void noRegularFileIsMovedAside_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("a socket in its place") << true;
        QTest::newRow("a folder in its place") << false;
    }

    void noRegularFileIsMovedAside()
    {
        QFETCH(bool, socket);
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QDir dir(probe.directory());
        const QString copies = PaperA + u".json.*.corrupt"_s;
        const auto keptCopies = [&] { return dir.entryList({ copies }, QDir::AllEntries | QDir::System); };
        for (const QString &old : keptCopies())
            QVERIFY(QFile::remove(dir.filePath(old)) || QDir(dir.filePath(old)).removeRecursively());
        QFile::remove(path);
        if (socket) {
            QVERIFY(makeSocketFile(path));
        } else {
            QVERIFY(QDir().mkpath(path));
            writeFile(path + u"/inside"_s, "kept");
        }

        MessageCapture log;
        TranslationCache cache;
        QSignalSpy told(&cache, &TranslationCache::damagedFileKept);
        cache.setPaper(PaperA);
        const QStringList kept = keptCopies();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(told.size(), 1);
        QCOMPARE(log.texts(QtWarningMsg, u"TranslationCache: "_s).size(), 1);
        const QString aside = dir.filePath(kept.first());
        if (!socket)
            QVERIFY(QFile::exists(aside + u"/inside"_s));

        cache.put(2, u"a"_s, u"m"_s, u"p"_s, u"de"_s, u"b"_s);
        cache.flush();
        TranslationCache again;
        again.setPaper(PaperA);
        QCOMPARE(again.lookup(2, u"a"_s, u"m"_s, u"p"_s, u"de"_s), u"b"_s);
        QCOMPARE(keptCopies(), kept);
        QVERIFY(socket ? QFile::remove(aside) : QDir(aside).removeRecursively());
    }

    // A file that cannot be opened now (the process out of file descriptors
    // for a moment, a permission taken away) may well be healthy: it stays
    // where it is, what the session adds meanwhile does not replace it but
    // waits beside it, and it is read again, whether it opens before the
    // session's first write, only after, or only after the reader moved to
    // another paper. Every write it refuses is told, as the opening was.
    void fileThatCannotBeOpenedNowStays_data()
    {
        QTest::addColumn<UnreadableFile::Cause>("cause");
        QTest::addColumn<int>("lockedFor");
        QTest::addColumn<int>("told");
        const auto noDescriptor = UnreadableFile::Cause::NoDescriptorLeft;
        const auto noPermission = UnreadableFile::Cause::NoPermission;
        QTest::newRow("no descriptor at the opening") << noDescriptor << 0 << 1;
        QTest::newRow("the opening only") << noPermission << 0 << 1;
        // The opening and the shared entries written at once, beside the
        // file, with the translation made before them: nothing is left for
        // the flush, nor for the switch.
        QTest::newRow("the session's writes too") << noPermission << 1 << 2;
        QTest::newRow("until the paper is left") << noPermission << 2 << 2;
    }

    void fileThatCannotBeOpenedNowStays()
    {
        QFETCH(UnreadableFile::Cause, cause);
        QFETCH(int, lockedFor);
        QFETCH(int, told);
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QDir dir(probe.directory());
        const QByteArray bytes = QJsonDocument(
            QJsonObject { { "paperId"_L1, PaperA },
                { "entries"_L1,
                    QJsonArray { entry(1, u"one"_s, u"eins"_s), entry(2, u"two"_s, u"zwei"_s, u"Ana"_s) } } })
                                     .toJson(QJsonDocument::Compact);
        writeFile(path, bytes);
        const QStringList before = dir.entryList({ PaperA + u".json*"_s }, QDir::AllEntries | QDir::System);
        QCOMPARE(before, QStringList { PaperA + u".json"_s });

        MessageCapture log;
        TranslationCache cache;
        QSignalSpy damaged(&cache, &TranslationCache::damagedFileKept);
        // Taken in through the event loop: the sanitizers check a receiver
        // with descriptors of their own, which a famine takes away.
        QList<QStringList> unread;
        connect(
            &cache, &TranslationCache::fileLeftUnread, &cache,
            [&unread](const QString &paperId, const QString &error) {
                unread.append({ paperId, error });
            },
            Qt::QueuedConnection);
        // The session's work: one translation of its own, and a collaborator's
        // entry under a key the reader's own holds in the file.
        const auto work = [&] {
            cache.put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei"_s);
            return cache.adoptShared(
                QJsonArray { entry(1, u"one"_s, u"ein anderes"_s), entry(4, u"four"_s, u"vier"_s) }, u"Ben"_s);
        };
        {
            const UnreadableFile unreadable(path, cause);
            QVERIFY(unreadable.isActive());
            QVERIFY(!QFile(path).open(QIODevice::ReadOnly));
            cache.setPaper(PaperA);
            QVERIFY(cache.lookup(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
            if (lockedFor >= 1) {
                QCOMPARE(work(), 2);
                cache.flush();
                QVERIFY(!cache.hasUnsavedChanges());
            }
            if (lockedFor >= 2) {
                cache.setPaper(PaperB);
                cache.flush();
                QVERIFY(cache.papersWaitingForWrite().isEmpty());
            }
        }
        QCOMPARE(TestSupport::bytesIn(path), bytes);
        QStringList held = before;
        if (lockedFor >= 1)
            held << PaperA + u".json.held"_s;
        QCOMPARE(dir.entryList({ PaperA + u".json*"_s }, QDir::AllEntries | QDir::System), held);
        QCOMPARE(damaged.size(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(unread.size(), told);
        for (const QStringList &announced : std::as_const(unread)) {
            QCOMPARE(announced.at(0), PaperA);
            QVERIFY(!announced.at(1).isEmpty());
        }
        QVERIFY(!log.texts(QtWarningMsg, u"TranslationCache: "_s).isEmpty());

        // Once it opens, what the session made joins what the file holds.
        if (lockedFor == 0)
            QCOMPARE(work(), 2);
        cache.flush();
        QVERIFY(!cache.hasUnsavedChanges());
        TranslationCache again;
        again.setPaper(PaperA);
        QCOMPARE(again.lookup(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s), u"eins"_s);
        QVERIFY(again.contributorOf(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QCOMPARE(again.lookup(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"zwei"_s);
        QCOMPARE(again.contributorOf(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"Ana"_s);
        QCOMPARE(again.lookup(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s), u"drei"_s);
        QCOMPARE(again.contributorOf(4, u"four"_s, u"m"_s, u"p"_s, u"de"_s), u"Ben"_s);
        again.flush();
        QCOMPARE(dir.entryList({ PaperA + u".json*"_s }, QDir::AllEntries | QDir::System), before);
    }

    // A run in which the file cannot be read from start to end (a permission
    // taken away) keeps its translations beside it, without a flush: those
    // the debounce wrote and one made just before the quit. A second such
    // run keeps the first's too. Once the file reads, the next start finds
    // its old entries and all the runs' work, and the side file goes once
    // that is in the file.
    void workOfRunsWithTheFileUnreadableIsKept_data()
    {
        QTest::addColumn<int>("runs");
        QTest::newRow("one run") << 1;
        QTest::newRow("two runs") << 2;
    }

    void workOfRunsWithTheFileUnreadableIsKept()
    {
        QFETCH(int, runs);
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QString held = path + u".held"_s;
        const QByteArray bytes = QJsonDocument(
            QJsonObject { { "paperId"_L1, PaperA },
                { "entries"_L1,
                    QJsonArray { entry(1, u"one"_s, u"eins"_s), entry(2, u"two"_s, u"zwei"_s, u"Ana"_s) } } })
                                     .toJson(QJsonDocument::Compact);
        writeFile(path, bytes);
        const auto lookup = [](const TranslationCache &cache, int blockId) {
            return cache.lookup(blockId, u"source %1"_s.arg(blockId), u"m"_s, u"p"_s, u"de"_s);
        };
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            for (int run = 0; run < runs; ++run) {
                TranslationCache cache;
                QSignalSpy written(&cache, &TranslationCache::contentChanged);
                cache.setPaper(PaperA);
                // What an earlier run kept is shown.
                for (int earlier = 0; earlier < run; ++earlier)
                    QCOMPARE(lookup(cache, 10 * earlier + 3), u"Übersetzung %1"_s.arg(10 * earlier + 3));
                const int first = 10 * run + 3;
                cache.put(first, u"source %1"_s.arg(first), u"m"_s, u"p"_s, u"de"_s, u"Übersetzung %1"_s.arg(first));
                QVERIFY(written.wait(TestWaits::SlowMs));
                QVERIFY(QFile::exists(held));
                cache.put(first + 1, u"source %1"_s.arg(first + 1), u"m"_s, u"p"_s, u"de"_s,
                    u"Übersetzung %1"_s.arg(first + 1));
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        file.close();

        TranslationCache next;
        QSignalSpy written(&next, &TranslationCache::contentChanged);
        next.setPaper(PaperA);
        const auto holdsItAll = [&](const TranslationCache &cache) {
            QCOMPARE(cache.lookup(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s), u"eins"_s);
            QCOMPARE(cache.contributorOf(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"Ana"_s);
            for (int run = 0; run < runs; ++run) {
                for (const int blockId : { 10 * run + 3, 10 * run + 4 })
                    QCOMPARE(lookup(cache, blockId), u"Übersetzung %1"_s.arg(blockId));
            }
            QCOMPARE(cache.ownEntries().size(), 1 + 2 * runs);
        };
        holdsItAll(next);
        if (QTest::currentTestFailed())
            return;
        // Into the file by itself, and the side file gone.
        QVERIFY(written.wait(TestWaits::SlowMs));
        QVERIFY(!QFile::exists(held));
        TranslationCache after;
        after.setPaper(PaperA);
        holdsItAll(after);
        QVERIFY(!after.hasUnsavedChanges());
    }

    // Held work that cannot be read either (both files' permission taken
    // away) is not written over: the new work is written after it. Once it
    // reads, the next write joins both in the later side file; once the file
    // reads, all of it joins the file and the side files go.
    void heldWorkThatCannotBeReadIsNotWrittenOver()
    {
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QString held = path + u".held"_s;
        const auto fileOf = [](const QJsonArray &entries) {
            return QJsonDocument(QJsonObject { { "paperId"_L1, PaperA }, { "entries"_L1, entries } })
                .toJson(QJsonDocument::Compact);
        };
        const QByteArray fileBytes = fileOf({ entry(1, u"one"_s, u"eins"_s) });
        const QByteArray heldBytes = fileOf({ entry(2, u"two"_s, u"zwei"_s) });
        writeFile(path, fileBytes);
        writeFile(held, heldBytes);
        const auto put = [](TranslationCache &cache, int blockId, const QString &source, const QString &text) {
            cache.put(blockId, source, u"m"_s, u"p"_s, u"de"_s, text);
        };
        const auto lookup = [](const TranslationCache &cache, int blockId, const QString &source) {
            return cache.lookup(blockId, source, u"m"_s, u"p"_s, u"de"_s);
        };

        TranslationCache cache;
        {
            const UnreadableFile fileLocked(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(fileLocked.isActive());
            {
                const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
                QVERIFY(heldLocked.isActive());
                cache.setPaper(PaperA);
                QVERIFY(lookup(cache, 2, u"two"_s).isEmpty());
                put(cache, 3, u"three"_s, u"drei"_s);
                cache.flush();
                QVERIFY(!cache.hasUnsavedChanges());
                QVERIFY(QFile::exists(held + u"-2"_s));
            }
            QCOMPARE(TestSupport::bytesIn(held), heldBytes);
            put(cache, 4, u"four"_s, u"vier"_s);
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QCOMPARE(lookup(cache, 2, u"two"_s), u"zwei"_s);
            QVERIFY(!QFile::exists(held));
            QCOMPARE(readFile(held + u"-2"_s).value("entries"_L1).toArray().size(), 3);
        }
        QCOMPARE(TestSupport::bytesIn(path), fileBytes);
        put(cache, 5, u"five"_s, u"fünf"_s);
        cache.flush();
        QVERIFY(!QFile::exists(held));
        QVERIFY(!QFile::exists(held + u"-2"_s));
        TranslationCache after;
        after.setPaper(PaperA);
        QCOMPARE(lookup(after, 1, u"one"_s), u"eins"_s);
        QCOMPARE(lookup(after, 2, u"two"_s), u"zwei"_s);
        QCOMPARE(lookup(after, 3, u"three"_s), u"drei"_s);
        QCOMPARE(lookup(after, 4, u"four"_s), u"vier"_s);
    }

    // A file that stops taking writes while its paper is open (a mode that
    // forbids writing it, or reading it too; a folder that takes no new file;
    // a full disk) loses nothing: the translations go beside it where the
    // folder allows, and the file is left as it is; else they stay in memory,
    // the cache says so, and they are named as unsaved until a try after the
    // folder is freed writes them. Either way the next start finds them.
    void workOfAFileThatStopsTakingWritesIsKept_data() { WritesRefused::addRows(); }

    void workOfAFileThatStopsTakingWritesIsKept()
    {
        QFETCH(Refusal, refusal);
        QFETCH(bool, beside);
        QFETCH(bool, leave);
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QString held = path + u".held"_s;
        const QByteArray bytes = QJsonDocument(
            QJsonObject { { "paperId"_L1, PaperA },
                { "entries"_L1, QJsonArray { entry(1, u"one"_s, u"eins"_s), entry(2, u"two"_s, u"zwei"_s) } } })
                                     .toJson(QJsonDocument::Compact);
        writeFile(path, bytes);
        const auto lookup = [](const TranslationCache &cache, int blockId, const QString &source) {
            return cache.lookup(blockId, source, u"m"_s, u"p"_s, u"de"_s);
        };

        UnsavedWork unsaved;
        auto cache = std::make_unique<TranslationCache>();
        cache->setUnsavedWork(&unsaved);
        cache->setPaper(PaperA);
        QCOMPARE(lookup(*cache, 1, u"one"_s), u"eins"_s);
        {
            const WritesRefused refused(refusal, path);
            QVERIFY(refused.isActive());
            cache->put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins, neu"_s);
            cache->put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei"_s);
            cache->flush();
            QCOMPARE(cache->trouble().path, path);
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
                QVERIFY(cache->hasUnsavedChanges());
                QVERIFY(!QFile::exists(held));
                QCOMPARE(unsaved.lines(), QStringList { u"Translations of paper aaaaaaaa"_s });
                // Closing the window tries again first: still unsaved.
                QVERIFY(unsaved.retry());
                if (leave) {
                    // Back on the paper, its unsaved translations are shown again.
                    cache->setPaper(PaperA);
                    QCOMPARE(lookup(*cache, 1, u"one"_s), u"eins, neu"_s);
                    QCOMPARE(lookup(*cache, 3, u"three"_s), u"drei"_s);
                    QVERIFY(unsaved.retry());
                    QCOMPARE(unsaved.lines(), QStringList { u"Translations of paper aaaaaaaa"_s });
                }
            }
        }
        QCOMPARE(TestSupport::bytesIn(path), bytes);
        if (cache) {
            QVERIFY(!unsaved.retry());
            QVERIFY(unsaved.lines().isEmpty());
            QVERIFY(!cache->hasUnsavedChanges());
            QCOMPARE(cache->trouble().kind, HeldWork::Trouble::Kind::None);
            cache.reset();
        }

        TranslationCache next;
        next.setPaper(PaperA);
        QCOMPARE(lookup(next, 1, u"one"_s), u"eins, neu"_s);
        QCOMPARE(lookup(next, 2, u"two"_s), u"zwei"_s);
        QCOMPARE(lookup(next, 3, u"three"_s), u"drei"_s);
        next.flush();
        QVERIFY(!QFile::exists(held));
        QCOMPARE(readFile(path).value("entries"_L1).toArray().size(), 3);
    }

    // A kill after the file took in held work and before the side file went
    // leaves both: the side file is in the file already, and is dropped
    // unapplied, by every later start, whatever came after it. A
    // retranslation made before that write stays.
    void heldWorkTakenInIsNotAppliedAgain()
    {
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QString held = path + u".held"_s;
        writeFile(path,
            QJsonDocument(QJsonObject { { "paperId"_L1, PaperA },
                              { "entries"_L1, QJsonArray { entry(1, u"one"_s, u"eins"_s) } } })
                .toJson(QJsonDocument::Compact));
        const auto lookup = [](const TranslationCache &cache, int blockId, const QString &source) {
            return cache.lookup(blockId, source, u"m"_s, u"p"_s, u"de"_s);
        };
        {
            // A run that could not read the file keeps its translations beside it.
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            TranslationCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins (gehalten)"_s);
            earlier.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, u"zwei"_s);
        }
        QFile heldFile(held);
        QVERIFY(heldFile.open(QIODevice::ReadOnly));
        const QByteArray heldBytes = heldFile.readAll();
        heldFile.close();
        const auto killedBeforeTheSideFileWent = [&] { writeFile(held, heldBytes); };

        {
            TranslationCache first;
            first.setPaper(PaperA);
            QCOMPARE(lookup(first, 1, u"one"_s), u"eins (gehalten)"_s);
            first.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins, neu"_s);
            first.flush();
            QVERIFY(!QFile::exists(held));
        }
        killedBeforeTheSideFileWent();
        {
            TranslationCache second;
            second.setPaper(PaperA);
            QVERIFY(!QFile::exists(held));
            QCOMPARE(lookup(second, 1, u"one"_s), u"eins, neu"_s);
            QCOMPARE(lookup(second, 2, u"two"_s), u"zwei"_s);
            // A later write of the file still says what it took in.
            second.put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei"_s);
            second.flush();
        }
        killedBeforeTheSideFileWent();
        TranslationCache third;
        third.setPaper(PaperA);
        QVERIFY(!QFile::exists(held));
        QCOMPARE(lookup(third, 1, u"one"_s), u"eins, neu"_s);
        QCOMPARE(lookup(third, 3, u"three"_s), u"drei"_s);
        QVERIFY(!third.hasUnsavedChanges());
    }

    // Held work that cannot be read beside a file that can: the file is
    // shown, and what is made meanwhile is written after the held work, not
    // named as unsaved, also once the reader moved to another paper; it
    // never goes into the file before the held work, which is older. Once
    // the held work reads, the next write or start takes it into the file
    // and the work made meanwhile goes over it.
    void workMadeWhileTheHeldWorkCannotBeReadJoinsAfterIt_data()
    {
        QTest::addColumn<bool>("leaveFirst");
        QTest::newRow("the paper stays open") << false;
        QTest::newRow("the reader moves on") << true;
    }

    void workMadeWhileTheHeldWorkCannotBeReadJoinsAfterIt()
    {
        QFETCH(bool, leaveFirst);
        const TranslationCache probe;
        const QString path = probe.pathOf(PaperA);
        const QString held = path + u".held"_s;
        writeFile(path,
            QJsonDocument(
                QJsonObject { { "paperId"_L1, PaperA },
                    { "entries"_L1, QJsonArray { entry(1, u"one"_s, u"eins"_s), entry(2, u"two"_s, u"zwei"_s) } } })
                .toJson(QJsonDocument::Compact));
        {
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            TranslationCache earlier;
            earlier.setPaper(PaperA);
            earlier.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, u"zwei (gehalten)"_s);
            earlier.put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei (gehalten)"_s);
        }
        const QByteArray fileBytes = TestSupport::bytesIn(path);
        const QByteArray heldBytes = TestSupport::bytesIn(held);
        const auto lookup = [](const TranslationCache &cache, int blockId, const QString &source) {
            return cache.lookup(blockId, source, u"m"_s, u"p"_s, u"de"_s);
        };

        UnsavedWork unsaved;
        TranslationCache cache;
        cache.setUnsavedWork(&unsaved);
        {
            const UnreadableFile heldLocked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(heldLocked.isActive());
            cache.setPaper(PaperA);
            QCOMPARE(lookup(cache, 1, u"one"_s), u"eins"_s);
            QCOMPARE(lookup(cache, 2, u"two"_s), u"zwei"_s);
            QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::HeldUnread);
            QCOMPARE(cache.trouble().path, held);
            QVERIFY(unsaved.isEmpty());
            cache.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins, neu"_s);
            cache.put(4, u"four"_s, u"m"_s, u"p"_s, u"de"_s, u"vier"_s);
            cache.flush();
            QVERIFY(!cache.hasUnsavedChanges());
            QVERIFY(QFile::exists(held + u"-2"_s));
            if (leaveFirst) {
                cache.setPaper(PaperB);
                cache.flush();
                QVERIFY(cache.papersWaitingForWrite().isEmpty());
            }
            QVERIFY(unsaved.isEmpty());
        }
        QCOMPARE(TestSupport::bytesIn(held), heldBytes);
        QCOMPARE(TestSupport::bytesIn(path), fileBytes);
        QVERIFY(!cache.hasUnsavedChanges());
        if (!leaveFirst) {
            cache.put(5, u"five"_s, u"m"_s, u"p"_s, u"de"_s, u"fünf"_s);
            cache.flush();
            QVERIFY(!QFile::exists(held));
            QVERIFY(!QFile::exists(held + u"-2"_s));
            QCOMPARE(cache.trouble().kind, HeldWork::Trouble::Kind::None);
            QCOMPARE(lookup(cache, 1, u"one"_s), u"eins, neu"_s);
            QCOMPARE(lookup(cache, 2, u"two"_s), u"zwei (gehalten)"_s);
        }

        TranslationCache after;
        after.setPaper(PaperA);
        QCOMPARE(lookup(after, 1, u"one"_s), u"eins, neu"_s);
        QCOMPARE(lookup(after, 2, u"two"_s), u"zwei (gehalten)"_s);
        QCOMPARE(lookup(after, 3, u"three"_s), u"drei (gehalten)"_s);
        QCOMPARE(lookup(after, 4, u"four"_s), u"vier"_s);
    }

    void sharedEntries()
    {
        TranslationCache probe;
        probe.setPaper(PaperA);
        writeFile(probe.filePath(),
            QJsonDocument(
                QJsonObject { { "paperId"_L1, PaperA },
                    { "entries"_L1,
                        QJsonArray { entry(1, u"one"_s, u"eins"_s, true), entry(2, u"two"_s, u"zwei"_s),
                            entry(3, u"three"_s, u"drei"_s, u"Ana"_s), entry(4, u"four"_s, u"vier"_s, false) } } })
                .toJson());
        probe.setPaper(QString());

        TranslationCache cache;
        cache.setPaper(PaperA);
        QCOMPARE(cache.contributorOf(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s), u"a collaborator"_s);
        QCOMPARE(cache.contributorOf(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s), u"Ana"_s);
        QVERIFY(cache.contributorOf(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QVERIFY(cache.contributorOf(4, u"four"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QCOMPARE(cache.ownEntries().size(), 2);

        QSignalSpy written(&cache, &TranslationCache::contentChanged);
        // Present locally (own or shared), a selection, an empty text: nothing added, nothing written.
        QCOMPARE(cache.adoptShared(QJsonArray { entry(1, u"one"_s, u"other"_s), entry(2, u"two"_s, u"other"_s),
                                       entry(-1, u"sel"_s, u"Auswahl"_s), entry(5, u"five"_s, QString()) },
                     u"Ben"_s),
            0);
        QCOMPARE(cache.adoptShared(QJsonArray(), u"Ben"_s), 0);
        QCOMPARE(written.count(), 0);
        QCOMPARE(cache.lookup(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"zwei"_s);

        // New entries are written at once; an empty contributor makes them own.
        QCOMPARE(cache.adoptShared(QJsonArray { entry(5, u"five"_s, u"fünf"_s) }, u"Ben"_s), 1);
        QCOMPARE(written.count(), 1);
        QCOMPARE(cache.adoptShared(QJsonArray { entry(6, u"six"_s, u"sechs"_s) }, QString()), 1);
        QCOMPARE(written.count(), 2);
        QCOMPARE(cache.contributorOf(5, u"five"_s, u"m"_s, u"p"_s, u"de"_s), u"Ben"_s);
        QCOMPARE(cache.ownEntries().size(), 3);
        for (const QJsonValue &own : cache.ownEntries())
            QVERIFY(!own.toObject().contains("ext"_L1));

        // The reader's own entry from another machine takes the place of
        // another member's: she shares it again as hers.
        QCOMPARE(cache.adoptShared(
                     QJsonArray { entry(5, u"five"_s, u"fünf, selbst"_s), entry(2, u"two"_s, u"other"_s) }, QString()),
            1);
        QCOMPARE(written.count(), 3);
        QVERIFY(cache.contributorOf(5, u"five"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QCOMPARE(cache.lookup(5, u"five"_s, u"m"_s, u"p"_s, u"de"_s), u"fünf, selbst"_s);
        QCOMPARE(cache.lookup(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"zwei"_s);
        QCOMPARE(cache.ownEntries().size(), 4);
        QCOMPARE(cache.adoptShared(QJsonArray { entry(5, u"five"_s, u"fünf"_s) }, u"Ben"_s), 0);

        // Putting the same text over a shared entry makes it the reader's own.
        cache.put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei"_s);
        QVERIFY(cache.contributorOf(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        cache.flush();
        QCOMPARE(written.count(), 4);
        int withExt = 0;
        for (const QJsonValue &v : readFile(cache.filePath()).value("entries"_L1).toArray())
            withExt += v.toObject().contains("ext"_L1) ? 1 : 0;
        QCOMPARE(withExt, 1); // block 1
    }

    // Two accounts on one profile: each reads and shares only the entries
    // made or taken in under it, and the file keeps both. Entries made while
    // no account was known are the first reader's. An earlier version's
    // (no account) are the account the profile names for its work; where it
    // names none, every reader is shown them and none shares them.
    void entriesStayWithTheirAccount_data()
    {
        QTest::addColumn<QString>("earlierAccount");
        QTest::newRow("the profile cannot tell") << QString();
        QTest::newRow("the earlier session was Ann's") << u"ann"_s;
    }
    void entriesStayWithTheirAccount()
    {
        QFETCH(QString, earlierAccount);
        QSettings().setValue(u"paper/earlierVersionAccount"_s, earlierAccount);
        const auto cleanUp = qScopeGuard([] { QSettings().remove(u"paper/earlierVersionAccount"_s); });
        const auto texts = [](const QJsonArray &entries) {
            QStringList found;
            for (const QJsonValue &v : entries)
                found << v.toObject().value("text"_L1).toString();
            found.sort();
            return found;
        };
        const auto look = [](const TranslationCache &cache, int blockId, const QString &source) {
            return cache.lookup(blockId, source, u"m"_s, u"p"_s, u"de"_s);
        };
        {
            TranslationCache probe;
            probe.setPaper(PaperA);
            writeFile(probe.filePath(),
                QJsonDocument(QJsonObject { { "paperId"_L1, PaperA },
                                  { "entries"_L1, QJsonArray { entry(9, u"nine"_s, u"neun"_s) } } })
                    .toJson());
        }
        {
            TranslationCache cache;
            cache.setPaper(PaperA);
            cache.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins"_s);
            cache.setReader(u"ann"_s);
            cache.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, u"zwei (Ann)"_s);
            QCOMPARE(cache.adoptShared(QJsonArray { entry(3, u"three"_s, u"drei (Ana)"_s) }, u"Ana"_s), 1);
            cache.setReader(u"bob"_s);
            QVERIFY(look(cache, 1, u"one"_s).isEmpty());
            QVERIFY(look(cache, 2, u"two"_s).isEmpty());
            QVERIFY(look(cache, 3, u"three"_s).isEmpty());
            QVERIFY(cache.sharedByParagraph(u"p"_s, u"de"_s).isEmpty());
            QCOMPARE(look(cache, 9, u"nine"_s), earlierAccount.isEmpty() ? u"neun"_s : QString());
            QVERIFY(cache.ownEntries().isEmpty());
            // His own of the same paragraph, asked for under his account.
            cache.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, u"zwei (Bob)"_s, u"bob"_s);
            QCOMPARE(texts(cache.ownEntries()), QStringList { u"zwei (Bob)"_s });
            QCOMPARE(look(cache, 2, u"two"_s), u"zwei (Bob)"_s);
            cache.flush();
        }
        TranslationCache cache;
        cache.setReader(u"ann"_s);
        cache.setPaper(PaperA);
        QCOMPARE(look(cache, 2, u"two"_s), u"zwei (Ann)"_s);
        QCOMPARE(cache.contributorOf(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s), u"Ana"_s);
        QCOMPARE(look(cache, 9, u"nine"_s), u"neun"_s);
        QCOMPARE(texts(cache.ownEntries()),
            earlierAccount.isEmpty() ? (QStringList { u"eins"_s, u"zwei (Ann)"_s })
                                     : (QStringList { u"eins"_s, u"neun"_s, u"zwei (Ann)"_s }));
    }

    // Entries taken in while the reader's account was not known credit
    // nobody, also after the file is read again; once it is known, the
    // reader's own become hers and a member's carry that member's name. A
    // named entry is not made unattributed again.
    void unattributedEntriesAreCreditedOnceKnown()
    {
        const QString nobody = TranslationCache::unattributed();
        {
            TranslationCache cache;
            cache.setPaper(PaperA);
            QCOMPARE(cache.adoptShared(QJsonArray { entry(1, u"one"_s, u"eins"_s), entry(2, u"two"_s, u"zwei"_s),
                                           entry(3, u"three"_s, u"drei"_s) },
                         nobody),
                3);
            QCOMPARE(cache.adoptShared(QJsonArray { entry(4, u"four"_s, u"vier"_s) }, u"Ana"_s), 1);
            QCOMPARE(cache.adoptShared(QJsonArray { entry(4, u"four"_s, u"vier"_s) }, nobody), 0);
            cache.flush();
        }
        TranslationCache cache;
        cache.setPaper(PaperA);
        const auto whose = [&](int blockId, const QString &source) {
            return qMakePair(cache.contributorOf(blockId, source, u"m"_s, u"p"_s, u"de"_s),
                cache.isUnattributed(blockId, source, u"m"_s, u"p"_s, u"de"_s));
        };
        using Whose = QPair<QString, bool>;
        const Whose unnamed(u"shared in this project"_s, true);
        QCOMPARE(whose(1, u"one"_s), unnamed);
        QCOMPARE(whose(4, u"four"_s), Whose(u"Ana"_s, false));
        QVERIFY(cache.ownEntries().isEmpty());
        const QHash<QString, TranslationCache::SharedTranslation> shown = cache.sharedByParagraph(u"p"_s, u"de"_s);
        QVERIFY(shown.value(TranslationCache::paragraphKey(2, u"two"_s)).unattributed);
        QVERIFY(!shown.value(TranslationCache::paragraphKey(4, u"four"_s)).unattributed);

        QCOMPARE(cache.adoptShared(QJsonArray { entry(1, u"one"_s, u"eins"_s) }, QString()), 1);
        QCOMPARE(
            cache.adoptShared(QJsonArray { entry(2, u"two"_s, u"zwei"_s), entry(4, u"four"_s, u"vier"_s) }, u"Ben"_s),
            1);
        QCOMPARE(whose(1, u"one"_s), Whose());
        QCOMPARE(whose(2, u"two"_s), Whose(u"Ben"_s, false));
        QCOMPARE(whose(3, u"three"_s), unnamed);
        QCOMPARE(whose(4, u"four"_s), Whose(u"Ana"_s, false));
        QCOMPARE(cache.ownEntries().size(), 1);
    }

    // Shared entries stand in for a paragraph in the reader's language
    // whatever model and prompt made them; the reader's own never do, and of
    // two, the one made with the reader's prompt is taken.
    void sharedEntriesByParagraph()
    {
        const auto labelled = [](int blockId, const QString &source, const QString &text, const QString &model,
                                  const QString &prompt, const QString &lang) {
            QJsonObject o = entry(blockId, source, text);
            o.insert("model"_L1, model);
            o.insert("prompt"_L1, prompt);
            o.insert("lang"_L1, lang);
            return o;
        };
        TranslationCache cache;
        cache.setPaper(PaperA);
        QVERIFY(cache.sharedByParagraph(u"p"_s, u"de"_s).isEmpty());
        cache.put(1, u"one"_s, u"mine"_s, u"p"_s, u"de"_s, u"meins"_s);
        QCOMPARE(cache.adoptShared(QJsonArray { labelled(2, u"two"_s, u"zwei"_s, u"owner-model"_s, u"q"_s, u"de"_s),
                                       labelled(3, u"three"_s, u"drei (q)"_s, u"a"_s, u"q"_s, u"de"_s),
                                       labelled(3, u"three"_s, u"drei (p)"_s, u"z"_s, u"p"_s, u"de"_s),
                                       labelled(4, u"four"_s, u"quatre"_s, u"a"_s, u"p"_s, u"fr"_s) },
                     u"Ana"_s),
            4);
        QCOMPARE(
            cache.adoptShared(QJsonArray { labelled(5, u"five"_s, u"fünf"_s, u"a"_s, u"p"_s, u"de"_s) }, u""_s), 1);

        // Own entries (1, and 5 adopted without a contributor) are not shared ones.
        const QHash<QString, TranslationCache::SharedTranslation> found = cache.sharedByParagraph(u"p"_s, u"de"_s);
        QCOMPARE(found.size(), 2);
        const auto at = [&](int blockId, const QString &source) {
            return found.value(TranslationCache::paragraphKey(blockId, source));
        };
        QCOMPARE(at(2, u"two"_s).text, u"zwei"_s);
        QCOMPARE(at(2, u"two"_s).contributor, u"Ana"_s);
        QCOMPARE(at(3, u"three"_s).text, u"drei (p)"_s);
        // Another text under the same block id is another paragraph.
        QVERIFY(!found.contains(TranslationCache::paragraphKey(2, u"two, edited"_s)));
        QCOMPARE(cache.sharedByParagraph(u"q"_s, u"de"_s).value(TranslationCache::paragraphKey(3, u"three"_s)).text,
            u"drei (q)"_s);
        QCOMPARE(cache.sharedByParagraph(u"p"_s, u"fr"_s).size(), 1);
    }

    void separatorInALabelDropsTheEntryFromTheFile()
    {
        TranslationCache cache;
        cache.setPaper(PaperA);
        cache.put(1, u"x"_s, u"bad\u001fmodel"_s, u"p"_s, u"de"_s, u"y"_s);
        cache.put(2, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
        QCOMPARE(cache.ownEntries().size(), 1);
        cache.flush();
        QCOMPARE(readFile(cache.filePath()).value("entries"_L1).toArray().size(), 1);
    }

    void switchingWritesTheLeftPaperFirst()
    {
        TranslationCache cache;
        cache.setPaper(PaperA);
        cache.put(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
        QStringList order;
        connect(&cache, &TranslationCache::contentChanged, this, [&] { order << u"written"_s; });
        connect(&cache, &TranslationCache::aboutToSwitch, this, [&](const QString &id) {
            order << u"switch "_s + id.left(1);
            QCOMPARE(cache.ownEntries().size(), 1); // still the old paper's entries
        });
        cache.setPaper(PaperA);
        QVERIFY(order.isEmpty());
        cache.setPaper(PaperB);
        QCOMPARE(order, (QStringList { u"written"_s, u"switch a"_s }));
        QCOMPARE(cache.paperId(), PaperB);
        QVERIFY(cache.ownEntries().isEmpty());
        QVERIFY(QFile::exists(cache.directory() + u'/' + PaperA + ".json"_L1));
    }

    void refusesIdsThatAreNotPaperIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("path") << u"../../etc/passwd"_s;
        QTest::newRow("upper case") << QString(64, u'A');
        QTest::newRow("short") << QString(63, u'a');
        QTest::newRow("slash") << QString(63, u'a') + u'/';
    }

    void refusesIdsThatAreNotPaperIds()
    {
        QFETCH(QString, id);
        MessageCapture capture;
        TranslationCache cache;
        cache.setPaper(PaperA);
        cache.setPaper(id);
        QVERIFY(cache.paperId().isEmpty());
        cache.put(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
        QVERIFY(!cache.hasUnsavedChanges());
        QVERIFY(cache.lookup(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s).isEmpty());
        QCOMPARE(cache.adoptShared(QJsonArray { entry(1, u"x"_s, u"y"_s) }, u"Ben"_s), 0);
        QCOMPARE(QDir(cache.directory()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 0);
        QCOMPARE(capture.texts(QtWarningMsg, u"TranslationCache: refusing"_s).size(), 1);
    }

    void failedWriteIsRetriedNotDropped()
    {
        MessageCapture capture;
        QString path;
        {
            TranslationCache cache;
            cache.setPaper(PaperA);
            path = cache.filePath();
            const QString held = path + u".held"_s;
            // Folders in the file's place and in its side file's make the
            // atomic replace fail, and the write kept beside it as well.
            QVERIFY(QDir().mkpath(path + u"/blocker"_s));
            QVERIFY(QDir().mkpath(held + u"/blocker"_s));
            QSignalSpy written(&cache, &TranslationCache::contentChanged);
            cache.put(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
            const auto failedWrites = [&] { return capture.texts(QtWarningMsg, u"TranslationCache: "_s).size(); };
            QTRY_VERIFY_WITH_TIMEOUT(failedWrites() > 0, TestWaits::SlowMs);
            QCOMPARE(written.count(), 0);
            QVERIFY(cache.hasUnsavedChanges());
            QVERIFY(QDir(path).removeRecursively());
            // An unchanged put still brings the due write back.
            cache.put(1, u"x"_s, u"m"_s, u"p"_s, u"de"_s, u"y"_s);
            QVERIFY(written.wait(TestWaits::SlowMs));
            QVERIFY(!cache.hasUnsavedChanges());

            // A change that failed to write goes out at the switch.
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + u"/blocker"_s));
            const int failedBefore = failedWrites();
            cache.put(2, u"x2"_s, u"m"_s, u"p"_s, u"de"_s, u"y2"_s);
            QTRY_VERIFY_WITH_TIMEOUT(failedWrites() > failedBefore, TestWaits::SlowMs);
            QVERIFY(cache.hasUnsavedChanges());
            QVERIFY(QDir(path).removeRecursively());
            QVERIFY(QDir(held).removeRecursively());
            cache.setPaper(PaperB);
            QVERIFY(QFile::exists(path));
            // A change still in the debounce is written when the cache goes away.
            cache.put(9, u"z"_s, u"m"_s, u"p"_s, u"de"_s, u"w"_s);
        }
        TranslationCache a;
        a.setPaper(PaperA);
        QCOMPARE(a.lookup(2, u"x2"_s, u"m"_s, u"p"_s, u"de"_s), u"y2"_s);
        TranslationCache b;
        b.setPaper(PaperB);
        QCOMPARE(b.lookup(9, u"z"_s, u"m"_s, u"p"_s, u"de"_s), u"w"_s);
    }

    // The write fails at the timer and again when the reader moves on: the
    // left paper's translations stay in memory and reach the disk once it
    // takes them, or come back when the paper is opened again first.
    void entriesOfALeftPaperSurviveFailedWrites()
    {
        MessageCapture capture;
        TranslationCache cache;
        cache.setPaper(PaperA);
        const QString path = cache.filePath();
        // A folder that takes no new file makes every write fail, while the
        // paper's place in it stays what it was when the paper opens again
        // (a folder in the file's place would be moved aside then).
        const FilePermissionsBindRoot bound;
        const QFileDevice::Permissions writable = QFile::permissions(cache.directory());
        QVERIFY(QFile::setPermissions(cache.directory(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        cache.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!capture.texts(QtWarningMsg, u"TranslationCache: "_s).isEmpty(), TestWaits::SlowMs);
        QVERIFY(cache.hasUnsavedChanges());

        cache.setPaper(PaperB);
        QCOMPARE(cache.papersWaitingForWrite(), QStringList { PaperA });
        QVERIFY(cache.hasUnsavedChanges());
        cache.setPaper(PaperA);
        QCOMPARE(cache.lookup(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s), u"eins"_s);
        cache.put(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s, u"zwei"_s);

        cache.setPaper(PaperB);
        QCOMPARE(cache.papersWaitingForWrite(), QStringList { PaperA });
        QVERIFY(QFile::setPermissions(cache.directory(), writable));
        QTRY_VERIFY_WITH_TIMEOUT(cache.papersWaitingForWrite().isEmpty(), TestWaits::SlowMs);
        QVERIFY(!cache.hasUnsavedChanges());
        QCOMPARE(readFile(path).value("entries"_L1).toArray().size(), 2);

        TranslationCache reader;
        reader.setPaper(PaperA);
        QCOMPARE(reader.lookup(2, u"two"_s, u"m"_s, u"p"_s, u"de"_s), u"zwei"_s);
    }

    // Another writer of the paper left behind (a cache that kept translating
    // it) gets those entries, and so does the retry's merge with the file.
    void leftoversMoveToTheCacheThatHoldsTheirPaper()
    {
        MessageCapture capture;
        TranslationCache first;
        first.setPaper(PaperA);
        const QString path = first.filePath();
        QVERIFY(QDir().mkpath(path + u"/blocker"_s));
        QVERIFY(QDir().mkpath(path + u".held/blocker"_s));
        first.put(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s, u"eins"_s);
        first.setPaper(QString());
        QCOMPARE(first.papersWaitingForWrite(), QStringList { PaperA });
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QDir(path + u".held"_s).removeRecursively());

        TranslationCache second;
        second.setPaper(PaperA);
        second.put(3, u"three"_s, u"m"_s, u"p"_s, u"de"_s, u"drei"_s);
        second.takeLeftoversFrom(first, PaperB);
        QCOMPARE(first.papersWaitingForWrite(), QStringList { PaperA });
        second.takeLeftoversFrom(first, PaperA);
        QVERIFY(first.papersWaitingForWrite().isEmpty());
        QCOMPARE(second.lookup(1, u"one"_s, u"m"_s, u"p"_s, u"de"_s), u"eins"_s);
        second.flush();
        QCOMPARE(readFile(path).value("entries"_L1).toArray().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTranslationCache)
#include "tst_translationcache.moc"
