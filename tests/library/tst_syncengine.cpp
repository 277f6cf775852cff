#include "library/syncengine.h"

#include "accountserverstandin.h"
#include "app/signalquit.h"
#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/changenotices.h"
#include "library/librarydb.h"
#include "library/librarywal.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "libraryservices.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "messagecapture.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// One run of the program's library, account and sync services on a store of
// its own, built in start-up order.
struct Program : LibraryServices
{
    Program(const QString &serverUrl, const QString &storeFile) { start(serverUrl, { .storeFile = storeFile }); }

    QString createProject(const QString &name)
    {
        const QString before = projects->currentId();
        // The list read again after the creation must have landed too, so
        // that no late answer starts a cycle of its own afterwards.
        QSignalSpy lists(projects.get(), &ProjectController::listChanged);
        projects->createProject(name, QString());
        const bool switched = QTest::qWaitFor(
            [&] { return !projects->currentId().isEmpty() && projects->currentId() != before && !lists.isEmpty(); },
            TestWaits::SlowMs);
        return switched ? projects->currentId() : QString();
    }
    QString title(const QString &id) const
    {
        SyncObject o;
        db->getObject(projects->currentId(), id, o);
        return o.data.value(QStringLiteral("title")).toString();
    }
};

QJsonObject item(const QString &id, const QString &title, const QJsonObject &extra = {})
{
    QJsonObject data = extra;
    data.insert(QStringLiteral("title"), title);
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("type"), QStringLiteral("item") },
        { QStringLiteral("data"), data }, { QStringLiteral("deleted"), false } };
}

qint64 serverVersionOf(const AccountServerStandIn &server, const QString &projectId, const QString &id)
{
    return server.storedObject(projectId, id).value(QStringLiteral("version")).toString().toLongLong();
}

// One pull answer holding `count` items at versions first..first+count-1,
// each with `padding` characters of abstract, and nothing more to come.
QByteArray pageOfItems(const QString &prefix, int first, int count, int padding)
{
    QJsonArray objects;
    const QString abstract(padding, QLatin1Char('w'));
    for (int i = 0; i < count; ++i) {
        QJsonObject element = item(QStringLiteral("%1-%2").arg(prefix).arg(first + i),
            QStringLiteral("Paper %1").arg(i), { { QStringLiteral("abstract"), abstract } });
        element.insert(QStringLiteral("version"), QString::number(first + i));
        objects.append(element);
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("objects"), objects },
                             { QStringLiteral("newVersion"), QString::number(first + count - 1) },
                             { QStringLiteral("hasMore"), false } })
        .toJson(QJsonDocument::Compact);
}

// Runs a callable for the events one object receives, before it does.
class EventTap : public QObject
{
public:
    EventTap(QObject *target, std::function<void(QEvent *)> seen)
        : m_seen(std::move(seen))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_seen(event);
        return false;
    }

private:
    std::function<void(QEvent *)> m_seen;
};

// Rows of a project in a table of the library file, read past every gate.
int rowsOf(const LibraryDb &db, const QString &table, const QString &projectId)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE project_id=?").arg(table));
    q.addBindValue(projectId);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

bool execOn(const LibraryDb &db, const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    const bool ok = q.exec(sql);
    if (!ok)
        qWarning() << sql << q.lastError().text();
    return ok;
}

// An element of a pull answer.
QJsonObject versioned(const QString &id, qint64 version)
{
    QJsonObject element = item(id, id);
    element.insert(QStringLiteral("version"), QString::number(version));
    return element;
}

QByteArray answerOf(const QJsonArray &objects, const QString &newVersion, bool hasMore)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("objects"), objects },
                             { QStringLiteral("newVersion"), newVersion }, { QStringLiteral("hasMore"), hasMore } })
        .toJson(QJsonDocument::Compact);
}

const QString DiskFull
    = QStringLiteral("Sync stopped: the library file could not be written. Free some disk space, then sync again.");

// What a server answers after such a page: the page was full, so the pull
// asks again from below its last version and gets that version whole.
QByteArray restOfPage(const QString &prefix, int first, int count, int padding)
{
    return pageOfItems(prefix, first + count - 1, 1, padding);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList pullTargets(const LoopbackHttpServer *http)
{
    QStringList targets;
    for (const auto &r : http->requests()) {
        if (r.path.endsWith(QLatin1String("/sync")))
            targets.append(QString::fromUtf8(r.target));
    }
    return targets;
}

QList<QJsonArray> pushBodies(const LoopbackHttpServer *http)
{
    QList<QJsonArray> bodies;
    for (const auto &r : http->requests()) {
        if (r.path.endsWith(QLatin1String("/push")))
            bodies.append(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("objects")).toArray());
    }
    return bodies;
}

} // namespace

class TestSyncEngine : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<QTemporaryDir> m_dir;
    // A case's own account server, listening from init on: a case sets its
    // limits before anyone signs in.
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;

    QString storeFile(const QString &name) const { return m_dir->filePath(name + QStringLiteral("/library.db")); }

    // Ann on a machine of her own, signed in; null if that failed.
    std::unique_ptr<Program> signedInAnn()
    {
        auto ann = std::make_unique<Program>(m_server->baseUrl(), storeFile(QStringLiteral("a")));
        if (!ann->signIn(*m_browser, QStringLiteral("ann@example.org")))
            return {};
        return ann;
    }

    // Ann signed in with a new project of hers open and no cycle running;
    // null if a step failed.
    std::unique_ptr<Program> annInProject(const QString &name, QString &projectId)
    {
        auto ann = signedInAnn();
        if (!ann)
            return {};
        projectId = ann->createProject(name);
        if (projectId.isEmpty() || !QTest::qWaitFor([&] { return !ann->sync->isSyncing(); }, TestWaits::SlowMs))
            return {};
        return ann;
    }

    // A's project shared with Bob as editor, on another machine (no session
    // of A's to resume), signed in with the project open; null if a step failed.
    std::unique_ptr<Program> secondMember(Program &a, const QString &projectId)
    {
        AccountServerStandIn &server = *m_server;
        BrowserStandIn &browser = *m_browser;
        a.projects->addMember(QStringLiteral("bob@example.org"), QStringLiteral("editor"));
        if (!QTest::qWaitFor([&] { return a.projects->members().size() == 2; }, TestWaits::SlowMs))
            return {};
        m_vault->secrets.clear();
        QSettings().remove(QStringLiteral("server/sessionActive"));
        auto b = std::make_unique<Program>(server.baseUrl(), storeFile(QStringLiteral("b")));
        if (!b->signIn(browser, QStringLiteral("bob@example.org"))
            || !QTest::qWaitFor([&] { return !b->projects->list().isEmpty(); }, TestWaits::SlowMs))
            return {};
        b->projects->selectProject(projectId);
        // B has what A sent so far by a pull asked for here, not by a cycle
        // that a notice or the switch may have started.
        if (!b->syncOnce())
            return {};
        return b;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // A case whose set-up failed was not cleaned up after.
        cleanup();
        TestSupport::resetSettingsFile();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QDir(m_dir->path()).mkpath(QStringLiteral("a"));
        QDir(m_dir->path()).mkpath(QStringLiteral("b"));
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());
    }
    void cleanup()
    {
        m_browser.reset();
        m_server.reset();
        MemorySecretStore::uninstall();
        m_dir.reset();
    }

    void pushBudget_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("three quarters") << qint64(1000) << qint64(750);
        QTest::newRow("none announced") << qint64(0) << qint64(6291456);
        QTest::newRow("negative") << qint64(-5) << qint64(6291456);
        QTest::newRow("capped") << qint64(10000000) << qint64(6291456);
    }
    void pushBudget()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, budget);
        QCOMPARE(SyncEngine::pushBudget(limit), budget);
    }

    void wireForms()
    {
        const QJsonObject data { { QStringLiteral("title"), QStringLiteral("T") },
            { QStringLiteral("creators"), QJsonArray { QStringLiteral("Ann"), 5 } },
            { QStringLiteral("tags"), QJsonArray { QStringLiteral("sleep") } } };
        QCOMPARE(SyncEngine::itemDocument(data), QStringLiteral("T   Ann  sleep"));
        QCOMPARE(SyncEngine::itemDocument({}), QStringLiteral("  "));

        const SyncObject o = SyncEngine::parseObject(QStringLiteral("p"),
            QJsonObject { { QStringLiteral("id"), QStringLiteral("x") },
                { QStringLiteral("type"), QStringLiteral("item") },
                { QStringLiteral("data"), QStringLiteral("not an object") }, { QStringLiteral("version"), 7 } });
        QCOMPARE(o.projectId, QStringLiteral("p"));
        QVERIFY(o.data.isEmpty());
        QCOMPARE(o.version, qint64(0)); // a number is not the decimal string the server sends
        QVERIFY(!o.deleted);

        QSettings().setValue(QStringLiteral("server/url"), QString());
        Program p(QStringLiteral("https://sync.example.org:8443"), storeFile(QStringLiteral("a")));
        QCOMPARE(p.sync->webSocketUrl(), QStringLiteral("wss://sync.example.org:8443/"));
        p.api->setBaseUrl(QStringLiteral("http://127.0.0.1:9/api"));
        QCOMPARE(p.sync->webSocketUrl(), QStringLiteral("ws://127.0.0.1:9/api"));
    }

    // Pages of 25 from the cursor on; the cursor ends at the server's version
    // and never goes back; bad pages are screened without losing anything.
    void pullPagesAndCursor()
    {
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString other = p->createProject(QStringLiteral("Other"));
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("elsewhere"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine") } });
        const QString projectId = p->createProject(QStringLiteral("Sleep"));
        QVERIFY(!projectId.isEmpty() && projectId != other);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);

        QList<QJsonObject> seeded;
        for (int i = 0; i < 60; ++i)
            seeded.append(item(QStringLiteral("obj-%1").arg(i), QStringLiteral("Paper %1").arg(i)));
        m_server->seedObjects(projectId, seeded);
        m_server->http()->clearRequests();
        QSignalSpy synced(p->sync.get(), &SyncEngine::projectSynced);
        QVERIFY(p->syncOnce());
        const qint64 cursor = p->db->lastVersion(projectId);
        QVERIFY(cursor >= 60);
        // A busy machine may let the other project's pull fall into this
        // cycle, and a later cycle may ask once more from the cursor reached:
        // the walk through the history is the pulls from below it.
        QStringList pulls;
        for (const QString &target :
            pullTargets(m_server->http()).filter(QStringLiteral("/projects/%1/sync").arg(projectId))) {
            if (QUrlQuery(QUrl(target).query()).queryItemValue(QStringLiteral("since")).toLongLong() < cursor)
                pulls.append(target);
        }
        QVERIFY2(pulls.size() == 3, qPrintable(pullTargets(m_server->http()).join(QLatin1Char('\n'))));
        QVERIFY(pulls[0].endsWith(QLatin1String("&limit=25")));
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), 60);
        QCOMPARE(synced.size(), 1);
        QCOMPARE(synced[0][0].toString(), projectId);
        QCOMPARE(p->title(QStringLiteral("obj-7")), QStringLiteral("Paper 7"));

        // An answer with an older version, then one that is not an object:
        // the cursor stays where it was.
        m_server->queuePullAnswer(200, R"({"objects":[],"newVersion":"3","hasMore":false})");
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->lastVersion(projectId), cursor);
        MessageCapture log;
        m_server->queuePullAnswer(200, "[1,2,3]");
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->lastVersion(projectId), cursor);
        QVERIFY(!log.texts(QtWarningMsg, QStringLiteral("sync: malformed pull answer")).isEmpty());

        // Wrong types, a duplicate, another project's objects, an unknown kind.
        const qint64 v = cursor;
        const QByteArray page = QStringLiteral(R"({"objects":[
            {"id":5,"type":"item","data":{},"version":"%1"},
            {"id":"obj-1","type":"item","data":"text","version":"%2"},
            {"id":"obj-2","type":"item","data":{"title":"old"},"version":"%3"},
            {"id":"obj-2","type":"item","data":{"title":"new"},"version":"%4"},
            {"id":"obj-3","type":"item","data":{"title":"stolen"},"version":"%5","projectId":"%6"},
            {"id":"elsewhere","type":"item","data":{"title":"moved"},"version":"%7"},
            {"id":"odd","type":"mystery","data":{"x":1},"version":"%8"}],
            "newVersion":"%8","hasMore":false,"pushLimitBytes":"oops"})")
                                    .arg(v + 1)
                                    .arg(v + 2)
                                    .arg(v + 3)
                                    .arg(v + 4)
                                    .arg(v + 5)
                                    .arg(other)
                                    .arg(v + 6)
                                    .arg(v + 7)
                                    .toUtf8();
        m_server->queuePullAnswer(200, page);
        QVERIFY(p->syncOnce());
        QCOMPARE(p->title(QStringLiteral("obj-1")), QStringLiteral("Paper 1"));
        QCOMPARE(p->title(QStringLiteral("obj-2")), QStringLiteral("new"));
        QCOMPARE(p->title(QStringLiteral("obj-3")), QStringLiteral("Paper 3"));
        QCOMPARE(p->db->projectOfObject(QStringLiteral("elsewhere")), other);
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("mystery"), false).size(), 1);
        QCOMPARE(p->db->lastVersion(projectId), v + 7);
        QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("sync: project")).size(), 1);
        QVERIFY(
            log.texts(QtWarningMsg, QStringLiteral("sync: project"))
                .constFirst()
                .contains(QStringLiteral("skipped 2 malformed pulled objects, 2 of another project, 1 duplicates")));

        // A failed pull keeps the cursor and is reported.
        m_server->failAllWith(503);
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(), QStringLiteral("Pull failed (HTTP 503)"));
        QCOMPARE(p->db->lastVersion(projectId), v + 7);
        // The next whole cycle shows the cause is gone, and so is the error.
        m_server->failAllWith(0);
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(), QString());
    }

    // A push gives every object it applies one version, so a page can end in
    // the middle of a version; the rest of it must still arrive, whatever
    // the split, and the cursor ends at the last version.
    void manyObjectsShareOneVersion_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perVersion");
        QTest::newRow("one push of 100") << 100 << 100;
        QTest::newRow("batches of 100") << 350 << 100;
        QTest::newRow("a page and one") << 78 << 26;
        QTest::newRow("versions straddling pages") << 120 << 7;
        // One push of 2,100 objects onto 10 the project held: the page grows
        // past 1,600, and past 2,000, until it holds the whole version.
        QTest::newRow("one version of 2,110") << 2110 << 2110;
    }
    void manyObjectsShareOneVersion()
    {
        QFETCH(int, count);
        QFETCH(int, perVersion);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Busy"), projectId);
        QVERIFY(p);
        const qint64 before = p->db->lastVersion(projectId);

        QList<QJsonObject> seeded;
        for (int i = 0; i < count; ++i)
            seeded.append(item(QStringLiteral("obj-%1").arg(i), QStringLiteral("Paper %1").arg(i)));
        m_server->seedObjects(projectId, seeded, perVersion);
        QSignalSpy errors(p->sync.get(), &SyncEngine::lastErrorChanged);
        // Applying 2,110 objects takes seconds on a quiet machine and can take
        // minutes under the sanitizers on a busy one: the wait grows with them.
        QVERIFY(p->syncOnce(TestWaits::SlowMs * qMax(1, count / 400)));
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), count);
        QVERIFY(p->db->lastVersion(projectId) > before);
        QCOMPARE(p->db->lastVersion(projectId),
            serverVersionOf(*m_server, projectId, QStringLiteral("obj-%1").arg(count - 1)));
        QVERIFY(errors.isEmpty());
        // A page grows only as far as one version needs.
        const int largest = qMax(int(SyncEngine::PageSize), 2 * perVersion);
        for (const QString &target : pullTargets(m_server->http()))
            QVERIFY2(target.section(QStringLiteral("limit="), 1).toInt() <= largest, qPrintable(target));

        // Nothing is left behind for the next cycle, and nothing comes twice.
        m_server->http()->clearRequests();
        QVERIFY(p->syncOnce());
        QCOMPARE(pullTargets(m_server->http()).size(), 1);
    }

    // Two machines fill one project in pushes of 100; each ends with all of
    // the other's objects.
    void twoMachinesPushingBatches()
    {
        const auto a = signedInAnn();
        QVERIFY(a);
        const QString projectId = a->createProject(QStringLiteral("Shared"));
        const std::unique_ptr<Program> second = secondMember(*a, projectId);
        QVERIFY(second);
        Program &b = *second;
        QTRY_VERIFY_WITH_TIMEOUT(!a->sync->isSyncing() && !b.sync->isSyncing(), TestWaits::SlowMs);

        constexpr int PerMachine = 250;
        for (int i = 0; i < PerMachine; ++i) {
            a->sync->putObject(QStringLiteral("item"), QStringLiteral("a-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("A %1").arg(i) } });
            b.sync->putObject(QStringLiteral("item"), QStringLiteral("b-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("B %1").arg(i) } });
        }
        for (int round = 0; round < 3; ++round) {
            QVERIFY(a->syncOnce());
            QVERIFY(b.syncOnce());
        }
        QCOMPARE(a->db->dirtyCount(projectId), 0);
        QCOMPARE(b.db->dirtyCount(projectId), 0);
        QCOMPARE(a->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), 2 * PerMachine);
        QCOMPARE(b.db->objectsOfType(projectId, QStringLiteral("item"), false).size(), 2 * PerMachine);
    }

    // Versions the cursor must not take: a server version past any counter,
    // an object of another project at the version of real ones, objects
    // claiming a version beyond the server's own.
    void badVersionsLeaveTheCursorSafe()
    {
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString other = p->createProject(QStringLiteral("Other"));
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("elsewhere"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine") } });
        const QString projectId = p->createProject(QStringLiteral("Poisoned"));
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        const qint64 start = p->db->lastVersion(projectId);
        MessageCapture log;

        m_server->queuePullAnswer(
            200, QStringLiteral(R"({"objects":[],"newVersion":"9223372036854775807","hasMore":false})").toUtf8());
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->lastVersion(projectId), start);

        // A page with more to come whose highest version is a foreign
        // object's: the real objects of that version must still come.
        const qint64 v = start + 1;
        m_server->queuePullAnswer(200,
            QStringLiteral(R"({"objects":[
                {"id":"r1","type":"item","data":{"title":"r1"},"version":"%1"},
                {"id":"elsewhere","type":"item","data":{"title":"stolen"},"version":"%2"},
                {"id":"far","type":"item","data":{"title":"far"},"version":"99999999999"}],
                "newVersion":"%2","hasMore":true})")
                .arg(v)
                .arg(v + 1)
                .toUtf8());
        m_server->queuePullAnswer(200,
            QStringLiteral(R"({"objects":[
                {"id":"r2","type":"item","data":{"title":"r2"},"version":"%1"},
                {"id":"r3","type":"item","data":{"title":"r3"},"version":"%1"}],
                "newVersion":"%1","hasMore":false})")
                .arg(v + 1)
                .toUtf8());
        m_server->http()->clearRequests();
        QVERIFY(p->syncOnce());
        const QStringList pulls = pullTargets(m_server->http());
        QVERIFY(pulls.size() >= 2);
        // Everything below the foreign object's version was on the page.
        QVERIFY2(pulls[1].contains(QStringLiteral("since=%1&").arg(v)), qPrintable(pulls[1]));
        QCOMPARE(p->title(QStringLiteral("r1")), QStringLiteral("r1"));
        QCOMPARE(p->title(QStringLiteral("r3")), QStringLiteral("r3"));
        QCOMPARE(p->db->projectOfObject(QStringLiteral("far")), QString());
        QCOMPARE(p->db->projectOfObject(QStringLiteral("elsewhere")), other);
        QCOMPARE(p->db->lastVersion(projectId), v + 1);
        const QStringList warnings = log.texts(QtWarningMsg, QStringLiteral("sync: project"));
        QVERIFY(std::any_of(warnings.cbegin(), warnings.cend(),
            [](const QString &w) { return w.contains(QStringLiteral("refused 1 pulled objects whose version")); }));
    }

    // A version absurdly far past the cursor, with or without the server's
    // own version, is refused, logged and shown; the cursor stays, so the
    // real objects that follow still arrive.
    void absurdVersionsAreRefused_data()
    {
        QTest::addColumn<QString>("objectVersion"); // empty: no object
        QTest::addColumn<QString>("newVersion"); // empty: not in the answer
        QTest::newRow("object far ahead, no newVersion") << "1000000000000000"
                                                         << "";
        QTest::newRow("object and newVersion far ahead") << "1000000000000000"
                                                         << "1000000000000000";
        QTest::newRow("near the largest exact number")
            << QString::number((qint64(1) << 53) - 2) << QString::number((qint64(1) << 53) - 1);
        QTest::newRow("newVersion far ahead, no object") << ""
                                                         << "1000000000000000";
    }
    void absurdVersionsAreRefused()
    {
        QFETCH(QString, objectVersion);
        QFETCH(QString, newVersion);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Absurd"), projectId);
        QVERIFY(p);
        const qint64 start = p->db->lastVersion(projectId);
        QJsonArray objects;
        if (!objectVersion.isEmpty()) {
            QJsonObject far = item(QStringLiteral("far"), QStringLiteral("far"));
            far.insert(QStringLiteral("version"), objectVersion);
            objects.append(far);
        }
        QJsonObject answer { { QStringLiteral("objects"), objects }, { QStringLiteral("hasMore"), false } };
        if (!newVersion.isEmpty())
            answer.insert(QStringLiteral("newVersion"), newVersion);
        m_server->queuePullAnswer(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        MessageCapture log;
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->lastVersion(projectId), start);
        QCOMPARE(p->db->projectOfObject(QStringLiteral("far")), QString());
        QCOMPARE(p->sync->lastError(),
            QStringLiteral("The server sent changes with impossible version numbers; they were not taken. Sync goes "
                           "on; if this message stays, tell the server's administrator."));
        QVERIFY(!log.texts(QtWarningMsg, QStringLiteral("sync: project")).isEmpty());

        m_server->seedObjects(projectId, { item(QStringLiteral("real"), QStringLiteral("Real")) });
        QVERIFY(p->syncOnce());
        QCOMPARE(p->title(QStringLiteral("real")), QStringLiteral("Real"));
        QCOMPARE(p->db->lastVersion(projectId), serverVersionOf(*m_server, projectId, QStringLiteral("real")));
        QCOMPARE(p->sync->lastError(), QString());
    }

    // Pages of nothing but refused elements (of another project, not
    // readable) still carry the cursor past their versions: the pull goes on
    // to the real objects behind them instead of stopping for good.
    void pagesOfRefusedElementsDoNotStopThePull()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Refused"), projectId);
        QVERIFY(p);
        const qint64 start = p->db->lastVersion(projectId);
        // Eight pages of 25 refused elements, at versions below the real
        // objects': the versions of another project's objects leave the gap.
        constexpr int Pages = 8;
        constexpr int Gap = Pages * SyncEngine::PageSize;
        QList<QJsonObject> elsewhere;
        for (int i = 0; i < Gap; ++i)
            elsewhere.append(item(QStringLiteral("gap-%1").arg(i), QStringLiteral("Gap")));
        m_server->seedObjects(QStringLiteral("another-project"), elsewhere);
        QList<QJsonObject> seeded;
        for (int i = 0; i < 5; ++i)
            seeded.append(item(QStringLiteral("real-%1").arg(i), QStringLiteral("Real %1").arg(i)));
        m_server->seedObjects(projectId, seeded);
        QVERIFY(serverVersionOf(*m_server, projectId, QStringLiteral("real-0")) > start + Gap);
        for (int page = 0; page < Pages; ++page) {
            QJsonArray objects;
            for (int i = 0; i < SyncEngine::PageSize; ++i) {
                const qint64 version = start + page * SyncEngine::PageSize + i + 1;
                objects.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("bad-%1-%2").arg(page).arg(i) },
                    { QStringLiteral("type"), QStringLiteral("item") }, { QStringLiteral("data"), QStringLiteral("x") },
                    { QStringLiteral("version"), QString::number(version) } });
            }
            m_server->queuePullAnswer(200,
                QJsonDocument(QJsonObject { { QStringLiteral("objects"), objects },
                                  { QStringLiteral("newVersion"), QString::number(start + 10000) },
                                  { QStringLiteral("hasMore"), true } })
                    .toJson(QJsonDocument::Compact));
        }
        m_server->http()->clearRequests();
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(), QString());
        QVERIFY(pullTargets(m_server->http()).size() > Pages);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(p->title(QStringLiteral("real-%1").arg(i)), QStringLiteral("Real %1").arg(i));
        QCOMPARE(p->db->projectOfObject(QStringLiteral("bad-0-0")), QString());
    }

    // A large page's objects already stored under another project are
    // refused wherever they stand on it: the first or last of the page, on
    // either side of the point where one look-up of their projects ends and
    // the next begins.
    void objectsOfAnotherProjectAnywhereOnALargePage_data()
    {
        QTest::addColumn<QList<int>>("held");
        QTest::newRow("none") << QList<int> {};
        QTest::newRow("first and last") << QList<int> { 0, 1199 };
        QTest::newRow("where a look-up ends") << QList<int> { 499, 500 };
        QTest::newRow("one in each look-up") << QList<int> { 10, 510, 1010 };
    }
    void objectsOfAnotherProjectAnywhereOnALargePage()
    {
        QFETCH(QList<int>, held);
        constexpr int Count = 1200;
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString other = p->createProject(QStringLiteral("Other"));
        QVERIFY(!other.isEmpty());
        for (const int at : std::as_const(held)) {
            QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("obj-%1").arg(at),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine") } }));
        }
        const QString projectId = p->createProject(QStringLiteral("Main"));
        QVERIFY(!projectId.isEmpty() && projectId != other);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        const qint64 start = p->db->lastVersion(projectId);
        QJsonArray objects;
        for (int i = 0; i < Count; ++i) {
            objects.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("obj-%1").arg(i) },
                { QStringLiteral("type"), QStringLiteral("item") },
                { QStringLiteral("data"), QJsonObject { { QStringLiteral("title"), QStringLiteral("Pulled") } } },
                { QStringLiteral("version"), QString::number(start + i + 1) } });
        }
        m_server->queuePullAnswer(200,
            QJsonDocument(QJsonObject { { QStringLiteral("objects"), objects },
                              { QStringLiteral("newVersion"), QString::number(start + Count) },
                              { QStringLiteral("hasMore"), false } })
                .toJson(QJsonDocument::Compact));
        MessageCapture log;
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), Count - held.size());
        for (const int at : std::as_const(held))
            QCOMPARE(p->db->projectOfObject(QStringLiteral("obj-%1").arg(at)), other);
        const QStringList skipped = log.texts(QtWarningMsg, QStringLiteral("sync: project"));
        if (held.isEmpty()) {
            QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(skipped.size(), 1);
            QVERIFY2(skipped.constFirst().contains(
                         QStringLiteral("skipped 0 malformed pulled objects, %1 of another project").arg(held.size())),
                qPrintable(skipped.constFirst()));
        }
    }

    // A store that cannot take the page (a full disk) keeps its cursor, ends
    // the cycle with a visible error and takes everything once there is room.
    void fullDiskKeepsTheCursor()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Full"), projectId);
        QVERIFY(p);
        const QString filler(2000, QLatin1Char('z'));
        QList<QJsonObject> seeded;
        for (int i = 0; i < 120; ++i)
            seeded.append(item(QStringLiteral("obj-%1").arg(i), filler));
        m_server->seedObjects(projectId, seeded, 30);

        // A trigger that refuses rows past a count stands in for a full disk:
        // unlike SQLite's bound on the file's pages, which holds for one
        // connection only, it refuses the writes of the store's worker too.
        QSqlQuery pragma(QSqlDatabase::database(p->db->connectionName()));
        QVERIFY(pragma.exec(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON sync_objects WHEN (SELECT "
                                           "COUNT(*) FROM sync_objects) >= 40 BEGIN SELECT RAISE(ABORT, 'database or "
                                           "disk is full'); END")));
        pragma.finish();
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(),
            QStringLiteral("Sync stopped: the library file could not be written. Free some disk space, then sync "
                           "again."));
        QVERIFY(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size() < 120);
        // The cursor never passes an object that is not on disk.
        const qint64 cursor = p->db->lastVersion(projectId);
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("obj-%1").arg(i);
            if (serverVersionOf(*m_server, projectId, id) <= cursor)
                QVERIFY2(!p->title(id).isEmpty(), qPrintable(id));
        }

        QVERIFY(pragma.exec(QStringLiteral("DROP TRIGGER full_disk")));
        pragma.finish();
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), 120);
        QCOMPARE(p->db->lastVersion(projectId), serverVersionOf(*m_server, projectId, QStringLiteral("obj-119")));
    }

    // A library file that cannot be used sends no pulls at all: its cursor
    // would read 0 at every cycle.
    void noSyncWithoutAUsableStore()
    {
        {
            QFile garbage(storeFile(QStringLiteral("a")));
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(8192, '\x5a'));
        }
        MessageCapture log;
        Program p(m_server->baseUrl(), storeFile(QStringLiteral("a")));
        QVERIFY(!p.db->isReady());
        QVERIFY(p.signIn(*m_browser, QStringLiteral("ann@example.org")));
        p.projects->createProject(QStringLiteral("Nowhere"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!p.projects->currentId().isEmpty(), TestWaits::SlowMs);
        for (int i = 0; i < 3; ++i)
            p.sync->syncNow();
        QTest::qWait(300);
        QVERIFY(!p.sync->isSyncing());
        QCOMPARE(p.sync->lastError(), QStringLiteral("Sync is off: the library file cannot be used."));
        QVERIFY(pullTargets(m_server->http()).isEmpty());
    }

    // Start-up opens no notice connection: making one loads the TLS
    // backend, which the window's first frame would wait for. Signing in
    // opens it.
    void noticeConnectionWaitsForSignIn()
    {
        Program p(m_server->baseUrl(), storeFile(QStringLiteral("a")));
        QVERIFY(p.sync->findChildren<QWebSocket *>().isEmpty());
        QVERIFY(p.signIn(*m_browser, QStringLiteral("ann@example.org")));
        QTRY_COMPARE_WITH_TIMEOUT(p.sync->findChildren<QWebSocket *>().size(), 1, TestWaits::SlowMs);
    }

    // A change notice far past any real one is not taken in; a normal one
    // (after a reconnect, should the oversized one have closed the
    // connection) still starts a cycle.
    void oversizedNoticeIsRefused()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Noisy"), projectId);
        QVERIFY(p);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->subscriberCount(projectId), 1, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        // Cycles the sign-in and the creation asked for may still start late
        // on a busy machine: wait for a quiet second before the notice.
        for (int round = 0; round < 10; ++round) {
            m_server->http()->clearRequests();
            QTest::qWait(1000);
            if (pullTargets(m_server->http()).isEmpty() && !p->sync->isSyncing())
                break;
        }
        m_server->http()->clearRequests();
        m_server->sendOversizedNotice(projectId, qsizetype(SyncEngine::MaxNoticeBytes) * 4);
        QTest::qWait(800);
        QVERIFY(pullTargets(m_server->http()).isEmpty());
        // The same notice at its normal size is heard.
        for (int i = 0; i < 30 && pullTargets(m_server->http()).isEmpty(); ++i) {
            m_server->sendOversizedNotice(projectId, 0);
            QTest::qWait(300);
        }
        QVERIFY(!pullTargets(m_server->http()).isEmpty());
    }

    // Batches stay under three quarters of the server's limit; a row the
    // server refuses is left out and the rows behind it still go.
    void pushBatchesAndRefusedRow()
    {
        m_server->setPushLimitBytes(4000); // a budget of 3000
        QString projectId;
        const auto p = annInProject(QStringLiteral("Sleep"), projectId);
        QVERIFY(p);
        QCOMPARE(p->sync->pushLimitBytes(), qint64(4000));

        // With its id and the time its title was written, about 980 bytes
        // on the wire: three fit 3000.
        const QString filler(860, QLatin1Char('x'));
        for (int i = 0; i < 7; ++i)
            p->sync->putObject(QStringLiteral("item"), QStringLiteral("row-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), filler } });
        m_server->http()->clearRequests();
        QVERIFY(p->syncOnce());
        QList<int> sizes;
        for (const QJsonArray &batch : pushBodies(m_server->http()))
            sizes.append(int(batch.size()));
        QCOMPARE(sizes, (QList<int> { 3, 3, 1 }));
        QCOMPARE(p->db->dirtyCount(projectId), 0);
        QCOMPARE(m_server->storedObject(projectId, QStringLiteral("row-6"))[u"data"][u"title"].toString(), filler);

        // Larger than the server takes: refused for good and not in the way.
        // The edit is kept aside, and the row the server never had leaves
        // the store instead of staying pending for ever.
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("huge"),
            QJsonObject { { QStringLiteral("title"), QString(5000, QLatin1Char('y')) } });
        p->sync->putObject(
            QStringLiteral("item"), QStringLiteral("after-1"), QJsonObject { { QStringLiteral("title"), filler } });
        p->sync->putObject(
            QStringLiteral("item"), QStringLiteral("after-2"), QJsonObject { { QStringLiteral("title"), filler } });
        QSignalSpy notices(p->sync.get(), &SyncEngine::noticeChanged);
        QVERIFY(p->syncOnce());
        // The set-aside list is the one report of it: no notice, and no
        // sync error that the next sync would mend.
        QCOMPARE(p->sync->setAside()->count(), 1);
        QCOMPARE(p->sync->notice(), QString());
        QCOMPARE(p->sync->lastError(), QString());
        QCOMPARE(notices.size(), 0);
        QVERIFY(!p->db->isDirty(projectId, QStringLiteral("huge")));
        SyncObject gone;
        QVERIFY(!p->db->getObject(projectId, QStringLiteral("huge"), gone));
        const QList<SyncObject> aside = p->db->setAsideObjects(projectId);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(aside.first().data[u"title"].toString(), QString(5000, QLatin1Char('y')));
        QCOMPARE(p->db->dirtyCount(projectId), 0);
        QVERIFY(m_server->storedObject(projectId, QStringLiteral("huge")).isEmpty());
        QCOMPARE(m_server->storedObject(projectId, QStringLiteral("after-2"))[u"data"][u"title"].toString(), filler);

        // The set-aside change stays listed through the syncs that follow.
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->setAside()->count(), 1);
        QCOMPARE(p->sync->lastError(), QString());
    }

    // Edits the server refused for good, in a project Bob owns (too large)
    // and in Ann's where he became a viewer: each is listed with its reason
    // and comes back as the server's copy without the cursor going back,
    // also for a row never pushed whose id the server holds. Bob takes back
    // what he may write, cannot take back what he may only read, lets one
    // go, and a purged project takes its set-aside rows along.
    void setAsideEditsAreListedRestoredAndPurged()
    {
        const auto a = signedInAnn();
        QVERIFY(a);
        const QString shared = a->createProject(QStringLiteral("Ann's"));
        a->sync->putObject(QStringLiteral("item"), QStringLiteral("common"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Ann's title") } });
        QVERIFY(a->syncOnce());
        const std::unique_ptr<Program> second = secondMember(*a, shared);
        QVERIFY(second);
        Program &b = *second;
        QTRY_COMPARE_WITH_TIMEOUT(b.title(QStringLiteral("common")), QStringLiteral("Ann's title"), TestWaits::SlowMs);
        const QString own = b.createProject(QStringLiteral("Bob's"));
        QVERIFY(!own.isEmpty());
        QVERIFY(b.syncOnce());
        SetAsideEdits *edits = b.sync->setAside();

        // Bob's own project: two edits too large for the server, one of them
        // of an id the server holds though this machine never pushed it.
        m_server->seedObjects(own, { item(QStringLiteral("twin"), QStringLiteral("Server twin")) });
        const QString huge(5000, QLatin1Char('y'));
        b.sync->putObject(
            QStringLiteral("item"), QStringLiteral("twin"), QJsonObject { { QStringLiteral("title"), huge } });
        b.sync->putObject(
            QStringLiteral("item"), QStringLiteral("big"), QJsonObject { { QStringLiteral("title"), huge } });
        m_server->setPushLimitBytes(4000);
        QVERIFY(b.syncOnce());
        QCOMPARE(edits->count(), 2);
        for (const QVariant &entry : edits->entries())
            QCOMPARE(entry.toMap().value(QStringLiteral("reason")).toString(), QStringLiteral("refused"));
        QTRY_COMPARE_WITH_TIMEOUT(b.title(QStringLiteral("twin")), QStringLiteral("Server twin"), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(b.db->projectOfObject(QStringLiteral("big")), QString(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!b.sync->isSyncing(), TestWaits::SlowMs);

        // Ann's project, where Bob becomes a viewer while his machine still
        // holds the editor's role: his edit is refused for the role.
        const QString bobId = m_server->userByEmail(QStringLiteral("bob@example.org")).id;
        a->projects->updateMemberRole(bobId, QStringLiteral("viewer"));
        const auto bobIsViewer = [&] {
            const QVariantList members = a->projects->members();
            return std::any_of(members.cbegin(), members.cend(),
                [&](const QVariant &m) { return m.toMap().value(QStringLiteral("role")) == QStringLiteral("viewer"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(bobIsViewer(), TestWaits::SlowMs);
        b.projects->selectProject(shared);
        QVERIFY(b.projects->canWrite());
        QTRY_VERIFY_WITH_TIMEOUT(!b.sync->isSyncing(), TestWaits::SlowMs);
        const qint64 cursor = b.db->lastVersion(shared);
        m_server->http()->clearRequests();
        b.sync->putObject(QStringLiteral("item"), QStringLiteral("common"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Bob's title") } });
        QVERIFY(b.syncOnce());
        QCOMPARE(edits->count(), 1);
        QCOMPARE(
            edits->entries().constFirst().toMap().value(QStringLiteral("reason")).toString(), QStringLiteral("role"));
        // Named by the paper as the library holds it again, with the field
        // a restore would write.
        QCOMPARE(edits->entries().constFirst().toMap().value(QStringLiteral("title")).toString(),
            QStringLiteral("Ann's title"));
        QCOMPARE(edits->entries().constFirst().toMap().value(QStringLiteral("fields")).toString(),
            QStringLiteral("Title: Bob's title"));
        // The server's copy comes back by itself; the cycle's pull starts at
        // the cursor, not at the refused row's base version.
        QTRY_COMPARE_WITH_TIMEOUT(b.title(QStringLiteral("common")), QStringLiteral("Ann's title"), TestWaits::SlowMs);
        const QStringList pulls = pullTargets(m_server->http());
        QVERIFY(!pulls.isEmpty());
        QVERIFY2(pulls.constFirst().contains(QStringLiteral("since=%1&").arg(cursor)), qPrintable(pulls.constFirst()));
        QVERIFY(b.db->lastVersion(shared) >= cursor);
        QTRY_VERIFY_WITH_TIMEOUT(!b.projects->canWrite(), TestWaits::SlowMs);

        // A viewer cannot take the edit back: it stays listed, and he is told.
        const QVariantMap refused = edits->entries().constFirst().toMap();
        QVERIFY(!edits->restore(refused.value(QStringLiteral("key")).toString(), QStringLiteral("common")));
        QCOMPARE(edits->status(), QStringLiteral("This edit cannot be restored: you can only read this project."));
        QCOMPARE(edits->count(), 1);
        QCOMPARE(b.db->dirtyCount(shared), 0);

        // Leaving Ann's project purges its set-aside row, not those of his own.
        const auto asideRows = [&](const QString &projectId) {
            QSqlQuery q(QSqlDatabase::database(b.db->connectionName()));
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM set_aside WHERE project_id=?"));
            q.addBindValue(projectId);
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        b.db->purgeProject(shared);
        QCOMPARE(asideRows(shared), 0);
        QCOMPARE(asideRows(own), 2);

        // In his own project Bob takes one edit back and lets the other go.
        b.projects->selectProject(own);
        QCOMPARE(edits->count(), 2);
        m_server->setPushLimitBytes(1 << 20);
        QVariantMap twin;
        QVariantMap big;
        for (const QVariant &entry : edits->entries())
            (entry.toMap().value(QStringLiteral("objectId")) == QStringLiteral("twin") ? twin : big) = entry.toMap();
        QVERIFY(!edits->discard(big.value(QStringLiteral("key")).toString(), QStringLiteral("twin")));
        QVERIFY(edits->discard(big.value(QStringLiteral("key")).toString(), QStringLiteral("big")));
        QVERIFY(edits->restore(twin.value(QStringLiteral("key")).toString(), QStringLiteral("twin")));
        // The server's copy of that id, which the restored edit writes over,
        // is listed in its place.
        QCOMPARE(edits->count(), 1);
        const QVariantMap replaced = edits->entries().constFirst().toMap();
        QCOMPARE(replaced.value(QStringLiteral("reason")).toString(), QStringLiteral("overwritten"));
        QCOMPARE(replaced.value(QStringLiteral("fields")).toString(), QStringLiteral("Title: Server twin"));
        QVERIFY(edits->status().isEmpty());
        QVERIFY(b.db->isDirty(own, QStringLiteral("twin")));
        QVERIFY(b.syncOnce());
        QCOMPARE(m_server->storedObject(own, QStringLiteral("twin"))[u"data"][u"title"].toString(), huge);
        QVERIFY(m_server->storedObject(own, QStringLiteral("big")).isEmpty());
    }

    // A pull that gets no HTTP answer says what happened to it rather than
    // "HTTP 0", and the next sync is said to try again.
    void pullWithoutAnAnswerSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("offline") << QStringLiteral("offline")
                                 << QStringLiteral("Pull failed: the server could not be reached; this computer may "
                                                   "be offline.");
        QTest::newRow("cut answer") << QStringLiteral("cut")
                                    << QStringLiteral("Pull failed: the connection broke before the server's answer "
                                                      "was whole.");
        QTest::newRow("silence") << QStringLiteral("stall")
                                 << QStringLiteral("Pull failed: the server did not answer in time.");
        QTest::newRow("trickle") << QStringLiteral("trickle")
                                 << QStringLiteral("Pull failed: the server's answer came too slowly.");
    }
    void pullWithoutAnAnswerSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Transport"), projectId);
        QVERIFY(p);
        p->api->setTimeoutMs(400);
        p->api->setMinimumRate(1000, 300);
        using Response = LoopbackHttpServer::Response;
        const QString path = QStringLiteral("/projects/%1/sync").arg(projectId);
        const QByteArray page = pageOfItems(QStringLiteral("t"), 1, 20, 200);
        if (how == QLatin1String("cut"))
            m_server->http()->addResponse("GET", path, Response::json(200, page).cutAfter(page.size() / 2));
        else if (how == QLatin1String("stall"))
            m_server->http()->addResponse("GET", path, Response::stall());
        else if (how == QLatin1String("trickle"))
            m_server->http()->addResponse(
                "GET", path, Response::chunked(QList<QByteArray>(200, QByteArray(" ")), 50, "application/json"));
        else
            QVERIFY(m_server->setOnline(false));
        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(), error);
        QVERIFY(p->sync->isLastErrorRetried());
    }

    // Bob, an editor of Ann's project on his machine but a viewer on the
    // server, edits an old paper and adds a new one; both are refused for
    // the role and set aside. The walk for their server copies spans more
    // pages than a cycle takes: it runs after the push, goes on where it
    // stopped in the next cycle and ends, asking each page once. Discarded
    // at once, the new paper is waited for no longer and leaves the library.
    void setAsideWalkFinishesAcrossCycles_data()
    {
        QTest::addColumn<bool>("discardNew");
        QTest::newRow("walked to the end") << false;
        QTest::newRow("new paper discarded") << true;
    }
    void setAsideWalkFinishesAcrossCycles()
    {
        QFETCH(bool, discardNew);
        const auto a = signedInAnn();
        QVERIFY(a);
        const QString projectId = a->createProject(QStringLiteral("Long history"));
        QVERIFY(!projectId.isEmpty());
        QList<QJsonObject> earlier;
        for (int i = 0; i < 160; ++i)
            earlier.append(item(QStringLiteral("earlier-%1").arg(i), QStringLiteral("Earlier %1").arg(i)));
        m_server->seedObjects(projectId, earlier);
        m_server->seedObjects(projectId,
            { item(QStringLiteral("old"), QStringLiteral("Ann's old title")),
                item(QStringLiteral("last"), QStringLiteral("Last")) });
        const std::unique_ptr<Program> second = secondMember(*a, projectId);
        QVERIFY(second);
        Program &b = *second;
        QTRY_COMPARE_WITH_TIMEOUT(b.title(QStringLiteral("last")), QStringLiteral("Last"), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!b.sync->isSyncing(), TestWaits::SlowMs);
        const qint64 cursor = b.db->lastVersion(projectId);
        // Pages of 25 that overlap by one version: the walk from 0 needs
        // about seven; a cycle takes four.
        const int pagesNeeded = int((cursor + 23) / 24);
        b.sync->setRefetchPagesPerCycle(pagesNeeded / 2 + 1);

        const QString bobId = m_server->userByEmail(QStringLiteral("bob@example.org")).id;
        m_server->setRole(projectId, bobId, QStringLiteral("viewer"));
        QVERIFY(b.projects->canWrite());
        SetAsideEdits *edits = b.sync->setAside();
        if (discardNew) {
            // The reader lets the new paper go as soon as it is listed.
            connect(edits, &SetAsideEdits::changed, this, [edits] {
                for (const QVariant &entry : edits->entries()) {
                    const QVariantMap map = entry.toMap();
                    if (map.value(QStringLiteral("objectId")) == QStringLiteral("fresh"))
                        edits->discard(map.value(QStringLiteral("key")).toString(), QStringLiteral("fresh"));
                }
            });
        }
        m_server->http()->clearRequests();
        b.sync->putObject(QStringLiteral("item"), QStringLiteral("old"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Bob's old title") } });
        b.sync->putObject(QStringLiteral("item"), QStringLiteral("fresh"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Bob's new paper") } });
        QVERIFY(b.syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(
            b.title(QStringLiteral("old")), QStringLiteral("Ann's old title"), TestWaits::SlowMs * 2);
        QTRY_VERIFY_WITH_TIMEOUT(!b.sync->isSyncing(), TestWaits::SlowMs);
        QCOMPARE(b.db->projectOfObject(QStringLiteral("fresh")), QString());
        QCOMPARE(b.db->awaitingServerCopies(projectId).size(), 0);
        QCOMPARE(edits->count(), discardNew ? 1 : 2);

        // In request order: the pulls of the cycles start at the cursor,
        // the walk's pages below it.
        QStringList order;
        QList<qint64> walked;
        for (const auto &r : m_server->http()->requests()) {
            // Ann's program pulls what was seeded whenever its turn comes.
            if (m_server->userOf(r.header("Authorization")) != bobId)
                continue;
            if (r.path.endsWith(QLatin1String("/push"))) {
                order.append(QStringLiteral("push"));
            } else if (r.path.endsWith(QLatin1String("/sync"))) {
                const qint64 since = r.query.queryItemValue(QStringLiteral("since")).toLongLong();
                order.append(since < cursor ? QStringLiteral("walk") : QStringLiteral("pull"));
                if (since < cursor)
                    walked.append(since);
            }
        }
        const QString sequence = order.join(QLatin1Char(' '));
        QVERIFY2(order.indexOf(QStringLiteral("push")) >= 0, qPrintable(sequence));
        QVERIFY2(order.indexOf(QStringLiteral("push")) < order.indexOf(QStringLiteral("walk")), qPrintable(sequence));
        // Every page asked once, in one walk that never starts over.
        for (qsizetype i = 1; i < walked.size(); ++i)
            QVERIFY2(walked.at(i) > walked.at(i - 1), qPrintable(sequence));
        QVERIFY2(walked.size() <= pagesNeeded + 1, qPrintable(sequence));
        // Without the new paper the walk starts at the old one's version,
        // near the cursor, and fits one cycle.
        const qint64 oldVersion = serverVersionOf(*m_server, projectId, QStringLiteral("old"));
        QCOMPARE(walked.value(0, -1), discardNew ? oldVersion - 1 : 0);
        const auto cyclesWalked = [&] {
            const qsizetype first = order.indexOf(QStringLiteral("walk"));
            const qsizetype last = order.lastIndexOf(QStringLiteral("walk"));
            return 1 + order.mid(first, last - first).count(QStringLiteral("pull"));
        };
        QCOMPARE(cyclesWalked(), discardNew ? 1 : 2);
    }

    // Restoring an edit set aside: over a newer pending edit of the same
    // paper the newer one is kept and the reader is told; a write the
    // library file refuses keeps the entry and says so; otherwise the edit
    // is pending again and leaves the list.
    void restoreKeepsNewerEditsAndReadsItsWrite_data()
    {
        QTest::addColumn<bool>("newerEdit");
        QTest::addColumn<bool>("writeRefused");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title"); // the row's title afterwards
        const QString newer = QStringLiteral("Not restored: you changed this since, and that newer change is kept. "
                                             "Discard this one, or restore it once the newer change is synced.");
        const QString unwritten = QStringLiteral("This edit could not be restored: the library file could not be "
                                                 "written. Free some disk space, then try again.");
        QTest::newRow("nothing newer") << false << false << true << QString() << QStringLiteral("Refused title");
        QTest::newRow("newer pending edit") << true << false << false << newer << QStringLiteral("Newer title");
        QTest::newRow("write refused") << false << true << false << unwritten << QStringLiteral("Server title");
        QTest::newRow("newer edit, write refused") << true << true << false << newer << QStringLiteral("Newer title");
    }
    void restoreKeepsNewerEditsAndReadsItsWrite()
    {
        QFETCH(bool, newerEdit);
        QFETCH(bool, writeRefused);
        QFETCH(bool, restored);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Restore"), projectId);
        QVERIFY(p);
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("paper"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Server title") } });
        QVERIFY(p->syncOnce());
        m_server->setPushLimitBytes(4000);
        const QString padding(5000, QLatin1Char('z'));
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("paper"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Refused title") },
                { QStringLiteral("abstract"), padding } });
        QVERIFY(p->syncOnce());
        SetAsideEdits *edits = p->sync->setAside();
        QCOMPARE(edits->count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(p->title(QStringLiteral("paper")), QStringLiteral("Server title"), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);

        if (newerEdit) {
            QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("paper"),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Newer title") },
                    { QStringLiteral("tags"), QJsonArray { QStringLiteral("kept") } } }));
        }
        QSqlQuery trigger(QSqlDatabase::database(p->db->connectionName()));
        if (writeRefused)
            QVERIFY2(trigger.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sync_objects BEGIN "
                                                 "SELECT RAISE(ABORT, 'disk full'); END")),
                qPrintable(trigger.lastError().text()));
        const QVariantMap entry = edits->entries().constFirst().toMap();
        QCOMPARE(edits->restore(entry.value(QStringLiteral("key")).toString(), QStringLiteral("paper")), restored);
        if (writeRefused)
            QVERIFY(trigger.exec(QStringLiteral("DROP TRIGGER refuse")));
        QCOMPARE(edits->status(), status);
        QCOMPARE(edits->count(), restored ? 0 : 1);
        QCOMPARE(p->title(QStringLiteral("paper")), title);
        SyncObject row;
        QVERIFY(p->db->getObject(projectId, QStringLiteral("paper"), row));
        QCOMPARE(row.data.contains(QStringLiteral("tags")), newerEdit);
        QCOMPARE(p->db->isDirty(projectId, QStringLiteral("paper")), restored || newerEdit);
    }

    // Many small rows against a small server limit: batches are sized by
    // what goes on the wire, a refused batch is halved rather than sent row
    // by row, and the rows pushed do not come back as news with the next pull.
    void pushKeepsItsPaceUnderALimit_data()
    {
        QTest::addColumn<bool>("advertised"); // the pull answer names the limit
        QTest::newRow("limit named") << true;
        QTest::newRow("limit unknown until refused") << false;
    }
    void pushKeepsItsPaceUnderALimit()
    {
        QFETCH(bool, advertised);
        m_server->setPushLimitBytes(6000);
        if (!advertised)
            m_server->setAdvertisedPushLimitBytes(0);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Sleep"), projectId);
        QVERIFY(p);

        constexpr int Rows = 300;
        for (int i = 0; i < Rows; ++i)
            p->sync->putObject(QStringLiteral("item"), QStringLiteral("row-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), QStringLiteral("Row %1").arg(i) } });
        const int pushesBefore = m_server->pushCount();
        MessageCapture capture;
        QVERIFY(p->syncOnce());
        QCOMPARE(p->db->dirtyCount(projectId), 0);
        QVERIFY(p->sync->notice().isEmpty());
        // About 90 bytes a row on the wire, some 50 rows a batch: row by row
        // would take 300 requests.
        const int pushes = m_server->pushCount() - pushesBefore;
        QVERIFY2(pushes <= (advertised ? 10 : 16), qPrintable(QString::number(pushes)));
        QCOMPARE(m_server->storedObject(projectId, QStringLiteral("row-299"))[u"data"][u"title"].toString(),
            QStringLiteral("Row 299"));

        // Every later cycle (the server's change notice starts one too)
        // finds nothing new.
        QVERIFY(p->syncOnce());
        const QStringList cycles = capture.texts(QtInfoMsg, QStringLiteral("sync: "));
        QVERIFY(cycles.size() >= 2);
        for (const QString &cycle : cycles.mid(1))
            QVERIFY2(cycle.startsWith(QStringLiteral("sync: 0 objects in, 0 out")), qPrintable(cycle));
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), Rows);
    }

    // A cycle that ends at its batch limit with rows left goes on at once,
    // not at the next poll.
    void batchLimitDoesNotWaitForThePoll()
    {
        m_server->setPushLimitBytes(1000); // one 700-character row a batch
        QString projectId;
        const auto p = annInProject(QStringLiteral("Sleep"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(3600 * 1000);

        constexpr int Rows = SyncEngine::MaxBatches + 20;
        const QString filler(700, QLatin1Char('x'));
        for (int i = 0; i < Rows; ++i)
            p->sync->putObject(QStringLiteral("item"), QStringLiteral("row-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), filler } });
        p->sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(p->db->dirtyCount(projectId), 0, TestWaits::SlowMs);
        QVERIFY(!m_server->storedObject(projectId, QStringLiteral("row-%1").arg(Rows - 1)).isEmpty());
    }

    // A cycle whose pull stops at its share of pages while the server has
    // more goes on at once, not at the next poll.
    void pullLimitDoesNotWaitForThePoll()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Big first pull"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(3600 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        // Pages of 25 overlapping by one version: 200 objects take several
        // cycles of two pages.
        p->sync->setPullPagesPerCycle(2);
        constexpr int Objects = 200;
        QList<QJsonObject> seeded;
        for (int i = 0; i < Objects; ++i)
            seeded.append(item(QStringLiteral("paper-%1").arg(i), QStringLiteral("Paper %1").arg(i)));
        m_server->seedObjects(projectId, seeded);
        p->sync->syncNow();
        QTRY_COMPARE_WITH_TIMEOUT(
            p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), Objects, TestWaits::SlowMs);
    }

    // A write made while its row's push is out stays pending and reaches the
    // server; it is not marked pushed by the answer to the earlier data.
    void editDuringPushStaysPending()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Sleep"), projectId);
        QVERIFY(p);

        m_server->setSyncAnswerDelayMs(400);
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("it"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("first") } });
        const int pushesBefore = m_server->pushCount();
        p->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->pushCount() > pushesBefore, TestWaits::SlowMs);
        QVERIFY(p->sync->isSyncing());
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("it"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("second") } });
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p->db->isDirty(projectId, QStringLiteral("it")), TestWaits::SlowMs);
        QCOMPARE(m_server->storedObject(projectId, QStringLiteral("it"))[u"data"][u"title"].toString(),
            QStringLiteral("second"));
        QCOMPARE(p->title(QStringLiteral("it")), QStringLiteral("second"));
    }

    // The conflict rule against the server: the newer side wins, times
    // compared as times; the winning local edit is merged and sent again.
    void conflictsAgainstServer_data()
    {
        QTest::addColumn<QString>("serverAt"); // "older", "newer" or "same second with ms"
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<bool>("serverKeyKept");
        QTest::newRow("local newer") << "older"
                                     << "local" << true;
        QTest::newRow("server newer") << "newer"
                                      << "server" << true;
        QTest::newRow("same second, server later") << "ms"
                                                   << "server" << true;
    }
    void conflictsAgainstServer()
    {
        QFETCH(QString, serverAt);
        QFETCH(QString, expectedTitle);
        QFETCH(bool, serverKeyKept);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Sleep"), projectId);
        QVERIFY(p);

        p->sync->putObject(QStringLiteral("item"), QStringLiteral("it"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("local") } });
        SyncObject local;
        QVERIFY(p->db->getObject(projectId, QStringLiteral("it"), local));
        QJsonObject copy
            = item(QStringLiteral("it"), QStringLiteral("server"), QJsonObject { { QStringLiteral("pages"), 12 } });
        if (serverAt == QLatin1String("older"))
            copy.insert(QStringLiteral("updatedAt"), QStringLiteral("2000-01-01T00:00:00.000Z"));
        else if (serverAt == QLatin1String("newer"))
            copy.insert(QStringLiteral("updatedAt"), QStringLiteral("2999-01-01T00:00:00.000Z"));
        else
            copy.insert(QStringLiteral("updatedAt"), local.updatedAt.chopped(1) + QStringLiteral(".900Z"));
        m_server->seedObjects(projectId, { copy });

        QSignalSpy synced(p->sync.get(), &SyncEngine::projectSynced);
        QVERIFY(p->syncOnce());
        QVERIFY(!p->db->isDirty(projectId, QStringLiteral("it")));
        QCOMPARE(p->title(QStringLiteral("it")), expectedTitle);
        const QJsonObject stored = m_server->storedObject(projectId, QStringLiteral("it"));
        QCOMPARE(stored[u"data"][u"title"].toString(), expectedTitle);
        QCOMPARE(stored[u"data"].toObject().contains(QStringLiteral("pages")), serverKeyKept);
        // Either way the store changed: a conflict the server won replaced
        // the local edit, and the lists must read it again.
        QVERIFY(!synced.isEmpty());
        QCOMPARE(synced.first().first().toString(), projectId);
    }

    // A write is judged by the role in the project it goes to, whichever
    // project is open: Ann owns "Hers" and only reads "Bob's".
    void writeFollowsTheRoleInItsOwnProject_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("stored");
        QTest::newRow("her project, open") << u"hers"_s << u"hers"_s << true;
        QTest::newRow("her project, while Bob's is open") << u"bobs"_s << u"hers"_s << true;
        QTest::newRow("Bob's project, while hers is open") << u"hers"_s << u"bobs"_s << false;
        QTest::newRow("Bob's project, open") << u"bobs"_s << u"bobs"_s << false;
    }
    void writeFollowsTheRoleInItsOwnProject()
    {
        QFETCH(QString, current);
        QFETCH(QString, target);
        QFETCH(bool, stored);
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString bobs = p->createProject(u"Bob's"_s);
        QVERIFY(!bobs.isEmpty());
        p->projects->addMember(u"bob@example.org"_s, u"owner"_s);
        QTRY_COMPARE_WITH_TIMEOUT(p->projects->members().size(), 2, TestWaits::SlowMs);
        m_server->setRole(bobs, p->auth->userId(), u"viewer"_s);
        const QString hers = p->createProject(u"Hers"_s);
        QVERIFY(!hers.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!p->projects->canWriteProject(bobs), TestWaits::SlowMs);
        QVERIFY(p->projects->canWriteProject(hers));

        const QHash<QString, QString> ids { { u"hers"_s, hers }, { u"bobs"_s, bobs } };
        p->projects->selectProject(ids.value(current));
        QCOMPARE(p->projects->currentId(), ids.value(current));
        const QString id = newId();
        if (!stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"can only read project "_s + ids.value(target)));
        p->sync->putObject(ids.value(target), u"item"_s, id, QJsonObject { { u"title"_s, u"Sleep"_s } }, false);
        QCOMPARE(p->db->projectOfObject(id), stored ? ids.value(target) : QString());
        QCOMPARE(p->db->isDirty(ids.value(target), id), stored);
    }

    // A cycle keeps writing into the project it started with; the project
    // switched to meanwhile gets nothing of it.
    // A pull the server keeps waiting shows as waiting while it lasts; one
    // whose bytes keep moving does not, however long it takes.
    void slowPullShowsItIsWaiting_data()
    {
        QTest::addColumn<int>("delayMs"); // before the whole answer leaves
        QTest::addColumn<int>("pieceBytes"); // else the answer streams in 40 pieces, one every 30 ms
        QTest::addColumn<bool>("waits");
        QTest::newRow("a server that thinks") << 1200 << 0 << true;
        QTest::newRow("an answer that streams") << 0 << 200 << false;
        QTest::newRow("an answer that trickles") << 0 << 2 << true;
    }
    void slowPullShowsItIsWaiting()
    {
        QFETCH(int, delayMs);
        QFETCH(int, pieceBytes);
        QFETCH(bool, waits);
        QString projectId;
        const auto ann = annInProject(QStringLiteral("Slow"), projectId);
        QVERIFY(ann);
        ann->sync->setWaitingAfterMs(300);
        if (delayMs > 0) {
            m_server->setSyncAnswerDelayMs(delayMs);
        } else {
            QList<QByteArray> pieces { QByteArrayLiteral(
                "{\"objects\":[],\"hasMore\":false,\"newVersion\":\"1\",\"pad\":\"") };
            for (int i = 0; i < 40; ++i)
                pieces.append(QByteArray(pieceBytes, 'x'));
            pieces.append(QByteArrayLiteral("\"}"));
            m_server->http()->addResponse("GET", QStringLiteral("/projects/%1/sync").arg(projectId),
                LoopbackHttpServer::Response::chunked(pieces, 30, "application/json"));
            if (!waits) {
                // Whether bytes keep moving is what counts here, not how long
                // a busy machine holds the threads between two pieces: time
                // moves on only as the engine looks, 20 ms a look.
                auto now = std::make_shared<qint64>(0);
                ann->sync->setWaitingClock([now] { return *now += 20; });
            }
        }
        bool sawWaiting = false;
        connect(ann->sync.get(), &SyncEngine::waitingChanged, this,
            [&] { sawWaiting = sawWaiting || ann->sync->isWaitingForServer(); });
        QVERIFY(ann->syncOnce());
        QCOMPARE(sawWaiting, waits);
        QVERIFY(!ann->sync->isWaitingForServer());
        QCOMPARE(ann->sync->waitedSeconds(), 0);
        QCOMPARE(ann->sync->lastError(), QString());
    }

    // A large pull is written on the store's worker while the reader goes
    // on: a switch to another project or a sign-out while it is written
    // neither sends its objects there nor moves a cursor past what is on
    // disk, and the reader's own writes meanwhile wait their turn instead of
    // failing.
    void pullWrittenWhileTheReaderGoesOn_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("switch to another project") << false;
        QTest::newRow("sign-out") << true;
    }
    void pullWrittenWhileTheReaderGoesOn()
    {
        QFETCH(bool, signOut);
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString second = p->createProject(QStringLiteral("Second"));
        const QString first = p->createProject(QStringLiteral("First"));
        QVERIFY(!second.isEmpty() && !first.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        constexpr int Count = 6000;
        const QByteArray page = pageOfItems(QStringLiteral("big"), 1, Count, 400);
        m_server->queuePullAnswer(200, page);
        // Brought again by the cycle after the sign-in that follows.
        if (signOut)
            m_server->queuePullAnswer(200, page);
        m_server->queuePullAnswer(200, restOfPage(QStringLiteral("big"), 1, Count, 400));

        int slicesAfter = 0;
        bool turned = false;
        qint64 cursorAtTurn = -1;
        bool writesStored = true;
        qint64 longestWriteMs = 0;
        const QString local = newId();
        connect(p->db.get(), &LibraryDb::serverObjectsStored, this, [&](const QString &projectId, int) {
            QCOMPARE(projectId, first);
            if (turned) {
                ++slicesAfter;
                return;
            }
            turned = true;
            cursorAtTurn = p->db->lastVersion(first);
            // The reader's writes while the worker holds the file: one of a
            // job of the first project, and a group that reads before it
            // writes (as an edit of many items does).
            QElapsedTimer clock;
            clock.start();
            writesStored = p->sync->putObject(first, QStringLiteral("item"), local,
                               QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine") } }, false)
                && p->db->beginBatch();
            SyncObject mine;
            writesStored = writesStored && p->db->getObject(first, local, mine)
                && p->db->localUpsert(first, local, QStringLiteral("item"),
                    QJsonObject { { QStringLiteral("title"), QStringLiteral("Mine, again") } }, false, QString())
                && p->db->commitBatch();
            longestWriteMs = clock.elapsed();
            if (signOut)
                p->auth->logout();
            else
                p->projects->selectProject(second);
        });
        p->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(turned && !p->sync->isSyncing(), TestWaits::SlowMs);
        QVERIFY(writesStored);
        qInfo("the reader's writes during the pull took %lld ms", static_cast<long long>(longestWriteMs));
        QCOMPARE(cursorAtTurn, 0);
        QCOMPARE(p->db->projectOfObject(local), first);
        if (signOut) {
            // Cut off: the cursor stays where it was, whatever was written.
            QCOMPARE(p->db->lastVersion(first), 0);
            QVERIFY(p->signIn(*m_browser, QStringLiteral("ann@example.org")));
            p->projects->selectProject(first);
            QTRY_COMPARE_WITH_TIMEOUT(p->db->lastVersion(first), qint64(Count), TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        } else {
            // The worker went on after the switch, into the first project.
            QVERIFY(slicesAfter > 0);
            QCOMPARE(p->db->lastVersion(first), qint64(Count));
        }
        QCOMPARE(p->db->objectsOfType(first, QStringLiteral("item"), false).size(), Count + 1);
        QCOMPARE(p->db->objectsOfType(second, QStringLiteral("item"), false).size(), 0);
        QCOMPARE(p->db->lastVersion(second), 0);
        SyncObject mine;
        QVERIFY(p->db->getObject(first, local, mine));
        QCOMPARE(mine.data.value(u"title").toString(), QStringLiteral("Mine, again"));
    }

    // Every step of a pull looks again whether its project and session
    // still hold before it writes: a purge of the project or a sign-out as
    // the answer comes, between the slices it is screened in, or as its
    // first or last slice lands in the file leaves nothing of the purged
    // project in the file, and no cursor moved after the sign-out.
    void pullEndsWithItsContext_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("signOut");
        for (const char *step : { "answer arrived", "screening", "first slice written", "last slice written" }) {
            QTest::addRow("purge, %s", step) << QString::fromLatin1(step) << false;
            QTest::addRow("sign-out, %s", step) << QString::fromLatin1(step) << true;
        }
    }
    void pullEndsWithItsContext()
    {
        QFETCH(QString, step);
        QFETCH(bool, signOut);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Passing"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        const qint64 cursor = p->db->lastVersion(projectId);
        // Large enough to be read off the window's thread, screened in
        // several slices and written in several.
        constexpr int Count = 6000;
        m_server->queuePullAnswer(200, pageOfItems(QStringLiteral("passing"), int(cursor) + 1, Count, 40));

        bool ended = false;
        int writtenBefore = -1;
        const auto endContext = [&] {
            if (ended)
                return;
            ended = true;
            writtenBefore = rowsOf(*p->db, QStringLiteral("sync_objects"), projectId);
            if (signOut)
                p->auth->logout();
            else
                QVERIFY(p->db->purgeProject(projectId));
        };
        QObject scope;
        bool answered = false;
        connect(p->api->networkAccessManager(), &QNetworkAccessManager::finished, &scope, [&](QNetworkReply *reply) {
            if (!reply->url().path().endsWith(QLatin1String("/sync")))
                return;
            answered = true;
            if (step == QLatin1String("answer arrived"))
                endContext();
        });
        // The next slice of screening comes to the engine as a call of its
        // own, after the answer was read and its first slice screened.
        EventTap tap(p->sync.get(), [&](QEvent *event) {
            if (answered && event->type() == QEvent::MetaCall && step == QLatin1String("screening"))
                endContext();
        });
        int stored = 0;
        connect(p->db.get(), &LibraryDb::serverObjectsStored, &scope, [&](const QString &, int count) {
            stored += count;
            if (step == QLatin1String("first slice written")
                || (step == QLatin1String("last slice written") && stored == Count))
                endContext();
        });
        p->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(ended && !p->sync->isSyncing(), TestWaits::SlowMs);
        if (step == QLatin1String("answer arrived") || step == QLatin1String("screening"))
            QCOMPARE(writtenBefore, 0);
        if (step == QLatin1String("last slice written"))
            QCOMPARE(writtenBefore, Count);
        if (signOut) {
            QCOMPARE(p->db->lastVersion(projectId), cursor);
        } else {
            QCOMPARE(rowsOf(*p->db, QStringLiteral("sync_objects"), projectId), 0);
            QCOMPARE(rowsOf(*p->db, QStringLiteral("sync_state"), projectId), 0);
            if (p->db->isFtsAvailable())
                QCOMPARE(rowsOf(*p->db, QStringLiteral("fts_docs"), projectId), 0);
        }
    }

    // A page the server says is the last is believed only when it can be
    // believed whole: a full page, one with elements refused for their
    // version, or one whose server version is impossible may end inside a
    // version whose other objects follow. The cursor stops below it, and the
    // rest of that version comes within the same cycle.
    void cursorStopsBelowAVersionNotTakenWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("impossible newVersion") << "impossible";
        QTest::newRow("refused in part") << "refused";
        QTest::newRow("full page") << "full";
    }
    void cursorStopsBelowAVersionNotTakenWhole()
    {
        QFETCH(QString, kind);
        QString projectId;
        const auto p = annInProject(QStringLiteral("Split"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        const qint64 v0 = p->db->lastVersion(projectId);
        // Three objects a version, as pushes of three would give them.
        const auto versionOf = [&](int i) { return v0 + 1 + i / 3; };
        const int onFirst = kind == QLatin1String("refused") ? 7 : SyncEngine::PageSize;
        const int total = onFirst + 5;
        const qint64 last = versionOf(total - 1);
        QJsonArray first;
        QJsonArray second;
        for (int i = 0; i < total; ++i)
            (i < onFirst ? first : second).append(versioned(QStringLiteral("s-%1").arg(i), versionOf(i)));
        QString newVersion = QString::number(last);
        if (kind == QLatin1String("impossible"))
            newVersion = QStringLiteral("1000000000000000");
        if (kind == QLatin1String("refused"))
            first.append(versioned(QStringLiteral("ahead"), last + 1000));
        m_server->queuePullAnswer(200, answerOf(first, newVersion, false));
        m_server->queuePullAnswer(200, answerOf(second, QString::number(last), false));
        m_server->http()->clearRequests();
        QVERIFY(p->syncOnce());

        const qint64 split = versionOf(onFirst - 1);
        const QStringList pulls = pullTargets(m_server->http());
        QVERIFY2(pulls.size() == 2, qPrintable(pulls.join(QLatin1Char('\n'))));
        QVERIFY2(pulls[1].contains(QStringLiteral("since=%1&").arg(split - 1)), qPrintable(pulls[1]));
        for (int i = 0; i < total; ++i)
            QCOMPARE(p->title(QStringLiteral("s-%1").arg(i)), QStringLiteral("s-%1").arg(i));
        QCOMPARE(p->db->projectOfObject(QStringLiteral("ahead")), QString());
        QCOMPARE(p->db->lastVersion(projectId), last);
    }

    // A write of the sync that does not reach the file stops the cycle with
    // a message, and leaves the reader's edit pending as it was: the
    // server's copy of a conflict, the merge that keeps the newer local
    // edit, the mark of what was pushed, an edit set aside. Ann owns the
    // project; Bob edits in it, then only reads.
    void storeFailuresReachTheReader_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("conflict copy") << "copy";
        QTest::newRow("merge") << "merge";
        QTest::newRow("pushed mark") << "pushed";
        QTest::newRow("set aside") << "aside";
    }
    void storeFailuresReachTheReader()
    {
        QFETCH(QString, kind);
        const auto a = signedInAnn();
        QVERIFY(a);
        const QString projectId = a->createProject(QStringLiteral("Shared"));
        QVERIFY(a->sync->putObject(QStringLiteral("item"), QStringLiteral("common"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Ann's") } }));
        QVERIFY(a->syncOnce());
        const std::unique_ptr<Program> second = secondMember(*a, projectId);
        QVERIFY(second);
        Program &b = *second;
        QTRY_COMPARE_WITH_TIMEOUT(b.title(QStringLiteral("common")), QStringLiteral("Ann's"), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!a->sync->isSyncing() && !b.sync->isSyncing(), TestWaits::SlowMs);
        a->sync->setPollIntervalMs(4 * 3600 * 1000);
        b.sync->setPollIntervalMs(4 * 3600 * 1000);

        // A trigger stands in for a full disk, on the one write in question.
        const QString refuse = QStringLiteral("BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        Program *writer = a.get();
        if (kind == QLatin1String("copy") || kind == QLatin1String("merge")) {
            // An earlier edit of another member's reaches the server
            // unannounced; Ann's meets it there as a conflict.
            QJsonObject earlier = item(QStringLiteral("common"), QStringLiteral("Bob's"));
            earlier.insert(QStringLiteral("updatedAt"), QStringLiteral("2000-01-01T00:00:00Z"));
            m_server->seedObjects(projectId, { earlier });
        }
        if (kind == QLatin1String("aside")) {
            m_server->setRole(
                projectId, m_server->userByEmail(QStringLiteral("bob@example.org")).id, QStringLiteral("viewer"));
            writer = &b;
        }
        if (kind == QLatin1String("copy") || kind == QLatin1String("pushed"))
            QVERIFY(execOn(*writer->db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON sync_objects WHEN OLD.dirty=1 AND NEW.dirty=0 ")
                    + refuse));
        if (kind == QLatin1String("aside"))
            QVERIFY(execOn(*writer->db, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON set_aside ") + refuse));
        const QString mine = writer == a.get() ? QStringLiteral("Ann's edit") : QStringLiteral("Bob's edit");
        QVERIFY(writer->sync->putObject(
            QStringLiteral("item"), QStringLiteral("common"), QJsonObject { { QStringLiteral("title"), mine } }));
        if (kind == QLatin1String("merge"))
            QVERIFY(execOn(*writer->db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON sync_objects WHEN OLD.dirty=0 AND NEW.dirty=1 ")
                    + refuse));
        QVERIFY(writer->syncOnce());

        QCOMPARE(writer->sync->lastError(), DiskFull);
        QVERIFY(writer->db->isDirty(projectId, QStringLiteral("common")));
        QCOMPARE(writer->title(QStringLiteral("common")), mine);
        QVERIFY(writer->db->setAsideEntries(projectId).isEmpty());

        // With room again the edit goes out as it would have.
        QVERIFY(execOn(*writer->db, QStringLiteral("DROP TRIGGER refuse")));
        QVERIFY(writer->syncOnce());
        QVERIFY(!writer->db->isDirty(projectId, QStringLiteral("common")));
        if (kind == QLatin1String("aside"))
            QCOMPARE(writer->db->setAsideEntries(projectId).size(), 1);
        else
            QCOMPARE(m_server->storedObject(projectId, QStringLiteral("common"))[u"data"][u"title"].toString(), mine);
    }

    // A purge that cannot write keeps all of the project's rows, not some,
    // and the reader is told; so is a purge that finds the file held.
    void purgeIsWholeOrNothing()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Doomed"), projectId);
        QVERIFY(p);
        QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("kept"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Kept") } }));
        QVERIFY(p->syncOnce());
        QVERIFY(execOn(*p->db,
            QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON sync_objects BEGIN SELECT RAISE(ABORT, 'database or "
                           "disk is full'); END")));
        p->projects->deleteProject(projectId);
        QTRY_VERIFY_WITH_TIMEOUT(p->projects->status().startsWith(QLatin1String("Project deleted")), TestWaits::SlowMs);
        QCOMPARE(p->projects->status(),
            QStringLiteral("Project deleted on the server, but its copy on this machine could not be removed: the "
                           "library file could not be written. Free some disk space."));
        QVERIFY(rowsOf(*p->db, QStringLiteral("sync_objects"), projectId) > 0);
        QCOMPARE(p->db->projectOfObject(QStringLiteral("kept")), projectId);
        QCOMPARE(rowsOf(*p->db, QStringLiteral("sync_state"), projectId), 1);
    }

    // Another program holding the library file's write lock: the reader's
    // write, a purge, and the Restore and Discard of a set-aside edit fail
    // as a file in use, not as a full disk, and nothing of the purge runs
    // outside its transaction.
    void busyFileIsNotAFullDisk()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Held"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("before"), QJsonObject {}));
        m_server->setPushLimitBytes(4000);
        QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("refused"),
            QJsonObject { { QStringLiteral("abstract"), QString(5000, QLatin1Char('z')) } }));
        QVERIFY(p->syncOnce());
        SetAsideEdits *edits = p->sync->setAside();
        QCOMPARE(edits->count(), 1);
        const QString key = edits->entries().constFirst().toMap().value(QStringLiteral("key")).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        const int rows = rowsOf(*p->db, QStringLiteral("sync_objects"), projectId);
        QVERIFY(rows > 0);
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(p->db->filePath());
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(!p->sync->putObject(QStringLiteral("item"), QStringLiteral("during"), QJsonObject {}));
            QCOMPARE(p->sync->notice(),
                QStringLiteral("A change could not be saved: another program is using the library file. Close any "
                               "other Vellora window, then make the change again."));
            QVERIFY(!p->db->purgeProject(projectId));
            QVERIFY(p->db->lastWriteWasBusy());
            QVERIFY(!edits->restore(key, QStringLiteral("refused")));
            QCOMPARE(edits->status(),
                QStringLiteral("This edit could not be restored: another program is using the library file. Close "
                               "any other Vellora window, then try again."));
            QVERIFY(!edits->discard(key, QStringLiteral("refused")));
            QCOMPARE(edits->status(),
                QStringLiteral("This edit could not be discarded: another program is using the library file. Close "
                               "any other Vellora window, then try again."));
            QCOMPARE(edits->count(), 1);
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            holder.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QCOMPARE(rowsOf(*p->db, QStringLiteral("sync_objects"), projectId), rows);
        QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("after"), QJsonObject {}));
        QCOMPARE(p->db->projectOfObject(QStringLiteral("after")), projectId);
    }

    // Under a limit on file sizes the pull's writes fail and are reported;
    // the program goes on, keeps its cursor, and takes the page once the
    // limit is gone.
    void pullUnderAFileSizeLimit()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Limited"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        const qint64 cursor = p->db->lastVersion(projectId);
        constexpr int Count = 3000;
        const QByteArray page = pageOfItems(QStringLiteral("limited"), int(cursor) + 1, Count, 400);
        m_server->queuePullAnswer(200, page);
        m_server->queuePullAnswer(200, page);
        m_server->queuePullAnswer(200, restOfPage(QStringLiteral("limited"), int(cursor) + 1, Count, 400));
        const SignalQuit program;
        rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const qint64 largest
            = qMax(QFileInfo(p->db->filePath()).size(), QFileInfo(p->db->filePath() + QStringLiteral("-wal")).size());
        rlimit limited = before;
        limited.rlim_cur = rlim_t(largest + 256 * 1024);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool synced = p->syncOnce();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
        QVERIFY(synced);
        QCOMPARE(p->sync->lastError(), DiskFull);
        QCOMPARE(p->db->lastVersion(projectId), cursor);

        QVERIFY(p->syncOnce());
        QCOMPARE(p->sync->lastError(), QString());
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), Count);
        QCOMPARE(p->db->lastVersion(projectId), cursor + Count);
    }

    // The write-ahead log is bounded by a rule counted at every commit, not
    // by when a thread happens to run: the pulls' commits and the window's
    // own edits alike are followed by a checkpoint once the log is long, so
    // that no commit finds it past the bound. Counted in pages, however
    // slowly the disk or the store's worker goes.
    void writeAheadLogStaysBounded()
    {
        QString projectId;
        const auto p = annInProject(QStringLiteral("Log"), projectId);
        QVERIFY(p);
        p->sync->setPollIntervalMs(4 * 3600 * 1000);
        const auto within = [&](const char *phase) {
            const LibraryWal::Counts counts = p->db->logCounts();
            const QString figures = QStringLiteral("%1: %2 pages in %3 commits, largest %4, longest log %5, %6 "
                                                   "checkpoints")
                                        .arg(QLatin1String(phase))
                                        .arg(counts.pagesWritten)
                                        .arg(counts.commits)
                                        .arg(counts.largestCommit)
                                        .arg(counts.longestLog)
                                        .arg(counts.checkpoints);
            qInfo().noquote() << figures;
            // Several times the bound went through the log...
            if (counts.pagesWritten < 3 * LibraryWal::LongLogPages)
                return QStringLiteral("too little written: ") + figures;
            // ...and no commit ever met it past the bound...
            if (counts.longestLog > LibraryWal::LongLogPages + counts.largestCommit)
                return QStringLiteral("log past its bound: ") + figures;
            // ...because a checkpoint came each time it had grown long.
            if (counts.checkpoints < counts.pagesWritten / (LibraryWal::LongLogPages + counts.largestCommit))
                return QStringLiteral("too few checkpoints: ") + figures;
            return QString();
        };
        // Each pull, and every 250 edits, write some 5 MB (objects, full
        // text, indexes), about 1,200 pages of 4 KB.
        constexpr int Rounds = 8;
        for (int round = 0; round < Rounds; ++round) {
            m_server->queuePullAnswer(200, pageOfItems(QStringLiteral("r%1").arg(round), round * 500 + 1, 500, 4000));
            m_server->queuePullAnswer(200, restOfPage(QStringLiteral("r%1").arg(round), round * 500 + 1, 500, 4000));
            QVERIFY(p->syncOnce());
            QCOMPARE(p->sync->lastError(), QString());
        }
        QCOMPARE(p->db->objectsOfType(projectId, QStringLiteral("item"), false).size(), Rounds * 500);
        QString broken = within("after the pulls");
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
        // The reader's own edits, one write each, as the window makes them,
        // with no event loop between them for the worker's answer.
        const qint64 before = p->db->logCounts().pagesWritten;
        const QString text(4000, QLatin1Char('v'));
        for (int i = 0; i < Rounds * 250; ++i)
            QVERIFY(p->sync->putObject(QStringLiteral("item"), QStringLiteral("l-%1").arg(i),
                QJsonObject { { QStringLiteral("title"), text } }));
        QVERIFY(p->db->logCounts().pagesWritten - before > 3 * LibraryWal::LongLogPages);
        broken = within("after the edits");
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }

    // A change saved in one project just before the reader moves to another
    // (a switch, a new project) goes out after that project's cycle, and no
    // page of its own project is pulled for it. With the quit at once after
    // the switch, it goes out at the quit; where the server cannot take it
    // then, at the next start.
    void aChangeSavedBeforeASwitchGoesOut_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("a switch") << u"switch"_s;
        QTest::newRow("a new project") << u"create"_s;
        QTest::newRow("a switch, then the quit") << u"quit"_s;
        QTest::newRow("a switch, the quit, the next start") << u"restart"_s;
    }
    void aChangeSavedBeforeASwitchGoesOut()
    {
        QFETCH(QString, then);
        QString first;
        auto ann = annInProject(u"First"_s, first);
        QVERIFY(ann);
        const QString second = ann->createProject(u"Second"_s);
        QVERIFY(!second.isEmpty());
        ann->projects->selectProject(first);
        QVERIFY(ann->syncOnce());
        const auto pullsOfFirst
            = [&] { return pullTargets(m_server->http()).filter(u"/projects/%1/sync"_s.arg(first)).size(); };
        const auto sent = [&] { return !m_server->storedObject(first, u"saved"_s).isEmpty(); };

        QVERIFY(ann->sync->putObject(u"item"_s, u"saved"_s, { { u"title"_s, u"Saved before the switch"_s } }));
        if (then == "create"_L1)
            QVERIFY(!ann->createProject(u"Third"_s).isEmpty());
        else
            ann->projects->selectProject(second);
        QVERIFY(ann->projects->currentId() != first);
        // While the new project was made, the save's own sync may have begun
        // in the first project; none begins there after the switch.
        const qsizetype pulled = pullsOfFirst();
        if (then == "switch"_L1 || then == "create"_L1) {
            QTRY_VERIFY_WITH_TIMEOUT(sent(), TestWaits::SlowMs);
        } else {
            // What start-up runs at the quit.
            const bool away = then == "restart"_L1;
            m_server->setSyncRefusedFor(ann->api->token(), away);
            QCOMPARE(ann->sync->pushBeforeQuit(SyncEngine::QuitWaitMs), !away);
            QCOMPARE(sent(), !away);
            if (away) {
                ann.reset();
                ann = std::make_unique<Program>(m_server->baseUrl(), storeFile(u"a"_s));
                QTRY_VERIFY_WITH_TIMEOUT(ann->auth->isAuthenticated(), TestWaits::SlowMs);
                QCOMPARE(ann->projects->currentId(), second);
                QTRY_VERIFY_WITH_TIMEOUT(sent(), TestWaits::SlowMs);
            }
        }
        QCOMPARE(m_server->storedObject(first, u"saved"_s).value("data"_L1).toObject().value("title"_L1).toString(),
            u"Saved before the switch"_s);
        QTRY_COMPARE_WITH_TIMEOUT(ann->db->dirtyCount(first), 0, TestWaits::SlowMs);
        QCOMPARE(pullsOfFirst(), pulled);
    }

    void projectSwitchMidCycle()
    {
        const auto p = signedInAnn();
        QVERIFY(p);
        const QString second = p->createProject(QStringLiteral("Second"));
        const QString first = p->createProject(QStringLiteral("First"));
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        QList<QJsonObject> seeded;
        for (int i = 0; i < 30; ++i)
            seeded.append(item(QStringLiteral("f-%1").arg(i), QStringLiteral("First %1").arg(i)));
        m_server->seedObjects(first, seeded);

        m_server->setSyncAnswerDelayMs(300);
        const int before = int(pullTargets(m_server->http()).size());
        p->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(pullTargets(m_server->http()).size() > before, TestWaits::SlowMs);
        p->projects->selectProject(second);
        QCOMPARE(p->projects->currentId(), second);
        QTRY_VERIFY_WITH_TIMEOUT(!p->sync->isSyncing(), TestWaits::SlowMs);
        QCOMPARE(p->db->objectsOfType(first, QStringLiteral("item"), false).size(), 30);
        QVERIFY(p->db->objectsOfType(second, QStringLiteral("item"), false).isEmpty());

        // Writes follow the current project; with none, nothing is stored.
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("s-1"), QJsonObject {});
        QCOMPARE(p->db->projectOfObject(QStringLiteral("s-1")), second);
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("f-1"), QJsonObject {});
        QCOMPARE(p->title(QStringLiteral("f-1")), QString()); // not the first project's row: read in the second
        SyncObject untouched;
        p->projects->selectProject(first);
        QVERIFY(p->db->getObject(first, QStringLiteral("f-1"), untouched));
        QCOMPARE(untouched.data[u"title"].toString(), QStringLiteral("First 1"));

        const int pendingFirst = p->db->dirtyCount(first);
        const int pendingSecond = p->db->dirtyCount(second);
        p->projects->selectProject(QString());
        QVERIFY(p->projects->currentId().isEmpty());
        p->sync->putObject(QStringLiteral("item"), QStringLiteral("n-1"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Nowhere") } });
        QSqlQuery stored(QSqlDatabase::database(p->db->connectionName()));
        QVERIFY(stored.exec(QStringLiteral("SELECT COUNT(*) FROM sync_objects WHERE id='n-1'")) && stored.next());
        QCOMPARE(stored.value(0).toInt(), 0);
        QCOMPARE(p->db->dirtyCount(first), pendingFirst);
        QCOMPARE(p->db->dirtyCount(second), pendingSecond);
    }

    // Two stores, two sessions, one server: an item added on A reaches B by
    // the change notice; an edit B makes offline goes out when B is back.
    // Back online, each catches up; B's edit may be announced to A while
    // A's catch-up runs, after its pull: forced, B's edit lands between
    // A's pull and the end of its cycle.
    void twoStoresStayInStep_data()
    {
        QTest::addColumn<bool>("noticeDuringCatchUp");
        QTest::newRow("as it comes") << false;
        QTest::newRow("notice during the catch-up's cycle") << true;
    }
    void twoStoresStayInStep()
    {
        QFETCH(bool, noticeDuringCatchUp);
        const auto a = signedInAnn();
        QVERIFY(a);
        const QString projectId = a->createProject(QStringLiteral("Reading group"));
        const std::unique_ptr<Program> second = secondMember(*a, projectId);
        QVERIFY(second);
        Program &b = *second;
        QCOMPARE(b.projects->currentId(), projectId);
        // B hears of A's changes before A makes one, and the cycles that
        // subscribing started are over.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->subscriberCount(projectId), 2, TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!a->sync->isSyncing() && !b.sync->isSyncing(), TestWaits::SlowMs);
        // No poll within the test's waits: only the change notices and the
        // catch-up after a reconnection can bring the changes.
        constexpr int Hours = 4 * 3600 * 1000;
        a->sync->setPollIntervalMs(Hours);
        b.sync->setPollIntervalMs(Hours);

        // A adds an item; its debounce pushes, the notice makes B pull.
        QSignalSpy bSynced(b.sync.get(), &SyncEngine::projectSynced);
        const QString id = newId();
        a->sync->putObject(
            QStringLiteral("item"), id, QJsonObject { { QStringLiteral("title"), QStringLiteral("Sleep spindles") } });
        QTRY_COMPARE_WITH_TIMEOUT(b.title(id), QStringLiteral("Sleep spindles"), TestWaits::SlowMs);
        // The objects are in the file before the cycle that wrote them ends.
        QTRY_VERIFY_WITH_TIMEOUT(!bSynced.isEmpty(), TestWaits::SlowMs);

        // B goes offline and edits the item there.
        m_server->setReachable(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->webSocketCount(), 0, TestWaits::SlowMs);
        b.sync->putObject(QStringLiteral("item"), id,
            QJsonObject { { QStringLiteral("title"), QStringLiteral("Sleep spindles (B)") } });
        QTRY_COMPARE_WITH_TIMEOUT(b.sync->lastError(), QStringLiteral("Push failed (HTTP 503)"), TestWaits::SlowMs);
        QVERIFY(b.db->isDirty(projectId, id));
        QCOMPARE(a->title(id), QStringLiteral("Sleep spindles"));

        // Back online: the change-notice connection comes back, catches up,
        // and A hears of B's edit.
        if (noticeDuringCatchUp) {
            // Both catch-ups wait with their pulls answered but not
            // delivered; B's goes on, pushes, and A is told while its own
            // catch-up, whose pull did not see the edit, still runs.
            const auto *aNotices = a->sync->findChild<ChangeNotices *>();
            QVERIFY(aNotices);
            QSignalSpy aWishes(aNotices, &ChangeNotices::syncWanted);
            m_server->holdPullAnswersOf(a->api->token(), u"a"_s);
            m_server->holdPullAnswersOf(b.api->token(), u"b"_s);
            m_server->setReachable(true);
            QTRY_VERIFY_WITH_TIMEOUT(
                m_server->http()->heldCount(u"a"_s) == 1 && m_server->http()->heldCount(u"b"_s) == 1,
                TestWaits::SlowMs);
            const qsizetype catchUps = aWishes.size();
            QVERIFY(a->sync->isSyncing());
            m_server->holdPullAnswersOf(b.api->token(), QString());
            QVERIFY(m_server->http()->releaseHeld(u"b"_s));
            QTRY_VERIFY_WITH_TIMEOUT(!b.db->isDirty(projectId, id), TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(aWishes.size() > catchUps, TestWaits::SlowMs);
            QVERIFY(a->sync->isSyncing());
            m_server->holdPullAnswersOf(a->api->token(), QString());
            QVERIFY(m_server->http()->releaseHeld(u"a"_s));
        } else {
            m_server->setReachable(true);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!b.db->isDirty(projectId, id), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(a->title(id), QStringLiteral("Sleep spindles (B)"), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->webSocketCount(), 2, TestWaits::SlowMs);

        // Sign-out closes B's connection for good.
        b.auth->logout();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->webSocketCount(), 1, TestWaits::SlowMs);
        QTest::qWait(SyncEngine::ReconnectMs + 500);
        QCOMPARE(m_server->webSocketCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
