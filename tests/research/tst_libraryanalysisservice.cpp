#include "../analysis/signedinlibrary.h"
#include "seededcategories.h"

#include "analysis/analysisids.h"
#include "analysis/analysisvocabulary.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "leftwork.h"
#include "modelanswercomposer.h"
#include "modelstandinprogram.h"
#include "projectanalysisanswers.h"
#include "research/analysisexporter.h"
#include "research/lastrunwords.h"
#include "research/libraryanalysisschema.h"
#include "research/libraryanalysisservice.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"
#include "translationstandin.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>

using namespace Qt::StringLiterals;
using Request = LoopbackHttpServer::Request;
using Response = LoopbackHttpServer::Response;

namespace {

// The helpers here store interpretations under this kind, so a test that receives or deletes one
// has to name the same kind to reach the same paper.
const QString Quick = u"quick"_s;
const QString Taxonomy = u"taxonomy"_s;
const QString Map = u"map"_s;

QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A typing mistake in a fixture ends the program here. Returned as an empty object it would
    // pass for a real case, since several tests use an empty object to mean no system or no
    // answer.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    // An array at the top level would come back as an empty object, which is why a fixture that is
    // a list is wrapped in a member and taken out again by the caller.
    return doc.object();
}

QByteArray readData(const QString &name)
{
    QFile f(QStringLiteral(RESEARCH_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return f.readAll();
}

QJsonObject quickResult(const QString &oneLiner)
{
    // About the least that counts as an interpretation with a result. An empty object in its place
    // stands for a paper that was interpreted without one, as in refusedBeforeAnyTask().
    return QJsonObject { { "oneLiner", oneLiner }, { "relevance", QJsonObject { { "level", "high" } } } };
}

QStringList dimensionNames(const QVariantMap &system)
{
    QStringList names;
    // The order of the stored system is kept, so a comparison also checks where a dimension was
    // put.
    for (const QJsonValue &d : QJsonObject::fromVariantMap(system).value("dimensions"_L1).toArray())
        names << d.toObject().value("dimension"_L1).toString();
    return names;
}

QStringList sorted(QStringList list)
{
    // The list is taken by value, so the caller's own order is untouched. It is needed for names
    // read from a hash, whose order can differ from run to run, and where the order of the stored
    // items is not what is tested.
    list.sort();
    return list;
}

// The categories of a system in order, each "name: its papers".
QStringList shapeOf(const QVariantMap &system)
{
    QStringList shape;
    for (const QJsonValue &d : QJsonObject::fromVariantMap(system).value("dimensions"_L1).toArray()) {
        for (const QJsonValue &c : d.toObject().value("categories"_L1).toArray()) {
            QStringList papers;
            for (const QJsonValue &p : c.toObject().value("paperIds"_L1).toArray())
                papers << p.toString();
            // A category without papers still ends in a colon and a space, as in "Hybrid: ", so an
            // expected list has to spell that space. Papers stand in stored order: "Sparse: p3 p1
            // p2" shows that the merged papers were appended.
            shape << c.toObject().value("name"_L1).toString() + u": "_s + papers.join(u' ');
        }
    }
    return shape;
}

// Dense (confirmed) and Sparse, neither locked, both made by the model; and
// the model's answer when asked again, which draws them as they were.
const char *const Curated = R"({ "dimensions": [ { "dimension": "method_route", "categories": [
    { "id": "aaaaaaaa-aaa", "key": "method_route|dense", "name": "Dense", "description": "d-A",
      "paperIds": ["p1", "p2"], "locked": false, "confirmed": true, "source": "ai" },
    { "id": "bbbbbbbb-bbb", "key": "method_route|sparse", "name": "Sparse", "description": "d-B",
      "paperIds": ["p3"], "locked": false, "confirmed": false, "source": "ai" } ] } ],
    "ambiguous": [], "generatedAt": "2026-01-01T00:00:00Z" })";
// Unlike the system above, the answer carries no ids, locks or confirmations, and its descriptions
// differ. What is kept from the stored system therefore has to be matched by dimension and name,
// and a new description shows that the answer was used.
const char *const CuratedAgain = R"({ "dimensions": [ { "dimension": "method_route", "categories": [
    { "name": "Dense", "description": "Vectors.", "paperIds": ["p1", "p2"] },
    { "name": "Sparse", "description": "Terms.", "paperIds": ["p3"] } ] } ] })";

using ServiceEdit = std::function<void(LibraryAnalysisService &)>;

} // namespace

// Lets an edit be a column of test data, so that a row can carry the action itself and the test
// runs it at the moment it wants.
Q_DECLARE_METATYPE(ServiceEdit)
Q_DECLARE_METATYPE(LoopbackHttpServer::Handler)

class TestLibraryAnalysisService : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    // The objects depend on those declared above them: the library signs in through the account
    // and the browser, the task manager reads the settings, and the service holds plain pointers
    // to settings, library and tasks.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AccountServerStandIn> m_account;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<LoopbackHttpServer> m_model;
    std::unique_ptr<SignedInLibrary> m_lib;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<TaskManager> m_tasks;
    std::unique_ptr<LibraryAnalysisService> m_research;

    // The usual replies by kind. A test changes one with setResult() and leaves the others; init()
    // puts back a fresh set.
    ProjectAnalysisAnswers m_answers;
    // Replaces the answers for a test that needs another reply.
    LoopbackHttpServer::Handler m_handler;
    // Filled by the handler in the order the requests arrived, so it shows which kinds reached the
    // model, not which were asked for.
    QStringList m_askedKinds;
    QList<int> m_storedWhenAsked; // results stored when each request arrived
    QStringList m_stored; // kinds announced by resultChanged, in order

    AnalysisStore &store() { return *m_lib->store; }

    // Runs the kind alone and waits for its task to end.
    TaskRecord runToEnd(const QString &kind)
    {
        // The ids that exist beforehand are noted so that a second run of a kind is not confused
        // with the first one, which stays in the list after it has ended.
        QSet<QString> before;
        for (const TaskRecord &record : tasksOf(kind))
            before.insert(record.id);
        research().generate(kind);
        QString id;
        // The task need not exist when generate() returns: where many interpretations have to be
        // read first, it is submitted later. So the wait is in two steps, first for a new id and
        // then for its end.
        const auto submitted = [&] {
            for (const TaskRecord &record : tasksOf(kind)) {
                if (!before.contains(record.id))
                    id = record.id;
            }
            return !id.isEmpty();
        };
        // On a timeout the caller gets a default-built record, and its comparison of state, note
        // or error has to show the failure.
        if (!waitFor(submitted) || !waitFor([&] { return !Tasks::isActive(task(id).state); }))
            return {};
        return task(id);
    }

    // The stored result without what the program keeps in it for itself.
    QJsonObject storedAnswer(const QString &kind)
    {
        // Both stamps are added by the program and not by the model. Without them the stored
        // result can be compared directly with the object that was sent as the answer.
        QJsonObject stored = QJsonObject::fromVariantMap(research().result(kind));
        stored.remove("generatedAt"_L1);
        stored.remove("askedOn"_L1);
        return stored;
    }
    LibraryAnalysisService &research() { return *m_research; }

    // qWaitFor keeps the event loop turning while it checks the condition, which the local
    // servers, the sync and the tasks need in order to move on. A plain sleep would stop them too.
    static bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, TestWaits::SlowMs); }

    void startService()
    {
        // Also called in the middle of a test to stand for a restart: the new service shares
        // settings, library and tasks with the old one but has none of its memory, so whatever it
        // still knows it has read from storage.
        m_research = std::make_unique<LibraryAnalysisService>(
            m_settings.get(), m_lib->store.get(), m_lib->projects.get(), m_lib->profile.get());
        m_research->setTasks(m_tasks.get());
        // The connection belongs to the service object, so it has to be made again for each new
        // one. m_stored is not cleared here and goes on counting across a restart.
        connect(m_research.get(), &LibraryAnalysisService::resultChanged, this,
            [this](const QString &kind) { m_stored << kind; });
    }

    void interpret(const QString &paperId, const QString &title, const QJsonObject &result)
    {
        // QVERIFY returns from this helper alone. A refused save is recorded as a failure of the
        // test, but the calling test runs on to its next line.
        QVERIFY(store().saveInterpretation(paperId, Quick, result, u"m"_s, u"h"_s, u"ok"_s, QString(), title));
    }

    void interpretPapers(const QStringList &ids)
    {
        // The titles follow one pattern, "Title of p1" for p1. Tests in which the model names a
        // paper by its title rely on it.
        for (const QString &id : ids)
            interpret(id, u"Title of "_s + id, quickResult(u"About "_s + id));
    }

    void seedSystem(const QJsonObject &system)
    {
        // The hash "seeded" and the count of three are markers: an edit that rewrote either of
        // them would show, also in tests that interpret just two papers. The hash matches no real
        // input.
        QVERIFY(store().saveLibraryAnalysis(Taxonomy, QString(), system, u"m"_s, u"seeded"_s, 3));
    }

    QList<TaskRecord> tasksOf(const QString &kind) const
    {
        QList<TaskRecord> list;
        const TaskListModel *model = m_tasks->model();
        for (int i = 0; i < model->size(); ++i) {
            // The kind is read from the data a task keeps for its resumption, so a task without
            // it, such as the one that occupies the slot, does not appear in these lists.
            if (model->record(i).spec.resume.value("kind"_L1).toString() == kind)
                list << model->record(i);
        }
        return list;
    }

    TaskRecord task(const QString &id) const
    {
        // Read afresh at each call, so a waiting loop sees the present state. An unknown id gives
        // a default-built record.
        const int at = m_tasks->model()->find(id);
        return at < 0 ? TaskRecord() : m_tasks->model()->record(at);
    }

    // A task of another service that holds the one model slot until finished.
    QString occupyModelSlot()
    {
        // With a limit of one, the task submitted below fills the whole "llm" group. Its run
        // function does nothing, so it stays active until the test calls finish(), and an analysis
        // asked for meanwhile stays queued.
        m_settings->setAnalysisConcurrency(1);
        TaskSpec spec;
        spec.title = u"Another model task"_s;
        spec.exclusiveKey = u"other|slot"_s;
        spec.group = u"llm"_s;
        return m_tasks->submit(spec, [] {}, {});
    }

    QString createProject(const QString &name)
    {
        // Creating a project goes through the account server and ends later. The change of the
        // current id tells the new project from the one open before, and write access is waited
        // for because tests save papers into it at once.
        const QString before = m_lib->projects->currentId();
        m_lib->projects->createProject(name, QString());
        if (!waitFor([&] {
                return m_lib->projects->currentId() != before && !m_lib->projects->currentId().isEmpty()
                    && m_lib->projects->canWrite();
            }))
            return {};
        // The new project is now the open one. A test that wants to stay in the earlier project
        // has to select that one again.
        return m_lib->projects->currentId();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, ahead of the first init(), so that the files removed and written there are
        // the ones of the test locations.
        QStandardPaths::setTestModeEnabled(true);
        configureSettingsStore();
    }

    void init()
    {
        // What an earlier test program left behind when it was stopped halfway would otherwise be
        // read as this reader's settings, pending tasks or failures. The files are removed here as
        // well as in cleanup().
        TestSupport::resetSettingsFile();
        TaskStore::remove();
        QFile::remove(LastRunWords::filePath());
        // In place before the sign-in and the key below, so that the secrets of a test are kept in
        // memory.
        m_vault = MemorySecretStore::install();
        m_dir = std::make_unique<QTemporaryDir>();
        m_account = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_account->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_account.get());

        // The members outlive a single test, because one object runs all of them, so replies,
        // handler and records are reset by hand.
        m_answers = ProjectAnalysisAnswers();
        m_handler = {};
        m_askedKinds.clear();
        m_storedWhenAsked.clear();
        m_stored.clear();
        m_model = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_model->listen());
        // Both lists are filled before the reply is made. A test can therefore see how many
        // results were already stored when a request arrived, and a handler that changes the
        // project does not disturb the record.
        const auto answer = [this](const Request &request) {
            m_askedKinds << ProjectAnalysisAnswers::kindOf(request);
            m_storedWhenAsked << int(m_stored.size());
            // The handler is looked up at each request, not when the server is set up. A test may
            // set, replace or clear it at any time, also between two requests of one run.
            return m_handler ? m_handler(request) : m_answers.answer(request);
        };
        using namespace TranslationStandIn;
        // Both forms of the protocol reach the same replies, so a test can change the provider in
        // the settings and keep its fixtures.
        m_model->setHandler("POST", path(Dialect::Anthropic), answer);
        m_model->setHandler("POST", path(Dialect::OpenAi), answer);

        m_lib = std::make_unique<SignedInLibrary>(*m_account, m_dir->filePath(u"library.db"_s));
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
        // Analyses belong to a project, so one is created and left open. Signing in comes first
        // because a project is made for an account.
        QVERIFY(!createProject(u"Long-document retrieval"_s).isEmpty());

        m_settings = std::make_unique<Settings>();
        m_settings->setProvider(provider(Dialect::Anthropic));
        m_settings->setModel(u"model-x"_s);
        m_settings->setBaseUrl(m_model->url(u"/"_s).toString());
        m_settings->setApiKey(u"key"_s);
        // Checked here because a service without a configured model refuses to run, which would
        // make the tests below fail far from the cause.
        QVERIFY(m_settings->isConfigured());
        m_tasks = std::make_unique<TaskManager>(m_settings.get());
        startService();
    }

    void cleanup()
    {
        // The exact reverse of the order in init(). The service goes first because it points into
        // the task manager, the settings and the library, and the directory goes last because the
        // library's database lies in it.
        m_research.reset();
        m_tasks.reset();
        m_settings.reset();
        m_lib.reset();
        m_model.reset();
        m_browser.reset();
        m_account.reset();
        m_dir.reset();
        // Removed after the task manager and the service are gone, so neither of them can write
        // its file again.
        TaskStore::remove();
        QFile::remove(LastRunWords::filePath());
        MemorySecretStore::uninstall();
    }

    // Seven tasks, one model request open at a time, every result stored
    // with its author, paper count and input hash.
    void generateAllStoresEveryKind()
    {
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        // The digests are counted before anything is asked for: three papers with results are
        // enough to allow a run, which needs two.
        QCOMPARE(research().digestCount(), 3);
        QVERIFY(research().canRun());
        // The number waiting changes while the tasks run and is back to zero at the end, so its
        // highest value is noted at each stateChanged.
        int mostWaiting = 0;
        connect(&research(), &LibraryAnalysisService::stateChanged, this,
            [&] { mostWaiting = std::max(mostWaiting, research().queuedKinds()); });

        research().generateAll();
        const QStringList kinds = LibraryAnalysisService::analysisKinds();
        // The seven tasks exist as soon as generateAll() returns. That differs from a press over
        // many pulled papers, where they come after the reading; see
        // pressOverManyPapersKeepsItsProject().
        QCOMPARE(m_tasks->model()->size(), 7);
        // A kind that is already queued or running is not asked for twice.
        research().generate(Map);
        QCOMPARE(m_tasks->model()->size(), 7);
        for (const QString &kind : kinds) {
            const QList<TaskRecord> records = tasksOf(kind);
            QCOMPARE(records.size(), 1);
            const TaskSpec &spec = records.first().spec;
            QCOMPARE(spec.kind, Tasks::Kind::LibraryAnalysis);
            QCOMPARE(spec.title, AnalysisVocabulary::libraryAnalysisTitle(kind));
            // The key holds the project as well as the kind. The same kind can therefore wait in
            // two projects, while a second request for it in one project finds the key taken.
            QCOMPARE(spec.exclusiveKey, u"library_analysis|"_s + m_lib->projects->currentId() + u'|' + kind);
            QCOMPARE(spec.resume.value("projectId"_L1).toString(), m_lib->projects->currentId());
        }

        QVERIFY(waitFor([&] { return m_stored.size() == 7; }));
        // The requests follow the order of analysisKinds(), as do the stored results below.
        QCOMPARE(m_askedKinds, kinds);
        // Each request went out only after the one before it had ended.
        QCOMPARE(m_storedWhenAsked, (QList<int> { 0, 1, 2, 3, 4, 5, 6 }));
        // Two tasks ran under the model limit of two; the second waited.
        QCOMPARE(mostWaiting, 1);
        QCOMPARE(m_stored, kinds);
        QCOMPARE(m_tasks->activeCount(), 0);
        for (const QString &kind : kinds)
            QCOMPARE(tasksOf(kind).first().state, Tasks::State::Succeeded);
        QCOMPARE(research().runningKind(), QString());
        QCOMPARE(research().queuedKinds(), 0);
        QCOMPARE(research().lastError(), QString());

        // Read in the Anthropic form, in which the name stands directly in the entry of "tools".
        const QJsonObject body = QJsonDocument::fromJson(m_model->requests().first().body).object();
        QCOMPARE(body.value("tools"_L1).toArray().first().toObject().value("name"_L1).toString(), u"emit_analysis"_s);
        QCOMPARE(body.value("temperature"_L1).toDouble(), 0.15);
        QCOMPARE(body.value("max_tokens"_L1).toInt(), m_settings->analysisMaxTokens());
        QCOMPARE(ProjectAnalysisAnswers::paperIdsOf(m_model->requests().first()).size(), 3);
        // No category was fixed yet, so nothing further was sent.
        QVERIFY(ProjectAnalysisAnswers::extraOf(m_model->requests().first()).isEmpty());

        for (const QString &kind : kinds) {
            QVERIFY2(research().has(kind), qPrintable(kind));
            QCOMPARE(research().paperCountOf(kind), 3);
            QCOMPARE(research().authorOf(kind), u"ann@example.org"_s);
            QVERIFY(QDateTime::fromString(research().updatedAtOf(kind), Qt::ISODate).isValid());
            QVERIFY(research().result(kind).contains(u"generatedAt"_s));
            QVERIFY(!research().isStale(kind));
        }
        // What the program adds to a category the model made: a key of dimension and lower-cased
        // name, as in "method_route|dense retrieval", a source of "ai", an id of twelve characters
        // and a confirmation that starts as false.
        const QHash<QString, QJsonObject> categories = categoriesByName(research().result(Taxonomy));
        QCOMPARE(sorted(categories.keys()), (QStringList { u"Dense retrieval"_s, u"Sparse retrieval"_s }));
        const QJsonObject dense = categories.value(u"Dense retrieval"_s);
        QCOMPARE(dense.value("key"_L1).toString(), u"method_route|dense retrieval"_s);
        QCOMPARE(dense.value("source"_L1).toString(), u"ai"_s);
        QCOMPARE(dense.value("id"_L1).toString().size(), 12);
        QCOMPARE(dense.value("confirmed"_L1), QJsonValue(false));

        // A second version of one kind: the first goes into the history and
        // comes back on restore.
        const QVariantMap firstMap = research().result(Map);
        // A different question lets the second version be told from the first; the answers for the
        // other kinds stay as they were.
        m_answers.setResult(Map, obj(R"({ "questions": [ { "question": "Second?", "routes": [
            { "route": "R", "paperIds": ["p1"] } ] } ] })"));
        research().generate(Map);
        // Seven results came from the full run, so the eighth is this one.
        QVERIFY(waitFor([&] { return m_stored.size() == 8; }));
        QCOMPARE(research().result(Map).value(u"questions"_s).toList().first().toMap().value(u"question"_s),
            QVariant(u"Second?"_s));
        QVariantList history = research().history(Map);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().toMap().value(u"generatedByEmail"_s).toString(), u"ann@example.org"_s);
        QCOMPARE(history.first().toMap().value(u"model"_s).toString(), u"model-x"_s);
        // Entry 0 is the newest earlier version. The whole map is compared, including the time it
        // was generated, so a restore brings back the version and not a copy with a new time.
        QVERIFY(research().restoreVersion(Map, 0));
        QCOMPARE(research().result(Map), firstMap);
        // The replaced second version is now the newest history entry.
        history = research().history(Map);
        QCOMPARE(history.size(), 2);
        // Times in one ISO form sort as text. Equal ones are allowed because both versions may
        // have been made within the same second.
        QVERIFY(history.at(0).toMap().value(u"generatedAt"_s).toString()
            >= history.at(1).toMap().value(u"generatedAt"_s).toString());
        // Two entries exist, 0 and 1. An index past the end is refused with false and leaves the
        // result alone.
        QVERIFY(!research().restoreVersion(Map, 3));
        QCOMPARE(m_stored.size(), 8); // a restore is no new result

        // A new interpretation, a changed profile or another model: stale.
        QVERIFY(!research().isStale(Map));
        QVERIFY(m_lib->profile->save(QVariantMap { { u"goal"_s, u"Cheaper retrieval"_s } }));
        // The profile is part of what an analysis was asked on, so saving it is enough to make the
        // stored map stale, with no paper added.
        QVERIFY(research().isStale(Map));
        research().generate(Map);
        QVERIFY(waitFor([&] { return m_stored.size() == 9; }));
        QVERIFY(!research().isStale(Map));
        m_settings->setModel(u"model-y"_s);
        // The model is compared with the present setting each time: choosing another one makes the
        // map stale, and choosing the first one again makes it current without a new run.
        QVERIFY(research().isStale(Map));
        m_settings->setModel(u"model-x"_s);
        QVERIFY(!research().isStale(Map));
        // A new paper concerns all seven kinds, since each was made from the whole set. A kind
        // that does not exist is reported as not stale.
        interpret(u"p4"_s, u"Fourth"_s, quickResult(u"New"_s));
        for (const QString &kind : kinds)
            QVERIFY2(research().isStale(kind), qPrintable(kind));
        QVERIFY(!research().isStale(u"unknown"_s));
    }

    void staleCauseSaysWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("cause");
        QTest::newRow("nothing") << u"nothing"_s << QString();
        // A reader whose own settings name another model, or none, reads
        // the result another member wrote: no paper is new to it.
        QTest::newRow("another model set here") << u"model"_s << u"model"_s;
        QTest::newRow("no model set here") << u"no model"_s << u"model"_s;
        QTest::newRow("a member saved the profile") << u"profile"_s << u"profile"_s;
        QTest::newRow("a member interpreted a paper") << u"paper"_s << u"papers"_s;
        // When both have changed one cause is named, and the papers come before the profile.
        QTest::newRow("profile and a paper") << u"profile and paper"_s << u"papers"_s;
    }

    // The stale line names what changed since the result was written.
    void staleCauseSaysWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(QString, cause);
        interpretPapers({ u"p1"_s, u"p2"_s });
        research().generate(Map);
        QVERIFY(waitFor([&] { return research().has(Map); }));
        // The starting point: a fresh result gives no cause, so what is found below comes from the
        // change made here.
        QCOMPARE(research().staleCause(Map), QString());

        // What other members write arrives stamped later than the result.
        const QString later = u"2999-01-01T00:00:00Z"_s;
        const QString bob = u"bob-id"_s;
        if (change == "model"_L1)
            m_settings->setModel(u"model-y"_s);
        if (change == "no model"_L1)
            m_settings->setModel(QString());
        // The change is tested by parts of its text: "profile and paper" begins with "profile" and
        // ends with "paper", so it takes this branch and the one for the paper, while "profile"
        // alone takes only this one.
        if (change.startsWith("profile"_L1)) {
            const QString id = AnalysisIds::profileObjectId(m_lib->projects->currentId());
            m_lib->receive(id, u"project_profile"_s,
                QJsonObject {
                    { "goal", "Cheaper retrieval" }, { "updatedAt", later }, { "updatedByEmail", "bob@example.org" } },
                bob);
        }
        if (change.endsWith("paper"_L1))
            m_lib->receiveInterpretation(u"p9"_s, Quick, bob, quickResult(u"New"_s), later);
        // The changes were put in place directly, with no sync running, so the signal that follows
        // a sync is sent by hand to make the service look again.
        Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        QCOMPARE(research().staleCause(Map), cause);
        // isStale() and staleCause() must agree: there is a cause exactly when the result is
        // stale.
        QCOMPARE(research().isStale(Map), !cause.isEmpty());
    }

    void changeWhileTheModelAnswers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("cause");
        QTest::newRow("her own interpretation lands") << u"own"_s << u"papers"_s;
        QTest::newRow("a member's arrives by sync") << u"member"_s << u"papers"_s;
        QTest::newRow("a paper is interpreted again") << u"again"_s << u"papers"_s;
        QTest::newRow("the profile is saved") << u"profile"_s << u"profile"_s;
    }
    // What changes while the model writes the analysis is not in it: the
    // result is stored as of the request, and shows as out of date with the
    // cause.
    void changeWhileTheModelAnswers()
    {
        QFETCH(QString, change);
        QFETCH(QString, cause);
        // Her two interpretations, written an hour ago.
        const QString hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
        // Stored as received data and not by interpret(), because the time has to lie in the past:
        // the test is about changes that come after these two.
        for (const QString &paperId : { u"p1"_s, u"p2"_s })
            m_lib->receiveInterpretation(
                paperId, Quick, m_lib->auth->userId(), quickResult(u"About "_s + paperId), hourAgo);
        Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        // The change is made while the request is open, after the papers for it were gathered and
        // before the answer is stored.
        m_handler = [&](const Request &request) {
            if (change == "own"_L1)
                interpret(u"p3"_s, u"Title of p3"_s, quickResult(u"About p3"_s));
            if (change == "again"_L1)
                interpret(u"p1"_s, u"Title of p1"_s, quickResult(u"Read again"_s));
            // The stamp is an hour old and so earlier than the request. A check that asked only
            // whether a paper is newer than the result would miss this one; what matters is which
            // papers the request held.
            if (change == "member"_L1) {
                // Written before she asked, arriving only now.
                m_lib->receiveInterpretation(u"p9"_s, Quick, u"bob-id"_s, quickResult(u"Bob's"_s), hourAgo);
                Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
            }
            // QVERIFY contains a bare return, which does not compile in a handler that has to
            // return a response. The inner function without a result takes it.
            if (change == "profile"_L1)
                [&] { QVERIFY(m_lib->profile->save({ { u"goal"_s, u"Cheaper retrieval"_s } })); }();
            return m_answers.answer(request);
        };
        research().generate(Map);
        QVERIFY(waitFor([&] { return research().has(Map); }));
        // The request held two papers, and the count stored with the result has to say two as
        // well, also where a third one is there by the time the answer lands.
        QCOMPARE(ProjectAnalysisAnswers::paperIdsOf(m_model->lastRequest()).size(), 2);
        QCOMPARE(research().paperCountOf(Map), 2);
        QCOMPARE(research().staleCause(Map), cause);
        QVERIFY(research().isStale(Map));
    }

    // The stand-in program a reader runs by hand answers all seven project
    // analyses with results the service stores.
    void generateAllFromTheStandInProgram()
    {
        // A separate program with its own address, so the settings are pointed at it. Its replies
        // do not come from m_answers, which makes this a check of that program as well.
        ModelStandInProgram program;
        QVERIFY2(program.start(), qPrintable(program.errorString()));
        m_settings->setProvider(TranslationStandIn::provider(TranslationStandIn::Dialect::OpenAi));
        m_settings->setBaseUrl(program.url().toString());
        // Interpreted after the switch of the provider and address; the service uses the settings
        // as they stand when the run is asked for.
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        research().generateAll();
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        QCOMPARE(research().lastError(), QString());
        const QStringList kinds = LibraryAnalysisService::analysisKinds();
        QCOMPARE(m_stored, kinds);
        for (const QString &kind : kinds)
            QCOMPARE(tasksOf(kind).first().state, Tasks::State::Succeeded);
        QCOMPARE(program.requests().size(), kinds.size());
        // The server of this test must have received nothing, which proves that the seven answers
        // came from the program.
        QCOMPARE(m_model->requestCount(), 0);
    }

    // Many interpretations a pull brought are decoded on a worker before the
    // seven are asked for: the press returns at once, and asks for nothing
    // once the reader is in another project when they are read.
    void pressOverManyPapersKeepsItsProject_data()
    {
        QTest::addColumn<bool>("switchAway");
        QTest::newRow("same project") << false;
        QTest::newRow("switched away before the read") << true;
    }

    void pressOverManyPapersKeepsItsProject()
    {
        QFETCH(bool, switchAway);
        // Enough pulled papers for the reading to be put off. With a small number the tasks would
        // be there at once and the moment this test looks at would not exist.
        constexpr int Papers = 80;
        // Two projects are created, and the second stays open. The first one is only there to be
        // switched to.
        const QString other = createProject(u"Another topic"_s);
        QVERIFY(!other.isEmpty());
        QVERIFY(!createProject(u"Long-document retrieval, read by two"_s).isEmpty());
        const QString project = m_lib->projects->currentId();
        for (int i = 0; i < Papers; ++i) {
            const QString paper = u"p%1"_s.arg(i);
            // Received as another member's work and not saved here, so the stored data still has
            // to be decoded before a digest can be made of it.
            m_lib->receiveInterpretation(
                paper, Quick, u"bob"_s, quickResult(u"About "_s + paper), u"2026-12-01T10:00:00Z"_s);
        }
        // The number of papers is known before they are decoded, so the button can be offered
        // without waiting.
        QCOMPARE(research().digestCount(), Papers);
        QVERIFY(research().canRun());

        research().generateAll();
        // Nothing has been submitted yet: the press came back before the papers were read.
        QCOMPARE(m_tasks->model()->size(), 0);
        // The switch takes place before the event loop runs again, so the reading cannot have
        // reported its end earlier.
        if (switchAway)
            m_lib->projects->selectProject(other);
        // Told after the press's own wait, in the order asked.
        bool read = false;
        store().whenInterpretationsReady(this, [&read] { read = true; });
        QVERIFY(waitFor([&] { return read; }));
        if (switchAway) {
            // A press whose project is no longer open is dropped without a word. It must neither
            // start tasks in the project now shown nor leave an error there.
            QCOMPARE(m_tasks->model()->size(), 0);
            QCOMPARE(research().lastError(), QString());
            return;
        }
        QCOMPARE(m_tasks->model()->size(), 7);
        QVERIFY(waitFor([&] { return m_stored.size() == 7 && m_tasks->activeCount() == 0; }));
        for (const QString &kind : LibraryAnalysisService::analysisKinds()) {
            // The project is the one that was open at the press, and the count shows that the
            // digests held all 80 papers.
            QCOMPARE(tasksOf(kind).first().spec.resume.value("projectId"_L1).toString(), project);
            QCOMPARE(research().paperCountOf(kind), Papers);
        }
    }

    void generateAllKeepsEachFailureOnItsTab_data()
    {
        QTest::addColumn<QString>("refused");
        // One kind early in the order and the very last one: after the first, other runs follow
        // that could wipe its failure away; after the last, nothing does.
        QTest::newRow("one of the first") << u"coverage"_s;
        QTest::newRow("the last one") << u"actions"_s;
    }

    // "Generate all" with one answer refused (it lacks a key its schema
    // requires): that analysis keeps its failure while the others run and
    // after, in its own project, until she dismisses it or a run of it
    // succeeds; the others say nothing; the refusal line of the pane stays
    // for requests refused before any run.
    void generateAllKeepsEachFailureOnItsTab()
    {
        QFETCH(QString, refused);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        bool refuse = true;
        // The flag is read at each request, so setting it to false further down lets the same kind
        // succeed without another handler.
        m_handler = [&](const Request &request) {
            if (refuse && ProjectAnalysisAnswers::kindOf(request) == refused)
                return ProjectAnalysisAnswers::toolCall(request, u"emit_analysis"_s, obj(R"({ "note": "x" })"));
            return m_answers.answer(request);
        };
        research().generateAll();
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        // The text is kept from the task itself, so the test does not fix its wording, only that
        // the tab shows the same.
        const TaskRecord failed = tasksOf(refused).first();
        QCOMPARE(failed.state, Tasks::State::Failed);
        QVERIFY(!failed.error.isEmpty());
        QCOMPARE(m_stored.size(), 6);
        // Goes through all the kinds, so it also fails when another tab has picked up an error. An
        // empty argument means that no tab shows one.
        const auto shown = [&](const QString &error) {
            QStringList failures;
            for (const QString &kind : LibraryAnalysisService::analysisKinds()) {
                if (!research().errorOf(kind).isEmpty())
                    failures << kind + u": "_s + research().errorOf(kind);
            }
            QCOMPARE(failures, error.isEmpty() ? QStringList() : QStringList { refused + u": "_s + error });
            QCOMPARE(research().failedKinds(), error.isEmpty() ? QStringList() : QStringList { refused });
            QCOMPARE(research().lastError(), QString());
        };
        shown(failed.error);

        // Kept for its own project.
        const QString first = m_lib->projects->currentId();
        QVERIFY(!createProject(u"Second"_s).isEmpty());
        // In the other project no failure is shown, though it has not been dismissed.
        shown(QString());
        m_lib->projects->selectProject(first);
        // Write access is waited for as well as the switch, since another analysis is run and
        // stored in this project next.
        QVERIFY(waitFor([&] { return m_lib->projects->currentId() == first && store().canWrite(); }));
        shown(failed.error);

        // Another kind's run that succeeds leaves it; her dismissal ends it.
        QSignalSpy state(&research(), &LibraryAnalysisService::stateChanged);
        research().generate(Map);
        // Six results were stored by the full run, and this is the seventh. The success of one
        // kind leaves the failure of another in place.
        QVERIFY(waitFor([&] { return m_stored.size() == 7; }));
        shown(failed.error);
        state.clear();
        research().dismissError(refused);
        // Dismissing is announced exactly once, which is what lets a view take the line away.
        QCOMPARE(state.size(), 1);
        shown(QString());

        // Failed again, then a run of it that succeeds ends it.
        research().generate(refused);
        // The failure shows again although the last one was dismissed: a dismissal ends the one
        // failure and does not silence the kind.
        QVERIFY(waitFor([&] { return !research().errorOf(refused).isEmpty(); }));
        shown(failed.error);
        refuse = false;
        research().generate(refused);
        // The eighth result is the first one of the refused kind. Storing it ends the failure with
        // no dismissal.
        QVERIFY(waitFor([&] { return m_stored.size() == 8; }));
        shown(QString());
    }

    void restoredVersionKeepsItsStamp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("paperSince"); // a paper interpreted after the version was made
        QTest::addColumn<bool>("olderEntry"); // the version is in the history as an older program kept it
        QTest::newRow("categories, a paper interpreted since") << Taxonomy << true << false;
        QTest::newRow("map, a paper interpreted since") << Map << true << false;
        // Without a new paper the restored version matches the present input again, so it must not
        // be called out of date just because it is old.
        QTest::newRow("map, the same papers") << Map << false << false;
        QTest::newRow("map, from an older history") << Map << true << true;
        QTest::newRow("categories, from an older history, the same papers") << Taxonomy << false << true;
    }

    // Bob's version made over two papers (or Carol's, kept in the history by
    // an older program without its paper count and input hash) is restored
    // by Ann after she regenerated the analysis over three papers (control:
    // over the same two). It shows the stamp of its making, and out of date
    // where papers were interpreted since; who restored it and when stand
    // beside it, in the pane's readers and in the report.
    void restoredVersionKeepsItsStamp()
    {
        QFETCH(QString, kind);
        QFETCH(bool, paperSince);
        QFETCH(bool, olderEntry);
        interpretPapers({ u"p1"_s, u"p2"_s });
        const QString projectId = m_lib->projects->currentId();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Carol's version is an hour older than Bob's, which puts hers after his in the history
        // once his own is replaced.
        const QString carolAt = now.addSecs(-3 * 3600).toString(Qt::ISODate);
        const QString bobAt = now.addSecs(-2 * 3600).toString(Qt::ISODate);
        const QString bob = m_account->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        const QString carol = m_account->addUser(u"carol@example.org"_s, u"Carol"_s).id;

        // What their machines stored: a result asked on these two papers.
        const LibraryAnalysisReader reader(m_settings.get(), &store(), m_lib->profile.get());
        // Ann's reader describes what an analysis would be asked on at present. Put into the
        // seeded result, it makes that result look as if it had been asked on these same two
        // papers.
        QJsonObject made
            = ModelAnswerComposer::withRequiredKeys(ProjectAnalysisAnswers::builtResult(kind, { u"p1"_s, u"p2"_s }, {}),
                LibraryAnalysisSchema::libraryAnalysisSchema(kind));
        made.insert("askedOn"_L1, reader.askedOn());
        // This entry has neither a paper count nor an input hash. What the service then says about
        // staleness has to come from the "askedOn" inside the payload.
        const QJsonObject carolEntry { { "generatedAt", carolAt }, { "generatedBy", carol },
            { "generatedByEmail", "carol@example.org" }, { "model", "model-x" }, { "codec", "zlib-b64" },
            { "payload", encodePayload(made) } };
        const QJsonObject bobData { { "kind", kind }, { "scopeHash", "" }, { "generatedBy", bob },
            { "generatedByEmail", "bob@example.org" }, { "model", "model-x" },
            { "inputHash", research().currentInputHash() }, { "paperCount", 2 }, { "codec", "zlib-b64" },
            { "payload", encodePayload(made) }, { "updatedAt", bobAt },
            { "history", olderEntry ? QJsonArray { carolEntry } : QJsonArray() } };
        // Placed on the account server as Bob's object and fetched by a real sync, so the version
        // arrives here the way another member's work does.
        m_account->seedObjects(projectId,
            { QJsonObject { { "id", AnalysisIds::libraryAnalysisObjectId(projectId, kind, QString()) },
                { "type", "library_analysis" }, { "data", bobData }, { "updatedAt", bobAt } } },
            1, bob);
        QVERIFY(m_lib->syncOnce());
        QCOMPARE(research().authorOf(kind), u"bob@example.org"_s);

        if (paperSince)
            interpret(u"p3"_s, u"Title of p3"_s, quickResult(u"About p3"_s));
        // Ann's run replaces Bob's version, which goes into the history ahead of anything already
        // there.
        research().generate(kind);
        QVERIFY(waitFor([&] { return m_stored.size() == 1; }));
        const int regenerated = paperSince ? 3 : 2;
        QCOMPARE(research().paperCountOf(kind), regenerated);
        QCOMPARE(research().restoredAtOf(kind), QString());

        // After her run the history is Bob's version, then Carol's if it was seeded: entry 0 is
        // Bob's and entry 1 is Carol's.
        QVERIFY(research().restoreVersion(kind, olderEntry ? 1 : 0));
        QCOMPARE(research().result(kind), made.toVariantMap());
        QCOMPARE(research().authorOf(kind), olderEntry ? u"carol@example.org"_s : u"bob@example.org"_s);
        QCOMPARE(research().updatedAtOf(kind), olderEntry ? carolAt : bobAt);
        // A count the entry never held is given as -1 and not filled in from the present papers or
        // from the version just replaced.
        QCOMPARE(research().paperCountOf(kind), olderEntry ? -1 : 2);
        QCOMPARE(research().isStale(kind), paperSince);
        QCOMPARE(research().staleCause(kind), paperSince ? u"papers"_s : QString());
        // The restore has a stamp of its own beside the author and the time of the making, which
        // both stay as they were.
        QCOMPARE(research().restoredByOf(kind), u"ann@example.org"_s);
        const QString restoredAt = research().restoredAtOf(kind);
        QVERIFY(QDateTime::fromString(restoredAt, Qt::ISODate) > QDateTime::fromString(bobAt, Qt::ISODate));

        AnalysisExporter exporter(&store(), m_lib->projects.get(), m_lib->profile.get(), &research());
        const QString markdown = exporter.projectMarkdown();
        // The report leaves out "over 2 papers" where the count is unknown. The line about the
        // restore comes after the one about the making.
        const QString stamps = (olderEntry ? u"_Generated by carol@example.org, %1_\n\n"_s.arg(carolAt)
                                           : u"_Generated by bob@example.org over 2 papers, %1_\n\n"_s.arg(bobAt))
            + u"_Restored by ann@example.org, %1_\n\n"_s.arg(restoredAt);
        const QString outOfDate = u"_Out of date: papers have been interpreted since this was made._\n\n"_s;
        // The warning has to follow the stamps directly, so the texts are joined before the
        // search; a warning elsewhere in the report would not satisfy it.
        QVERIFY2(markdown.contains(paperSince ? stamps + outOfDate : stamps), qPrintable(markdown));
        QCOMPARE(markdown.contains(outOfDate), paperSince);

        // Her own version, restored in turn, comes back with its own stamp.
        QVERIFY(research().restoreVersion(kind, 0));
        // Her regenerated version was replaced by the restore and so became entry 0. Brought back,
        // it names her again, with her own count of papers.
        QCOMPARE(research().authorOf(kind), u"ann@example.org"_s);
        QCOMPARE(research().paperCountOf(kind), regenerated);
        QVERIFY(!research().isStale(kind));
        QCOMPARE(research().restoredByOf(kind), u"ann@example.org"_s);
    }

    void refusedBeforeAnyTask_data()
    {
        QTest::addColumn<int>("papers");
        QTest::addColumn<bool>("withResults");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("canRun");
        QTest::addColumn<QString>("error");
        // What the disabled buttons say on hover.
        QTest::addColumn<QString>("reason");
        QTest::newRow("one interpreted paper")
            << 1 << true << true << false
            << u"Interpret at least two papers first — everything here is built out of those interpretations."_s
            << u"Interpret at least two papers first — everything here is built out of those interpretations."_s;
        QTest::newRow("no model") << 2 << true << false << false
                                  << u"No model is configured, or this project is read-only."_s
                                  << u"No model is configured. Add an API key in Settings."_s;
        // These papers count as interpreted, so the button is enabled and gives no reason. That
        // they hold no result is found when the digests are gathered, and the error comes from
        // there.
        QTest::newRow("interpretations without results")
            << 2 << false << true << true << u"There is nothing to work from yet."_s << QString();
    }

    void refusedBeforeAnyTask()
    {
        QFETCH(int, papers);
        QFETCH(bool, withResults);
        QFETCH(bool, configured);
        QFETCH(bool, canRun);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        // An empty object stands for an interpretation stored without a result.
        for (int i = 1; i <= papers; ++i)
            interpret(u"p%1"_s.arg(i), u"T"_s, withResults ? quickResult(u"x"_s) : QJsonObject());
        if (!configured)
            m_settings->setApiKey(QString());
        QCOMPARE(research().canRun(), canRun);
        QCOMPARE(research().blockedReason(), reason);

        QSignalSpy state(&research(), &LibraryAnalysisService::stateChanged);
        research().generate(Map);
        QCOMPARE(research().lastError(), error);
        // A refusal is announced, so that a view shows it although no task ever appears.
        QCOMPARE(state.size(), 1);
        research().generateAll();
        QCOMPARE(research().lastError(), error);
        QCOMPARE(m_tasks->model()->size(), 0);
        // A request sent by mistake would arrive a little later, so the event loop is given a
        // moment before the count is read.
        QTest::qWait(50);
        QCOMPARE(m_model->requestCount(), 0);

        if (!configured) {
            // Configuring the model is announced: the pane's button follows.
            state.clear();
            m_settings->setApiKey(u"key"_s);
            QVERIFY(!state.isEmpty());
            QVERIFY(research().canRun());
        }
    }

    // The reader's edits survive a regeneration: a rename, a lock, a split,
    // a merge, an assignment and a category added by hand.
    void taxonomyEditsSurviveRegeneration()
    {
        // Three categories in one dimension and one in another, so that each kind of edit below
        // has a category of its own to work on.
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        m_answers.setResult(Taxonomy, obj(R"({ "dimensions": [
            { "dimension": "method_route", "categories": [
                { "name": "Dense retrieval", "description": "Embeddings.", "paperIds": ["p1"] },
                { "name": "Sparse retrieval", "description": "Terms.", "paperIds": ["p2", "p3"] },
                { "name": "Hybrid", "description": "Both.", "paperIds": ["p3"] } ] },
            { "dimension": "input_type", "categories": [
                { "name": "Long documents", "description": "Books.", "paperIds": ["p1", "p2", "p3"] } ] } ] })"));
        research().generate(Taxonomy);
        QVERIFY(waitFor([&] { return m_stored.size() == 1; }));
        // Reads the ids by name from the result as it stands at the call. They are taken once,
        // before the edits, because an edit refers to a category by its id and the names change
        // below.
        auto ids = [&] {
            QHash<QString, QString> byName;
            const auto categories = categoriesByName(research().result(Taxonomy));
            for (auto it = categories.cbegin(); it != categories.cend(); ++it)
                byName.insert(it.key(), it.value().value("id"_L1).toString());
            return byName;
        };
        const QHash<QString, QString> first = ids();

        m_stored.clear();
        // The name is stored without the spaces around it, as "Dense (learned)", and the category
        // keeps its id.
        research().renameCategory(first[u"Dense retrieval"_s], u"  Dense (learned) "_s);
        research().setCategoryLocked(first[u"Sparse retrieval"_s], true);
        // Takes p3 out of Sparse, which held p2 and p3, and gives it to a new category in the same
        // dimension.
        research().splitCategory(first[u"Sparse retrieval"_s], u"BM25 variants"_s, { u"p3"_s });
        // The first argument stays and the second goes: Dense with p1 takes p3 from Hybrid, and
        // Hybrid is gone.
        research().mergeCategories(first[u"Dense retrieval"_s], first[u"Hybrid"_s]);
        research().assignPaper(u"p2"_s, first[u"Long documents"_s], false);
        research().addCategory(u"scenario"_s, u"  Field robots  "_s);
        // Each stored edit is announced once; edits say nothing else.
        QCOMPARE(m_stored, QStringList(6, Taxonomy));
        // Her newest three edited states, and the version the model made.
        QCOMPARE(research().history(Taxonomy).size(), 4);
        // Kept for comparison: an edit is not a new analysis, so the time the system was generated
        // must be the same after all six of them.
        const QString generatedAt = research().result(Taxonomy).value(u"generatedAt"_s).toString();
        QCOMPARE(store().libraryAnalysis(Taxonomy, QString()).paperCount, 3);
        QVERIFY(!research().isStale(Taxonomy));

        const auto edited = categoriesByName(research().result(Taxonomy));
        QCOMPARE(sorted(edited.keys()),
            sorted({ u"Dense (learned)"_s, u"Sparse retrieval"_s, u"BM25 variants"_s, u"Long documents"_s,
                u"Field robots"_s }));
        QCOMPARE(edited[u"Dense (learned)"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p1", "p3" }));
        // Asked for by the id from before the rename. The papers come with their titles, in the
        // order in which the category holds them.
        QCOMPARE(research().categoryPapers(first[u"Dense retrieval"_s]),
            (QVariantList { QVariantMap { { u"paperId"_s, u"p1"_s }, { u"title"_s, u"Title of p1"_s } },
                QVariantMap { { u"paperId"_s, u"p3"_s }, { u"title"_s, u"Title of p3"_s } } }));
        // The key is made from the trimmed name in lower case, the same way as for a category of
        // the model.
        QCOMPARE(edited[u"Field robots"_s].value("key"_L1).toString(), u"scenario|field robots"_s);
        QCOMPARE(research().result(Taxonomy).value(u"generatedAt"_s).toString(), generatedAt);

        // The regenerated answer names Dense under its first name, Sparse
        // with other papers, Hybrid again and Long documents with p2 again.
        m_answers.setResult(Taxonomy, obj(R"({ "dimensions": [
            { "dimension": "method_route", "categories": [
                { "name": "dense retrieval", "description": "Vectors.", "paperIds": ["p1", "p2"] },
                { "name": "Sparse Retrieval", "description": "Other.", "paperIds": ["p1"] },
                { "name": "Hybrid", "description": "Both.", "paperIds": ["p3"] } ] },
            { "dimension": "input_type", "categories": [
                { "name": "Long documents", "description": "Books.", "paperIds": ["p1", "p2", "p3"] } ] } ],
            "ambiguous": [ { "paperId": "p3", "note": "Sparse or hybrid." } ] })"));
        m_stored.clear();
        research().generate(Taxonomy);
        // The list of announcements was cleared before the run, so one entry now means that the
        // regeneration itself was stored.
        QVERIFY(waitFor([&] { return m_stored.size() == 1; }));

        // The fixed categories went to the model with the instruction.
        const QJsonObject extra = ProjectAnalysisAnswers::extraOf(m_model->lastRequest());
        QCOMPARE(extra.value("instruction"_L1).toString(),
            u"Keep these categories exactly as they are, under the same names, and fit the papers around them."_s);
        // Locked, split off and added by hand count as fixed. Dense was only renamed and is not in
        // the list, so the model stays free to fill it. The category that was split off carries
        // the description of the one it came from.
        QCOMPARE(extra.value("categoriesTheReaderHasFixed"_L1).toArray(),
            obj(R"({ "a": [
            { "dimension": "method_route", "name": "Sparse retrieval", "description": "Terms." },
            { "dimension": "method_route", "name": "BM25 variants", "description": "Terms." },
            { "dimension": "scenario", "name": "Field robots", "description": "" } ] })")
                .value("a"_L1)
                .toArray());

        const QVariantMap regenerated = research().result(Taxonomy);
        const auto after = categoriesByName(regenerated);
        // The answer has nothing for "scenario". The dimension is there because of the category
        // she added, and it follows the ones the model named.
        QCOMPARE(dimensionNames(regenerated), (QStringList { u"method_route"_s, u"input_type"_s, u"scenario"_s }));
        // Renamed: same id and name, the model's papers, still confirmed;
        // what the model sorted under Hybrid, merged into it, too.
        const QJsonObject dense = after[u"Dense (learned)"_s];
        QCOMPARE(dense.value("id"_L1).toString(), first[u"Dense retrieval"_s]);
        // p1 and p2 come from the category the answer calls "dense retrieval", matched by its
        // first name whatever the case, and p3 from Hybrid, which was merged into this one
        // earlier.
        QCOMPARE(dense.value("paperIds"_L1).toArray(), (QJsonArray { "p1", "p2", "p3" }));
        QCOMPARE(dense.value("description"_L1).toString(), u"Vectors."_s);
        QCOMPARE(dense.value("confirmed"_L1), QJsonValue(true));
        // Locked: its own papers and description.
        const QJsonObject sparse = after[u"Sparse retrieval"_s];
        QCOMPARE(sparse.value("id"_L1).toString(), first[u"Sparse retrieval"_s]);
        // The answer put p1 here. A locked category takes nothing from the model, neither papers
        // nor a description.
        QCOMPARE(sparse.value("paperIds"_L1).toArray(), (QJsonArray { "p2" }));
        QCOMPARE(sparse.value("description"_L1).toString(), u"Terms."_s);
        // Split off and added by hand: kept, though the model left them out.
        QCOMPARE(after[u"BM25 variants"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p3" }));
        QCOMPARE(after[u"BM25 variants"_s].value("dimension"_L1).toString(), u"method_route"_s);
        QCOMPARE(after[u"Field robots"_s].value("dimension"_L1).toString(), u"scenario"_s);
        // Merged away, then named again: it does not come back.
        QVERIFY(!after.contains(u"Hybrid"_s));
        // Not locked: the model's papers, but for the one taken out of it.
        QCOMPARE(after[u"Long documents"_s].value("id"_L1).toString(), first[u"Long documents"_s]);
        // The answer named p1, p2 and p3. Taking p2 out is remembered and applied to the new list,
        // though the category is not locked.
        QCOMPARE(after[u"Long documents"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p1", "p3" }));
        QCOMPARE(after[u"Long documents"_s].value("confirmed"_L1), QJsonValue(true));
        QCOMPARE(regenerated.value(u"ambiguous"_s).toList().size(), 1);
        QVERIFY(regenerated.value(u"generatedAt"_s).toString() >= generatedAt);
    }

    void regenerationKeepsHerEdits_data()
    {
        QTest::addColumn<ServiceEdit>("edit");
        QTest::addColumn<bool>("whileAsked");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("unclassified");
        // The parameter is generic, so these short functions need not spell out the service's
        // type; storing one as a ServiceEdit fixes it.
        const ServiceEdit takeOut = [](auto &r) { r.assignPaper(u"p2"_s, A, false); };
        const ServiceEdit merge = [](auto &r) { r.mergeCategories(B, A); };
        const ServiceEdit remove = [](auto &r) { r.removeCategory(A); };
        // Each edit is tried both before the request and while it is open. The expected categories
        // are the same, since the moment of an edit must not decide whether it survives.
        for (const bool whileAsked : { false, true }) {
            const char *const when = whileAsked ? "while the model works" : "before she asks";
            // Taken out of its only category, p2 is in none, but not new either.
            QTest::addRow("paper taken out %s", when)
                << takeOut << whileAsked << QStringList { u"Dense: p1"_s, u"Sparse: p3"_s } << QStringList();
            QTest::addRow("merged %s", when)
                << merge << whileAsked << QStringList { u"Sparse: p3 p1 p2"_s } << QStringList();
            // After the deletion p1 and p2 belong to no category and are offered for placing. That
            // differs from the row above in which p2 was taken out by hand and is not offered.
            QTest::addRow("deleted %s", when)
                << remove << whileAsked << QStringList { u"Sparse: p3"_s } << QStringList { u"p1"_s, u"p2"_s };
        }
    }
    // The regenerated taxonomy lands after she took a paper out of Dense,
    // merged Dense into Sparse or deleted Dense, before she asked or while
    // the model worked; the model draws both categories as they were. The
    // paper stays out, the category stays gone, and what stays keeps its id.
    void regenerationKeepsHerEdits()
    {
        QFETCH(ServiceEdit, edit);
        QFETCH(bool, whileAsked);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, unclassified);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        m_answers.setResult(Taxonomy, obj(CuratedAgain));
        if (whileAsked) {
            // The edit is made after the request was written, so the answer is built without
            // knowing of it and has to be fitted to the system as edited.
            m_handler = [&](const Request &request) {
                edit(research());
                return m_answers.answer(request);
            };
        } else {
            edit(research());
        }
        research().generate(Taxonomy);
        const QString id = tasksOf(Taxonomy).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        QCOMPARE(task(id).state, Tasks::State::Succeeded);
        // An edit in the middle of a run does not send the request again; the one answer is
        // combined with what she changed.
        QCOMPARE(m_model->requestCount(), 1);
        QCOMPARE(shapeOf(research().result(Taxonomy)), categories);
        // The answer carried no ids, so an equal id shows that the category was recognised by its
        // name and not made anew.
        for (const QJsonObject &category : categoriesByName(research().result(Taxonomy)))
            QCOMPARE(category.value("id"_L1).toString(), category.value("name"_L1).toString() == "Dense"_L1 ? A : B);
        QCOMPARE(sorted(research().unclassifiedPapers()), unclassified);
    }

    void placementQueuedBehindRegeneration_data()
    {
        QTest::addColumn<bool>("mergeMeanwhile");
        QTest::addColumn<QStringList>("categories");
        // p4 is in no category of the seeded system and not in the regenerated answer either, so
        // it can only come from the placement.
        QTest::newRow("nothing done meanwhile") << false << QStringList { u"Dense: p1 p2 p4"_s, u"Sparse: p3"_s };
        QTest::newRow("Dense merged into Sparse meanwhile") << true << QStringList { u"Sparse: p3 p1 p2 p4"_s };
    }
    // "Place new papers" waits behind a regeneration; while the model
    // regenerates she merges Dense into Sparse. The placement aimed at Dense
    // lands in Sparse.
    void placementQueuedBehindRegeneration()
    {
        QFETCH(bool, mergeMeanwhile);
        QFETCH(QStringList, categories);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s });
        seedSystem(obj(Curated));
        m_answers.setResult(Taxonomy, obj(CuratedAgain));
        // The reply names the id of Dense in both rows, also where Dense has been merged away by
        // the time the placement is asked for.
        m_answers.setResult(u"classify"_s,
            obj(R"({ "assignments": [ { "paperId": "p4", "categoryIds": ["aaaaaaaa-aaa"], "ambiguous": false } ] })"));
        m_handler = [&](const Request &request) {
            // Only the first of the two requests triggers the merge, so it is finished before the
            // placement starts.
            if (mergeMeanwhile && ProjectAnalysisAnswers::kindOf(request) == Taxonomy)
                research().mergeCategories(B, A);
            return m_answers.answer(request);
        };
        research().generate(Taxonomy);
        // Asked for while the regeneration is still active. The two are separate tasks, and the
        // placement must work on the system the regeneration leaves behind.
        research().classifyNewPapers();
        const QString placing = tasksOf(u"classify"_s).first().id;
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        QCOMPARE(m_askedKinds, (QStringList { Taxonomy, u"classify"_s }));
        QCOMPARE(task(placing).state, Tasks::State::Succeeded);
        QCOMPARE(research().lastError(), QString());
        // In the second row the papers of Sparse appear in the order in which they came: its own
        // p3, then p1 and p2 from the merge, then p4 from the placement that followed the id.
        QCOMPARE(shapeOf(research().result(Taxonomy)), categories);
    }

    // Placing two new papers into a system generated over two: its stamp
    // and the report say it covers four, as a regeneration would.
    void placementKeepsThePapersCovered()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        research().generate(Taxonomy);
        QVERIFY(waitFor([&] { return m_stored.size() == 1; }));
        QCOMPARE(research().paperCountOf(Taxonomy), 2);
        // Interpreted after the system was generated, so these two belong to no category and are
        // the only ones to be sent.
        interpretPapers({ u"p3"_s, u"p4"_s });
        research().classifyNewPapers();
        QVERIFY(waitFor([&] { return m_stored.size() == 2; }));
        QCOMPARE(ProjectAnalysisAnswers::paperIdsOf(m_model->lastRequest()).size(), 2);
        QVERIFY(research().unclassifiedPapers().isEmpty());
        // Two papers were covered and two were placed, which makes four. The count is not replaced
        // by the number of papers in the last request.
        QCOMPARE(research().paperCountOf(Taxonomy), 4);
        AnalysisExporter exporter(&store(), m_lib->projects.get(), m_lib->profile.get(), &research());
        const QString markdown = exporter.projectMarkdown();
        const QString stamp
            = u"_Generated by ann@example.org over 4 papers, %1_"_s.arg(research().updatedAtOf(Taxonomy));
        QVERIFY2(markdown.contains(stamp), qPrintable(markdown));
    }

    void editsThatChangeNothingStoreNothing_data()
    {
        QTest::addColumn<ServiceEdit>("edit");
        QTest::newRow("unlock an unlocked category") << ServiceEdit([](auto &r) { r.setCategoryLocked(A, false); });
        QTest::newRow("confirm a confirmed category") << ServiceEdit([](auto &r) { r.setCategoryConfirmed(A, true); });
        // The spaces around the name are dropped before it is compared, so " Dense " is the name
        // the category already has.
        QTest::newRow("rename a confirmed category to its name")
            << ServiceEdit([](auto &r) { r.renameCategory(A, u" Dense "_s); });
        QTest::newRow("rename an unknown id") << ServiceEdit([](auto &r) { r.renameCategory(u"zz"_s, u"X"_s); });
        // "LONG" differs from the existing name in case alone, which counts as a duplicate.
        QTest::newRow("add a duplicate") << ServiceEdit([](auto &r) { r.addCategory(u"input_type"_s, u"LONG"_s); });
        QTest::newRow("split to a duplicate")
            << ServiceEdit([](auto &r) { r.splitCategory(B, u"Dense"_s, { u"p2"_s }); });
        QTest::newRow("merge into an unknown target") << ServiceEdit([](auto &r) { r.mergeCategories(u"zz"_s, A); });
        QTest::newRow("merge with itself") << ServiceEdit([](auto &r) { r.mergeCategories(A, A); });
        QTest::newRow("assign a listed paper") << ServiceEdit([](auto &r) { r.assignPaper(u"p1"_s, C, true); });
        QTest::newRow("remove an unknown id") << ServiceEdit([](auto &r) { r.removeCategory(u"zz"_s); });
    }

    void editsThatChangeNothingStoreNothing()
    {
        QFETCH(ServiceEdit, edit);
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Seeded));
        const AnalysisRecord before = store().libraryAnalysis(Taxonomy, QString());
        // Created after the seeding, so the change that storing the seed caused is not counted.
        QSignalSpy changed(&store(), &AnalysisStore::changed);
        edit(research());
        QCOMPARE(changed.size(), 0);
        QVERIFY(m_stored.isEmpty());
        // The stored record has to be the very same one. An edit stored with equal content would
        // still show here by its new time or by an entry in the history.
        QCOMPARE(store().libraryAnalysis(Taxonomy, QString()).updatedAt, before.updatedAt);
        QCOMPARE(research().history(Taxonomy).size(), 0);
        QCOMPARE(research().result(Taxonomy), before.result.toVariantMap());
    }

    // A typed name that is refused comes back with a sentence for the reader;
    // one that is stored comes back empty.
    void refusedNamesSayWhy()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Seeded));
        // The sentence quotes the name as she typed it, without the spaces around it, and not the
        // spelling of the category it collides with.
        QCOMPARE(research().addCategory(u"input_type"_s, u" LONG "_s),
            u"There is already a category named “LONG” here. Pick another name."_s);
        QCOMPARE(research().splitCategory(B, u"Dense"_s, { u"p2"_s }),
            u"There is already a category named “Dense” here. Pick another name."_s);
        // A name made of spaces is empty once trimmed, and it gets a sentence of its own instead
        // of the one about duplicates.
        QCOMPARE(research().addCategory(u"input_type"_s, u"  "_s), u"Type a name for the category."_s);
        QVERIFY(m_stored.isEmpty());
        QCOMPARE(research().addCategory(u"input_type"_s, u"Field robots"_s), QString());
        // Three refusals came before, so one announcement shows that none of them stored anything.
        QCOMPARE(m_stored, QStringList { Taxonomy });
    }

    // A stored edit keeps the stored input hash and the paper count the
    // version was made over.
    void storedEditKeepsTheHash()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Seeded));
        research().setCategoryConfirmed(B, true);
        QCOMPARE(m_stored, QStringList { Taxonomy });
        const AnalysisRecord after = store().libraryAnalysis(Taxonomy, QString());
        // The marker written by the seeding is still there. Had the hash been computed again, an
        // edit would have made an old system look current.
        QCOMPARE(after.inputHash, u"seeded"_s);
        QCOMPARE(after.paperCount, 3);
        QCOMPARE(after.result.value("generatedAt"_L1).toString(), u"2026-01-01T00:00:00Z"_s);
        // The state before the edit became an entry of the history, so it can be brought back.
        QCOMPARE(research().history(Taxonomy).size(), 1);
    }

    void failedRuns_data()
    {
        QTest::addColumn<LoopbackHttpServer::Handler>("reply");
        QTest::addColumn<QString>("taskError");
        // The row carries the reply itself. The required keys are filled in so that the answer has
        // the right form and is refused for what it says: its only category has no name.
        QTest::newRow("no usable category") << LoopbackHttpServer::Handler([](const Request &r) {
            return ProjectAnalysisAnswers::toolCall(r, u"emit_analysis"_s,
                ModelAnswerComposer::withRequiredKeys(
                    obj(R"({ "dimensions": [ { "dimension": "metric", "categories": [ { "name": "" } ] } ] })"),
                    LibraryAnalysisSchema::libraryAnalysisSchema(Taxonomy)));
        }) << u"The answer names none of the papers it was sent, so nothing was stored."_s;
        QTest::newRow("an empty object") << LoopbackHttpServer::Handler([](const Request &r) {
            return ProjectAnalysisAnswers::toolCall(r, u"emit_analysis"_s, QJsonObject());
        }) << u"The model returned nothing."_s;
        // The text of this error comes from the layers below, so the row leaves it empty and the
        // test asks only that there is one.
        QTest::newRow("the model fails") << LoopbackHttpServer::Handler([](const Request &) {
            return Response::json(500, R"({"error":{"message":"overloaded"}})");
        }) << QString();
    }

    // A failed regeneration leaves the stored system as it was, and says why
    // on its own tab.
    void failedRuns()
    {
        QFETCH(LoopbackHttpServer::Handler, reply);
        QFETCH(QString, taskError);
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Seeded));
        // The whole result is kept for comparison, because a failed run must change nothing in it,
        // not just keep the category names.
        const QVariantMap before = research().result(Taxonomy);
        m_handler = reply;
        research().generate(Taxonomy);
        const QString id = tasksOf(Taxonomy).first().id;
        QVERIFY(waitFor([&] { return task(id).state == Tasks::State::Failed; }));
        if (!taskError.isEmpty())
            QCOMPARE(task(id).error, taskError);
        QVERIFY(!task(id).error.isEmpty());
        // The failure belongs to the tab of its kind. The general line stays empty, as it is for
        // requests refused before a task exists.
        QCOMPARE(research().errorOf(Taxonomy), task(id).error);
        QCOMPARE(research().failedKinds(), QStringList { Taxonomy });
        QCOMPARE(research().lastError(), QString());
        QVERIFY(m_stored.isEmpty());
        QCOMPARE(research().result(Taxonomy), before);
        QCOMPARE(research().history(Taxonomy).size(), 0);
        QCOMPARE(research().runningKind(), QString());
    }

    // Only unplaced papers are sent, against every category, hers marked;
    // the answer places only what was sent, never twice.
    void placesNewPapers()
    {
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s });
        seedSystem(obj(Seeded));
        QCOMPARE(sorted(research().unclassifiedPapers()), (QStringList { u"p3"_s, u"p4"_s }));

        // The reply is untidy on purpose: it repeats an id within one entry, names p3 in two
        // entries, names p1, which was not sent, and uses an id that no category has.
        m_answers.setResult(u"classify"_s, obj(R"({ "assignments": [
            { "paperId": "p3", "categoryIds": ["aaaaaaaa-aaa", "cccccccc-ccc", "aaaaaaaa-aaa"], "ambiguous": false },
            { "paperId": "p4", "categoryIds": [], "ambiguous": true, "note": "Dense or sparse?" },
            { "paperId": "p1", "categoryIds": ["bbbbbbbb-bbb"] },
            { "paperId": "p3", "categoryIds": ["aaaaaaaa-aaa", "zzzz"] } ] })"));
        research().classifyNewPapers();
        const QList<TaskRecord> records = tasksOf(u"classify"_s);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().spec.title, u"Place new papers"_s);
        QVERIFY(waitFor([&] { return m_stored.size() == 1; }));
        // The placement changes the category system, so the announcement names that kind and not
        // the kind of the task.
        QCOMPARE(m_stored, QStringList { Taxonomy });

        const Request asked = m_model->lastRequest();
        QCOMPARE(ProjectAnalysisAnswers::kindOf(asked), u"classify"_s);
        QCOMPARE(sorted(ProjectAnalysisAnswers::paperIdsOf(asked)), (QStringList { u"p3"_s, u"p4"_s }));
        // All the categories are offered with id and description, and the mark stands only on the
        // one she fixed; the others have no such member, not a false one.
        QCOMPARE(ProjectAnalysisAnswers::extraOf(asked), obj(R"({ "existingCategories": [
            { "id": "aaaaaaaa-aaa", "dimension": "method_route", "name": "Dense", "description": "d-A" },
            { "id": "bbbbbbbb-bbb", "dimension": "method_route", "name": "Sparse", "description": "d-B",
              "fixedByTheReader": true },
            { "id": "cccccccc-ccc", "dimension": "input_type", "name": "Long", "description": "d-C" } ] })"));

        const auto placed = categoriesByName(research().result(Taxonomy));
        // p3 stands here once, though the reply put it here three times over two entries.
        QCOMPARE(placed[u"Dense"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p1", "p3" }));
        QCOMPARE(placed[u"Long"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p1", "p3" }));
        // The reply put p1 here, but p1 was not among the papers sent, so the category is as it
        // was.
        QCOMPARE(placed[u"Sparse"_s].value("paperIds"_L1).toArray(), (QJsonArray { "p2" }));
        QCOMPARE(placed[u"Dense"_s].value("confirmed"_L1), QJsonValue(true));
        QCOMPARE(research().result(Taxonomy).value(u"ambiguous"_s).toList(),
            (QVariantList { QVariantMap { { u"paperId"_s, u"p4"_s }, { u"note"_s, u"Dense or sparse?"_s } } }));
        // The system covers every interpreted paper now.
        QCOMPARE(research().paperCountOf(Taxonomy), 4);
        // A placement counts as new work by the model and moves the time forward. An edit by hand
        // leaves it as it was.
        QVERIFY(research().result(Taxonomy).value(u"generatedAt"_s).toString() > u"2026-01-01T00:00:00Z"_s);
        // Recorded as ambiguous is not the same as placed, so p4 can be sent again.
        QCOMPARE(research().unclassifiedPapers(), QStringList { u"p4"_s });

        // Still ambiguous: sent again alone; placing it nowhere is no new
        // version, and says so.
        m_answers.setResult(u"classify"_s,
            obj(R"({ "assignments": [ { "paperId": "p4", "ambiguous": true, "note": "Still unsure." } ] })"));
        research().classifyNewPapers();
        QString again;
        // Both placements are in the task list, so the second is found as the one with another id
        // than the first.
        for (const TaskRecord &record : tasksOf(u"classify"_s)) {
            if (record.id != records.first().id)
                again = record.id;
        }
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(again).state); }));
        QCOMPARE(task(again).state, Tasks::State::Failed);
        QCOMPARE(research().errorOf(Taxonomy), u"The model placed none of the papers it was asked to place."_s);
        QCOMPARE(ProjectAnalysisAnswers::paperIdsOf(m_model->lastRequest()), QStringList { u"p4"_s });
        QCOMPARE(m_stored.size(), 1);
        // One entry, from the first placement. The failed one has added none, and the note about
        // p4 below is still the earlier one and not "Still unsure."
        QCOMPARE(research().history(Taxonomy).size(), 1);
        QCOMPARE(research().result(Taxonomy).value(u"ambiguous"_s).toList(),
            (QVariantList { QVariantMap { { u"paperId"_s, u"p4"_s }, { u"note"_s, u"Dense or sparse?"_s } } }));
        QCOMPARE(research().paperCountOf(Taxonomy), 4);
    }

    void placementMeetsEditsMadeMeanwhile_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("dense"); // what stands in the category the model chose, or its heir
        QTest::addColumn<QStringList>("sparse");
        QTest::addColumn<QStringList>("unclassified");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("error");
        // The sentence names the paper by its title and the category by its name, which no longer
        // exists in the system when the message is made.
        const QString deleted
            = u"No paper was placed. “Title of p3” could not be placed: the category “Dense” was deleted meanwhile."_s;
        QTest::newRow("nothing") << QString() << QStringList { u"p1"_s, u"p3"_s } << QStringList { u"p2"_s }
                                 << QStringList() << true << QString();
        QTest::newRow("merged into Sparse") << u"merge"_s << QStringList() << QStringList { u"p2"_s, u"p1"_s, u"p3"_s }
                                            << QStringList() << true << QString();
        QTest::newRow("deleted") << u"delete"_s << QStringList() << QStringList { u"p2"_s } << QStringList { u"p3"_s }
                                 << false << deleted;
        // Her own choice wins over the model's: p3 stays where she put it and is not added to
        // Dense as well.
        QTest::newRow("placed by hand") << u"hand"_s << QStringList { u"p1"_s } << QStringList { u"p2"_s, u"p3"_s }
                                        << QStringList() << true << QString();
        // The only paper sent no longer has an interpretation. There is nothing left to place and
        // nothing to complain of, so the task succeeds.
        QTest::newRow("interpretation discarded")
            << u"discard"_s << QStringList { u"p1"_s } << QStringList { u"p2"_s } << QStringList() << true << QString();
    }
    // "Place new papers": while the model answers (it chooses Dense), the
    // reader merges Dense into Sparse, deletes it, places the paper herself
    // or discards its interpretation.
    void placementMeetsEditsMadeMeanwhile()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, dense);
        QFETCH(QStringList, sparse);
        QFETCH(QStringList, unclassified);
        QFETCH(bool, succeeded);
        QFETCH(QString, error);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Seeded));
        m_answers.setResult(u"classify"_s,
            obj(R"({ "assignments": [ { "paperId": "p3", "categoryIds": ["aaaaaaaa-aaa"], "ambiguous": false } ] })"));
        // The edit comes while the request is open, so the reply still names the id of Dense,
        // whatever has become of it.
        m_handler = [&](const Request &request) {
            if (edit == "merge"_L1)
                research().mergeCategories(B, A);
            if (edit == "delete"_L1)
                research().removeCategory(A);
            if (edit == "hand"_L1)
                research().assignPaper(u"p3"_s, B, true);
            if (edit == "discard"_L1)
                [&] { QVERIFY(store().deleteInterpretation(u"p3"_s, Quick)); }();
            return m_answers.answer(request);
        };
        research().classifyNewPapers();
        const QString id = tasksOf(u"classify"_s).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        QCOMPARE(task(id).state, succeeded ? Tasks::State::Succeeded : Tasks::State::Failed);
        // Said on the tab of the category system it was to change.
        QCOMPARE(research().errorOf(Taxonomy), error);
        if (!error.isEmpty())
            QCOMPARE(task(id).error, error);
        const auto categories = categoriesByName(research().result(Taxonomy));
        const auto papersOf = [&](const QString &name) {
            // A category that no longer exists gives an empty list, which is what the rows for the
            // merge and the deletion expect under Dense.
            QStringList ids;
            for (const QJsonValue &v : categories.value(name).value("paperIds"_L1).toArray())
                ids << v.toString();
            return ids;
        };
        QCOMPARE(papersOf(u"Dense"_s), dense);
        QCOMPARE(papersOf(u"Sparse"_s), sparse);
        // After the deletion p3 is still waiting for a place, so she can ask again.
        QCOMPARE(research().unclassifiedPapers(), unclassified);
    }

    void placementRefusals_data()
    {
        QTest::addColumn<QJsonObject>("system");
        QTest::addColumn<QString>("error");
        // The checks follow one another: first that there is a system, then that it has
        // categories, then that a paper is left to place. Each has its own sentence.
        QTest::newRow("no system") << QJsonObject() << u"Generate the category system first."_s;
        QTest::newRow("no categories") << obj(R"({ "dimensions": [ { "dimension": "metric", "categories": [] } ] })")
                                       << u"No categories to place them into yet."_s;
        QTest::newRow("every paper placed") << obj(R"({ "dimensions": [ { "dimension": "metric", "categories": [
                                                   { "id": "x", "name": "X", "paperIds": ["p1", "p2"] } ] } ] })")
                                            << u"Every interpreted paper is already placed."_s;
    }

    void placementRefusals()
    {
        QFETCH(QJsonObject, system);
        QFETCH(QString, error);
        interpretPapers({ u"p1"_s, u"p2"_s });
        // Nothing is stored for the first row. An empty system in the store would be another case
        // than having none.
        if (!system.isEmpty())
            seedSystem(system);
        QSignalSpy state(&research(), &LibraryAnalysisService::stateChanged);
        research().classifyNewPapers();
        QCOMPARE(research().lastError(), error);
        QCOMPARE(state.size(), 1);
        research().classifyNewPapers(); // the same text again says nothing
        QCOMPARE(state.size(), 1);
        QCOMPARE(m_tasks->model()->size(), 0);
    }

    // The store refuses the result (the reader lost write access while the
    // task waited): the task fails with a text and nothing is announced.
    void refusedStoreFailsTheTask()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Seeded));
        // Holds the task in the queue, which gives the test time to take the write access away
        // before the analysis runs.
        const QString slot = occupyModelSlot();
        research().generate(Map);
        const QString id = tasksOf(Map).first().id;
        QCOMPARE(task(id).state, Tasks::State::Queued);

        const QString projectId = m_lib->projects->currentId();
        const QString me = m_lib->auth->userId();
        m_lib->projects->updateMemberRole(me, u"viewer"_s);
        // The role is changed on the server first. The library learns of it by the refresh that
        // follows, hence the two waits.
        QVERIFY(waitFor([&] { return m_account->roleOf(projectId, me) == u"viewer"_s; }));
        m_lib->projects->refresh();
        QVERIFY(waitFor([&] { return !store().canWrite(); }));
        QCOMPARE(m_lib->projects->currentId(), projectId);
        // The buttons that would start an analysis say why they cannot.
        QCOMPARE(research().blockedReason(), u"You can only read this project. An owner can make you an editor."_s);

        // An edit the store refuses is not announced either.
        const QVariantMap system = research().result(Taxonomy);
        // An edit through the service meets the same refusal as the analysis will. The result must
        // read as before, so the edit may not show in memory either.
        research().setCategoryConfirmed(B, true);
        QVERIFY(m_stored.isEmpty());
        QCOMPARE(research().result(Taxonomy), system);

        m_tasks->finish(slot, true);
        QVERIFY(waitFor([&] { return task(id).state == Tasks::State::Failed; }));
        // The request did go out: the loss of write access is met when the result is to be stored,
        // not when the task starts.
        QCOMPARE(m_model->requestCount(), 1);
        QCOMPARE(task(id).error, u"The result could not be stored: this project can no longer be written to."_s);
        QCOMPARE(research().errorOf(Map), task(id).error);
        QVERIFY(m_stored.isEmpty());
        // Nothing was kept in memory either; a result that could not be stored is not shown as if
        // it had been.
        QVERIFY(!research().has(Map));
    }

    // The same kind queued in two projects: each task ends on its own.
    void tasksOfOneKindInTwoProjects()
    {
        const QString first = m_lib->projects->currentId();
        interpretPapers({ u"p1"_s, u"p2"_s });
        // Keeps both analyses in the queue, so that the project can be changed between the two
        // requests.
        const QString slot = occupyModelSlot();
        research().generate(Map);
        const QString firstTask = tasksOf(Map).first().id;

        // Creating the project opens it, so the first task now belongs to a project that is no
        // longer shown.
        const QString second = createProject(u"Second"_s);
        QVERIFY(!second.isEmpty());
        interpretPapers({ u"q1"_s, u"q2"_s });
        research().generate(Map);
        QCOMPARE(tasksOf(Map).size(), 2);
        // The order of the list is not relied on; the second task is the one whose id is not the
        // first one's.
        const QString secondTask
            = tasksOf(Map).first().id == firstTask ? tasksOf(Map).last().id : tasksOf(Map).first().id;

        m_tasks->finish(slot, true);
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        // When its turn came, the project of the first task was not open, so it ended as cancelled
        // and not as failed. The single request below belongs to the other one.
        QCOMPARE(task(firstTask).state, Tasks::State::Canceled);
        QCOMPARE(task(secondTask).state, Tasks::State::Succeeded);
        QCOMPARE(m_model->requestCount(), 1);
        QCOMPARE(
            sorted(ProjectAnalysisAnswers::paperIdsOf(m_model->lastRequest())), (QStringList { u"q1"_s, u"q2"_s }));
        QVERIFY(research().has(Map));
        m_lib->projects->selectProject(first);
        QVERIFY(!research().has(Map));
        // The first project can run its own again.
        research().generate(Map);
        // The cancelled task has given up its key, so asking again in the first project is
        // possible.
        QVERIFY(waitFor([&] { return research().has(Map); }));
    }

    // An answer that arrives after the reader switched projects is dropped.
    void projectSwitchDropsTheAnswer()
    {
        const QString first = m_lib->projects->currentId();
        const QString second = createProject(u"Second"_s);
        QVERIFY(!second.isEmpty());
        // Creating the second project opened it, so the first is selected again before the papers
        // are stored.
        m_lib->projects->selectProject(first);
        interpretPapers({ u"p1"_s, u"p2"_s });
        m_handler = [&](const Request &request) {
            // The switch is made while the request is open, so the answer arrives for a project
            // that is no longer shown.
            m_lib->projects->selectProject(second);
            return m_answers.answer(request);
        };
        research().generate(Map);
        const QString id = tasksOf(Map).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        // Dropping the answer is a cancellation. A failure would have to be explained to the
        // reader, who has only moved on.
        QCOMPARE(task(id).state, Tasks::State::Canceled);
        QVERIFY(m_stored.isEmpty());
        QVERIFY(!research().has(Map));
        m_lib->projects->selectProject(first);
        // Back in the first project the result is not there either: it was dropped, not put aside
        // for later.
        QVERIFY(!research().has(Map));
        QCOMPARE(research().runningKind(), QString());
    }

    // An answer, or a failure, that comes after the project or the account
    // changed is stored nowhere and said nowhere; a failure stays with its
    // own project. A change as the run takes the model, while its request
    // is being written, ends it before anything is sent.
    void lateAnswerMeetsAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("switch project, answer") << u"project"_s << false << false;
        QTest::newRow("switch project, failure") << u"project"_s << true << false;
        QTest::newRow("sign out, answer") << u"sign out"_s << false << false;
        QTest::newRow("sign out, failure") << u"sign out"_s << true << false;
        QTest::newRow("no change, failure") << QString() << true << false;
        QTest::newRow("switch project as the run starts") << u"project"_s << false << true;
        QTest::newRow("sign out as the run starts") << u"sign out"_s << false << true;
    }
    void lateAnswerMeetsAChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, fails);
        QFETCH(bool, atStart);
        const QString first = m_lib->projects->currentId();
        const QString second = createProject(u"Second"_s);
        QVERIFY(!second.isEmpty());
        m_lib->projects->selectProject(first);
        interpretPapers({ u"p1"_s, u"p2"_s });
        // Used from two places, the start of the run and the handler, so each row makes the same
        // change at a different moment. An empty name changes nothing.
        const auto makeChange = [&] {
            if (change == "project"_L1)
                m_lib->projects->selectProject(second);
            else if (change == "sign out"_L1)
                m_lib->auth->logout();
        };
        bool changed = false;
        QMetaObject::Connection onStart;
        if (atStart) {
            onStart = connect(&research(), &LibraryAnalysisService::stateChanged, this, [&] {
                // A running kind of Map marks the moment the run takes the model. The flag is set
                // before the change is made, because the change can itself cause another
                // stateChanged, which must not start a second one.
                if (!changed && research().runningKind() == Map) {
                    changed = true;
                    makeChange();
                }
            });
        }
        m_handler = [&](const Request &request) {
            if (!atStart)
                makeChange();
            // The change comes first and the failure after it, so the error reaches a service that
            // has already moved to another project or account.
            if (fails)
                return Response::json(500, R"({"error":{"message":"overloaded"}})");
            return m_answers.answer(request);
        };
        research().generate(Map);
        const QString id = tasksOf(Map).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        // The connected function refers to variables of this test, so it is detached once the run
        // has ended.
        disconnect(onStart);
        if (atStart) {
            QVERIFY(changed);
            QCOMPARE(task(id).state, Tasks::State::Canceled);
            // Ended before anything went out, not once an answer came back.
            QCOMPARE(m_model->requestCount(), 0);
        }
        for (const QString &project : { first, second }) {
            SyncObject object;
            // Looked up in the database itself and in both projects. The service shows the open
            // project alone, and a result stored under the wrong one would escape it.
            QVERIFY(
                !m_lib->db->getObject(project, AnalysisIds::libraryAnalysisObjectId(project, Map, QString()), object));
        }
        QVERIFY(m_stored.isEmpty());
        // With no change the failure has to be shown, which proves that the empty errors below
        // come from the change of project.
        if (change.isEmpty()) {
            // Shown in its project until another one is opened.
            QVERIFY(!research().errorOf(Map).isEmpty());
            m_lib->projects->selectProject(second);
        }
        QCOMPARE(research().errorOf(Map), QString());
        QCOMPARE(research().lastError(), QString());
        // Without an account nothing can be synced. Otherwise a sync is run so that an object
        // still waiting to be sent would reach the server and be found there.
        if (m_lib->auth->isAuthenticated()) {
            m_lib->sync->syncNow();
            QVERIFY(waitFor([&] { return !m_lib->sync->isSyncing(); }));
            QVERIFY(
                !m_account->pushedIds(second).contains(AnalysisIds::libraryAnalysisObjectId(second, Map, QString())));
        }
    }

    void cancelStopsEverything()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        // The server takes the request and never replies, so the first run keeps the model until
        // it is cancelled.
        m_handler = [](const Request &) { return Response::stall(); };
        research().generateAll();
        QVERIFY(m_model->waitForRequests(1, TestWaits::SlowMs));
        // Two tasks may be active at once: one has the model and the other waits for it. The five
        // behind them wait in the task list and are not counted here.
        QVERIFY(waitFor([&] { return research().queuedKinds() == 1; }));
        QCOMPARE(research().runningKind(), Taxonomy);
        QVERIFY(!research().canRun());

        // Cancelled in the task list: the waiting run takes the model.
        m_tasks->cancel(tasksOf(Taxonomy).first().id);
        // Read without waiting: giving up the model and handing it to the next run happen within
        // the cancellation.
        QCOMPARE(research().runningKind(), Map);
        QVERIFY(m_model->waitForRequests(2, TestWaits::SlowMs));
        QVERIFY(waitFor([&] { return research().queuedKinds() == 1; })); // consensus now waits

        research().cancel();
        QCOMPARE(research().runningKind(), QString());
        QCOMPARE(research().queuedKinds(), 0);
        // Covers the tasks that had not started as well, which the numbers above do not count.
        QCOMPARE(m_tasks->activeCount(), 0);
        for (const QString &kind : LibraryAnalysisService::analysisKinds())
            QCOMPARE(tasksOf(kind).first().state, Tasks::State::Canceled);
        // Leaves time for a run that was wrongly started by the cancellations to send its request;
        // the count must stay at two.
        QTest::qWait(100);
        QCOMPARE(m_model->requestCount(), 2);
        QVERIFY(m_stored.isEmpty());
        QVERIFY(research().canRun());
    }

    // Interrupted at quit, taken up after a restart in its own project only,
    // and only while a run is possible.
    void resumesAfterRestart()
    {
        // Needed later, when another project is opened and this one has to be found again.
        const QString first = m_lib->projects->currentId();
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Seeded));
        m_handler = [](const Request &) { return Response::stall(); };
        research().generate(Map);
        research().classifyNewPapers();
        QVERIFY(m_model->waitForRequests(1, TestWaits::SlowMs));
        // Both are under way before the interruption, one at the model and one waiting for it.
        QVERIFY(waitFor([&] { return research().queuedKinds() == 1; }));
        QCOMPARE(m_tasks->interruptAll(), 2);
        // The service goes before the task manager it points to. What remains of the two tasks is
        // what was written to the store.
        m_research.reset();
        m_tasks.reset();

        m_handler = {};
        // A new manager finds the two tasks as pending. It does not start them by itself;
        // resumePending() does.
        m_tasks = std::make_unique<TaskManager>(m_settings.get());
        startService();
        QCOMPARE(m_tasks->pendingCount(), 2);

        const QString second = createProject(u"Second"_s);
        QVERIFY(!second.isEmpty());
        m_tasks->resumePending();
        // With another project open the tasks stay pending. They are neither dropped nor run
        // against the wrong papers.
        QCOMPARE(m_tasks->pendingCount(), 2);
        m_lib->projects->selectProject(first);
        m_settings->setApiKey(QString());
        m_tasks->resumePending();
        // The right project is open but no model is configured, so they wait on.
        QCOMPARE(m_tasks->pendingCount(), 2);

        m_settings->setApiKey(u"key"_s);
        m_tasks->resumePending();
        // Both conditions hold now, and both tasks are taken up.
        QCOMPARE(m_tasks->pendingCount(), 0);
        QCOMPARE(tasksOf(u"classify"_s).first().spec.title, u"Place new papers"_s);
        QVERIFY(waitFor([&] { return m_stored.size() == 2; }));
        // The placement is stored as a new version of the categories, hence that kind and not
        // "classify". The two are sorted because the order is not what is tested.
        QCOMPARE(sorted(m_stored), sorted({ Map, Taxonomy }));
        QVERIFY(research().has(Map));
        QVERIFY(research().unclassifiedPapers().isEmpty());
    }

    // A run that landed is stored under what it was asked on: its task, left
    // pending by a program that ended a moment later, asks nothing when it
    // resumes. One asked again over a stored result and cut off is asked
    // again, also when she put an earlier version back meanwhile; so is an
    // entry of the previous version (which does not say what it was asked
    // on) when the stored result is another model's. An entry another
    // account asked for waits for that account.
    void aStoredAnalysisIsNotBoughtAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<bool>("restored"); // an earlier version put back while cut off
        QTest::addColumn<bool>("previousVersion");
        QTest::addColumn<QString>("modelAtStart");
        QTest::addColumn<QString>("askedBy"); // empty: the reader herself
        QTest::addColumn<int>("askedAgain");
        QTest::addColumn<int>("left");

        // The runs are made with this model, which is the one init() sets. A row with another name
        // changes the setting before the resumption.
        const QString model = u"model-x"_s;
        QTest::newRow("the map landed") << Map << false << false << false << model << QString() << 0 << 0;
        QTest::newRow("the placing landed") << u"classify"_s << false << false << false << model << QString() << 0 << 0;
        QTest::newRow("the model changed since it landed")
            << Map << false << false << false << u"model-y"_s << QString() << 0 << 0;
        QTest::newRow("asked again over a stored map, cut off")
            << Map << true << false << false << model << QString() << 1 << 0;
        QTest::newRow("asked again, cut off, an earlier map put back")
            << Map << true << true << false << model << QString() << 1 << 0;
        QTest::newRow("previous version, stored by this model")
            << Map << false << false << true << model << QString() << 0 << 0;
        QTest::newRow("previous version, stored by another model")
            << Map << false << false << true << u"model-y"_s << QString() << 1 << 0;
        QTest::newRow("cut off, asked by another account")
            << Map << true << false << false << model << u"someone-else"_s << 0 << 1;
    }

    void aStoredAnalysisIsNotBoughtAgain()
    {
        QFETCH(QString, kind);
        QFETCH(bool, cutOff);
        QFETCH(bool, restored);
        QFETCH(bool, previousVersion);
        QFETCH(QString, modelAtStart);
        QFETCH(QString, askedBy);
        QFETCH(int, askedAgain);
        QFETCH(int, left);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        // A version made an hour ago over the same papers.
        const QJsonObject earlier { { "questions", QJsonArray() },
            { "generatedAt", QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate) } };
        // Stored first, so that the run below replaces it and it becomes the earlier version that
        // is put back later.
        if (restored)
            QVERIFY(
                store().saveLibraryAnalysis(kind, QString(), earlier, u"model-x"_s, research().currentInputHash(), 3));
        const auto ask = [&] {
            if (kind == "classify"_L1)
                research().classifyNewPapers();
            else
                research().generate(kind);
        };
        // A placement needs a system with categories and at least one paper in none of them.
        if (kind == "classify"_L1)
            seedSystem(obj(Seeded));
        ask();
        QVERIFY(waitFor([&] { return tasksOf(kind).size() == 1 && !Tasks::isActive(tasksOf(kind).first().state); }));
        QCOMPARE(tasksOf(kind).first().state, Tasks::State::Succeeded);
        if (cutOff) {
            // The second request stays without a reply, so the task is cut off after it was sent
            // and before a result was stored.
            m_handler = [](const Request &) { return Response::stall(); };
            ask();
            QVERIFY(m_model->waitForRequests(2, TestWaits::SlowMs));
        }
        if (restored) {
            // Entry 0 is the version stored at the start. Its time is an hour old, so the check
            // below shows that it is the present result now.
            QVERIFY(research().restoreVersion(kind, 0));
            QCOMPARE(research().result(kind).value(u"generatedAt"_s), earlier.value("generatedAt"_L1).toVariant());
        }
        // Copied before the cancellation: these are the data a program that ended here would have
        // left for the task.
        QJsonObject resume = tasksOf(kind).last().spec.resume;
        research().cancel();
        m_handler = {};
        // An older entry knows its project and kind and nothing of what it was asked on, so it can
        // be judged only by the stored result and the model set now.
        if (previousVersion)
            resume = QJsonObject { { "projectId"_L1, resume.value("projectId"_L1) }, { "kind"_L1, kind } };
        if (!askedBy.isEmpty())
            resume.insert("userId"_L1, askedBy);
        m_settings->setModel(modelAtStart);
        // Taken just before the resumption, so the difference counts the requests that the resumed
        // task sends.
        const qsizetype asked = m_askedKinds.size();

        const auto next = resumeLeftWork(m_settings.get(), Tasks::Kind::LibraryAnalysis, QString(), resume,
            [this](TaskManager *tasks) { research().setTasks(tasks); });
        QVERIFY(next);
        QCOMPARE(next->pendingCount(), left);
        // The entry is either taken up, and then appears as a task, or stays pending, so the two
        // numbers make one.
        QCOMPARE(next->model()->size(), 1 - left);
        // A task whose result is already stored also ends as succeeded, but sends no request; the
        // next line tells the two cases apart.
        if (left == 0)
            QVERIFY(waitFor([&] { return next->model()->record(0).state == Tasks::State::Succeeded; }));
        QCOMPARE(m_askedKinds.size(), asked + askedAgain);
        QVERIFY(research().has(kind == "classify"_L1 ? Taxonomy : kind));
    }

    void answeredPapersAreMatched_data()
    {
        QTest::addColumn<QString>("kind");
        // Every kind names papers at a different place in its answer, so each row gives the form
        // and the path to its own list. The same four names are put into all of them.
        QTest::addColumn<QString>("answer"); // IDS stands for the papers the answer names
        QTest::addColumn<QString>("path"); // where they are stored

        QTest::newRow("categories") << Taxonomy
                                    << u"{ \"dimensions\": [ { \"dimension\": \"method_route\", \"categories\": [ "
                                       "{ \"name\": \"Dense\", \"paperIds\": IDS } ] } ] }"_s
                                    << u"dimensions/0/categories/0/paperIds"_s;
        QTest::newRow("map") << Map
                             << u"{ \"questions\": [ { \"question\": \"Q?\", \"routes\": [ "
                                "{ \"route\": \"R\", \"paperIds\": IDS } ] } ] }"_s
                             << u"questions/0/routes/0/paperIds"_s;
        // The other side of the conflict names a real paper, so the list under test is the one for
        // the opposing papers, which has to be matched in the same way.
        QTest::newRow("consensus, the other side")
            << u"consensus"_s
            << u"{ \"agreed\": [], \"conflicts\": [ { \"claim\": \"c\", \"paperIds\": [\"p3\"], "
               "\"opposingPaperIds\": IDS, \"kind\": \"real\" } ] }"_s
            << u"conflicts/0/opposingPaperIds"_s;
        QTest::newRow("evolution") << u"evolution"_s
                                   << u"{ \"periods\": [ { \"label\": \"L\", \"representativePaperIds\": IDS } ] }"_s
                                   << u"periods/0/representativePaperIds"_s;
        QTest::newRow("coverage")
            << u"coverage"_s
            << u"{ \"wellCovered\": [ { \"topic\": \"t\", \"note\": \"n\", \"paperIds\": IDS } ], "
               "\"thin\": [], \"disclaimer\": \"d\" }"_s
            << u"wellCovered/0/paperIds"_s;
        QTest::newRow("openings") << u"opportunities"_s
                                  << u"{ \"opportunities\": [ { \"question\": \"q\", \"sourcePaperIds\": IDS } ], "
                                     "\"disclaimer\": \"d\" }"_s
                                  << u"opportunities/0/sourcePaperIds"_s;
        QTest::newRow("actions") << u"actions"_s << u"{ \"readNext\": [ { \"what\": \"w\", \"paperIds\": IDS } ] }"_s
                                 << u"readNext/0/paperIds"_s;
    }
    // An answer names a paper the project lacks, a paper by its title and
    // one paper twice: what is stored names each paper sent once, and the
    // run says what it left out.
    void answeredPapersAreMatched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        QFETCH(QString, path);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        // The four names are p1, the unknown p9, the title of p2, and p1 again. Stored must be p1
        // and p2: the title becomes an id, the repeat is dropped and p9 is counted as left out.
        m_answers.setResult(kind,
            QJsonDocument::fromJson(answer.replace(u"IDS"_s, u"[\"p1\", \"p9\", \"Title of p2\", \"p1\"]"_s).toUtf8())
                .object());
        research().generate(kind);
        const QString id = tasksOf(kind).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        const QString leftOut = u"1 paper(s) named in the answer are not in this project and were left out."_s;
        QCOMPARE(task(id).state, Tasks::State::Succeeded);
        QCOMPARE(task(id).note, leftOut);
        // The run succeeded, yet its note is shown where errors are, so the reader learns that a
        // paper is missing.
        QCOMPARE(research().errorOf(kind), leftOut);
        QJsonValue stored = QJsonObject::fromVariantMap(research().result(kind));
        // A step is read as an index where the value is an array and as a name where it is an
        // object, so "periods/0/representativePaperIds" takes the first period.
        for (const QString &step : path.split(u'/'))
            stored = stored.isArray() ? stored.toArray().at(step.toInt()) : stored.toObject().value(step);
        QCOMPARE(stored.toArray(), (QJsonArray { "p1", "p2" }));
        // A paper the project has no interpretation of has no title to show.
        QCOMPARE(research().paperTitle(u"p9"_s), u"Unknown paper"_s);
        QCOMPARE(research().paperTitle(u"p2"_s), u"Title of p2"_s);
    }

    void repeatedCallIsStoredOnce_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("repeat"); // how the texts of the repeat differ: "", "space" or "case"
        for (const bool anthropic : { true, false }) {
            // Tried for all kinds in both forms of the protocol, because each form carries several
            // calls in its own way. The control row with one call shows what the result has to
            // equal.
            for (const QString &kind : LibraryAnalysisService::analysisKinds())
                QTest::addRow("%s, %s, the call twice", anthropic ? "anthropic" : "openai", qPrintable(kind))
                    << anthropic << kind << 2 << QString();
            QTest::addRow("%s, map, control: one call", anthropic ? "anthropic" : "openai")
                << anthropic << Map << 1 << QString();
        }
        for (const QString &repeat : { u"space"_s, u"case"_s }) {
            for (const QString &kind : LibraryAnalysisService::analysisKinds())
                QTest::addRow("%s, repeated with every text in another %s", qPrintable(kind),
                    repeat == "space"_L1 ? "spacing" : "letter case")
                    << true << kind << 2 << repeat;
        }
    }
    // A model that sends its whole tool call twice in one reply, as it is
    // or with every text ending in a space or in upper case: each analysis
    // stores every item once, as one call would have.
    void repeatedCallIsStoredOnce()
    {
        QFETCH(bool, anthropic);
        QFETCH(QString, kind);
        QFETCH(int, calls);
        QFETCH(QString, repeat);
        using namespace TranslationStandIn;
        m_settings->setProvider(provider(anthropic ? Dialect::Anthropic : Dialect::OpenAi));
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        // Calls itself for nested values, hence the std::function. Strings are changed, lists and
        // objects are walked, and numbers and booleans pass unchanged. Ids are strings too, so
        // upper case turns "p1" into "P1", which still has to be recognised.
        const std::function<QJsonValue(const QJsonValue &)> retold = [&](const QJsonValue &value) -> QJsonValue {
            if (value.isString())
                return repeat == "space"_L1 ? value.toString() + u' ' : value.toString().toUpper();
            if (value.isArray()) {
                QJsonArray out;
                for (const QJsonValue &item : value.toArray())
                    out.append(retold(item));
                return out;
            }
            QJsonObject out = value.toObject();
            for (auto it = out.begin(); it != out.end(); ++it)
                *it = retold(*it);
            return value.isObject() ? QJsonValue(out) : value;
        };
        QJsonObject sent;
        m_handler = [&](const Request &r) {
            sent = m_answers.formedResult(r);
            // All the calls start as copies of the same answer and only the last one is altered,
            // so the first tells how the stored texts have to read.
            QList<QJsonObject> inputs(calls, sent);
            if (!repeat.isEmpty())
                inputs.last() = retold(sent).toObject();
            return ProjectAnalysisAnswers::toolCalls(r, u"emit_analysis"_s, inputs);
        };
        const TaskRecord ended = runToEnd(kind);
        QCOMPARE(ended.state, Tasks::State::Succeeded);
        // A repeat is no loss, so nothing is said about it, and the altered ids were not counted
        // as unknown papers.
        QCOMPARE(ended.note, QString());
        QCOMPARE(m_model->requestCount(), 1);
        // A stored category also has an id, a key and marks, so the system cannot equal the answer
        // and its shape is compared. The other kinds are stored as they were sent.
        if (kind == Taxonomy)
            QCOMPARE(shapeOf(research().result(kind)),
                (QStringList { u"Dense retrieval: p1"_s, u"Sparse retrieval: p2 p3"_s }));
        else
            QCOMPARE(storedAnswer(kind), sent);
    }

    void answerBesideAnExample_data()
    {
        QTest::addColumn<QString>("text"); // ANSWER stands for the model's answer
        QTest::addColumn<QString>("error"); // empty: the answer is stored
        QTest::addColumn<int>("requests");
        const QString example = u"{\"questions\": []}"_s;
        // The example is valid JSON of the right form but names no paper. That is what tells it
        // from the real answer, wherever it stands in the text.
        QTest::newRow("the answer, then an example")
            << u"ANSWER\n\n(Had no question emerged, the answer would have been "_s + example + u".)"_s << QString()
            << 1;
        QTest::newRow("control: an example, then the answer")
            << u"An empty library would give "_s + example + u". Here is mine:\nANSWER"_s << QString() << 1;
        QTest::newRow("control: the answer alone") << u"ANSWER"_s << QString() << 1;
        QTest::newRow("the answer twice") << u"ANSWER\nOnce more:\nANSWER"_s << QString() << 1;
        // Both objects name papers that were sent, so neither can be preferred. The service asks
        // once more, gets the same and gives up, which makes two requests.
        QTest::newRow("two answers that differ")
            << u"ANSWER\nOr rather:\n{\"questions\": [{\"question\": \"Other?\", \"routes\": "
               "[{\"route\": \"R\", \"paperIds\": [\"p2\"]}]}]}"_s
            << u"The model's answer was unclear: it held several answers, and none could be told to be the one "
               "asked for. Run it again."_s
            << 2;
        QTest::newRow("only the example")
            << u"(Had no question emerged, the answer would have been "_s + example + u".)"_s
            << u"The answer names none of the papers it was sent, so nothing was stored."_s << 1;
    }
    // The answer written as text, with an example of the form before or
    // after it: the object that names the papers sent is stored; where that
    // cannot be told, or the answer names none of them, nothing is.
    void answerBesideAnExample()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(int, requests);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        QJsonObject answer;
        m_handler = [&](const Request &r) {
            // The second attempt offers no tool to tell the kind by.
            if (answer.isEmpty())
                answer = m_answers.formedResult(r);
            const QString json = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
            // replace() changes the string it is called on. A copy is used because the handler can
            // run twice and needs the marker again.
            return ProjectAnalysisAnswers::text(r, QString(text).replace(u"ANSWER"_s, json));
        };
        const TaskRecord ended = runToEnd(Map);
        QCOMPARE(ended.error, error);
        QCOMPARE(research().errorOf(Map), error);
        QCOMPARE(m_model->requestCount(), requests);
        QCOMPARE(ended.state, error.isEmpty() ? Tasks::State::Succeeded : Tasks::State::Failed);
        // Where an error is expected nothing may be stored, not even the example or one of the two
        // answers.
        if (error.isEmpty())
            QCOMPARE(storedAnswer(Map), answer);
        else
            QVERIFY(!research().has(Map));
    }

    void idsInOtherForms_data()
    {
        QTest::addColumn<QString>("name"); // how the answer names a paper
        QTest::addColumn<QString>("paper"); // the paper stored; empty: none
        QTest::addColumn<QString>("note");
        // The same ids are built again in the test below, 64 characters each; the first and the
        // third have no common beginning.
        const QString a = QString(u"0123456789abcdef"_s).repeated(4);
        const QString c = QString(u"fedcba9876543210"_s).repeated(4);
        const QString notHere = u"1 paper(s) named in the answer are not in this project and were left out."_s;
        const QString apart = u"1 paper(s) named in the answer could not be told apart from other papers of this "
                              "project and were left out."_s;
        QTest::newRow("control: the id as sent") << a << a << QString();
        QTest::newRow("upper-cased") << a.toUpper() << a << QString();
        QTest::newRow("padded") << u"  "_s + a + u"\n"_s << a << QString();
        // Twelve characters that only one paper's id begins with are enough to find it.
        QTest::newRow("cut to a prefix only it has") << c.left(12) << c << QString();
        // The first two papers share the first 32 characters of their ids, so 20 of them fit both.
        // The name is reported as one that could not be told apart and not as unknown.
        QTest::newRow("cut to a prefix two share") << a.left(20) << QString() << apart;
        QTest::newRow("a title two share") << u"Shared title"_s << QString() << apart;
        QTest::newRow("control: a title only it has") << u"Own title"_s << c << QString();
        // Four characters are treated as no id at all, though only one paper begins with them; the
        // note says that the paper is not in the project.
        QTest::newRow("cut too short to tell") << c.left(4) << QString() << notHere;
    }
    // Papers named by an id upper-cased, padded or cut short are the papers
    // of the project they are; a name that fits two is said as such.
    void idsInOtherForms()
    {
        QFETCH(QString, name);
        QFETCH(QString, paper);
        QFETCH(QString, note);
        const QString a = QString(u"0123456789abcdef"_s).repeated(4);
        // Made to agree with the first id for 32 characters and to differ after that.
        const QString b = QString(u"0123456789abcdef0123456789abcdef"_s) + QString(u"fedcba9876543210"_s).repeated(2);
        const QString c = QString(u"fedcba9876543210"_s).repeated(4);
        interpret(a, u"Shared title"_s, quickResult(u"A"_s));
        interpret(b, u"Shared title"_s, quickResult(u"B"_s));
        interpret(c, u"Own title"_s, quickResult(u"C"_s));
        // The second route names a paper correctly. Without it, the rows in which the tested name
        // fits no paper would end as an answer that names none, and the run would fail.
        m_answers.setResult(Map,
            QJsonObject { { "questions",
                QJsonArray { QJsonObject { { "question", "Q?" },
                    { "routes",
                        QJsonArray { QJsonObject { { "route", "R" }, { "paperIds", QJsonArray { name } } },
                            QJsonObject { { "route", "S" }, { "paperIds", QJsonArray { b } } } } } } } } });
        const TaskRecord ended = runToEnd(Map);
        QCOMPARE(ended.state, Tasks::State::Succeeded);
        QCOMPARE(ended.note, note);
        const QJsonObject question = storedAnswer(Map).value("questions"_L1).toArray().at(0).toObject();
        const QJsonObject route = question.value("routes"_L1).toArray().at(0).toObject();
        // The route stays in the result with an empty list when its only paper was left out.
        QCOMPARE(route.value("paperIds"_L1).toArray(), paper.isEmpty() ? QJsonArray() : QJsonArray { paper });
    }

    // An answer that names no paper of the project is no result.
    void answerNamingNoPaperOfTheProject()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        // p9 is named twice, and the message speaks of two papers: each name is counted once.
        m_answers.setResult(Map, obj(R"({ "questions": [ { "question": "Q?", "routes": [
            { "route": "R", "paperIds": ["p8", "p9"] }, { "route": "S", "paperIds": ["p9"] } ] } ] })"));
        research().generate(Map);
        const QString id = tasksOf(Map).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        const QString error = u"The answer names 2 paper(s), none of them in this project, so nothing was stored."_s;
        QCOMPARE(task(id).state, Tasks::State::Failed);
        QCOMPARE(task(id).error, error);
        QCOMPARE(research().errorOf(Map), error);
        // A map whose routes are all empty would look like a finding, so the run fails instead of
        // storing one.
        QVERIFY(!research().has(Map));
        QVERIFY(m_stored.isEmpty());
    }

    void placementAnswers_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("error"); // empty: placed
        const QString noCategory = u"No paper was placed. 1 category name(s) in the answer match no category of this "
                                   "project and were left out."_s;
        QTest::newRow("the ids offered")
            << u"{ \"paperId\": \"p3\", \"categoryIds\": [\"aaaaaaaa-aaa\"], \"ambiguous\": false }"_s << QString();
        // Models do not keep to the ids they are offered. A name that belongs to one category, or
        // a title that belongs to one paper, is accepted in their place.
        QTest::newRow("a category's name in place of its id")
            << u"{ \"paperId\": \"p3\", \"categoryIds\": [\"Dense\"], \"ambiguous\": false }"_s << QString();
        QTest::newRow("a title in place of the paper's id")
            << u"{ \"paperId\": \"Title of p3\", \"categoryIds\": [\"aaaaaaaa-aaa\"], \"ambiguous\": false }"_s
            << QString();
        // This text has the form of an id but belongs to no category. It gets the same message as
        // an unknown name.
        QTest::newRow("an id that is no category")
            << u"{ \"paperId\": \"p3\", \"categoryIds\": [\"dddddddd-ddd\"], \"ambiguous\": false }"_s << noCategory;
        QTest::newRow("a name that is no category")
            << u"{ \"paperId\": \"p3\", \"categoryIds\": [\"Hybrid\"], \"ambiguous\": false }"_s << noCategory;
        QTest::newRow("a paper that is not in the project")
            << u"{ \"paperId\": \"p9\", \"categoryIds\": [\"aaaaaaaa-aaa\"], \"ambiguous\": false }"_s
            << u"The answer names 1 paper(s), none of them in this project, so nothing was stored."_s;
        QTest::newRow("placed nowhere")
            << u"{ \"paperId\": \"p3\", \"categoryIds\": [], \"ambiguous\": true, \"note\": \"Unsure.\" }"_s
            << u"The model placed none of the papers it was asked to place."_s;
    }
    // "Place new papers" answered in ways models answer: what places the
    // paper sent stores a new version; what places none fails, says why and
    // adds nothing to the earlier versions.
    void placementAnswers()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, error);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Seeded));
        // Shows that exactly one paper is open to placing, so the outcome depends on the single
        // assignment of the row.
        QCOMPARE(research().unclassifiedPapers(), QStringList { u"p3"_s });
        m_answers.setResult(u"classify"_s,
            QJsonDocument::fromJson((u"{ \"assignments\": [ "_s + assignment + u" ] }"_s).toUtf8()).object());
        research().classifyNewPapers();
        const QString id = tasksOf(u"classify"_s).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        QCOMPARE(task(id).state, error.isEmpty() ? Tasks::State::Succeeded : Tasks::State::Failed);
        QCOMPARE(task(id).error, error);
        QCOMPARE(research().errorOf(Taxonomy), error);
        // A placement puts the earlier system into the history; a failed one leaves the history
        // empty.
        QCOMPARE(research().history(Taxonomy).size(), error.isEmpty() ? 1 : 0);
        QCOMPARE(research().unclassifiedPapers(), error.isEmpty() ? QStringList() : QStringList { u"p3"_s });
        if (error.isEmpty())
            QCOMPARE(categoriesByName(research().result(Taxonomy))[u"Dense"_s].value("paperIds"_L1).toArray(),
                (QJsonArray { "p1", "p3" }));
    }

    void answersInOtherShapes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<LoopbackHttpServer::Handler>("reply");
        QTest::addColumn<QString>("error"); // empty: stored
        QTest::addColumn<int>("requests");

        const QJsonObject dense = obj(R"({ "dimension": "method_route", "categories": [
            { "name": "Dense", "description": "Vectors.", "paperIds": ["p1"] } ] })");
        const QJsonObject long_ = obj(R"({ "dimension": "input_type", "categories": [
            { "name": "Long", "description": "Books.", "paperIds": ["p2"] } ] })");
        const QJsonObject both { { "dimensions", QJsonArray { dense, long_ } } };
        const QString bothText = QString::fromUtf8(QJsonDocument(both).toJson(QJsonDocument::Compact));
        // Copies the inputs into the handler, because the handler is called long after the
        // function with the rows has returned.
        const auto calls = [](const QList<QJsonObject> &inputs, bool cutOff = false) {
            return LoopbackHttpServer::Handler([=](const Request &r) {
                return ProjectAnalysisAnswers::toolCalls(r, u"emit_analysis"_s, inputs, cutOff);
            });
        };
        const auto text = [](const QString &answer) {
            return LoopbackHttpServer::Handler(
                [=](const Request &r) { return ProjectAnalysisAnswers::text(r, answer); });
        };
        // Lists can be joined, so two halves make one answer, the same as in the control row, and
        // a single request is enough.
        QTest::newRow("one dimension in each of two calls")
            << Taxonomy
            << calls({ QJsonObject { { "dimensions", QJsonArray { dense } } },
                   QJsonObject { { "dimensions", QJsonArray { long_ } } } })
            << QString() << 1;
        QTest::newRow("control: both in one call") << Taxonomy << calls({ both }) << QString() << 1;
        // The disclaimer is a single text, and two different ones cannot be joined. Rather than
        // choose one, the service asks a second time and then refuses.
        QTest::newRow("two calls whose disclaimers differ")
            << u"coverage"_s
            << calls({ obj(R"({ "wellCovered": [], "thin": [], "disclaimer": "Only this library." })"),
                   obj(R"({ "wellCovered": [], "thin": [], "disclaimer": "Not the field." })") })
            << u"The model's answer did not have the form that was asked for."_s << 2;
        QTest::newRow("JSON after prose with a brace")
            << Taxonomy << text(u"I sorted the papers {by method} as asked.\n"_s + bothText) << QString() << 1;
        // The example has a category list without entries and the answer after it has papers, so
        // the second block is the one to be stored.
        QTest::newRow("JSON after a fenced example")
            << Taxonomy
            << text(
                   u"The form is:\n```json\n{ \"dimensions\": [ { \"dimension\": \"metric\", \"categories\": [] } ] }\n"
                   "```\nHere is mine:\n```json\n"_s
                   + bothText + u"\n```"_s)
            << QString() << 1;
        // The limit is named at once, with no second attempt: the same question under the same
        // limit would be cut off again.
        QTest::newRow("a tool call cut off")
            << Taxonomy << calls({ both }, true)
            << u"The model's answer was cut off: it reached the limit of 8192 output tokens before it was complete. "
               "Raise “Max output tokens” in Settings → Interpretation, then run it again."_s
            << 1;
    }
    // The answer split over two calls of the tool, written as text after
    // prose or an example, or cut off at the output limit: stored whole,
    // refused whole, or named as cut off, never stored in part.
    void answersInOtherShapes()
    {
        QFETCH(QString, kind);
        QFETCH(LoopbackHttpServer::Handler, reply);
        QFETCH(QString, error);
        QFETCH(int, requests);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        m_handler = reply;
        research().generate(kind);
        const QString id = tasksOf(kind).first().id;
        QVERIFY(waitFor([&] { return !Tasks::isActive(task(id).state); }));
        QCOMPARE(task(id).error, error);
        QCOMPARE(research().errorOf(kind), error);
        QCOMPARE(m_model->requestCount(), requests);
        QCOMPARE(task(id).state, error.isEmpty() ? Tasks::State::Succeeded : Tasks::State::Failed);
        if (!error.isEmpty()) {
            QVERIFY(!research().has(kind));
            return;
        }
        // One expectation serves all the rows that succeed, since they carry the same two
        // categories in different wrappings.
        QCOMPARE(shapeOf(research().result(kind)), (QStringList { u"Dense: p1"_s, u"Long: p2"_s }));
    }

    // A paper she took out of its only category is not new: it is not
    // counted, not sent to be placed, and not put back.
    void takenOutPaperIsNotNew()
    {
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        research().assignPaper(u"p2"_s, A, false);
        // p2 is now in no category, yet it is not listed: she decided that, and it is not left
        // over from a new interpretation.
        QCOMPARE(research().unclassifiedPapers(), QStringList());
        research().classifyNewPapers();
        QCOMPARE(research().lastError(), u"Every interpreted paper is already placed."_s);

        // Control: a paper never placed is new, and goes where the model says.
        interpretPapers({ u"p4"_s });
        QCOMPARE(research().unclassifiedPapers(), QStringList { u"p4"_s });
        research().classifyNewPapers();
        // The first of the two announcements was her edit, the second is the placement.
        QVERIFY(waitFor([&] { return m_stored.size() == 2; }));
        QCOMPARE(ProjectAnalysisAnswers::paperIdsOf(m_model->lastRequest()), QStringList { u"p4"_s });
        // p4 was added to Dense, and p2 has not come back to it.
        QCOMPARE(shapeOf(research().result(Taxonomy)), (QStringList { u"Dense: p1 p4"_s, u"Sparse: p3"_s }));
        QCOMPARE(research().unclassifiedPapers(), QStringList());
    }

    void renamedCategoryIsMatchedByItsName_data()
    {
        QTest::addColumn<ServiceEdit>("edit");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("locked, then renamed") << ServiceEdit([](auto &r) {
            r.setCategoryLocked(A, true);
            r.renameCategory(A, u"Neural"_s);
        }) << u"Neural"_s << QStringList { u"Neural: p1 p2"_s, u"Sparse: p3"_s };
        QTest::newRow("her own, renamed") << ServiceEdit([](auto &r) {
            r.addCategory(u"method_route"_s, u"Hybrid"_s);
            // The id of a category she adds is made when it is added, so it is looked up by the
            // name before the rename.
            const QString hybrid = categoriesByName(r.result(Taxonomy))[u"Hybrid"_s].value("id"_L1).toString();
            r.renameCategory(hybrid, u"Neural"_s);
        }) << u"Neural"_s << QStringList { u"Neural: p1 p2"_s, u"Sparse: p3"_s };
        // This category was neither locked nor made by her, so the model is not told its new name
        // and goes on using the first one. Both ways have to lead to the same category.
        QTest::newRow("control: renamed, the first name answered")
            << ServiceEdit([](auto &r) { r.renameCategory(A, u"Neural"_s); }) << u"Dense"_s
            << QStringList { u"Neural: p1 p2"_s, u"Sparse: p3"_s };
    }
    // She renames a category she locked or made, and regenerates: the model,
    // sent its current name, answers that name, and it stays one category.
    void renamedCategoryIsMatchedByItsName()
    {
        QFETCH(ServiceEdit, edit);
        QFETCH(QString, answer);
        QFETCH(QStringList, categories);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        edit(research());
        m_answers.setResult(Taxonomy,
            QJsonObject { { "dimensions",
                QJsonArray { QJsonObject { { "dimension", "method_route" },
                    { "categories",
                        QJsonArray { QJsonObject { { "name", "Sparse" }, { "paperIds", QJsonArray { "p3" } } },
                            QJsonObject { { "name", answer }, { "paperIds", QJsonArray { "p1", "p2" } } } } } } } } });
        research().generate(Taxonomy);
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        // The categories are compared in sorted order. A category taken for a new one would appear
        // as an additional line.
        QCOMPARE(sorted(shapeOf(research().result(Taxonomy))), categories);
    }

    // She merged Dense away, then made a Dense of her own: what the model
    // sorts under Dense goes into hers, not nowhere.
    void handMadeCategoryTakesTheModelsPapers()
    {
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        // From here on papers the model sorts under Dense would go to Sparse, as
        // regenerationKeepsHerEdits() shows.
        research().mergeCategories(B, A);
        QCOMPARE(research().addCategory(u"method_route"_s, u"Dense"_s), QString());
        m_answers.setResult(Taxonomy, obj(CuratedAgain));
        research().generate(Taxonomy);
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        QCOMPARE(shapeOf(research().result(Taxonomy)), (QStringList { u"Dense: p1 p2"_s, u"Sparse: p3"_s }));
        const QJsonObject dense = categoriesByName(research().result(Taxonomy))[u"Dense"_s];
        // Her category remains hers; the model's papers were put into it, and it was not replaced
        // by one of the model's.
        QCOMPARE(dense.value("source"_L1).toString(), u"user"_s);
        QCOMPARE(research().unclassifiedPapers(), QStringList());
    }

    void renameWhileCategoriesRuns_data()
    {
        QTest::addColumn<bool>("handMade"); // her own category, else a locked one of the model's
        QTest::addColumn<QString>("when"); // when she renames it the second time
        for (const bool handMade : { false, true }) {
            const char *which = handMade ? "her own" : "locked";
            QTest::addRow("%s, renamed again while it runs", which) << handMade << u"running"_s;
            QTest::addRow("%s, renamed again while it is queued", which) << handMade << u"queued"_s;
            QTest::addRow("%s, control: not renamed again", which) << handMade << QString();
        }
    }
    // She renamed a category of hers, and renames it again while Categories
    // runs or waits: the answer, naming it as it was sent, lands in hers
    // under the name she gave it last, not in a second category beside it.
    void renameWhileCategoriesRuns()
    {
        QFETCH(bool, handMade);
        QFETCH(QString, when);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        // The edits go by this id, whichever of the two kinds of category the row uses.
        QString mine = A;
        if (handMade) {
            QCOMPARE(research().addCategory(u"method_route"_s, u"Hybrid"_s), QString());
            mine = categoriesByName(research().result(Taxonomy))[u"Hybrid"_s].value("id"_L1).toString();
        } else {
            research().setCategoryLocked(A, true);
        }
        // The first rename comes before the request, so "Neural" is the name the model is sent.
        research().renameCategory(mine, u"Neural"_s);
        const QString last = when.isEmpty() ? u"Neural"_s : u"Vectors"_s;
        // The model keeps the fixed categories under the names it was sent.
        m_handler = [&](const Request &r) {
            // The second rename comes after the request was written, so the reply below is made of
            // names that are already out of date.
            if (when == "running"_L1)
                research().renameCategory(mine, last);
            QJsonArray categories { QJsonObject { { "name", "Sparse" }, { "paperIds", QJsonArray { "p3" } } } };
            for (const QJsonValue &fixed : ProjectAnalysisAnswers::extraOf(r).value("categoriesTheReaderHasFixed"_L1).toArray())
                categories.append(QJsonObject { { "name", fixed.toObject().value("name"_L1) },
                    { "paperIds", QJsonArray { "p1", "p2" } } });
            return ProjectAnalysisAnswers::toolCall(r, u"emit_analysis"_s,
                QJsonObject { { "dimensions",
                    QJsonArray { QJsonObject { { "dimension", "method_route" }, { "categories", categories } } } } });
        };
        // For this row the task is held in the queue, so that the rename falls between the request
        // for the analysis and its start.
        const QString slot = when == "queued"_L1 ? occupyModelSlot() : QString();
        research().generate(Taxonomy);
        if (!slot.isEmpty()) {
            research().renameCategory(mine, last);
            m_tasks->finish(slot, true, QString());
        }
        QVERIFY(waitFor([&] { return m_stored.contains(Taxonomy) && m_tasks->activeCount() == 0; }));
        // The name sent is "Neural" in all the rows, also where she renamed the category while the
        // task was still queued: the fixed categories are those of the moment she asked.
        QCOMPARE(ProjectAnalysisAnswers::extraOf(m_model->lastRequest())
                     .value("categoriesTheReaderHasFixed"_L1)
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("name"_L1),
            QJsonValue(u"Neural"_s));
        QCOMPARE(sorted(shapeOf(research().result(Taxonomy))), sorted({ u"Sparse: p3"_s, last + u": p1 p2"_s }));
        // The same id shows that the answer was led back to her category, and not to a new one
        // that happens to bear the last name.
        QCOMPARE(categoriesByName(research().result(Taxonomy))[last].value("id"_L1).toString(), mine);
    }

    void renamedCategoryGoesWhileCategoriesRuns_data()
    {
        QTest::addColumn<ServiceEdit>("gone");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("deleted") << ServiceEdit([](auto &r) { r.removeCategory(A); })
                                 << QStringList { u"Sparse: p3"_s };
        QTest::newRow("merged into another") << ServiceEdit([](auto &r) { r.mergeCategories(B, A); })
                                             << QStringList { u"Sparse: p3 p1 p2"_s };
        // With no change the renamed category takes the papers under its new name, which shows
        // that the reply would reach it if it were still there.
        QTest::newRow("control: kept") << ServiceEdit([](auto &) {})
                                       << QStringList { u"Sparse: p3"_s, u"Neural: p1 p2"_s };
    }
    // She locked and renamed a category, and deletes it or merges it away
    // while Categories runs: the answer, naming it as it was sent, does not
    // bring it back; what it sorts there goes where she merged it.
    void renamedCategoryGoesWhileCategoriesRuns()
    {
        QFETCH(ServiceEdit, gone);
        QFETCH(QStringList, categories);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        research().setCategoryLocked(A, true);
        research().renameCategory(A, u"Neural"_s);
        m_handler = [&](const Request &r) {
            // The category goes after its name was sent, so the reply contains a name that no
            // category bears any longer.
            gone(research());
            return ProjectAnalysisAnswers::toolCall(r, u"emit_analysis"_s, obj(R"({ "dimensions": [
                { "dimension": "method_route", "categories": [ { "name": "Sparse", "paperIds": ["p3"] },
                { "name": "Neural", "paperIds": ["p1", "p2"] } ] } ] })"));
        };
        // The category that is gone does not make the run fail; the rest of the answer is stored.
        QCOMPARE(runToEnd(Taxonomy).state, Tasks::State::Succeeded);
        QCOMPARE(shapeOf(research().result(Taxonomy)), categories);
    }

    // Two categories of her own swap names while Categories waits: what the
    // model sorts under each name as it was sent goes to the category sent
    // under it.
    void swappedWhileCategoriesWaits()
    {
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        seedSystem(obj(Curated));
        QCOMPARE(research().addCategory(u"method_route"_s, u"Hybrid"_s), QString());
        QCOMPARE(research().addCategory(u"method_route"_s, u"Graph"_s), QString());
        const QString hybrid = categoriesByName(research().result(Taxonomy))[u"Hybrid"_s].value("id"_L1).toString();
        const QString graph = categoriesByName(research().result(Taxonomy))[u"Graph"_s].value("id"_L1).toString();
        m_answers.setResult(Taxonomy, obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
            { "name": "Dense", "paperIds": ["p1"] }, { "name": "Hybrid", "paperIds": ["p2"] },
            { "name": "Graph", "paperIds": ["p3"] } ] } ] })"));
        // Both categories are renamed while the task waits, after the names to be sent were fixed.
        const QString slot = occupyModelSlot();
        research().generate(Taxonomy);
        // The swap takes three steps by way of a spare name, because a name that another category
        // bears is refused.
        research().renameCategory(hybrid, u"Swap"_s);
        research().renameCategory(graph, u"Hybrid"_s);
        research().renameCategory(hybrid, u"Graph"_s);
        m_tasks->finish(slot, true, QString());
        QVERIFY(waitFor([&] { return m_stored.contains(Taxonomy) && m_tasks->activeCount() == 0; }));
        const auto byName = categoriesByName(research().result(Taxonomy));
        // p2 was sorted under "Hybrid" and belongs to the category that was sent as "Hybrid",
        // which is called "Graph" now. Matching by the present names would give each category the
        // papers of the other.
        QCOMPARE(byName[u"Graph"_s].value("id"_L1).toString(), hybrid);
        QCOMPARE(byName[u"Graph"_s].value("paperIds"_L1).toArray(), QJsonArray { u"p2"_s });
        QCOMPARE(byName[u"Hybrid"_s].value("id"_L1).toString(), graph);
        QCOMPARE(byName[u"Hybrid"_s].value("paperIds"_L1).toArray(), QJsonArray { u"p3"_s });
        QCOMPARE(sorted(shapeOf(research().result(Taxonomy))),
            sorted({ u"Dense: p1"_s, u"Graph: p2"_s, u"Hybrid: p3"_s }));
    }

    void editKeepsTheVersionsStamp_data()
    {
        QTest::addColumn<ServiceEdit>("edit");
        QTest::addColumn<bool>("restored"); // she put Bob's version back from the history first
        QTest::newRow("a rename") << ServiceEdit([](auto &r) { r.renameCategory(A, u"Neural"_s); }) << false;
        QTest::newRow("a lock") << ServiceEdit([](auto &r) { r.setCategoryLocked(B, true); }) << false;
        QTest::newRow("a rename of a restored version")
            << ServiceEdit([](auto &r) { r.renameCategory(A, u"Neural"_s); }) << true;
    }
    // Bob's category system, made over two papers; papers are interpreted
    // since, and she edits it. It stays Bob's, over two papers, out of date,
    // put back by whoever put it back, and says she edited it, when.
    void editKeepsTheVersionsStamp()
    {
        QFETCH(ServiceEdit, edit);
        QFETCH(bool, restored);
        interpretPapers({ u"p1"_s, u"p2"_s });
        const QString projectId = m_lib->projects->currentId();
        // Two hours back, so Bob's time cannot be mistaken for the time of one of her actions.
        const QString bobAt = QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODate);
        const QString bob = m_account->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        const QJsonObject bobData { { "kind", Taxonomy }, { "scopeHash", "" }, { "generatedBy", bob },
            { "generatedByEmail", "bob@example.org" }, { "model", "model-b" },
            { "inputHash", research().currentInputHash() }, { "paperCount", 2 }, { "codec", "zlib-b64" },
            { "payload", encodePayload(obj(Curated)) }, { "updatedAt", bobAt } };
        m_account->seedObjects(projectId,
            { QJsonObject { { "id", AnalysisIds::libraryAnalysisObjectId(projectId, Taxonomy, QString()) },
                { "type", "library_analysis" }, { "data", bobData }, { "updatedAt", bobAt } } },
            1, bob);
        // The sync makes Bob's version the current one before any of her actions.
        QVERIFY(m_lib->syncOnce());
        if (restored) {
            m_answers.setResult(Taxonomy, obj(CuratedAgain));
            // Her own run pushes Bob's version into the history, and the restore then brings it
            // back with a restore stamp. The rows without a restore edit the version as it came.
            QCOMPARE(runToEnd(Taxonomy).state, Tasks::State::Succeeded);
            QVERIFY(research().restoreVersion(Taxonomy, 0));
        }
        const QString restoredAt = research().restoredAtOf(Taxonomy);
        // The papers arrive after the version and before her edit, so an edit that renewed the
        // stamp would make the version look current.
        interpretPapers({ u"p3"_s, u"p4"_s });
        QCOMPARE(research().staleCause(Taxonomy), u"papers"_s);
        // The version has not been edited yet; a restore does not count as an edit.
        QCOMPARE(research().editedByOf(Taxonomy), QString());

        // Her edit, then another: the second is of the same version.
        const QList<ServiceEdit> edits { edit, [](auto &r) { r.renameCategory(B, u"Lexical"_s); } };
        for (int times = 0; times < 2; ++times) {
            edits.at(times)(research());
            QCOMPARE(research().authorOf(Taxonomy), u"bob@example.org"_s);
            QCOMPARE(research().updatedAtOf(Taxonomy), bobAt);
            QCOMPARE(research().paperCountOf(Taxonomy), 2);
            // The model named is the one Bob used, not the one in her settings.
            QCOMPARE(store().libraryAnalysis(Taxonomy, QString()).model, u"model-b"_s);
            QCOMPARE(research().staleCause(Taxonomy), u"papers"_s);
            QCOMPARE(research().restoredByOf(Taxonomy), restored ? u"ann@example.org"_s : QString());
            // The time of the restore is compared with the one read before the edit, or is empty
            // in both cases.
            QCOMPARE(research().restoredAtOf(Taxonomy), restoredAt);
            QCOMPARE(research().editedByOf(Taxonomy), u"ann@example.org"_s);
            QVERIFY(research().editedAtOf(Taxonomy) > bobAt);
            // Every edit is a version of its own to go back to.
            QCOMPARE(research().history(Taxonomy).size(), (restored ? 2 : 0) + times + 1);
        }
        AnalysisExporter exporter(&store(), m_lib->projects.get(), m_lib->profile.get(), &research());
        const QString markdown = exporter.projectMarkdown();
        // The report has to agree with the service: Bob as the author, two papers, and her edit on
        // a line of its own.
        QVERIFY2(markdown.contains(u"_Generated by bob@example.org over 2 papers, %1_\n\n"_s.arg(bobAt)),
            qPrintable(markdown));
        QVERIFY2(markdown.contains(u"_Edited by ann@example.org, %1_\n\n"_s.arg(research().editedAtOf(Taxonomy))),
            qPrintable(markdown));

        // Regenerated, then her edited version put back: still Bob's, over
        // two papers, edited by her when she edited it, put back by her.
        const QString editedAt = research().editedAtOf(Taxonomy);
        m_answers.setResult(Taxonomy, obj(CuratedAgain));
        QCOMPARE(runToEnd(Taxonomy).state, Tasks::State::Succeeded);
        // A new run is a new version, so the mark of the edit is gone with the version it belonged
        // to.
        QCOMPARE(research().editedByOf(Taxonomy), QString());
        // Her edited version was the current one when the run ended, so it is entry 0.
        QVERIFY(research().restoreVersion(Taxonomy, 0));
        QCOMPARE(research().authorOf(Taxonomy), u"bob@example.org"_s);
        QCOMPARE(research().updatedAtOf(Taxonomy), bobAt);
        QCOMPARE(research().paperCountOf(Taxonomy), 2);
        QCOMPARE(research().editedByOf(Taxonomy), u"ann@example.org"_s);
        // The time of the edit is the one from before. The restore that follows has its own time,
        // which may fall in the same second.
        QCOMPARE(research().editedAtOf(Taxonomy), editedAt);
        QCOMPARE(research().restoredByOf(Taxonomy), u"ann@example.org"_s);
        QVERIFY(research().restoredAtOf(Taxonomy) >= editedAt);
    }

    void herEditsKeepTheModelsVersions_data()
    {
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("entries"); // under "Earlier versions" after them
        // The current state is not in the history. With no edit there is the first version alone;
        // with three, both versions of the model and two edited states, so four; with six, five
        // edited states are cut to the newest three, which makes five.
        QTest::newRow("control: no edit") << 0 << 1;
        QTest::newRow("control: two edits") << 2 << 3;
        QTest::newRow("three edits") << 3 << 4;
        QTest::newRow("six edits") << 6 << 5;
    }
    // Categories the model made an hour ago, made again now; she edits the
    // new version (renames, a lock, a paper taken out and put back). Both
    // versions the model made stay under "Earlier versions", each as it was
    // made, and the first comes back whole; only her oldest edited states go.
    void herEditsKeepTheModelsVersions()
    {
        QFETCH(int, edits);
        QFETCH(int, entries);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s });
        const QString projectId = m_lib->projects->currentId();
        // An hour earlier than the second version, so the two can be told apart by their times.
        const QString firstAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
        const QJsonObject firstData { { "kind", Taxonomy }, { "scopeHash", "" },
            { "generatedBy", m_lib->auth->userId() }, { "generatedByEmail", "ann@example.org" }, { "model", "model-x" },
            { "inputHash", research().currentInputHash() }, { "paperCount", 3 }, { "codec", "zlib-b64" },
            { "payload", encodePayload(obj(Curated)) }, { "updatedAt", firstAt } };
        m_account->seedObjects(projectId,
            { QJsonObject { { "id", AnalysisIds::libraryAnalysisObjectId(projectId, Taxonomy, QString()) },
                { "type", "library_analysis" }, { "data", firstData }, { "updatedAt", firstAt } } },
            1, m_lib->auth->userId());
        QVERIFY(m_lib->syncOnce());
        const QJsonObject first = QJsonObject::fromVariantMap(research().result(Taxonomy));
        // Shows that the synced version is read back exactly as it was made, which the comparison
        // after the restore relies on.
        QCOMPARE(first, obj(Curated));
        m_answers.setResult(Taxonomy, obj(CuratedAgain));
        QCOMPARE(runToEnd(Taxonomy).state, Tasks::State::Succeeded);
        const QJsonObject second = QJsonObject::fromVariantMap(research().result(Taxonomy));

        // Every step changes something, so each is stored once. The third takes p1 out and the
        // fifth puts it back, which leaves a trace although the category then has both papers
        // again.
        const QList<ServiceEdit> steps { [](auto &r) { r.renameCategory(A, u"Dense 1"_s); },
            [](auto &r) { r.setCategoryLocked(B, true); }, [](auto &r) { r.assignPaper(u"p1"_s, A, false); },
            [](auto &r) { r.renameCategory(A, u"Dense 2"_s); }, [](auto &r) { r.assignPaper(u"p1"_s, A, true); },
            [](auto &r) { r.setCategoryLocked(B, false); } };
        m_stored.clear();
        for (int i = 0; i < edits; ++i)
            steps.at(i)(research());
        QCOMPARE(m_stored, QStringList(edits, Taxonomy));
        QCOMPARE(research().history(Taxonomy).size(), entries);
        // Finds a version by its whole content, so a version that was changed in the history would
        // not be found. -1 means that it is not there.
        const auto indexOf = [&](const QJsonObject &version) {
            for (int i = 0; i < entries; ++i) {
                if (store().libraryVersion(Taxonomy, QString(), i) == version)
                    return i;
            }
            return -1;
        };
        // The model's versions stay at the end, the second just before the first. Without an edit
        // the second is the current one and so not in the history.
        QCOMPARE(indexOf(second), edits > 0 ? entries - 2 : -1);
        QCOMPARE(indexOf(first), entries - 1);
        QVERIFY(research().restoreVersion(Taxonomy, entries - 1));
        QCOMPARE(QJsonObject::fromVariantMap(research().result(Taxonomy)), first);
        // The restored version shows the time it was made and not the time of the restore.
        QCOMPARE(research().updatedAtOf(Taxonomy), firstAt);
    }

    void placingOffersEveryCategory_data()
    {
        QTest::addColumn<ServiceEdit>("touch");
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("her own category added, empty")
            << ServiceEdit([](auto &r) { r.addCategory(u"method_route"_s, u"Hybrid"_s); })
            << QStringList { u"Dense: p1 p2 p4"_s, u"Sparse: p3"_s, u"Hybrid: "_s };
        QTest::newRow("one category renamed") << ServiceEdit([](auto &r) { r.renameCategory(B, u"Lexical"_s); })
                                              << QStringList { u"Dense: p1 p2 p4"_s, u"Lexical: p3"_s };
        QTest::newRow("control: untouched")
            << ServiceEdit([](auto &) {}) << QStringList { u"Dense: p1 p2 p4"_s, u"Sparse: p3"_s };
    }
    // Once she touched one category, a new paper is still offered every
    // category of the system, hers marked as hers; the stand-in places it
    // into the first offered.
    void placingOffersEveryCategory()
    {
        QFETCH(ServiceEdit, touch);
        QFETCH(QStringList, categories);
        interpretPapers({ u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s });
        seedSystem(obj(Curated));
        // Leaves no category marked as confirmed by her, so the edit of the row is the only mark
        // in the system.
        research().setCategoryConfirmed(A, false);
        touch(research());
        research().classifyNewPapers();
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0 && !tasksOf(u"classify"_s).isEmpty(); }));
        QCOMPARE(tasksOf(u"classify"_s).first().state, Tasks::State::Succeeded);
        QCOMPARE(shapeOf(research().result(Taxonomy)), categories);
        QStringList offered;
        // The list is read from the request itself, in the order in which it was offered, since
        // the result alone would not show a category that was withheld.
        for (const QJsonValue &c : ProjectAnalysisAnswers::extraOf(m_model->lastRequest())
                                       .value("existingCategories"_L1)
                                       .toArray())
            offered << c.toObject().value("name"_L1).toString()
                    + (c.toObject().value("fixedByTheReader"_L1).toBool() ? u" (hers)"_s : QString());
        QStringList expected;
        for (const QString &category : categories) {
            const QString name = category.section(u':', 0, 0);
            // Only the category she added counts as hers here. A renamed one is offered under its
            // new name and without the mark.
            expected << (name == "Hybrid"_L1 ? name + u" (hers)"_s : name);
        }
        QCOMPARE(offered, expected);
    }

    // The name a category was renamed from is free for a new one; the name
    // it bears now is not.
    void nameRenamedFromIsFree()
    {
        interpretPapers({ u"p1"_s, u"p2"_s });
        seedSystem(obj(Curated));
        research().renameCategory(A, u"Neural"_s);
        QCOMPARE(research().addCategory(u"method_route"_s, u"Neural"_s),
            u"There is already a category named “Neural” here. Pick another name."_s);
        // The rename has released the name, so a category of her own may take it, although the
        // model's category is still known by it when an answer is matched.
        QCOMPARE(research().addCategory(u"method_route"_s, u"Dense"_s), QString());
        QCOMPARE(research().splitCategory(B, u"Neural"_s, { u"p3"_s }),
            u"There is already a category named “Neural” here. Pick another name."_s);
        // The new category is empty and comes last; the refused names have left nothing behind.
        QCOMPARE(shapeOf(research().result(Taxonomy)), (QStringList { u"Neural: p1 p2"_s, u"Sparse: p3"_s, u"Dense: "_s }));
    }

    void failureIsSaidAfterARestart_data()
    {
        QTest::addColumn<QString>("then"); // what follows the restart
        QTest::newRow("nothing") << QString();
        QTest::newRow("she dismisses it") << u"dismiss"_s;
        QTest::newRow("a later run succeeds") << u"succeed"_s;
    }
    // A failed run is said on its tab after the program starts again, in its
    // project and for its reader only, until a later run of the kind
    // succeeds or she dismisses it; the tab keeps its earlier result.
    void failureIsSaidAfterARestart()
    {
        QFETCH(QString, then);
        interpretPapers({ u"p1"_s, u"p2"_s });
        // This run succeeds, so there is an earlier result that the failure after it must leave
        // alone.
        QCOMPARE(runToEnd(Map).state, Tasks::State::Succeeded);
        const QString madeAt = research().updatedAtOf(Map);
        m_answers.setResult(Map, obj(R"({ "questions": [ { "question": "Q?", "routes": [
            { "route": "R", "paperIds": ["p9"] } ] } ] })"));
        QCOMPARE(runToEnd(Map).state, Tasks::State::Failed);
        const QString error = u"The answer names 1 paper(s), none of them in this project, so nothing was stored."_s;
        QCOMPARE(research().errorOf(Map), error);

        // Only the service is made anew. The error it shows afterwards can therefore not come from
        // its own memory.
        const auto restart = [this] {
            m_research.reset();
            startService();
        };
        restart();
        QCOMPARE(research().errorOf(Map), error);
        QCOMPARE(research().failedKinds(), QStringList { Map });
        // The result is still the one of the first run, so the tab shows it together with the
        // failure.
        QCOMPARE(research().updatedAtOf(Map), madeAt);
        if (then == "dismiss"_L1)
            research().dismissError(Map);
        if (then == "succeed"_L1) {
            // Goes back to the usual reply for this kind, which names papers of the project.
            m_answers.clearResult(Map);
            QCOMPARE(runToEnd(Map).state, Tasks::State::Succeeded);
        }
        // The second restart shows whether the dismissal or the success was written down. Without
        // that the failure would come back.
        restart();
        QCOMPARE(research().errorOf(Map), then.isEmpty() ? error : QString());
        QCOMPARE(research().failedKinds(), then.isEmpty() ? QStringList { Map } : QStringList());

        // Not in another project of hers.
        const QString first = m_lib->projects->currentId();
        QVERIFY(!createProject(u"Another"_s).isEmpty());
        QCOMPARE(research().errorOf(Map), QString());
        QCOMPARE(research().failedKinds(), QStringList());
        // Back in its project the failure is shown again, so the other project had only hidden it.
        m_lib->projects->selectProject(first);
        QVERIFY(waitFor([&] { return m_lib->projects->currentId() == first; }));
        QCOMPARE(research().errorOf(Map), then.isEmpty() ? error : QString());
        // Nor once she signed out.
        m_lib->auth->logout();
        QCOMPARE(research().errorOf(Map), QString());
        QCOMPARE(research().failedKinds(), QStringList());
        // Nor to another reader of this machine; to her again once she is back.
        QVERIFY(m_lib->signIn(*m_browser, u"bob@example.org"_s));
        QCOMPARE(research().failedKinds(), QStringList());
        m_lib->auth->logout();
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
        m_lib->projects->selectProject(first);
        QVERIFY(waitFor([&] { return m_lib->projects->currentId() == first; }));
        // Her failure has outlasted the visit of the other reader. After a dismissal or a success
        // it stays gone.
        QCOMPARE(research().errorOf(Map), then.isEmpty() ? error : QString());
    }

    // A run of hers failed; her other machine's result of the kind arrives
    // by sync. Made after the failure, it takes the failure's word off the
    // tab, for good; a version made before the failure leaves the word.
    void aNewerResultTakesTheFailuresWordAway_data()
    {
        QTest::addColumn<int>("madeSecs"); // when the result that arrives was made, from now
        QTest::newRow("a result made after the failure") << 60;
        QTest::newRow("a version made before the failure") << -7200;
    }

    void aNewerResultTakesTheFailuresWordAway()
    {
        QFETCH(int, madeSecs);
        const bool newer = madeSecs > 0;
        interpretPapers({ u"p1"_s, u"p2"_s });
        m_answers.setResult(Map, obj(R"({ "questions": [ { "question": "Q?", "routes": [
            { "route": "R", "paperIds": ["p9"] } ] } ] })"));
        // The reply names a paper that the project lacks, which gives a failure at a known moment:
        // now.
        QCOMPARE(runToEnd(Map).state, Tasks::State::Failed);
        const QString error = research().errorOf(Map);
        QVERIFY(!error.isEmpty());
        QCOMPARE(research().failedKinds(), QStringList { Map });

        const QString projectId = m_lib->projects->currentId();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The object's own time is an hour ago in both rows, before the failure. In the first row
        // only the time inside the result is later, so that time has to decide whether the failure
        // is out of date.
        const QString at = now.addSecs(-3600).toString(Qt::ISODate);
        QJsonObject made = obj(R"({ "questions": [ { "question": "Q?", "routes": [
            { "route": "R", "paperIds": ["p1", "p2"] } ] } ] })");
        // A minute ahead or two hours back, so neither row can fall into the same second as the
        // failure.
        made.insert("generatedAt"_L1, now.addSecs(madeSecs).toString(Qt::ISODate));
        const QString ann = m_lib->auth->userId();
        const QJsonObject data { { "kind", Map }, { "scopeHash", "" }, { "generatedBy", ann },
            { "generatedByEmail", "ann@example.org" }, { "model", "model-x" },
            { "inputHash", research().currentInputHash() }, { "paperCount", 2 }, { "codec", "zlib-b64" },
            { "payload", encodePayload(made) }, { "updatedAt", at } };
        m_account->seedObjects(projectId,
            { QJsonObject { { "id", AnalysisIds::libraryAnalysisObjectId(projectId, Map, QString()) },
                { "type", "library_analysis" }, { "data", data }, { "updatedAt", at } } },
            1, ann);
        QVERIFY(m_lib->syncOnce());
        // The result is accepted in both rows; the only question is whether the failure is still
        // said beside it.
        QVERIFY(research().has(Map));
        QCOMPARE(research().errorOf(Map), newer ? QString() : error);
        QCOMPARE(research().failedKinds(), newer ? QStringList() : QStringList { Map });
        // Gone from what the next start reads, not only hidden.
        QFile kept(LastRunWords::filePath());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Searches the file for the text of the error, so a failure that was hidden in the service
        // but kept in the file would be found.
        QCOMPARE(kept.readAll().contains(error.toUtf8()), !newer);

        m_research.reset();
        startService();
        // A fresh service reads the file again and must come to the same answer.
        QCOMPARE(research().errorOf(Map), newer ? QString() : error);
        QCOMPARE(research().failedKinds(), newer ? QStringList() : QStringList { Map });
    }

    // The report over a generated project: the sections the stored answers
    // make, with each member's edit to the taxonomy kept.
    void reportOfAGeneratedProject()
    {
        const QJsonObject fixture = QJsonDocument::fromJson(readData(u"export-project.json"_s)).object();
        // The papers come with the full results of the fixture and not with the short ones of
        // quickResult(), because the report prints their content.
        for (const QJsonValue &v : fixture.value("papers"_L1).toArray()) {
            const QJsonObject paper = v.toObject();
            interpret(paper.value("paperId"_L1).toString(), paper.value("title"_L1).toString(),
                paper.value("result"_L1).toObject());
        }
        QVERIFY(m_lib->profile->save(QVariantMap { { u"goal"_s, u"Cheaper retrieval"_s },
            { u"questions"_s, u"Does chunking matter?\nWhich index wins?"_s } }));
        const QJsonObject analyses = fixture.value("analyses"_L1).toObject();
        // The stored categories are in place before the run, so the edits they contain have to
        // survive the regeneration and appear in the report.
        seedSystem(analyses.value(Taxonomy).toObject().value("result"_L1).toObject());
        // The loop gives all the kinds their answers from the fixture. The one for the categories
        // is replaced after it, so the order of the two steps matters.
        for (auto it = analyses.constBegin(); it != analyses.constEnd(); ++it)
            m_answers.setResult(it.key(), it.value().toObject().value("result"_L1).toObject());
        // The model names the stored "Dense retrieval" by the name it was made under.
        m_answers.setResult(Taxonomy, obj(R"({ "dimensions": [ { "dimension": "method_route", "categories": [
            { "name": "Dense", "description": "Learned embeddings.", "paperIds": ["p1", "p3"] } ] } ],
            "ambiguous": [ { "paperId": "p2", "note": "Both dense and sparse." } ] })"));

        research().generateAll();
        // Waits for the tasks to end and not for a number of results, as one of the seven is going
        // to fail.
        QVERIFY(waitFor([&] { return m_tasks->activeCount() == 0; }));
        // The empty answer for "opportunities" is no result.
        QCOMPARE(m_stored.size(), 6);
        QCOMPARE(tasksOf(u"opportunities"_s).first().state, Tasks::State::Failed);

        AnalysisExporter exporter(&store(), m_lib->projects.get(), m_lib->profile.get(), &research());
        const QString markdown = exporter.projectMarkdown();
        // The count and the time are taken from the service, so the report has to show the same
        // stamp as the pane.
        const QString footer = u"_Generated by ann@example.org over 3 papers, %1_"_s.arg(research().updatedAtOf(Map));
        QVERIFY2(markdown.contains(footer), qPrintable(markdown));

        // Who made each version and when differ from the golden file; the
        // order of the paper list follows the store's.
        static const QRegularExpression footers(u"^_Generated by .*_\\n\\n"_s, QRegularExpression::MultilineOption);
        // Removes the stamps, then keeps the text before the list of papers as one piece and sorts
        // the lines after the heading. The sections have to match exactly, while the papers may
        // stand in another order.
        auto comparable = [](QString text) {
            text.remove(footers);
            const qsizetype papers = text.indexOf(u"## The papers\n\n"_s);
            QStringList list = text.mid(papers).split(u'\n');
            list.sort();
            return QStringList { text.left(papers) } + list;
        };
        // The golden text goes through the same steps, so its own stamps and its order of papers
        // do not matter.
        const QString golden = QString::fromUtf8(readData(u"export-project.md"_s));
        QCOMPARE(comparable(markdown), comparable(golden));
    }
};

QTEST_GUILESS_MAIN(TestLibraryAnalysisService)
#include "tst_libraryanalysisservice.moc"
