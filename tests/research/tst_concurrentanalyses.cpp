#include "../analysis/signedinlibrary.h"
#include "seededcategories.h"

#include "analysis/analysisids.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "library/setasideedits.h"
#include "research/categorysystem.h"
#include "research/libraryanalysisservice.h"

#include <QJsonDocument>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

const QString Map = u"map"_s;
const QString Taxonomy = u"taxonomy"_s;
const QString AnnEmail = u"ann@example.org"_s;
const QString BobEmail = u"bob@example.org"_s;

const QString Dense = A;
const QString Sparse = B;
const QString Long = C;

QString stamp(const QDateTime &t)
{
    return t.toString(Qt::ISODate);
}

// The categories holding the paper, by name, sorted.
QStringList holding(const QHash<QString, QJsonObject> &categories, const QString &paperId)
{
    QStringList names;
    for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
        if (it->value("paperIds"_L1).toArray().contains(paperId))
            names << it.key();
    }
    names.sort();
    return names;
}

QStringList authorsOf(const QVariantList &history)
{
    QStringList authors;
    for (const QVariant &entry : history)
        authors << entry.toMap().value(u"generatedByEmail"_s).toString();
    return authors;
}

} // namespace

// Two members of one project store a new version of the same project
// analysis before either has the other's: both versions stay, in the
// analysis and its history on every machine, and whoever's version did not
// stand is told so.
class TestConcurrentAnalyses : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccountStage> m_stage;
    std::unique_ptr<QTemporaryDir> m_bobDir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SignedInLibrary> m_ann;
    std::unique_ptr<SignedInLibrary> m_bob;
    std::unique_ptr<LibraryAnalysisService> m_annResearch;
    std::unique_ptr<LibraryAnalysisService> m_bobResearch;
    QString m_project;

    // Ann's project, Bob an editor of it on a machine of his own.
    bool twoMembers()
    {
        m_ann = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dbPath());
        if (!m_ann->signIn(*m_stage->browser, AnnEmail) || !m_ann->createProject(u"Retrieval"_s))
            return false;
        m_project = m_ann->projects->currentId();
        m_ann->projects->addMember(BobEmail, u"editor"_s);
        if (!QTest::qWaitFor([&] { return m_ann->projects->members().size() == 2; }, TestWaits::SlowMs))
            return false;
        m_bobDir = std::make_unique<QTemporaryDir>();
        m_bob = secondMachine(*m_stage->server, *m_stage->browser, *m_stage->vault, m_bobDir->filePath(u"library.db"_s),
            BobEmail, m_project);
        if (!m_bob)
            return false;
        m_settings = std::make_unique<Settings>();
        m_annResearch = std::make_unique<LibraryAnalysisService>(
            m_settings.get(), m_ann->store.get(), m_ann->projects.get(), m_ann->profile.get());
        m_bobResearch = std::make_unique<LibraryAnalysisService>(
            m_settings.get(), m_bob->store.get(), m_bob->projects.get(), m_bob->profile.get());
        return true;
    }

    // A version of the analysis that both machines hold, stored by Ann two
    // hours ago, with the earlier versions given.
    bool agreedVersion(const QString &kind, const QJsonObject &result, const QJsonArray &history = {})
    {
        const QString at = stamp(QDateTime::currentDateTimeUtc().addSecs(-7200));
        const QJsonObject data { { "kind", kind }, { "scopeHash", "" }, { "generatedBy", m_ann->auth->userId() },
            { "generatedByEmail", AnnEmail }, { "model", "m" }, { "inputHash", "h0" }, { "paperCount", 2 },
            { "codec", "zlib-b64" }, { "payload", encodePayload(result) }, { "updatedAt", at },
            { "history", history } };
        m_stage->server->seedObjects(m_project,
            { QJsonObject {
                { "id", objectId(kind) }, { "type", "library_analysis" }, { "data", data }, { "updatedAt", at } } },
            1, m_ann->auth->userId());
        return m_ann->syncOnce() && m_bob->syncOnce() && m_bob->store->libraryAnalysis(kind, {}).result == result;
    }

    QString objectId(const QString &kind) const
    {
        return AnalysisIds::libraryAnalysisObjectId(m_project, kind, QString());
    }

    // Bob, cut off from the server, writes; Ann writes and her change lands.
    // When Bob's write is to be the newer one, the server's copy of Ann's is
    // dated an hour back. Then Bob comes back and settles the conflict, and
    // Ann takes in the outcome.
    bool writeOnBoth(const QString &kind, bool bobNewer, const std::function<void()> &annWrites,
        const std::function<void()> &bobWrites)
    {
        m_stage->server->setSyncRefusedFor(m_bob->api->token(), true);
        bobWrites();
        annWrites();
        if (!m_ann->syncOnce())
            return false;
        if (bobNewer) {
            QJsonObject copy = m_stage->server->storedObject(m_project, objectId(kind));
            const QString earlier = stamp(QDateTime::currentDateTimeUtc().addSecs(-3600));
            QJsonObject data = copy.value("data"_L1).toObject();
            data.insert("updatedAt"_L1, earlier);
            copy.insert("data"_L1, data);
            copy.insert("updatedAt"_L1, earlier);
            m_stage->server->seedObjects(m_project, { copy }, 1, m_ann->auth->userId());
        }
        m_stage->server->setSyncRefusedFor(m_bob->api->token(), false);
        return m_bob->syncOnce()
            && QTest::qWaitFor(
                [&] { return m_bob->db->dirtyCount(m_project) == 0 && !m_bob->sync->isSyncing(); }, TestWaits::SlowMs)
            && m_ann->syncOnce();
    }

    // Both machines and the server hold one category system; its categories.
    QHash<QString, QJsonObject> agreedCategories()
    {
        const auto onServer = categoriesByName(serverResult(Taxonomy).toVariantMap());
        for (LibraryAnalysisService *research : { m_annResearch.get(), m_bobResearch.get() }) {
            if (categoriesByName(research->result(Taxonomy)) != onServer)
                return {};
        }
        return onServer;
    }

    QJsonObject serverResult(const QString &kind) const
    {
        return decodePayload(m_stage->server->storedObject(m_project, objectId(kind)).value("data"_L1).toObject());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        configureSettingsStore();
    }
    void init()
    {
        m_stage = std::make_unique<AccountStage>();
        QVERIFY(m_stage->start());
        QVERIFY(twoMembers());
    }
    void cleanup()
    {
        m_annResearch.reset();
        m_bobResearch.reset();
        m_settings.reset();
        m_bob.reset();
        m_ann.reset();
        m_bobDir.reset();
        m_stage.reset();
    }

    void generatedVersionsBothStay_data()
    {
        QTest::addColumn<bool>("bobNewer");
        QTest::newRow("hers lands first, his is newer") << true;
        QTest::newRow("his lands last, hers is newer") << false;
    }
    // Both generate the map from the same earlier version; Bob's machine is
    // offline meanwhile.
    void generatedVersionsBothStay()
    {
        QFETCH(bool, bobNewer);
        QVERIFY(agreedVersion(Map, QJsonObject { { "questions", "agreed" } }));
        const QJsonObject annResult { { "questions", "Ann's" } };
        const QJsonObject bobResult { { "questions", "Bob's" } };
        QVERIFY(writeOnBoth(
            Map, bobNewer, [&] { QVERIFY(m_ann->store->saveLibraryAnalysis(Map, {}, annResult, u"m"_s, u"h1"_s, 2)); },
            [&] { QVERIFY(m_bob->store->saveLibraryAnalysis(Map, {}, bobResult, u"m"_s, u"h1"_s, 2)); }));

        const QJsonObject newer = bobNewer ? bobResult : annResult;
        const QString newerEmail = bobNewer ? BobEmail : AnnEmail;
        const QString olderEmail = bobNewer ? AnnEmail : BobEmail;
        QCOMPARE(serverResult(Map), newer);
        for (LibraryAnalysisService *research : { m_annResearch.get(), m_bobResearch.get() }) {
            QCOMPARE(QJsonObject::fromVariantMap(research->result(Map)), newer);
            QCOMPARE(research->authorOf(Map), newerEmail);
            // The other version is the newest earlier one, with its author,
            // and can be restored from there.
            QCOMPARE(authorsOf(research->history(Map)), (QStringList { olderEmail, AnnEmail }));
        }
        LibraryAnalysisService &older = bobNewer ? *m_annResearch : *m_bobResearch;
        LibraryAnalysisService &newerSide = bobNewer ? *m_bobResearch : *m_annResearch;
        QVERIFY2(older.replacedNotice(Map).contains(newerEmail), qPrintable(older.replacedNotice(Map)));
        QCOMPARE(newerSide.replacedNotice(Map), QString());
        QVERIFY(older.restoreVersion(Map, 0));
        QCOMPARE(QJsonObject::fromVariantMap(older.result(Map)), bobNewer ? annResult : bobResult);
        QCOMPARE(older.replacedNotice(Map), QString());
        // Nothing was lost, so nothing is listed.
        QCOMPARE(m_ann->db->setAsideEntries(m_project).size(), 0);
        QCOMPARE(m_bob->db->setAsideEntries(m_project).size(), 0);
    }

    void categoryEditsOfTwoMembers_data()
    {
        QTest::addColumn<bool>("sameCategory");
        QTest::addColumn<bool>("bobNewer");
        QTest::newRow("other categories, the renamer newer") << false << false;
        QTest::newRow("other categories, the offline editor newer") << false << true;
        QTest::newRow("one category, the renamer newer") << true << false;
        QTest::newRow("one category, the offline editor newer") << true << true;
    }
    // Ann renames Dense; Bob, offline, either locks Sparse, adds Hybrid and
    // moves a paper into it, or renames Dense too.
    void categoryEditsOfTwoMembers()
    {
        QFETCH(bool, sameCategory);
        QFETCH(bool, bobNewer);
        QVERIFY(agreedVersion(Taxonomy, QJsonDocument::fromJson(Seeded).object()));
        QJsonObject annSystem;
        QJsonObject bobSystem;
        QVERIFY(writeOnBoth(
            Taxonomy, bobNewer,
            [&] {
                m_annResearch->renameCategory(Dense, u"Dense retrieval"_s);
                annSystem = QJsonObject::fromVariantMap(m_annResearch->result(Taxonomy));
            },
            [&] {
                const auto written
                    = qScopeGuard([&] { bobSystem = QJsonObject::fromVariantMap(m_bobResearch->result(Taxonomy)); });
                if (sameCategory) {
                    m_bobResearch->renameCategory(Dense, u"Dense passages"_s);
                    return;
                }
                m_bobResearch->setCategoryLocked(Sparse, true);
                QCOMPARE(m_bobResearch->addCategory(u"method_route"_s, u"Hybrid"_s), QString());
                const QString hybrid
                    = categoriesByName(m_bobResearch->result(Taxonomy)).value(u"Hybrid"_s).value("id"_L1).toString();
                m_bobResearch->assignPaper(u"p2"_s, hybrid, true);
                m_bobResearch->assignPaper(u"p2"_s, Sparse, false);
            }));

        const auto onServer = categoriesByName(serverResult(Taxonomy).toVariantMap());
        for (LibraryAnalysisService *research : { m_annResearch.get(), m_bobResearch.get() }) {
            const auto categories = categoriesByName(research->result(Taxonomy));
            QCOMPARE(categories, onServer);
            if (!sameCategory) {
                QCOMPARE(categories.keys().size(), 4);
                QVERIFY(categories.contains(u"Dense retrieval"_s));
                QCOMPARE(categories[u"Sparse"_s].value("locked"_L1), QJsonValue(true));
                QCOMPARE(categories[u"Sparse"_s].value("paperIds"_L1).toArray(), QJsonArray());
                QCOMPARE(categories[u"Hybrid"_s].value("paperIds"_L1).toArray(), QJsonArray { "p2" });
                QCOMPARE(research->replacedNotice(Taxonomy), QString());
            } else {
                QCOMPARE(categories.keys().size(), 3);
                QVERIFY(categories.contains(bobNewer ? u"Dense passages"_s : u"Dense retrieval"_s));
            }
        }
        // The older side's version is in the history on every machine, as one
        // after the other would have left it.
        const QJsonObject olderSystem = bobNewer ? annSystem : bobSystem;
        QVERIFY(!olderSystem.isEmpty());
        for (SignedInLibrary *lib : { m_ann.get(), m_bob.get() }) {
            bool found = false;
            const int entries = int(lib->store->libraryHistory(Taxonomy, {}).size());
            for (int i = 0; i < entries && !found; ++i)
                found = lib->store->libraryVersion(Taxonomy, {}, i) == olderSystem;
            QVERIFY(found);
        }
        if (!sameCategory) {
            QCOMPARE(m_ann->db->setAsideEntries(m_project).size(), 0);
            QCOMPARE(m_bob->db->setAsideEntries(m_project).size(), 0);
            return;
        }
        // The edit that did not stand is named to the one who made it, on
        // the machine he made it on.
        LibraryAnalysisService &lost = bobNewer ? *m_annResearch : *m_bobResearch;
        LibraryAnalysisService &stood = bobNewer ? *m_bobResearch : *m_annResearch;
        const QString lostName = bobNewer ? u"“Dense retrieval”"_s : u"“Dense passages”"_s;
        QVERIFY2(lost.replacedNotice(Taxonomy).contains(lostName), qPrintable(lost.replacedNotice(Taxonomy)));
        QCOMPARE(stood.replacedNotice(Taxonomy), QString());
        // The machine that settled the conflict and lost lists its edit
        // under "Edits not saved" too.
        QCOMPARE(m_bob->db->setAsideEntries(m_project).size(), bobNewer ? 0 : 1);
        QCOMPARE(m_ann->db->setAsideEntries(m_project).size(), 0);
    }

    void editsOfTwoMembersKeepTheModelsVersions_data()
    {
        QTest::addColumn<bool>("bobNewer");
        QTest::newRow("Ann's edits newer") << false;
        QTest::newRow("Bob's edits newer") << true;
    }
    // The category system the model made yesterday, made again two hours
    // ago; Ann renames three categories, and Bob, offline, edits three times.
    // Both versions the model made stay in the history on both machines.
    void editsOfTwoMembersKeepTheModelsVersions()
    {
        QFETCH(bool, bobNewer);
        QJsonObject yesterday = QJsonDocument::fromJson(Seeded).object();
        yesterday.insert("generatedAt"_L1, u"yesterday"_s);
        const QJsonObject firstEntry { { "generatedAt", stamp(QDateTime::currentDateTimeUtc().addDays(-1)) },
            { "generatedBy", m_ann->auth->userId() }, { "generatedByEmail", AnnEmail }, { "model", "m" },
            { "codec", "zlib-b64" }, { "payload", encodePayload(yesterday) } };
        const QJsonObject agreed = QJsonDocument::fromJson(Seeded).object();
        QVERIFY(agreedVersion(Taxonomy, agreed, { firstEntry }));
        QVERIFY(writeOnBoth(
            Taxonomy, bobNewer,
            [&] {
                m_annResearch->renameCategory(Dense, u"Dense retrieval"_s);
                m_annResearch->renameCategory(Sparse, u"Sparse retrieval"_s);
                m_annResearch->renameCategory(Long, u"Long documents"_s);
            },
            [&] {
                m_bobResearch->setCategoryLocked(Sparse, true);
                QCOMPARE(m_bobResearch->addCategory(u"method_route"_s, u"Hybrid"_s), QString());
                m_bobResearch->assignPaper(u"p2"_s, Sparse, false);
            }));
        QVERIFY(!agreedCategories().isEmpty());
        for (SignedInLibrary *lib : { m_ann.get(), m_bob.get() }) {
            QList<QJsonObject> versions;
            for (int i = 0; i < lib->store->libraryHistory(Taxonomy, {}).size(); ++i)
                versions << lib->store->libraryVersion(Taxonomy, {}, i);
            QVERIFY(versions.contains(agreed));
            QCOMPARE(versions.last(), yesterday);
        }
    }

    void mergeMeetsAnEditOfItsCategory_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("bobNewer");
        for (const char *edit : { "rename", "lock", "placement" }) {
            QTest::addRow("%s, the offline editor newer", edit) << QString::fromLatin1(edit) << true;
            QTest::addRow("%s, the merger newer", edit) << QString::fromLatin1(edit) << false;
        }
    }
    // Ann merges Dense into Sparse; Bob, offline, renames or locks Dense, or
    // puts a paper into it. The merge stands whole, and his paper follows
    // Dense into Sparse, or it is refused whole and she is told; no paper
    // stands in both.
    void mergeMeetsAnEditOfItsCategory()
    {
        QFETCH(QString, edit);
        QFETCH(bool, bobNewer);
        QVERIFY(agreedVersion(Taxonomy, QJsonDocument::fromJson(Seeded).object()));
        QVERIFY(writeOnBoth(
            Taxonomy, bobNewer, [&] { m_annResearch->mergeCategories(Sparse, Dense); },
            [&] {
                if (edit == "rename"_L1)
                    m_bobResearch->renameCategory(Dense, u"Dense passages"_s);
                else if (edit == "lock"_L1)
                    m_bobResearch->setCategoryLocked(Dense, true);
                else
                    m_bobResearch->assignPaper(u"p3"_s, Dense, true);
            }));

        const auto categories = agreedCategories();
        QVERIFY(!categories.isEmpty());
        const bool placement = edit == "placement"_L1;
        const QString denseNow = edit == "rename"_L1 ? u"Dense passages"_s : u"Dense"_s;
        if (bobNewer) {
            // Refused whole: Dense as Bob left it, Sparse as it was.
            QCOMPARE(holding(categories, u"p1"_s), (QStringList { denseNow, u"Long"_s }));
            QCOMPARE(categories[u"Sparse"_s].value("paperIds"_L1).toArray(), QJsonArray { "p2" });
            if (edit == "lock"_L1)
                QCOMPARE(categories[denseNow].value("locked"_L1), QJsonValue(true));
            const QString notice = m_annResearch->replacedNotice(Taxonomy);
            QVERIFY2(notice.contains(u"“Dense”"_s) && notice.contains(u"“Sparse”"_s), qPrintable(notice));
            QCOMPARE(m_bobResearch->replacedNotice(Taxonomy), QString());
        } else {
            // Whole: Dense is gone into Sparse, and Bob's paper went with it.
            QVERIFY(!categories.contains(denseNow));
            QCOMPARE(holding(categories, u"p1"_s), (QStringList { u"Long"_s, u"Sparse"_s }));
            QCOMPARE(holding(categories, u"p3"_s), placement ? QStringList { u"Sparse"_s } : QStringList());
            QCOMPARE(m_annResearch->replacedNotice(Taxonomy), QString());
            const QString notice = m_bobResearch->replacedNotice(Taxonomy);
            if (placement)
                QCOMPARE(notice, QString());
            else
                QVERIFY2(notice.contains(u"“%1”"_s.arg(denseNow)), qPrintable(notice));
        }
        // Only the machine that settled and lost lists its version.
        QCOMPARE(m_bob->db->setAsideEntries(m_project).size(), !bobNewer && !placement ? 1 : 0);
        QCOMPARE(m_ann->db->setAsideEntries(m_project).size(), 0);
    }

    void splitMeetsAMove_data()
    {
        QTest::addColumn<bool>("samePaper");
        QTest::addColumn<bool>("bobNewer");
        QTest::newRow("the paper split off, the mover newer") << true << true;
        QTest::newRow("the paper split off, the splitter newer") << true << false;
        QTest::newRow("a paper of another category, the mover newer") << false << true;
        QTest::newRow("a paper of another category, the splitter newer") << false << false;
    }
    // Ann splits p3 off Dense; Bob, offline, moves p3 (or Sparse's p2) into
    // Long. Of one paper, one of the two stands whole and the other member
    // is told; of different papers, both stand.
    void splitMeetsAMove()
    {
        QFETCH(bool, samePaper);
        QFETCH(bool, bobNewer);
        QJsonObject agreed = QJsonDocument::fromJson(Seeded).object();
        CategorySystem::assignPaper(agreed, u"p3"_s, Dense, true);
        QVERIFY(agreedVersion(Taxonomy, agreed));
        const QString moved = samePaper ? u"p3"_s : u"p2"_s;
        QVERIFY(writeOnBoth(
            Taxonomy, bobNewer,
            [&] { QCOMPARE(m_annResearch->splitCategory(Dense, u"Dense (part)"_s, { u"p3"_s }), QString()); },
            [&] {
                m_bobResearch->assignPaper(moved, Long, true);
                m_bobResearch->assignPaper(moved, samePaper ? Dense : Sparse, false);
            }));

        const auto categories = agreedCategories();
        QVERIFY(!categories.isEmpty());
        QCOMPARE(holding(categories, u"p1"_s), (QStringList { u"Dense"_s, u"Long"_s }));
        LibraryAnalysisService &told = bobNewer ? *m_annResearch : *m_bobResearch;
        LibraryAnalysisService &stood = bobNewer ? *m_bobResearch : *m_annResearch;
        if (!samePaper) {
            QCOMPARE(holding(categories, u"p3"_s), QStringList { u"Dense (part)"_s });
            QCOMPARE(holding(categories, u"p2"_s), QStringList { u"Long"_s });
            QCOMPARE(told.replacedNotice(Taxonomy), QString());
        } else if (bobNewer) {
            QVERIFY(!categories.contains(u"Dense (part)"_s));
            QCOMPARE(holding(categories, u"p3"_s), QStringList { u"Long"_s });
            QVERIFY2(
                told.replacedNotice(Taxonomy).contains(u"“Dense (part)”"_s), qPrintable(told.replacedNotice(Taxonomy)));
        } else {
            QCOMPARE(holding(categories, u"p3"_s), QStringList { u"Dense (part)"_s });
            QVERIFY2(told.replacedNotice(Taxonomy).contains(u"“Long”"_s), qPrintable(told.replacedNotice(Taxonomy)));
        }
        QCOMPARE(stood.replacedNotice(Taxonomy), QString());
        QCOMPARE(m_bob->db->setAsideEntries(m_project).size(), samePaper && !bobNewer ? 1 : 0);
        QCOMPARE(m_ann->db->setAsideEntries(m_project).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConcurrentAnalyses)
#include "tst_concurrentanalyses.moc"
