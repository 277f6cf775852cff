#include "core/paperid.h"
#include "core/settings.h"
#include "grobidanswers.h"
#include "library/setasideedits.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "paper/blockcache.h"
#include "paper/blocklistmodel.h"
#include "paper/structureservice.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/shortsha256.h"
#include "reading/translationcache.h"
#include "reading/translationprompt.h"
#include "reading/translationservice.h"
#include "sharing/papersyncservice.h"
#include "sharing/payloadcodec.h"
#include "sharingfixture.h"
#include "sharingprogram.h"
#include "tasks/taskmanager.h"
#include "unreadablefile.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString Ann = u"ann@example.org"_s;
const QString Bob = u"bob@example.org"_s;

// One member's machine: the library, file and import services over a store
// file of its own, with paper sharing on top, all talking to one server.
struct Member
{
    Member(const QString &serverUrl, const QString &dbPath)
        : program(serverUrl, dbPath)
    {
        settings = std::make_unique<Settings>();
        // The language the members' translations here are made in: a shared
        // one shows only to a reader who reads in it.
        settings->setTargetLang(u"de"_s);
        translation = std::make_unique<TranslationService>(settings.get(), program.paper.get());
        paperSync = std::make_unique<PaperSyncService>(program.db.get(), program.projects.get(), program.sync.get(),
            program.auth.get(), program.paper.get(), translation.get(), settings.get());
        modelTester = std::make_unique<QAbstractItemModelTester>(
            program.libraryModel.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~Member()
    {
        modelTester.reset();
        paperSync.reset();
        translation.reset();
        settings.reset();
    }

    bool signIn(BrowserStandIn &browser, const QString &email)
    {
        program.auth->startCasLogin();
        browser.signInAs(email);
        return QTest::qWaitFor(
            [&] { return program.auth->isAuthenticated() && !program.auth->userId().isEmpty(); }, TestWaits::SlowMs);
    }
    bool open(const QString &path)
    {
        return openPaperAndWait(program.paper.get(), QUrl::fromLocalFile(path)) && !program.paper->paperId().isEmpty();
    }
    QString project() const { return program.projects->currentId(); }
    BlockCache *blocks() const { return program.paper->cache(); }
    TranslationCache *translations() const { return translation->cache(); }
    bool idle() const { return !program.sync->isSyncing() && program.db->dirtyCount(project()) == 0; }
    QString userId() const { return program.auth->userId(); }
    QString title(const QString &itemId) const
    {
        return program.libraryModel->itemFields(itemId).value(u"title"_s).toString();
    }
    // The title the list shows for the item, as the screen reads it.
    QString listedTitle(const QString &itemId) const
    {
        LibraryModel *list = program.libraryModel.get();
        for (int row = 0; row < list->rowCount(); ++row) {
            const QModelIndex index = list->index(row, 0);
            if (index.data(LibraryModel::ItemIdRole).toString() == itemId)
                return index.data(LibraryModel::TitleRole).toString();
        }
        return {};
    }

    SharingProgram program;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TranslationService> translation;
    std::unique_ptr<PaperSyncService> paperSync;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

// GROBID for one machine: a stand-in that holds its answer until the
// test lets it go, and the segmentation service with a task queue of its
// own, started as a paper split on opening asks for it.
struct Segmentation
{
    explicit Segmentation(Member &member)
        : tasks(member.settings.get())
        , service(member.settings.get(), member.program.paper.get())
    {
        server.listen();
        server.hold();
        server.addResponse("POST", GrobidAnswers::endpoint(),
            LoopbackHttpServer::Response::whole(200, GrobidAnswers::teiAnswer(3), "application/xml"));
        member.settings->setGrobidEnabled(true);
        member.settings->setGrobidUrl(server.url().toString());
        service.setTasks(&tasks);
    }
    // The answer comes now, to whatever request still waits for it.
    void answer() { server.release(); }
    const TaskRecord &task() const { return tasks.model()->record(0); }

    LoopbackHttpServer server;
    TaskManager tasks;
    StructureService service;
};

BlockList segmentation(int count)
{
    BlockList list;
    for (int i = 1; i <= count; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.text = u"Paragraph %1: sleep spindles and the consolidation of declarative memory."_s.arg(i);
        list.append(b);
    }
    return list;
}

QStringList textsOf(const BlockList &blocks)
{
    QStringList texts;
    for (const Block &b : blocks)
        texts << b.text;
    return texts;
}

void forgetPaperCaches()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/cache"_s).removeRecursively();
}

// The paper's file as an earlier version left it: the split, naming no account.
bool writeEarlierVersionsSplit(const QString &paperId, const BlockList &split)
{
    QFile out(BlockCache().directory() + u'/' + paperId + u".json"_s);
    return out.open(QIODevice::WriteOnly)
        && out.write(QJsonDocument(
               QJsonObject { { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(split) } })
                         .toJson(QJsonDocument::Compact))
        > 0;
}

// A pull's first transaction that wrote something stays open until the
// test lets a write of the window's meet it, and then until that write
// waits for the lock. Whatever fails, the worker is let go before what it
// reads is gone.
class PullHeldOpen
{
public:
    explicit PullHeldOpen(LibraryDb *db)
        : m_db(db)
    {
        db->setPullBeforeCommit([this] {
            if (!m_armed.exchange(false))
                return;
            m_holding = true;
            QDeadlineTimer deadline(TestWaits::SlowMs);
            while (!m_writing && !m_giveUp && !deadline.hasExpired())
                QThread::usleep(100);
            const quint64 before = m_db->windowLockTries();
            while (m_db->windowLockTries() == before && !m_giveUp && !deadline.hasExpired())
                QThread::usleep(100);
            m_metTheWrite = m_db->windowLockTries() != before;
            m_released = true;
        });
    }
    ~PullHeldOpen()
    {
        m_giveUp = true;
        QDeadlineTimer deadline(TestWaits::SlowMs);
        while (m_holding && !m_released && !deadline.hasExpired())
            QThread::msleep(1);
        m_db->setPullBeforeCommit({});
    }
    bool isHolding() const { return m_holding; }
    // The window's next write is the one the pull waits for.
    void letAWriteMeetIt() { m_writing = true; }
    bool isReleased() const { return m_released; }
    bool metTheWrite() const { return m_metTheWrite; }

private:
    LibraryDb *m_db;
    std::atomic<bool> m_armed { true };
    std::atomic<bool> m_holding { false };
    std::atomic<bool> m_writing { false };
    std::atomic<bool> m_giveUp { false };
    std::atomic<bool> m_released { false };
    std::atomic<bool> m_metTheWrite { false };
};

} // namespace

// Two members, two machines, one account server: what one member does with a
// paper or the library reaches the other through the real object sync and
// its change notices.
class TestSharingEndToEnd : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Member> m_ann;
    std::unique_ptr<Member> m_bob;

    QString writePdf(const QString &path, const QString &title)
    {
        return PdfFixtures::writeTextPdf(
                   path, { { { 72, 100, 14, title }, { 72, 140, 10, u"Abstract. We study %1."_s.arg(title) } } })
            ? path
            : QString();
    }

    // An item of Ann's that both members hold, settled on the server.
    QString sharedItem(const QString &title)
    {
        const QString id = m_ann->program.libraryModel->addPaper(title, u"paper-"_s + title, QString());
        // Bob pulls it himself: a change notice that comes while he syncs
        // starts nothing.
        if (!m_ann->program.syncOnce() || !m_bob->program.syncOnce()
            || !QTest::qWaitFor([&] { return m_bob->listedTitle(id) == title && m_ann->idle(); }, TestWaits::SlowMs))
            return {};
        return id;
    }
    QJsonObject serverData(const QString &id) const
    {
        return m_server->storedObject(m_ann->project(), id).value("data"_L1).toObject();
    }
    // A member's own object of a paper's work in a group, written from
    // another machine of theirs: on the server only. Answers its data.
    QJsonObject seedWork(const QString &group, const QString &userId, const QString &email, const QString &paperId,
        const QString &kind, const QJsonObject &payload, int n, const QString &updatedAt = u"2026-01-01T10:00:00Z"_s)
    {
        const QJsonObject data { { u"paperId"_s, paperId }, { u"kind"_s, kind }, { u"author"_s, userId },
            { u"authorEmail"_s, email }, { u"codec"_s, u"zlib-b64"_s }, { u"n"_s, n },
            { u"payload"_s, encodePayload(payload) }, { u"updatedAt"_s, updatedAt } };
        m_server->seedObjects(group,
            { QJsonObject { { u"id"_s, PaperSyncService::paperDataId(group, paperId, kind, userId) },
                { u"type"_s, u"paper_data"_s }, { u"data"_s, data }, { u"updatedAt"_s, data.value("updatedAt"_L1) } } },
            1, userId);
        return data;
    }
    // A reader's split of a paper, shared in a group from another machine of
    // theirs: on the server only. Answers the object's data.
    QJsonObject seedSplit(const QString &group, const QString &userId, const QString &email, const QString &paperId,
        const BlockList &split, const QString &updatedAt = u"2026-01-01T10:00:00Z"_s)
    {
        return seedWork(group, userId, email, paperId, u"blocks"_s,
            { { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(split) } }, int(split.size()),
            updatedAt);
    }
    QJsonObject seedAnnsSplit(
        const QString &paperId, const BlockList &split, const QString &updatedAt = u"2026-01-01T10:00:00Z"_s)
    {
        return seedSplit(m_ann->project(), m_ann->userId(), Ann, paperId, split, updatedAt);
    }
    // The lab computer's account changes: the one signed in leaves, the
    // other signs in and opens the group given, with the paper open or not.
    bool switchAccount(Member &lab, const QString &email, const QString &group)
    {
        lab.program.auth->logout();
        if (!QTest::qWaitFor([&] { return !lab.program.auth->isAuthenticated(); }, TestWaits::SlowMs)
            || !lab.signIn(*m_browser, email))
            return false;
        const auto listed = [&] {
            const QVariantList projects = lab.program.projects->list();
            return std::any_of(projects.cbegin(), projects.cend(),
                [&](const QVariant &project) { return project.toMap().value(u"id"_s).toString() == group; });
        };
        if (!QTest::qWaitFor(listed, TestWaits::SlowMs))
            return false;
        lab.program.projects->selectProject(group);
        lab.program.sync->syncNow();
        return QTest::qWaitFor([&] { return lab.project() == group && lab.idle(); }, TestWaits::SlowMs);
    }
    // Shares what waits and syncs until nothing is left to push.
    static bool shareAndSync(Member &member)
    {
        member.paperSync->flushPendingShares();
        member.program.sync->syncNow();
        return QTest::qWaitFor([&] { return member.idle(); }, TestWaits::SlowMs);
    }
    // A machine that was never signed in: nothing of the sessions on this
    // test machine is resumed there.
    std::unique_ptr<Member> newMachine(const QString &dbName)
    {
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        return std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(dbName));
    }
    // The group is current on the machine, and it holds the group's objects.
    bool inTheGroup(Member &member)
    {
        const QString group = m_ann->project();
        if (!QTest::qWaitFor([&] { return !member.program.projects->list().isEmpty(); }, TestWaits::SlowMs))
            return false;
        member.program.projects->selectProject(group);
        member.program.sync->syncNow();
        return member.project() == group && QTest::qWaitFor([&] { return member.idle(); }, TestWaits::SlowMs);
    }
    // GROBID's answer comes and is refused, saying `error`: the split shown
    // stays, in the paper's file too, and what the machine had to share
    // is out. The paper was sent to GROBID once.
    // said: the task's error where the answer failed, else the line it ended
    // with where the paragraphs shown stood.
    static void answerIsRefused(Segmentation &grobid, Member &member, const QString &said, const BlockList &stays)
    {
        grobid.answer();
        QTRY_VERIFY_WITH_TIMEOUT(!Tasks::isActive(grobid.task().state), TestWaits::SlowMs);
        const TaskRecord &task = grobid.task();
        QCOMPARE(task.state == Tasks::State::Failed ? task.error : task.note, said);
        QCOMPARE(textsOf(member.program.paper->blocks()->blocks()), textsOf(stays));
        QCOMPARE(textsOf(member.blocks()->blocks()), textsOf(stays));
        QCOMPARE(grobid.server.requestCount(), 1);
        member.paperSync->flushPendingShares();
        member.program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(member.idle(), TestWaits::SlowMs);
    }
    // The reader's own split object of the paper in the group, as a store holds it.
    static QJsonObject ownSplit(const Member &member, const QString &paperId, const QString &userId)
    {
        const QString group = member.project();
        SyncObject object;
        member.program.db->getObject(group, PaperSyncService::paperDataId(group, paperId, u"blocks"_s, userId), object);
        return object.data;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // A case whose set-up failed was not cleaned up after.
        cleanup();
        resetSharingState();
        forgetPaperCaches();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());

        m_ann = std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(u"ann.db"_s));
        QVERIFY(m_ann->program.signInWithProject(*m_browser, Ann, u"Reading group"_s));
        m_ann->program.projects->addMember(Bob, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.projects->members().size(), 2, TestWaits::SlowMs);

        // Bob's is another machine: no session of Ann's to resume there.
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        m_bob = std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(u"bob.db"_s));
        QVERIFY(m_bob->signIn(*m_browser, Bob));
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.projects->list().isEmpty(), TestWaits::SlowMs);
        m_bob->program.projects->selectProject(m_ann->project());
        QCOMPARE(m_bob->project(), m_ann->project());
        // Both hear of the project's changes before a case makes any, and
        // the cycles that subscribing starts are over.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->subscriberCount(m_ann->project()), 2, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle() && m_bob->idle(), TestWaits::SlowMs);
    }
    void cleanup()
    {
        m_bob.reset();
        m_ann.reset();
        m_browser.reset();
        m_server.reset();
        m_dir.reset();
        MemorySecretStore::uninstall();
    }

    // Bob has the paper open with nothing of his own when Ann segments and
    // translates it; her push's change notice brings both to his reader.
    void segmentationAndTranslationsReachTheOtherMember()
    {
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(m_bob->open(pdf));
        QCOMPARE(m_bob->program.paper->blockCount(), 0);
        QStringList notices;
        connect(m_bob->paperSync.get(), &PaperSyncService::noticeChanged, this,
            [&] { notices << m_bob->paperSync->notice(); });

        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));
        QCOMPARE(m_ann->program.paper->paperId(), m_bob->program.paper->paperId());
        const BlockList split = segmentation(5);
        m_ann->blocks()->setBlocks(split);
        m_ann->blocks()->flush();
        for (int i = 0; i < 3; ++i)
            m_ann->translations()->put(
                split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s, u"Absatz %1"_s.arg(i + 1));
        m_ann->translations()->flush();

        QTRY_COMPARE_WITH_TIMEOUT(m_bob->program.paper->blockCount(), 5, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            notices.contains(u"Picked up 3 translated paragraphs already done in this project."_s), TestWaits::SlowMs);
        QVERIFY2(
            notices.contains(u"Using 5 paragraphs segmented by ann@example.org."_s), qPrintable(notices.join('|')));
        QCOMPARE(m_bob->paperSync->blocksOrigin(), m_ann->program.auth->userId());
        QCOMPARE(m_bob->paperSync->blocksOriginLabel(), Ann);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_bob->translations()->lookup(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s),
                u"Absatz %1"_s.arg(i + 1));
            QCOMPARE(m_bob->translations()->contributorOf(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s), Ann);
        }
        // Both objects went through the server, stamped with Ann as writer.
        const QString project = m_ann->project();
        const QString paperId = m_ann->program.paper->paperId();
        for (const QString &kind : { u"blocks"_s, u"translations"_s }) {
            const QJsonObject stored = m_server->storedObject(
                project, PaperSyncService::paperDataId(project, paperId, kind, m_ann->program.auth->userId()));
            QCOMPARE(stored.value("type"_L1).toString(), u"paper_data"_s);
            QCOMPARE(stored.value("updatedBy"_L1).toString(), m_ann->program.auth->userId());
        }
        // Another member's split is not Bob's to share back.
        m_bob->paperSync->flushPendingShares();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->idle(), TestWaits::SlowMs);
        QCOMPARE(m_bob->program.objects(u"paper_data"_s).size(), 2);
    }

    // A split and translations made while their reader could not share go
    // out once sharing becomes possible, however it does, with the paper
    // open all along and not opened again: the other member, who had the
    // paper open with nothing of their own, reads both. Where the target
    // project already holds the sharer's own translations from another
    // machine, they are taken in first: the object there ends with both
    // machines' paragraphs, and this machine holds the other's.
    void workHeldBackGoesOutWhenSharingOpens_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("elsewhere"); // paragraphs 3-4 translated on another machine are in the target
        const QList<QPair<const char *, QString>> ways { { "signed in", u"sign in"_s },
            { "signed in, project created, paper added", u"create project"_s },
            { "made an editor while the paper is open", u"role raised"_s }, { "sharing turned on", u"sharing on"_s },
            { "switched to a project she may write to", u"switch"_s } };
        for (const auto &[name, way] : ways) {
            QTest::newRow(name) << way << false;
            QTest::addRow("%s, own work from another machine there", name) << way << true;
        }
        // The other machine's work is on the server only: her share is
        // written before this machine takes the project's copy in, and the
        // two meet at the push.
        QTest::newRow("switched, the project's answer comes after the interval, own work from another machine there")
            << u"switch, late answer"_s << true;
        QTest::newRow("switched while offline, back later, own work from another machine there")
            << u"switch, offline"_s << true;
        // Bob, on this same computer, took Ann's work from her other machine
        // into the paper's translation cache before she opened the paper:
        // there it is another member's, until her own object is taken in.
        QTest::newRow("sharing turned on, own work from another machine taken in by another account here first")
            << u"sharing on, taken in here"_s << true;
    }
    void workHeldBackGoesOutWhenSharingOpens()
    {
        QFETCH(QString, way);
        QFETCH(bool, elsewhere);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"held.pdf"_s), u"Held back"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const BlockList split = segmentation(5);
        // Translated here while sharing is not possible; the other machine
        // translated the next two.
        const int here = elsewhere ? 2 : 3;
        const int translated = elsewhere ? 4 : 3;
        QString elsewhereId;
        const auto seedFromAnotherMachine = [&](const QString &project, const QString &userId, const QString &email) {
            elsewhereId = PaperSyncService::paperDataId(project, paperId, u"translations"_s, userId);
            QJsonArray entries;
            for (int i = here; i < translated; ++i)
                entries.append(QJsonObject { { u"blockId"_s, split[i].id }, { u"src"_s, shortSha256(split[i].text) },
                    { u"model"_s, u"tm"_s }, { u"prompt"_s, u"p1"_s }, { u"lang"_s, u"de"_s },
                    { u"text"_s, u"Absatz %1"_s.arg(i + 1) } });
            const QJsonObject data { { u"paperId"_s, paperId }, { u"kind"_s, u"translations"_s },
                { u"author"_s, userId }, { u"authorEmail"_s, email }, { u"codec"_s, u"zlib-b64"_s },
                { u"n"_s, entries.size() },
                { u"payload"_s, encodePayload({ { u"paperId"_s, paperId }, { u"entries"_s, entries } }) },
                { u"updatedAt"_s, u"2026-01-01T10:00:00Z"_s } };
            // Shared there before this machine's work: its copy is the older.
            m_server->seedObjects(project,
                { QJsonObject { { u"id"_s, elsewhereId }, { u"type"_s, u"paper_data"_s }, { u"data"_s, data },
                    { u"updatedAt"_s, data.value("updatedAt"_L1) } } },
                1, userId);
        };
        // The machine has pulled the project, and holds the other machine's work.
        const auto pulledFromAnotherMachine = [&](Member &member, const QString &project) {
            member.program.sync->syncNow();
            SyncObject object;
            return QTest::qWaitFor(
                [&] { return member.idle() && member.program.db->getObject(project, elsewhereId, object); },
                TestWaits::SlowMs);
        };
        // A machine that was never signed in: nothing of the session on this
        // test machine is resumed there, and its engine knows no push limit yet.
        const auto signedOutMachine = [&](const QString &dbName) {
            m_vault->secrets.clear();
            QSettings().remove(u"server/sessionActive"_s);
            return std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(dbName));
        };
        std::unique_ptr<Member> dee;
        Member *sharer = m_ann.get();
        Member *reader = m_bob.get();
        QString other; // the project Ann only reads, for the switch
        if (way == "sign in"_L1) {
            m_ann = signedOutMachine(u"ann-laptop.db"_s);
            sharer = m_ann.get();
            // On the server only: the first pull after signing in brings it.
            if (elsewhere)
                seedFromAnotherMachine(group, annId, Ann);
        } else if (way == "create project"_L1) {
            dee = signedOutMachine(u"dee.db"_s);
            sharer = dee.get();
        } else if (way == "role raised"_L1) {
            if (elsewhere) {
                seedFromAnotherMachine(group, bobId, Bob);
                QVERIFY(pulledFromAnotherMachine(*m_bob, group));
            }
            m_ann->program.projects->updateMemberRole(bobId, u"viewer"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_server->roleOf(group, bobId), u"viewer"_s, TestWaits::SlowMs);
            m_bob->program.projects->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.projects->canWrite(), TestWaits::SlowMs);
            sharer = m_bob.get();
            reader = m_ann.get();
        } else if (way.startsWith("sharing on"_L1)) {
            if (elsewhere) {
                seedFromAnotherMachine(group, annId, Ann);
                QVERIFY(pulledFromAnotherMachine(*m_ann, group));
                if (way != "sharing on"_L1)
                    QVERIFY(pulledFromAnotherMachine(*m_bob, group));
            }
            m_ann->settings->setSharePaperData(false);
        } else {
            // In this machine's store of the project switched back to, not
            // read again by the switch.
            if (elsewhere && way == "switch"_L1) {
                seedFromAnotherMachine(group, annId, Ann);
                QVERIFY(pulledFromAnotherMachine(*m_ann, group));
            }
            other = SharingFixture::createProject(*m_server, bobId, { { Ann, u"viewer"_s } });
            QVERIFY(!other.isEmpty());
            m_ann->program.projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.projects->list().size(), 2, TestWaits::SlowMs);
            m_ann->program.projects->selectProject(other);
            QCOMPARE(m_ann->project(), other);
            // Shared by the other machine while this one reads the other
            // project: it reaches the server only, once no cycle of the
            // group is left running here.
            if (elsewhere && way != "switch"_L1) {
                QTRY_VERIFY_WITH_TIMEOUT(!m_ann->program.sync->isSyncing(), TestWaits::SlowMs);
                seedFromAnotherMachine(group, annId, Ann);
            }
        }
        QVERIFY(!sharer->paperSync->isSharing());
        sharer->paperSync->setShareIntervalMs(200);

        // The reader opens the paper first: both run on this one machine, and
        // must not find the sharer's split in the local paper cache.
        QVERIFY(reader->open(pdf));
        QCOMPARE(reader->program.paper->blockCount(), 0);
        QVERIFY(sharer->open(pdf));
        QCOMPARE(sharer->program.paper->paperId(), paperId);
        sharer->blocks()->setBlocks(split);
        sharer->blocks()->flush();
        for (int i = 0; i < here; ++i)
            sharer->translations()->put(
                split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s, u"Absatz %1"_s.arg(i + 1));
        sharer->translations()->flush();
        // Nothing written anywhere: the other machine's object, where this
        // one holds it, is as it came.
        const auto nothingWritten = [&](const QString &project) {
            QList<SyncObject> written = sharer->program.db->objectsOfType(project, u"paper_data"_s, true);
            written.removeIf([&](const SyncObject &o) {
                return o.id == elsewhereId && !sharer->program.db->isDirty(project, o.id);
            });
            return written.isEmpty();
        };
        QVERIFY(nothingWritten(sharer->project()));
        QVERIFY(nothingWritten(group));

        QString target = group;
        if (way == "sign in"_L1) {
            QVERIFY(sharer->signIn(*m_browser, Ann));
        } else if (way == "create project"_L1) {
            // The server names no push limit at first: the other machine's
            // work reaches the new project, and this machine, while sharing
            // is not possible yet.
            if (elsewhere)
                m_server->setAdvertisedPushLimitBytes(0);
            QVERIFY(sharer->program.signInWithProject(*m_browser, u"dee@example.org"_s, u"Dee's reading"_s));
            target = sharer->project();
            if (elsewhere) {
                seedFromAnotherMachine(target, sharer->userId(), u"dee@example.org"_s);
                QVERIFY(pulledFromAnotherMachine(*sharer, target));
                QVERIFY(!sharer->paperSync->isSharing());
                m_server->setAdvertisedPushLimitBytes(4 * 1024 * 1024);
            }
            sharer->program.projects->addMember(Bob, u"editor"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_server->roleOf(target, bobId), u"editor"_s, TestWaits::SlowMs);
            QVERIFY(!sharer->program.libraryModel->addPaper(u"Held back"_s, paperId, pdf).isEmpty());
            m_bob->program.projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(m_bob->program.projects->list().size(), 2, TestWaits::SlowMs);
            m_bob->program.projects->selectProject(target);
            QCOMPARE(m_bob->project(), target);
        } else if (way == "role raised"_L1) {
            // Seen by Bob at his next reading of the project list.
            m_bob->program.projects->setListRefreshMs(200);
            m_ann->program.projects->updateMemberRole(bobId, u"editor"_s);
        } else if (way.startsWith("sharing on"_L1)) {
            m_ann->settings->setSharePaperData(true);
        } else if (way == "switch"_L1) {
            m_ann->program.projects->selectProject(group);
        } else {
            // The pull the switch starts answers after the share interval
            // has run out (both timers run on this thread, the shorter
            // first), or is refused outright.
            const QString token = sharer->program.api->token();
            if (way == "switch, late answer"_L1)
                m_server->setSyncAnswerDelayMs(2000);
            else
                m_server->setSyncRefusedFor(token, true);
            m_ann->program.projects->selectProject(group);
            SyncObject mine;
            QTRY_VERIFY_WITH_TIMEOUT(sharer->program.db->getObject(group, elsewhereId, mine), TestWaits::SlowMs);
            m_server->setSyncAnswerDelayMs(0);
            if (way == "switch, offline"_L1) {
                // Her work waits on this machine, written before the
                // project's copy could be taken in.
                QVERIFY(sharer->program.db->isDirty(group, elsewhereId));
                QCOMPARE(mine.data.value("n"_L1).toInt(), here);
                QTRY_VERIFY_WITH_TIMEOUT(!sharer->program.sync->isSyncing(), TestWaits::SlowMs);
                m_server->setSyncRefusedFor(token, false);
                sharer->program.sync->syncNow();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(sharer->paperSync->isSharing(), TestWaits::SlowMs);

        QTRY_COMPARE_WITH_TIMEOUT(reader->program.paper->blockCount(), 5, TestWaits::SlowMs);
        QCOMPARE(reader->paperSync->blocksOrigin(), sharer->userId());
        for (int i = 0; i < translated; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(
                reader->translations()->lookup(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s),
                u"Absatz %1"_s.arg(i + 1), TestWaits::SlowMs);
        }
        for (const QString &kind : { u"blocks"_s, u"translations"_s }) {
            const auto stored = [&] {
                return m_server
                    ->storedObject(target, PaperSyncService::paperDataId(target, paperId, kind, sharer->userId()))
                    .value("data"_L1)
                    .toObject()
                    .value("n"_L1)
                    .toInt();
            };
            QTRY_COMPARE_WITH_TIMEOUT(stored(), kind == "blocks"_L1 ? 5 : translated, TestWaits::SlowMs);
        }
        // This machine took in what the other one had made.
        for (int i = 0; i < translated; ++i) {
            QCOMPARE(sharer->translations()->lookup(split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s),
                u"Absatz %1"_s.arg(i + 1));
        }
        // Nothing of it went to the project she only reads.
        if (!other.isEmpty())
            QVERIFY(sharer->program.db->objectsOfType(other, u"paper_data"_s, true).isEmpty());
        // Nothing was lost, so nothing is listed.
        QVERIFY(sharer->program.db->setAsideEntries(target).isEmpty());
    }

    // Ann reads on a new machine whose copy of the paper's translations
    // cannot be read, which she is told as the paper opens: her translations
    // come from the project, and Bob's too. Hers are her own, whether the
    // sign-in named her account at once or only after the project's work had
    // arrived; only Bob's carry his name, and the notice tells her own
    // restored from what the project adds, without claiming hers came from
    // another machine: this one's copy could not be read.
    void ownTranslationsFromTheProjectAreNotAnotherMembers_data()
    {
        QTest::addColumn<bool>("namedLate");
        QTest::newRow("account named at sign-in") << false;
        QTest::newRow("account named after the project's work came") << true;
    }
    void ownTranslationsFromTheProjectAreNotAnotherMembers()
    {
        QFETCH(bool, namedLate);
        const QString pdf = writePdf(m_dir->filePath(u"own.pdf"_s), u"Own work"_s);
        QVERIFY(!pdf.isEmpty());
        const QString group = m_ann->project();
        const QString paperId = paperIdForFile(pdf);
        const BlockList split = segmentation(5);
        const QString model = m_ann->settings->translationModelInUse();
        const QString prompt = shortSha256(TranslationPrompt::effective(QString(), u"de"_s));
        // Ann's other machine translated the first three paragraphs, Bob the
        // last two, earlier.
        const auto share = [&](const QString &userId, const QString &email, int from, int to, const QString &at) {
            QJsonArray entries;
            for (int i = from; i < to; ++i)
                entries.append(QJsonObject { { u"blockId"_s, split[i].id }, { u"src"_s, shortSha256(split[i].text) },
                    { u"model"_s, model }, { u"prompt"_s, prompt }, { u"lang"_s, u"de"_s },
                    { u"text"_s, u"Absatz %1"_s.arg(i + 1) } });
            const QJsonObject data { { u"paperId"_s, paperId }, { u"kind"_s, u"translations"_s },
                { u"author"_s, userId }, { u"authorEmail"_s, email }, { u"codec"_s, u"zlib-b64"_s },
                { u"n"_s, entries.size() },
                { u"payload"_s, encodePayload({ { u"paperId"_s, paperId }, { u"entries"_s, entries } }) },
                { u"updatedAt"_s, at } };
            m_server->seedObjects(group,
                { QJsonObject { { u"id"_s, PaperSyncService::paperDataId(group, paperId, u"translations"_s, userId) },
                    { u"type"_s, u"paper_data"_s }, { u"data"_s, data },
                    { u"updatedAt"_s, data.value("updatedAt"_L1) } } },
                1, userId);
        };
        share(m_ann->userId(), Ann, 0, 3, u"2026-01-01T10:00:00Z"_s);
        share(m_bob->userId(), Bob, 3, 5, u"2026-01-01T09:00:00Z"_s);

        // A new machine of hers, never signed in, holding her split of the
        // paper and a copy of its translations that cannot be read.
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        m_ann = std::make_unique<Member>(m_server->baseUrl(), m_dir->filePath(u"ann-laptop.db"_s));
        {
            BlockCache cache;
            cache.switchTo(paperId);
            cache.setBlocks(split);
            cache.flush();
        }
        const QString file = m_ann->translations()->pathOf(paperId);
        {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::WriteOnly));
            saved.write(QJsonDocument(QJsonObject { { u"paperId"_s, paperId }, { u"entries"_s, QJsonArray() } })
                            .toJson(QJsonDocument::Compact));
        }
        const UnreadableFile unreadable(file, UnreadableFile::Cause::NoPermission);
        QVERIFY(unreadable.isActive());
        QVERIFY(m_ann->open(pdf));
        QCOMPARE(m_ann->program.paper->blockCount(), 5);
        const QString told = u"The saved translations of this paper could not be read from %1 (Permission denied). "
                             u"They are left as they are; translations made now are kept beside that file and join "
                             u"it once the file can be read again."_s.arg(QDir::toNativeSeparators(file));
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->translation->notice(), told, TestWaits::SlowMs);
        QCOMPARE(m_ann->translation->doneCount(), 0);

        TranslationService *translation = m_ann->translation.get();
        BlockListModel *rows = m_ann->program.paper->blocks();
        const int originRole = rows->roleNames().key("translationOrigin");
        const int unattributedRole = rows->roleNames().key("translationUnattributed");
        if (namedLate) {
            // The project and its work arrive while the server does not yet
            // say whose session it is: the project's newest translations are
            // shown, credited to nobody, her own too.
            m_server->setMeRefused(true);
            m_ann->program.auth->startCasLogin();
            m_browser->signInAs(Ann);
            const auto arrived = [&] {
                return !m_ann->project().isEmpty() && !m_ann->program.sync->isSyncing()
                    && m_ann->program.db->paperDataIndex(group, paperId, u"translations"_s).size() == 2;
            };
            QTRY_VERIFY_WITH_TIMEOUT(arrived(), TestWaits::SlowMs);
            QVERIFY(m_ann->userId().isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(translation->doneCount(), 3, TestWaits::SlowMs);
            for (int i = 0; i < 5; ++i) {
                const QModelIndex index = rows->index(i, 0);
                QCOMPARE(index.data(unattributedRole).toBool(), i < 3);
                QCOMPARE(index.data(originRole).toString(), i < 3 ? u"shared in this project"_s : QString());
            }
            QCOMPARE(m_ann->paperSync->notice(), u"Picked up 3 translated paragraphs already done in this project."_s);
            // Named at last, as a renewed session names it.
            m_server->setMeRefused(false);
            m_ann->program.auth->refresh({});
        } else {
            QVERIFY(m_ann->signIn(*m_browser, Ann));
        }
        QTRY_COMPARE_WITH_TIMEOUT(translation->doneCount(), 5, TestWaits::SlowMs);

        for (int i = 0; i < 5; ++i) {
            const QModelIndex index = rows->index(i, 0);
            QCOMPARE(index.data(rows->roleNames().key("translation")).toString(), u"Absatz %1"_s.arg(i + 1));
            QCOMPARE(index.data(originRole).toString(), i < 3 ? QString() : Bob);
            QVERIFY(!index.data(unattributedRole).toBool());
        }
        QCOMPARE(m_ann->paperSync->notice(),
            u"Restored 3 translated paragraphs you shared in this project.\nPicked up 2 translated paragraphs "
            u"already done in this project."_s);
        // The word about the unread file stays beside them.
        QCOMPARE(translation->notice(), told);
    }

    // Ann's mended split of a paper (5 paragraphs) is in the group. On her
    // laptop the account is named late, and segmenting on open is on: she
    // opens the paper before it is named. The pane shows the project's split
    // at once, credited to nobody where the account is not known yet, and her
    // own once it is; nothing is segmented over it, and the group keeps her
    // 5 paragraphs on the server and in both her stores.
    void ownSplitSurvivesALateAccount_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("offline start, the session's account stored with it") << u"offline"_s;
        QTest::newRow("offline start, a session stored by an older version") << u"offline, unnamed"_s;
        QTest::newRow("browser sign-in whose account the server names late") << u"named late"_s;
    }
    void ownSplitSurvivesALateAccount()
    {
        QFETCH(QString, how);
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"mended.pdf"_s), u"Mended"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const BlockList mended = segmentation(5);
        const QJsonObject shared = seedAnnsSplit(paperId, mended);
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!ownSplit(*m_ann, paperId, annId).isEmpty() && m_ann->idle(), TestWaits::SlowMs);

        const bool offline = how.startsWith("offline"_L1);
        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        if (offline) {
            // Signed in once and synced; then the program quits, and starts
            // again without network.
            QVERIFY(laptop->signIn(*m_browser, Ann));
            QVERIFY(inTheGroup(*laptop));
            QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
            laptop.reset();
            if (how == "offline, unnamed"_L1) {
                for (const QString &key : { u"server/userId"_s, u"server/userEmail"_s, u"server/userDisplayName"_s })
                    QSettings().remove(key);
            }
            const QString url = m_server->baseUrl();
            QVERIFY(m_server->setOnline(false));
            laptop = std::make_unique<Member>(url, m_dir->filePath(u"ann-laptop.db"_s));
            laptop->program.auth->setResumeBackoffMs(50, 200);
            QCOMPARE(laptop->userId(), how == "offline"_L1 ? annId : QString());
        } else {
            laptop->program.auth->setResumeBackoffMs(50, 200);
            m_server->setMeRefused(true);
            laptop->program.auth->startCasLogin();
            m_browser->signInAs(Ann);
            QTRY_VERIFY_WITH_TIMEOUT(laptop->program.auth->isAuthenticated(), TestWaits::SlowMs);
            QVERIFY(inTheGroup(*laptop));
            QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
            QVERIFY(laptop->userId().isEmpty());
        }
        QCOMPARE(laptop->program.auth->isAuthenticated(), !offline);
        QVERIFY(!laptop->paperSync->isSharing());
        laptop->paperSync->setShareIntervalMs(200);
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));

        PaperSyncService *paperSync = laptop->paperSync.get();
        const bool named = how == "offline"_L1;
        QCOMPARE(laptop->program.paper->blockCount(), 5);
        QVERIFY(!laptop->program.paper->isExtracting());
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        QCOMPARE(paperSync->isBlocksOriginNamed(), named);
        QCOMPARE(paperSync->blocksOriginLabel(), named ? QString() : u"shared in this project"_s);
        const QString restored = u"Restored 5 paragraphs you segmented on another machine."_s;
        QCOMPARE(paperSync->notice(), named ? restored : u"Using 5 paragraphs shared in this project."_s);

        if (offline)
            QVERIFY(m_server->setOnline(true));
        else
            m_server->setMeRefused(false);
        QTRY_COMPARE_WITH_TIMEOUT(laptop->userId(), annId, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(paperSync->isSharing(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(paperSync->isBlocksOriginNamed(), TestWaits::SlowMs);
        QVERIFY(paperSync->blocksOriginLabel().isEmpty());
        QCOMPARE(paperSync->notice(), restored);
        QVERIFY(laptop->blocks()->origin().isEmpty());

        // Whatever was planned goes now; the group keeps her 5 paragraphs.
        paperSync->flushPendingShares();
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        const QString ownId = PaperSyncService::paperDataId(m_ann->project(), paperId, u"blocks"_s, annId);
        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(m_server->storedObject(m_ann->project(), ownId).value("updatedBy"_L1).toString(), annId);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
        QCOMPARE(laptop->program.paper->blockCount(), 5);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        QVERIFY(laptop->program.db->setAsideEntries(m_ann->project()).isEmpty());
    }

    // Ann splits a paper on her laptop while her own mended split, made on
    // another machine, reaches the group unseen there: she was offline, or
    // not sharing. The group keeps the mended split, which her laptop takes
    // in and shows with a word; the split made there is listed under "Edits
    // not saved", and restored from there it goes into the group and is
    // shown again, on the laptop and, opened there, on the other machine.
    void unseenOwnSplitIsKept_data()
    {
        QTest::addColumn<bool>("offline"); // else sharing was off
        QTest::newRow("split while offline") << true;
        QTest::newRow("split while sharing was off") << false;
    }
    void unseenOwnSplitIsKept()
    {
        QFETCH(bool, offline);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        QVERIFY(!m_ann->program.libraryModel->addPaper(u"Sleep spindles"_s, paperId, pdf).isEmpty());
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        QVERIFY(laptop->paperSync->isSharing());
        laptop->paperSync->setShareIntervalMs(200);
        const QString token = laptop->program.api->token();
        if (offline)
            m_server->setSyncRefusedFor(token, true);
        else
            laptop->settings->setSharePaperData(false);
        // Split on opening, as segmenting on open does.
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(fresh));
        QVERIFY(fresh.size() != 5);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        if (offline)
            QTRY_VERIFY_WITH_TIMEOUT(laptop->program.db->isDirty(group, ownId), TestWaits::SlowMs);
        else
            QVERIFY(ownSplit(*laptop, paperId, annId).isEmpty());

        Block mendedFirst = segmentation(5).at(0);
        mendedFirst.text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        BlockList mended = segmentation(5);
        mended[0] = mendedFirst;
        const QJsonObject shared = seedAnnsSplit(paperId, mended);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), shared, TestWaits::SlowMs);

        if (offline) {
            QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
            m_server->setSyncRefusedFor(token, false);
            laptop->program.sync->syncNow();
        } else {
            // Pulled, but not shown: her split made here stays while it is
            // not shared.
            laptop->program.sync->syncNow();
            QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*laptop, paperId, annId), shared, TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
            QCOMPARE(laptop->program.paper->blockCount(), fresh.size());
            laptop->settings->setSharePaperData(true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(laptop->program.paper->blockCount(), 5, TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended));
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        QCOMPARE(laptop->paperSync->notice(),
            u"The project holds another split of yours for this paper (5 paragraphs), not shown on this computer "
            u"before: it is kept and shown. The split made here is listed under “Edits not saved”."_s);
        SetAsideEdits *edits = laptop->program.sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 1, TestWaits::SlowMs);
        const QVariantMap entry = edits->entries().constFirst().toMap();
        QCOMPARE(entry.value(u"title"_s).toString(), u"Shared paragraph split of “Sleep spindles”"_s);
        QCOMPARE(entry.value(u"reason"_s).toString(), u"conflict"_s);
        QCOMPARE(entry.value(u"inProject"_s).toString(), u"held"_s);
        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1))), textsOf(fresh));

        // Kept in the group, on the server and in both stores.
        laptop->paperSync->flushPendingShares();
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);

        // Restored: into the group, and shown here at once; the split it
        // replaced is listed in its place.
        QVERIFY(edits->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(laptop->program.paper->blockCount(), fresh.size(), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(fresh));
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(fresh));
        QCOMPARE(edits->count(), 1);
        QCOMPARE(edits->entries().constFirst().toMap().value(u"reason"_s).toString(), u"overwritten"_s);
        QTRY_COMPARE_WITH_TIMEOUT(serverData(ownId).value("n"_L1).toInt(), fresh.size(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        const QJsonObject restoredData = serverData(ownId);
        QCOMPARE(ownSplit(*laptop, paperId, annId), restoredData);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), restoredData, TestWaits::SlowMs);
        const QList<SyncObject> replaced = laptop->program.db->setAsideObjects(group);
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(replaced.first().data, shared);

        // The other machine opens the paper after the laptop closed it: the
        // restored split is what it shows, as her own.
        laptop->program.paper->clear();
        forgetPaperCaches();
        QVERIFY(m_ann->open(pdf));
        QCOMPARE(textsOf(m_ann->blocks()->blocks()), textsOf(fresh));
        QVERIFY(m_ann->paperSync->blocksOriginLabel().isEmpty());
    }

    // Ann's laptop split a paper offline (its own split, shared there);
    // her desk's mended split (5) reached the group meanwhile, packed in the
    // same second or earlier. Back online the laptop shows the desk's 5 and
    // lists its own. She may join two of the 5 (the join waits for the
    // sharing interval), then restores her laptop's split: it stands, on
    // screen and in the group; the join and the desk's 5 are listed.
    void restoredSplitStandsOverAChange_data()
    {
        QTest::addColumn<bool>("sameSecond");
        QTest::addColumn<bool>("joinFirst");
        QTest::newRow("packed in the same second, a join first") << true << true;
        QTest::newRow("the desk's 5 s older, a join first") << false << true;
        QTest::newRow("packed in the same second, no join") << true << false;
    }
    void restoredSplitStandsOverAChange()
    {
        QFETCH(bool, sameSecond);
        QFETCH(bool, joinFirst);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QVERIFY(fresh.size() != 5 && fresh.size() != 4);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->program.db->isDirty(group, ownId), TestWaits::SlowMs);

        const QDateTime laptopAt
            = QDateTime::fromString(ownSplit(*laptop, paperId, annId).value("updatedAt"_L1).toString(), Qt::ISODate);
        QVERIFY(laptopAt.isValid());
        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended at the desk: sleep spindles and declarative memory."_s;
        const QJsonObject desk
            = seedAnnsSplit(paperId, mended, (sameSecond ? laptopAt : laptopAt.addSecs(-5)).toString(Qt::ISODate));
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        SetAsideEdits *edits = laptop->program.sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 1, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        const QVariantMap listed = edits->entries().constFirst().toMap();

        BlockList joined = mended;
        if (joinFirst) {
            // Opened again, the paper's work waits for the interval to be shared.
            laptop->paperSync->setShareIntervalMs(60000);
            laptop->program.paper->clear();
            QVERIFY(laptop->open(pdf));
            QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended));
            QVERIFY(laptop->program.paper->blocks()->mergeWithNext(0));
            laptop->blocks()->flush();
            joined = laptop->blocks()->blocks();
            QCOMPARE(joined.size(), 4);
            QVERIFY(!laptop->program.db->isDirty(group, ownId));
        }

        QVERIFY(edits->restore(listed.value(u"key"_s).toString(), listed.value(u"objectId"_s).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(fresh), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(fresh));
        const QString count = QString::number(fresh.size());
        QCOMPARE(laptop->paperSync->notice(),
            joinFirst ? u"The split you restored (%1 paragraphs) is shown and kept in the project. The change you "
                        u"made since to the split shown before is listed under “Edits not saved”."_s.arg(count)
                      : u"Restored %1 paragraphs you shared in this project."_s.arg(count));
        const auto listedSplits = [&] {
            QList<QStringList> splits;
            for (const SyncObject &object : laptop->program.db->setAsideObjects(group))
                splits << textsOf(BlockCache::blocksFromJson(decodePayload(object.data).value("blocks"_L1)));
            std::sort(splits.begin(), splits.end());
            return splits;
        };
        QList<QStringList> expected { textsOf(mended) };
        if (joinFirst)
            expected << textsOf(joined);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listedSplits(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), int(expected.size()), TestWaits::SlowMs);

        // The interval's share and the sync leave the restored split in the
        // group, and the desk takes it in.
        laptop->paperSync->flushPendingShares();
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        const QJsonObject inGroup = serverData(ownId);
        QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(inGroup).value("blocks"_L1))), textsOf(fresh));
        QVERIFY(inGroup != desk);
        QCOMPARE(ownSplit(*laptop, paperId, annId), inGroup);
        QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(fresh));
        QCOMPARE(listedSplits(), expected);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), inGroup, TestWaits::SlowMs);
    }

    // Ann's split (20 paragraphs) is in the group and on her laptop. There
    // she joins two paragraphs; the server applies the push, but its answer
    // is lost with the network. Offline still, she may join more, each join
    // saved and shared here, as many as she likes. Back online, her newest
    // split stands in the group and on both screens: what the server held
    // was her laptop's own earlier push. Nothing is listed, and no notice
    // says the group's split was not shown there.
    void ownPushWhoseAnswerWasLostIsNoConflict_data()
    {
        QTest::addColumn<int>("laterJoins");
        QTest::newRow("no further edit") << 0;
        QTest::newRow("a further edit while offline") << 1;
        QTest::newRow("sixteen further edits while offline") << 16;
    }
    void ownPushWhoseAnswerWasLostIsNoConflict()
    {
        QFETCH(int, laterJoins);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lost.pdf"_s), u"Lost answer"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const int paragraphs = 20;
        seedAnnsSplit(paperId, segmentation(paragraphs));
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!ownSplit(*m_ann, paperId, annId).isEmpty() && m_ann->idle(), TestWaits::SlowMs);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        QVERIFY(laptop->open(pdf));
        QCOMPARE(laptop->program.paper->blockCount(), paragraphs);
        const QString notice = laptop->paperSync->notice();
        QCOMPARE(notice, u"Restored 20 paragraphs you segmented on another machine."_s);

        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        const QString token = laptop->program.api->token();
        m_server->dropNetworkAfterNextPushOf(token);
        QVERIFY(laptop->program.paper->blocks()->mergeWithNext(0));
        QTRY_COMPARE_WITH_TIMEOUT(serverData(ownId).value("n"_L1).toInt(), paragraphs - 1, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        QVERIFY(laptop->program.db->isDirty(group, ownId));
        for (int join = 1; join <= laterJoins; ++join) {
            QVERIFY(laptop->program.paper->blocks()->mergeWithNext(0));
            QTRY_COMPARE_WITH_TIMEOUT(
                ownSplit(*laptop, paperId, annId).value("n"_L1).toInt(), paragraphs - 1 - join, TestWaits::SlowMs);
        }
        const BlockList newest = laptop->program.paper->blocks()->blocks();
        QCOMPARE(newest.size(), paragraphs - 1 - laterJoins);

        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        laptop->paperSync->flushPendingShares();
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        const QJsonObject inGroup = serverData(ownId);
        QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(inGroup).value("blocks"_L1))), textsOf(newest));
        QCOMPARE(ownSplit(*laptop, paperId, annId), inGroup);
        QCOMPARE(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(newest));
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(newest));
        QVERIFY(laptop->program.db->setAsideEntries(group).isEmpty());
        QCOMPARE(laptop->program.sync->setAside()->count(), 0);
        QCOMPARE(laptop->paperSync->notice(), notice);

        // Her desk takes it in and shows it as her own.
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), inGroup, TestWaits::SlowMs);
        laptop->program.paper->clear();
        forgetPaperCaches();
        QVERIFY(m_ann->open(pdf));
        QCOMPARE(textsOf(m_ann->program.paper->blocks()->blocks()), textsOf(newest));
        QVERIFY(m_ann->program.db->setAsideEntries(group).isEmpty());
    }

    // Ann's split (5) is in the group; with sharing off she joined two
    // paragraphs, kept in the paper's file by an earlier version of the
    // program, which did not record what it had seen of the group's split.
    // Once sharing opens, the newer of the two stands, on screen and in the
    // group, and the other is listed; the notice claims nothing the file
    // cannot tell.
    void earlierVersionsSplitIsDecidedByItsTime_data()
    {
        QTest::addColumn<bool>("fileNewer");
        QTest::newRow("the file is newer") << true;
        QTest::newRow("the group's split is newer") << false;
    }
    void earlierVersionsSplitIsDecidedByItsTime()
    {
        QFETCH(bool, fileNewer);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"upgraded.pdf"_s), u"Upgraded"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const BlockList project = segmentation(5);
        // The earlier version left Ann's session stored: its file is hers.
        QSettings().setValue(u"paper/earlierVersionAccount"_s, annId);
        const QJsonObject shared = seedAnnsSplit(paperId, project); // packed 2026-01-01T10:00:00Z
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), shared, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);

        BlockList joined = project;
        const Block second = joined.takeAt(1);
        joined[0].text += u" "_s + second.text;
        const QString file = BlockCache().directory() + u'/' + paperId + u".json"_s;
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QJsonDocument(
                QJsonObject { { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(joined) } })
                          .toJson(QJsonDocument::Compact));
            QVERIFY(out.flush());
            QVERIFY(out.setFileTime(fileNewer ? QDateTime(QDate(2026, 1, 2), QTime(9, 0), Qt::UTC)
                                              : QDateTime(QDate(2025, 12, 31), QTime(9, 0), Qt::UTC),
                QFileDevice::FileModificationTime));
        }
        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));

        const BlockList stands = fileNewer ? joined : project;
        const BlockList listed = fileNewer ? project : joined;
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(m_ann->program.paper->blocks()->blocks()), textsOf(stands), TestWaits::SlowMs);
        QCOMPARE(m_ann->paperSync->notice(),
            fileNewer ? u"The split of this paper saved on this computer is newer than yours in the project (5 "
                        u"paragraphs): it is kept and shared. The project's split is listed under “Edits not saved”."_s
                      : u"The project holds a newer split of yours for this paper (5 paragraphs): it is kept and "
                        u"shown. The split saved on this computer is listed under “Edits not saved”."_s);
        SetAsideEdits *edits = m_ann->program.sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 1, TestWaits::SlowMs);
        const QList<SyncObject> aside = m_ann->program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1))), textsOf(listed));

        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        m_ann->paperSync->flushPendingShares();
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(BlockCache::blocksFromJson(decodePayload(serverData(ownId)).value("blocks"_L1))), textsOf(stands),
            TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(textsOf(m_ann->blocks()->blocks()), textsOf(stands));
        QCOMPARE(edits->count(), 1);
    }

    // A lab computer, one profile. Ann splits a paper (6 paragraphs) and
    // signs out; Bob signs in, and his group holds his own split of the same
    // PDF (3). Bob sees his 3 paragraphs; Ann's split is neither listed nor
    // shared in his group. Ann signs in again and finds her 6.
    void eachAccountFindsItsOwnSplitOnOneProfile_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("opened again by each") << false;
        QTest::newRow("left open between them") << true;
    }
    void eachAccountFindsItsOwnSplitOnOneProfile()
    {
        QFETCH(bool, leftOpen);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lab.pdf"_s), u"Lab copy"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());
        const BlockList bobs = segmentation(3);
        const QString bobsId = PaperSyncService::paperDataId(bobsGroup, paperId, u"blocks"_s, bobId);
        const QJsonObject bobsData = seedSplit(bobsGroup, bobId, Bob, paperId, bobs);

        std::unique_ptr<Member> lab = newMachine(u"lab.db"_s);
        QVERIFY(lab->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*lab));
        lab->paperSync->setShareIntervalMs(200);
        QVERIFY(lab->open(pdf));
        BlockList anns = segmentation(6);
        for (Block &b : anns)
            b.text = u"Ann's "_s + b.text;
        lab->blocks()->setBlocks(anns);
        QVERIFY(lab->program.paper->showCachedBlocks());
        lab->program.auth->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!lab->program.auth->isAuthenticated(), TestWaits::SlowMs);
        if (!leftOpen)
            lab->program.paper->clear();

        const auto listed = [&](const QString &id) {
            const QVariantList projects = lab->program.projects->list();
            return std::any_of(projects.cbegin(), projects.cend(),
                [&](const QVariant &project) { return project.toMap().value(u"id"_s).toString() == id; });
        };
        QVERIFY(lab->signIn(*m_browser, Bob));
        QTRY_VERIFY_WITH_TIMEOUT(listed(bobsGroup), TestWaits::SlowMs);
        lab->program.projects->selectProject(bobsGroup);
        lab->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(lab->project() == bobsGroup && lab->idle(), TestWaits::SlowMs);
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(bobs), TestWaits::SlowMs);
        QCOMPARE(lab->paperSync->notice(), u"Restored 3 paragraphs you segmented on another machine."_s);
        lab->paperSync->flushPendingShares();
        lab->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(lab->idle(), TestWaits::SlowMs);
        QVERIFY(lab->program.db->setAsideEntries(bobsGroup).isEmpty());
        QCOMPARE(m_server->storedObject(bobsGroup, bobsId).value("data"_L1).toObject(), bobsData);
        QCOMPARE(lab->program.db->objectsOfType(bobsGroup, u"paper_data"_s, true).size(), 1);

        lab->program.auth->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!lab->program.auth->isAuthenticated(), TestWaits::SlowMs);
        if (!leftOpen)
            lab->program.paper->clear();
        QVERIFY(lab->signIn(*m_browser, Ann));
        QTRY_VERIFY_WITH_TIMEOUT(listed(group), TestWaits::SlowMs);
        lab->program.projects->selectProject(group);
        lab->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(lab->project() == group && lab->idle(), TestWaits::SlowMs);
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(anns), TestWaits::SlowMs);
        QCOMPARE(textsOf(lab->blocks()->blocks()), textsOf(anns));
        QVERIFY(lab->program.db->setAsideEntries(group).isEmpty());
        QVERIFY(lab->program.db->setAsideEntries(bobsGroup).isEmpty());
    }

    // Ann's desk has her mended split (5 paragraphs) in the group. Her
    // laptop opens the paper before its first pull brings it: the paper is
    // split there and GROBID is asked. The pull brings her 5, shown; then
    // GROBID's answer comes. It replaces nothing: her 5 stay on the laptop's
    // screen, in its file and in the group, and the task says why.
    void lateStructuredSplitLeavesTheSplitThePullBrought()
    {
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"slow-pull.pdf"_s), u"Slow pull"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);
        Segmentation grobid(*laptop);
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QVERIFY(grobid.server.waitForRequests(1, TestWaits::SlowMs));
        const BlockList fresh = laptop->program.paper->blocks()->blocks();
        QVERIFY(!fresh.isEmpty() && fresh.size() != 5);

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        const QJsonObject shared = seedAnnsSplit(paperId, mended);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), shared, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);

        answerIsRefused(grobid, *laptop,
            u"Not applied: the paragraphs shown were kept, as they are not the ones it was asked for. Split again uses "
            u"the structure service."_s,
            mended);
        if (QTest::currentTestFailed())
            return;
        // The group keeps her 5, and her desk takes in nothing else.
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
    }

    // Ann's desk has her mended split of a paper (5 paragraphs) in the
    // group. Her laptop opens the paper before a pull has brought it there:
    // the paper is split on opening and GROBID is asked. Whichever lands
    // first, GROBID's answer, the laptop's own split or the pull, and also
    // with the laptop offline once the pull is in, her 5 stand in the
    // group, on her desk and on the laptop's screen; what the laptop made
    // goes out over nothing. firstPull: the laptop has not pulled before,
    // so it shares nothing until that pull; splitHeld: the laptop's split
    // on opening is held until the pull is in.
    void mendedSplitStandsWhateverLandsFirst_data()
    {
        QTest::addColumn<bool>("firstPull");
        QTest::addColumn<bool>("splitHeld");
        QTest::addColumn<bool>("answerFirst"); // GROBID's answer lands before the pull
        QTest::addColumn<bool>("offlineAfterPull");
        QTest::newRow("answer, then her first pull") << true << false << true << false;
        QTest::newRow("answer, then a pull") << false << false << true << false;
        QTest::newRow("her first pull, then the answer") << true << false << false << false;
        QTest::newRow("her first pull while splitting") << true << true << false << false;
        QTest::newRow("a pull while splitting") << false << true << false << false;
        QTest::newRow("a pull while splitting, then offline") << false << true << false << true;
    }
    void mendedSplitStandsWhateverLandsFirst()
    {
        QFETCH(bool, firstPull);
        QFETCH(bool, splitHeld);
        QFETCH(bool, answerFirst);
        QFETCH(bool, offlineAfterPull);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"before-the-pull.pdf"_s), u"Before the pull"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        // Before its first pull the laptop knows no push limit, and shares
        // nothing: its pulls are refused from the sign-in on.
        if (firstPull) {
            connect(laptop->program.auth.get(), &AuthController::authenticatedChanged, laptop->paperSync.get(),
                [&] { m_server->setSyncRefusedFor(laptop->program.api->token(), true); });
        }
        QVERIFY(laptop->signIn(*m_browser, Ann));
        const QString token = laptop->program.api->token();
        QVERIFY(inTheGroup(*laptop));
        QCOMPARE(laptop->paperSync->isSharing(), !firstPull);
        m_server->setSyncRefusedFor(token, true);
        laptop->paperSync->setShareIntervalMs(200);
        const QJsonObject shared = seedAnnsSplit(paperId, mended);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), shared, TestWaits::SlowMs);

        Segmentation grobid(*laptop);
        QThreadPool splitter;
        splitter.setMaxThreadCount(1);
        QSemaphore splitGate;
        const auto letSplitGo = qScopeGuard([&] { splitGate.release(); });
        if (splitHeld) {
            splitter.start([&splitGate] { splitGate.acquire(); });
            laptop->program.paper->setSplitPool(&splitter);
        }
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        const auto pull = [&] {
            m_server->setSyncRefusedFor(token, false);
            laptop->program.sync->syncNow();
            return QTest::qWaitFor(
                [&] { return !laptop->program.sync->isSyncing() && ownSplit(*laptop, paperId, annId) == shared; },
                TestWaits::SlowMs);
        };
        const auto answer = [&] {
            grobid.answer();
            return QTest::qWaitFor([&] { return !Tasks::isActive(grobid.task().state); }, TestWaits::SlowMs);
        };
        if (splitHeld) {
            QVERIFY(laptop->program.paper->isExtracting());
            QVERIFY(pull());
            // The pull's split is taken in while the paper is still being split.
            QTRY_COMPARE_WITH_TIMEOUT(textsOf(laptop->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
            QVERIFY(laptop->program.paper->isExtracting());
            if (offlineAfterPull)
                m_server->setSyncRefusedFor(token, true);
            splitGate.release();
            // GROBID is asked on the laptop's split, unless the laptop's
            // share has shown her 5 in its place before the request went:
            // the file is then not sent at all.
            QTRY_VERIFY_WITH_TIMEOUT(grobid.tasks.model()->rowCount() > 0, TestWaits::SlowMs);
            QVERIFY(answer());
        } else {
            QVERIFY(grobid.server.waitForRequests(1, TestWaits::SlowMs));
            if (answerFirst) {
                QVERIFY(answer());
                QCOMPARE(grobid.task().state, Tasks::State::Succeeded);
            }
            QVERIFY(pull());
            if (!answerFirst)
                QVERIFY(answer());
        }
        // Whatever the laptop still has to share goes, offline or not.
        laptop->blocks()->flush();
        laptop->paperSync->flushPendingShares();
        if (offlineAfterPull) {
            laptop->program.sync->syncNow();
            QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
            m_server->setSyncRefusedFor(token, false);
        }
        QVERIFY(shareAndSync(*laptop));

        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        // What the laptop made is listed there (its split on opening, then
        // GROBID's, as far as each was shared), and nothing of hers.
        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        QVERIFY(!aside.isEmpty());
        for (const SyncObject &made : aside)
            QVERIFY(
                textsOf(BlockCache::blocksFromJson(decodePayload(made.data).value("blocks"_L1))) != textsOf(mended));
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
        QVERIFY(m_ann->program.db->setAsideEntries(group).isEmpty());
    }

    // Ann's laptop shows Bob's split of a paper (4 paragraphs) when her
    // desk's mended split (5) comes with a pull: the paragraph cache takes
    // hers in, while the list keeps the rows it shows until the paper is
    // opened again. She hides a paragraph in the list. Hidden on Bob's rows,
    // the change was made on his split, not on hers: her 5 stand in the
    // group and on the laptop, shown now, and Bob's rows as she left them
    // are listed under "Edits not saved". Hidden on her 5, shown after a
    // reopen, the change goes into the group over them, as made from them.
    void hidingAParagraphMeetsTheSplitItWasMadeOn_data()
    {
        QTest::addColumn<bool>("reopened"); // the paper was opened again once her split came
        QTest::newRow("hidden on the rows shown before her split came") << false;
        QTest::newRow("hidden on her split, shown after a reopen") << true;
    }
    void hidingAParagraphMeetsTheSplitItWasMadeOn()
    {
        QFETCH(bool, reopened);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"hidden.pdf"_s), u"Hidden paragraph"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        const BlockList bobs = segmentation(4);
        seedSplit(group, m_bob->userId(), Bob, paperId, bobs);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        QVERIFY(laptop->open(pdf));
        BlockListModel *rows = laptop->program.paper->blocks();
        QCOMPARE(textsOf(rows->blocks()), textsOf(bobs));
        QCOMPARE(laptop->paperSync->blocksOrigin(), m_bob->userId());

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        const QJsonObject shared = seedAnnsSplit(paperId, mended, u"2026-01-02T10:00:00Z"_s);
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(laptop->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        if (reopened) {
            laptop->program.paper->clear();
            QVERIFY(laptop->open(pdf));
            rows = laptop->program.paper->blocks();
            QCOMPARE(textsOf(rows->blocks()), textsOf(mended));
        } else {
            QCOMPARE(textsOf(rows->blocks()), textsOf(bobs));
        }
        const BlockList shown = rows->blocks();

        QVERIFY(rows->setData(rows->index(1), false, BlockListModel::SourceVisibleRole));
        laptop->blocks()->flush();
        QVERIFY(shareAndSync(*laptop));

        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        if (reopened) {
            const BlockList inGroup = BlockCache::blocksFromJson(decodePayload(serverData(ownId)).value("blocks"_L1));
            QCOMPARE(textsOf(inGroup), textsOf(mended));
            QVERIFY(!inGroup.at(1).sourceVisible);
            QVERIFY(aside.isEmpty());
            QCOMPARE(ownSplit(*laptop, paperId, annId), serverData(ownId));
            return;
        }
        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        QCOMPARE(aside.size(), 1);
        const BlockList listed = BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1));
        QCOMPARE(textsOf(listed), textsOf(shown));
        QVERIFY(!listed.at(1).sourceVisible);
        QCOMPARE(laptop->program.sync->setAside()->count(), 1);
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
    }

    // Ann's laptop shows a split of a paper from the group: her own (4
    // paragraphs, as her desk shared it before) or Bob's (4). Her desk's
    // mended split (5) reaches the group, and the laptop's pull brings it
    // while she changes the rows shown: she asks to split the paper again
    // (the split held until the pull is in), or joins two paragraphs (on
    // her split while the pull's write is open, on Bob's rows once the pull
    // has brought hers). Her 5 stand in the group, on her desk and on the
    // laptop's screen; what she made on the older rows is listed there.
    void mendedSplitStandsWhenAPullLandsDuringAnEdit_data()
    {
        QTest::addColumn<bool>("onBobs"); // the rows shown are Bob's split, else her earlier one
        QTest::addColumn<bool>("splitAgain"); // else a join of the first two paragraphs
        QTest::addColumn<int>("listed"); // splits the laptop lists under "Edits not saved"
        QTest::newRow("split again on her split while the pull lands") << false << true << 0;
        QTest::newRow("split again on Bob's split while the pull lands") << true << true << 1;
        QTest::newRow("a join on her split while the pull writes") << false << false << 1;
        QTest::newRow("a join on Bob's rows once the pull brought hers") << true << false << 1;
    }
    void mendedSplitStandsWhenAPullLandsDuringAnEdit()
    {
        QFETCH(bool, onBobs);
        QFETCH(bool, splitAgain);
        QFETCH(int, listed);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"edit-during-pull.pdf"_s), u"Edit during a pull"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        const BlockList earlier = segmentation(4);
        if (onBobs)
            seedSplit(group, m_bob->userId(), Bob, paperId, earlier);
        else
            seedAnnsSplit(paperId, earlier);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        QVERIFY(laptop->open(pdf));
        BlockListModel *rows = laptop->program.paper->blocks();
        QCOMPARE(textsOf(rows->blocks()), textsOf(earlier));
        // The laptop pulls only when the test says so.
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        const QJsonObject shared = seedAnnsSplit(paperId, mended, u"2026-01-02T10:00:00Z"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        const auto pull = [&] {
            m_server->setSyncRefusedFor(token, false);
            laptop->program.sync->syncNow();
            return QTest::qWaitFor(
                [&] { return !laptop->program.sync->isSyncing() && ownSplit(*laptop, paperId, annId) == shared; },
                TestWaits::SlowMs);
        };

        QThreadPool splitter;
        splitter.setMaxThreadCount(1);
        QSemaphore splitGate;
        const auto letSplitGo = qScopeGuard([&] { splitGate.release(); });
        if (splitAgain) {
            splitter.start([&splitGate] { splitGate.acquire(); });
            laptop->program.paper->setSplitPool(&splitter);
            laptop->program.paper->rebuildBlocks();
            QVERIFY(laptop->program.paper->isExtracting());
            QVERIFY(pull());
            QTRY_COMPARE_WITH_TIMEOUT(textsOf(laptop->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
            splitGate.release();
            QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        } else if (onBobs) {
            QVERIFY(pull());
            QTRY_COMPARE_WITH_TIMEOUT(textsOf(laptop->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
            QCOMPARE(textsOf(rows->blocks()), textsOf(earlier));
            QVERIFY(rows->mergeWithNext(0));
        } else {
            // The pull's first transaction stays open once it has written
            // her 5, until the join's share waits for the lock.
            PullHeldOpen pullWrite(laptop->program.db.get());
            m_server->setSyncRefusedFor(token, false);
            laptop->program.sync->syncNow();
            QTRY_VERIFY_WITH_TIMEOUT(pullWrite.isHolding(), TestWaits::SlowMs);
            pullWrite.letAWriteMeetIt();
            QVERIFY(rows->mergeWithNext(0));
            laptop->blocks()->flush();
            laptop->paperSync->flushPendingShares();
            QTRY_VERIFY_WITH_TIMEOUT(pullWrite.isReleased(), TestWaits::SlowMs);
            QVERIFY(pullWrite.metTheWrite());
            QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        }
        laptop->blocks()->flush();
        QVERIFY(shareAndSync(*laptop));

        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), listed);
        for (const SyncObject &made : aside) {
            const BlockList split = BlockCache::blocksFromJson(decodePayload(made.data).value("blocks"_L1));
            QVERIFY(textsOf(split) != textsOf(mended));
            if (!splitAgain)
                QCOMPARE(split.size(), earlier.size() - 1);
        }
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
    }

    // Ann's laptop split a paper offline and her desk's mended split (5)
    // reached the group meanwhile: back online, the laptop shows her 5 and
    // lists its own. Her desk mends the split again (6). She presses Restore
    // on the laptop's split: before the laptop's pull brought her 6, or
    // after. Pressed on the 5 it saw, the restore goes out over nothing:
    // her 6 stand, in the group and on the laptop, and the restored split is
    // listed again. Pressed on her 6, shown, the restore replaces them, and
    // her 6 are listed on the laptop, to be restored from there.
    void mendedSplitStandsOverARestore_data()
    {
        QTest::addColumn<bool>("newerSeen"); // the laptop showed her 6 when she pressed Restore
        QTest::newRow("restored while her newer split arrives") << false;
        QTest::newRow("restored over her newer split, shown") << true;
    }
    void mendedSplitStandsOverARestore()
    {
        QFETCH(bool, newerSeen);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"restore-race.pdf"_s), u"Restore race"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QVERIFY(fresh.size() != 5 && fresh.size() != 6);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->program.db->isDirty(group, ownId), TestWaits::SlowMs);

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        seedAnnsSplit(paperId, mended, u"2026-01-02T10:00:00Z"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        BlockListModel *rows = laptop->program.paper->blocks();
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(mended), TestWaits::SlowMs);
        SetAsideEdits *edits = laptop->program.sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 1, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        const QVariantMap entry = edits->entries().constFirst().toMap();

        BlockList newer = segmentation(6);
        newer[0].text = u"Paragraph 1, mended twice: sleep spindles and declarative memory."_s;
        const QJsonObject newest = seedAnnsSplit(paperId, newer, u"2026-01-03T10:00:00Z"_s);
        if (newerSeen) {
            laptop->program.sync->syncNow();
            QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(newer), TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        } else {
            m_server->setSyncRefusedFor(token, true);
        }
        QVERIFY(edits->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(fresh), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->blocks()->flush();
        QVERIFY(shareAndSync(*laptop));

        const auto listedSplits = [&] {
            QList<QStringList> splits;
            for (const SyncObject &object : laptop->program.db->setAsideObjects(group))
                splits << textsOf(BlockCache::blocksFromJson(decodePayload(object.data).value("blocks"_L1)));
            return splits;
        };
        const BlockList standing = newerSeen ? fresh : newer;
        const BlockList aside = newerSeen ? newer : fresh;
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(rows->blocks()), textsOf(standing), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(standing));
        const QJsonObject inGroup = serverData(ownId);
        QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(inGroup).value("blocks"_L1))), textsOf(standing));
        if (!newerSeen)
            QCOMPARE(inGroup, newest);
        QCOMPARE(ownSplit(*laptop, paperId, annId), inGroup);
        QVERIFY2(listedSplits().contains(textsOf(aside)), qPrintable(QString::number(listedSplits().size())));
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), inGroup, TestWaits::SlowMs);
    }

    // Ann's laptop splits a paper on opening while its pushes do not get
    // through: her split waits there to go out. She signs out; Bob may sign
    // in on that computer meanwhile and split the paper in his own group.
    // Her desk's mended split (5) reaches her group. Signed in again, she
    // finds her 5 in the group, on the screen and on her desk; the laptop's
    // split is listed for her, and nothing of Bob's is hers.
    void mendedSplitStandsAcrossASignOut_data()
    {
        QTest::addColumn<bool>("bobBetween");
        QTest::newRow("signed out between the split and the push") << false;
        QTest::newRow("another account's split between the split and the push") << true;
    }
    void mendedSplitStandsAcrossASignOut()
    {
        QFETCH(bool, bobBetween);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"signed-out.pdf"_s), u"Signed out"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        m_server->setSyncRefusedFor(laptop->program.api->token(), true);
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QVERIFY(fresh.size() != 5);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->program.db->isDirty(group, ownId), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        const QJsonObject shared = seedAnnsSplit(paperId, mended, u"2026-01-02T10:00:00Z"_s);
        BlockList bobs;
        if (bobBetween) {
            QVERIFY(switchAccount(*laptop, Bob, bobsGroup));
            QCOMPARE(laptop->program.paper->blockCount(), 0);
            laptop->program.paper->rebuildBlocks();
            QTRY_VERIFY_WITH_TIMEOUT(
                laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
            bobs = laptop->program.paper->blocks()->blocks();
            QVERIFY(bobs.size() > 1);
            QVERIFY(laptop->program.paper->blocks()->mergeWithNext(0));
            bobs = laptop->program.paper->blocks()->blocks();
            laptop->blocks()->flush();
            QVERIFY(shareAndSync(*laptop));
            QTRY_VERIFY_WITH_TIMEOUT(
                !m_server->storedObject(
                             bobsGroup, PaperSyncService::paperDataId(bobsGroup, paperId, u"blocks"_s, bobId))
                     .isEmpty(),
                TestWaits::SlowMs);
            QVERIFY(switchAccount(*laptop, Ann, group));
        } else {
            laptop->program.auth->logout();
            QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.auth->isAuthenticated(), TestWaits::SlowMs);
            QVERIFY(laptop->signIn(*m_browser, Ann));
            QVERIFY(inTheGroup(*laptop));
        }
        laptop->blocks()->flush();
        QVERIFY(shareAndSync(*laptop));

        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1))), textsOf(fresh));
        QVERIFY(
            m_server->storedObject(group, PaperSyncService::paperDataId(group, paperId, u"blocks"_s, bobId)).isEmpty());
        if (bobBetween) {
            const QJsonObject bobsData
                = m_server
                      ->storedObject(bobsGroup, PaperSyncService::paperDataId(bobsGroup, paperId, u"blocks"_s, bobId))
                      .value("data"_L1)
                      .toObject();
            QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(bobsData).value("blocks"_L1))), textsOf(bobs));
            QVERIFY(
                m_server->storedObject(bobsGroup, PaperSyncService::paperDataId(bobsGroup, paperId, u"blocks"_s, annId))
                    .isEmpty());
        }
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
    }

    // Ann's desk mended her split of a paper (5 paragraphs); her laptop,
    // which never had it, split the paper itself while it did not share.
    // The laptop's share goes out while its pull is writing the desk's
    // split: the pull's transaction is held open until the share's write
    // waits for it. The share looks again and meets her split: it is kept
    // and shown, and the laptop's is listed there. The group, the server and
    // both machines keep hers.
    void aShareWrittenWhileAPullLandsLooksAgain()
    {
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"pull-race.pdf"_s), u"Pull race"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        // Pulls only when the test says so: a cycle of its own (a poll, the
        // project list read again) would bring her split before the share.
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);
        // Shared only when the test lets it go.
        laptop->paperSync->setShareIntervalMs(3600 * 1000);
        laptop->settings->setSharePaperData(false);
        // Split on opening, as segmenting on open does.
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QVERIFY(!fresh.isEmpty() && fresh.size() != 5);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        QVERIFY(ownSplit(*laptop, paperId, annId).isEmpty());

        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended: sleep spindles and declarative memory."_s;
        const QJsonObject shared = seedAnnsSplit(paperId, mended);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(ownSplit(*m_ann, paperId, annId), shared, TestWaits::SlowMs);
        // Sharing opens: the laptop's split waits for its interval.
        laptop->settings->setSharePaperData(true);
        QVERIFY(ownSplit(*laptop, paperId, annId).isEmpty());

        // The pull's first transaction stays open once it has written her
        // split, until the share's write waits for the lock.
        PullHeldOpen pullWrite(laptop->program.db.get());
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(pullWrite.isHolding(), TestWaits::SlowMs);
        pullWrite.letAWriteMeetIt();
        laptop->paperSync->flushPendingShares();
        QTRY_VERIFY_WITH_TIMEOUT(pullWrite.isReleased(), TestWaits::SlowMs);
        QVERIFY(pullWrite.metTheWrite());
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);

        QTRY_COMPARE_WITH_TIMEOUT(textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended),
            TestWaits::SlowMs);
        QCOMPARE(textsOf(laptop->blocks()->blocks()), textsOf(mended));
        const QList<SyncObject> aside = laptop->program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1))), textsOf(fresh));
        QVERIFY(shareAndSync(*laptop));
        QCOMPARE(serverData(ownId), shared);
        QCOMPARE(ownSplit(*laptop, paperId, annId), shared);
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), shared);
        QVERIFY(m_ann->program.db->setAsideEntries(group).isEmpty());
    }

    // A lab computer, one profile. Ann opens a paper, split there and sent
    // to GROBID, and signs out before the answer; Bob signs in, and his own
    // split of the paper (3 paragraphs) is shown from his group. The request
    // went with Ann: its answer replaces nothing of Bob's, on screen, in the
    // file or in his group.
    void structuredSplitAskedByAnotherAccountIsDropped()
    {
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lab-grobid.pdf"_s), u"Lab segmentation"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());
        const BlockList bobs = segmentation(3);
        const QJsonObject bobsData = seedSplit(bobsGroup, bobId, Bob, paperId, bobs);

        std::unique_ptr<Member> lab = newMachine(u"lab.db"_s);
        QVERIFY(lab->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*lab));
        lab->paperSync->setShareIntervalMs(200);
        Segmentation grobid(*lab);
        lab->program.paper->setAutoSegment(true);
        QVERIFY(lab->open(pdf));
        QVERIFY(grobid.server.waitForRequests(1, TestWaits::SlowMs));
        QVERIFY(lab->program.paper->blockCount() > 0);

        QVERIFY(switchAccount(*lab, Bob, bobsGroup));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(bobs), TestWaits::SlowMs);

        answerIsRefused(
            grobid, *lab, u"The segmentation was dropped: the account changed since it was asked for."_s, bobs);
        if (QTest::currentTestFailed())
            return;
        const QString bobsId = PaperSyncService::paperDataId(bobsGroup, paperId, u"blocks"_s, bobId);
        QCOMPARE(m_server->storedObject(bobsGroup, bobsId).value("data"_L1).toObject(), bobsData);
        QVERIFY(lab->program.db->setAsideEntries(bobsGroup).isEmpty());
    }

    // A lab computer, one profile. Bob's group holds his split and his
    // translations of paragraphs 1-3 of a paper. Ann, signed in there,
    // translated all four paragraphs. Bob signs in and finds the paper open
    // or opens it: he reads his own translations, and his group keeps
    // exactly his; none of Ann's is shared there. Ann signs in again and
    // finds her four.
    void translationsStayWithTheirAccount_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("opened again by each") << false;
        QTest::newRow("left open between them") << true;
    }
    void translationsStayWithTheirAccount()
    {
        QFETCH(bool, leftOpen);
        const QString group = m_ann->project();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lab.pdf"_s), u"Lab copy"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const BlockList split = segmentation(4);
        const QString model = m_ann->settings->translationModelInUse();
        const QString prompt = shortSha256(TranslationPrompt::effective(QString(), u"de"_s));
        const auto entry = [&](int i, const QString &text) {
            return QJsonObject { { u"blockId"_s, split[i].id }, { u"src"_s, shortSha256(split[i].text) },
                { u"model"_s, model }, { u"prompt"_s, prompt }, { u"lang"_s, u"de"_s }, { u"text"_s, text } };
        };
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());
        seedSplit(bobsGroup, bobId, Bob, paperId, split);
        QJsonArray bobsEntries;
        for (int i = 0; i < 3; ++i)
            bobsEntries.append(entry(i, u"Bobs Absatz %1"_s.arg(i + 1)));
        const QJsonObject bobsTranslations = seedWork(bobsGroup, bobId, Bob, paperId, u"translations"_s,
            { { u"paperId"_s, paperId }, { u"entries"_s, bobsEntries } }, int(bobsEntries.size()));

        std::unique_ptr<Member> lab = newMachine(u"lab.db"_s);
        QVERIFY(lab->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*lab));
        lab->paperSync->setShareIntervalMs(200);
        QVERIFY(lab->open(pdf));
        lab->blocks()->setBlocks(split);
        QVERIFY(lab->program.paper->showCachedBlocks());
        for (int i = 0; i < 4; ++i)
            lab->translations()->put(
                split[i].id, split[i].text, model, prompt, u"de"_s, u"Anns Absatz %1"_s.arg(i + 1));
        lab->translations()->flush();
        lab->translation->refreshFromCache();
        BlockListModel *rows = lab->program.paper->blocks();
        const int translationRole = rows->roleNames().key("translation");
        const auto shown = [&] {
            QStringList texts;
            for (int i = 0; i < rows->rowCount(); ++i)
                texts << rows->index(i, 0).data(translationRole).toString();
            return texts;
        };
        const QStringList anns { u"Anns Absatz 1"_s, u"Anns Absatz 2"_s, u"Anns Absatz 3"_s, u"Anns Absatz 4"_s };
        QCOMPARE(shown(), anns);
        QVERIFY(shareAndSync(*lab));

        if (!leftOpen)
            lab->program.paper->clear();
        QVERIFY(switchAccount(*lab, Bob, bobsGroup));
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        const QStringList bobs { u"Bobs Absatz 1"_s, u"Bobs Absatz 2"_s, u"Bobs Absatz 3"_s, QString() };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), bobs, TestWaits::SlowMs);
        QVERIFY(shareAndSync(*lab));
        const QString bobsId = PaperSyncService::paperDataId(bobsGroup, paperId, u"translations"_s, bobId);
        QCOMPARE(m_server->storedObject(bobsGroup, bobsId).value("data"_L1).toObject(), bobsTranslations);
        QCOMPARE(lab->program.db->objectsOfType(bobsGroup, u"paper_data"_s, true).size(), 2);
        QVERIFY(lab->program.db->setAsideEntries(bobsGroup).isEmpty());
        QCOMPARE(shown(), bobs);

        if (!leftOpen)
            lab->program.paper->clear();
        QVERIFY(switchAccount(*lab, Ann, group));
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), anns, TestWaits::SlowMs);
        QVERIFY(shareAndSync(*lab));
        const QJsonObject annsShared
            = serverData(PaperSyncService::paperDataId(group, paperId, u"translations"_s, m_ann->userId()));
        QCOMPARE(annsShared.value("n"_L1).toInt(), 4);
    }

    // A lab computer, one profile, after the update: an earlier version's
    // paragraph file, naming no account, holds Ann's mended split, never
    // shared. Bob opens the paper there first: her split is not shared into
    // his group, and his own split, where his group holds one, is shown; the
    // one in the file, which the profile cannot tell is not his, is listed
    // under his "Edits not saved". Ann then finds her split. Where the profile can tell
    // (the earlier version's stored session was hers) it is hers, and shared
    // into her group; where it cannot, it is shared into no group.
    void earlierVersionsSplitStaysWithItsReader_data()
    {
        QTest::addColumn<bool>("bobsSplit"); // Bob's group holds his split of the paper
        QTest::addColumn<bool>("profileTells");
        QTest::newRow("Bob has a split, the profile cannot tell") << true << false;
        QTest::newRow("Bob has none, the profile cannot tell") << false << false;
        QTest::newRow("Bob has none, the earlier session was Ann's") << false << true;
    }
    void earlierVersionsSplitStaysWithItsReader()
    {
        QFETCH(bool, bobsSplit);
        QFETCH(bool, profileTells);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lab.pdf"_s), u"Lab copy"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());
        const BlockList bobs = segmentation(3);
        if (bobsSplit)
            seedSplit(bobsGroup, bobId, Bob, paperId, bobs);
        BlockList mended = segmentation(5);
        for (Block &b : mended)
            b.text = u"Ann's mended "_s + b.text;
        QVERIFY(writeEarlierVersionsSplit(paperId, mended));
        QSettings().setValue(u"paper/earlierVersionAccount"_s, profileTells ? annId : QString());

        std::unique_ptr<Member> lab = newMachine(u"lab.db"_s);
        QVERIFY(lab->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*lab));
        QVERIFY(switchAccount(*lab, Bob, bobsGroup));
        lab->paperSync->setShareIntervalMs(200);
        lab->program.paper->setAutoSegment(true);
        QVERIFY(lab->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            lab->program.paper->blockCount() > 0 && !lab->program.paper->isExtracting(), TestWaits::SlowMs);
        if (bobsSplit)
            QTRY_COMPARE_WITH_TIMEOUT(
                textsOf(lab->program.paper->blocks()->blocks()), textsOf(bobs), TestWaits::SlowMs);
        else if (!profileTells)
            QCOMPARE(textsOf(lab->program.paper->blocks()->blocks()), textsOf(mended));
        else
            QVERIFY(textsOf(lab->program.paper->blocks()->blocks()) != textsOf(mended));
        lab->blocks()->flush();
        QVERIFY(shareAndSync(*lab));
        for (const SyncObject &object : lab->program.db->objectsOfType(bobsGroup, u"paper_data"_s, true)) {
            const QStringList texts
                = textsOf(BlockCache::blocksFromJson(decodePayload(object.data).value("blocks"_L1)));
            QVERIFY2(texts != textsOf(mended), "Ann's split was shared into Bob's group");
        }
        const QList<SyncObject> listed = lab->program.db->setAsideObjects(bobsGroup);
        QCOMPARE(listed.size(), bobsSplit && !profileTells ? 1 : 0);
        for (const SyncObject &object : listed)
            QCOMPARE(
                textsOf(BlockCache::blocksFromJson(decodePayload(object.data).value("blocks"_L1))), textsOf(mended));
        QCOMPARE(lab->program.sync->setAside()->count(), int(listed.size()));

        lab->program.paper->clear();
        QVERIFY(switchAccount(*lab, Ann, group));
        QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QVERIFY(shareAndSync(*lab));
        const QJsonObject inGroup = ownSplit(*lab, paperId, annId);
        if (profileTells)
            QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(inGroup).value("blocks"_L1))), textsOf(mended));
        else
            QVERIFY(inGroup.isEmpty());
        QVERIFY(lab->program.db->setAsideEntries(group).isEmpty());
    }

    // A lab computer, one profile, after the update found nobody signed in:
    // an earlier version's paragraph file, naming no account, holds Bob's
    // hand-mended split (5), never shared, or shared in his group. Ann, with
    // no split of her own, is shown his 5 and joins two, or splits the paper
    // again: that split is hers, in her group. Bob then signs in, the paper
    // left open or opened again: he is shown his 5, nothing is listed, and
    // his group holds nothing of Ann's. Ann signs in again and finds hers.
    void earlierSplitStaysWithItsReaderWhenAnotherMendsIt_data()
    {
        QTest::addColumn<bool>("splitAgain");
        QTest::addColumn<bool>("bobShared"); // Bob's group holds his 5 from before the update
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("joined") << false << false << false;
        QTest::newRow("split again") << true << false << false;
        QTest::newRow("joined, left open") << false << false << true;
        QTest::newRow("split again, he had shared it") << true << true << false;
    }
    void earlierSplitStaysWithItsReaderWhenAnotherMendsIt()
    {
        QFETCH(bool, splitAgain);
        QFETCH(bool, bobShared);
        QFETCH(bool, leftOpen);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString bobId = m_bob->userId();
        const QString pdf = writePdf(m_dir->filePath(u"lab.pdf"_s), u"Lab copy"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const QString bobsGroup = SharingFixture::createProject(*m_server, bobId);
        QVERIFY(!bobsGroup.isEmpty());
        BlockList bobs = segmentation(5);
        for (Block &b : bobs)
            b.text = u"Bob's mended "_s + b.text;
        if (bobShared)
            seedSplit(bobsGroup, bobId, Bob, paperId, bobs);
        QVERIFY(writeEarlierVersionsSplit(paperId, bobs));
        QSettings().setValue(u"paper/earlierVersionAccount"_s, QString());

        std::unique_ptr<Member> lab = newMachine(u"lab.db"_s);
        QVERIFY(lab->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*lab));
        lab->paperSync->setShareIntervalMs(200);
        QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(bobs), TestWaits::SlowMs);
        if (splitAgain) {
            lab->program.paper->rebuildBlocks();
            QTRY_VERIFY_WITH_TIMEOUT(
                lab->program.paper->blockCount() > 0 && !lab->program.paper->isExtracting(), TestWaits::SlowMs);
        } else {
            QVERIFY(lab->program.paper->blocks()->mergeWithNext(0));
        }
        const BlockList anns = lab->program.paper->blocks()->blocks();
        QVERIFY(textsOf(anns) != textsOf(bobs));
        lab->blocks()->flush();
        QVERIFY(shareAndSync(*lab));
        QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(ownSplit(*lab, paperId, annId)).value("blocks"_L1))),
            textsOf(anns));

        if (!leftOpen)
            lab->program.paper->clear();
        QVERIFY(switchAccount(*lab, Bob, bobsGroup));
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(bobs), TestWaits::SlowMs);
        QCOMPARE(textsOf(lab->blocks()->blocks()), textsOf(bobs));
        lab->blocks()->flush();
        QVERIFY(shareAndSync(*lab));
        QCOMPARE(lab->program.sync->setAside()->count(), 0);
        QVERIFY(lab->program.db->setAsideEntries(bobsGroup).isEmpty());
        for (const SyncObject &object : lab->program.db->objectsOfType(bobsGroup, u"paper_data"_s, true)) {
            const QStringList texts
                = textsOf(BlockCache::blocksFromJson(decodePayload(object.data).value("blocks"_L1)));
            QVERIFY2(texts != textsOf(anns), "Ann's split was shared into Bob's group");
        }

        if (!leftOpen)
            lab->program.paper->clear();
        QVERIFY(switchAccount(*lab, Ann, group));
        if (!leftOpen)
            QVERIFY(lab->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab->program.paper->blocks()->blocks()), textsOf(anns), TestWaits::SlowMs);
        QVERIFY(lab->program.db->setAsideEntries(group).isEmpty());
    }

    // Ann's group holds her older split of a paper (3); the lab computer's
    // file holds her newer one (6), made by an earlier version, naming no
    // account. The first start of this version knew her account, or found
    // her session stored without it (the earlier version kept none), or
    // found nobody signed in. Once she reads the paper, her newer split is
    // not replaced unseen: where the account is known, at the start or once
    // the session resumed, it stands and is shared, and the group's 3 are
    // listed; where nobody can tell whose it is, the group's 3 are shown and
    // the 6 are listed, to take back from there.
    void earlierSplitIsHersOnceTheAccountIsKnown_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("account known at the first start") << u"known"_s;
        QTest::newRow("session stored without its account") << u"resumed"_s;
        QTest::newRow("signed out at the first start") << u"signedOut"_s;
    }
    void earlierSplitIsHersOnceTheAccountIsKnown()
    {
        QFETCH(QString, start);
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"upgraded.pdf"_s), u"Upgraded"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        const BlockList older = segmentation(3);
        seedAnnsSplit(paperId, older);
        BlockList newer = segmentation(6);
        for (Block &b : newer)
            b.text = u"Newer "_s + b.text;
        QVERIFY(writeEarlierVersionsSplit(paperId, newer));
        // The only run on this profile from now on: a second would name
        // its own account as the first's session ends.
        m_bob.reset();
        m_ann.reset();
        m_vault->secrets.clear();
        QSettings settings;
        for (const QString &key : { u"paper/earlierVersionAccount"_s, u"paper/earlierVersionAccountAwaited"_s,
                 u"server/sessionActive"_s, u"server/userId"_s, u"server/userEmail"_s })
            settings.remove(key);
        if (start != "signedOut"_L1)
            SharingFixture::resumeSessionOf(*m_server, *m_vault, annId);
        if (start == "known"_L1)
            settings.setValue(u"server/userId"_s, annId);
        settings.sync();

        Member lab(m_server->baseUrl(), m_dir->filePath(u"lab.db"_s));
        if (start == "signedOut"_L1)
            QVERIFY(lab.signIn(*m_browser, Ann));
        QTRY_VERIFY_WITH_TIMEOUT(lab.program.auth->isAuthenticated(), TestWaits::SlowMs);
        QCOMPARE(lab.userId(), annId);
        QTRY_VERIFY_WITH_TIMEOUT(!lab.program.projects->list().isEmpty(), TestWaits::SlowMs);
        lab.program.projects->selectProject(group);
        lab.program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(lab.project() == group && lab.idle(), TestWaits::SlowMs);
        lab.paperSync->setShareIntervalMs(200);
        QVERIFY(lab.open(pdf));

        const bool known = start != "signedOut"_L1;
        const BlockList stands = known ? newer : older;
        const BlockList listed = known ? older : newer;
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab.program.paper->blocks()->blocks()), textsOf(stands), TestWaits::SlowMs);
        QCOMPARE(lab.paperSync->notice(),
            known ? u"The split of this paper saved on this computer is newer than yours in the project (3 "
                    u"paragraphs): it is kept and shared. The project's split is listed under “Edits not saved”."_s
                  : u"Showing your split of this paper from the project (3 paragraphs). The split an earlier version "
                    u"saved on this computer names no account: it is kept, and listed under “Edits not saved”."_s);
        QTRY_COMPARE_WITH_TIMEOUT(lab.program.sync->setAside()->count(), 1, TestWaits::SlowMs);
        const QList<SyncObject> aside = lab.program.db->setAsideObjects(group);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1))), textsOf(listed));
        lab.blocks()->flush();
        QVERIFY(shareAndSync(lab));
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);
        QCOMPARE(
            textsOf(BlockCache::blocksFromJson(
                decodePayload(m_server->storedObject(group, ownId).value("data"_L1).toObject()).value("blocks"_L1))),
            textsOf(stands));
        QCOMPARE(textsOf(lab.blocks()->blocks()), textsOf(stands));

        // Opened again, nothing more is listed, and her split stays.
        lab.program.paper->clear();
        QVERIFY(lab.open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(lab.program.paper->blocks()->blocks()), textsOf(stands), TestWaits::SlowMs);
        QCOMPARE(lab.program.sync->setAside()->count(), 1);
    }

    // Ann's desk has the paper open with her hand-mended split, shared in the
    // group. Her laptop, cut off from sync, splits the paper its own way; back
    // online the group's split stands and the laptop's is listed, and she
    // restores it there. The desk's split is then kept in the laptop's list,
    // with a Restore of its own, and the desk says whose restore replaced its
    // split and where that one is kept. Restored back, the same holds the
    // other way round.
    void restoredSplitKeepsWhatItReplaces()
    {
        const QString group = m_ann->project();
        const QString annId = m_ann->userId();
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        const QString paperId = paperIdForFile(pdf);
        QVERIFY(!m_ann->program.libraryModel->addPaper(u"Sleep spindles"_s, paperId, pdf).isEmpty());
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        const QString ownId = PaperSyncService::paperDataId(group, paperId, u"blocks"_s, annId);

        std::unique_ptr<Member> laptop = newMachine(u"ann-laptop.db"_s);
        QVERIFY(laptop->signIn(*m_browser, Ann));
        QVERIFY(inTheGroup(*laptop));
        laptop->paperSync->setShareIntervalMs(200);
        const QString token = laptop->program.api->token();
        m_server->setSyncRefusedFor(token, true);

        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));
        BlockList mended = segmentation(5);
        mended[0].text = u"Paragraph 1, mended by hand: sleep spindles and declarative memory."_s;
        m_ann->blocks()->setBlocks(mended);
        m_ann->blocks()->flush();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_ann->program.db->isDirty(group, ownId) || !serverData(ownId).isEmpty(), TestWaits::SlowMs);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(serverData(ownId).value("n"_L1).toInt(), 5, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        const QJsonObject deskSplit = serverData(ownId);

        // Both machines of this test share one cache folder: the laptop
        // starts from no file, while the desk keeps its split in memory.
        forgetPaperCaches();
        laptop->program.paper->setAutoSegment(true);
        QVERIFY(laptop->open(pdf));
        QTRY_VERIFY_WITH_TIMEOUT(
            laptop->program.paper->blockCount() > 0 && !laptop->program.paper->isExtracting(), TestWaits::SlowMs);
        laptop->blocks()->flush();
        const BlockList fresh = laptop->blocks()->blocks();
        QVERIFY(fresh.size() != 5);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->program.db->isDirty(group, ownId), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->setSyncRefusedFor(token, false);
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        SetAsideEdits *laptopList = laptop->program.sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(laptopList->count(), 1, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);
        QCOMPARE(serverData(ownId), deskSplit);

        // Restore on the laptop ("Replace the version in the project now
        // with this one"): its split goes into the group, the desk's is kept.
        const auto restoreOnly = [](SetAsideEdits *list) {
            const QVariantMap entry = list->entries().constFirst().toMap();
            return list->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString());
        };
        const auto listedSplit = [&](const Member &member) {
            const QList<SyncObject> aside = member.program.db->setAsideObjects(group);
            return aside.size() == 1
                ? textsOf(BlockCache::blocksFromJson(decodePayload(aside.first().data).value("blocks"_L1)))
                : QStringList { u"%1 listed"_s.arg(aside.size()) };
        };
        const auto paragraphs = [](qsizetype n) { return n == 1 ? u"1 paragraph"_s : u"%1 paragraphs"_s.arg(n); };
        const auto restoredHere
            = [&](qsizetype n) { return u"Restored %1 you shared in this project."_s.arg(paragraphs(n)); };
        QVERIFY(restoreOnly(laptopList));
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(fresh), TestWaits::SlowMs);
        QCOMPARE(laptop->paperSync->notice(), restoredHere(fresh.size()));
        QCOMPARE(laptopList->count(), 1);
        QVariantMap kept = laptopList->entries().constFirst().toMap();
        QCOMPARE(kept.value(u"title"_s).toString(), u"Shared paragraph split of “Sleep spindles”"_s);
        QCOMPARE(kept.value(u"reason"_s).toString(), u"overwritten"_s);
        QCOMPARE(kept.value(u"inProject"_s).toString(), u"held"_s);
        QCOMPARE(listedSplit(*laptop), textsOf(mended));
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(serverData(ownId).value("n"_L1).toInt(), fresh.size(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->idle(), TestWaits::SlowMs);

        const auto replacedHere = [&](qsizetype n) {
            return u"Your split of this paper was replaced by one you restored on another machine (%1), shown now. "
                   u"The split it replaced is listed under “Edits not saved” on that machine."_s.arg(paragraphs(n));
        };
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(textsOf(m_ann->program.paper->blocks()->blocks()), textsOf(fresh), TestWaits::SlowMs);
        QCOMPARE(m_ann->paperSync->notice(), replacedHere(fresh.size()));
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(m_ann->program.sync->setAside()->count(), 0);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), serverData(ownId));

        // The desk's split, restored from the laptop's list, is back in the
        // group and on the desk; the laptop's is listed in its place.
        QVERIFY(restoreOnly(laptopList));
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(laptop->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(laptop->paperSync->notice(), restoredHere(5));
        QCOMPARE(laptopList->count(), 1);
        QCOMPARE(listedSplit(*laptop), textsOf(fresh));
        laptop->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(serverData(ownId).value("n"_L1).toInt(), 5, TestWaits::SlowMs);
        m_ann->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            textsOf(m_ann->program.paper->blocks()->blocks()), textsOf(mended), TestWaits::SlowMs);
        QCOMPARE(m_ann->paperSync->notice(), replacedHere(5));
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QCOMPARE(m_ann->program.sync->setAside()->count(), 0);
        QCOMPARE(ownSplit(*m_ann, paperId, annId), serverData(ownId));
        QCOMPARE(ownSplit(*laptop, paperId, annId), serverData(ownId));
    }

    // Ann owns both projects. A paper split and translated in the reading
    // group, its work shared there, does not follow her into her other
    // project when she switches with the paper open: Bob, who only reads
    // that project, finds nothing of hers there when he opens the same PDF.
    void sharedWorkStaysInItsProject()
    {
        const QString group = m_ann->project();
        const QString second = SharingFixture::createProject(*m_server, m_ann->userId(), { { Bob, u"viewer"_s } });
        QVERIFY(!second.isEmpty());
        for (Member *member : { m_ann.get(), m_bob.get() }) {
            member->program.projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(member->program.projects->list().size(), 2, TestWaits::SlowMs);
        }
        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(!pdf.isEmpty());
        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));
        const QString paperId = m_ann->program.paper->paperId();
        const BlockList split = segmentation(5);
        m_ann->blocks()->setBlocks(split);
        m_ann->blocks()->flush();
        for (int i = 0; i < 3; ++i)
            m_ann->translations()->put(
                split[i].id, split[i].text, u"tm"_s, u"p1"_s, u"de"_s, u"Absatz %1"_s.arg(i + 1));
        m_ann->translations()->flush();
        for (const QString &kind : { u"blocks"_s, u"translations"_s }) {
            const QString id = PaperSyncService::paperDataId(group, paperId, kind, m_ann->userId());
            QTRY_VERIFY_WITH_TIMEOUT(m_server->storedObject(group, id).contains("data"_L1), TestWaits::SlowMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);

        m_ann->program.projects->selectProject(second);
        QCOMPARE(m_ann->project(), second);
        QVERIFY(m_ann->paperSync->isSharing());
        // Whatever was planned for the project goes there now.
        m_ann->paperSync->flushPendingShares();
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->idle(), TestWaits::SlowMs);
        QVERIFY(m_ann->program.objects(u"paper_data"_s, true).isEmpty());
        QVERIFY(m_server->pushedIds(second).isEmpty());

        // Bob's machine shares the paper cache of Ann's: she closes the paper first.
        m_ann->program.paper->clear();
        forgetPaperCaches();
        m_bob->program.projects->selectProject(second);
        QCOMPARE(m_bob->project(), second);
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->idle(), TestWaits::SlowMs);
        QVERIFY(m_bob->open(pdf));
        QCOMPARE(m_bob->program.paper->blockCount(), 0);
        QVERIFY(m_bob->paperSync->blocksOriginLabel().isEmpty());
        QCOMPARE(m_bob->paperSync->notice(), QString());
        QVERIFY(m_bob->program.objects(u"paper_data"_s, true).isEmpty());
    }

    // A viewer reads the owner's translations whatever model the viewer
    // uses, or with none; a language set later finds them without reopening
    // the paper. The notice counts only the paragraphs that show one: none in
    // another language, none where the viewer has their own.
    void viewerSeesTranslationsMadeWithAnotherModel_data()
    {
        QTest::addColumn<QString>("viewerModel");
        QTest::addColumn<QString>("viewerLang");
        QTest::addColumn<bool>("ownFirst"); // the viewer translated the first paragraph already
        QTest::addColumn<QString>("notice");
        const QString three = u"Picked up 3 translated paragraphs already done in this project."_s;
        QTest::newRow("another model") << u"gpt-viewer"_s << u"de"_s << false << three;
        QTest::newRow("no model") << QString() << u"de"_s << false << three;
        QTest::newRow("another language") << u"gpt-viewer"_s << u"ja"_s << false << QString();
        QTest::newRow("own translation of one") << u"gpt-viewer"_s << u"de"_s << true
                                                << u"Picked up 2 translated paragraphs already done in this project."_s;
    }
    void viewerSeesTranslationsMadeWithAnotherModel()
    {
        QFETCH(QString, viewerModel);
        QFETCH(QString, viewerLang);
        QFETCH(bool, ownFirst);
        QFETCH(QString, notice);
        const QString bobId = m_bob->userId();
        m_ann->program.projects->updateMemberRole(bobId, u"viewer"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->roleOf(m_ann->project(), bobId), u"viewer"_s, TestWaits::SlowMs);
        m_bob->program.projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->program.projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        QVERIFY(!m_bob->program.projects->canWrite());
        m_bob->settings->setTranslationModel(QString());
        m_bob->settings->setModel(viewerModel);
        m_bob->settings->setTargetLang(viewerLang);

        const QString pdf = writePdf(m_dir->filePath(u"spindles.pdf"_s), u"Sleep spindles"_s);
        QVERIFY(m_bob->open(pdf));
        QStringList pickedUp;
        connect(m_bob->paperSync.get(), &PaperSyncService::noticeChanged, this, [&] {
            if (m_bob->paperSync->notice().startsWith("Picked up"_L1))
                pickedUp << m_bob->paperSync->notice();
        });
        const BlockList split = segmentation(4);
        const QString bobPrompt = shortSha256(TranslationPrompt::effective(QString(), viewerLang));
        if (ownFirst)
            m_bob->translations()->put(split[0].id, split[0].text, viewerModel, bobPrompt, viewerLang, u"Eigener"_s);

        m_ann->paperSync->setShareIntervalMs(200);
        QVERIFY(m_ann->open(pdf));
        m_ann->blocks()->setBlocks(split);
        m_ann->blocks()->flush();
        for (int i = 0; i < 3; ++i)
            m_ann->translations()->put(
                split[i].id, split[i].text, u"claude-owner"_s, u"p-owner"_s, u"de"_s, u"Absatz %1"_s.arg(i + 1));
        m_ann->translations()->flush();
        BlockListModel *rows = m_bob->program.paper->blocks();
        QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 4, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_bob->translations()->contributorOf(split[2].id, split[2].text, u"claude-owner"_s, u"p-owner"_s, u"de"_s),
            Ann, TestWaits::SlowMs);
        QCOMPARE(pickedUp, notice.isEmpty() ? QStringList() : QStringList { notice });

        if (viewerLang != "de"_L1) {
            QCOMPARE(m_bob->translation->translatedParagraphs(), 0);
            m_bob->settings->setTargetLang(u"de"_s);
        }
        for (int i = 0; i < 3; ++i) {
            const Block *b = rows->blockAt(i);
            const bool own = ownFirst && i == 0;
            QCOMPARE(b->translation, own ? u"Eigener"_s : u"Absatz %1"_s.arg(i + 1));
            QCOMPARE(b->translationStatus, int(Block::Translated));
            QCOMPARE(b->translationOrigin, own ? QString() : Ann);
        }
        QCOMPARE(rows->blockAt(3)->translationStatus, int(Block::Idle));
    }

    // Bob adds a folder of papers; Ann sees them after the sync and opens one
    // on her machine, where only the server has its PDF.
    void importedFolderReachesTheOtherMember()
    {
        QDir folder(m_dir->filePath(u"bobs-folder"_s));
        QVERIFY(folder.mkpath(u"."_s));
        const QStringList titles { u"Memory replay"_s, u"Slow oscillations"_s, u"Spindle density"_s };
        for (const QString &title : titles)
            QVERIFY(!writePdf(folder.filePath(title + u".pdf"_s), title).isEmpty());
        QStringList paths;
        for (const QString &name : folder.entryList({ u"*.pdf"_s }, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        QCOMPARE(paths.size(), 3);

        ImportService *importer = m_bob->program.importer.get();
        QSignalSpy finished(importer, &ImportService::finished);
        importer->importFiles(paths);
        QVERIFY(finished.wait(TestWaits::SlowMs));
        QCOMPARE(finished.first(), (QList<QVariant> { 3, 0, 0 }));
        const QString project = m_bob->project();
        QCOMPARE(m_server->blobCount(project), 3);

        LibraryModel *annList = m_ann->program.libraryModel.get();
        QTRY_COMPARE_WITH_TIMEOUT(annList->rowCount(), 3, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.objects(u"attachment"_s).size(), 3, TestWaits::SlowMs);
        QStringList seen;
        for (int row = 0; row < 3; ++row)
            seen << annList->index(row, 0).data(LibraryModel::TitleRole).toString();
        seen.sort();
        QCOMPARE(seen, (QStringList { u"Memory replay.pdf"_s, u"Slow oscillations.pdf"_s, u"Spindle density.pdf"_s }));

        // Ann's machine has neither Bob's folder nor a downloaded copy.
        const QModelIndex first = annList->index(0, 0);
        const QString itemId = first.data(LibraryModel::ItemIdRole).toString();
        const QString localPath = first.data(LibraryModel::LocalPathRole).toString();
        const QString paperId = first.data(LibraryModel::PaperIdRole).toString();
        QVERIFY(!paperId.isEmpty());
        QVERIFY(folder.removeRecursively());
        QVERIFY(QDir(FileSyncService::blobDir()).removeRecursively());

        SyncObject attachment;
        QVERIFY(m_ann->program.db->getObject(project, FileSyncService::attachmentId(project, itemId), attachment));
        const QString sha256 = attachment.data.value("sha256"_L1).toString();
        QCOMPARE(sha256.size(), 64);

        const auto blobDownloads = [&] {
            const QStringList log = m_server->requestLog();
            return std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
                return line.startsWith("GET "_L1) && line.endsWith("/attachments/blob"_L1);
            });
        };
        QCOMPARE(blobDownloads(), 0);
        QSignalSpy opened(m_ann->program.fileSync.get(), &FileSyncService::openReady);
        m_ann->program.fileSync->openItem(itemId, localPath);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, TestWaits::SlowMs);
        const QString path = QUrl(opened.first().first().toString()).toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(FileSyncService::blobDir()).absoluteFilePath());
        QCOMPARE(blobDownloads(), 1);
        QCOMPARE(FileSyncService::sha256OfFile(path), sha256);
        QCOMPARE(paperIdForFile(path), paperId);
        QVERIFY(m_ann->open(path));
        QCOMPARE(m_ann->program.paper->paperId(), paperId);
    }
    // Ann invites Bob into a project while he stays signed in: his project
    // list is read again by its timer and takes the new project.
    void invitationReachesASignedInMember()
    {
        m_bob->program.projects->setListRefreshMs(300);
        const QString second = SharingFixture::createProject(*m_server, m_ann->userId());
        QVERIFY(!second.isEmpty());
        QTest::qWait(600);
        const auto listed = [&] {
            const QVariantList list = m_bob->program.projects->list();
            return std::any_of(list.cbegin(), list.cend(),
                [&](const QVariant &p) { return p.toMap().value(u"id"_s).toString() == second; });
        };
        QVERIFY(!listed());
        SharingFixture::requestAs(*m_server, m_ann->userId(), "POST", u"/projects/%1/members"_s.arg(second),
            QJsonObject { { u"email"_s, Bob }, { u"role"_s, u"viewer"_s } });
        QTRY_VERIFY_WITH_TIMEOUT(listed(), TestWaits::SlowMs);
        // The current project stays; only the list grew.
        QCOMPARE(m_bob->project(), m_ann->project());
    }

    // Bob is made a viewer while his machine still believes him an editor:
    // his edit is refused for good, kept aside, and the item shows the
    // server's version again. As a viewer his list refuses every write, and
    // made an editor again nothing of his old edit goes out by itself.
    void viewerEditsAreRefusedAndSetAside()
    {
        const QString id = sharedItem(u"Sleep spindles"_s);
        QVERIFY(!id.isEmpty());
        const QString project = m_ann->project();
        m_server->setRole(project, m_bob->userId(), u"viewer"_s);
        QVERIFY(m_bob->program.projects->canWrite());

        QVERIFY(m_bob->program.libraryModel->updateItem(id, { { u"title"_s, u"Bob's title"_s } }));
        QCOMPARE(m_bob->listedTitle(id), u"Bob's title"_s);
        m_bob->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.projects->canWrite(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->listedTitle(id), u"Sleep spindles"_s, TestWaits::SlowMs);
        QVERIFY(!m_bob->program.db->isDirty(project, id));
        // The set-aside list is what tells him, with the reason.
        SetAsideEdits *edits = m_bob->program.sync->setAside();
        QCOMPARE(edits->count(), 1);
        QCOMPARE(edits->entries().constFirst().toMap().value(u"reason"_s).toString(), u"role"_s);
        QCOMPARE(m_bob->program.sync->notice(), QString());
        const QList<SyncObject> aside = m_bob->program.db->setAsideObjects(project);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(aside.first().id, id);
        QCOMPARE(aside.first().data.value("title"_L1).toString(), u"Bob's title"_s);
        QCOMPARE(serverData(id).value("title"_L1).toString(), u"Sleep spindles"_s);

        // A viewer's list writes nothing, and shows nothing as saved.
        LibraryModel *list = m_bob->program.libraryModel.get();
        QVERIFY(!list->updateItem(id, { { u"title"_s, u"Again"_s } }));
        QCOMPARE(list->addPaper(u"Bob's paper"_s, u"bob-paper"_s, QString()), QString());
        list->removeItem(id);
        m_bob->program.sync->putObject(u"item"_s, u"bob-direct"_s, QJsonObject { { u"title"_s, u"Direct"_s } });
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(m_bob->listedTitle(id), u"Sleep spindles"_s);
        QCOMPARE(m_bob->program.db->dirtyCount(project), 0);

        // Colleagues' changes still reach the item.
        QVERIFY(m_ann->program.libraryModel->updateItem(id, { { u"title"_s, u"Sleep spindles, revised"_s } }));
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->listedTitle(id), u"Sleep spindles, revised"_s, TestWaits::SlowMs);

        // An editor again: the edit made as a viewer stays aside.
        m_server->setRole(project, m_bob->userId(), u"editor"_s);
        m_bob->program.projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->program.projects->canWrite(), TestWaits::SlowMs);
        m_bob->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->idle(), TestWaits::SlowMs);
        QCOMPARE(serverData(id).value("title"_L1).toString(), u"Sleep spindles, revised"_s);
        QCOMPARE(m_ann->title(id), u"Sleep spindles, revised"_s);
    }

    // A row the server refuses for its size ends its pending state: the
    // server's version comes back, the other rows still go out, and a
    // colleague's later change reaches the item again.
    void oversizedEditIsSetAside()
    {
        const QString id = sharedItem(u"Slow oscillations"_s);
        QVERIFY(!id.isEmpty());
        const QString project = m_ann->project();
        m_server->setPushLimitBytes(6000);
        m_bob->program.sync->syncNow(); // learns the limit
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->program.sync->pushLimitBytes() == 6000 && m_bob->idle(), TestWaits::SlowMs);

        QVERIFY(m_bob->program.libraryModel->updateItem(id, { { u"abstract"_s, QString(20000, u'x') } }));
        const QString small = m_bob->program.libraryModel->addPaper(u"Memory replay"_s, u"replay"_s, QString());
        m_bob->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.db->isDirty(project, id), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->idle(), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->listedTitle(small), u"Memory replay"_s, TestWaits::SlowMs);
        QVERIFY(!serverData(id).contains("abstract"_L1));
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_bob->program.libraryModel->itemFields(id).contains(u"abstract"_s), TestWaits::SlowMs);
        QCOMPARE(m_bob->program.db->setAsideObjects(project).size(), 1);
        QCOMPARE(m_bob->program.sync->setAside()->entries().constFirst().toMap().value(u"reason"_s).toString(),
            u"refused"_s);

        QVERIFY(m_ann->program.libraryModel->updateItem(id, { { u"title"_s, u"Slow oscillations in sleep"_s } }));
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->listedTitle(id), u"Slow oscillations in sleep"_s, TestWaits::SlowMs);
    }

    // Bob's edit meets Ann's newer one on the server: the server's copy wins,
    // and his list says so without waiting for another change.
    void conflictTheServerWonReachesTheList()
    {
        const QString id = sharedItem(u"Spindle density"_s);
        QVERIFY(!id.isEmpty());
        const QString project = m_ann->project();
        // Bob's push fails while he edits, so Ann's later edit reaches the
        // server first.
        m_server->failAllWith(503);
        QVERIFY(m_bob->program.libraryModel->updateItem(id, { { u"title"_s, u"Bob's density"_s } }));
        m_bob->program.sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->program.sync->lastError(), u"Push failed (HTTP 503)"_s, TestWaits::SlowMs);
        // Past the write's push delay, whose cycle fails as well.
        QTest::qWait(SyncEngine::PushDebounceMs + 500);
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.sync->isSyncing(), TestWaits::SlowMs);
        m_server->failAllWith(0);

        QSignalSpy bobSynced(m_bob->program.sync.get(), &SyncEngine::projectSynced);
        QVERIFY(m_ann->program.libraryModel->updateItem(id, { { u"title"_s, u"Ann's density"_s } }));
        m_ann->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->program.db->isDirty(project, id), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->listedTitle(id), u"Ann's density"_s, TestWaits::SlowMs);
        QVERIFY(!bobSynced.isEmpty());
        QCOMPARE(serverData(id).value("title"_L1).toString(), u"Ann's density"_s);
    }

    // A shared split is credited to the member the server stamped as its
    // writer: one that names another author is ignored, and the e-mail the
    // writer put into the object does not name the member shown.
    void sharedSplitIsCreditedToItsWriter()
    {
        const QString pdf = writePdf(m_dir->filePath(u"density.pdf"_s), u"Spindle density"_s);
        QVERIFY(!pdf.isEmpty());
        m_bob->paperSync->setShareIntervalMs(200);
        QVERIFY(m_bob->open(pdf));
        const QString paperId = m_bob->program.paper->paperId();
        m_bob->blocks()->setBlocks(segmentation(5));
        m_bob->blocks()->flush();
        m_bob->paperSync->flushPendingShares();
        const QString project = m_bob->project();
        const QString own = PaperSyncService::paperDataId(project, paperId, u"blocks"_s, m_bob->userId());
        QTRY_VERIFY_WITH_TIMEOUT(m_server->storedObject(project, own).contains("data"_L1), TestWaits::SlowMs);

        SyncObject shared;
        QVERIFY(m_bob->program.db->getObject(project, own, shared));
        // Bob's own object, claiming another member's e-mail ...
        QJsonObject claimed = shared.data;
        claimed.insert(u"authorEmail"_s, u"dean@example.org"_s);
        claimed.insert(u"updatedAt"_s, u"2100-01-01T00:00:00Z"_s);
        m_bob->program.sync->putObject(u"paper_data"_s, own, claimed);
        // ... and one written by Bob in the name of somebody else, newer still.
        QJsonObject forged = shared.data;
        forged.insert(u"author"_s, u"u-dean"_s);
        forged.insert(u"authorEmail"_s, u"dean@example.org"_s);
        forged.insert(u"updatedAt"_s, u"2100-01-02T00:00:00Z"_s);
        const QString forgedId = PaperSyncService::paperDataId(project, paperId, u"blocks"_s, u"u-dean"_s);
        m_bob->program.sync->putObject(u"paper_data"_s, forgedId, forged);
        m_bob->program.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->program.objects(u"paper_data"_s).size() == 2, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.projects->members().size(), 2, TestWaits::SlowMs);

        // Both members run on this one machine: Ann must not find Bob's
        // split in the local paper cache.
        m_bob->program.paper->clear();
        forgetPaperCaches();
        QVERIFY(m_ann->open(pdf));
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->program.paper->blockCount(), 5, TestWaits::SlowMs);
        QCOMPARE(m_ann->paperSync->blocksOrigin(), m_bob->userId());
        QCOMPARE(m_ann->paperSync->blocksOriginLabel(), Bob);
        QCOMPARE(m_ann->paperSync->notice(), u"Using 5 paragraphs segmented by bob@example.org."_s);
    }

    // A file at the path another member's machine recorded is this item's PDF
    // only when it can be shown to be: without a paper id, by the attachment's
    // hash; with no attachment, not at all.
    void anotherMembersPathIsCheckedBeforeUse()
    {
        const QString unrelated = writePdf(m_dir->filePath(u"unrelated.pdf"_s), u"Unrelated"_s);
        QVERIFY(!unrelated.isEmpty());
        const QString project = m_bob->project();
        const QString id = m_bob->program.libraryModel->addPaper(u"No id"_s, QString(), unrelated);
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->listedTitle(id), u"No id"_s, TestWaits::SlowMs);

        QSignalSpy opened(m_ann->program.fileSync.get(), &FileSyncService::openReady);
        m_ann->program.fileSync->openItem(id, unrelated);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_ann->program.fileSync->status(), u"This paper's PDF isn't available yet."_s, TestWaits::SlowMs);
        QCOMPARE(opened.size(), 0);
        // On Bob's machine the path is his own.
        QSignalSpy bobOpened(m_bob->program.fileSync.get(), &FileSyncService::openReady);
        m_bob->program.fileSync->openItem(id, unrelated);
        QTRY_COMPARE_WITH_TIMEOUT(bobOpened.size(), 1, TestWaits::SlowMs);

        // With an attachment, the file there must hold its content.
        QSignalSpy uploaded(m_bob->program.fileSync.get(), &FileSyncService::paperUploaded);
        m_bob->program.fileSync->uploadPaper(id, unrelated);
        QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, TestWaits::SlowMs);
        QCOMPARE(uploaded.first().at(1).toBool(), true);
        const QString attachmentId = FileSyncService::attachmentId(project, id);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->program.objects(u"attachment"_s).size() == 1, TestWaits::SlowMs);
        SyncObject attachment;
        QVERIFY(m_ann->program.db->getObject(project, attachmentId, attachment));
        const QString sha256 = attachment.data.value("sha256"_L1).toString();
        // The key is the one the upload's answer named.
        QCOMPARE(attachment.data.value("storageKey"_L1).toString(), AccountServerStandIn::storageKeyFor(sha256));

        QVERIFY(QFile::remove(unrelated));
        QVERIFY(!writePdf(unrelated, u"Something else"_s).isEmpty());
        m_ann->program.fileSync->openItem(id, unrelated);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, TestWaits::SlowMs);
        const QString path = QUrl(opened.first().first().toString()).toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(FileSyncService::blobDir()).absoluteFilePath());
        QCOMPARE(FileSyncService::sha256OfFile(path), sha256);
    }
};

QTEST_MAIN(TestSharingEndToEnd)
#include "tst_sharingendtoend.moc"
