#include "signedinlibrary.h"

#include "analysis/analysislistmodel.h"
#include "analysis/analysisvocabulary.h"
#include "library/librarymodel.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Level and code sit one object deeper than the one-liner, as "relevance.level" and "advice.code".
// Passing {} as the one-liner stores an empty text, not a missing key.
QJsonObject quick(const QString &oneLiner, const QString &level, const QString &code)
{
    return QJsonObject { { "oneLiner", oneLiner }, { "relevance", QJsonObject { { "level", level } } },
        { "advice", QJsonObject { { "code", code } } } };
}

// `modules` must not exceed the number of ids in the vocabulary, since ids.at(i) has no value to
// give past the end. The tests pass 9 for a paper read in full, so 9 has to be the length of that
// list; a module added to the vocabulary would turn alpha into a partly read paper and upset the
// expected counts.
QJsonObject closeReading(int modules)
{
    QJsonObject all;
    const QStringList ids = AnalysisVocabulary::deepModuleIds();
    for (int i = 0; i < modules; ++i)
        all.insert(ids.at(i), QJsonObject { { "summary", "s" } });
    return QJsonObject { { "modules", all } };
}

// One project of seven papers whose items and interpretations cover every
// state a row can be in:
//   alpha   own quick "ok" (high, read in full), close read in full, starred
//   beta    own quick "insufficient" (unclear, needs a human)
//   gamma   own quick "failed"
//   delta   another member's quick (medium, background), 2 modules, starred
//   eps     nothing stored, set aside
//   nofile  no paper id, empty title
//   eta     nothing stored, starred
// and one quick interpretation ("pz", failed) of a paper with no item.
struct Fixture
{
    // Items, and delta's interpretations, go in through receive() as copies from the server
    // written by bob; the other interpretations go through the store's own save, which makes them
    // the reader's. Needs a signed-in library with a current project, because both ways file
    // things under that project. The caller reloads the model afterwards.
    explicit Fixture(SignedInLibrary &lib)
        : lib(&lib)
    {
        item(u"alpha"_s, { { "title", "Alpha" }, { "paperId", "pa" }, { "toRead", true } });
        item(u"beta"_s, { { "title", "Beta" }, { "paperId", "pb" } });
        item(u"gamma"_s, { { "title", "Gamma" }, { "paperId", "pc" } });
        // The 3 among the creators is deliberately not a text: it reads as an empty name, so the
        // row is expected to show "Ann Lee, , Bo Chen".
        item(u"delta"_s,
            { { "title", "Delta" }, { "paperId", "pd" }, { "toRead", true }, { "year", 2021 },
                { "creators", QJsonArray { "Ann Lee", 3, "Bo Chen" } }, { "publication", "NeurIPS" },
                { "localPath", "/papers/delta.pdf" } });
        // The year comes in several JSON types across the fixture: a whole number for delta, the
        // text "2021a" here, the fraction 2021.5 for nofile and a boolean for eta. The row tests
        // state what each one shows as.
        item(u"eps"_s, { { "title", "Epsilon" }, { "paperId", "pe" }, { "excluded", true }, { "year", "2021a" } });
        item(u"nofile"_s, { { "title", "" }, { "year", 2021.5 } });
        item(u"eta"_s, { { "title", "Eta" }, { "paperId", "pg" }, { "toRead", true }, { "year", true } });

        // The chain stops at the first save that fails and leaves `ok` false, which makes
        // populate() fail. The receive calls report nothing, so `ok` does not speak for them.
        AnalysisStore &s = *lib.store;
        ok = s.saveInterpretation(u"pa"_s, u"quick"_s, quick(u"Sleep helps recall."_s, u"high"_s, u"read_full"_s),
                 u"m"_s, u"h"_s, u"ok"_s, {}, u"Alpha"_s)
            && s.saveInterpretation(u"pa"_s, u"deep"_s, closeReading(9), u"m"_s, u"h"_s, u"ok"_s, {}, u"Alpha"_s)
            && s.saveInterpretation(u"pb"_s, u"quick"_s, quick({}, u"unclear"_s, u"insufficient"_s), u"m"_s, u"h"_s,
                u"insufficient"_s, {}, u"Beta"_s)
            && s.saveInterpretation(u"pc"_s, u"quick"_s, QJsonObject { { "meta", QJsonObject() } }, u"m"_s, u"h"_s,
                u"failed"_s, u"timeout"_s, u"Gamma"_s)
            && s.saveInterpretation(
                u"pz"_s, u"quick"_s, quick({}, u"low"_s, u"background"_s), u"m"_s, u"h"_s, u"failed"_s, {}, u"Zeta"_s);
        // The writer "bob" is not the signed-in reader, so delta's row has to come out with
        // MineRole false and bob's e-mail.
        lib.receiveInterpretation(u"pd"_s, u"quick"_s, u"bob"_s,
            quick(u"Naps are enough."_s, u"medium"_s, u"background"_s), u"2026-12-01T10:00:00Z"_s);
        lib.receiveInterpretation(u"pd"_s, u"deep"_s, u"bob"_s, closeReading(2), u"2026-12-01T10:00:00Z"_s);
    }

    void item(const QString &id, const QJsonObject &data) { lib->receive(id, u"item"_s, data, u"bob"_s); }

    SignedInLibrary *lib;
    bool ok = false;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Gives -1 for an item that the filters hide or the model lacks. role() then asks with an invalid
// index, so a test that expects a value has to make sure first that its filters show the row.
int visibleRowOf(const AnalysisListModel &model, const QString &itemId)
{
    return static_cast<int>(model.visibleItemIds().indexOf(itemId));
}

// The counts the pane shows, named, so that a difference says which.
QStringList countsShown(const AnalysisListModel &m)
{
    // The labels and their order must match those of CountsOracle::counted(), since the two lists
    // are compared entry by entry.
    return { u"papers %1"_s.arg(m.totalPapers()), u"interpreted %1"_s.arg(m.interpretedCount()),
        u"not read %1"_s.arg(m.pendingCount()), u"not read with a file %1"_s.arg(m.pendingWithFileCount()),
        u"failed %1"_s.arg(m.failedCount()), u"set aside %1"_s.arg(m.excludedCount()),
        u"starred %1"_s.arg(m.toReadCount()), u"close-read %1"_s.arg(m.deepDoneCount()),
        u"starred to close-read %1"_s.arg(m.deepPendingCount()) };
}

// The same counts made the plain way: every live item in the library file,
// taken with what the test stored of the papers' interpretations and the
// marks it gave a run's items.
struct CountsOracle
{
    QHash<QString, QString> quickStatus; // paper id -> "ok", "insufficient" or "failed"
    QHash<QString, int> deepModules; // paper id -> close-reading modules stored
    QHash<QString, QString> marks; // item id -> a run's live state

    // Items are read from the file at each call, so edits, removals and flags need no bookkeeping
    // in the test. The three hashes are not: whoever stores an interpretation or sets a mark must
    // enter it there too, or the expected counts fall behind.
    QStringList counted(const LibraryDb &db, const QString &projectId) const
    {
        const int allModules = static_cast<int>(AnalysisVocabulary::deepModuleIds().size());
        int papers = 0, interpreted = 0, pending = 0, pendingWithFile = 0, failed = 0, aside = 0, starred = 0,
            closeRead = 0, toCloseRead = 0;
        for (const SyncObject &item : db.objectsOfType(projectId, u"item"_s, false)) {
            const QString paper = item.data.value("paperId").toString();
            // Having a file means having a paper id here; the local path plays no part. Eta has no
            // path and still counts as a paper with a file, while nofile, without an id, does not.
            const bool hasFile = !paper.isEmpty();
            const bool isAside = item.data.value("excluded").toBool();
            const bool isStarred = item.data.value("toRead").toBool();
            const QString status = hasFile ? quickStatus.value(paper) : QString();
            // A stored "ok" becomes "done", "insufficient" and "failed" stand as they are, and a
            // paper without a record is "none".
            QString state = status.isEmpty() ? u"none"_s : status == u"ok"_s ? u"done"_s : status;
            // Among the marks only "failed" changes what is counted, and it wins over a stored
            // "ok". "queued" and "running" fall through, so the paper goes on counting as what it
            // was before the run.
            if (marks.value(item.id) == u"failed"_s)
                state = u"failed"_s;
            const int modules = hasFile ? deepModules.value(paper) : 0;
            ++papers;
            // Each condition adds 0 or 1. Interpreted, failed, starred and close-read papers count
            // even when set aside; the two unread counts and the starred papers left to close-read
            // leave those out.
            interpreted += state == u"done"_s || state == u"insufficient"_s;
            pending += !isAside && state == u"none"_s;
            pendingWithFile += !isAside && hasFile && state == u"none"_s;
            failed += state == u"failed"_s;
            aside += isAside;
            starred += isStarred;
            closeRead += modules >= allModules;
            // This looks at the stored status and not at `state`, so a run's failed mark does not
            // take a paper out. In the fixture alpha, delta and eta are starred; alpha has all its
            // modules, which leaves delta (2 modules) and eta (none), a count of 2.
            toCloseRead += isStarred && !isAside && hasFile && status != u"insufficient"_s && modules < allModules;
        }
        return { u"papers %1"_s.arg(papers), u"interpreted %1"_s.arg(interpreted), u"not read %1"_s.arg(pending),
            u"not read with a file %1"_s.arg(pendingWithFile), u"failed %1"_s.arg(failed), u"set aside %1"_s.arg(aside),
            u"starred %1"_s.arg(starred), u"close-read %1"_s.arg(closeRead),
            u"starred to close-read %1"_s.arg(toCloseRead) };
    }
};

} // namespace

// Each test gets a new stage from init() and builds on it what it needs, mostly through
// populate(); a few make a model of their own on the stack. The members stand in order of
// dependence, each built on those above it, and cleanup() releases them from the last to the
// first.
class TestAnalysisListModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccountStage> m_stage;
    std::unique_ptr<SignedInLibrary> m_lib;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<AnalysisListModel> m_model;
    // Watches the model's signals and checks its structure as rows change, so a wrong insertion or
    // removal can fail a test that never looks for it.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // The model over the seven-paper project, freshly reloaded.
    bool populate()
    {
        // Reports failure by its result, because a QVERIFY in a helper would leave only the helper
        // and let the test run on. Callers therefore wrap it in QVERIFY themselves.
        m_lib = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dbPath());
        if (!m_lib->signIn(*m_stage->browser, u"ann@example.org"_s) || !m_lib->createProject(u"Sleep"_s))
            return false;
        m_library = std::make_unique<LibraryModel>(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        m_model = std::make_unique<AnalysisListModel>(
            m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_lib->store.get());
        // Attached while the model is still empty, so that the tester also sees the seven papers
        // come in with the reload.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The fixture object goes away at the end of this function, but what it wrote stays in the
        // library file. It writes past the model, hence the explicit reload, after which the
        // papers are expected at once and without waiting.
        Fixture fixture(*m_lib);
        m_model->reload();
        return fixture.ok && m_model->totalPapers() == 7;
    }

    // Finds the row anew at each call, since filters and store changes move rows between two
    // questions about the same item.
    QVariant role(const QString &itemId, int role) const
    {
        return m_model->data(m_model->index(visibleRowOf(*m_model, itemId)), role);
    }

private Q_SLOTS:
    // Points QStandardPaths at its test locations before any service is built, which keeps the
    // user's own data folders out of the runs.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Runs before each data row as well as before each plain test, so no row inherits files,
        // session or server state from the one before. If the check below fails, Qt Test skips the
        // test function.
        m_stage = std::make_unique<AccountStage>();
        QVERIFY(m_stage->start());
    }
    void cleanup()
    {
        // The tester and the model hold plain pointers to the objects beneath them, so they go
        // first and the stage, with the server the library talks to, goes last. A member that a
        // test never filled is null, and resetting it does nothing.
        m_tester.reset();
        m_model.reset();
        m_library.reset();
        m_lib.reset();
        m_stage.reset();
    }

    void withoutProjectEverythingIsEmpty()
    {
        m_lib = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dbPath());
        // Signing in alone gives no current project, which is the state under test: the model must
        // cope with an empty project id from its construction on.
        QVERIFY(m_lib->signIn(*m_stage->browser, u"ann@example.org"_s));
        QVERIFY(m_lib->projects->currentId().isEmpty());
        m_library = std::make_unique<LibraryModel>(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        AnalysisListModel model(m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_lib->store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        const int counts[]
            = { model.count(), model.totalPapers(), model.interpretedCount(), model.pendingCount(), model.failedCount(),
                  model.excludedCount(), model.toReadCount(), model.deepDoneCount(), model.deepPendingCount() };
        for (int c : counts)
            QCOMPARE(c, 0);
        QVERIFY(model.pendingItemIds().isEmpty());
        QCOMPARE(model.stateForPaper(u"pa"_s), u"none"_s);
    }

    void rowsCarryItemFieldsAndInterpretations_data()
    {
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QVariantMap>("expected");
        using R = AnalysisListModel;
        // QVariantMap takes only text keys, so each role number is stored as text and turned back
        // with toInt() where the values are compared.
        auto row = [](std::initializer_list<std::pair<int, QVariant>> values) {
            QVariantMap m;
            for (const auto &[r, v] : values)
                m.insert(QString::number(r), v);
            return m;
        };
        // Alpha's item has neither year nor creators, so this row also fixes that missing fields
        // read as empty text.
        QTest::newRow("own, read in full, close-read")
            << u"alpha"_s
            << row({ { R::PaperIdRole, u"pa"_s }, { R::TitleRole, u"Alpha"_s }, { R::AnalysisStateRole, u"done"_s },
                   { R::OneLinerRole, u"Sleep helps recall."_s }, { R::RelevanceRole, u"high"_s },
                   { R::AdviceRole, u"read_full"_s }, { R::AuthorEmailRole, u"ann@example.org"_s },
                   { R::MineRole, true }, { R::ToReadRole, true }, { R::DeepStateRole, u"done"_s },
                   { R::HasFileRole, true }, { R::YearRole, QString() }, { R::CreatorsRole, QString() } });
        QTest::newRow("insufficient") << u"beta"_s
                                      << row({ { R::AnalysisStateRole, u"insufficient"_s },
                                             { R::AdviceRole, u"insufficient"_s }, { R::DeepStateRole, u"none"_s } });
        // The fixture passes "timeout" along with this failed interpretation, yet the row's error
        // is expected to be empty. The tests of live states see a text in ErrorRole when a run's
        // mark brings one.
        QTest::newRow("stored failure") << u"gamma"_s
                                        << row({ { R::AnalysisStateRole, u"failed"_s }, { R::ErrorRole, QString() },
                                               { R::RelevanceRole, QString() } });
        // Two of the nine modules are stored, which has to show as "partial". The year is stored
        // as the number 2021 and expected as text.
        QTest::newRow("another member's, part close-read")
            << u"delta"_s
            << row({ { R::AnalysisStateRole, u"done"_s }, { R::MineRole, false },
                   { R::AuthorEmailRole, u"bob@example.org"_s }, { R::RelevanceRole, u"medium"_s },
                   { R::DeepStateRole, u"partial"_s }, { R::YearRole, u"2021"_s },
                   { R::CreatorsRole, u"Ann Lee, , Bo Chen"_s }, { R::PublicationRole, u"NeurIPS"_s },
                   { R::LocalPathRole, u"/papers/delta.pdf"_s } });
        // An empty title is shown as "(untitled)". The year 2021.5 is a number but not a whole one
        // and is expected as "0".
        QTest::newRow("no file, untitled, fractional year")
            << u"nofile"_s
            << row({ { R::PaperIdRole, QString() }, { R::TitleRole, u"(untitled)"_s }, { R::HasFileRole, false },
                   { R::AnalysisStateRole, u"none"_s }, { R::YearRole, u"0"_s }, { R::MineRole, false },
                   { R::OneLinerRole, QString() } });
        // Eta's year is the boolean true, neither a number nor a text, and is expected to show as
        // nothing.
        QTest::newRow("year of another type") << u"eta"_s << row({ { R::YearRole, QString() } });
    }
    void rowsCarryItemFieldsAndInterpretations()
    {
        QFETCH(QString, itemId);
        QFETCH(QVariantMap, expected);
        QVERIFY(populate());
        // Fails with a clear cause when the row is hidden; the roles read below would otherwise
        // all come from an invalid index.
        QVERIFY(visibleRowOf(*m_model, itemId) >= 0);
        QCOMPARE(role(itemId, AnalysisListModel::ItemIdRole).toString(), itemId);
        QCOMPARE(role(itemId, AnalysisListModel::StaleRole), QVariant(false));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(role(itemId, it.key().toInt()), it.value());
    }

    void yearStoredAsTextIsKept()
    {
        QVERIFY(populate());
        // Epsilon is set aside and hidden by default, so it has no row to ask until this filter is
        // lifted.
        m_model->setHideExcluded(false);
        QCOMPARE(role(u"eps"_s, AnalysisListModel::YearRole).toString(), u"2021a"_s);
        // LocalPathRole + 1 stands for a role the model does not know. A new role added right
        // behind LocalPathRole would make this check fail, and the number has to move with it.
        QVERIFY(!m_model->data(m_model->index(0), AnalysisListModel::LocalPathRole + 1).isValid());
        // Rows run from 0 to count() - 1, so count() is the first row that does not exist. The
        // line after it checks that a row has no children, as a flat list requires.
        QVERIFY(!m_model->data(m_model->index(m_model->count()), AnalysisListModel::TitleRole).isValid());
        QCOMPARE(m_model->rowCount(m_model->index(0)), 0);
    }

    void countsCoverEveryRow()
    {
        QVERIFY(populate());
        // Narrows the view to gamma alone, so that a count taken from the visible rows instead of
        // from all seven would show up as wrong.
        m_model->setFilterState(u"failed"_s);
        QCOMPARE(m_model->count(), 1);
        QCOMPARE(m_model->totalPapers(), 7);
        // Alpha, beta and delta.
        QCOMPARE(m_model->interpretedCount(), 3); // insufficient counts as interpreted
        // Eta and nofile; epsilon has no interpretation either, but it is set aside.
        QCOMPARE(m_model->pendingCount(), 2); // the paper without a file counts too
        QCOMPARE(m_model->failedCount(), 1);
        QCOMPARE(m_model->excludedCount(), 1);
        QCOMPARE(m_model->toReadCount(), 3);
        QCOMPARE(m_model->deepDoneCount(), 1);
        // Delta, with 2 modules, and eta, with none; alpha is starred too but read in full.
        QCOMPARE(m_model->deepPendingCount(), 2);
        // Shorter than pendingCount() by nofile, which counts as unread but has no paper to hand
        // to a run. The view is still filtered to "failed", so this list does not depend on what
        // is shown.
        QCOMPARE(m_model->pendingItemIds(), QStringList { u"eta"_s });
        QCOMPARE(sorted(m_model->toReadItemIds()), (QStringList { u"alpha"_s, u"delta"_s, u"eta"_s }));
    }

    void filters_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("relevance");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<bool>("hideExcluded");
        QTest::addColumn<QStringList>("visible");
        // In alphabetical order, because the test sorts the visible ids before it compares them;
        // the other expected lists have to be written the same way.
        const QStringList allButSetAside { u"alpha"_s, u"beta"_s, u"delta"_s, u"eta"_s, u"gamma"_s, u"nofile"_s };
        QTest::newRow("none hides set aside") << QString() << QString() << QString() << true << allButSetAside;
        QTest::newRow("everything") << QString() << QString() << QString() << false
                                    << sorted(allButSetAside + QStringList { u"eps"_s });
        QTest::newRow("not read") << u"none"_s << QString() << QString() << true
                                  << QStringList { u"eta"_s, u"nofile"_s };
        // The "done" filter is narrower than interpretedCount(): it shows alpha and delta but not
        // beta, which the count includes.
        QTest::newRow("interpreted leaves out insufficient")
            << u"done"_s << QString() << QString() << true << QStringList { u"alpha"_s, u"delta"_s };
        QTest::newRow("insufficient") << u"insufficient"_s << QString() << QString() << true
                                      << QStringList { u"beta"_s };
        QTest::newRow("failed") << u"failed"_s << QString() << QString() << true << QStringList { u"gamma"_s };
        QTest::newRow("starred") << u"toRead"_s << QString() << QString() << true
                                 << QStringList { u"alpha"_s, u"delta"_s, u"eta"_s };
        // Asking for papers set aside does not lift the hiding of them, so both settings together
        // show nothing; the next row needs hideExcluded off to see epsilon.
        QTest::newRow("set aside while hidden") << u"excluded"_s << QString() << QString() << true << QStringList {};
        QTest::newRow("set aside shown") << u"excluded"_s << QString() << QString() << false
                                         << QStringList { u"eps"_s };
        QTest::newRow("relevance") << QString() << u"medium"_s << QString() << true << QStringList { u"delta"_s };
        // Beta's stored level is "unclear". Papers without any interpretation have an empty
        // relevance, which must not pass for unclear.
        QTest::newRow("unclear needs a record")
            << QString() << u"unclear"_s << QString() << true << QStringList { u"beta"_s };
        QTest::newRow("advice") << QString() << QString() << u"background"_s << true << QStringList { u"delta"_s };
        QTest::newRow("relevance and advice must both hold")
            << QString() << u"high"_s << u"background"_s << true << QStringList {};
        QTest::newRow("state and relevance")
            << u"done"_s << u"high"_s << QString() << true << QStringList { u"alpha"_s };
    }
    void filters()
    {
        QFETCH(QString, state);
        QFETCH(QString, relevance);
        QFETCH(QString, advice);
        QFETCH(bool, hideExcluded);
        QFETCH(QStringList, visible);
        QVERIFY(populate());
        // The spies start after populate(), so they count the signals of the four setters alone.
        QSignalSpy filtersChanged(m_model.get(), &AnalysisListModel::filtersChanged);
        QSignalSpy counts(m_model.get(), &AnalysisListModel::countsChanged);
        const int revision = m_model->revision();
        m_model->setFilterState(state);
        m_model->setFilterRelevance(relevance);
        m_model->setFilterAdvice(advice);
        m_model->setHideExcluded(hideExcluded);
        // A setter given the value already in force must stay silent, so one change is expected
        // for each value that differs from the defaults: empty texts and hideExcluded true. For
        // "state and relevance" that is 1 + 1 + 0 + 0 = 2, and for "everything" only the last term
        // counts, 1.
        const int changes
            = int(!state.isEmpty()) + int(!relevance.isEmpty()) + int(!advice.isEmpty()) + int(!hideExcluded);
        QCOMPARE(filtersChanged.size(), changes);
        QCOMPARE(m_model->revision(), revision + changes);
        QCOMPARE(counts.size(), changes);
        QCOMPARE(sorted(m_model->visibleItemIds()), visible);
        QCOMPARE(m_model->count(), visible.size());
        QCOMPARE(m_model->rowCount(), visible.size());
        // Visible rows keep the store's order.
        const QStringList all = [&] {
            AnalysisListModel &m = *m_model;
            m.setFilterState({});
            m.setFilterRelevance({});
            m.setFilterAdvice({});
            m.setHideExcluded(false);
            return m.visibleItemIds();
        }();
        // Picks the expected ids out of the full order. The first comparison above was of sorted
        // lists and could not see two rows swapped.
        QStringList inOrder;
        for (const QString &id : all) {
            if (visible.contains(id))
                inOrder << id;
        }
        // The lambda left all filters open, so the row's own filters are set again; this time the
        // ids are compared unsorted.
        m_model->setFilterState(state);
        m_model->setFilterRelevance(relevance);
        m_model->setFilterAdvice(advice);
        m_model->setHideExcluded(hideExcluded);
        QCOMPARE(m_model->visibleItemIds(), inOrder);
    }

    // These questions take a paper id, not an item id, and must have an answer for papers that
    // have no row in the list.
    void paperQuestions_data()
    {
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("relevance");
        QTest::newRow("interpreted row") << u"pa"_s << u"done"_s << u"high"_s;
        QTest::newRow("insufficient row") << u"pb"_s << u"insufficient"_s << u"unclear"_s;
        // Pz is stored as "failed" and has no item. Without a row to carry a state, the existence
        // of a record is expected to read as "done", together with its stored relevance.
        QTest::newRow("record without row reads done") << u"pz"_s << u"done"_s << u"low"_s;
        QTest::newRow("row without record") << u"pg"_s << u"none"_s << QString();
        QTest::newRow("unknown") << u"nothing"_s << u"none"_s << QString();
        QTest::newRow("empty") << QString() << u"none"_s << QString();
    }
    void paperQuestions()
    {
        QFETCH(QString, paperId);
        QFETCH(QString, state);
        QFETCH(QString, relevance);
        QVERIFY(populate());
        // Nothing is waited for: populate() has reloaded, and the answers must be ready from then
        // on.
        QCOMPARE(m_model->stateForPaper(paperId), state);
        QCOMPARE(m_model->relevanceForPaper(paperId), relevance);
    }

    void deepPendingAmongFollowsRowOrder()
    {
        QVERIFY(populate());
        // With papers set aside in view, epsilon's absence from the answer comes from its flag and
        // not from being hidden.
        m_model->setHideExcluded(false);
        const QStringList rowOrder = m_model->visibleItemIds();
        QStringList expected;
        // Gamma belongs to the answer although it is not starred and its quick interpretation
        // failed: unlike deepPendingCount(), this function goes by the ids it is handed and does
        // not ask for a star. The expected order is that of the rows, whatever the order of the
        // argument.
        for (const QString &id : rowOrder) {
            if (id == u"delta"_s || id == u"eta"_s || id == u"gamma"_s)
                expected << id;
        }
        // Close read in full, set aside, without a file, unknown or repeated: left out.
        QCOMPARE(m_model->deepPendingAmong(
                     { u"eta"_s, u"unknown"_s, u"alpha"_s, u"eps"_s, u"nofile"_s, u"gamma"_s, u"delta"_s, u"eta"_s }),
            expected);
    }

    // A batch's live marks repaint one row and count at once, but move no row
    // into or out of the current filter until the filters apply again.
    void liveStatesRepaintTheirRowOnly()
    {
        QVERIFY(populate());
        m_model->setFilterState(u"none"_s);
        // Eta and nofile are the two unread papers in view.
        QCOMPARE(m_model->count(), 2);
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy counts(m_model.get(), &AnalysisListModel::countsChanged);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);

        m_model->setLiveState(u"eta"_s, u"queued"_s, {});
        QCOMPARE(changed.size(), 1);
        const int row = visibleRowOf(*m_model, u"eta"_s);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), row);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), row);
        QCOMPARE(changed[0][2].value<QList<int>>(),
            (QList<int> { AnalysisListModel::AnalysisStateRole, AnalysisListModel::ErrorRole }));
        QCOMPARE(counts.size(), 1);
        QCOMPARE(role(u"eta"_s, AnalysisListModel::AnalysisStateRole).toString(), u"queued"_s);
        // Eta now reads "queued" but stays under the "none" filter, so a batch at work does not
        // make rows vanish one after another.
        QCOMPARE(m_model->count(), 2);
        // Queued, the paper is still unread: the counts and the batch offers
        // name it until a result is stored.
        QCOMPARE(m_model->pendingCount(), 2);
        QCOMPARE(m_model->pendingItemIds(), QStringList { u"eta"_s });

        m_model->setLiveState(u"eta"_s, u"failed"_s, u"No PDF for this paper."_s);
        QCOMPARE(role(u"eta"_s, AnalysisListModel::ErrorRole).toString(), u"No PDF for this paper."_s);
        // Gamma's stored failure and eta's mark.
        QCOMPARE(m_model->failedCount(), 2);
        // A run's failure counts as failed; its mark on an interpreted
        // paper being read again leaves it counted as interpreted.
        QCOMPARE(m_model->pendingCount(), 1);
        // The one paper still counted as pending is nofile, which is never offered for a run.
        QVERIFY(m_model->pendingItemIds().isEmpty());
        // Alpha is interpreted, so the current filter hides it: its mark brings no repaint, yet it
        // still announces the counts. That makes three count signals for three calls but only two
        // repaints.
        m_model->setLiveState(u"alpha"_s, u"running"_s, {});
        QCOMPARE(m_model->interpretedCount(), 3);
        QCOMPARE(changed.size(), 2); // alpha is not shown
        QCOMPARE(counts.size(), 3);
        QCOMPARE(reset.size(), 0);

        // Setting a filter is what sorts the rows by their marks: eta now joins gamma under
        // "failed", by its mark alone.
        m_model->setFilterState(u"failed"_s);
        QCOMPARE(sorted(m_model->visibleItemIds()), (QStringList { u"eta"_s, u"gamma"_s }));
        // Reloads keep the marks.
        m_model->reload();
        QCOMPARE(role(u"eta"_s, AnalysisListModel::ErrorRole).toString(), u"No PDF for this paper."_s);

        // An empty state takes the mark off. The stored state shows again, "none" for eta, and the
        // error text goes with the mark.
        m_model->setLiveState(u"eta"_s, {}, {});
        QCOMPARE(role(u"eta"_s, AnalysisListModel::AnalysisStateRole).toString(), u"none"_s);
        QCOMPARE(role(u"eta"_s, AnalysisListModel::ErrorRole).toString(), QString());
    }

    void projectSwitchEmptiesLiveStatesOnly()
    {
        QVERIFY(populate());
        const QString first = m_lib->projects->currentId();
        // Gives eta something to lose: it has no stored interpretation, so whatever state it shows
        // later can only come from this mark.
        m_model->setLiveState(u"eta"_s, u"failed"_s, u"No PDF for this paper."_s);

        // The project list refreshing re-announces the same project.
        Q_EMIT m_lib->projects->currentChanged();
        QCOMPARE(m_model->liveState(u"eta"_s), u"failed"_s);

        QVERIFY(m_lib->createProject(u"Second"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_lib->projects->currentId() != first, TestWaits::SlowMs);
        // The list must be empty as soon as the new project is current, before any reading in the
        // background could deliver rows.
        QCOMPARE(m_model->totalPapers(), 0);
        QCOMPARE(m_model->interpretedCount(), 0);

        m_lib->projects->selectProject(first);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentId(), first, TestWaits::SlowMs);
        // The papers are read on a worker.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->totalPapers(), 7, TestWaits::SlowMs);
        // Eta's mark went with the switch; coming back to the project must not revive it. This is
        // asked as soon as the papers are there, because eta has no stored interpretation to wait
        // for.
        QCOMPARE(role(u"eta"_s, AnalysisListModel::AnalysisStateRole).toString(), u"none"_s);
        QCOMPARE(role(u"eta"_s, AnalysisListModel::ErrorRole).toString(), QString());
        // The interpretations come in from the store's worker.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->failedCount(), 1, TestWaits::SlowMs);
    }

    void flagsAreWrittenIntoTheItem()
    {
        QVERIFY(populate());
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy refreshed(m_model.get(), &AnalysisListModel::countsChanged);

        // Nofile joins alpha, delta and eta, which makes four starred papers. A paper without a
        // file can be starred too.
        m_model->setToRead(u"nofile"_s, true);
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(m_library->itemFields(u"nofile"_s).value(u"toRead"_s), QVariant(true));
        QCOMPARE(m_model->toReadCount(), 4);

        // Taking a flag off stores false in the item; the key is not removed.
        m_model->setToRead(u"alpha"_s, false);
        QCOMPARE(m_library->itemFields(u"alpha"_s).value(u"toRead"_s), QVariant(false));
        QCOMPARE(role(u"alpha"_s, AnalysisListModel::ToReadRole), QVariant(false));

        // Every item written, one reload; an unknown id changes nothing.
        m_model->applyExcluded({ u"beta"_s, u"missing"_s, u"gamma"_s }, true);
        // The two single changes made two signals, and the whole batch of three ids adds only one
        // more.
        QCOMPARE(refreshed.size(), 3);
        // The same papers: their rows change in place.
        QCOMPARE(reset.size(), 0);
        // Epsilon from the fixture, now with beta and gamma.
        QCOMPARE(m_model->excludedCount(), 3);
        QVERIFY(m_library->itemFields(u"missing"_s).isEmpty());
        QCOMPARE(m_model->totalPapers(), 7);
        QVERIFY(!m_model->visibleItemIds().contains(u"beta"_s));

        // The visible papers are alpha, delta, eta and nofile, since beta, gamma and epsilon are
        // set aside. Alpha gets back the star it lost above, the others keep theirs, and the count
        // is four again.
        m_model->applyToRead(m_model->visibleItemIds(), true);
        QCOMPARE(m_model->toReadCount(), 4);
        QCOMPARE(m_library->itemFields(u"alpha"_s).value(u"toRead"_s), QVariant(true));
        m_model->setExcluded(u"eps"_s, false);
        QCOMPARE(m_library->itemFields(u"eps"_s).value(u"excluded"_s), QVariant(false));
        // Beta and gamma remain set aside once epsilon is back.
        QCOMPARE(m_model->excludedCount(), 2);

        const int revision = m_model->revision();
        // An unknown id still costs a refresh, so the revision rises by one, but no item must come
        // into being for it.
        m_model->setToRead(u"missing"_s, true);
        QCOMPARE(m_model->revision(), revision + 1);
        QCOMPARE(m_model->totalPapers(), 7);

        // Every other field of the item stays as it was.
        QCOMPARE(m_library->itemFields(u"delta"_s).value(u"publication"_s), QVariant(u"NeurIPS"_s));
    }

    // The flags travel to every member: a viewer cannot set them.
    void viewerCannotWriteFlags()
    {
        QString projectId;
        {
            // Ann's library lives only in this block. It has to be gone before the settings and
            // secrets are cleared below, so that two signed-in libraries never share them.
            auto ann = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dir.filePath(u"ann.db"_s));
            QVERIFY(ann->signIn(*m_stage->browser, u"ann@example.org"_s));
            QVERIFY(ann->createProject(u"Sleep"_s));
            projectId = ann->projects->currentId();
            ann->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
            // The membership is known to the server only once its answer is back. Two members, ann
            // and vic, show that; leaving the block earlier could cut the request off.
            QTRY_COMPARE_WITH_TIMEOUT(ann->projects->members().size(), 2, TestWaits::SlowMs);
        }
        TestSupport::resetSettingsFile();
        // Without the saved session of the first account, the next library has to sign in afresh
        // as vic.
        m_stage->vault->secrets.clear();
        m_lib = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dir.filePath(u"vic.db"_s));
        QVERIFY(m_lib->signIn(*m_stage->browser, u"vic@example.org"_s));
        m_lib->projects->selectProject(projectId);
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        // Written straight into vic's file as a copy from the server, so the test needs no item
        // pushed by ann.
        m_lib->receive(u"alpha"_s, u"item"_s, QJsonObject { { "title", "Alpha" }, { "paperId", "pa" } }, u"ann"_s);
        m_library = std::make_unique<LibraryModel>(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        AnalysisListModel model(m_lib->db.get(), m_library.get(), m_lib->projects.get(), m_lib->store.get());
        QTRY_COMPARE_WITH_TIMEOUT(model.totalPapers(), 1, TestWaits::SlowMs);

        model.setToRead(u"alpha"_s, true);
        model.applyExcluded({ u"alpha"_s }, true);
        QCOMPARE(model.toReadCount(), 0);
        QCOMPARE(model.excludedCount(), 0);
        // The item must not be marked dirty either: the refusal has to come before the write, and
        // not just keep the flag out of the counts.
        QVERIFY(!m_lib->db->isDirty(projectId, u"alpha"_s));
    }

    // A burst of store writes costs one refresh, a little after the last one,
    // which repaints the one row that changed and resets nothing.
    void storeChangesAreCoalesced()
    {
        QVERIFY(populate());
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy counts(m_model.get(), &AnalysisListModel::countsChanged);
        QSignalSpy repainted(m_model.get(), &QAbstractItemModel::dataChanged);
        // The push of these writes may land after the refresh: that landing
        // is a change of its own, with a refresh of its own.
        QSignalSpy synced(m_lib->sync.get(), &SyncEngine::projectSynced);
        // Three writes to the same paper with no event loop in between, so the delayed refresh
        // cannot run until all of them are stored. The last level, "high", is the one the row must
        // show.
        for (const QString &level : { u"low"_s, u"medium"_s, u"high"_s })
            QVERIFY(m_lib->store->saveInterpretation(
                u"pg"_s, u"quick"_s, quick(u"x"_s, level, u"background"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"Eta"_s));
        // Nothing may have been announced yet; a refresh made directly by each save would fail
        // here.
        QCOMPARE(counts.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, TestWaits::SlowMs);
        QCOMPARE(reset.size(), 0);
        // One repaint, and its first and last row are both eta's: the refresh must not repaint
        // neighbours that stayed the same.
        QCOMPARE(repainted.size(), 1);
        QCOMPARE(repainted.first().at(0).value<QModelIndex>().row(), visibleRowOf(*m_model, u"eta"_s));
        QCOMPARE(repainted.first().at(1).value<QModelIndex>().row(), visibleRowOf(*m_model, u"eta"_s));
        QCOMPARE(role(u"eta"_s, AnalysisListModel::RelevanceRole).toString(), u"high"_s);
        QCOMPARE(role(u"eta"_s, AnalysisListModel::AnalysisStateRole).toString(), u"done"_s);
        // Alpha, beta and delta, with eta now added.
        QCOMPARE(m_model->interpretedCount(), 4);
        // Waits out twice the delay, long enough for a second, unwanted refresh to show itself.
        // One more is allowed for each sync landing the spy saw, as that is a change of its own.
        QTest::qWait(AnalysisListModel::ReloadDelayMs * 2);
        QVERIFY2(counts.size() <= 1 + synced.size(),
            qPrintable(u"%1 refreshes, %2 sync landings"_s.arg(counts.size()).arg(synced.size())));
    }

    // Under a filter, a row whose interpretation arrives or goes leaves or
    // enters the view in its place, as the same rows read afresh stand.
    void storeChangesMoveRowsUnderAFilter_data()
    {
        // The expected rows are not listed here: the test takes them from a second model that
        // reads the same file under the same filters.
        QTest::addColumn<QString>("filterState");
        QTest::addColumn<bool>("hideExcluded");
        QTest::newRow("not read") << u"none"_s << true;
        QTest::newRow("interpreted") << u"done"_s << true;
        QTest::newRow("all, set aside shown") << QString() << false;
    }
    void storeChangesMoveRowsUnderAFilter()
    {
        QFETCH(QString, filterState);
        QFETCH(bool, hideExcluded);
        QVERIFY(populate());
        m_model->setFilterState(filterState);
        m_model->setHideExcluded(hideExcluded);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        AnalysisStore &store = *m_lib->store;
        // Builds a library model and a list model of its own over the same database and store, so
        // it shares none of the rows the model under test has been patching.
        const auto readAfresh = [&] {
            LibraryModel library(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
            AnalysisListModel fresh(m_lib->db.get(), &library, m_lib->projects.get(), &store);
            fresh.reload();
            fresh.setFilterState(filterState);
            fresh.setHideExcluded(hideExcluded);
            return fresh.visibleItemIds();
        };
        // The revision is noted when settle() is called, after the writes. That is early enough,
        // because the refresh needs the event loop, which runs only inside qWaitFor().
        const auto settle = [&] {
            const int revision = m_model->revision();
            return QTest::qWaitFor([&] { return m_model->revision() != revision; }, TestWaits::SlowMs);
        };

        // Eta and epsilon interpreted, alpha's taken back, gamma's failure replaced.
        QVERIFY(store.saveInterpretation(
            u"pg"_s, u"quick"_s, quick(u"x"_s, u"low"_s, u"background"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"Eta"_s));
        // Epsilon is set aside, so its new interpretation matters to the view only in the row that
        // shows such papers.
        QVERIFY(store.saveInterpretation(
            u"pe"_s, u"quick"_s, quick(u"y"_s, u"low"_s, u"background"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"Epsilon"_s));
        QVERIFY(store.deleteInterpretation(u"pa"_s, u"quick"_s));
        QVERIFY(store.saveInterpretation(
            u"pc"_s, u"quick"_s, quick(u"z"_s, u"high"_s, u"read_full"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"Gamma"_s));
        QVERIFY(settle());
        // Compared unsorted, so a row that came back into view at the wrong place fails as well.
        QCOMPARE(m_model->visibleItemIds(), readAfresh());
        QCOMPARE(role(u"alpha"_s, AnalysisListModel::OneLinerRole).toString(), QString());

        // And back.
        QVERIFY(store.deleteInterpretation(u"pg"_s, u"quick"_s));
        QVERIFY(store.deleteInterpretation(u"pe"_s, u"quick"_s));
        QVERIFY(store.saveInterpretation(u"pa"_s, u"quick"_s, quick(u"Again."_s, u"high"_s, u"read_full"_s), u"m"_s,
            u"h"_s, u"ok"_s, {}, u"Alpha"_s));
        QVERIFY(settle());
        QCOMPARE(m_model->visibleItemIds(), readAfresh());
        QCOMPARE(reset.size(), 0);
        // Alpha is interpreted again and therefore hidden under "not read"; its text can be
        // checked only where the row is in view.
        if (visibleRowOf(*m_model, u"alpha"_s) >= 0)
            QCOMPARE(role(u"alpha"_s, AnalysisListModel::OneLinerRole).toString(), u"Again."_s);
    }

    // Stored times have whole seconds: an interpretation rewritten in the
    // second the list last read it still shows anew, and a deleted one
    // leaves its row.
    void rewrittenInterpretationsShowAnew()
    {
        QVERIFY(populate());
        AnalysisStore &store = *m_lib->store;
        QCOMPARE(role(u"alpha"_s, AnalysisListModel::OneLinerRole).toString(), u"Sleep helps recall."_s);
        // Two rewrites with nothing waited for between them will usually fall into the same
        // second, so a reload that compared stored times alone would keep showing the earlier
        // line.
        for (const QString &line : { u"First."_s, u"Second."_s }) {
            QVERIFY(store.saveInterpretation(
                u"pa"_s, u"quick"_s, quick(line, u"low"_s, u"background"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"Alpha"_s));
            m_model->reload();
            QCOMPARE(role(u"alpha"_s, AnalysisListModel::OneLinerRole).toString(), line);
            QCOMPARE(role(u"alpha"_s, AnalysisListModel::RelevanceRole).toString(), u"low"_s);
        }
        // Both kinds have to go: the quick interpretation carries the one-liner and the state, the
        // deep one the close-reading state checked last.
        QVERIFY(store.deleteInterpretation(u"pa"_s, u"quick"_s));
        QVERIFY(store.deleteInterpretation(u"pa"_s, u"deep"_s));
        m_model->reload();
        QCOMPARE(role(u"alpha"_s, AnalysisListModel::OneLinerRole).toString(), QString());
        QCOMPARE(m_model->stateForPaper(u"pa"_s), u"none"_s);
        QCOMPARE(role(u"alpha"_s, AnalysisListModel::DeepStateRole).toString(), u"none"_s);
    }

    // Papers added or edited through the library show without a sync.
    void libraryWritesReachTheList()
    {
        QVERIFY(populate());
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        // The paper is added and edited through the library model, with no reload() by the test,
        // so the list must learn of both from the library.
        const QString id = m_library->addPaper(u"Added here"_s, u"padd"_s, u"/papers/added.pdf"_s);
        QVERIFY(m_library->updateItem(id, { { u"year"_s, 1999 } }));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->totalPapers(), 8, TestWaits::SlowMs);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(role(id, AnalysisListModel::YearRole).toString(), u"1999"_s);
        // Eta and the added paper; nofile is unread too but is not offered.
        QCOMPARE(m_model->pendingItemIds().size(), 2);
    }

    // A paper edited, removed or brought by a sync changes only its own row
    // in the list, under any filter: the list then shows what a list over
    // every item read afresh shows, and no reset told the view.
    void libraryChangesTouchOnlyTheirRows_data()
    {
        // The last three columns are the exact numbers of dataChanged, rowsRemoved and
        // rowsInserted signals expected for the change.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("filterState");
        QTest::addColumn<bool>("hideExcluded");
        QTest::addColumn<int>("repaints");
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("insertions");
        QTest::newRow("edit") << u"edit"_s << QString() << true << 1 << 0 << 0;
        // Beta is not starred, so its edit happens outside the view and must send no row signal at
        // all.
        QTest::newRow("edit of a hidden row") << u"edit"_s << u"toRead"_s << true << 0 << 0 << 0;
        // Gamma was out of the starred view and enters it, which is an insertion and not a
        // repaint.
        QTest::newRow("star under the starred filter") << u"star"_s << u"toRead"_s << true << 0 << 0 << 1;
        QTest::newRow("set aside while hidden") << u"setAside"_s << QString() << true << 0 << 1 << 0;
        QTest::newRow("removal") << u"remove"_s << QString() << true << 0 << 1 << 0;
        QTest::newRow("removal, set aside shown") << u"remove"_s << QString() << false << 0 << 1 << 0;
        // The landing brings three changes at once: beta edited (a repaint), gamma deleted (a
        // removal) and a newcomer (an insertion).
        QTest::newRow("sync landing") << u"sync"_s << QString() << true << 1 << 1 << 1;
        // Beta is "insufficient" and gamma "failed", so neither was in this view; the newcomer,
        // without an interpretation, is the one row that comes in.
        QTest::newRow("sync landing, not read") << u"sync"_s << u"none"_s << true << 0 << 0 << 1;
    }
    void libraryChangesTouchOnlyTheirRows()
    {
        QFETCH(QString, change);
        QFETCH(QString, filterState);
        QFETCH(bool, hideExcluded);
        QFETCH(int, repaints);
        QFETCH(int, removals);
        QFETCH(int, insertions);
        QVERIFY(populate());
        // The filters are set before the spies exist, so the signals they cause are not counted.
        m_model->setFilterState(filterState);
        m_model->setHideExcluded(hideExcluded);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy repainted(m_model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(m_model.get(), &AnalysisListModel::countsChanged);

        if (change == u"edit"_s) {
            QVERIFY(m_library->updateItem(u"beta"_s, { { u"title"_s, u"Beta, revised"_s }, { u"year"_s, 2020 } }));
        } else if (change == u"star"_s) {
            QVERIFY(m_library->updateItem(u"gamma"_s, { { u"toRead"_s, true } }));
        } else if (change == u"setAside"_s) {
            QVERIFY(m_library->updateItem(u"gamma"_s, { { u"excluded"_s, true } }));
        } else if (change == u"remove"_s) {
            m_library->removeItem(u"delta"_s);
        } else if (change == u"sync"_s) {
            m_lib->receive(
                u"beta"_s, u"item"_s, QJsonObject { { "title", "Beta from Bob" }, { "paperId", "pb" } }, u"bob"_s);
            m_lib->receive(
                u"newcomer"_s, u"item"_s, QJsonObject { { "title", "Newcomer" }, { "paperId", "pn" } }, u"bob"_s);
            SyncObject gone;
            // The deletion is a copy of the stored object with the deleted flag and a higher
            // version than any copy written so far, the form in which another member's removal
            // arrives.
            QVERIFY(m_lib->db->getObject(m_lib->projects->currentId(), u"gamma"_s, gone));
            gone.deleted = true;
            gone.version = ++m_lib->serverVersion;
            QVERIFY(m_lib->db->upsertFromServer(gone));
            // Emitted by the test itself: the changes are already in the file, and this notice is
            // what tells the models to take them in.
            Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        }

        // Checked with no event loop run since the change, so the rows must have followed within
        // the call that made it.
        QCOMPARE(repainted.size(), repaints);
        QCOMPARE(removed.size(), removals);
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(reset.size(), 0);
        // The counts are told once, after the changes, not row by row.
        QCOMPARE(counts.size(), 0);
        // What every item read afresh shows, the counts included.
        LibraryModel library(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        // The reference: a model that has read everything once, under the same filters. Rows are
        // compared in order and with what they show.
        AnalysisListModel fresh(m_lib->db.get(), &library, m_lib->projects.get(), m_lib->store.get());
        fresh.reload();
        fresh.setFilterState(filterState);
        fresh.setHideExcluded(hideExcluded);
        QCOMPARE(TestSupport::shownRows(*m_model), TestSupport::shownRows(fresh));
        QCOMPARE(m_model->totalPapers(), fresh.totalPapers());
        QCOMPARE(m_model->pendingCount(), fresh.pendingCount());
        QCOMPARE(m_model->toReadCount(), fresh.toReadCount());
        QCOMPARE(m_model->excludedCount(), fresh.excludedCount());
        // "pn" is the newcomer's paper, which exists only in the sync cases; in the others both
        // models must agree that it is unknown.
        QCOMPARE(m_model->stateForPaper(u"pn"_s), fresh.stateForPaper(u"pn"_s));
        QCOMPARE(m_model->deepPendingAmong({ u"delta"_s, u"eta"_s, u"newcomer"_s }),
            fresh.deepPendingAmong({ u"delta"_s, u"eta"_s, u"newcomer"_s }));
        // (A store that read the interpretations again after a sync may tell
        // them again, when its own turn comes.)
        QTRY_VERIFY_WITH_TIMEOUT(counts.size() >= 1, TestWaits::SlowMs);
    }

    // An item that left the file and was written again under a new row
    // (a paper set aside, then the server's copy of it), found by a read of
    // every item: listed and counted once, and no neighbour goes.
    void aRewrittenItemIsListedOnce()
    {
        QVERIFY(populate());
        const QString projectId = m_lib->projects->currentId();
        QSignalSpy inserted(m_library.get(), &QAbstractItemModel::rowsInserted);
        SyncObject beta;
        QVERIFY(m_lib->db->getObject(projectId, u"beta"_s, beta));
        // Uses the database's own connection, looked up by name, and goes past LibraryDb, so
        // nothing in the program hears of the deletion.
        QSqlQuery drop(QSqlDatabase::database(m_lib->db->connectionName()));
        QVERIFY(drop.prepare(u"DELETE FROM sync_objects WHERE id=?"_s));
        drop.addBindValue(beta.id);
        QVERIFY(drop.exec() && drop.numRowsAffected() == 1);
        // Releases the statement before the database writes on the same connection.
        drop.finish();
        // Stores the copy fetched above again, unchanged: the same id and content, but now in a
        // new table row.
        QVERIFY(m_lib->db->upsertFromServer(beta));
        // A change the store can no longer tell item by item.
        QVERIFY(m_lib->db->beginBatch());
        m_lib->db->rollbackBatch();
        Q_EMIT m_lib->sync->projectSynced(projectId);
        // The library reads in the background here, so the test waits for it to insert the
        // rewritten item under its new row.
        QTRY_VERIFY_WITH_TIMEOUT(!inserted.isEmpty(), TestWaits::SlowMs);

        LibraryModel library(m_lib->db.get(), m_lib->projects.get(), m_lib->sync.get());
        AnalysisListModel fresh(m_lib->db.get(), &library, m_lib->projects.get(), m_lib->store.get());
        fresh.reload();
        QCOMPARE(TestSupport::shownRows(*m_model), TestSupport::shownRows(fresh));
        QCOMPARE(m_model->totalPapers(), 7);
        QCOMPARE(m_model->visibleItemIds().count(u"beta"_s), 1);
        // Gamma is one of the neighbours that must survive when beta's old place is given up.
        QVERIFY(m_model->visibleItemIds().contains(u"gamma"_s));
        QCOMPARE(m_model->failedCount(), fresh.failedCount());
        QCOMPARE(m_model->pendingCount(), fresh.pendingCount());
        QCOMPARE(m_model->interpretedCount(), fresh.interpretedCount());
    }

    // Another project's papers and interpretations reach the list once
    // workers have read them, not in the switch; meanwhile no paper shows
    // the interpretation of the project left (a paper has the same id in
    // every project). Switching back shows the same rows as a full read.
    void projectSwitchShowsWhatAFullReadShows()
    {
        QVERIFY(populate());
        const QString first = m_lib->projects->currentId();
        // A filter in force shows that it survives both switches: the rows noted next must come
        // back under it.
        m_model->setFilterState(u"toRead"_s);
        const QStringList before = TestSupport::shownRows(*m_model);
        QVERIFY(m_lib->createProject(u"Second"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_lib->projects->currentId() != first, TestWaits::SlowMs);
        const QString second = m_lib->projects->currentId();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->totalPapers(), 0, TestWaits::SlowMs);
        m_lib->projects->selectProject(first);
        // No event loop has run since selectProject(), so nothing read by a worker can have landed
        // and the list must still be empty.
        QCOMPARE(m_model->totalPapers(), 0);
        QCOMPARE(m_model->stateForPaper(u"pa"_s), u"none"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_model->totalPapers(), 7, TestWaits::SlowMs);
        // Waits once more after the papers are there, because their interpretations arrive
        // separately and the rows are complete only with both.
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::shownRows(*m_model), before, TestWaits::SlowMs);
        QCOMPARE(m_model->stateForPaper(u"pa"_s), u"done"_s);

        // The same paper id must lose its state at once when the project is left, although its
        // interpretation was on show a moment ago.
        m_lib->projects->selectProject(second);
        QCOMPARE(m_model->stateForPaper(u"pa"_s), u"none"_s);
        QCOMPARE(m_model->totalPapers(), 0);
    }

    // After a change too large to follow row by row (a large pull), the list
    // refreshes once the store has read the interpretations in the background.
    void largeChangeReachesTheList()
    {
        QVERIFY(populate());
        // A sync still under way would land later and could add a refresh, while exactly one is
        // expected below.
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->sync->isSyncing(), TestWaits::SlowMs);
        QSignalSpy counts(m_model.get(), &AnalysisListModel::countsChanged);
        // The 600 papers have no items, so the list gains no rows; they can be seen only through
        // stateForPaper() and relevanceForPaper(). The first and the last are asked for, to show
        // that the whole range arrived.
        for (int i = 0; i < 600; ++i)
            m_lib->receiveInterpretation(u"bulk%1"_s.arg(i), u"quick"_s, u"bob"_s,
                quick(u"Bulk %1."_s.arg(i), u"low"_s, u"background"_s), u"2026-12-01T10:00:00Z"_s);
        Q_EMIT m_lib->sync->projectSynced(m_lib->projects->currentId());
        QTRY_COMPARE_WITH_TIMEOUT(m_model->stateForPaper(u"bulk599"_s), u"done"_s, TestWaits::SlowMs);
        QCOMPARE(m_model->relevanceForPaper(u"bulk0"_s), u"low"_s);
        QCOMPARE(counts.size(), 1);
        // Delta's interpretation was stored before the bulk came and must not get lost in the full
        // read.
        QCOMPARE(role(u"delta"_s, AnalysisListModel::OneLinerRole).toString(), u"Naps are enough."_s);
    }

    // What other members sync in (items, interpretations, flags) reaches the
    // list through the store's change notice.
    void syncedChangesReachTheList()
    {
        QVERIFY(populate());
        const QString projectId = m_lib->projects->currentId();
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->sync->isSyncing(), TestWaits::SlowMs);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);

        auto wire = [](const QString &id, const QString &type, const QJsonObject &data) {
            return QJsonObject { { "id", id }, { "type", type }, { "data", data }, { "deleted", false } };
        };
        // The id is made for a writer other than the signed-in user, whose own id it extends by a
        // letter, so it cannot fall on an id of the reader's own.
        const QString analysisId
            = AnalysisIds::interpretationObjectId(projectId, u"pn"_s, u"quick"_s, m_lib->auth->userId() + u"x"_s);
        // The fixture's items stand for copies this server gave; what it sends
        // now is newer than those.
        m_stage->server->advanceVersion(m_lib->serverVersion);
        // Three changes in one pull: a new paper, eta set aside by another member, and an
        // interpretation of the new paper.
        m_stage->server->seedObjects(projectId,
            { wire(u"newcomer"_s, u"item"_s, QJsonObject { { "title", "Newcomer" }, { "paperId", "pn" } }),
                wire(u"eta"_s, u"item"_s,
                    QJsonObject { { "title", "Eta" }, { "paperId", "pg" }, { "toRead", true }, { "excluded", true } }),
                wire(analysisId, u"paper_analysis"_s,
                    QJsonObject { { "paperId", "pn" }, { "kind", "quick" }, { "author", "carol" },
                        { "authorEmail", "carol@example.org" }, { "model", "m" }, { "inputHash", "h" },
                        { "status", "ok" }, { "title", "Newcomer" }, { "codec", "zlib-b64" },
                        { "payload", encodePayload(quick(u"New."_s, u"low"_s, u"background"_s)) },
                        { "updatedAt", "2026-12-02T10:00:00Z" }, { "history", QJsonArray() } }) });
        m_lib->sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->totalPapers() == 8, TestWaits::SlowMs);
        // Waited for apart from the papers, since the interpretation may reach the list after the
        // row it belongs to.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->stateForPaper(u"pn"_s), u"done"_s, TestWaits::SlowMs);
        QCOMPARE(role(u"newcomer"_s, AnalysisListModel::OneLinerRole).toString(), u"New."_s);
        QCOMPARE(role(u"newcomer"_s, AnalysisListModel::MineRole), QVariant(false));
        QVERIFY(!m_model->visibleItemIds().contains(u"eta"_s));
        // Epsilon and eta. Papers set aside are hidden by default, which is why eta has left the
        // view.
        QCOMPARE(m_model->excludedCount(), 2);
        QCOMPARE(reset.size(), 0);
    }

    // The counts follow a few hundred papers through every kind of change,
    // each taken in row by row, and say after each what a plain count of
    // every item in the file says.
    void countsFollowEveryChange()
    {
        QVERIFY(populate());
        const QString projectId = m_lib->projects->currentId();
        LibraryDb &db = *m_lib->db;
        AnalysisStore &store = *m_lib->store;
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->sync->isSyncing(), TestWaits::SlowMs);
        CountsOracle oracle;
        // Repeats by hand what Fixture stored and has to change with it. Pz is listed although it
        // has no item yet: it counts for nothing until a paper with that id is added further down.
        oracle.quickStatus = { { u"pa"_s, u"ok"_s }, { u"pb"_s, u"insufficient"_s }, { u"pc"_s, u"failed"_s },
            { u"pd"_s, u"ok"_s }, { u"pz"_s, u"failed"_s } };
        oracle.deepModules = { { u"pa"_s, 9 }, { u"pd"_s, 2 } };
        const auto expected = [&] { return oracle.counted(db, projectId); };
        QCOMPARE(countsShown(*m_model), expected());
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);

        // A pull brings 300 papers, some without a file, some starred or set
        // aside; they land row by row.
        constexpr int Pulled = 300;
        const auto pulledId = [](int i) { return u"pulled%1"_s.arg(i); };
        // Every thirteenth paper has no id, at 5, 18, 31 and so on.
        const auto pulledPaper = [](int i) { return i % 13 == 5 ? QString() : u"q%1"_s.arg(i); };
        for (int i = 0; i < Pulled; ++i) {
            // Stars fall on multiples of 7 and set-aside flags on multiples of 11, so 0, 77, 154
            // and 231 carry both.
            QJsonObject data { { "title", u"Pulled %1"_s.arg(i) }, { "toRead", i % 7 == 0 },
                { "excluded", i % 11 == 0 } };
            if (!pulledPaper(i).isEmpty())
                data.insert("paperId", pulledPaper(i));
            m_lib->receive(pulledId(i), u"item"_s, data, u"bob"_s);
        }
        Q_EMIT m_lib->sync->projectSynced(projectId);
        QCOMPARE(m_model->totalPapers(), 7 + Pulled);
        QCOMPARE(countsShown(*m_model), expected());

        // Then their interpretations, another member's and the reader's own.
        for (int i = 0; i < Pulled; i += 3) {
            if (pulledPaper(i).isEmpty())
                continue;
            m_lib->receiveInterpretation(pulledPaper(i), u"quick"_s, u"bob"_s, quick(u"x"_s, u"low"_s, u"background"_s),
                u"2026-12-01T10:00:00Z"_s);
            oracle.quickStatus.insert(pulledPaper(i), u"ok"_s);
            // These are the multiples of 12, for which 1 + i % 9 gives 1, 4 or 7 modules (0, 12
            // and 24, then over again). None reaches all nine, so alpha stays the one paper read
            // in full.
            if (i % 4 == 0) {
                m_lib->receiveInterpretation(
                    pulledPaper(i), u"deep"_s, u"bob"_s, closeReading(1 + i % 9), u"2026-12-01T10:00:00Z"_s);
                oracle.deepModules.insert(pulledPaper(i), 1 + i % 9);
            }
        }
        // None of the three is a multiple of 3, so the reader's own results never meet one of
        // bob's for the same paper, and the oracle needs no rule for which of the two counts.
        for (int i : { 10, 20, 40 }) {
            const QString status = i == 20 ? u"insufficient"_s : u"failed"_s;
            QVERIFY(store.saveInterpretation(pulledPaper(i), u"quick"_s, quick({}, u"unclear"_s, u"insufficient"_s),
                u"m"_s, u"h"_s, status, {}, u"T"_s));
            oracle.quickStatus.insert(pulledPaper(i), status);
        }
        Q_EMIT m_lib->sync->projectSynced(projectId);
        QTRY_COMPARE_WITH_TIMEOUT(countsShown(*m_model), expected(), TestWaits::SlowMs);
        // 92 pulled papers, alpha, beta and delta, and paper 20 as "insufficient" make 96. The two
        // checks guard the comparison above against agreeing on counts that are nearly empty.
        QVERIFY(m_model->interpretedCount() > 90);
        QVERIFY(m_model->deepPendingCount() > 0);

        // Papers added here: new ones, one without a file and one of a
        // paper whose failed interpretation was stored before it was added.
        for (const QString &paper : { u"new1"_s, u"new2"_s, QString(), u"pz"_s })
            QVERIFY(!m_library->addPaper(u"Added"_s, paper, u"/papers/%1.pdf"_s.arg(paper)).isEmpty());
        QCOMPARE(countsShown(*m_model), expected());

        // Edits: stars given and taken back, a title, a paper id gained,
        // changed for an interpreted one, and lost.
        for (int i : { 3, 12, 21, 22 })
            QVERIFY(m_library->updateItem(pulledId(i), { { u"toRead"_s, true } }));
        // 7 came with a star, as a multiple of 7, and loses it here.
        QVERIFY(m_library->updateItem(pulledId(7), { { u"toRead"_s, false } }));
        QVERIFY(m_library->updateItem(pulledId(8), { { u"title"_s, u"Renamed"_s } }));
        // 5 had no paper id and gains one nobody has interpreted, so it goes on counting as unread
        // but now has a file.
        QVERIFY(m_library->updateItem(pulledId(5), { { u"paperId"_s, u"fresh"_s } }));
        // Two items now share paper q0, which is interpreted with one module stored; each of them
        // counts with that result.
        QVERIFY(m_library->updateItem(pulledId(1), { { u"paperId"_s, pulledPaper(0) } }));
        // 9 was interpreted. Without its paper id it falls back to unread and has no file,
        // although the record of its old paper is still stored.
        QVERIFY(m_library->updateItem(pulledId(9), { { u"paperId"_s, QString() } }));
        QCOMPARE(countsShown(*m_model), expected());

        // Set aside and taken back, one by one and many at once.
        m_model->setExcluded(pulledId(2), true);
        m_model->setExcluded(pulledId(3), true);
        QCOMPARE(countsShown(*m_model), expected());
        m_model->applyExcluded({ pulledId(4), pulledId(6), pulledId(12), pulledId(30) }, true);
        // 11 came set aside, as a multiple of 11, and is taken back.
        m_model->setExcluded(pulledId(11), false);
        QCOMPARE(countsShown(*m_model), expected());

        // Removals: interpreted, starred, set aside, without a file, added here.
        for (int i : { 0, 14, 22, 33, 18 })
            m_library->removeItem(pulledId(i));
        m_library->removeItem(u"alpha"_s);
        // The id given by addPaper() was not kept, so the item is looked up by its paper.
        m_library->removeItem(m_library->findByPaperId(u"new1"_s));
        // Seven items went, five pulled ones, alpha and the one added for "new1": 7 + 300 + 4 - 7
        // = 304.
        QCOMPARE(m_model->totalPapers(), 7 + Pulled + 4 - 7);
        QCOMPARE(countsShown(*m_model), expected());

        // A run's marks: a failure counts as failed, work under way as what
        // the paper was; a mark taken off counts as before.
        oracle.marks = { { pulledId(15), u"failed"_s }, { pulledId(27), u"running"_s }, { pulledId(44), u"failed"_s },
            { u"eta"_s, u"queued"_s } };
        for (auto it = oracle.marks.cbegin(); it != oracle.marks.cend(); ++it)
            m_model->setLiveState(it.key(), it.value(), {});
        QCOMPARE(countsShown(*m_model), expected());
        m_model->setLiveState(pulledId(44), {}, {});
        // The oracle's marks are a separate copy, so each mark taken off the model has to be taken
        // off here as well.
        oracle.marks.remove(pulledId(44));
        QCOMPARE(countsShown(*m_model), expected());

        // A second pull: another member's edits, removals (one of a marked
        // paper) and new papers, landing together.
        for (int i : { 16, 17, 19, 24 }) {
            SyncObject o;
            QVERIFY(db.getObject(projectId, pulledId(i), o));
            // 16 and 24 get a star and 17 and 19 lose theirs if they had one; 19 alone ends up set
            // aside.
            o.data.insert("toRead", i % 2 == 0);
            o.data.insert("excluded", i == 19);
            // 24 moves to delta's paper and takes on that paper's interpretation, with 2 modules
            // instead of the 7 stored for its own.
            if (i == 24)
                o.data.insert("paperId", u"pd"_s);
            o.version = ++m_lib->serverVersion;
            QVERIFY(db.upsertFromServer(o));
        }
        // 15 still bears its failed mark when it goes. The oracle keeps that mark as well, but it
        // counts items, so a mark without an item must add nothing on either side.
        for (int i : { 15, 25, 26 }) {
            SyncObject gone;
            QVERIFY(db.getObject(projectId, pulledId(i), gone));
            gone.deleted = true;
            gone.version = ++m_lib->serverVersion;
            QVERIFY(db.upsertFromServer(gone));
        }
        // "pc" is gamma's paper, whose interpretation failed, so two rows now count as failed on
        // the strength of one record.
        m_lib->receive(u"late"_s, u"item"_s, QJsonObject { { "title", "Late" }, { "paperId", "pc" } }, u"bob"_s);
        Q_EMIT m_lib->sync->projectSynced(projectId);
        QCOMPARE(countsShown(*m_model), expected());

        // Every step was taken in row by row.
        QCOMPARE(reset.size(), 0);
    }
};

QTEST_MAIN(TestAnalysisListModel)
#include "tst_analysislistmodel.moc"
