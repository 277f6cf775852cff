/*
 * Exercises the store of interpretations, notes and project-wide analyses against a local server
 * stage with real sign-in, library files and syncs. Each test function or data row gets a fresh
 * stage, opens a library as Ann with a project, writes through the store or injects objects as if
 * pulled from other members, then reads back through the store, the database and the server. Merge
 * tests add a second machine on its own library file. Callers must check the library helpers for
 * null before use, and objects injected with the receive functions raise no notice, so tests emit
 * the sync signal themselves where one is wanted.
 */
#include "signedinlibrary.h"

#include "analysis/libraryanalysismerge.h"
#include "library/setasideedits.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>

#include "testwaits.h"
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Shared by many tests as a default paper id. Reuse does no harm, because the stage behind the
// library is rebuilt before each test function and each data row, so nothing stored under this id
// carries over.
const QString Paper = u"paper-0001"_s;
const QString Quick = u"quick"_s;
const QString Deep = u"deep"_s;

// Varies only the one-liner and keeps the rest constant, so comparing whole result objects tells
// versions apart by that text and also shows that the nested problem and its evidence survived
// encoding and decoding.
QJsonObject quickResult(const QString &oneLiner)
{
    return QJsonObject { { "oneLiner", oneLiner },
        { "problem",
            QJsonObject { { "text", "Sleep loss slows recall." }, { "source", "author_claim" },
                { "evidence", QJsonArray { QJsonObject { { "blockId", 3 }, { "quote", "slows recall" } } } } } } };
}

// Differs in shape from the quick result: named modules plus a meta object. The summary under
// "basics" is what tells versions apart when whole objects are compared.
QJsonObject closeReading(const QString &summary)
{
    return QJsonObject { { "modules",
                             QJsonObject { { "basics", QJsonObject { { "summary", summary } } },
                                 { "critique", QJsonObject { { "summary", "Small sample." } } } } },
        { "meta", QJsonObject { { "model", "m1" }, { "modulesTotal", 9 } } } };
}

// Reduces a history to its model names in stored order, so one comparison checks both which
// versions were kept and that the newest comes first. An entry without a model gives an empty
// string rather than being skipped, and so still fails the comparison.
QStringList models(const QJsonArray &history)
{
    QStringList list;
    for (const QJsonValue &v : history)
        list << v.toObject().value("model"_L1).toString();
    return list;
}

// The size tests depend on this text not shrinking: 64 equally likely letters carry 6 bits each,
// so compression can save about a quarter at best, and base64 then adds a third back.
QString randomText(qsizetype length)
{
    // Base64 letters: compresses little, so the payload stays about this long.
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;
    // The string starts with undefined contents, so the loop has to fill each position before it
    // is returned.
    QString s(length, Qt::Uninitialized);
    auto *rng = QRandomGenerator::global();
    // The bound of 64 matches the length of the alphabet, 26 + 26 + 10 + 2, so the index runs from
    // 0 to 63 and stays in range. Shortening the alphabet means lowering the bound too.
    for (qsizetype i = 0; i < length; ++i)
        s[i] = alphabet.at(int(rng->bounded(64u)));
    return s;
}

// A note {"text", "moduleId", "createdAt"} per letter, the letters' places in
// the alphabet giving their creation times.
QJsonObject notesOf(const QString &letters)
{
    QJsonArray notes;
    for (const QChar letter : letters) {
        // Expects lowercase letters: "a" becomes second 00, "b" second 01 and "m" second 12,
        // giving 2026-12-01T10:00:12Z. Alphabetical order is therefore creation order, which lets
        // the merge tests write their expected order as plain letters.
        notes.append(QJsonObject { { "text", u"Note "_s + letter }, { "moduleId", "method" },
            { "createdAt", u"2026-12-01T10:00:%1Z"_s.arg(letter.unicode() - 'a', 2, 10, QLatin1Char('0')) } });
    }
    return QJsonObject { { "notes", notes } };
}

// The inverse of notesOf: it takes the last character of each note text in stored order, so a
// comparison checks order as well as content. An object without notes gives an empty string, which
// is how "no notes yet" appears in the test data.
QString lettersOf(const QJsonObject &note)
{
    QString letters;
    for (const QJsonValue &n : note.value("notes"_L1).toArray())
        letters += n.toObject().value("text"_L1).toString().right(1);
    return letters;
}

} // namespace

// Fixture around one account stage, which owns the server, browser, vault and library path.
// Libraries are locals of the test functions, so they are destroyed before cleanup() drops the
// stage whose server they talk to.
class TestAnalysisStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccountStage> m_stage;

    // Signs in first and creates the project second; either failure gives null, so each caller
    // verifies the pointer before using it. The library opens the stage's own database path, which
    // is why a later library built on the same path finds the same data.
    std::unique_ptr<SignedInLibrary> annWithProject()
    {
        auto lib = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dbPath());
        if (!lib->signIn(*m_stage->browser, u"ann@example.org"_s) || !lib->createProject(u"Sleep"_s))
            return {};
        return lib;
    }

    // Ann's second machine, signed in on a library file of its own with the
    // project of her first open; null if a step failed.
    std::unique_ptr<SignedInLibrary> annsSecondMachine(const QString &projectId, QTemporaryDir &dir)
    {
        // The second library gets its own database file in the caller's directory, so the two
        // machines share data only through the server. The caller must keep that directory alive
        // as long as the library.
        return secondMachine(*m_stage->server, *m_stage->browser, *m_stage->vault, dir.filePath(u"library.db"_s),
            u"ann@example.org"_s, projectId);
    }

    // Machine one's write reaches the server while machine two, cut off from
    // it, writes too; then machine two comes back and settles the conflict,
    // and machine one takes in the outcome. Machine two's write is made first,
    // so the server's copy is the later one.
    bool writeOnBoth(SignedInLibrary &one, const std::function<bool()> &writeOne, SignedInLibrary &two,
        const std::function<bool()> &writeTwo)
    {
        // Refusal is keyed by machine two's token, so machine one can still sync with the same
        // server. Machine two's write therefore stays in its local database, unsent, while machine
        // one's reaches the server.
        m_stage->server->setSyncRefusedFor(two.api->token(), true);
        if (!writeTwo() || !writeOne() || !one.syncOnce())
            return false;
        m_stage->server->setSyncRefusedFor(two.api->token(), false);
        // Read once before waiting, so the dirty count below refers to the project the conflict is
        // in.
        const QString projectId = two.projects->currentId();
        // Settling a conflict can leave an outcome that has to be pushed again, so one sync is not
        // taken as the end: the wait lasts until nothing is dirty and no sync runs. Machine one
        // syncs last, since before that the server may not hold the settled version.
        return two.syncOnce()
            && QTest::qWaitFor(
                [&] { return two.db->dirtyCount(projectId) == 0 && !two.sync->isSyncing(); }, TestWaits::SlowMs)
            && one.syncOnce();
    }

private Q_SLOTS:
    // Runs once before all tests and points Qt's standard writable locations at test directories
    // instead of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test calls this before each test function and, for data-driven ones, before each row, so
    // accounts, projects and server objects start empty each time.
    void init()
    {
        m_stage = std::make_unique<AccountStage>();
        QVERIFY(m_stage->start());
    }
    void cleanup() { m_stage.reset(); }

    // A quick and a close reading, each saved three times, with notes: all of
    // it read back after a restart from the same library file.
    void roundTripWithHistoryAndNotes()
    {
        QString projectId;
        {
            // This library lives in an inner block, so it is closed before a second one opens the
            // same database file. What the second one shows must come from disk or the server, not
            // from memory.
            auto lib = annWithProject();
            QVERIFY(lib);
            projectId = lib->projects->currentId();
            AnalysisStore &store = *lib->store;
            QSignalSpy changed(&store, &AnalysisStore::changed);

            // Version 2 of the quick reading alone carries an error text. Version 3 is saved
            // without one, so the later checks show that a new version does not inherit the error
            // of the version it replaces.
            for (int v = 1; v <= 3; ++v) {
                QVERIFY(store.saveInterpretation(Paper, Quick, quickResult(u"Version %1"_s.arg(v)), u"m%1"_s.arg(v),
                    u"hash%1"_s.arg(v), u"ok"_s, v == 2 ? u"partial answer"_s : QString(), u"Sleep and memory"_s));
                QVERIFY(store.saveInterpretation(Paper, Deep, closeReading(u"Deep %1"_s.arg(v)), u"d%1"_s.arg(v),
                    u"dh%1"_s.arg(v), u"ok"_s, QString(), u"Sleep and memory"_s));
            }
            // Three rounds of two saves: each save must announce itself exactly once, so a
            // duplicate or lost notice shows up as a count other than 6.
            QCOMPARE(changed.size(), 6);
            // With m3 current, the history holds the two versions before it, newest first. The two
            // kinds keep separate histories for the same paper, so saving a close reading must not
            // push a quick one out.
            QCOMPARE(models(store.interpretationHistory(Paper, Quick)), (QStringList { u"m2"_s, u"m1"_s }));
            QCOMPARE(models(store.interpretationHistory(Paper, Deep)), (QStringList { u"d2"_s, u"d1"_s }));

            const QJsonObject note { { "notes",
                QJsonArray { QJsonObject { { "text", "Check the sample size." }, { "moduleId", "critique" },
                    { "createdAt", "2026-12-12T10:00:00Z" } } } } };
            QVERIFY(store.saveNote(Paper, note));
            QCOMPARE(store.note(Paper), note);
        }

        auto lib = std::make_unique<SignedInLibrary>(*m_stage->server, m_stage->dbPath());
        // No sign-in call is made: the reopened library has to take up the session and the last
        // project by itself, which happens asynchronously.
        QTRY_COMPARE_WITH_TIMEOUT(lib->projects->currentId(), projectId, TestWaits::SlowMs);
        // The user id has to be there before reading, because notes are looked up under an id
        // built from it and "mine" depends on who is signed in.
        QTRY_VERIFY_WITH_TIMEOUT(lib->auth->isAuthenticated() && !lib->auth->userId().isEmpty(), TestWaits::SlowMs);
        AnalysisStore &store = *lib->store;

        const AnalysisRecord quick = store.interpretation(Paper, Quick);
        QVERIFY(quick.valid);
        QVERIFY(quick.mine);
        QCOMPARE(quick.result, quickResult(u"Version 3"_s));
        QCOMPARE(quick.model, u"m3"_s);
        QCOMPARE(quick.inputHash, u"hash3"_s);
        QCOMPARE(quick.title, u"Sleep and memory"_s);
        QCOMPARE(quick.authorEmail, u"ann@example.org"_s);
        QVERIFY(quick.error.isEmpty());
        QCOMPARE(store.interpretation(Paper, Deep).result, closeReading(u"Deep 3"_s));
        QCOMPARE(store.note(Paper).value("notes"_L1).toArray().size(), 1);

        // The stored object holds what other members' clients read.
        SyncObject stored;
        QVERIFY(lib->db->getObject(projectId, quick.id, stored));
        // Read straight from the database, past the store's decoding, because the codec name and
        // key names are a format that other clients depend on. Changing them here would break
        // those clients even if this store still read its own data.
        QCOMPARE(stored.data.value("codec"_L1).toString(), u"zlib-b64"_s);
        QVERIFY(!stored.data.contains("error"_L1));
        const QJsonArray history = stored.data.value("history"_L1).toArray();
        QCOMPARE(history.size(), 2);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and the
        // comparison is exact. A history entry carries no input hash or title, which is why a
        // restore leaves those of the current record in place.
        QCOMPARE(
            history.at(0).toObject().keys(), (QStringList { u"codec"_s, u"model"_s, u"payload"_s, u"updatedAt"_s }));

        // Restoring the oldest version keeps the current description and
        // puts the replaced version in front.
        QVERIFY(store.restoreInterpretationVersion(Paper, Quick, 1));
        // Before the restore the current result was "Version 3" with history m2, m1, so index 1 is
        // "Version 1". Afterwards its content is current again under the model m3 and hash3, the
        // history reads m3, m2, and the restored entry has left the history.
        const AnalysisRecord restored = store.interpretation(Paper, Quick);
        QCOMPARE(restored.result, quickResult(u"Version 1"_s));
        QCOMPARE(restored.model, u"m3"_s);
        QCOMPARE(restored.inputHash, u"hash3"_s);
        QCOMPARE(models(store.interpretationHistory(Paper, Quick)), (QStringList { u"m3"_s, u"m2"_s }));
        // Two entries make 0 and 1 the valid indexes; 2 is one past the end and -1 lies before it.
        // Both are refused with false instead of being clamped to the nearest version.
        QVERIFY(!store.restoreInterpretationVersion(Paper, Quick, 2));
        QVERIFY(!store.restoreInterpretationVersion(Paper, Quick, -1));

        QVERIFY(store.deleteInterpretation(Paper, Deep));
        QVERIFY(!store.interpretation(Paper, Deep).valid);
        // Deleting again returns false because nothing is left to delete, and the history goes
        // with the object. The quick reading of the same paper is a separate object.
        QVERIFY(!store.deleteInterpretation(Paper, Deep));
        QVERIFY(store.interpretationHistory(Paper, Deep).isEmpty());
    }

    // One reader changes the notes on a paper on two machines before either
    // has the other's: every note added on either is kept, and a note
    // removed on one stays removed.
    void notesOfTwoMachinesAreAllKept_data()
    {
        QTest::addColumn<QString>("before"); // both machines hold these
        // These two columns are the complete set each machine saves, not just its change: a letter
        // of "before" that is missing here counts as removed by that machine.
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("after");
        QTest::newRow("both add a first note") << ""
                                               << "a"
                                               << "b"
                                               << "ab";
        // Both machines keep "m" first and append their new note, yet the expected order is "abm".
        // The merge orders by creation time, and a and b have seconds 00 and 01 against 12 for m.
        QTest::newRow("both add") << "m"
                                  << "ma"
                                  << "mb"
                                  << "abm";
        // A plain union of "n" and "bmn" would bring the removed m back. The merge has to know
        // that m was in the common earlier state "mn", so that its absence on one side reads as a
        // removal while b reads as an addition.
        QTest::newRow("one removes, two adds") << "mn"
                                               << "n"
                                               << "bmn"
                                               << "bn";
        // The mirror of the row above: the removal is now on the machine that settles the
        // conflict, so the result must not depend on which side removed the note.
        QTest::newRow("one adds, two removes") << "mn"
                                               << "bmn"
                                               << "n"
                                               << "bn";
    }
    void notesOfTwoMachinesAreAllKept()
    {
        QFETCH(QString, before);
        QFETCH(QString, one);
        QFETCH(QString, two);
        QFETCH(QString, after);
        auto first = annWithProject();
        QVERIFY(first);
        const QString projectId = first->projects->currentId();
        // The common state has to reach the server before the second machine is set up. In the row
        // with an empty "before" no note object is written at all, so the two machines each create
        // it and there is no earlier state to compare with.
        if (!before.isEmpty()) {
            QVERIFY(first->store->saveNote(Paper, notesOf(before)));
            QVERIFY(first->syncOnce());
        }
        QTemporaryDir dir;
        auto second = annsSecondMachine(projectId, dir);
        QVERIFY(second);
        // The second machine must hold the common state before it is cut off; the merge later
        // compares both sides with it.
        QVERIFY(second->syncOnce());
        QCOMPARE(lettersOf(second->store->note(Paper)), before);

        QVERIFY(writeOnBoth(
            *first, [&] { return first->store->saveNote(Paper, notesOf(one)); }, *second,
            [&] { return second->store->saveNote(Paper, notesOf(two)); }));

        // The second machine made the merge, the first received it by pulling, and the server copy
        // is checked next. All three have to agree, or the machines would drift apart at the next
        // sync.
        QCOMPARE(lettersOf(second->store->note(Paper)), after);
        QCOMPARE(lettersOf(first->store->note(Paper)), after);
        const QJsonObject server = m_stage->server->storedObject(
            projectId, AnalysisIds::noteObjectId(projectId, Paper, first->auth->userId()));
        QCOMPARE(lettersOf(decodePayload(server.value("data"_L1).toObject())), after);
        // Nothing lost, so nothing to list.
        QCOMPARE(second->db->setAsideEntries(projectId).size(), 0);
    }

    // The notes on the server cannot be read (damaged by another machine or
    // in transit): they are not merged as if there were none, which would
    // drop every earlier note. The newer side stands whole and the other is
    // listed whole.
    void damagedNotesAreListedNotMerged_data()
    {
        QTest::addColumn<bool>("damagedIsNewer");
        QTest::newRow("the damaged copy is older") << false;
        QTest::newRow("the damaged copy is newer") << true;
    }
    void damagedNotesAreListedNotMerged()
    {
        QFETCH(bool, damagedIsNewer);
        auto lib = annWithProject();
        QVERIFY(lib);
        const QString projectId = lib->projects->currentId();
        // Notes carry no title of their own. This item gives the paper its name, which the
        // set-aside list is expected to show as "Your notes on “Sleep and memory”".
        QVERIFY(lib->sync->putObject(
            u"item"_s, u"item-1"_s, { { u"title"_s, u"Sleep and memory"_s }, { u"paperId"_s, Paper } }));
        // Synced once while intact, so that the server holds a copy to damage and this machine has
        // an earlier state in common with it.
        QVERIFY(lib->store->saveNote(Paper, notesOf(u"mn"_s)));
        QVERIFY(lib->syncOnce());
        const QString noteId = AnalysisIds::noteObjectId(projectId, Paper, lib->auth->userId());
        // Takes the server's real data and changes the payload alone, so the object still looks
        // like Ann's note for this paper and differs only in content that cannot be decoded.
        QJsonObject damaged = m_stage->server->storedObject(projectId, noteId).value("data"_L1).toObject();
        damaged.insert(u"payload"_s, u"AAAAEHh4eHh4"_s);
        // An hour to either side puts the damaged copy clearly after or before the local write
        // that follows, so the outcome does not depend on how quickly the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_stage->server->seedObjects(projectId,
            { QJsonObject { { u"id"_s, noteId }, { u"type"_s, u"analysis_note"_s }, { u"data"_s, damaged },
                { u"updatedAt"_s, now.addSecs(damagedIsNewer ? 3600 : -3600).toString(Qt::ISODateWithMs) } } },
            1, lib->auth->userId());

        // Saved without a sync in between, so this machine has not seen the damaged copy yet and
        // the next sync meets a conflict. The added "a" distinguishes this local version from the
        // "mn" both sides had.
        QVERIFY(lib->store->saveNote(Paper, notesOf(u"amn"_s)));
        QVERIFY(lib->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(lib->db->dirtyCount(projectId) == 0 && !lib->sync->isSyncing(), TestWaits::SlowMs);

        const QJsonObject server = m_stage->server->storedObject(projectId, noteId).value("data"_L1).toObject();
        // Exactly one entry whichever side is newer: the losing side is listed once and whole. The
        // database is read at once, while the list shown to the reader refreshes on its own and is
        // waited for.
        const QList<SetAsideEntry> listed = lib->db->setAsideEntries(projectId);
        QCOMPARE(listed.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(lib->sync->setAside()->count(), 1, TestWaits::SlowMs);
        QCOMPARE(lib->sync->setAside()->entries().first().toMap().value(u"title"_s).toString(),
            u"Your notes on “Sleep and memory”"_s);
        // The reason records which side lost. When the server's damaged copy is newer, the local
        // edit is listed as "conflict"; when the local edit is newer, the server's copy is listed
        // as "replaced", with its undecodable data kept unchanged.
        if (damagedIsNewer) {
            // This machine's notes lost, whole, and can be restored.
            QCOMPARE(server, damaged);
            QCOMPARE(listed.first().reason, u"conflict"_s);
            QCOMPARE(lettersOf(decodePayload(listed.first().data)), u"amn"_s);
        } else {
            QCOMPARE(lettersOf(decodePayload(server)), u"amn"_s);
            QCOMPARE(listed.first().reason, u"replaced"_s);
            QCOMPARE(listed.first().data, damaged);
        }
    }

    // An interpretation is one piece: when two machines of one reader both
    // wrote it, the later stands and the other is kept under "Edits not
    // saved" to restore, not dropped.
    void interpretationThatLosesIsListed()
    {
        auto first = annWithProject();
        QVERIFY(first);
        const QString projectId = first->projects->currentId();
        QTemporaryDir dir;
        auto second = annsSecondMachine(projectId, dir);
        QVERIFY(second);

        // Machine two writes first and machine one second, so "First machine" is the later version
        // and has to win, even though machine two is the one that meets the conflict.
        QVERIFY(writeOnBoth(
            *first,
            [&] {
                return first->store->saveInterpretation(Paper, Quick, quickResult(u"First machine"_s), u"m1"_s, u"h1"_s,
                    u"ok"_s, {}, u"Sleep and memory"_s);
            },
            *second,
            [&] {
                return second->store->saveInterpretation(Paper, Quick, quickResult(u"Second machine"_s), u"m2"_s,
                    u"h2"_s, u"ok"_s, {}, u"Sleep and memory"_s);
            }));

        QCOMPARE(second->store->interpretation(Paper, Quick).result, quickResult(u"First machine"_s));
        QCOMPARE(first->store->interpretation(Paper, Quick).result, quickResult(u"First machine"_s));
        // The losing version is listed on the machine that wrote it, in encoded form, so it has to
        // be decoded before it can be compared.
        const QList<SetAsideEntry> listed = second->db->setAsideEntries(projectId);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().reason, u"conflict"_s);
        QCOMPARE(decodePayload(listed.first().data), quickResult(u"Second machine"_s));
        SetAsideEdits *edits = second->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(edits->count(), 1, TestWaits::SlowMs);
        // The entry offers a title for the reader plus the key and object id that restore() needs
        // to find it again.
        const QVariantMap entry = edits->entries().first().toMap();
        QCOMPARE(entry.value(u"title"_s).toString(), u"Interpretation of “Sleep and memory”"_s);

        // Restored, it is the reader's interpretation again everywhere.
        QVERIFY(edits->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        // Restoring is a new local write on machine two. It has to be pushed by this sync before
        // machine one's sync can pull it; in the other order machine one would still show "First
        // machine".
        QVERIFY(second->syncOnce());
        QVERIFY(first->syncOnce());
        QCOMPARE(first->store->interpretation(Paper, Quick).result, quickResult(u"Second machine"_s));
    }

    // The counterpart of the round-trip test, where no error was given: here the error text and
    // status come back as they were passed. A first save also replaces nothing, so the history
    // must stay empty.
    void errorKeyOnlyWhenGiven()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        QVERIFY(lib->store->saveInterpretation(
            Paper, Quick, quickResult(u"x"_s), u"m"_s, u"h"_s, u"insufficient"_s, u"Too short"_s, u"T"_s));
        const AnalysisRecord r = lib->store->interpretation(Paper, Quick);
        QCOMPARE(r.error, u"Too short"_s);
        QCOMPARE(r.status, u"insufficient"_s);
        QVERIFY(lib->store->interpretationHistory(Paper, Quick).isEmpty());
    }

    // The reader's own result wins over newer ones of collaborators; without
    // one the newest collaborator's is shown, never as the reader's own; a
    // collaborator's object under the reader's id does not count as own.
    void ownVersusCollaborators()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        // The users need real server ids, because ids of interpretations are derived from them and
        // ownership is judged by comparing them with the signed-in user.
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        const QString cyd = m_stage->server->addUser(u"cyd@example.org"_s, u"Cyd"_s).id;

        lib->receiveInterpretation(Paper, Quick, bob, quickResult(u"Bob's"_s), u"2026-12-01T10:00:00Z"_s);
        lib->receiveInterpretation(Paper, Quick, cyd, quickResult(u"Cyd's"_s), u"2026-12-02T10:00:00Z"_s);
        Q_EMIT lib->sync->projectSynced(lib->projects->currentId());
        // Both members wrote about the same paper, under object ids of their own. Cyd's is dated 2
        // December against Bob's of 1 December, so Cyd's is shown; it is not marked as Ann's, and
        // no history is offered for it.
        AnalysisRecord r = store.interpretation(Paper, Quick);
        QCOMPARE(r.result, quickResult(u"Cyd's"_s));
        QVERIFY(!r.mine);
        QVERIFY(store.interpretationHistory(Paper, Quick).isEmpty());

        // A sync brings a newer one: the others index follows the change notice.
        lib->receiveInterpretation(Paper, Quick, bob, quickResult(u"Bob's newer"_s), u"2026-12-03T10:00:00Z"_s);
        // The id in this notice is not that of the current project, yet the next read has to show
        // Bob's version of 3 December instead of Cyd's older one.
        Q_EMIT lib->sync->projectSynced(u"any"_s);
        QCOMPARE(store.interpretation(Paper, Quick).result, quickResult(u"Bob's newer"_s));

        QVERIFY(store.saveInterpretation(Paper, Quick, quickResult(u"Mine"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        // The date in 2099 makes Cyd's version later than whatever time Ann's save received, so
        // Ann's can win only by being her own, not by being newest.
        lib->receiveInterpretation(Paper, Quick, cyd, quickResult(u"Cyd's newest"_s), u"2099-01-01T00:00:00Z"_s);
        r = store.interpretation(Paper, Quick);
        QCOMPARE(r.result, quickResult(u"Mine"_s));
        QVERIFY(r.mine);

        // The list gives one record per paper, whoever wrote it, while the index entries further
        // down count one per stored object: Ann's, Bob's and Cyd's. Their earlier versions add
        // nothing, since a newer one by the same author replaces the object.
        QList<AnalysisRecord> all = store.interpretations(Quick);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().result, quickResult(u"Mine"_s));
        QVERIFY(all.first().mine);
        QCOMPARE(store.interpretedPaperCount(Quick), 1);
        QCOMPARE(store.indexEntries(Quick).size(), 3);

        // Deleting the own one falls back to the newest collaborator's.
        QVERIFY(store.deleteInterpretation(Paper, Quick));
        QCOMPARE(store.interpretation(Paper, Quick).result, quickResult(u"Cyd's newest"_s));

        // Bob writes under Ann's name-based id, claiming Ann as author.
        const QString ann = lib->auth->userId();
        // A paper without anything by Ann, so whatever is shown for it as hers could come only
        // from the object injected next.
        const QString planted = u"paper-0002"_s;
        lib->receive(AnalysisIds::interpretationObjectId(lib->projects->currentId(), planted, Quick, ann),
            u"paper_analysis"_s,
            QJsonObject { { "paperId", planted }, { "kind", Quick }, { "author", ann },
                { "authorEmail", "ann@example.org" }, { "codec", "zlib-b64" },
                { "payload", encodePayload(quickResult(u"Planted"_s)) }, { "updatedAt", "2026-12-05T00:00:00Z" },
                { "history", QJsonArray() } },
            bob);
        // The same for notes, which have no collaborator fallback: an object Bob wrote under Ann's
        // note id must read as no note at all, not as a note by someone else.
        lib->receive(AnalysisIds::noteObjectId(lib->projects->currentId(), planted, ann), u"analysis_note"_s,
            QJsonObject { { "paperId", planted }, { "author", ann }, { "codec", "zlib-b64" },
                { "payload", encodePayload(QJsonObject { { "notes", QJsonArray { "planted" } } }) } },
            bob);
        // Bob's own result claiming Ann as author, under Bob's id.
        lib->receiveInterpretation(
            u"paper-0003"_s, Quick, bob, quickResult(u"Claims Ann"_s), u"2026-12-06T00:00:00Z"_s, ann);
        Q_EMIT lib->sync->projectSynced(lib->projects->currentId());

        // Ownership follows the user who wrote the object, not the author field or the id. Reading
        // may still show it as a collaborator's result, but history, note, restore and delete
        // treat it as not Ann's.
        QVERIFY(!store.interpretation(planted, Quick).mine);
        QVERIFY(store.interpretationHistory(planted, Quick).isEmpty());
        QVERIFY(store.note(planted).isEmpty());
        QVERIFY(!store.restoreInterpretationVersion(planted, Quick, 0));
        QVERIFY(!store.deleteInterpretation(planted, Quick));
        // Ann's own result for the first paper was deleted above, so no listed record may be hers.
        // This also covers the third paper, where the id is Bob's and only the author field names
        // Ann.
        for (const AnalysisRecord &rec : store.interpretations(Quick))
            QVERIFY2(!rec.mine, qPrintable(rec.paperId));

        // Saving over the planted object starts a history of Ann's own.
        QVERIFY(store.saveInterpretation(planted, Quick, quickResult(u"Ann's"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        // The planted version is replaced without entering the history; otherwise Ann could later
        // restore Bob's text as an earlier version of her own.
        QVERIFY(store.interpretation(planted, Quick).mine);
        QVERIFY(store.interpretationHistory(planted, Quick).isEmpty());
    }

    void interpretationsSkipEmptyAndDeleted()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        // Four papers, one per case: "a" has a result, "b" is saved with an empty one, "c" is
        // saved and then deleted, and "d" comes from a collaborator. Saving the empty result
        // succeeds; it is left out when listing.
        QVERIFY(store.saveInterpretation(u"a"_s, Quick, quickResult(u"A"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"A"_s));
        QVERIFY(store.saveInterpretation(u"b"_s, Quick, QJsonObject(), u"m"_s, u"h"_s, u"ok"_s, {}, u"B"_s));
        QVERIFY(store.saveInterpretation(u"c"_s, Quick, quickResult(u"C"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"C"_s));
        QVERIFY(store.deleteInterpretation(u"c"_s, Quick));
        lib->receiveInterpretation(u"d"_s, Quick, bob, quickResult(u"D"_s), u"2026-12-01T00:00:00Z"_s);

        for (int pass = 0; pass < 2; ++pass) { // the second pass reads the decoded cache
            // Collected and sorted anew in each pass, because order is not the subject here, only
            // which papers appear. Both passes must give "a" and "d", so decoded and freshly read
            // records follow the same filter.
            QStringList papers;
            for (const AnalysisRecord &r : store.interpretations(Quick))
                papers << r.paperId;
            papers.sort();
            QCOMPARE(papers, (QStringList { u"a"_s, u"d"_s }));
        }
        QVERIFY(store.interpretations(Deep).isEmpty());
    }

    // Many records not decoded yet are read together: the same records, in
    // the order of their rows, each with its own owner.
    void manyRecordsReadTogether()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        // Three padded digits make the text order of the ids match their numeric order: "p009"
        // comes before "p010".
        for (int i = 0; i < 80; ++i) {
            lib->receiveInterpretation(u"p%1"_s.arg(i, 3, 10, QLatin1Char('0')), Quick, bob,
                quickResult(u"Bob %1"_s.arg(i)), u"2026-12-01T00:00:00Z"_s);
        }
        // "p007" now has two objects, Bob's and Ann's. Hers replaces his in the shown rows, so the
        // row count stays 80, and her record among the others shows whether owners are mixed up in
        // the joint read.
        QVERIFY(
            store.saveInterpretation(u"p007"_s, Quick, quickResult(u"Mine"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        Q_EMIT lib->sync->projectSynced(lib->projects->currentId());

        QList<PaperAnalysisIndexRow> rows = store.shownInterpretationRows(Quick);
        QCOMPARE(rows.size(), 80);
        // A row whose object is gone reads as no record.
        PaperAnalysisIndexRow gone = rows.first();
        gone.objectId = u"no-such-object"_s;
        rows.insert(40, gone);

        // The result has to line up with the rows index by index. The gone row sits in the middle,
        // at 40, so if it were dropped instead of answered with an empty record, the rows after it
        // would be off by one.
        const QList<AnalysisRecord> records = store.interpretationRecords(rows);
        QCOMPARE(records.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString paper = rows.at(i).paperId;
            if (i == 40) {
                QVERIFY(records.at(i).result.isEmpty());
                continue;
            }
            const bool own = paper == "p007"_L1;
            QCOMPARE(records.at(i).paperId, paper);
            QCOMPARE(records.at(i).mine, own);
            // The expected text is rebuilt from the row's own id: "p012" without its first letter
            // is "012", which is 12 and gives "Bob 12". A record delivered under the wrong row
            // therefore fails.
            QCOMPARE(records.at(i).result, quickResult(own ? u"Mine"_s : u"Bob %1"_s.arg(paper.mid(1).toInt())));
        }
    }

    // A large read is made on a worker thread: the store then answers what
    // a read on this thread answers, its waiters are told once it is in, and
    // a waiter whose object is gone is not.
    void backgroundReadMatchesAForegroundRead()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        for (int i = 0; i < 80; ++i) {
            const QString paper = u"p%1"_s.arg(i, 3, 10, QLatin1Char('0'));
            lib->receiveInterpretation(paper, Quick, bob, quickResult(u"Bob %1"_s.arg(i)), u"2026-12-01T00:00:00Z"_s);
            // Every tenth paper also gets a close reading: 0, 10 and so on up to 70, which makes
            // the 8 expected below.
            if (i % 10 == 0)
                lib->receiveInterpretation(
                    paper, Deep, bob, closeReading(u"Deep %1"_s.arg(i)), u"2026-12-01T00:00:00Z"_s);
        }
        QVERIFY(lib->store->saveInterpretation(
            u"p007"_s, Quick, quickResult(u"Mine"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));

        // A store of its own, with nothing read or decoded yet. The library's own store has been
        // written through and might have something at hand.
        AnalysisStore background(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
        bool ready = false;
        bool goneCalled = false;
        // This context object is destroyed after registering but before the event loop runs. Its
        // callback must be dropped with it, since in real use it would touch a deleted receiver.
        auto gone = std::make_unique<QObject>();
        background.whenInterpretationsReady(gone.get(), [&] { goneCalled = true; });
        background.whenInterpretationsReady(this, [&] { ready = true; });
        gone.reset();
        // The callback must not have run inside the registering call; that would mean the large
        // read blocked this thread.
        QVERIFY2(!ready, "read on this thread");
        QTRY_VERIFY_WITH_TIMEOUT(ready, TestWaits::SlowMs);
        QVERIFY(!goneCalled);

        // Never asked to wait, so its readers fetch what they need on this thread and give the
        // answers the background store is compared with.
        AnalysisStore foreground(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
        // Flattens each record into one line of id, paper, ownership and compact JSON, so a
        // failing comparison names the first differing record and order counts too.
        const auto described = [](const QList<AnalysisRecord> &records) {
            QStringList lines;
            for (const AnalysisRecord &r : records)
                lines << r.id + u' ' + r.paperId + u' ' + QString::number(r.mine) + u' '
                        + QString::fromUtf8(QJsonDocument(r.result).toJson(QJsonDocument::Compact));
            return lines;
        };
        for (const QString &kind : { Quick, Deep })
            QCOMPARE(described(background.interpretations(kind)), described(foreground.interpretations(kind)));
        // Fixed counts beside the comparison, since two stores that both answered nothing would
        // also be equal.
        QCOMPARE(background.interpretations(Quick).size(), 80);
        QCOMPARE(background.interpretations(Deep).size(), 8);

        // Nothing changed since: the waiter is told at once.
        bool atOnce = false;
        background.whenInterpretationsReady(this, [&] { atOnce = true; });
        QVERIFY(atOnce);
    }

    // Many records not decoded yet, their index in: a waiter is told once a
    // worker has decoded them; rows whose objects are gone are read for once
    // in a revision, not again and again.
    void undecodedRecordsAreDecodedOnAWorker_data()
    {
        QTest::addColumn<bool>("objectsGone");
        QTest::newRow("objects there") << false;
        QTest::newRow("objects gone") << true;
    }

    void undecodedRecordsAreDecodedOnAWorker()
    {
        QFETCH(bool, objectsGone);
        auto lib = annWithProject();
        QVERIFY(lib);
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        constexpr int Papers = 80;
        // In the "gone" row the index gets entries whose object ids match no stored object, so the
        // store sees 80 records to decode that cannot be found.
        for (int i = 0; i < Papers; ++i) {
            const QString paper = u"p%1"_s.arg(i, 3, 10, QLatin1Char('0'));
            if (!objectsGone) {
                lib->receiveInterpretation(paper, Quick, bob, quickResult(paper), u"2026-12-01T00:00:00Z"_s);
                continue;
            }
            lib->db->indexPaperAnalysis({ u"gone-"_s + paper, lib->projects->currentId(), paper, Quick, bob,
                u"bob@example.org"_s, u"ok"_s, paper, u"2026-12-01T00:00:00Z"_s });
        }
        AnalysisStore store(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
        // Both indexes in, as the panes read them.
        QCOMPARE(store.interpretedPaperCount(Quick), Papers);
        // The counts come from the index alone. They must not decode records on the way, or there
        // would be nothing left undecoded for the next check and for the worker.
        QCOMPARE(store.interpretedPaperCount(Deep), 0);
        QVERIFY(store.hasManyUndecoded(Quick));

        // Still false right after registering, because decoding this many records is left to the
        // worker and its outcome arrives through the event loop.
        bool ready = false;
        store.whenInterpretationsReady(this, [&] { ready = true; });
        QVERIFY2(!ready, "decoded on this thread");
        QTRY_VERIFY_WITH_TIMEOUT(ready, TestWaits::SlowMs);
        // Stored objects are decoded by now, so few or none are left. Rows without an object can
        // never be decoded and still count as undecoded, which is why the flag equals the test's
        // own column.
        QCOMPARE(store.hasManyUndecoded(Quick), objectsGone);
        // Undecoded rows alone must not send a new waiter back to the worker: nothing has changed
        // since the last try, so it is told at once. Otherwise a view that asks again after each
        // notice would loop without end.
        bool again = false;
        store.whenInterpretationsReady(this, [&] { again = true; });
        QVERIFY(again);
        QCOMPARE(store.interpretations(Quick).size(), objectsGone ? 0 : Papers);
    }

    // Two switches come before a background read is in: the waiters are told
    // once the project now current is read on the worker as well, so that
    // what they ask next is at hand rather than read on this thread.
    void readOvertakenBySwitchesIsReadAgain()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        QStringList projects;
        // Each project gets one interpretation of the same paper whose text is the project's name,
        // so the result shown reveals which project it was read from. The loop ends with "Waking"
        // as the current project.
        for (const QString &name : { u"Sleep"_s, u"Dreams"_s, u"Waking"_s }) {
            if (name != "Sleep"_L1)
                QVERIFY(lib->createProject(name));
            projects.append(lib->projects->currentId());
            lib->receiveInterpretation(Paper, Quick, bob, quickResult(name), u"2026-12-01T00:00:00Z"_s);
        }

        AnalysisStore store(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
        bool told = false;
        bool nextTold = false;
        bool nextAtOnce = false;
        QList<AnalysisRecord> shown;
        // A second waiter registered inside the callback is called on the spot only if the data is
        // ready, so copying its flag right away records whether the current project was already
        // read. The list is taken in the callback too, as a pane would do.
        store.whenInterpretationsReady(this, [&] {
            told = true;
            store.whenInterpretationsReady(this, [&] { nextTold = true; });
            nextAtOnce = nextTold;
            shown = store.interpretations(Quick);
        });
        // No event is handled in between: the read of "Waking" cannot be in.
        lib->projects->selectProject(projects.at(0));
        // After this second switch "Dreams" is current, so both the read of "Waking" and anything
        // started for "Sleep" are out of date when they arrive.
        lib->projects->selectProject(projects.at(1));
        QVERIFY(!told);
        QTRY_VERIFY_WITH_TIMEOUT(told, TestWaits::SlowMs);
        QVERIFY2(nextAtOnce, "the project now current was not read before the waiters were told");
        // "Dreams" is the project selected last; "Waking" here would mean the overtaken read was
        // shown, "Sleep" that the first switch was.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().result, quickResult(u"Dreams"_s));
    }

    // What the reader writes while a background read runs is not hidden by
    // what that read decoded of the object before, even within one second.
    void writeDuringABackgroundReadIsKept()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        // Writes the first version. The store under test is a different one, made afresh in each
        // try, so that it has nothing decoded when its background read starts.
        AnalysisStore store(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
        // The case needs both writes within one second. A busy machine can
        // push the second one into the next: that try is made again, with a
        // paper of its own, rather than passed over.
        bool sameSecond = false;
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            const QString paper = Paper + u"-%1"_s.arg(attempt);
            // Early in a second, so that both writes fall within it.
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc().time().msec() < 100, 2000);
            QVERIFY(
                store.saveInterpretation(paper, Quick, quickResult(u"First"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
            // Kept to compare with the time of the second write. The test means something only if
            // both are equal, because then the stored time cannot tell the two versions apart.
            const QString firstTime = store.interpretation(paper, Quick).updatedAt;
            bool ready = false;
            // Asking a store with nothing read yet starts the background read while the database
            // still holds "First".
            AnalysisStore reading(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
            reading.whenInterpretationsReady(this, [&] { ready = true; });
            QThread::msleep(300); // the worker reads "First" meanwhile
            // The worker may have finished by now, but the sleep let no event through on this
            // thread, so its outcome is still undelivered when "Second" is written. At most about
            // 100 ms plus 300 ms have passed since the second began.
            QVERIFY(reading.saveInterpretation(
                paper, Quick, quickResult(u"Second"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
            sameSecond = reading.interpretation(paper, Quick).updatedAt == firstTime;
            // Waiting runs the event loop, and only now does the worker's outcome with "First"
            // arrive. It is awaited before the try is judged or given up.
            QTRY_VERIFY_WITH_TIMEOUT(ready, TestWaits::SlowMs);
            if (!sameSecond)
                continue;
            const QList<AnalysisRecord> shown = reading.interpretations(Quick);
            // Earlier tries leave papers of their own in the list, so this try's record is looked
            // up by its id.
            const auto own = std::find_if(
                shown.cbegin(), shown.cend(), [&](const AnalysisRecord &r) { return r.paperId == paper; });
            QVERIFY(own != shown.cend());
            QCOMPARE(own->result, quickResult(u"Second"_s));
        }
        QVERIFY2(sameSecond, "no try had both writes within one second");
    }

    // Stored times have whole seconds: a paper interpreted again, or an
    // earlier version restored, within the same second is still read anew.
    void rewritesWithinOneSecondAreReadAnew()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        // Goes through the list, which keeps decoded records, not through the single-paper reader.
        // Anything other than exactly one record gives an empty string, which is also what the
        // check after the deletion expects.
        const auto shownOneLiner = [&store] {
            const QList<AnalysisRecord> all = store.interpretations(Quick);
            return all.size() == 1 ? all.first().result.value("oneLiner"_L1).toString() : QString();
        };
        QVERIFY(store.saveInterpretation(Paper, Quick, quickResult(u"First"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        // This read is part of the test, not just a check: it leaves "First" decoded, so the next
        // read would return it again if records were recognised by their stored time alone.
        QCOMPARE(shownOneLiner(), u"First"_s);
        QVERIFY(store.saveInterpretation(Paper, Quick, quickResult(u"Second"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        QCOMPARE(shownOneLiner(), u"Second"_s);
        QVERIFY(store.restoreInterpretationVersion(Paper, Quick, 0));
        QCOMPARE(shownOneLiner(), u"First"_s);
        QVERIFY(store.deleteInterpretation(Paper, Quick));
        QCOMPARE(shownOneLiner(), QString());
    }

    // However large the results, one object stays within what a push carries:
    // the oldest versions go first.
    void historyStaysWithinPushBudget()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        // Taken from the limit this library's sync reports, so the sizes below scale with it and
        // the test holds whatever the limit is.
        const qint64 cap = AnalysisStore::objectSizeCap(lib->sync->pushLimitBytes());
        for (int v = 1; v <= 3; ++v) {
            // Each text is a third of the cap plus 1000 characters. Two versions come to about two
            // thirds of the cap and fit; three come to at least the cap plus 3000 and do not, so
            // one has to go.
            const QJsonObject big { { "oneLiner", randomText(cap / 3 + 1000) } };
            QVERIFY(store.saveInterpretation(Paper, Quick, big, u"m%1"_s.arg(v), u"h"_s, u"ok"_s, {}, u"T"_s));
        }
        SyncObject stored;
        QVERIFY(lib->db->getObject(lib->projects->currentId(), store.interpretation(Paper, Quick).id, stored));
        // Measured as compact JSON of the whole object, current version, history and description
        // together, since that is what takes up room in a push.
        QVERIFY(QJsonDocument(stored.data).toJson(QJsonDocument::Compact).size() <= cap);
        // The third save would leave m2 and m1 behind it. Only one of them fits beside m3, and the
        // older goes.
        QCOMPARE(models(store.interpretationHistory(Paper, Quick)), QStringList { u"m2"_s });

        // Small results keep the full history.
        for (int v = 4; v <= 6; ++v)
            QVERIFY(store.saveInterpretation(
                Paper, Quick, quickResult(u"s"_s), u"m%1"_s.arg(v), u"h"_s, u"ok"_s, {}, u"T"_s));
        // The limit of two versions applies again once the size does not: m6 is current with m5
        // and m4 behind it, and the large ones have been pushed out by number.
        QCOMPARE(models(store.interpretationHistory(Paper, Quick)), (QStringList { u"m5"_s, u"m4"_s }));
    }

    // A full object loses her edited states of a version before the
    // version that was made.
    void fullLibraryHistoryDropsHerEditsFirst()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const qint64 cap = AnalysisStore::objectSizeCap(lib->sync->pushLimitBytes());
        // Called anew for each version, so the texts differ and share nothing that compression
        // could use. As in the test above, two of them fit below the cap and three do not.
        const auto big = [&] { return QJsonObject { { "questions", randomText(cap / 3 + 1000) } }; };
        const QJsonObject made = big();
        QVERIFY(store.saveLibraryAnalysis(u"map"_s, {}, made, u"m"_s, u"h"_s, 2));
        // After the first edit the object holds that edit and the made version. The second edit
        // would make three large texts, so the first edit is dropped although it is newer than the
        // made version.
        for (int edit = 1; edit <= 2; ++edit)
            QVERIFY(store.saveLibraryEdit(store.context(), u"map"_s, {}, big(), u"m"_s, u"h"_s, 2));
        QCOMPARE(store.libraryHistory(u"map"_s, {}).size(), 1);
        QCOMPARE(store.libraryVersion(u"map"_s, {}, 0), made);
    }

    void keptLibraryHistory_data()
    {
        QTest::addColumn<QJsonObject>("current");
        QTest::addColumn<QJsonArray>("history");
        QTest::addColumn<QStringList>("kept");
        // A version made at a time ("t2"), or a state of one edited, named
        // by what it holds.
        const auto made = [](const char *name, const char *at) {
            // Time and author together identify a made version, and edits refer to both. The
            // payload is only a name to recognise the entry by in the expected lists.
            return QJsonObject { { "generatedAt", at }, { "generatedBy", "u" }, { "payload", name } };
        };
        const auto edit = [](const char *name, const char *of) {
            // An edit has a time of its own but belongs to the version named under "editOf". All
            // edits share the time "later", so they can be told apart by payload and position
            // only.
            return QJsonObject { { "generatedAt", "later" }, { "generatedBy", "u" }, { "payload", name },
                { "editOf", QJsonObject { { "generatedAt", of }, { "generatedBy", "u" } } } };
        };
        // Of the six earlier edits the newest three stay, e6 to e4. Made versions are counted
        // apart from edits, so m2 and m1 remain although they are the oldest entries.
        QTest::newRow("six edits of the current version")
            << edit("now", "t2")
            << QJsonArray { edit("e6", "t2"), edit("e5", "t2"), edit("e4", "t2"), edit("e3", "t2"), edit("e2", "t2"),
                   edit("e1", "t2"), made("m2", "t2"), made("m1", "t1") }
            << QStringList { u"e6"_s, u"e5"_s, u"e4"_s, u"m2"_s, u"m1"_s };
        // The limit of three edits applies per version, not just to the current one: m2 is no
        // longer current, and of its four edits e1 goes.
        QTest::newRow("an earlier version with its edits")
            << made("m3", "t3")
            << QJsonArray { edit("e4", "t2"), edit("e3", "t2"), edit("e2", "t2"), edit("e1", "t2"), made("m2", "t2"),
                   made("m1", "t1") }
            << QStringList { u"e4"_s, u"e3"_s, u"e2"_s, u"m2"_s, u"m1"_s };
        // Without edits the limit of three made versions shows alone: m4, m3 and m2 stay behind
        // the current m5, and m1 goes.
        QTest::newRow("versions made beyond the limit")
            << made("m5", "t5") << QJsonArray { made("m4", "t4"), made("m3", "t3"), made("m2", "t2"), made("m1", "t1") }
            << QStringList { u"m4"_s, u"m3"_s, u"m2"_s };
        // Six entries stay here, because edits take no place from made versions: m4 with f2 and
        // f1, m3 with e1, and m2. Only m1, the fourth made version, is over the limit.
        QTest::newRow("edits beside versions made beyond the limit")
            << made("m5", "t5")
            << QJsonArray { edit("f2", "t4"), edit("f1", "t4"), made("m4", "t4"), edit("e1", "t3"), made("m3", "t3"),
                   made("m2", "t2"), made("m1", "t1") }
            << QStringList { u"f2"_s, u"f1"_s, u"m4"_s, u"e1"_s, u"m3"_s, u"m2"_s };
        // All of these share one time and author, so by identity they look like one version. Each
        // made entry still has to count as its own, otherwise m1 would be kept as well.
        QTest::newRow("versions made in one second")
            << made("m5", "t1") << QJsonArray { made("m4", "t1"), made("m3", "t1"), made("m2", "t1"), made("m1", "t1") }
            << QStringList { u"m4"_s, u"m3"_s, u"m2"_s };
        // The current state is an edit of m4, so m4 belongs to the current version and does not
        // use up one of the three earlier places, which go to m3, m2 and m1. Equal stamps must not
        // make the others pass for the edited version.
        QTest::newRow("edits of the newest of versions made in one second")
            << edit("now", "t1")
            << QJsonArray { edit("e1", "t1"), made("m4", "t1"), made("m3", "t1"), made("m2", "t1"), made("m1", "t1") }
            << QStringList { u"e1"_s, u"m4"_s, u"m3"_s, u"m2"_s, u"m1"_s };
    }
    void keptLibraryHistory()
    {
        QFETCH(QJsonObject, current);
        QFETCH(QJsonArray, history);
        QFETCH(QStringList, kept);
        // Comparing payload names checks what was kept and that the order of the history did not
        // change.
        QStringList payloads;
        for (const QJsonValue &entry :
            LibraryAnalysisMerge::keptHistory(current, history, AnalysisStore::LibraryHistoryLimit))
            payloads << entry.toObject().value("payload"_L1).toString();
        QCOMPARE(payloads, kept);
    }

    void objectSizeCap_data()
    {
        QTest::addColumn<qint64>("pushLimit");
        QTest::addColumn<qint64>("cap");
        // A limit of zero or less means none was announced and gives the default budget. A small
        // one is cut to three quarters, 1000 to 750. For 10000000 three quarters would be 7500000,
        // so the default of 6291456 is the lower bound and applies.
        QTest::newRow("none announced") << qint64(0) << qint64(6291456);
        QTest::newRow("negative") << qint64(-5) << qint64(6291456);
        QTest::newRow("small limit") << qint64(1000) << qint64(750);
        QTest::newRow("above the default budget") << qint64(10000000) << qint64(6291456);
    }
    void objectSizeCap()
    {
        QFETCH(qint64, pushLimit);
        QFETCH(qint64, cap);
        QCOMPARE(AnalysisStore::objectSizeCap(pushLimit), cap);
    }

    // Without a project, or signed out, every reader answers empty and every
    // writer false, without a change notice; a refused note leaves the stored
    // one as it was.
    void refusedWritesAreReportedAndChangeNothing()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QJsonObject kept { { "notes", QJsonArray { QJsonObject { { "text", "kept" } } } } };
        QVERIFY(store.saveNote(Paper, kept));
        // An empty paper id is refused even while Ann is signed in and may write, so this is a
        // check on the argument and not on her rights.
        QVERIFY(!store.saveNote(QString(), kept));
        QVERIFY(!store.saveInterpretation(QString(), Quick, quickResult(u"x"_s), {}, {}, {}, {}, {}));

        // Created after the saves above, so it records nothing of them. It is cleared once the
        // sign-out has been announced, so that the later count of 0 covers the refused writes
        // alone.
        QSignalSpy changed(&store, &AnalysisStore::changed);
        lib->auth->logout();
        QVERIFY(!changed.isEmpty()); // sign-out and project change
        changed.clear();
        QVERIFY(!store.canWrite());
        // Would overwrite the stored note if it went through. The last check of this test, after
        // signing in again, shows that it did not.
        QVERIFY(!store.saveNote(Paper, QJsonObject { { "notes", QJsonArray { "lost" } } }));
        QVERIFY(!store.saveInterpretation(Paper, Quick, quickResult(u"x"_s), {}, {}, u"ok"_s, {}, {}));
        QVERIFY(!store.saveLibraryAnalysis(u"map"_s, {}, QJsonObject { { "a", 1 } }, {}, {}, 1));
        QVERIFY(!store.saveProfile(QJsonObject { { "goal", "x" } }));
        QVERIFY(!store.deleteInterpretation(Paper, Quick));
        QVERIFY(!store.restoreInterpretationVersion(Paper, Quick, 0));
        QVERIFY(!store.restoreLibraryVersion(u"map"_s, {}, 0));
        QCOMPARE(changed.size(), 0);
        // Ann's note is still in the library file at this point; the readers have to answer empty
        // because no one is signed in, not because the data is gone.
        QVERIFY(!store.interpretation(Paper, Quick).valid);
        QVERIFY(store.interpretations(Quick).isEmpty());
        QCOMPARE(store.interpretedPaperCount(Quick), 0);
        QVERIFY(store.note(Paper).isEmpty());
        QVERIFY(store.profile().isEmpty());
        QVERIFY(store.indexEntries(Quick).isEmpty());

        QVERIFY(lib->signIn(*m_stage->browser, u"ann@example.org"_s));
        // The project and the right to write come back some time after the sign-in itself, so the
        // note is read only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(store.canWrite(), TestWaits::SlowMs);
        QCOMPARE(store.note(Paper), kept);
    }

    // A viewer reads what the editors wrote but cannot write.
    void viewerReadsButCannotWrite()
    {
        QString projectId;
        QJsonObject profile;
        {
            auto lib = annWithProject();
            QVERIFY(lib);
            projectId = lib->projects->currentId();
            // Adding a member goes through the server. The wait for two members, Ann and Vic,
            // makes sure the server knows him before he signs in and selects the project.
            lib->projects->addMember(u"vic@example.org"_s, u"viewer"_s);
            QTRY_COMPARE_WITH_TIMEOUT(lib->projects->members().size(), 2, TestWaits::SlowMs);
            QVERIFY(lib->store->saveProfile(QJsonObject { { "goal", "Sleep" } }));
            // Taken as the store returns it and kept outside the block, because Ann's library is
            // closed before the profile is handed to Vic's.
            profile = lib->store->profile();
        }
        // Vic on a machine of his own.
        TestSupport::resetSettingsFile();
        // Together with the settings reset this removes Ann's saved session. A library opened with
        // it would carry on as Ann, as the round-trip test relies on.
        m_stage->vault->secrets.clear();
        QTemporaryDir vicDir;
        SignedInLibrary vic(*m_stage->server, vicDir.filePath(u"library.db"_s));
        QVERIFY(vic.signIn(*m_stage->browser, u"vic@example.org"_s));
        vic.projects->selectProject(projectId);
        // The role arrives after the project is selected. Checking earlier could find writing
        // refused merely because no role was known yet.
        QTRY_COMPARE_WITH_TIMEOUT(vic.projects->currentRole(), u"viewer"_s, TestWaits::SlowMs);
        // Ann is named as the writer of both objects, as a pull from the server would do, so they
        // count as an editor's work and not as Vic's own.
        vic.receive(AnalysisIds::profileObjectId(projectId), u"project_profile"_s, profile,
            m_stage->server->userByEmail(u"ann@example.org"_s).id);
        vic.receiveInterpretation(Paper, Quick, m_stage->server->userByEmail(u"ann@example.org"_s).id,
            quickResult(u"Ann's"_s), u"2026-12-01T00:00:00Z"_s);

        QVERIFY(!vic.store->canWrite());
        QCOMPARE(vic.store->profile().value("goal"_L1).toString(), u"Sleep"_s);
        QCOMPARE(vic.store->interpretation(Paper, Quick).result, quickResult(u"Ann's"_s));
        QVERIFY(!vic.store->saveInterpretation(Paper, Quick, quickResult(u"x"_s), {}, {}, u"ok"_s, {}, {}));
        QVERIFY(!vic.store->saveNote(Paper, QJsonObject { { "notes", QJsonArray() } }));
        // The profile object in front of the store has to refuse as well and keep showing the
        // stored goal, so a rejected edit does not stay visible as if it had been saved.
        QVERIFY(!vic.profile->canEdit());
        QVERIFY(!vic.profile->save(QVariantMap { { u"goal"_s, u"Vic's"_s } }));
        QCOMPARE(vic.profile->profile().value(u"goal"_s).toString(), u"Sleep"_s);
    }

    void libraryAnalysesByScopeWithHistory()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString projectId = lib->projects->currentId();
        // The loop value is used as content, model number and paper count at once, so any later
        // value that belongs to another version stands out.
        for (int v = 1; v <= 5; ++v)
            QVERIFY(store.saveLibraryAnalysis(u"map"_s, {}, QJsonObject { { "v", v } }, u"m%1"_s.arg(v), u"h"_s, v));
        QVERIFY(store.saveLibraryAnalysis(u"map"_s, u"s1"_s, QJsonObject { { "scoped", true } }, u"x"_s, u"h"_s, 2));

        SyncObject o;
        // The ids follow from project, type and scope. Without a scope the name ends after the
        // type, with no trailing separator, so the whole-project map and the one scoped to "s1"
        // are separate objects.
        QVERIFY(lib->db->getObject(projectId, AnalysisIds::analysisObjectId(projectId + u"|library|map"_s), o));
        QVERIFY(lib->db->getObject(projectId, AnalysisIds::analysisObjectId(projectId + u"|library|map|s1"_s), o));

        const AnalysisRecord r = store.libraryAnalysis(u"map"_s, {});
        QVERIFY(r.valid);
        QVERIFY(r.mine);
        QCOMPARE(r.result, (QJsonObject { { "v", 5 } }));
        QCOMPARE(r.paperCount, 5);
        QCOMPARE(r.authorEmail, u"ann@example.org"_s);
        const QJsonArray history = store.libraryHistory(u"map"_s, {});
        // Project-wide analyses keep three earlier versions, one more than interpretations: m5 is
        // current, m4 to m2 follow, and m1 was dropped by the fifth save.
        QCOMPARE(models(history), (QStringList { u"m4"_s, u"m3"_s, u"m2"_s }));
        QCOMPARE(history.at(0).toObject().value("generatedByEmail"_L1).toString(), u"ann@example.org"_s);
        // Index 2 is the oldest kept version, m2, with the value 2. Index 3 is past the end and
        // gives an empty object.
        QCOMPARE(store.libraryVersion(u"map"_s, {}, 2), (QJsonObject { { "v", 2 } }));
        QVERIFY(store.libraryVersion(u"map"_s, {}, 3).isEmpty());

        QVERIFY(store.restoreLibraryVersion(u"map"_s, {}, 2));
        const AnalysisRecord restored = store.libraryAnalysis(u"map"_s, {});
        QCOMPARE(restored.result, (QJsonObject { { "v", 2 } }));
        // It keeps its own stamp, not that of the version it replaced.
        QCOMPARE(restored.paperCount, 2);
        // Here a restore differs from that of an interpretation, which keeps the current model:
        // the old version returns with its own model and paper count and is marked as restored.
        QCOMPARE(restored.model, u"m2"_s);
        QVERIFY(restored.restored);
        // The replaced m5 goes to the front and the restored m2 leaves the history, so the number
        // of versions stays the same and none is held twice.
        QCOMPARE(models(store.libraryHistory(u"map"_s, {})), (QStringList { u"m5"_s, u"m4"_s, u"m3"_s }));
        QCOMPARE(store.libraryAnalysis(u"map"_s, u"s1"_s).result, (QJsonObject { { "scoped", true } }));
        QVERIFY(!store.libraryAnalysis(u"taxonomy"_s, {}).valid);
    }

    // Reports and the papers sent to a model list the interpretations in one
    // order on every run: by title ignoring case, then by paper id.
    void interpretationsComeInTitleOrder()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        // Saved neither in title order nor in id order, so a list in order of insertion or of ids
        // would fail. One title is empty and three differ from each other at most in case.
        const QList<QPair<QString, QString>> saved = { { u"p5"_s, u"beta"_s }, { u"p3"_s, u"Alpha"_s },
            { u"p9"_s, QString() }, { u"p1"_s, u"Beta"_s }, { u"p2"_s, u"alpha"_s }, { u"p4"_s, u"Alpha"_s } };
        for (const auto &[paper, title] : saved)
            QVERIFY(store.saveInterpretation(paper, Quick, quickResult(title), u"m"_s, u"h"_s, u"ok"_s, {}, title));
        // Another member's, with a title of its own.
        const QString id
            = lib->receiveInterpretation(u"p0"_s, Quick, bob, quickResult(u"x"_s), u"2026-12-01T00:00:00Z"_s);
        // An injected interpretation has a fixed title, so the stored object is read back, given
        // the title "Gamma" and received again under the same id.
        SyncObject o;
        QVERIFY(lib->db->getObject(lib->projects->currentId(), id, o));
        o.data.insert("title"_L1, u"Gamma"_s);
        lib->receive(id, u"paper_analysis"_s, o.data, bob);

        // Titles equal but for case: upper case first.
        const QStringList expected { u"p9"_s, u"p3"_s, u"p4"_s, u"p2"_s, u"p1"_s, u"p5"_s, u"p0"_s };
        // Takes the order from the decoded records, while the helper after it takes it from the
        // index rows. Both have to agree, since callers pair rows with records by position.
        const auto order = [&store] {
            QStringList papers;
            for (const AnalysisRecord &r : store.interpretations(Quick))
                papers << r.paperId;
            return papers;
        };
        const auto rowOrder = [&store] {
            QStringList papers;
            for (const PaperAnalysisIndexRow &r : store.shownInterpretationRows(Quick))
                papers << r.paperId;
            return papers;
        };
        // The empty title comes first. Among the three alphas "Alpha" precedes "alpha", and the
        // two equal ones go by id, p3 before p4, so p2 follows despite its smaller id.
        QCOMPARE(order(), expected);
        QCOMPARE(rowOrder(), expected);
        Q_EMIT lib->sync->projectSynced(lib->projects->currentId());
        QCOMPARE(order(), expected);
        QCOMPARE(store.interpretationTitle(u"p0"_s, Quick), u"Gamma"_s);
        // A paper with an empty title and an unknown paper give the same answer, so callers cannot
        // use the title to tell whether an interpretation exists.
        QCOMPARE(store.interpretationTitle(u"p9"_s, Quick), QString());
        QCOMPARE(store.interpretationTitle(u"nope"_s, Quick), QString());
    }

    // What the readers answer is kept for one revision only: each write,
    // whether through the store, a pull that tells no one, a change notice,
    // another user or another project, is read at the next call; with more
    // interpretations than any decoded-record bound used to hold.
    void readersFollowEveryChange()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        constexpr int Papers = 600;
        // One batch around all 600 inserts, committed before anything is read.
        lib->db->beginBatch();
        for (int i = 0; i < Papers; ++i)
            lib->receiveInterpretation(u"p%1"_s.arg(i, 4, 10, QLatin1Char('0')), Quick, bob,
                quickResult(u"v1 %1"_s.arg(i)), u"2026-12-01T00:00:00Z"_s);
        lib->db->commitBatch();
        QCOMPARE(store.interpretations(Quick).size(), Papers);
        QCOMPARE(store.interpretedPaperCount(Quick), Papers);
        // Two calls without a change in between must give the same number. If reading moved the
        // revision, nothing kept for it could be used again.
        const quint64 first = store.readRevision();
        QCOMPARE(store.readRevision(), first);

        // A pull that emits nothing yet.
        lib->receiveInterpretation(u"p0007"_s, Quick, bob, quickResult(u"v2"_s), u"2026-12-02T00:00:00Z"_s);
        // The write alone moves the revision, without a notice, so callers can rely on comparing
        // revisions even before a sync has announced itself.
        QVERIFY(store.readRevision() != first);
        QCOMPARE(store.interpretationTitle(u"p0007"_s, Quick), u"T"_s);
        // The list was already read once above, so "v2" for this paper shows that its kept record
        // was replaced, while the unchanged count shows that none of the others was lost.
        const QList<AnalysisRecord> all = store.interpretations(Quick);
        QCOMPARE(all.size(), Papers);
        const auto seven
            = std::find_if(all.cbegin(), all.cend(), [](const AnalysisRecord &r) { return r.paperId == u"p0007"_s; });
        QVERIFY(seven != all.cend());
        QCOMPARE(seven->result, quickResult(u"v2"_s));
        lib->receiveInterpretation(u"p9999"_s, Quick, bob, quickResult(u"new"_s), u"2026-12-02T00:00:00Z"_s);
        QCOMPARE(store.interpretedPaperCount(Quick), Papers + 1);

        // The project-wide analyses likewise.
        QVERIFY(store.saveLibraryAnalysis(u"map"_s, {}, QJsonObject { { "v", 1 } }, u"m"_s, u"h"_s, 1));
        // Read between the two saves on purpose: this leaves an answer for value 1 that the second
        // save has to make obsolete.
        QCOMPARE(store.libraryAnalysis(u"map"_s, {}).result, (QJsonObject { { "v", 1 } }));
        QVERIFY(store.saveLibraryAnalysis(u"map"_s, {}, QJsonObject { { "v", 2 } }, u"m"_s, u"h"_s, 1));
        QCOMPARE(store.libraryAnalysis(u"map"_s, {}).result, (QJsonObject { { "v", 2 } }));

        // Another project shows nothing of this one.
        const quint64 before = store.readRevision();
        // A bare notice with no data behind it also moves the revision, so anything that depends
        // on more than stored rows is asked for again.
        Q_EMIT store.changed();
        QVERIFY(store.readRevision() != before);
        const QString firstProject = lib->projects->currentId();
        lib->projects->createProject(u"Other"_s, QString());
        // Creating a project is asynchronous, and the current id may be empty on the way, so both
        // conditions are needed before the new project is examined.
        QTRY_VERIFY_WITH_TIMEOUT(
            !lib->projects->currentId().isEmpty() && lib->projects->currentId() != firstProject, TestWaits::SlowMs);
        QVERIFY(store.interpretations(Quick).isEmpty());
        QCOMPARE(store.interpretedPaperCount(Quick), 0);
        QVERIFY(!store.libraryAnalysis(u"map"_s, {}).valid);
    }

    // The index a store keeps across changes, brought up to date from the
    // rows that changed, shows the same as one read afresh after each kind
    // of change: a new paper, a retitled one moving in the order, a newer
    // collaborator version taking over, the reader's own winning and then
    // deleted, a batch rolled back.
    void keptIndexMatchesAFreshRead()
    {
        auto lib = annWithProject();
        QVERIFY(lib);
        AnalysisStore &store = *lib->store;
        const QString bob = m_stage->server->addUser(u"bob@example.org"_s, u"Bob"_s).id;
        const QString cyd = m_stage->server->addUser(u"cyd@example.org"_s, u"Cyd"_s).id;
        for (int i = 0; i < 20; ++i)
            lib->receiveInterpretation(u"p%1"_s.arg(i, 2, 10, QLatin1Char('0')), Quick, bob,
                quickResult(u"v1 %1"_s.arg(i)), u"2026-12-01T00:00:00Z"_s);
        // Joins the fields that decide which object is shown for a paper and where it stands, so a
        // wrong winner, an old title and a wrong position all show up as a difference.
        const auto shown = [](AnalysisStore &s) {
            QStringList rows;
            for (const PaperAnalysisIndexRow &r : s.shownInterpretationRows(Quick))
                rows << r.paperId + u'/' + r.objectId + u'/' + r.title + u'/' + r.updatedAt;
            return rows;
        };
        // Compares the long-lived store, which updates its index step by step, with one built on
        // the spot that has to read everything. On a difference it prints both lists with the
        // step's name, as the bare check would say only that it failed.
        const auto sameAsFresh = [&](const char *step) {
            AnalysisStore fresh(lib->db.get(), lib->projects.get(), lib->sync.get(), lib->auth.get());
            const QStringList kept = shown(store);
            if (kept != shown(fresh) || store.interpretedPaperCount(Quick) != fresh.interpretedPaperCount(Quick)
                || store.indexEntries(Quick).size() != fresh.indexEntries(Quick).size()) {
                qWarning() << step << "kept:" << kept << "fresh:" << shown(fresh);
                return false;
            }
            return true;
        };
        // Also fills the kept index. Without this first read the next step would itself be a full
        // read and would not test the updating.
        QVERIFY(sameAsFresh("first read"));

        lib->receiveInterpretation(u"p20"_s, Quick, cyd, quickResult(u"new"_s), u"2026-12-02T00:00:00Z"_s);
        QVERIFY(sameAsFresh("a new paper"));

        // Builds the id Bob's object already has, so the following receive changes that object
        // instead of adding one. Only the title differs; the stored update time stays the same.
        const QString id = AnalysisIds::interpretationObjectId(lib->projects->currentId(), u"p05"_s, Quick, bob);
        SyncObject o;
        QVERIFY(lib->db->getObject(lib->projects->currentId(), id, o));
        o.data.insert("title"_L1, u"A first title"_s);
        lib->receive(id, u"paper_analysis"_s, o.data, bob);
        QVERIFY(sameAsFresh("a retitled paper"));
        // The other papers carry the title "T", so "A first title" has to move p05 from the middle
        // of the list to its head.
        QCOMPARE(store.shownInterpretationRows(Quick).first().paperId, u"p05"_s);

        lib->receiveInterpretation(u"p07"_s, Quick, cyd, quickResult(u"newer"_s), u"2026-12-03T00:00:00Z"_s);
        QVERIFY(sameAsFresh("a newer version by another member"));
        // Cyd's version of 3 December takes over from Bob's of 1 December. Both objects stay
        // stored, so p07 remains one shown paper with one more index entry.
        QCOMPARE(store.interpretation(u"p07"_s, Quick).result, quickResult(u"newer"_s));

        QVERIFY(store.saveInterpretation(u"p07"_s, Quick, quickResult(u"mine"_s), u"m"_s, u"h"_s, u"ok"_s, {}, u"T"_s));
        QVERIFY(sameAsFresh("the reader's own"));
        // With Ann's version gone, p07 has to fall back to Cyd's, so the updating must look at the
        // remaining objects of the paper and not just remove its row.
        QVERIFY(store.deleteInterpretation(u"p07"_s, Quick));
        QVERIFY(sameAsFresh("the reader's own deleted"));

        lib->db->beginBatch();
        lib->receiveInterpretation(u"p21"_s, Quick, bob, quickResult(u"gone"_s), u"2026-12-04T00:00:00Z"_s);
        // Reading inside the open batch puts p21 into the kept index. The rollback then removes it
        // from the database, and the kept index has to give it up again.
        QVERIFY(sameAsFresh("inside a batch"));
        lib->db->rollbackBatch();
        QVERIFY(sameAsFresh("a batch rolled back"));
        // Twenty papers from the start plus p20. The changes to p05 and p07 added no paper, and
        // p21 was rolled back.
        QCOMPARE(store.interpretedPaperCount(Quick), 21);
    }
};

// Runs the tests under a core application: timers, signals and worker results are delivered, but
// no display is needed.
QTEST_GUILESS_MAIN(TestAnalysisStore)
#include "tst_analysisstore.moc"
