#include "accountserverstandin.h"
#include "analysis/analysisids.h"
#include "analysis/analysisstore.h"
#include "library/setasideedits.h"
#include "libraryservices.h"
#include "loopbackhttpserver.h"
#include "memorysecretstore.h"
#include "messagecapture.h"
#include "research/setasidetext.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// One statement run on a store file through a connection of its own, as
// another program would; the answer's first value, or -1.
int runOnStore(const QString &file, const QString &sql, const QVariantList &values = {})
{
    const QString name = u"probe-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int answer = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery(db).exec(u"PRAGMA busy_timeout=5000"_s);
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &value : values)
                q.addBindValue(value);
            if (q.exec())
                answer = q.next() ? q.value(0).toInt() : 0;
            else
                qWarning() << "probe:" << q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

// The changes of a project still waiting in the file, whoever is signed in.
int storedPending(const QString &file, const QString &projectId)
{
    return runOnStore(file, u"SELECT COUNT(*) FROM sync_objects WHERE project_id=? AND dirty=1"_s, { projectId });
}

} // namespace

// Bob edits the project "Sleep" that Ann owns, while his machine cannot reach
// the server; his changes wait there to go out. Whether they are set aside as
// work of a project he has left is the server's word for his account alone,
// whatever list the project list request brought, whoever signed in since
// and whenever the program was stopped.
class TestLeftProjects : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<LibraryServices> m_ann;
    std::unique_ptr<LibraryServices> m_bob;
    QString m_project;
    QString m_notes;
    QString m_item;
    const QString m_reading = u"reading-1"_s;

    QString bobStore() const { return m_dir->filePath(u"b.db"_s); }
    QString bobId() const { return m_server->userByEmail(u"bob@example.org"_s).id; }

    std::unique_ptr<LibraryServices> startMachine(const QString &file)
    {
        auto machine = std::make_unique<LibraryServices>();
        machine->start(m_server->baseUrl(), { .storeFile = file });
        constexpr int Hours = 4 * 3600 * 1000;
        machine->sync->setPollIntervalMs(Hours);
        machine->projects->setListRefreshMs(Hours);
        return machine;
    }

    // Ann owns "Sleep" with one paper in it, Bob edits it and has a project
    // of his own, "Notes"; Bob's machine holds the paper.
    bool setUpTwoMembers()
    {
        m_ann = startMachine(m_dir->filePath(u"a.db"_s));
        if (!m_ann->signIn(*m_browser, u"ann@example.org"_s))
            return false;
        m_ann->projects->createProject(u"Sleep"_s, QString());
        if (!QTest::qWaitFor([&] { return m_ann->projects->canWrite(); }, TestWaits::SlowMs))
            return false;
        m_project = m_ann->projects->currentId();
        m_ann->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        if (!QTest::qWaitFor([&] { return m_ann->projects->members().size() == 2; }, TestWaits::SlowMs))
            return false;
        m_item = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!m_ann->sync->putObject(u"item"_s, m_item,
                { { u"title"_s, u"T"_s }, { u"abstract"_s, u"A"_s }, { u"paperId"_s, QString(64, u'a') } })
            || !m_ann->syncOnce() || m_server->storedObject(m_project, m_item).isEmpty())
            return false;

        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        m_bob = startMachine(bobStore());
        if (!m_bob->signIn(*m_browser, u"bob@example.org"_s))
            return false;
        m_bob->projects->createProject(u"Notes"_s, QString());
        if (!QTest::qWaitFor(
                [&] { return m_bob->projects->list().size() == 2 && m_bob->projects->currentName() == "Notes"_L1; },
                TestWaits::SlowMs))
            return false;
        m_notes = m_bob->projects->currentId();
        m_bob->projects->selectProject(m_project);
        if (!m_bob->projects->canWrite() || !m_bob->syncOnce())
            return false;
        SyncObject row;
        return m_bob->db->getObject(m_project, m_item, row) && row.data.value("title"_L1) == "T"_L1;
    }

    // Bob corrects the paper's title and saves a quick interpretation while
    // his machine cannot reach the server.
    bool bobEditsOffline()
    {
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        SyncObject row;
        if (!m_bob->db->getObject(m_project, m_item, row))
            return false;
        QJsonObject data = row.data;
        data.insert(u"title"_s, u"Bob's title"_s);
        return m_bob->sync->putObject(m_project, u"item"_s, m_item, data, false)
            && m_bob->sync->putObject(m_project, u"paper_analysis"_s, m_reading,
                { { u"paperId"_s, QString(64, u'a') }, { u"kind"_s, u"quick"_s }, { u"title"_s, u"T"_s } }, false)
            && m_bob->db->dirtyCount(m_project) == 2;
    }

    // The server holds nothing of Bob's changes.
    bool serverUntouched() const
    {
        const QJsonObject item = m_server->storedObject(m_project, m_item);
        return (item.isEmpty() || item.value("data"_L1).toObject().value("title"_L1) == "T"_L1)
            && m_server->storedObject(m_project, m_reading).isEmpty();
    }

    // Both of Bob's changes reached the project, sent as his.
    bool serverHoldsBobsWork() const
    {
        const QJsonObject item = m_server->storedObject(m_project, m_item);
        const QJsonObject reading = m_server->storedObject(m_project, m_reading);
        return item.value("data"_L1).toObject().value("title"_L1) == "Bob's title"_L1
            && item.value("updatedBy"_L1).toString() == bobId() && !reading.isEmpty()
            && reading.value("updatedBy"_L1).toString() == bobId();
    }

    // The edits kept aside, "reason:object", in object order.
    static QStringList listed(const LibraryServices &machine)
    {
        QStringList list;
        for (const QVariant &v : machine.sync->setAside()->entries()) {
            const QVariantMap entry = v.toMap();
            list << entry.value(u"reason"_s).toString() + u':' + entry.value(u"objectId"_s).toString();
        }
        list.sort();
        return list;
    }
    QStringList bothLeft() const
    {
        QStringList list { u"left:"_s + m_item, u"left:"_s + m_reading };
        list.sort();
        return list;
    }

    // Changes waiting on Bob's machine were made at this time, as if long
    // ago: whatever is written after them is later by the clock.
    bool backdatePending(const QDateTime &at)
    {
        return runOnStore(bobStore(), u"UPDATE sync_objects SET updated_at=? WHERE project_id=? AND dirty=1"_s,
                   { at.toString(Qt::ISODate), m_project })
            == 0;
    }
    // An earlier version took a list without "Sleep" for his leaving it.
    bool setAsideAsLeft()
    {
        const QList<SyncObject> pending = m_bob->db->dirtyObjects(m_project, 0, 0);
        if (pending.isEmpty() || !m_bob->db->setAside(m_project, pending, SetAsideEdits::LeftProject))
            return false;
        m_bob->sync->setAside()->reload();
        return true;
    }
    // Bob's offline title and reading, made at that time, set aside as left
    // on a wrong list.
    bool bobsWorkLeftAt(const QDateTime &made)
    {
        return bobEditsOffline() && backdatePending(made) && setAsideAsLeft();
    }
    // Ann sets a field of an object (new, where her machine holds none),
    // the server stamping it at that time.
    bool annSets(const QString &type, const QString &id, const QString &key, const QString &value, const QDateTime &at)
    {
        SyncObject row;
        QJsonObject data = m_ann->db->getObject(m_project, id, row) ? row.data : QJsonObject();
        data.insert(key, value);
        const QString stamp = at.toString(Qt::ISODateWithMs);
        m_server->setStampClock([stamp] { return stamp; });
        const bool sent = m_ann->sync->putObject(m_project, type, id, data, false) && m_ann->syncOnce()
            && m_ann->db->dirtyCount(m_project) == 0;
        m_server->setStampClock({});
        return sent;
    }
    // Ann changes the paper's title, the server stamping it at that time.
    bool annChangesTitle(const QString &title, const QDateTime &at)
    {
        return m_ann->db->rowState(m_project, m_item).exists && annSets(u"item"_s, m_item, u"title"_s, title, at);
    }
    // Bob's machine edits what it holds of the item or his reading again.
    bool bobEdits(const QString &id, const QString &key, const QJsonValue &value)
    {
        SyncObject row;
        if (!m_bob->db->getObject(m_project, id, row))
            return false;
        QJsonObject data = row.data;
        data.insert(key, value);
        return m_bob->sync->putObject(m_project, row.type, id, data, false);
    }
    // Ann removes the paper, the server stamping it at that time.
    bool annRemovesThePaper(const QDateTime &at)
    {
        SyncObject row;
        if (!m_ann->db->getObject(m_project, m_item, row))
            return false;
        const QString stamp = at.toString(Qt::ISODateWithMs);
        m_server->setStampClock([stamp] { return stamp; });
        const bool sent = m_ann->sync->putObject(m_project, u"item"_s, m_item, row.data, true) && m_ann->syncOnce()
            && m_ann->db->dirtyCount(m_project) == 0;
        m_server->setStampClock({});
        return sent;
    }
    // Bob's offline title, made an hour ago, meets Ann's title of now at his
    // push: hers stands, and his is listed on his machine.
    bool bobsTitleLosesToAnns()
    {
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        if (!bobEdits(m_item, u"title"_s, u"Bob's title"_s)
            || !backdatePending(QDateTime::currentDateTimeUtc().addSecs(-3600))
            || !annChangesTitle(u"Ann's title"_s, QDateTime::currentDateTimeUtc()))
            return false;
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        return m_bob->syncOnce() && m_bob->db->dirtyCount(m_project) == 0 && serverTitle() == "Ann's title"_L1
            && listed(*m_bob) == QStringList { u"conflict:"_s + m_item };
    }
    QJsonObject serverItem() const { return m_server->storedObject(m_project, m_item).value("data"_L1).toObject(); }
    QString serverTitle() const
    {
        return m_server->storedObject(m_project, m_item).value("data"_L1).toObject().value("title"_L1).toString();
    }
    QString serverReading() const
    {
        return m_server->storedObject(m_project, m_reading).value("data"_L1).toObject().value("title"_L1).toString();
    }
    static QVariantMap entryOf(const LibraryServices &machine, const QString &objectId)
    {
        for (const QVariant &v : machine.sync->setAside()->entries()) {
            if (v.toMap().value(u"objectId"_s).toString() == objectId)
                return v.toMap();
        }
        return {};
    }
    // The project list is read again on his machine, and its cycle ends.
    bool bobReadsTheList()
    {
        QSignalSpy read(m_bob->projects.get(), &ProjectController::listRead);
        m_bob->projects->refresh();
        return read.wait(TestWaits::SlowMs) && QTest::qWaitFor([&] { return !m_bob->sync->isSyncing(); });
    }

    // Bob's work, listed as left behind in "Sleep", and the word he is given.
    void verifyListedAsLeft()
    {
        QTRY_COMPARE_WITH_TIMEOUT(listed(*m_bob), bothLeft(), TestWaits::SlowMs);
        for (const QVariant &v : m_bob->sync->setAside()->entries())
            QVERIFY(v.toMap().value(u"projectGone"_s).toBool());
        QVERIFY2(
            m_bob->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s), qPrintable(m_bob->sync->notice()));
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverUntouched());
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        cleanup();
        TestSupport::resetSettingsFile();
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());
        QVERIFY(setUpTwoMembers());
    }
    void cleanup()
    {
        m_bob.reset();
        m_ann.reset();
        m_browser.reset();
        m_server.reset();
        MemorySecretStore::uninstall();
        m_dir.reset();
    }

    // One list lacks "Sleep" although Bob is still in it; the right list
    // comes a moment later. Nothing is set aside, the paper keeps his title,
    // and both changes go out.
    void aListWithoutTheProject_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an empty list") << u"empty"_s;
        QTest::newRow("his other projects only") << u"others"_s;
    }
    void aListWithoutTheProject()
    {
        QFETCH(QString, answer);
        MessageCapture messages;
        QVERIFY(bobEditsOffline());
        QJsonArray others;
        if (answer == "others"_L1) {
            for (const QJsonValue &project : m_server->projectsOf(bobId())) {
                if (project.toObject().value("id"_L1).toString() != m_project)
                    others.append(project);
            }
            QCOMPARE(others.size(), 1);
        }
        m_server->queueListAnswer(200, QJsonDocument(others).toJson(QJsonDocument::Compact));
        m_bob->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        // The server is asked about the project, and says he is in it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !messages.texts(QtInfoMsg, u"projects: the list lacks project"_s).isEmpty(), TestWaits::SlowMs);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->sync->notice(), QString());

        // The project stays out of the next list while the server still has
        // him in it: he is told, once; his work waits.
        const QByteArray odd = QJsonDocument(others).toJson(QJsonDocument::Compact);
        for (int round = 2; round <= 3; ++round) {
            m_server->queueListAnswer(200, odd);
            m_bob->projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(
                messages.texts(QtInfoMsg, u"projects: the list lacks project"_s).size(), round, TestWaits::SlowMs);
            if (round == 2) {
                QVERIFY2(m_bob->sync->notice().contains(u"lacks “Sleep”, although the server still counts you"_s),
                    qPrintable(m_bob->sync->notice()));
                m_bob->sync->dismissNotice();
            }
            QCOMPARE(m_bob->sync->notice(), QString());
            QCOMPARE(listed(*m_bob), QStringList());
            QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        }
        QVERIFY(serverUntouched());

        m_bob->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        m_bob->projects->selectProject(m_project);
        SyncObject row;
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), u"Bob's title"_s);
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // One list lacks "Sleep", and the question about it meets no word of
    // the account server itself: a fault's 403 or 503, a proxy's page, no
    // answer. His work waits, nothing is said, and it goes out once the list
    // holds the project again.
    void noWordFromTheServer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("a fault's 403") << u"403"_s;
        QTest::newRow("a fault's 503") << u"503"_s;
        QTest::newRow("a proxy's HTML 404") << u"html"_s;
        QTest::newRow("no answer") << u"offline"_s;
    }
    void noWordFromTheServer()
    {
        QFETCH(QString, answer);
        MessageCapture messages;
        QVERIFY(bobEditsOffline());
        if (answer == "html"_L1) {
            m_server->queueMembersAnswer(404, "<html><body><h1>404 Not Found</h1><hr>nginx</body></html>", "text/html");
        }
        // The list is taken; the question about the project goes out after it.
        bool taken = false;
        const QMetaObject::Connection watch
            = connect(m_bob->projects.get(), &ProjectController::listChanged, this, [&] {
                  if (taken || m_bob->projects->hasProject(m_project))
                      return;
                  taken = true;
                  if (answer == "offline"_L1)
                      m_server->setOnline(false);
                  else if (answer != "html"_L1)
                      m_server->failAllWith(answer.toInt());
              });
        m_server->queueListAnswer(200, "[]");
        m_bob->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(
            !messages.texts(QtInfoMsg, u"projects: whether this account is still in project"_s).isEmpty(),
            TestWaits::SlowMs);
        disconnect(watch);
        QVERIFY(taken);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        QCOMPARE(m_bob->sync->notice(), QString());

        m_server->failAllWith(0);
        QVERIFY(m_server->setOnline(true));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        m_bob->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        QCOMPARE(listed(*m_bob), QStringList());
        m_bob->projects->selectProject(m_project);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
    }

    // Ann removes Bob and adds him again: the server names him no member of
    // "Sleep" between two lists, and the later list holds it again. Nothing
    // is set aside; his work goes out.
    void listedAgainAfterTheServersNo()
    {
        MessageCapture messages;
        QVERIFY(bobEditsOffline());
        const QByteArray withSleep = QJsonDocument(m_server->projectsOf(bobId())).toJson(QJsonDocument::Compact);
        m_ann->projects->removeMember(bobId());
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 1, TestWaits::SlowMs);
        // Once the list without it is taken, the next one holds it again.
        bool taken = false;
        const QMetaObject::Connection watch
            = connect(m_bob->projects.get(), &ProjectController::listChanged, this, [&] {
                  if (!taken && !m_bob->projects->hasProject(m_project)) {
                      taken = true;
                      m_server->queueListAnswer(200, withSleep);
                  }
              });
        m_bob->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(taken && m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        disconnect(watch);
        QCOMPARE(messages.texts(QtInfoMsg, u"projects: the server says this account is not in project"_s).size(), 1);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        QCOMPARE(m_bob->sync->notice(), QString());

        m_ann->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->roleOf(m_project, bobId()), u"editor"_s, TestWaits::SlowMs);
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        m_bob->projects->selectProject(m_project);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Ann deletes "Sleep" while Bob's title, quick interpretation and notes
    // on its paper wait on his machine. Copy on each of his kept edits gives
    // what he can read: the interpretation as its export writes it, the
    // notes and the title as their text, never the packed form they are
    // stored in.
    void copiesOfWorkInADeletedProject()
    {
        m_bob->sync->setAside()->setReadableText(&SetAsideText::readable);
        AnalysisStore store(m_bob->db.get(), m_bob->projects.get(), m_bob->sync.get(), m_bob->auth.get());
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        const QString paperId(64, u'a');
        SyncObject row;
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QJsonObject title = row.data;
        title.insert(u"title"_s, u"Bob's title"_s);
        QVERIFY(m_bob->sync->putObject(m_project, u"item"_s, m_item, title, false));
        const QJsonObject reading { { u"oneLiner"_s, u"Spindles carry\nthe memory."_s },
            { u"problem"_s,
                QJsonObject { { u"text"_s, u"Why sleep helps recall."_s }, { u"source"_s, u"author_claim"_s } } } };
        QVERIFY(store.saveInterpretation(
            paperId, u"quick"_s, reading, u"model-x"_s, u"hash"_s, u"done"_s, QString(), u"Sleep spindles"_s));
        const QString note = u"Check the second cohort.\nIts nights were short."_s;
        QVERIFY(store.saveNote(paperId, { { u"notes"_s, QJsonArray { QJsonObject { { u"text"_s, note } } } } }));
        QCOMPARE(m_bob->db->dirtyCount(m_project), 3);

        m_ann->projects->deleteProject(m_project);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->projects->currentId().isEmpty(), TestWaits::SlowMs);
        m_bob->projects->refresh();
        SetAsideEdits *list = m_bob->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, TestWaits::SlowMs);
        QHash<QString, QString> copies;
        for (const QVariant &v : list->entries()) {
            const QVariantMap entry = v.toMap();
            QVERIFY(entry.value(u"projectGone"_s).toBool());
            copies.insert(entry.value(u"objectId"_s).toString(),
                list->copyText(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        }
        const QString interpretation
            = copies.value(AnalysisIds::interpretationObjectId(m_project, paperId, u"quick"_s, bobId()));
        QVERIFY2(interpretation.startsWith(u"# Sleep spindles\n"_s), qPrintable(interpretation));
        QVERIFY2(interpretation.contains(u"## Quick interpretation\n\n> Spindles carry the memory.\n"_s),
            qPrintable(interpretation));
        QVERIFY2(interpretation.contains(u"- Why sleep helps recall."_s), qPrintable(interpretation));
        QCOMPARE(copies.value(AnalysisIds::noteObjectId(m_project, paperId, bobId())), note);
        QCOMPARE(copies.value(m_item), u"Title: Bob's title"_s);
        for (const QString &copy : std::as_const(copies)) {
            QVERIFY2(!copy.contains(u"zlib-b64"_s) && !copy.contains(u"payload"_s), qPrintable(copy));
        }
    }

    // Copy of each kind of entry says only what a reader knows: a removal
    // of a paper as the paper, a paper added offline by its fields (never
    // its id, file or time added), the research profile with its questions
    // a line each; nobody's account and no stored form.
    void copiesSayOnlyWhatIsTrue()
    {
        m_bob->sync->setAside()->setReadableText(&SetAsideText::readable);
        AnalysisStore store(m_bob->db.get(), m_bob->projects.get(), m_bob->sync.get(), m_bob->auth.get());
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        SyncObject row;
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QJsonObject removed = row.data;
        removed.insert(u"creators"_s, QJsonArray { u"Ann Lee"_s, u"Bob Ray"_s });
        removed.insert(u"year"_s, 2020);
        QVERIFY(m_bob->sync->putObject(m_project, u"item"_s, m_item, removed, true));
        const QString added = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString addedPaper(64, u'b');
        QVERIFY(m_bob->sync->putObject(m_project, u"item"_s, added,
            { { u"itemType"_s, u"journalArticle"_s }, { u"title"_s, u"Offline paper"_s }, { u"paperId"_s, addedPaper },
                { u"localPath"_s, u"/home/bob/papers/offline.pdf"_s }, { u"dateAdded"_s, u"2026-12-17T10:00:00Z"_s } },
            false));
        QVERIFY(store.saveProfile(
            { { u"goal"_s, u"Recall"_s }, { u"questions"_s, QJsonArray { u"Why sleep?"_s, u"Why spindles?"_s } } }));
        QCOMPARE(m_bob->db->dirtyCount(m_project), 3);

        m_ann->projects->deleteProject(m_project);
        QTRY_VERIFY_WITH_TIMEOUT(m_ann->projects->currentId().isEmpty(), TestWaits::SlowMs);
        m_bob->projects->refresh();
        SetAsideEdits *list = m_bob->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, TestWaits::SlowMs);
        QHash<QString, QString> copies;
        QHash<QString, QString> fields;
        for (const QVariant &v : list->entries()) {
            const QVariantMap entry = v.toMap();
            const QString id = entry.value(u"objectId"_s).toString();
            copies.insert(id, list->copyText(entry.value(u"key"_s).toString(), id));
            fields.insert(id, entry.value(u"fields"_s).toString());
        }
        QCOMPARE(copies.value(m_item), u"Removed: T (Ann Lee, Bob Ray, 2020)"_s);
        QCOMPARE(copies.value(added), u"Type: Journal article\nTitle: Offline paper"_s);
        QCOMPARE(fields.value(added), u"Type: Journal article · Title: Offline paper"_s);
        QCOMPARE(copies.value(AnalysisIds::profileObjectId(m_project)),
            u"Research goal: Recall\nCore questions (one per line): Why sleep?\nWhy spindles?"_s);
        for (const QString &text : QStringList(copies.values()) + QStringList(fields.values())) {
            for (const QString &internal : { bobId(), addedPaper, QString(64, u'a'), u"writtenBy"_s, u"writtenAt"_s,
                     u"localPath"_s, u"offline.pdf"_s, u"dateAdded"_s, u"paperId"_s })
                QVERIFY2(!text.contains(internal), qPrintable(text));
        }
    }

    // An earlier version set his work aside as left on one list without the
    // project, although he is still in it. The next list read sends it.
    void leftByAnEarlierVersion()
    {
        QVERIFY(bobEditsOffline());
        const QList<SyncObject> pending = m_bob->db->dirtyObjects(m_project, 0, 0);
        QVERIFY(m_bob->db->setAside(m_project, pending, SetAsideEdits::LeftProject));
        m_bob->sync->setAside()->reload();
        QCOMPARE(listed(*m_bob), bothLeft());
        for (const QVariant &v : m_bob->sync->setAside()->entries())
            QVERIFY(!v.toMap().value(u"projectGone"_s).toBool());

        m_bob->projects->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(listed(*m_bob), QStringList(), TestWaits::SlowMs);
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        QVERIFY2(
            m_bob->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s), qPrintable(m_bob->sync->notice()));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
    }

    // Bob's two offline changes are set aside as left: Ann removed him from
    // "Sleep", or an earlier version took a wrong list for his leaving it.
    // Ann then changes the same title. Listed for him again, his changes go
    // out with the time they were made, and meet hers by the project's
    // rule: her later title stands everywhere, his is listed on his machine,
    // and his reading, which nobody changed, is in the project. Where his
    // machine has her title first, his title is not sent at all; restoring
    // it himself puts it over hers, and she is told on her machine, where
    // she can take hers back.
    void aChangeSentAgainKeepsItsTime_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("pulledFirst");
        QTest::newRow("removed, then invited again") << true << false;
        QTest::newRow("set aside on a wrong list") << false << false;
        QTest::newRow("set aside on a wrong list, her title pulled first") << false << true;
    }
    void aChangeSentAgainKeepsItsTime()
    {
        QFETCH(bool, removed);
        QFETCH(bool, pulledFirst);
        const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(bobEditsOffline());
        QVERIFY(backdatePending(made));
        if (removed) {
            m_ann->projects->removeMember(bobId());
            QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 1, TestWaits::SlowMs);
            m_bob->projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(listed(*m_bob), bothLeft(), TestWaits::SlowMs);
        } else {
            QVERIFY(setAsideAsLeft());
        }
        QVERIFY(annChangesTitle(u"Ann's title"_s, made.addSecs(1800)));
        if (removed) {
            m_ann->projects->addMember(u"bob@example.org"_s, u"editor"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 2, TestWaits::SlowMs);
        }
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        if (pulledFirst)
            QVERIFY(m_bob->syncOnce());

        QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->projects->hasProject(m_project));
        const QString sent = pulledFirst ? u"1 change(s)"_s : u"2 change(s)"_s;
        QVERIFY2(m_bob->sync->notice().contains(sent + u" you made in “Sleep”"_s), qPrintable(m_bob->sync->notice()));
        m_bob->projects->selectProject(m_project);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QCOMPARE(serverTitle(), u"Ann's title"_s);
        QCOMPARE(serverReading(), u"T"_s);
        QCOMPARE(m_server->storedObject(m_project, m_reading).value("updatedBy"_L1).toString(), bobId());
        QVERIFY(m_ann->syncOnce());
        SyncObject row;
        QVERIFY(m_ann->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), u"Ann's title"_s);
        QCOMPARE(listed(*m_ann), QStringList());
        // His title, listed where he can take it back.
        const QString reason = pulledFirst ? u"left"_s : u"conflict"_s;
        QCOMPARE(listed(*m_bob), QStringList { reason + u':' + m_item });
        const QVariantMap entry = entryOf(*m_bob, m_item);
        QCOMPARE(entry.value(u"fields"_s).toString(), u"Title: Bob's title"_s);
        QCOMPARE(entry.value(u"now"_s).toString(), u"Title: Ann's title"_s);
        if (!pulledFirst)
            return;
        QVERIFY(entry.value(u"changedSince"_s).toBool());

        QVERIFY(m_bob->sync->setAside()->restore(entry.value(u"key"_s).toString(), m_item));
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        QCOMPARE(listed(*m_bob), QStringList());
        QVERIFY(m_ann->syncOnce());
        QCOMPARE(listed(*m_ann), QStringList { u"restoredOver:"_s + m_item });
        const QVariantMap hers = entryOf(*m_ann, m_item);
        QCOMPARE(hers.value(u"fields"_s).toString(), u"Title: Ann's title"_s);
        QCOMPARE(hers.value(u"now"_s).toString(), u"Title: Bob's title"_s);
        QVERIFY(m_ann->sync->setAside()->restore(hers.value(u"key"_s).toString(), m_item));
        QVERIFY(m_ann->syncOnce());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(serverTitle(), u"Ann's title"_s);
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), u"Ann's title"_s);
        QCOMPARE(listed(*m_ann), QStringList());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Bob's title, set aside as left, goes out again with the hour-old time
    // he made it, over a copy of the paper his machine holds from before
    // Ann's later title. Before his push he stars the paper, edits its
    // abstract, or stars it while the pull of the project is slow: the later
    // edit goes out, and the title keeps its own time. Her title stands
    // everywhere, nothing is listed on her machine, and his title is listed
    // on his, lost to hers.
    void aLaterEditKeepsTheRestoredTime_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("a star") << u"star"_s;
        QTest::newRow("an abstract edit") << u"abstract"_s;
        QTest::newRow("a star during a slow pull") << u"slow pull"_s;
    }
    void aLaterEditKeepsTheRestoredTime()
    {
        QFETCH(QString, between);
        const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(bobsWorkLeftAt(made));
        QVERIFY(annChangesTitle(u"Ann's title"_s, made.addSecs(1800)));
        // Listed again while his machine cannot pull: the title is written
        // back over what it holds, with its own time.
        QVERIFY(bobReadsTheList());
        QVERIFY2(
            m_bob->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s), qPrintable(m_bob->sync->notice()));
        SyncObject row;
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), u"Bob's title"_s);
        if (between == "star"_L1)
            QVERIFY(bobEdits(m_item, u"toRead"_s, true));
        else if (between == "abstract"_L1)
            QVERIFY(bobEdits(m_item, u"abstract"_s, u"Bob's abstract"_s));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        if (between == "slow pull"_L1) {
            m_server->holdPullAnswersOf(m_bob->api->token(), u"bob"_s);
            m_bob->sync->syncNow();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->http()->heldCount(u"bob"_s), 1, TestWaits::SlowMs);
            QVERIFY(bobEdits(m_item, u"toRead"_s, true));
            m_server->holdPullAnswersOf(m_bob->api->token(), QString());
            QVERIFY(m_server->http()->releaseHeld(u"bob"_s));
        }
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QVERIFY(m_bob->syncOnce());

        const QJsonObject held = serverItem();
        QCOMPARE(held.value("title"_L1).toString(), u"Ann's title"_s);
        if (between == "abstract"_L1)
            QCOMPARE(held.value("abstract"_L1).toString(), u"Bob's abstract"_s);
        else
            QVERIFY(held.value("toRead"_L1).toBool());
        QCOMPARE(serverReading(), u"T"_s);
        QVERIFY(m_ann->syncOnce());
        QVERIFY(m_ann->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), u"Ann's title"_s);
        QCOMPARE(listed(*m_ann), QStringList());
        QCOMPARE(listed(*m_bob), QStringList { u"conflict:"_s + m_item });
        const QVariantMap entry = entryOf(*m_bob, m_item);
        QCOMPARE(entry.value(u"fields"_s).toString(), u"Title: Bob's title"_s);
        QCOMPARE(entry.value(u"now"_s).toString(), u"Title: Ann's title"_s);
    }

    // Whichever step replaces Ann's work on Bob's machine tells her: Restore
    // pressed before his machine pulled her newer title, and his title sent
    // again by itself over an older one of hers it had not pulled. Listed on
    // her machine, she takes hers back, and it stands on both.
    void anotherMembersReplacedValueReachesHer_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("Restore pressed before the pull") << true;
        QTest::newRow("sent again by itself over an unpulled title") << false;
    }
    void anotherMembersReplacedValueReachesHer()
    {
        QFETCH(bool, pressed);
        const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QString annsTitle = u"Ann's title"_s;
        if (pressed) {
            QVERIFY(bobsTitleLosesToAnns());
            QCOMPARE(entryOf(*m_bob, m_item).value(u"now"_s).toString(), u"Title: Ann's title"_s);
            // Her newer title, which his machine does not take in.
            m_server->setSyncRefusedFor(m_bob->api->token(), true);
            annsTitle = u"Ann's newer title"_s;
            QVERIFY(annChangesTitle(annsTitle, QDateTime::currentDateTimeUtc().addSecs(-60)));
            QVERIFY(m_bob->sync->setAside()->restore(entryOf(*m_bob, m_item).value(u"key"_s).toString(), m_item));
            m_server->setSyncRefusedFor(m_bob->api->token(), false);
        } else {
            QVERIFY(bobsWorkLeftAt(anHourAgo));
            QVERIFY(annChangesTitle(annsTitle, anHourAgo.addSecs(-1800)));
            m_server->setSyncRefusedFor(m_bob->api->token(), false);
            QVERIFY(bobReadsTheList());
        }
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        QCOMPARE(listed(*m_bob), QStringList());

        QVERIFY(m_ann->syncOnce());
        QCOMPARE(listed(*m_ann), QStringList { u"replaced:"_s + m_item });
        const QVariantMap hers = entryOf(*m_ann, m_item);
        QCOMPARE(hers.value(u"fields"_s).toString(), u"Title: "_s + annsTitle);
        QCOMPARE(hers.value(u"now"_s).toString(), u"Title: Bob's title"_s);
        QVERIFY(hers.value(u"fromOther"_s).toBool());
        QVERIFY(!hers.value(u"replacedHere"_s).toBool());
        QVERIFY(m_ann->sync->setAside()->restore(hers.value(u"key"_s).toString(), m_item));
        QVERIFY(m_ann->syncOnce());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(serverTitle(), annsTitle);
        SyncObject row;
        QVERIFY(m_bob->db->getObject(m_project, m_item, row));
        QCOMPARE(row.data.value("title"_L1).toString(), annsTitle);
        QCOMPARE(listed(*m_ann), QStringList());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Ann works on two computers: the note of her title that Bob's change,
    // sent again, replaced reaches both, listed once on each however often
    // they pull; taken back on one, it leaves the other's list.
    void herNoteReachesBothHerComputersOnce()
    {
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        auto laptop = startMachine(m_dir->filePath(u"a2.db"_s));
        QVERIFY(laptop->signIn(*m_browser, u"ann@example.org"_s));
        laptop->projects->selectProject(m_project);
        QTRY_VERIFY_WITH_TIMEOUT(laptop->projects->canWrite(), TestWaits::SlowMs);
        QVERIFY(laptop->syncOnce());
        const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QVERIFY(bobsWorkLeftAt(anHourAgo));
        QVERIFY(annChangesTitle(u"Ann's title"_s, anHourAgo.addSecs(-1800)));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        for (LibraryServices *ann : { m_ann.get(), laptop.get() }) {
            QVERIFY(ann->syncOnce());
            QVERIFY(ann->syncOnce());
            QCOMPARE(listed(*ann), QStringList { u"replaced:"_s + m_item });
        }
        const QVariantMap hers = entryOf(*laptop, m_item);
        QVERIFY(laptop->sync->setAside()->restore(hers.value(u"key"_s).toString(), m_item));
        QVERIFY(laptop->syncOnce());
        QCOMPARE(serverTitle(), u"Ann's title"_s);
        QVERIFY(m_ann->syncOnce());
        QCOMPARE(listed(*m_ann), QStringList());
        QCOMPARE(listed(*laptop), QStringList());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Bob's later title, made offline, replaces Ann's title (or undoes her
    // removal of the paper) at his push, and her computer is gone for good.
    // She signs in on a computer new to her, whose first pull takes in the
    // note before the server names her account: the project list came
    // first, or her settings name the project and the first cycle starts as
    // the sign-in goes live. Her value is listed there once, and she takes
    // it back. Control: the account named first.
    void herReplacedValueReachesANewComputer_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("removal");
        QTest::newRow("her title, named after the project list") << u"late"_s << false;
        QTest::newRow("her title, her settings naming the project") << u"settings"_s << false;
        QTest::newRow("her removal, named after the project list") << u"late"_s << true;
        QTest::newRow("her title, named first") << u"first"_s << false;
    }
    void herReplacedValueReachesANewComputer()
    {
        QFETCH(QString, named);
        QFETCH(bool, removal);
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        const QDateTime halfAnHourAgo = QDateTime::currentDateTimeUtc().addSecs(-1800);
        QVERIFY(removal ? annRemovesThePaper(halfAnHourAgo) : annChangesTitle(u"Ann's title"_s, halfAnHourAgo));
        QVERIFY(bobEdits(m_item, u"title"_s, u"Bob's title"_s));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        QVERIFY(!m_server->storedObject(m_project, m_item).value("deleted"_L1).toBool());
        QCOMPARE(listed(*m_bob), QStringList());
        QString carrier;
        for (const QString &id : m_server->pushedIds(m_project)) {
            const QJsonObject pushed = m_server->storedObject(m_project, id);
            if (pushed.value("data"_L1).toObject().contains("joinedInto"_L1))
                carrier = id;
        }
        QVERIFY(!carrier.isEmpty());
        m_ann.reset();

        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        if (named == "settings"_L1)
            QSettings().setValue(u"project/currentId"_s, m_project);
        else
            QSettings().remove(u"project/currentId"_s);
        auto desk = startMachine(m_dir->filePath(u"a-new.db"_s));
        desk->auth->setResumeBackoffMs(50, 200);
        m_server->setMeRefused(named != "settings"_L1);
        if (named == "first"_L1)
            m_server->queueListAnswer(503, QByteArray());
        desk->auth->startCasLogin();
        m_browser->signInAs(u"ann@example.org"_s);
        if (named == "first"_L1) {
            // The list asked for before the account is named meets a fault:
            // nothing is pulled until it is named.
            QTRY_VERIFY_WITH_TIMEOUT(desk->projects->statuses().contains(u"list"_s), TestWaits::SlowMs);
            QVERIFY(!desk->db->rowState(m_project, carrier).exists);
        } else {
            // The pull has taken in the note to her, for an account not
            // named yet.
            QTRY_VERIFY_WITH_TIMEOUT(
                !desk->sync->isSyncing() && desk->db->rowState(m_project, carrier).exists, TestWaits::SlowMs);
        }
        if (named != "settings"_L1) {
            QVERIFY(desk->auth->userId().isEmpty());
            m_server->setMeRefused(false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            desk->auth->userId(), m_server->userByEmail(u"ann@example.org"_s).id, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(listed(*desk), QStringList { u"replaced:"_s + m_item }, TestWaits::SlowMs);
        QVERIFY(desk->syncOnce());
        QCOMPARE(listed(*desk), QStringList { u"replaced:"_s + m_item });
        const QVariantMap hers = entryOf(*desk, m_item);
        QVERIFY(hers.value(u"fromOther"_s).toBool());
        QCOMPARE(hers.value(u"removal"_s).toBool(), removal);
        if (!removal)
            QCOMPARE(hers.value(u"fields"_s).toString(), u"Title: Ann's title"_s);
        QVERIFY(desk->sync->setAside()->restore(hers.value(u"key"_s).toString(), m_item));
        QVERIFY(desk->syncOnce());
        QCOMPARE(listed(*desk), QStringList());
        if (removal)
            QVERIFY(m_server->storedObject(m_project, m_item).value("deleted"_L1).toBool());
        else
            QCOMPARE(serverTitle(), u"Ann's title"_s);
    }

    // Bob restores his title over Ann's removal of the paper, his machine
    // having pulled the removal or not: the paper is back, and her removal
    // is listed on her machine, where she removes it again.
    void aRemovalReplacedReachesHer_data()
    {
        QTest::addColumn<bool>("pulledFirst");
        QTest::newRow("removal pulled before the restore") << true;
        QTest::newRow("removal met at the push") << false;
    }
    void aRemovalReplacedReachesHer()
    {
        QFETCH(bool, pulledFirst);
        QVERIFY(bobsTitleLosesToAnns());
        m_server->setSyncRefusedFor(m_bob->api->token(), !pulledFirst);
        QVERIFY(annRemovesThePaper(QDateTime::currentDateTimeUtc().addSecs(-60)));
        if (pulledFirst) {
            QVERIFY(m_bob->syncOnce());
            QCOMPARE(m_bob->db->rowState(m_project, m_item).deleted, true);
        }
        QVERIFY(m_bob->sync->setAside()->restore(entryOf(*m_bob, m_item).value(u"key"_s).toString(), m_item));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QVERIFY(!m_server->storedObject(m_project, m_item).value("deleted"_L1).toBool());
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        QCOMPARE(listed(*m_bob), QStringList());

        QVERIFY(m_ann->syncOnce());
        const QString reason = pulledFirst ? u"restoredOver"_s : u"replaced"_s;
        QCOMPARE(listed(*m_ann), QStringList { reason + u':' + m_item });
        const QVariantMap hers = entryOf(*m_ann, m_item);
        QVERIFY(hers.value(u"removal"_s).toBool());
        QVERIFY(hers.value(u"fromOther"_s).toBool());
        QCOMPARE(hers.value(u"title"_s).toString(), u"Bob's title"_s);
        QCOMPARE(hers.value(u"inProject"_s).toString(), u"held"_s);
        const QString copied = m_ann->sync->setAside()->copyText(hers.value(u"key"_s).toString(), m_item);
        QCOMPARE(copied, u"Removed: Bob's title"_s);
        QVERIFY(m_ann->sync->setAside()->restore(hers.value(u"key"_s).toString(), m_item));
        QVERIFY(m_ann->syncOnce());
        QVERIFY(m_server->storedObject(m_project, m_item).value("deleted"_L1).toBool());
        QCOMPARE(listed(*m_ann), QStringList());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Bob typed the title two hours ago and the abstract an hour ago, both
    // set aside as left in one entry; his machine then takes in Ann's year,
    // and her title of ninety minutes ago falls between his two. Sent again
    // by itself over the paper as the pull left it, each field keeps its own
    // time: his abstract goes out, her title stands, and his title is listed
    // on his machine; also where his machine is restarted between the
    // restore and the push.
    void eachFieldSentAgainKeepsItsOwnTime_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("pushed at once") << false;
        QTest::newRow("a restart before the push") << true;
    }
    void eachFieldSentAgainKeepsItsOwnTime()
    {
        QFETCH(bool, restart);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        QVERIFY(bobEdits(m_item, u"title"_s, u"Bob's title"_s));
        QVERIFY(backdatePending(now.addSecs(-7200)));
        QVERIFY(bobEdits(m_item, u"abstract"_s, u"Bob's abstract"_s));
        QVERIFY(backdatePending(now.addSecs(-3600)));
        QVERIFY(setAsideAsLeft());
        QVERIFY(annSets(u"item"_s, m_item, u"year"_s, u"2024"_s, now.addSecs(-6000)));
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        QVERIFY(annChangesTitle(u"Ann's title"_s, now.addSecs(-5400)));
        QVERIFY(bobReadsTheList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 1);
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        if (restart) {
            m_bob.reset();
            m_bob = startMachine(bobStore());
            QTRY_VERIFY_WITH_TIMEOUT(m_bob->auth->isAuthenticated(), TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
            m_bob->projects->selectProject(m_project);
        }
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QCOMPARE(serverTitle(), u"Ann's title"_s);
        QCOMPARE(serverItem().value("abstract"_L1).toString(), u"Bob's abstract"_s);
        QCOMPARE(listed(*m_bob), QStringList { u"conflict:"_s + m_item });
        QCOMPARE(entryOf(*m_bob, m_item).value(u"fields"_s).toString(), u"Title: Bob's title"_s);
        QVERIFY(m_ann->syncOnce());
        QCOMPARE(listed(*m_ann), QStringList());
    }

    // The research profile keeps a time and an author per field too. Bob's
    // goal, typed offline, meets Ann's: the later one stands, whatever else
    // he changed after it, and where his replaces hers (at his push, or by
    // his form's save over hers that it never showed) she is told on her
    // machine and takes hers back.
    void profileFieldsKeepTheirTimesAndAuthors_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("hisStands");
        QTest::newRow("his older goal, then his scope") << u"older"_s << false;
        QTest::newRow("his later goal at the push") << u"later"_s << true;
        QTest::newRow("his form saved over her unseen goal") << u"form"_s << true;
    }
    void profileFieldsKeepTheirTimesAndAuthors()
    {
        QFETCH(QString, how);
        QFETCH(bool, hisStands);
        AnalysisStore anns(m_ann->db.get(), m_ann->projects.get(), m_ann->sync.get(), m_ann->auth.get());
        AnalysisStore bobs(m_bob->db.get(), m_bob->projects.get(), m_bob->sync.get(), m_bob->auth.get());
        const QString profile = AnalysisIds::profileObjectId(m_project);
        const QString goal = u"goal"_s;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(annSets(u"project_profile"_s, profile, goal, u"Sleep and memory"_s, now.addSecs(-10800)));
        QVERIFY(m_bob->syncOnce());
        const auto goalIn = [&](const QJsonObject &data) { return data.value(goal).toString(); };
        QCOMPARE(goalIn(bobs.profile()), u"Sleep and memory"_s);
        if (how == "form"_L1) {
            QVERIFY(annSets(u"project_profile"_s, profile, goal, u"Ann's goal"_s, now.addSecs(-60)));
            QVERIFY(m_bob->syncOnce());
            QVERIFY(bobs.saveProfileChanges(
                JobContext(m_project, bobId()), { { goal, u"Bob's goal"_s } }, { { goal, u"Sleep and memory"_s } }));
        } else {
            m_server->setSyncRefusedFor(m_bob->api->token(), true);
            QVERIFY(bobEdits(profile, goal, u"Bob's goal"_s));
            QVERIFY(backdatePending(now.addSecs(how == "older"_L1 ? -3600 : -600)));
            if (how == "older"_L1)
                QVERIFY(bobEdits(profile, u"scope"_s, u"Bob's scope"_s));
            QVERIFY(annSets(u"project_profile"_s, profile, goal, u"Ann's goal"_s, now.addSecs(-1800)));
            m_server->setSyncRefusedFor(m_bob->api->token(), false);
        }
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        const QJsonObject held = m_server->storedObject(m_project, profile).value("data"_L1).toObject();
        QCOMPARE(goalIn(held), hisStands ? u"Bob's goal"_s : u"Ann's goal"_s);
        if (how == "older"_L1)
            QCOMPARE(held.value("scope"_L1).toString(), u"Bob's scope"_s);
        QCOMPARE(listed(*m_bob), hisStands ? QStringList() : QStringList { u"conflict:"_s + profile });
        QVERIFY(m_ann->syncOnce());
        if (!hisStands) {
            QCOMPARE(listed(*m_ann), QStringList());
            return;
        }
        QCOMPARE(listed(*m_ann), QStringList { u"replaced:"_s + profile });
        const QVariantMap hers = entryOf(*m_ann, profile);
        QVERIFY(hers.value(u"fromOther"_s).toBool());
        QVERIFY(m_ann->sync->setAside()->restore(hers.value(u"key"_s).toString(), profile));
        QVERIFY(m_ann->syncOnce());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(goalIn(m_server->storedObject(m_project, profile).value("data"_L1).toObject()), u"Ann's goal"_s);
        QCOMPARE(goalIn(bobs.profile()), u"Ann's goal"_s);
        QCOMPARE(listed(*m_ann), QStringList());
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // Two entries of one paper set aside as left, the title and then the
    // abstract: both values go out with the newer, and the older entry,
    // whose value the project holds, leaves the list.
    void twoEntriesOfOnePaperGoOutTogether()
    {
        const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-7200);
        QVERIFY(bobsWorkLeftAt(made));
        QVERIFY(bobEdits(m_item, u"abstract"_s, u"Bob's abstract"_s));
        QVERIFY(backdatePending(made.addSecs(3600)));
        QVERIFY(setAsideAsLeft());
        QCOMPARE(m_bob->sync->setAside()->count(), 3);
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        QCOMPARE(serverTitle(), u"Bob's title"_s);
        QCOMPARE(serverItem().value("abstract"_L1).toString(), u"Bob's abstract"_s);
        QCOMPARE(listed(*m_bob), QStringList());
    }

    // A library file and server objects of the previous version name no
    // times: each value counts at its row's time, as before. Ann's item is
    // written as that version wrote it; Bob's older title loses to her
    // later row, his newer one goes over her older row.
    void objectsOfThePreviousVersionMergeAsBefore_data()
    {
        QTest::addColumn<int>("bobAfterAnn");
        QTest::newRow("her row later") << -1;
        QTest::newRow("his change later") << 1;
    }
    void objectsOfThePreviousVersionMergeAsBefore()
    {
        QFETCH(int, bobAfterAnn);
        const QDateTime annAt = QDateTime::currentDateTimeUtc().addSecs(-1800);
        m_server->setSyncRefusedFor(m_bob->api->token(), true);
        QVERIFY(bobEdits(m_item, u"title"_s, u"Bob's title"_s));
        // His pending row as the previous version stored it.
        QCOMPARE(runOnStore(bobStore(),
                     u"UPDATE sync_objects SET data=json_remove(data, '$.writtenAt'), updated_at=? WHERE id=?"_s,
                     { annAt.addSecs(bobAfterAnn * 600).toString(Qt::ISODate), m_item }),
            0);
        SyncObject row;
        QVERIFY(m_ann->db->getObject(m_project, m_item, row));
        QJsonObject data = row.data;
        data.insert(u"title"_s, u"Ann's title"_s);
        data.remove(u"writtenAt"_s);
        m_server->seedObjects(m_project,
            { QJsonObject { { u"id"_s, m_item }, { u"type"_s, u"item"_s }, { u"data"_s, data },
                { u"updatedAt"_s, annAt.toString(Qt::ISODateWithMs) } } },
            1, m_ann->auth->userId());
        m_server->setSyncRefusedFor(m_bob->api->token(), false);
        QVERIFY(m_bob->syncOnce());
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->db->dirtyCount(m_project), 0, TestWaits::SlowMs);
        // The value that lost is listed for whoever wrote it.
        const bool his = bobAfterAnn > 0;
        QCOMPARE(serverTitle(), his ? u"Bob's title"_s : u"Ann's title"_s);
        QCOMPARE(listed(*m_bob), his ? QStringList() : QStringList { u"conflict:"_s + m_item });
        QVERIFY(m_ann->syncOnce());
        QCOMPARE(listed(*m_ann), his ? QStringList { u"replaced:"_s + m_item } : QStringList());
    }

    // An entry set aside as left never goes out by itself over a version of
    // its object written after it: his own newer change, sent since, or the
    // newer of two entries. Such an entry stays listed, saying why, and the
    // notice counts only what was sent. Entries of a store the previous
    // version wrote (a set-aside table without the place for a note), a
    // second entry of the same paper, and a restore the disk refused before
    // he typed a newer title are the three ways he gets there.
    void anOldEntryNeverGoesOutOverNewerWork_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("entries of the previous version") << u"previous version"_s;
        QTest::newRow("two entries of one paper") << u"two entries"_s;
        QTest::newRow("a restore the disk refused") << u"refused"_s;
    }
    void anOldEntryNeverGoesOutOverNewerWork()
    {
        QFETCH(QString, way);
        const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-7200);
        QVERIFY(bobsWorkLeftAt(made));
        QString newestTitle = u"Bob's newer title"_s;
        QString newestReading = u"T"_s;
        QStringList stillListed;
        if (way != "two entries"_L1)
            m_server->setSyncRefusedFor(m_bob->api->token(), false);
        if (way == "previous version"_L1) {
            // The previous version sent nothing again: he went on editing
            // the paper and his reading, and both went out.
            newestReading = u"His newer reading"_s;
            QVERIFY(bobEdits(m_item, u"title"_s, newestTitle));
            QVERIFY(bobEdits(m_reading, u"title"_s, newestReading));
            QVERIFY(m_bob->syncOnce());
            QCOMPARE(serverTitle(), newestTitle);
            // Its store: the set-aside table as it wrote it, without the
            // place for a note.
            m_bob.reset();
            if (runOnStore(bobStore(), u"SELECT COUNT(*) FROM pragma_table_info('set_aside') WHERE name='source'"_s))
                QCOMPARE(runOnStore(bobStore(), u"ALTER TABLE set_aside DROP COLUMN source"_s), 0);
            QCOMPARE(runOnStore(bobStore(), u"SELECT COUNT(*) FROM set_aside WHERE reason='left'"_s), 2);
            m_bob = startMachine(bobStore());
            QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_notes), TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(!m_bob->sync->isSyncing(), TestWaits::SlowMs);
            stillListed = bothLeft();
        } else if (way == "two entries"_L1) {
            // A second wrong list, with another change of the title between.
            newestTitle = u"Bob's second title"_s;
            QVERIFY(bobEdits(m_item, u"title"_s, newestTitle));
            QVERIFY(backdatePending(made.addSecs(3600)));
            QVERIFY(setAsideAsLeft());
            QCOMPARE(m_bob->sync->setAside()->count(), 3);
            m_server->setSyncRefusedFor(m_bob->api->token(), false);
            QVERIFY(bobReadsTheList());
            QVERIFY2(m_bob->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s),
                qPrintable(m_bob->sync->notice()));
            QVERIFY(m_bob->syncOnce());
            QCOMPARE(serverTitle(), newestTitle);
            QCOMPARE(serverReading(), u"T"_s);
            m_bob->sync->dismissNotice();
            stillListed = { u"left:"_s + m_item };
        } else {
            QCOMPARE(runOnStore(bobStore(),
                         u"CREATE TRIGGER refuse_restore BEFORE DELETE ON set_aside BEGIN SELECT RAISE(ABORT, "
                         u"'refused'); END"_s),
                0);
            QVERIFY(bobReadsTheList());
            QVERIFY2(m_bob->sync->notice().contains(u"could not be sent again"_s), qPrintable(m_bob->sync->notice()));
            QCOMPARE(listed(*m_bob), bothLeft());
            QCOMPARE(runOnStore(bobStore(), u"DROP TRIGGER refuse_restore"_s), 0);
            m_bob->sync->dismissNotice();
            // He types a newer title, and it goes out.
            QVERIFY(bobEdits(m_item, u"title"_s, newestTitle));
            QVERIFY(m_bob->syncOnce());
            QCOMPARE(serverTitle(), newestTitle);
            // His reading, which he did not change, goes at the next read.
            newestReading = u"T"_s;
            stillListed = { u"left:"_s + m_item };
        }

        QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QCOMPARE(serverTitle(), newestTitle);
        QCOMPARE(serverReading(), newestReading);
        const QString sent = u"“Sleep”"_s;
        if (way == "refused"_L1)
            QVERIFY2(m_bob->sync->notice().contains(u"1 change(s) you made in "_s + sent),
                qPrintable(m_bob->sync->notice()));
        else
            QVERIFY2(!m_bob->sync->notice().contains(sent), qPrintable(m_bob->sync->notice()));
        QCOMPARE(listed(*m_bob), stillListed);
        for (const QVariant &v : m_bob->sync->setAside()->entries())
            QVERIFY2(
                v.toMap().value(u"changedSince"_s).toBool(), qPrintable(v.toMap().value(u"objectId"_s).toString()));
        // Read again, the list sends nothing more.
        QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(serverTitle(), newestTitle);
        QCOMPARE(listed(*m_bob), stillListed);
    }

    // Ann removes Bob while he is away: signed out, with a session the
    // server refused while the program ran, or at his next start. Signed in
    // again, his work is listed as left behind, and he is told.
    void removedWhileAway_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("signed out") << u"signed out"_s;
        QTest::newRow("session ended") << u"session ended"_s;
        QTest::newRow("session refused at the next start") << u"refused at start"_s;
    }
    void removedWhileAway()
    {
        QFETCH(QString, away);
        QVERIFY(bobEditsOffline());
        if (away == "signed out"_L1) {
            m_bob->auth->logout();
        } else if (away == "session ended"_L1) {
            m_server->revokeRefreshTokens();
            m_bob->auth->refresh({});
            QTRY_COMPARE_WITH_TIMEOUT(
                m_bob->auth->status(), u"Your session has ended. Sign in again."_s, TestWaits::SlowMs);
        } else {
            m_bob.reset();
            m_server->revokeRefreshTokens();
            m_bob = startMachine(bobStore());
            QTRY_COMPARE_WITH_TIMEOUT(
                m_bob->auth->status(), u"Your session has ended. Sign in again."_s, TestWaits::SlowMs);
        }
        QVERIFY(!m_bob->auth->isAuthenticated());
        m_ann->projects->removeMember(bobId());
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 1, TestWaits::SlowMs);

        QVERIFY(m_bob->signIn(*m_browser, u"bob@example.org"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        verifyListedAsLeft();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_bob->projects->currentId(), m_notes);
    }

    // The list without "Sleep" is in the file, and the program stops before
    // his work is set aside: the write of it fails, or the program quits
    // while the server is asked. At the next start it is set aside.
    void stoppedBeforeTheSetAside_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("the set-aside is not written") << u"write fails"_s;
        QTest::newRow("quit while the server is asked") << u"quit"_s;
    }
    void stoppedBeforeTheSetAside()
    {
        QFETCH(QString, stop);
        QVERIFY(bobEditsOffline());
        m_ann->projects->removeMember(bobId());
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 1, TestWaits::SlowMs);
        m_server->setSyncRefusedFor(m_bob->api->token(), false);

        if (stop == "write fails"_L1) {
            QCOMPARE(runOnStore(bobStore(),
                         u"CREATE TRIGGER refuse_set_aside BEFORE INSERT ON set_aside BEGIN SELECT RAISE(ABORT, "
                         u"'refused'); END"_s),
                0);
            m_bob->projects->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(m_bob->sync->notice().contains(u"could not be set aside"_s), TestWaits::SlowMs);
            QCOMPARE(runOnStore(bobStore(), u"DROP TRIGGER refuse_set_aside"_s), 0);
        } else {
            // The server goes silent the moment the list is taken: no answer
            // about the project comes before the program quits.
            bool taken = false;
            const QMetaObject::Connection watch
                = connect(m_bob->projects.get(), &ProjectController::listChanged, this, [&] {
                      if (!taken && !m_bob->projects->hasProject(m_project)) {
                          taken = true;
                          m_server->setReachable(false);
                      }
                  });
            m_bob->projects->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(taken, TestWaits::SlowMs);
            disconnect(watch);
        }
        QCOMPARE(storedPending(bobStore(), m_project), 2);
        m_bob.reset();
        m_server->setReachable(true);

        m_bob = startMachine(bobStore());
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->auth->isAuthenticated(), TestWaits::SlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_notes), TestWaits::SlowMs);
        verifyListedAsLeft();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(storedPending(bobStore(), m_project), 0);
    }

    // Bob's session ends without a sign-out while he is in "Sleep", which his
    // cached list puts after "Notes"; he signs in again: "Sleep" stays current.
    void hisOwnSessionAgainKeepsHisProject_data()
    {
        QTest::addColumn<QString>("ended");
        QTest::newRow("refused at the next start") << u"refused at the next start"_s;
        QTest::newRow("not kept") << u"not kept"_s;
    }
    void hisOwnSessionAgainKeepsHisProject()
    {
        QFETCH(QString, ended);
        QCOMPARE(m_bob->projects->currentId(), m_project);
        m_bob.reset();
        if (ended == "not kept"_L1)
            QSettings().setValue(u"server/sessionActive"_s, false);
        else
            m_server->revokeRefreshTokens();
        m_bob = startMachine(bobStore());
        if (ended != "not kept"_L1)
            QTRY_COMPARE_WITH_TIMEOUT(
                m_bob->auth->status(), u"Your session has ended. Sign in again."_s, TestWaits::SlowMs);
        QVERIFY(!m_bob->auth->isAuthenticated());

        QVERIFY(m_bob->signIn(*m_browser, u"bob@example.org"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_notes), TestWaits::SlowMs);
        QCOMPARE(m_bob->projects->currentId(), m_project);
        QCOMPARE(QSettings().value(u"project/currentId"_s).toString(), m_project);
    }

    // Bob's session ended without a sign-out, and someone else signs in on
    // his machine: a stranger, or Ann, who edits "Sleep" too. Nothing of his
    // work is set aside, told to her or sent as hers; it waits for him, and
    // goes out when he is back. Signed out first, the same.
    void anotherAccountSignsIn_data()
    {
        QTest::addColumn<QString>("ended");
        QTest::addColumn<QString>("newcomer");
        for (const QString &ended : { u"signed out"_s, u"refused at the next start"_s, u"not kept"_s }) {
            QTest::addRow("%s, a stranger", qPrintable(ended)) << ended << u"carol@example.org"_s;
            QTest::addRow("%s, another editor", qPrintable(ended)) << ended << u"ann@example.org"_s;
        }
    }
    void anotherAccountSignsIn()
    {
        QFETCH(QString, ended);
        QFETCH(QString, newcomer);
        QVERIFY(bobEditsOffline());
        if (ended == "signed out"_L1) {
            m_bob->auth->logout();
        } else {
            m_bob.reset();
            if (ended == "not kept"_L1)
                QSettings().setValue(u"server/sessionActive"_s, false);
            else
                m_server->revokeRefreshTokens();
            m_bob = startMachine(bobStore());
            if (ended != "not kept"_L1) {
                QTRY_COMPARE_WITH_TIMEOUT(
                    m_bob->auth->status(), u"Your session has ended. Sign in again."_s, TestWaits::SlowMs);
            }
        }
        QVERIFY(!m_bob->auth->isAuthenticated());

        QVERIFY(m_bob->signIn(*m_browser, newcomer));
        const QString newcomerId = m_server->userByEmail(newcomer).id;
        QCOMPARE(m_bob->auth->userId(), newcomerId);
        QVERIFY(!m_bob->projects->isLibraryReadable() || m_bob->projects->currentId() != m_project);
        if (!m_bob->projects->currentId().isEmpty())
            QVERIFY(m_bob->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(!m_bob->sync->isSyncing(), TestWaits::SlowMs);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->sync->notice(), QString());
        QVERIFY(serverUntouched());
        QCOMPARE(storedPending(bobStore(), m_project), 2);

        m_bob->auth->logout();
        QVERIFY(m_bob->signIn(*m_browser, u"bob@example.org"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->hasProject(m_project), TestWaits::SlowMs);
        m_bob->projects->selectProject(m_project);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->sync->notice(), QString());
    }

    // Ann removes Bob from "Sleep"; the server names him no member of it, and
    // the list that would confirm it meets a fault (or the answer is still on
    // its way). He signs out, or his session ends, and Ann invites him back.
    // Signed in again, a fault's empty list decides nothing by the answer of
    // his earlier session: the server is asked again, counts him in, and his
    // work waits and then goes out.
    void anEarlierNoIsStaleAfterTheSession_data()
    {
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("answerLate");
        QTest::newRow("signed out") << u"signed out"_s << false;
        QTest::newRow("session ended") << u"session ended"_s << false;
        QTest::newRow("signed out, the answer arriving after the sign-in") << u"signed out"_s << true;
    }
    void anEarlierNoIsStaleAfterTheSession()
    {
        QFETCH(QString, away);
        QFETCH(bool, answerLate);
        MessageCapture messages;
        QVERIFY(bobEditsOffline());
        m_ann->projects->removeMember(bobId());
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->projects->members().size(), 1, TestWaits::SlowMs);
        if (answerLate) {
            const QString question = u"GET /projects/"_s + m_project + u"/members"_s;
            const qsizetype asked = m_server->requestLog().count(question);
            m_server->holdMembersAnswersOf(m_bob->api->token(), u"no"_s);
            m_bob->projects->refresh();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->requestLog().count(question), asked + 1, TestWaits::SlowMs);
        }
        bool taken = answerLate;
        const QMetaObject::Connection watch
            = connect(m_bob->projects.get(), &ProjectController::listChanged, this, [&] {
                  if (!taken && !m_bob->projects->hasProject(m_project)) {
                      taken = true;
                      m_server->queueListAnswer(503, "{}");
                  }
              });
        if (!answerLate) {
            m_bob->projects->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(
                !messages.texts(QtInfoMsg, u"projects: the server says this account is not in project"_s).isEmpty(),
                TestWaits::SlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_bob->projects->status().contains(u"HTTP 503"_s), TestWaits::SlowMs);
        }
        disconnect(watch);
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);

        if (away == "signed out"_L1) {
            m_bob->auth->logout();
        } else {
            m_server->revokeRefreshTokens();
            m_bob->auth->refresh({});
            QTRY_COMPARE_WITH_TIMEOUT(
                m_bob->auth->status(), u"Your session has ended. Sign in again."_s, TestWaits::SlowMs);
        }
        QVERIFY(!m_bob->auth->isAuthenticated());
        m_ann->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->roleOf(m_project, bobId()), u"editor"_s, TestWaits::SlowMs);

        // The lists of the sign-in, one before the server names him and one
        // after, are a fault's empty ones.
        m_server->queueListAnswer(200, "[]");
        m_server->queueListAnswer(200, "[]");
        QVERIFY(m_bob->signIn(*m_browser, u"bob@example.org"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.texts(QtInfoMsg, u"projects: the list lacks project"_s).isEmpty()
                || !messages.texts(QtInfoMsg, u"projects: a later list lacks project"_s).isEmpty(),
            TestWaits::SlowMs);
        QCOMPARE(messages.texts(QtInfoMsg, u"projects: a later list lacks project"_s), QStringList());
        if (answerLate) {
            // The earlier session's "no" arrives only now.
            QVERIFY(m_server->http()->releaseHeld(u"no"_s));
            const QString taken = u"projects: the server says this account is not in project"_s;
            QTRY_VERIFY_WITH_TIMEOUT(!messages.texts(QtInfoMsg, u"projects: an answer about project"_s).isEmpty()
                    || !messages.texts(QtInfoMsg, taken).isEmpty(),
                TestWaits::SlowMs);
            QCOMPARE(messages.texts(QtInfoMsg, taken), QStringList());
        }
        QCOMPARE(listed(*m_bob), QStringList());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 2);
        QCOMPARE(m_bob->sync->notice(), QString());

        for (int read = 0; read < 3 && !m_bob->projects->hasProject(m_project); ++read)
            QVERIFY(bobReadsTheList());
        QVERIFY(m_bob->projects->hasProject(m_project));
        m_bob->projects->selectProject(m_project);
        QVERIFY(m_bob->syncOnce());
        QCOMPARE(m_bob->db->dirtyCount(m_project), 0);
        QVERIFY(serverHoldsBobsWork());
        QCOMPARE(listed(*m_bob), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestLeftProjects)
#include "tst_leftprojects.moc"
