/*
 * Drives the project profile controller through a real save, read and sync path: a signed-in
 * library with its own database, talking to an account server that runs inside the test. The tests
 * share that library, so each one first writes or clears the profile it relies on. The form tests
 * add a second member's machine or further projects, and check the local stores as well as the
 * server. Qt Test runs the slots in the order they are declared, and the sign-out test has to stay
 * last, since it leaves the shared library without an account.
 */
#include "signedinlibrary.h"

#include "analysis/closereadingprompts.h"
#include "analysis/quickinterpretation.h"
#include "library/setasideedits.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

// One signed-in member with a project for the whole run: every test writes
// the profile it needs over the previous one.
class TestProjectProfileController : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    // Holds the database files of both machines. It is declared before the libraries, so it is
    // destroyed after them and the files are not removed under an open database.
    QTemporaryDir m_dir;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<SignedInLibrary> m_lib;
    // Another member, an editor of Ann's project, on a machine of his own.
    std::unique_ptr<SignedInLibrary> m_bob;

    // Valid from initTestCase until cleanupTestCase resets m_lib; outside that span it would
    // follow a null pointer.
    ProjectProfileController &profile() { return *m_lib->profile; }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode comes first, so that the settings reset after it and the paths looked up later
        // are those of the test, not those of the user running it.
        QStandardPaths::setTestModeEnabled(true);
        TestSupport::resetSettingsFile();
        // The vault is kept because the second machine is later built with it.
        m_vault = MemorySecretStore::install();
        m_server = std::make_unique<AccountServerStandIn>();
        QVERIFY(m_server->listen());
        m_browser = std::make_unique<BrowserStandIn>(m_server.get());
        m_lib = std::make_unique<SignedInLibrary>(*m_server, m_dir.filePath(u"library.db"_s));
        QVERIFY(m_lib->signIn(*m_browser, u"ann@example.org"_s));
        QVERIFY(m_lib->createProject(u"Sleep"_s));
    }
    void cleanupTestCase()
    {
        // Clients go before what they were built on: both libraries and the browser were handed
        // the server, so it must outlive them.
        m_bob.reset();
        m_lib.reset();
        m_browser.reset();
        m_server.reset();
        MemorySecretStore::uninstall();
    }

    void savesTheNineFieldsTrimmed()
    {
        QSignalSpy changed(&profile(), &ProjectProfileController::changed);
        QVERIFY(profile().canEdit());
        // Field names are matched by case, and unknown keys are dropped without failing the save.
        // "Questions" therefore leaves the stored "questions" empty.
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"  Find why sleep helps recall \n"_s },
            { u"Questions"_s, u"ignored: wrong case"_s }, { u"extra"_s, u"ignored"_s } }));
        QCOMPARE(changed.size(), 1);

        const QJsonObject stored = m_lib->store->profile();
        // All nine fields are stored, blank ones too, plus the two stamps. QJsonObject gives its
        // keys sorted, while fieldNames() has an order of its own, hence the sort before
        // comparing.
        QStringList keys = profile().fieldNames();
        keys << u"updatedAt"_s << u"updatedByEmail"_s;
        keys.sort();
        QCOMPARE(stored.keys(), keys);
        QCOMPARE(stored.value("goal"_L1).toString(), u"Find why sleep helps recall"_s);
        QCOMPARE(stored.value("questions"_L1).toString(), QString());
        QCOMPARE(profile().updatedByEmail(), u"ann@example.org"_s);
        QVERIFY(QDateTime::fromString(profile().updatedAt(), Qt::ISODate).isValid());

        QVERIFY(profile().hasProfile());
        QCOMPARE(profile().profile().size(), 9);
        // Blank fields give no line in the block, so one filled field makes a heading and one
        // line.
        QCOMPARE(profile().profilePromptBlock(),
            u"The reader's research project:\n- Research goal: Find why sleep helps recall\n"_s);
        // The hash is the first 12 hex digits of the SHA-1 of the prompt block, not of the stored
        // object. The stamps are not in the block, so a save with the same text keeps the hash.
        QCOMPARE(profile().profileHash(), AnalysisIds::sha1Hex(profile().profilePromptBlock()).left(12));
        // This order is part of the contract: the prompt block lists its lines in it.
        QCOMPARE(profile().fieldNames(),
            (QStringList { u"goal"_s, u"questions"_s, u"scenarios"_s, u"hypotheses"_s, u"scope"_s, u"outOfScope"_s,
                u"dimensions"_s, u"stage"_s, u"background"_s }));
    }

    void promptBlockKeepsOrderAndInnerLines()
    {
        // QVariantMap sorts by key, so "background" reaches save() ahead of "goal", yet it must
        // come out last in the block. The stage is blank after trimming and gives no line; the
        // line break inside the questions is kept.
        QVERIFY(profile().save(QVariantMap { { u"background"_s, u"Psychologist"_s }, { u"goal"_s, u"Recall"_s },
            { u"questions"_s, u"Why?\nHow much?"_s }, { u"stage"_s, u"   "_s } }));
        QCOMPARE(profile().profilePromptBlock(),
            u"The reader's research project:\n- Research goal: Recall\n- Core questions: Why?\nHow much?\n"
            "- Reader's background: Psychologist\n"_s);
    }

    void hashFollowsTheTextOnly()
    {
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Recall"_s }, { u"scope"_s, u"Adults"_s } }));
        const QString hash = profile().profileHash();
        // The same words with other white space around them: trimming makes both saves give one
        // block and so one hash.
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"\tRecall  "_s }, { u"scope"_s, u" Adults"_s } }));
        QCOMPARE(profile().profileHash(), hash);
        // One added full stop is enough to change the hash, and so is a further field with the
        // first two left as they were.
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Recall."_s }, { u"scope"_s, u"Adults"_s } }));
        QVERIFY(profile().profileHash() != hash);
        QVERIFY(profile().save(
            QVariantMap { { u"goal"_s, u"Recall"_s }, { u"scope"_s, u"Adults"_s }, { u"stage"_s, u"Pilot"_s } }));
        QVERIFY(profile().profileHash() != hash);
        QCOMPARE(profile().profileHash().size(), 12);
    }

    void blankProfileAndClearing()
    {
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"  "_s }, { u"questions"_s, u"\n"_s } }));
        QVERIFY(!profile().hasProfile());
        QVERIFY(profile().profilePromptBlock().isEmpty());
        // Without a profile the hash is the fixed word "none", not a digest of the empty block.
        QCOMPARE(profile().profileHash(), u"none"_s);

        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Recall"_s } }));
        QVERIFY(profile().clearProfile());
        // Clearing is not the same as saving blanks: the nine fields leave the stored object
        // altogether and just the stamps remain, so it is still known who cleared it.
        QCOMPARE(m_lib->store->profile().keys(), (QStringList { u"updatedAt"_s, u"updatedByEmail"_s }));
        QVERIFY(!profile().hasProfile());
        QCOMPARE(profile().profileHash(), u"none"_s);
        QCOMPARE(profile().updatedByEmail(), u"ann@example.org"_s);
        // The controller fills in what the store lacks: a reader gets an empty string, not an
        // invalid value.
        QCOMPARE(profile().profile().value(u"goal"_s), QVariant(QString()));
    }

    // The writer's time wins over a field of that name.
    void timeOfWriteIsStored()
    {
        // Written straight to the store, past the controller, to show that the store itself puts
        // in both stamps: the address given here loses to the signed-in account as well.
        QVERIFY(m_lib->store->saveProfile(
            QJsonObject { { "goal", "x" }, { "updatedAt", "1999-01-01T00:00:00Z" }, { "updatedByEmail", "x@y" } }));
        QVERIFY(profile().updatedAt() != u"1999-01-01T00:00:00Z"_s);
        QCOMPARE(profile().updatedByEmail(), u"ann@example.org"_s);
    }

    void summary_data()
    {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("questions");
        QTest::addColumn<QString>("summary");
        const QString ninety(90, u'g');
        QTest::newRow("short goal") << u"Recall"_s << u"Q"_s << u"Recall"_s;
        QTest::newRow("exactly 90") << ninety << QString() << ninety;
        // 90 characters stand whole, while 200 are cut to 88 and an ellipsis, 89 in all, so a cut
        // summary stays within the same 90.
        QTest::newRow("200 characters") << QString(200, u'h') << QString() << QString(88, u'h') + u'\u2026';
        QTest::newRow("first line only") << u"One\nTwo"_s << QString() << u"One"_s;
        // Blank lines are skipped first and the line found is then trimmed; taking the first line
        // as it is would give an empty summary here.
        QTest::newRow("leading blank lines") << u"\n\n  First real line  \nnext"_s << QString() << u"First real line"_s;
        // A goal of white space counts as missing, so the first line of the questions stands in
        // for it.
        QTest::newRow("blank goal gives the questions") << u"  \n "_s << u"Why?\nHow?"_s << u"Why?"_s;
        QTest::newRow("both blank") << QString() << u" "_s << QString();
    }
    void summary()
    {
        QFETCH(QString, goal);
        QFETCH(QString, questions);
        QFETCH(QString, summary);
        // Stored as another member's client might have written it, untrimmed.
        QVERIFY(m_lib->store->saveProfile(QJsonObject { { "goal", goal }, { "questions", questions } }));
        QCOMPARE(profile().summary(), summary);
    }

    // The block that the interpretation prompts carry is the profile's own;
    // without a profile they say there is none.
    void profileReachesThePrompts()
    {
        // The profile left by the test before must go, or the two prompts taken as "without" would
        // carry it.
        QVERIFY(profile().clearProfile());
        const QString withoutQuick = QuickInterpretation::quickSystemPrompt(u"zh-CN"_s, profile().profilePromptBlock());
        const QString withoutDeep
            = CloseReadingPrompts::closeReadingSystemPrompt(u"zh-CN"_s, profile().profilePromptBlock(), u"critique"_s);

        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Sleep and recall"_s } }));
        const QString block = profile().profilePromptBlock();
        const QString quick = QuickInterpretation::quickSystemPrompt(u"zh-CN"_s, block);
        const QString deep = CloseReadingPrompts::closeReadingSystemPrompt(u"zh-CN"_s, block, u"critique"_s);
        QVERIFY(quick.contains(block));
        QVERIFY(deep.contains(block));
        QVERIFY(!withoutQuick.contains(u"Sleep and recall"_s));
        // The goal's absence alone would also hold if the prompts ignored their argument, so they
        // must differ from the ones built without a profile.
        QVERIFY(quick != withoutQuick);
        QVERIFY(deep != withoutDeep);
    }

    // Bob changes the profile while Ann's form is open (it loaded what the
    // project held before); his change reaches her machine before she saves
    // what she changed in the form, or only after (her machine was cut off).
    // Another field: both stand, on both machines and the server, and
    // nothing is listed. The same field: hers, the later, stands, and Bob's
    // is listed under "Edits not saved" on his machine, told by hers;
    // restored there, Bob's is back everywhere, and her other field stays.
    void aFormLeftOpenKeepsAnotherMembersEdit_data()
    {
        QTest::addColumn<bool>("pulledFirst");
        QTest::addColumn<QVariantMap>("annChanges");
        QTest::addColumn<QString>("questions");
        QTest::addColumn<QString>("listed");
        const QVariantMap goal { { u"goal"_s, u"Why sleep helps recall"_s } };
        // The spaces around the questions are there to be trimmed: the expected value has none, on
        // both machines and the server.
        const QVariantMap both { { u"goal"_s, u"Why sleep helps recall"_s },
            { u"questions"_s, u"  Ann's questions "_s } };
        // The list of edits names the field by the label "Core questions (one per line)", which is
        // longer than the "Core questions" of the prompt block.
        const QString bobs = u"Core questions (one per line): Bob's questions"_s;
        QTest::newRow("another field, Bob's change on her machine")
            << true << goal << u"Bob's questions"_s << QString();
        QTest::newRow("another field, Bob's change not yet on her machine")
            << false << goal << u"Bob's questions"_s << QString();
        QTest::newRow("the same field, Bob's change on her machine") << true << both << u"Ann's questions"_s << bobs;
        QTest::newRow("the same field, Bob's change not yet on her machine")
            << false << both << u"Ann's questions"_s << bobs;
    }

    void aFormLeftOpenKeepsAnotherMembersEdit()
    {
        QFETCH(bool, pulledFirst);
        QFETCH(QVariantMap, annChanges);
        QFETCH(QString, questions);
        QFETCH(QString, listed);
        const QString projectId = m_lib->projects->currentId();
        // Bob's machine is set up by whichever row runs first and kept for the rest. This relies
        // on the rows sharing one current project, as he is made an editor of that one alone.
        if (!m_bob) {
            m_lib->projects->addMember(u"bob@example.org"_s, u"editor"_s);
            QTRY_COMPARE_WITH_TIMEOUT(m_lib->projects->members().size(), 2, TestWaits::SlowMs);
            m_bob = secondMachine(
                *m_server, *m_browser, *m_vault, m_dir.filePath(u"bob.db"_s), u"bob@example.org"_s, projectId);
            QVERIFY(m_bob);
        }
        // A common starting point for both machines. Without the two syncs, what an earlier row
        // left behind could pass for this row's edit.
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Recall"_s }, { u"questions"_s, u"Old questions"_s } }));
        QVERIFY(m_lib->syncOnce());
        QVERIFY(m_bob->syncOnce());
        // What Ann's form shows when she opens it.
        const QVariantMap form = profile().formContext();
        const QString project = form.value(u"projectId"_s).toString();
        const QString user = form.value(u"userId"_s).toString();
        const QVariantMap shown = profile().profileIn(project, user);

        // Cut off, her machine does not take in his change on its notice.
        m_server->setSyncRefusedFor(m_lib->api->token(), !pulledFirst);
        // Well before her save, so that hers is the later.
        const QString anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs);
        // Bob's write is stamped an hour in the past. The lambda returns one time worked out
        // beforehand, and the clock is set back right after his sync so that Ann's save gets the
        // present time.
        m_server->setStampClock([anHourAgo] { return anHourAgo; });
        // The second map gives the values the form had loaded for the changed fields, which tells
        // an edit apart from a value that was merely shown.
        QVERIFY(m_bob->profile->saveChanges({ { u"questions"_s, u"Bob's questions"_s } },
            { { u"questions"_s, u"Old questions"_s } }, projectId, m_bob->auth->userId()));
        QVERIFY(m_bob->syncOnce());
        m_server->setStampClock({});
        if (pulledFirst)
            QVERIFY(m_lib->syncOnce());
        // Makes sure the row is set up as named: Ann's machine has either taken in Bob's questions
        // or still holds the old ones.
        QCOMPARE(profile().profile().value(u"questions"_s).toString(),
            pulledFirst ? u"Bob's questions"_s : u"Old questions"_s);

        // Just the fields Ann changed go in, with the values her form had shown. For the goal
        // alone that is goal: "Recall"; the questions are not mentioned, so Bob's are not
        // overwritten by the stale text in her form.
        QVariantMap loaded;
        for (auto it = annChanges.constBegin(); it != annChanges.constEnd(); ++it)
            loaded.insert(it.key(), shown.value(it.key()));
        QVERIFY(profile().saveChanges(annChanges, loaded, project, user));
        m_server->setSyncRefusedFor(m_lib->api->token(), false);
        QVERIFY(m_lib->syncOnce());
        const QString id = AnalysisIds::profileObjectId(projectId);
        // Bob must not sync before Ann's object has stopped being dirty, or he could fetch the
        // server's copy without her change.
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->db->isDirty(projectId, id), TestWaits::SlowMs);
        QVERIFY(m_bob->syncOnce());

        const QJsonObject server = m_server->storedObject(projectId, id).value("data"_L1).toObject();
        // Three copies must agree, Ann's store, Bob's store and the server's object; one that
        // differed would mean the merge had not settled.
        for (const QJsonObject &held : { m_lib->store->profile(), m_bob->store->profile(), server }) {
            QCOMPARE(held.value("goal"_L1).toString(), u"Why sleep helps recall"_s);
            QCOMPARE(held.value("questions"_L1).toString(), questions);
        }
        QCOMPARE(profile().updatedByEmail(), u"ann@example.org"_s);
        SetAsideEdits *edits = m_bob->sync->setAside();
        // Bob has an entry when both changed the questions and none when the fields differ. Ann's
        // list stays empty in each row, because her edit is the later one.
        QCOMPARE(edits->count(), listed.isEmpty() ? 0 : 1);
        QCOMPARE(m_lib->sync->setAside()->count(), 0);
        if (listed.isEmpty())
            return;
        const QVariantMap entry = edits->entries().constFirst().toMap();
        QCOMPARE(entry.value(u"title"_s).toString(), u"Research profile"_s);
        QCOMPARE(entry.value(u"reason"_s).toString(), u"replaced"_s);
        QVERIFY(entry.value(u"fromOther"_s).toBool());
        QCOMPARE(entry.value(u"fields"_s).toString(), listed);
        QCOMPARE(entry.value(u"now"_s).toString(), u"Core questions (one per line): Ann's questions"_s);

        // Restoring takes the entry off the list and writes Bob's questions anew, now later than
        // Ann's. His machine syncs first to send them, then hers to fetch them.
        QVERIFY(edits->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        QCOMPARE(edits->count(), 0);
        QVERIFY(m_bob->syncOnce());
        QVERIFY(m_lib->syncOnce());
        for (const QJsonObject &held : { m_lib->store->profile(), m_bob->store->profile() }) {
            QCOMPARE(held.value("goal"_L1).toString(), u"Why sleep helps recall"_s);
            QCOMPARE(held.value("questions"_L1).toString(), u"Bob's questions"_s);
        }
        QCOMPARE(m_lib->sync->setAside()->count(), 0);

        // A save of a form that changed nothing writes nothing.
        QVERIFY(profile().saveChanges({}, {}, projectId, m_lib->auth->userId()));
        // The sync above left the object clean, so a dirty mark here could come only from the
        // empty save.
        QVERIFY(!m_lib->db->isDirty(projectId, id));
    }

    // Ann's form is open on project A while another of her projects is
    // current elsewhere; she is removed from A (or A is deleted) and the next
    // list makes another project current, or she becomes a viewer of A. The
    // form keeps to A: it says what it may do there, and her save goes into
    // A or nowhere, never into the project current now. Control: nothing
    // changes, and her save lands in A.
    void aFormSavesOnlyIntoItsOwnProject_data()
    {
        // The role the server gives her in the project; empty: none.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("access");
        QTest::newRow("nothing changes") << u"owner"_s << u"edit"_s;
        QTest::newRow("removed from it") << QString() << u"gone"_s;
        QTest::newRow("a viewer of it now") << u"viewer"_s << u"viewOnly"_s;
    }

    void aFormSavesOnlyIntoItsOwnProject()
    {
        QFETCH(QString, role);
        QFETCH(QString, access);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString before = m_lib->projects->currentId();
        // A failed check returns from the function at once; the guard still puts the earlier
        // project back, so later rows and tests do not run in one of the projects made here.
        const auto back = qScopeGuard([&] { m_lib->projects->selectProject(before); });
        // A new project becomes the current one, so the saves below go first into the other
        // project and then into hers. The row's name keeps the project names apart between rows.
        QVERIFY(m_lib->createProject(u"Other "_s + tag));
        const QString other = m_lib->projects->currentId();
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"The other goal"_s } }));
        QVERIFY(m_lib->createProject(u"Mine "_s + tag));
        const QString mine = m_lib->projects->currentId();
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"My goal"_s }, { u"questions"_s, u"Mine?"_s } }));
        const QString user = m_lib->auth->userId();

        const QVariantMap form = profile().formContext();
        // A form is tied to exactly these two ids. They are passed back with each later call
        // instead of asking which project is current.
        QCOMPARE(form, (QVariantMap { { u"projectId"_s, mine }, { u"userId"_s, user } }));
        QCOMPARE(profile().profileIn(mine, user).value(u"goal"_s).toString(), u"My goal"_s);
        QCOMPARE(profile().formAccess(mine, user), u"edit"_s);

        if (role == u"owner"_s) {
            QVERIFY(profile().saveChanges(
                { { u"goal"_s, u"My new goal"_s } }, { { u"goal"_s, u"My goal"_s } }, mine, user));
            // Both projects are read by their own context, so the check does not depend on which
            // one is current.
            QCOMPARE(m_lib->store->profile(JobContext(mine, user)).value("goal"_L1).toString(), u"My new goal"_s);
            QCOMPARE(m_lib->store->profile(JobContext(other, user)).value("goal"_L1).toString(), u"The other goal"_s);
            return;
        }
        m_server->setRole(mine, user, role);
        m_lib->projects->refresh();
        // The server already has the new role, but the client learns it from the refreshed list,
        // so the test waits for the write right to go before it tries to save.
        QTRY_VERIFY_WITH_TIMEOUT(!m_lib->projects->canWriteProject(mine), TestWaits::SlowMs);
        const QString current = m_lib->projects->currentId();
        // As a viewer she still has the project and it stays current; once removed, another
        // project has taken its place. That second case is where a save could land in the wrong
        // project.
        QCOMPARE(current == mine, !role.isEmpty());
        const QJsonObject currentBefore = m_lib->store->profile();

        QCOMPARE(profile().formAccess(mine, user), access);
        // Watches the whole store, so a write into a project that is not compared below would show
        // as well.
        QSignalSpy written(m_lib->store.get(), &AnalysisStore::objectWritten);
        QVERIFY(
            !profile().saveChanges({ { u"goal"_s, u"My new goal"_s } }, { { u"goal"_s, u"My goal"_s } }, mine, user));
        QCOMPARE(written.size(), 0);
        QCOMPARE(m_lib->store->profile(), currentBefore);
        QCOMPARE(m_lib->store->profile(JobContext(other, user)).value("goal"_L1).toString(), u"The other goal"_s);
    }

    // Signed out there is no project: everything reads empty and nothing is written.
    void signedOutReadsEmpty()
    {
        // A filled profile first, so that the empty answers after the sign-out come from the
        // sign-out and not from a profile that was blank anyway.
        QVERIFY(profile().save(QVariantMap { { u"goal"_s, u"Recall"_s } }));
        QSignalSpy changed(&profile(), &ProjectProfileController::changed);
        m_lib->auth->logout();
        QVERIFY(!changed.isEmpty());
        QVERIFY(!profile().hasProfile());
        QVERIFY(!profile().canEdit());
        QVERIFY(profile().summary().isEmpty());
        QCOMPARE(profile().profileHash(), u"none"_s);
        // The nine keys are there even without a project, so a form can read its fields by name.
        QCOMPARE(profile().profile().size(), 9);
        // The signals of the sign-out are dropped here, so the count at the end covers the two
        // refused writes alone.
        changed.clear();
        QVERIFY(!profile().save(QVariantMap { { u"goal"_s, u"Lost"_s } }));
        QVERIFY(!profile().clearProfile());
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProjectProfileController)
#include "tst_projectprofilecontroller.moc"
