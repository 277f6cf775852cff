#include "sharing/papersyncservice.h"

#include "app/translators.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "paper/blockcache.h"
#include "paper/papercontroller.h"
#include "paperopenwait.h"
#include "pdffixtures.h"
#include "reading/shortsha256.h"
#include "reading/translationcache.h"
#include "reading/translationprompt.h"
#include "reading/translationservice.h"
#include "sharing/payloadcodec.h"
#include "sharingfixture.h"
#include "testsupport.h"
#include "testwaits.h"
#include "unreadablefile.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Ann = u"ann@example.org"_s;
const QString Bob = u"bob@example.org"_s;
const QString Cat = u"cat@example.org"_s;

// The labels every reader here translates under: a shared translation shows,
// and is counted in a notice, only in the reader's own language, and an own
// one only under the reader's own model and prompt.
const QString Model = u"tm"_s;
const QString Lang = u"de"_s;
QString promptHash()
{
    return shortSha256(TranslationPrompt::effective(QString(), Lang));
}

// One machine of one reader: the services paper sharing works with, built in
// start-up order over a store file of its own.
struct Machine
{
    explicit Machine(const QString &dbPath)
    {
        settings = std::make_unique<Settings>();
        settings->setModel(Model);
        settings->setTranslationModel(QString());
        settings->setTargetLang(Lang);
        paper = std::make_unique<PaperController>();
        translation = std::make_unique<TranslationService>(settings.get(), paper.get());
        db = std::make_unique<LibraryDb>(dbPath, nullptr);
        api = std::make_unique<ApiClient>();
        auth = std::make_unique<AuthController>(api.get());
        projects = std::make_unique<ProjectController>(api.get(), auth.get(), db.get());
        sync = std::make_unique<SyncEngine>(api.get(), auth.get(), projects.get(), db.get());
        service = std::make_unique<PaperSyncService>(
            db.get(), projects.get(), sync.get(), auth.get(), paper.get(), translation.get(), settings.get());
        service->setPushLimitSource([this] { return pushLimit; });
    }
    ~Machine()
    {
        service.reset();
        sync.reset();
        projects.reset();
        auth.reset();
        api.reset();
        db.reset();
        translation.reset();
        paper.reset();
        settings.reset();
    }
    bool signedIntoProject() const
    {
        return QTest::qWaitFor(
            [this] { return auth->isAuthenticated() && !auth->userId().isEmpty() && !projects->currentId().isEmpty(); },
            TestWaits::SlowMs);
    }
    QString project() const { return projects->currentId(); }
    QString userId() const { return auth->userId(); }
    BlockCache *blocks() const { return paper->cache(); }
    TranslationCache *translations() const { return translation->cache(); }
    bool open(const QString &path)
    {
        return openPaperAndWait(paper.get(), QUrl::fromLocalFile(path)) && !paper->paperId().isEmpty();
    }
    // The stored object of this reader for the open paper.
    SyncObject own(const QString &kind) const
    {
        SyncObject object;
        db->getObject(project(), PaperSyncService::paperDataId(project(), paper->paperId(), kind, userId()), object);
        return object;
    }

    qint64 pushLimit = 8 * 1024 * 1024;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<PaperController> paper;
    std::unique_ptr<TranslationService> translation;
    std::unique_ptr<LibraryDb> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    std::unique_ptr<ProjectController> projects;
    std::unique_ptr<SyncEngine> sync;
    std::unique_ptr<PaperSyncService> service;
};

BlockList makeBlocks(int count, const QString &tag)
{
    BlockList list;
    for (int i = 1; i <= count; ++i) {
        Block b;
        b.id = i;
        b.ord = i;
        b.text = u"Paragraph %1 of %2: sleep spindles and the consolidation of declarative memory."_s.arg(i).arg(tag);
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

// What a sync brings: the server's copy of an object, stamped with its writer.
void deliver(LibraryDb &to, SyncObject object, const QString &writer, qint64 version)
{
    object.updatedBy = writer;
    object.version = version;
    object.baseVersion = version;
    to.upsertFromServer(object);
    PaperDataIndexRow row;
    if (LibraryDb::paperDataRowFor(object, row))
        to.indexPaperData(row);
}

// Every paper_data object of a machine's store, as the server would hand them on.
QList<SyncObject> sharedObjects(const QString &dbPath, const QString &userId, const QString &projectId)
{
    LibraryDb db(dbPath, nullptr);
    db.setSessionUser(userId);
    return db.objectsOfType(projectId, u"paper_data"_s, false);
}

// A paper_data object as a member's program writes it; age orders updatedAt.
SyncObject paperData(const QString &projectId, const QString &id, const QString &paperId, const QString &kind,
    const QString &author, const QString &email, const QString &payload, int n, int age)
{
    SyncObject o;
    o.id = id;
    o.projectId = projectId;
    o.type = u"paper_data"_s;
    o.data = QJsonObject { { u"paperId"_s, paperId }, { u"kind"_s, kind }, { u"author"_s, author },
        { u"authorEmail"_s, email }, { u"codec"_s, u"zlib-b64"_s }, { u"n"_s, n }, { u"payload"_s, payload },
        { u"updatedAt"_s, u"2026-01-0%1T10:00:00Z"_s.arg(age + 1) } };
    return o;
}

void forgetCaches()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/cache"_s).removeRecursively();
}

bool writePaper(const QString &path, const QString &title)
{
    return PdfFixtures::writeTextPdf(path, { { { 72, 100, 14, title }, { 72, 140, 10, u"Abstract."_s } } });
}

} // namespace

class TestPaperSyncService : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    QHash<QString, QString> m_ids; // e-mail -> user id

    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<Machine> machineOf(const QString &email, const QString &dbName)
    {
        SharingFixture::resumeSessionOf(*m_server, *m_vault, m_ids.value(email));
        auto machine = std::make_unique<Machine>(path(dbName));
        return machine;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        TestSupport::resetSettingsFile();
        forgetCaches();
        m_vault = MemorySecretStore::install();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &email : { Ann, Bob, Cat })
            m_ids.insert(email, m_server->addUser(email, email.section(u'@', 0, 0)).id);
        m_project = SharingFixture::createProject(
            *m_server, m_ids.value(Ann), { { Bob, u"editor"_s }, { Cat, u"viewer"_s } });
        QVERIFY(!m_project.isEmpty());
    }
    void cleanup()
    {
        m_server.reset();
        m_dir.reset();
        MemorySecretStore::uninstall();
    }

    // The first change is shared at once, later ones at most once per
    // interval with the burst's final state; a paper switch shares what
    // waits under the old paper's id; an unchanged cache is never rewritten.
    void sharesAtOnceThenAtMostOncePerInterval()
    {
        const QString first = path(u"first.pdf"_s);
        const QString second = path(u"second.pdf"_s);
        QVERIFY(writePaper(first, u"First paper"_s));
        QVERIFY(writePaper(second, u"Second paper"_s));
        auto ann = machineOf(Ann, u"ann.db"_s);
        QVERIFY(ann->signedIntoProject());
        QVERIFY(ann->service->isSharing());
        ann->service->setShareIntervalMs(3000);
        QVERIFY(ann->open(first));
        // The share planned for the opened paper's work finds none yet.
        ann->service->flushPendingShares();
        QCOMPARE(ann->own(u"blocks"_s).id, QString());

        const auto storedTexts = [&] {
            return textsOf(BlockCache::blocksFromJson(decodePayload(ann->own(u"blocks"_s).data).value("blocks"_L1)));
        };
        ann->blocks()->setBlocks(makeBlocks(3, u"v1"_s));
        ann->blocks()->flush();
        QCOMPARE(storedTexts(), textsOf(makeBlocks(3, u"v1"_s)));
        const SyncObject shared = ann->own(u"blocks"_s);
        QCOMPARE(shared.type, u"paper_data"_s);
        QCOMPARE(shared.data.value("author"_L1).toString(), ann->userId());
        QCOMPARE(shared.data.value("authorEmail"_L1).toString(), Ann);
        QCOMPARE(shared.data.value("codec"_L1).toString(), u"zlib-b64"_s);
        QCOMPARE(shared.data.value("n"_L1).toInt(), 3);
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(shared.data.value("updatedAt"_L1).toString())
                    .hasMatch());
        const QList<PaperDataIndexRow> rows = ann->db->paperDataIndex(m_project, ann->paper->paperId(), u"blocks"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().n, 3);

        ann->blocks()->setBlocks(makeBlocks(4, u"v2"_s));
        ann->blocks()->flush();
        ann->blocks()->setBlocks(makeBlocks(5, u"v3"_s));
        ann->blocks()->flush();
        QCOMPARE(storedTexts(), textsOf(makeBlocks(3, u"v1"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(storedTexts(), textsOf(makeBlocks(5, u"v3"_s)), TestWaits::SlowMs);

        // That share started a new interval: the next change waits, until the
        // cache leaves the paper.
        ann->blocks()->setBlocks(makeBlocks(6, u"v4"_s));
        ann->blocks()->flush();
        QCOMPARE(storedTexts(), textsOf(makeBlocks(5, u"v3"_s)));
        const QString firstId = ann->paper->paperId();
        QVERIFY(ann->open(second));
        SyncObject left;
        QVERIFY(ann->db->getObject(
            m_project, PaperSyncService::paperDataId(m_project, firstId, u"blocks"_s, ann->userId()), left));
        QCOMPARE(left.data.value("paperId"_L1).toString(), firstId);
        QCOMPARE(left.data.value("n"_L1).toInt(), 6);

        // Once pushed, sharing the same split again writes nothing.
        ann->db->markPushed(m_project, { left.id }, 7);
        QVERIFY(ann->open(first));
        ann->service->flushPendingShares();
        QVERIFY(!ann->db->isDirty(m_project, left.id));
    }

    // A share keeps the project it was made in: work changed in Ann's
    // project and still waiting for its interval when she opens another one
    // goes to hers. The project opened gets none of it, where she only reads
    // (Bob's) and where she owns it too: what was shared already is not held
    // back for another project.
    void pendingShareKeepsItsProject_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("otherRole"); // Ann's role in the project she switches to
        for (const QString &kind : { u"blocks"_s, u"translations"_s }) {
            QTest::newRow(qPrintable(kind + u", to a project she reads"_s)) << kind << u"viewer"_s;
            QTest::newRow(qPrintable(kind + u", to a project she owns"_s)) << kind << u"owner"_s;
        }
    }
    void pendingShareKeepsItsProject()
    {
        QFETCH(QString, kind);
        QFETCH(QString, otherRole);
        const QString other = otherRole == "owner"_L1
            ? SharingFixture::createProject(*m_server, m_ids.value(Ann))
            : SharingFixture::createProject(*m_server, m_ids.value(Bob), { { Ann, otherRole } });
        QVERIFY(!other.isEmpty());
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Kept where made"_s));
        auto ann = machineOf(Ann, u"ann.db"_s);
        QVERIFY(ann->signedIntoProject());
        QTRY_COMPARE_WITH_TIMEOUT(ann->projects->list().size(), 2, TestWaits::SlowMs);
        ann->projects->selectProject(m_project);
        QCOMPARE(ann->project(), m_project);
        ann->service->setShareIntervalMs(400);
        QVERIFY(ann->open(pdf));
        ann->service->flushPendingShares();

        const BlockList split = makeBlocks(6, u"ann"_s);
        const auto change = [&](int count) {
            if (kind == "blocks"_L1) {
                ann->blocks()->setBlocks(makeBlocks(count, u"ann"_s));
                ann->blocks()->flush();
                return;
            }
            for (int i = 0; i < count; ++i)
                ann->translations()->put(
                    split[i].id, split[i].text, Model, promptHash(), Lang, u"Absatz %1"_s.arg(i + 1));
            ann->translations()->flush();
        };
        const QString paperId = ann->paper->paperId();
        const auto sharedIn = [&](const QString &projectId) {
            SyncObject object;
            ann->db->getObject(
                projectId, PaperSyncService::paperDataId(projectId, paperId, kind, ann->userId()), object);
            return object.data.value("n"_L1).toInt();
        };
        change(2);
        QCOMPARE(sharedIn(m_project), 2); // the first change goes at once
        change(5);
        QCOMPARE(sharedIn(m_project), 2); // the next one waits for the interval

        ann->projects->selectProject(other);
        QCOMPARE(ann->project(), other);
        // Within the interval: a wait of minutes would only hide a share that never comes.
        QTRY_COMPARE_WITH_TIMEOUT(sharedIn(m_project), 5, 5000);
        QTest::qWait(600); // past the interval
        QCOMPARE(sharedIn(m_project), 5);
        // Nor is anything planned for it.
        ann->service->flushPendingShares();
        QVERIFY(ann->db->objectsOfType(other, u"paper_data"_s, true).isEmpty());
        QVERIFY(ann->db->paperDataIndex(other, paperId, kind).isEmpty());
    }

    // A translation made while the paper's translation file cannot be read
    // is shared as any other, beside those the reader shared before, which
    // the cache then does not hold: the project loses none of them. Once the
    // file reads again, it holds them all.
    void translationsMadeWhileTheFileIsUnreadableJoinThoseShared()
    {
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Unread translations"_s));
        auto bob = machineOf(Bob, u"bob.db"_s);
        QVERIFY(bob->signedIntoProject());
        QVERIFY(bob->open(pdf));
        const BlockList split = makeBlocks(3, u"bob"_s);
        const auto put = [&](int row) {
            bob->translations()->put(
                split[row].id, split[row].text, Model, promptHash(), Lang, u"Absatz %1"_s.arg(row));
        };
        const auto lookup = [&](int row) {
            return bob->translations()->lookup(split[row].id, split[row].text, Model, promptHash(), Lang);
        };
        const auto sharedTexts = [&] {
            QStringList texts;
            const QJsonObject payload = decodePayload(bob->own(u"translations"_s).data);
            for (const QJsonValue &entry : payload.value("entries"_L1).toArray())
                texts << entry.toObject().value("text"_L1).toString();
            return texts;
        };
        put(0);
        put(1);
        bob->translations()->flush();
        bob->service->flushPendingShares();
        QCOMPARE(sharedTexts(), (QStringList { u"Absatz 0"_s, u"Absatz 1"_s }));
        // A sync offers the shared object to the cache, which holds it all:
        // it is not offered again while the reader stays with the paper.
        Q_EMIT bob->sync->projectSynced(m_project);
        const QString file = bob->translations()->filePath();
        bob->paper->clear();

        {
            const UnreadableFile unreadable(file, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            QVERIFY(bob->open(pdf));
            // What the file holds, and was offered once already, is not in memory.
            QVERIFY(lookup(0).isEmpty());
            QSignalSpy written(bob->translations(), &TranslationCache::contentChanged);
            put(2);
            QVERIFY(written.wait(TestWaits::SlowMs));
            bob->service->flushPendingShares();
            QCOMPARE(sharedTexts(), (QStringList { u"Absatz 0"_s, u"Absatz 1"_s, u"Absatz 2"_s }));
        }

        bob->paper->clear();
        QVERIFY(bob->open(pdf));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(lookup(row), u"Absatz %1"_s.arg(row));
        bob->translations()->flush();
        QVERIFY(!QFile::exists(file + u".held"_s));
        // Read by his account: the entries are his.
        TranslationCache again;
        again.setReader(bob->userId());
        again.setPaper(bob->paper->paperId());
        QCOMPARE(again.ownEntries().size(), 3);
        bob->service->flushPendingShares();
        QCOMPARE(sharedTexts(), (QStringList { u"Absatz 0"_s, u"Absatz 1"_s, u"Absatz 2"_s }));
    }

    // Ann segments and translates; Bob (another member) gets her work after a
    // sync, Ann's second machine restores it as her own, and Cat, a viewer,
    // restores it but never shares.
    void sharedWorkReachesTheOtherMembers()
    {
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Sleep spindles"_s));
        const BlockList split = makeBlocks(5, u"ann"_s);
        const auto translate = [](TranslationCache *cache, const BlockList &blocks, int count) {
            for (int i = 0; i < count; ++i)
                cache->put(blocks[i].id, blocks[i].text, Model, promptHash(), Lang, u"Absatz %1"_s.arg(i + 1));
            cache->flush();
        };
        {
            auto ann = machineOf(Ann, u"ann.db"_s);
            QVERIFY(ann->signedIntoProject());
            ann->service->setShareIntervalMs(200);
            QVERIFY(ann->open(pdf));
            ann->blocks()->setBlocks(split);
            translate(ann->translations(), split, 3);
            QTRY_COMPARE_WITH_TIMEOUT(ann->own(u"blocks"_s).data.value("n"_L1).toInt(), 5, TestWaits::SlowMs);
            QTRY_COMPARE_WITH_TIMEOUT(ann->own(u"translations"_s).data.value("n"_L1).toInt(), 3, TestWaits::SlowMs);
        }
        const QList<SyncObject> fromAnn = sharedObjects(path(u"ann.db"_s), m_ids.value(Ann), m_project);
        QCOMPARE(fromAnn.size(), 2);

        const auto checkTranslations = [&](Machine &m, const QString &contributor) {
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(m.translations()->lookup(split[i].id, split[i].text, Model, promptHash(), Lang),
                    u"Absatz %1"_s.arg(i + 1));
                QCOMPARE(m.translations()->contributorOf(split[i].id, split[i].text, Model, promptHash(), Lang),
                    contributor);
            }
        };

        // Bob has the paper open, with nothing of his own, when the sync brings Ann's work.
        forgetCaches();
        {
            auto bob = machineOf(Bob, u"bob.db"_s);
            QVERIFY(bob->signedIntoProject());
            QVERIFY(bob->open(pdf));
            QCOMPARE(bob->paper->blockCount(), 0);
            QVERIFY(bob->service->notice().isEmpty());
            QStringList notices;
            connect(
                bob->service.get(), &PaperSyncService::noticeChanged, this, [&] { notices << bob->service->notice(); });
            qint64 version = 0;
            for (const SyncObject &o : fromAnn)
                deliver(*bob->db, o, m_ids.value(Ann), ++version);
            Q_EMIT bob->sync->projectSynced(m_project);
            QCOMPARE(notices,
                (QStringList { u"Using 5 paragraphs segmented by ann@example.org."_s,
                    u"Picked up 3 translated paragraphs already done in this project."_s }));
            QCOMPARE(bob->paper->blockCount(), 5);
            QCOMPARE(bob->service->blocksOrigin(), m_ids.value(Ann));
            QCOMPARE(bob->service->blocksOriginLabel(), Ann);
            checkTranslations(*bob, Ann);
            // A collaborator's split is not Bob's to share; the same objects again change nothing.
            bob->service->flushPendingShares();
            QCOMPARE(bob->own(u"blocks"_s).id, QString());
            Q_EMIT bob->sync->projectSynced(m_project);
            QCOMPARE(notices.size(), 2);
            // The notice on screen follows a switch of the interface language.
            Translators translators;
            translators.install(u"en"_s);
            connect(bob->settings.get(), &Settings::uiLanguageChanged, this,
                [&] { translators.install(bob->settings->uiLanguage()); });
            bob->settings->setUiLanguage(u"zh_CN"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 3, TestWaits::SlowMs);
            QVERIFY2(notices.last().contains(u"段落"_s), qPrintable(notices.last()));
            bob->settings->setUiLanguage(u"en"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notices.last(), notices.at(1), TestWaits::SlowMs);
            bob->service->dismissNotice();
            QVERIFY(bob->service->notice().isEmpty());
        }

        // Ann's second machine: her own work, named as such.
        forgetCaches();
        {
            auto ann2 = machineOf(Ann, u"ann2.db"_s);
            QVERIFY(ann2->signedIntoProject());
            qint64 version = 0;
            for (const SyncObject &o : fromAnn)
                deliver(*ann2->db, o, m_ids.value(Ann), ++version);
            QStringList notices;
            connect(ann2->service.get(), &PaperSyncService::noticeChanged, this,
                [&] { notices << ann2->service->notice(); });
            QVERIFY(ann2->open(pdf));
            QCOMPARE(notices,
                (QStringList { u"Restored 5 paragraphs you segmented on another machine."_s,
                    u"Restored 3 translated paragraphs from your other machine."_s }));
            QCOMPARE(ann2->paper->blockCount(), 5);
            QVERIFY(ann2->service->blocksOrigin().isEmpty());
            QVERIFY(ann2->blocks()->origin().isEmpty());
            checkTranslations(*ann2, QString());
        }

        // Cat may only read: she restores, and shares nothing of her own.
        forgetCaches();
        {
            auto cat = machineOf(Cat, u"cat.db"_s);
            QVERIFY(cat->signedIntoProject());
            QCOMPARE(cat->projects->currentRole(), u"viewer"_s);
            QVERIFY(!cat->service->isSharing());
            cat->service->setShareIntervalMs(50);
            qint64 version = 0;
            for (const SyncObject &o : fromAnn)
                deliver(*cat->db, o, m_ids.value(Ann), ++version);
            QVERIFY(cat->open(pdf));
            QCOMPARE(cat->paper->blockCount(), 5);
            QCOMPARE(cat->service->notice(), u"Picked up 3 translated paragraphs already done in this project."_s);

            const QString own = path(u"own.pdf"_s);
            QVERIFY(writePaper(own, u"Cat's own paper"_s));
            QVERIFY(cat->open(own));
            cat->blocks()->setBlocks(makeBlocks(4, u"cat"_s));
            cat->blocks()->flush();
            translate(cat->translations(), makeBlocks(4, u"cat"_s), 2);
            QTest::qWait(200);
            cat->service->flushPendingShares();
            QCOMPARE(cat->db->objectsOfType(m_project, u"paper_data"_s, true).size(), fromAnn.size());
        }
    }

    // Which shared split a reader takes: only an object under the reader's
    // own name-based id, written (as the server stamps it) by the reader,
    // counts as their own; unreadable payloads adopt nothing.
    void chosenSplitFollowsTheOwnershipRule_data()
    {
        QTest::addColumn<QStringList>("objects"); // "<id owner>/<author>/<writer>/<payload>/<age>" per object
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("origin"); // e-mail of the collaborator whose split is shown
        QTest::addColumn<QString>("warning");
        const QString own = u"Restored 4 paragraphs you segmented on another machine."_s;
        const QString anns = u"Using 4 paragraphs segmented by ann@example.org."_s;
        QTest::newRow("own from another machine")
            << QStringList { u"bob/bob/bob/ok/1"_s } << own << QString() << QString();
        QTest::newRow("collaborator") << QStringList { u"ann/ann/ann/ok/1"_s } << anns << Ann << QString();
        QTest::newRow("own wins over a newer collaborator")
            << QStringList { u"bob/bob/bob/ok/0"_s, u"ann/ann/ann/ok/1"_s } << own << QString() << QString();
        QTest::newRow("written by another member under my id")
            << QStringList { u"bob/bob/ann/ok/1"_s } << QString() << QString() << u"names you as author"_s;
        QTest::newRow("my name on an id of its own")
            << QStringList { u"random/bob/bob/ok/1"_s } << QString() << QString() << u"names you as author"_s;
        QTest::newRow("forged own beside a collaborator")
            << QStringList { u"bob/bob/ann/ok/0"_s, u"ann/ann/ann/ok/1"_s } << anns << Ann << u"names you as author"_s;
        // A collaborator's split counts only as written by that collaborator.
        QTest::newRow("a collaborator's name, written by another")
            << QStringList { u"ann/ann/dean/ok/1"_s } << QString() << QString() << u"as author but was written by"_s;
        QTest::newRow("a collaborator's name on another's id")
            << QStringList { u"dean/ann/ann/ok/1"_s } << QString() << QString() << u"as author but was written by"_s;
        QTest::newRow("forged collaborator beside a genuine one") << QStringList { u"ann/ann/ann/ok/0"_s,
            u"dean/dean/ann/ok/1"_s } << anns << Ann << u"as author but was written by"_s;
        QTest::newRow("damaged payload") << QStringList { u"ann/ann/ann/damaged/1"_s } << QString() << QString()
                                         << u"could not be read"_s;
        QTest::newRow("payload above the cap")
            << QStringList { u"ann/ann/ann/huge/1"_s } << QString() << QString() << u"could not be read"_s;
        QTest::newRow("no paragraphs") << QStringList { u"ann/ann/ann/empty/1"_s } << QString() << QString()
                                       << QString();
    }

    void chosenSplitFollowsTheOwnershipRule()
    {
        QFETCH(QStringList, objects);
        QFETCH(QString, notice);
        QFETCH(QString, origin);
        QFETCH(QString, warning);
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, QString::fromLatin1(QTest::currentDataTag())));
        auto bob = machineOf(Bob, u"bob.db"_s);
        QVERIFY(bob->signedIntoProject());
        QVERIFY(bob->open(pdf));
        const QString paperId = bob->paper->paperId();
        bob->paper->clear();

        const QHash<QString, QString> users { { u"ann"_s, m_ids.value(Ann) }, { u"bob"_s, m_ids.value(Bob) },
            { u"dean"_s, u"u-dean"_s } };
        qint64 version = 0;
        for (const QString &spec : objects) {
            const QStringList f = spec.split(u'/');
            const QString author = users.value(f[1]);
            const QString id = f[0] == u"random"_s
                ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                : PaperSyncService::paperDataId(m_project, paperId, u"blocks"_s, users.value(f[0]));
            const QJsonObject payload { { u"paperId"_s, paperId },
                { u"blocks"_s, BlockCache::blocksToJson(makeBlocks(4, f[0])) } };
            QString text = encodePayload(payload);
            if (f[3] == u"damaged"_s) {
                QByteArray raw = QByteArray::fromBase64(text.toLatin1());
                raw.replace(8, 6, QByteArray("\xff\xff\x01\xff\xff\xff", 6));
                text = QString::fromLatin1(raw.toBase64());
            } else if (f[3] == u"huge"_s) {
                QByteArray raw = QByteArray::fromBase64(text.toLatin1());
                qToBigEndian(PayloadCodec::MaxDecodedBytes + 1, raw.data());
                text = QString::fromLatin1(raw.toBase64());
            }
            const SyncObject o = paperData(m_project, id, paperId, u"blocks"_s, author, f[1] + u"@example.org"_s, text,
                f[3] == u"empty"_s ? 0 : 4, f[4].toInt());
            deliver(*bob->db, o, users.value(f[2]), ++version);
        }

        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"PaperSyncService: .*"_s + warning));
        if (QTest::currentDataTag() == QByteArray("damaged payload")
            || QTest::currentDataTag() == QByteArray("payload above the cap"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^decodePayload: "_s));
        QVERIFY(bob->open(pdf));
        QCOMPARE(bob->service->notice(), notice);
        QCOMPARE(bob->paper->blockCount(), notice.isEmpty() ? 0 : 4);
        QCOMPARE(bob->service->blocksOrigin(), origin.isEmpty() ? QString() : m_ids.value(origin));
        QCOMPARE(bob->service->blocksOriginLabel(), origin);
    }

    // While a collaborator's split is shown, only that collaborator's
    // translations fit its paragraphs; a newer set by someone else is left out.
    void translationsFollowTheSplitShown()
    {
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Whose split"_s));
        auto bob = machineOf(Bob, u"bob.db"_s);
        QVERIFY(bob->signedIntoProject());
        QVERIFY(bob->open(pdf));
        const QString paperId = bob->paper->paperId();
        bob->paper->clear();

        const BlockList split = makeBlocks(4, u"ann"_s);
        const auto entries = [&](const QList<int> &rows, const QString &who) {
            QJsonArray list;
            for (int row : rows)
                list.append(QJsonObject { { u"blockId"_s, split[row].id }, { u"src"_s, shortSha256(split[row].text) },
                    { u"model"_s, Model }, { u"prompt"_s, promptHash() }, { u"lang"_s, Lang },
                    { u"text"_s, who + u" %1"_s.arg(row) } });
            return QJsonObject { { u"paperId"_s, paperId }, { u"entries"_s, list } };
        };
        const auto idOf = [&](const QString &kind, const QString &email) {
            return PaperSyncService::paperDataId(m_project, paperId, kind, m_ids.value(email));
        };
        const QJsonObject blocks { { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(split) } };
        deliver(*bob->db,
            paperData(m_project, idOf(u"blocks"_s, Ann), paperId, u"blocks"_s, m_ids.value(Ann), Ann,
                encodePayload(blocks), 4, 0),
            m_ids.value(Ann), 1);
        deliver(*bob->db,
            paperData(m_project, idOf(u"translations"_s, Ann), paperId, u"translations"_s, m_ids.value(Ann), Ann,
                encodePayload(entries({ 0, 1 }, u"ann"_s)), 2, 0),
            m_ids.value(Ann), 2);
        deliver(*bob->db,
            paperData(m_project, idOf(u"translations"_s, Cat), paperId, u"translations"_s, m_ids.value(Cat), Cat,
                encodePayload(entries({ 0, 1, 2, 3 }, u"cat"_s)), 4, 1),
            m_ids.value(Cat), 3);

        QVERIFY(bob->open(pdf));
        QCOMPARE(bob->service->blocksOrigin(), m_ids.value(Ann));
        QCOMPARE(bob->service->notice(), u"Picked up 2 translated paragraphs already done in this project."_s);
        const auto lookup = [&](int row) {
            return bob->translations()->lookup(split[row].id, split[row].text, Model, promptHash(), Lang);
        };
        QCOMPARE(lookup(0), u"ann 0"_s);
        QCOMPARE(lookup(1), u"ann 1"_s);
        QVERIFY(lookup(2).isEmpty());
        QVERIFY(lookup(3).isEmpty());
    }

    // The reader's own translations, merged with what another machine of
    // hers shared at the same time, keep the packing time of the newer side
    // but hold more entries: that version is taken in too, where one already
    // offered is not.
    void ownTranslationsMergedElsewhereAreTakenIn()
    {
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Two machines"_s));
        auto bob = machineOf(Bob, u"bob.db"_s);
        QVERIFY(bob->signedIntoProject());
        QVERIFY(bob->open(pdf));
        const QString paperId = bob->paper->paperId();
        const BlockList split = makeBlocks(4, u"bob"_s);
        const auto payload = [&](int count) {
            QJsonArray list;
            for (int row = 0; row < count; ++row)
                list.append(QJsonObject { { u"blockId"_s, split[row].id }, { u"src"_s, shortSha256(split[row].text) },
                    { u"model"_s, Model }, { u"prompt"_s, promptHash() }, { u"lang"_s, Lang },
                    { u"text"_s, u"bob %1"_s.arg(row) } });
            return encodePayload({ { u"paperId"_s, paperId }, { u"entries"_s, list } });
        };
        const QString bobId = m_ids.value(Bob);
        const QString id = PaperSyncService::paperDataId(m_project, paperId, u"translations"_s, bobId);
        const auto lookup = [&](int row) {
            return bob->translations()->lookup(split[row].id, split[row].text, Model, promptHash(), Lang);
        };
        deliver(*bob->db, paperData(m_project, id, paperId, u"translations"_s, bobId, Bob, payload(2), 2, 0), bobId, 1);
        Q_EMIT bob->sync->projectSynced(m_project);
        QCOMPARE(lookup(1), u"bob 1"_s);
        QVERIFY(lookup(3).isEmpty());

        deliver(*bob->db, paperData(m_project, id, paperId, u"translations"_s, bobId, Bob, payload(4), 4, 0), bobId, 2);
        Q_EMIT bob->sync->projectSynced(m_project);
        QCOMPARE(lookup(3), u"bob 3"_s);
    }

    // A restore notice speaks of the paper it restored, in its project: it
    // goes once another paper is shown, whether unsplit, split by the reader
    // or in another project, and one paragraph is said as one.
    void restoreNoticeBelongsToItsPaper_data()
    {
        QTest::addColumn<QString>("split"); // "own" or "bob", the split Ann restores; "" for none
        QTest::addColumn<QString>("translation"); // whose one translated paragraph she restores; "" for none
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("next"); // what is shown next: "unsplit", "own split" or "other project"
        QTest::newRow("own translation, then an unsplit paper")
            << u"own"_s << u"own"_s << u"Restored 1 translated paragraph from your other machine."_s << u"unsplit"_s;
        QTest::newRow("a collaborator's translation, then a paper of her own")
            << u"own"_s << u"bob"_s << u"Picked up 1 translated paragraph already done in this project."_s
            << u"own split"_s;
        QTest::newRow("own translation, then a paper in another project")
            << u"own"_s << u"own"_s << u"Restored 1 translated paragraph from your other machine."_s
            << u"other project"_s;
        QTest::newRow("own split, then a paper of her own")
            << u"own"_s << QString() << u"Restored 1 paragraph you segmented on another machine."_s << u"own split"_s;
        QTest::newRow("a collaborator's split, then an unsplit paper")
            << u"bob"_s << QString() << u"Using 1 paragraph segmented by bob@example.org."_s << u"unsplit"_s;
    }
    void restoreNoticeBelongsToItsPaper()
    {
        QFETCH(QString, split);
        QFETCH(QString, translation);
        QFETCH(QString, notice);
        QFETCH(QString, next);
        const QString other = SharingFixture::createProject(*m_server, m_ids.value(Ann));
        QVERIFY(!other.isEmpty());
        const QString first = path(u"first.pdf"_s);
        const QString second = path(u"second.pdf"_s);
        QVERIFY(writePaper(first, u"Restored here"_s));
        QVERIFY(writePaper(second, u"Shown next"_s));
        auto ann = machineOf(Ann, u"ann.db"_s);
        QVERIFY(ann->signedIntoProject());
        QTRY_COMPARE_WITH_TIMEOUT(ann->projects->list().size(), 2, TestWaits::SlowMs);
        ann->projects->selectProject(m_project);
        QCOMPARE(ann->project(), m_project);
        if (next == "own split"_L1) {
            QVERIFY(ann->open(second));
            ann->blocks()->setBlocks(makeBlocks(3, u"second"_s));
            ann->blocks()->flush();
        }

        // What Ann's other machine and Bob shared of the first paper.
        const QString paperId = paperIdForFile(first);
        const QHash<QString, QString> users { { u"own"_s, m_ids.value(Ann) }, { u"bob"_s, m_ids.value(Bob) } };
        const QHash<QString, QString> emails { { u"own"_s, Ann }, { u"bob"_s, Bob } };
        const BlockList blocks = makeBlocks(translation.isEmpty() ? 1 : 4, u"first"_s);
        qint64 version = 0;
        const auto share = [&](const QString &who, const QString &kind, const QJsonObject &payload, int n) {
            const QString author = users.value(who);
            deliver(*ann->db,
                paperData(m_project, PaperSyncService::paperDataId(m_project, paperId, kind, author), paperId, kind,
                    author, emails.value(who), encodePayload(payload), n, int(version)),
                author, ++version);
        };
        share(split, u"blocks"_s,
            QJsonObject { { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(blocks) } },
            int(blocks.size()));
        if (!translation.isEmpty()) {
            const QJsonArray entries { QJsonObject { { u"blockId"_s, blocks[0].id },
                { u"src"_s, shortSha256(blocks[0].text) }, { u"model"_s, Model }, { u"prompt"_s, promptHash() },
                { u"lang"_s, Lang }, { u"text"_s, u"Absatz 1"_s } } };
            share(translation, u"translations"_s, QJsonObject { { u"paperId"_s, paperId }, { u"entries"_s, entries } },
                1);
        }

        QVERIFY(ann->open(first));
        QCOMPARE(ann->service->notice(), notice);
        // Still its paper: a sync that brings nothing new leaves it.
        Q_EMIT ann->sync->projectSynced(m_project);
        QCOMPARE(ann->service->notice(), notice);

        if (next == "other project"_L1) {
            ann->projects->selectProject(other);
            QCOMPARE(ann->project(), other);
        }
        QVERIFY(ann->open(second));
        QCOMPARE(ann->paper->blockCount(), next == "own split"_L1 ? 3 : 0);
        QCOMPARE(ann->service->notice(), QString());
    }

    // Translations that come in parts, one sync after another, while the
    // notice of the first is still up (a pull that lands in slices as the
    // account is named): the notice says all that was taken in, not only
    // the last part. Once dismissed, a later part is said on its own.
    void restoresInPartsAddUpInTheirNotice()
    {
        const QString pdf = path(u"parts.pdf"_s);
        QVERIFY(writePaper(pdf, u"Taken in by parts"_s));
        const QString paperId = paperIdForFile(pdf);
        const BlockList blocks = makeBlocks(6, u"parts"_s);
        auto ann = machineOf(Ann, u"ann.db"_s);
        QVERIFY(ann->signedIntoProject());
        qint64 version = 0;
        // Her split, from her other machine, is what the pane shows.
        deliver(*ann->db,
            paperData(m_project, PaperSyncService::paperDataId(m_project, paperId, u"blocks"_s, m_ids.value(Ann)),
                paperId, u"blocks"_s, m_ids.value(Ann), Ann,
                encodePayload({ { u"paperId"_s, paperId }, { u"blocks"_s, BlockCache::blocksToJson(blocks) } }),
                int(blocks.size()), int(version)),
            m_ids.value(Ann), ++version);
        QVERIFY(ann->open(pdf));
        QCOMPARE(ann->paper->blockCount(), 6);
        ann->service->dismissNotice();

        const auto share = [&](const QString &author, const QString &email, int from, int to) {
            QJsonArray entries;
            for (int i = from; i < to; ++i)
                entries.append(QJsonObject { { u"blockId"_s, blocks[i].id }, { u"src"_s, shortSha256(blocks[i].text) },
                    { u"model"_s, Model }, { u"prompt"_s, promptHash() }, { u"lang"_s, Lang },
                    { u"text"_s, u"Absatz %1"_s.arg(i + 1) } });
            deliver(*ann->db,
                paperData(m_project, PaperSyncService::paperDataId(m_project, paperId, u"translations"_s, author),
                    paperId, u"translations"_s, author, email,
                    encodePayload({ { u"paperId"_s, paperId }, { u"entries"_s, entries } }), int(entries.size()),
                    int(version)),
                author, ++version);
            Q_EMIT ann->sync->projectSynced(m_project);
        };
        share(m_ids.value(Ann), Ann, 0, 3);
        QCOMPARE(ann->service->notice(), u"Restored 3 translated paragraphs from your other machine."_s);
        share(m_ids.value(Bob), Bob, 3, 5);
        QCOMPARE(ann->service->notice(),
            u"Restored 3 translated paragraphs from your other machine.\nPicked up 2 translated paragraphs already "
            u"done in this project."_s);
        ann->service->dismissNotice();
        share(m_ids.value(Bob), Bob, 3, 6);
        QCOMPARE(ann->service->notice(), u"Picked up 1 translated paragraph already done in this project."_s);
    }

    void sharesOnlyWhatFitsThePushLimit_data()
    {
        QTest::addColumn<int>("overLimit"); // characters by which the payload exceeds the limit
        QTest::addColumn<bool>("shared");
        QTest::newRow("exactly at the limit") << 0 << true;
        QTest::newRow("one character more") << 1 << false;
    }

    void sharesOnlyWhatFitsThePushLimit()
    {
        QFETCH(int, overLimit);
        QFETCH(bool, shared);
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Limits"_s));
        auto ann = machineOf(Ann, u"ann.db"_s);
        QVERIFY(ann->signedIntoProject());
        QVERIFY(ann->open(pdf));
        ann->service->flushPendingShares();
        ann->blocks()->setBlocks(makeBlocks(20, u"limit"_s));
        const qsizetype size = encodePayload(ann->blocks()->toJson()).size();
        ann->pushLimit = 2 * (size - overLimit) + 1; // halved with integer division
        if (!shared)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    u"PaperSyncService: not sharing \"blocks\" for .* chars exceeds the %1 char limit"_s.arg(
                        size - 1)));
        ann->blocks()->flush();
        QCOMPARE(!ann->own(u"blocks"_s).id.isEmpty(), shared);
        QCOMPARE(ann->service->notice(),
            shared ? QString() : u"This paper is too large to share (0 MB); it stays on this machine."_s);
    }

    // A saved split that cannot be read as the paper opens stays the
    // reader's: a collaborator's split is not restored over it, and the fresh
    // split shown meanwhile, edited or not, is not shared over the reader's
    // own in the project, also once the file reads again.
    void unreadSavedSplitIsNeitherRestoredNorSharedOver()
    {
        const QString pdf = path(u"paper.pdf"_s);
        QVERIFY(writePaper(pdf, u"Unread split"_s));
        auto bob = machineOf(Bob, u"bob.db"_s);
        QVERIFY(bob->signedIntoProject());
        QVERIFY(bob->open(pdf));
        const QString paperId = bob->paper->paperId();
        bob->blocks()->setBlocks(makeBlocks(3, u"bob"_s));
        bob->blocks()->flush();
        bob->service->flushPendingShares();
        const SyncObject shared = bob->own(u"blocks"_s);
        QCOMPARE(shared.data.value("n"_L1).toInt(), 3);
        const QString file = bob->blocks()->filePath();
        bob->paper->clear();
        const QByteArray saved = TestSupport::bytesIn(file);
        QVERIFY(!saved.isEmpty());

        const QString annId = m_ids.value(Ann);
        const QJsonObject annsSplit { { u"paperId"_s, paperId },
            { u"blocks"_s, BlockCache::blocksToJson(makeBlocks(4, u"ann"_s)) } };
        deliver(*bob->db,
            paperData(m_project, PaperSyncService::paperDataId(m_project, paperId, u"blocks"_s, annId), paperId,
                u"blocks"_s, annId, Ann, encodePayload(annsSplit), 4, 1),
            annId, 1);
        bob->paper->setAutoSegment(true);
        {
            const UnreadableFile unreadable(file, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            QVERIFY(bob->open(pdf));
            QTRY_VERIFY_WITH_TIMEOUT(bob->paper->blockCount() > 0 && !bob->paper->isExtracting(), TestWaits::SlowMs);
            QVERIFY(bob->paper->isShowingStandIn());
            QVERIFY(bob->service->notice().isEmpty());
            QVERIFY(bob->service->blocksOrigin().isEmpty());
            QVERIFY(bob->paper->blocks()->removeBlock(0));
            Q_EMIT bob->sync->projectSynced(m_project);
            bob->service->flushPendingShares();
            QVERIFY(bob->blocks()->blocks().isEmpty());
        }
        QCOMPARE(TestSupport::bytesIn(file), saved);
        QCOMPARE(bob->own(u"blocks"_s).data, shared.data);

        // Readable again: a sync takes the saved split in and brings nothing over it.
        Q_EMIT bob->sync->projectSynced(m_project);
        bob->service->flushPendingShares();
        QCOMPARE(TestSupport::bytesIn(file), saved);
        QCOMPARE(textsOf(bob->blocks()->blocks()), textsOf(makeBlocks(3, u"bob"_s)));
        QVERIFY(bob->service->blocksOrigin().isEmpty());
        QCOMPARE(textsOf(BlockCache::blocksFromJson(decodePayload(bob->own(u"blocks"_s).data).value("blocks"_L1))),
            textsOf(makeBlocks(3, u"bob"_s)));
    }
};

QTEST_MAIN(TestPaperSyncService)
#include "tst_papersyncservice.moc"
