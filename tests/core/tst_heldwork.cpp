#include "chat/chathistorycache.h"
#include "core/atomicjsonfile.h"
#include "core/heldwork.h"
#include "reading/toccache.h"
#include "reading/translationcache.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "unreadablefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

// The work a cache holds beside its paper's file, through the three real
// caches of the same shape: translations, outlines and chat sessions. Each
// case is a row of runs of the program; a run that is killed leaves the disk
// as it was when it was killed, whatever its destructor would have written.

namespace {

using namespace Qt::StringLiterals;

const QString PaperA = QString(64, u'a');

enum class Kind { Translations, Outlines, Chat };

// One run of the program with paper A open in one cache. A piece of work
// has a key (a paragraph, an outline's model, a chat session) and a value
// (the translation, the outline's title, the session's name); making it
// again replaces it.
class Run
{
public:
    virtual ~Run() = default;
    virtual void make(int key, const QString &value) = 0;
    // The value shown for key; empty when there is none.
    virtual QString seen(int key) const = 0;
    virtual void flush() = 0;
    virtual HeldWork::Trouble trouble() const = 0;
    // Work that no file holds: a quit would ask about it.
    virtual bool hasUnsavedChanges() const = 0;
};

class TranslationRun : public Run
{
public:
    TranslationRun() { m_cache.setPaper(PaperA); }
    void make(int key, const QString &value) override { m_cache.put(key, source(key), u"m"_s, u"p"_s, u"de"_s, value); }
    QString seen(int key) const override { return m_cache.lookup(key, source(key), u"m"_s, u"p"_s, u"de"_s); }
    void flush() override { m_cache.flush(); }
    HeldWork::Trouble trouble() const override { return m_cache.trouble(); }
    bool hasUnsavedChanges() const override { return m_cache.hasUnsavedChanges(); }

private:
    static QString source(int key) { return u"Paragraph %1."_s.arg(key); }
    TranslationCache m_cache;
};

class OutlineRun : public Run
{
public:
    OutlineRun() { m_cache.setPaper(PaperA); }
    void make(int key, const QString &value) override
    {
        m_cache.put(model(key), u"p"_s, { Section { u"s1"_s, 1, value, 0, 0 } });
    }
    QString seen(int key) const override { return m_cache.sectionsFor(model(key), u"p"_s).value(0).title; }
    void flush() override { m_cache.flush(); }
    HeldWork::Trouble trouble() const override { return m_cache.trouble(); }
    bool hasUnsavedChanges() const override { return m_cache.hasUnsavedChanges(); }

private:
    static QString model(int key) { return u"model %1"_s.arg(key); }
    TocCache m_cache;
};

class ChatRun : public Run
{
public:
    ChatRun()
    {
        // As the chat service keeps its list: sessions a write brought back
        // join it.
        QObject::connect(&m_cache, &ChatHistoryCache::sessionsReadAgain, &m_cache,
            [this](const QString &, const QList<ChatSession> &sessions) {
                for (const ChatSession &back : sessions) {
                    if (ChatSession *shown = find(back.id))
                        *shown = back;
                    else
                        m_sessions.prepend(back);
                }
            });
        m_cache.setPaper(PaperA);
        m_sessions = m_cache.load().sessions;
    }
    void make(int key, const QString &value) override
    {
        ChatSession *session = find(id(key));
        if (!session) {
            m_sessions.append(ChatSessions::make(value));
            session = &m_sessions.last();
            session->id = id(key);
        }
        session->name = value;
        // Each change of a session is later than the one before, in any run.
        static int changes = 0;
        session->updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(++changes);
        m_cache.scheduleSave(m_sessions, session->id);
    }
    QString seen(int key) const override
    {
        for (const ChatSession &session : m_sessions) {
            if (session.id == id(key))
                return session.name;
        }
        return {};
    }
    void flush() override { m_cache.flush(); }
    HeldWork::Trouble trouble() const override { return m_cache.trouble(); }
    bool hasUnsavedChanges() const override { return m_cache.hasUnsavedChanges(); }

private:
    static QString id(int key) { return u"s%1"_s.arg(key); }
    ChatSession *find(const QString &id)
    {
        for (ChatSession &session : m_sessions) {
            if (session.id == id)
                return &session;
        }
        return nullptr;
    }
    ChatHistoryCache m_cache;
    QList<ChatSession> m_sessions;
};

std::unique_ptr<Run> start(Kind kind)
{
    switch (kind) {
    case Kind::Translations:
        return std::make_unique<TranslationRun>();
    case Kind::Outlines:
        return std::make_unique<OutlineRun>();
    case Kind::Chat:
        return std::make_unique<ChatRun>();
    }
    return nullptr;
}

QString fileOf(Kind kind)
{
    switch (kind) {
    case Kind::Translations:
        return TranslationCache().pathOf(PaperA);
    case Kind::Outlines:
        return TocCache().directory() + u'/' + PaperA + ".json"_L1;
    case Kind::Chat:
        return ChatHistoryCache().directory() + u'/' + PaperA + ".json"_L1;
    }
    return {};
}

// The paper's file and the side files beside it, as they are on disk.
class Disk
{
public:
    explicit Disk(const QString &file)
        : m_dir(QFileInfo(file).absolutePath())
        , m_name(QFileInfo(file).fileName())
    {
        for (const QString &name : names())
            m_bytes.insert(name, TestSupport::bytesIn(m_dir.filePath(name)));
        for (const QString &path : HeldWork::chainOf(file))
            m_sideFiles << QFileInfo(path).fileName();
    }
    // Back as they were: a kill at this moment.
    void restore() const
    {
        for (const QString &name : names()) {
            if (!m_bytes.contains(name))
                QFile::remove(m_dir.filePath(name));
        }
        restore(m_bytes.keys());
    }
    // Only these back as they were, the others as they are.
    void restore(const QStringList &only) const
    {
        for (const QString &name : only) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(m_bytes.value(name));
        }
    }
    // The side files there were, oldest first.
    QStringList sideFiles() const { return m_sideFiles; }

private:
    QStringList names() const { return m_dir.entryList({ m_name + u'*' }, QDir::Files, QDir::Name); }
    QDir m_dir;
    QString m_name;
    QMap<QString, QByteArray> m_bytes;
    QStringList m_sideFiles;
};

// The run ends by a kill: what it wrote until now stays, nothing more.
void kill(std::unique_ptr<Run> &run, const QString &file)
{
    const Disk now(file);
    run.reset();
    now.restore();
}

void addKinds(const char *what)
{
    QTest::addColumn<Kind>("kind");
    for (const auto &[kind, name] : { std::pair { Kind::Translations, "translations" },
             std::pair { Kind::Outlines, "outlines" }, std::pair { Kind::Chat, "chat" } })
        QTest::addRow("%s, %s", name, what) << kind;
}

// A run with the paper's file unreadable keeps its work beside it.
void holdWork(Kind kind, const QString &file, const QList<std::pair<int, QString>> &work)
{
    const UnreadableFile locked(file, UnreadableFile::Cause::NoPermission);
    QVERIFY(locked.isActive());
    const std::unique_ptr<Run> run = start(kind);
    for (const auto &[key, value] : work)
        run->make(key, value);
    run->flush();
    QVERIFY(QFile::exists(HeldWork::pathOf(file)));
}

// A first run writes key 1 as "f1" into the paper's file; a later one, with
// the file unreadable, holds work beside it.
void writeThenHold(Kind kind, const QString &file, const QList<std::pair<int, QString>> &work)
{
    {
        const std::unique_ptr<Run> first = start(kind);
        first->make(1, u"f1"_s);
        first->flush();
    }
    holdWork(kind, file, work);
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestHeldWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(TestSupport::isIsolated()); }

    void init()
    {
        for (const Kind kind : { Kind::Translations, Kind::Outlines, Kind::Chat })
            QDir(QFileInfo(fileOf(kind)).absolutePath()).removeRecursively();
    }

    // The disk fills while the work goes on: the file stays as it was, the
    // work in memory, and the word says that the disk is full and what to
    // do; once there is room, the next save writes all that was kept.
    void aFullDiskIsSaidAndTheNextSaveWritesAll_data() { addKinds("the disk fills"); }

    void aFullDiskIsSaidAndTheNextSaveWritesAll()
    {
        QFETCH(Kind, kind);
        const QString file = fileOf(kind);
        // The chat's writer thread is started after it, and so sees it too.
        SmallDisk disk(QFileInfo(file).absolutePath(), 256 * 1024);
        if (!disk.isActive())
            QSKIP(qPrintable(u"no small disk can be mounted here: "_s + disk.problem()));
        {
            const std::unique_ptr<Run> run = start(kind);
            run->make(1, u"f1"_s);
            run->flush();
            QCOMPARE(run->trouble().kind, HeldWork::Trouble::Kind::None);
            const QByteArray saved = TestSupport::bytesIn(file);
            QVERIFY(!saved.isEmpty());

            QVERIFY(disk.fill());
            run->make(2, u"f2"_s);
            run->flush();
            const HeldWork::Trouble trouble = run->trouble();
            QCOMPARE(trouble.kind, HeldWork::Trouble::Kind::InMemory);
            QCOMPARE(trouble.path, file);
            QCOMPARE(trouble.said(u"Kept beside %1 (%2)."_s, u"Not saved to %1 (%2)."_s, u"Unread %1 (%2)."_s),
                u"Not saved to %1 (the disk is full). Free space on that disk before you quit: all that is kept is "
                "then saved with the next change, or as you close the window."_s.arg(QDir::toNativeSeparators(file)));
            QCOMPARE(TestSupport::bytesIn(file), saved);
            QVERIFY(run->hasUnsavedChanges());
            QCOMPARE(run->seen(2), u"f2"_s);

            disk.makeRoom();
            run->flush();
            QCOMPARE(run->trouble().kind, HeldWork::Trouble::Kind::None);
            QVERIFY(!run->hasUnsavedChanges());
        }
        const std::unique_ptr<Run> next = start(kind);
        QCOMPARE(next->seen(1), u"f1"_s);
        QCOMPARE(next->seen(2), u"f2"_s);
    }

    // Work made while the held work cannot be read (and the file can) is on
    // disk at its write, so a kill right after loses none of it; it joins
    // after the held work, which is older. The take-in that follows, with a
    // change made right after it, may be killed after any of its steps: the
    // file's write, the first side file's removal, or none. Every later
    // start sees the same, each piece of work once, and nothing older over
    // newer.
    void workMadeWhileTheHeldWorkCannotBeReadSurvivesAKill_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("sideFilesLeft");
        for (const auto &[kind, name] : { std::pair { Kind::Translations, "translations" },
                 std::pair { Kind::Outlines, "outlines" }, std::pair { Kind::Chat, "chat" } }) {
            QTest::addRow("%s, killed after the file's write", name) << kind << 2;
            QTest::addRow("%s, killed after one side file went", name) << kind << 1;
            QTest::addRow("%s, take-in ended", name) << kind << 0;
        }
    }

    void workMadeWhileTheHeldWorkCannotBeReadSurvivesAKill()
    {
        QFETCH(Kind, kind);
        QFETCH(int, sideFilesLeft);
        const QString file = fileOf(kind);
        const QString held = HeldWork::pathOf(file);
        {
            const std::unique_ptr<Run> first = start(kind);
            first->make(1, u"f1"_s);
            first->make(2, u"f2"_s);
            first->flush();
        }
        holdWork(kind, file, { { 2, u"a2"_s }, { 3, u"a3"_s } });
        const QByteArray fileBytes = TestSupport::bytesIn(file);
        const QByteArray heldBytes = TestSupport::bytesIn(held);

        std::unique_ptr<Run> run;
        {
            const UnreadableFile locked(held, UnreadableFile::Cause::NoPermission);
            QVERIFY(locked.isActive());
            run = start(kind);
            QCOMPARE(run->seen(1), u"f1"_s);
            QCOMPARE(run->seen(2), u"f2"_s);
            QCOMPARE(run->trouble().kind, HeldWork::Trouble::Kind::HeldUnread);
            QCOMPARE(run->trouble().path, held);
            run->make(1, u"b1"_s);
            run->make(3, u"b3"_s);
            run->flush();
            QCOMPARE(run->trouble().kind, HeldWork::Trouble::Kind::HeldUnread);
            QVERIFY(!run->trouble().isOnlyInMemory());
            // Nothing for "Close anyway" to lose.
            QVERIFY(!run->hasUnsavedChanges());
        }
        kill(run, file);
        QCOMPARE(TestSupport::bytesIn(file), fileBytes);
        QCOMPARE(TestSupport::bytesIn(held), heldBytes);
        const Disk beforeTakeIn(file);
        QCOMPARE(beforeTakeIn.sideFiles().size(), 2);

        run = start(kind);
        QCOMPARE(run->seen(1), u"b1"_s);
        QCOMPARE(run->seen(2), u"a2"_s);
        QCOMPARE(run->seen(3), u"b3"_s);
        QCOMPARE(run->trouble().kind, HeldWork::Trouble::Kind::None);
        run->make(2, u"c2"_s);
        run->flush();
        QCOMPARE(Disk(file).sideFiles(), QStringList());
        {
            const Disk now(file);
            run.reset();
            now.restore();
            beforeTakeIn.restore(beforeTakeIn.sideFiles().mid(2 - sideFilesLeft));
        }

        for (int later = 0; later < 2; ++later) {
            run = start(kind);
            QCOMPARE(run->seen(1), u"b1"_s);
            QCOMPARE(run->seen(2), u"c2"_s);
            QCOMPARE(run->seen(3), u"b3"_s);
            run->flush();
            QCOMPARE(Disk(file).sideFiles(), QStringList());
            run.reset();
        }
    }

    // Side files join in the order they were written, whichever of them
    // could not be read meanwhile: work made while the first could not be
    // read goes after it (and later such work into the same side file), work
    // made while that one could not be read goes after both.
    void sideFilesJoinInTheOrderWritten_data() { addKinds("three side files"); }

    void sideFilesJoinInTheOrderWritten()
    {
        QFETCH(Kind, kind);
        const QString file = fileOf(kind);
        const QString held = HeldWork::pathOf(file);
        writeThenHold(kind, file, { { 1, u"a1"_s }, { 2, u"a2"_s }, { 3, u"a3"_s } });
        for (const auto &[key, value] : { std::pair { 2, u"b2"_s }, std::pair { 3, u"b3"_s } }) {
            // Two runs while the first side file cannot be read.
            std::unique_ptr<Run> run;
            {
                const UnreadableFile locked(held, UnreadableFile::Cause::NoPermission);
                QVERIFY(locked.isActive());
                run = start(kind);
                run->make(key, value);
                run->flush();
            }
            kill(run, file);
        }
        const QString heldName = QFileInfo(held).fileName();
        QCOMPARE(Disk(file).sideFiles(), (QStringList { heldName, heldName + "-2"_L1 }));
        {
            // One while the second cannot be read; the first shows.
            std::unique_ptr<Run> run;
            {
                const UnreadableFile locked(held + "-2"_L1, UnreadableFile::Cause::NoPermission);
                QVERIFY(locked.isActive());
                run = start(kind);
                QCOMPARE(run->seen(1), u"a1"_s);
                QCOMPARE(run->trouble().path, held + "-2"_L1);
                run->make(3, u"c3"_s);
                run->flush();
            }
            kill(run, file);
        }
        QCOMPARE(Disk(file).sideFiles().size(), 3);
        const Disk beforeTakeIn(file);

        for (int later = 0; later < 3; ++later) {
            std::unique_ptr<Run> run = start(kind);
            QCOMPARE(run->seen(1), u"a1"_s);
            QCOMPARE(run->seen(2), u"b2"_s);
            QCOMPARE(run->seen(3), u"c3"_s);
            run->flush();
            QCOMPARE(Disk(file).sideFiles(), QStringList());
            // The first time, killed before any side file went.
            if (later == 0) {
                kill(run, file);
                beforeTakeIn.restore(beforeTakeIn.sideFiles());
            }
        }
    }

    // A side file goes once the paper's file records its work, never while
    // only memory holds it: removed before the write that is to hold it, its
    // work would be lost to a kill or a failed write meanwhile (the paper's
    // file unreadable, a second change written beside it again).
    void sideFileGoesOnlyOnceTheFileHoldsIt_data()
    {
        QTest::addColumn<bool>("recordedByFile");
        QTest::addRow("taken in, not written yet") << false;
        QTest::addRow("recorded by the paper's file") << true;
    }

    void sideFileGoesOnlyOnceTheFileHoldsIt()
    {
        QFETCH(bool, recordedByFile);
        const QString file = fileOf(Kind::Translations);
        const QString held = HeldWork::pathOf(file);
        QJsonObject work = HeldWork::Ledger::heldStamp();
        work.insert("entries"_L1, QJsonArray());
        QVERIFY(AtomicJsonFile::write(held, work, "test"));
        const QList<HeldWork::Link> chain = HeldWork::readChain(file,
            [](const QString &path) { return AtomicJsonFile::readObject(path, "test", AtomicJsonFile::NoSizeLimit); });
        QCOMPARE(chain.size(), 1);
        QVERIFY(chain.first().read.isRead());

        HeldWork::Ledger ledger;
        if (recordedByFile) {
            HeldWork::Ledger writer;
            writer.takeIn(held, chain.first().read.object);
            ledger.readFile(writer.fileStamp());
        } else {
            ledger.takeIn(held, chain.first().read.object);
        }
        // Either way its work is not laid over again.
        QVERIFY(HeldWork::notTakenIn(chain, ledger, file, "test").isEmpty());
        QCOMPARE(QFile::exists(held), !recordedByFile);
        if (!recordedByFile) {
            ledger.fileWritten(file, "test");
            QVERIFY(!QFile::exists(held));
        }
    }

    // A side file left by the earlier version, which wrote no id: once the
    // file took it in, a kill before it went does not have it applied again
    // over the change made since.
    void sideFileOfTheEarlierVersionIsTakenInOnce_data() { addKinds("killed before the side file went"); }

    void sideFileOfTheEarlierVersionIsTakenInOnce()
    {
        QFETCH(Kind, kind);
        const QString file = fileOf(kind);
        const QString held = HeldWork::pathOf(file);
        writeThenHold(kind, file, { { 1, u"h1"_s }, { 2, u"h2"_s } });
        {
            QJsonObject earlier = QJsonDocument::fromJson(TestSupport::bytesIn(held)).object();
            QVERIFY(earlier.contains("heldId"_L1));
            earlier.remove("heldId"_L1);
            QFile rewritten(held);
            QVERIFY(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
            rewritten.write(QJsonDocument(earlier).toJson());
        }
        const Disk beforeTakeIn(file);

        std::unique_ptr<Run> run = start(kind);
        QCOMPARE(run->seen(1), u"h1"_s);
        run->make(1, u"n1"_s);
        run->flush();
        QVERIFY(!QFile::exists(held));
        kill(run, file);
        beforeTakeIn.restore(beforeTakeIn.sideFiles());
        QVERIFY(QFile::exists(held));

        for (int later = 0; later < 2; ++later) {
            run = start(kind);
            QCOMPARE(run->seen(1), u"n1"_s);
            QCOMPARE(run->seen(2), u"h2"_s);
            run->flush();
            QVERIFY(!QFile::exists(held));
            run.reset();
        }
    }

    // A kill at the rename that ends the take-in's write leaves the whole
    // new file under its temporary name beside the old file and the side
    // file. The next start removes that leftover, and only such leftovers,
    // before it takes the held work in again.
    void killAtTheTakeInsRenameLeavesNothingBehind_data() { addKinds("killed at the rename"); }

    void killAtTheTakeInsRenameLeavesNothingBehind()
    {
        QFETCH(Kind, kind);
        const QString file = fileOf(kind);
        const QString held = HeldWork::pathOf(file);
        writeThenHold(kind, file, { { 2, u"h2"_s } });
        const Disk beforeTakeIn(file);
        const QByteArray fileBytes = TestSupport::bytesIn(file);
        const QByteArray heldBytes = TestSupport::bytesIn(held);

        std::unique_ptr<Run> run = start(kind);
        QCOMPARE(run->seen(2), u"h2"_s);
        run->flush();
        QVERIFY(!QFile::exists(held));
        const QByteArray merged = TestSupport::bytesIn(file);
        run.reset();
        beforeTakeIn.restore();
        const QDir folder = QFileInfo(file).dir();
        const auto lay = [](const QString &path, const QByteArray &bytes) {
            QFile leftover(path);
            return leftover.open(QIODevice::WriteOnly) && leftover.write(bytes) == bytes.size();
        };
        // What the kill left: the new file, and a side file cut short earlier.
        const QStringList leftovers { file + ".QzXwVu"_L1, held + ".KpLmNo"_L1 }; // in name order
        QVERIFY(lay(leftovers.at(0), merged));
        QVERIFY(lay(leftovers.at(1), heldBytes.left(10)));
        // Not the program's temporaries: kept.
        const QStringList others { file + ".Qz1wVu"_L1, file + ".QzXwVuA"_L1, file + ".bak"_L1,
            file + ".20261216-235959-123.corrupt"_L1, folder.filePath(PaperA + ".pdf.QzXwVu"_L1),
            folder.filePath(u"notes.json.QzXwVu"_s), folder.filePath(u"notes.txt"_s) };
        for (const QString &other : others)
            QVERIFY(lay(other, "mine"));

        QStringList removed = AtomicJsonFile::removeLeftoverTemporaries(QDateTime::currentDateTimeUtc());
        removed.sort();
        QCOMPARE(removed, leftovers);
        QCOMPARE(TestSupport::bytesIn(file), fileBytes);
        QCOMPARE(TestSupport::bytesIn(held), heldBytes);
        for (const QString &other : others)
            QCOMPARE(TestSupport::bytesIn(other), QByteArray("mine"));

        run = start(kind);
        QCOMPARE(run->seen(1), u"f1"_s);
        QCOMPARE(run->seen(2), u"h2"_s);
        run->flush();
        run.reset();
        QVERIFY(!QFile::exists(held));
        QStringList expected { QFileInfo(file).fileName() };
        for (const QString &other : others)
            expected << QFileInfo(other).fileName();
        expected.sort();
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }
};

QTEST_GUILESS_MAIN(TestHeldWork)
#include "tst_heldwork.moc"
