#include "accountserverstandin.h"
#include "library/librarymodel.h"
#include "library/setasideedits.h"
#include "libraryservices.h"
#include "memorysecretstore.h"
#include "sqlitestepcount.h"
#include "testsupport.h"
#include "testwaits.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// One member's machine: the library, account and sync services with the
// paper list through which the library pane and the metadata dialog write.
struct Machine : LibraryServices
{
    Machine(const QString &serverUrl, const QString &storeFile)
    {
        start(serverUrl, { .storeFile = storeFile });
        model = std::make_unique<LibraryModel>(db.get(), projects.get(), sync.get());
    }
    ~Machine() { model.reset(); }

    SyncObject row(const QString &id) const
    {
        SyncObject o;
        db->getObject(projects->currentId(), id, o);
        return o;
    }
    // "title|abstract", or "removed" for a tombstone.
    QString holds(const QString &id) const
    {
        const SyncObject o = row(id);
        return o.deleted ? u"removed"_s
                         : o.data.value("title"_L1).toString() + u'|' + o.data.value("abstract"_L1).toString();
    }
    // The edits kept under "Edits not saved": "reason:key=value,…" or
    // "reason:removal", newest first.
    QStringList setAside() const
    {
        QStringList list;
        for (const SetAsideEntry &e : db->setAsideEntries(projects->currentId())) {
            QStringList fields;
            for (auto it = e.data.constBegin(); it != e.data.constEnd(); ++it)
                fields << it.key() + u'=' + it.value().toString();
            list << e.reason + u':' + (e.deleted ? u"removal"_s : fields.join(u','));
        }
        return list;
    }
    // "remove" removes the item; "profile=…" writes the project's research
    // profile, an object of one piece; "{…}" sets the fields a form sends;
    // "key=value;…" sets fields of the item, a year as a number and authors
    // or tags as a list.
    void edit(const QString &id, const QString &what)
    {
        if (what == QLatin1String("remove")) {
            model->removeItem(id);
            return;
        }
        if (what.startsWith(u'{')) {
            QVERIFY(model->updateItem(id, QJsonDocument::fromJson(what.toUtf8()).object().toVariantMap()));
            return;
        }
        if (what.startsWith(QLatin1String("profile="))) {
            QVERIFY(sync->putObject(u"project_profile"_s, u"profile"_s, { { u"goal"_s, what.section(u'=', 1) } }));
            return;
        }
        QVariantMap fields;
        for (const QString &field : what.split(u';')) {
            const QString key = field.section(u'=', 0, 0);
            const QString value = field.section(u'=', 1);
            if (key == QLatin1String("year"))
                fields.insert(key, value.toInt());
            else if (key == QLatin1String("creators") || key == QLatin1String("tags"))
                fields.insert(key, value.split(u','));
            else
                fields.insert(key, value);
        }
        QVERIFY(model->updateItem(id, fields));
    }
    // Restores the newest edit under "Edits not saved".
    bool restoreNewest()
    {
        const QVariantList entries = sync->setAside()->entries();
        if (entries.isEmpty())
            return false;
        const QVariantMap entry = entries.first().toMap();
        return sync->setAside()->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString());
    }

    std::unique_ptr<LibraryModel> model;
};

// The live items of a paper in the machine's store, by id.
QStringList liveItemsOf(const Machine &machine, const QString &projectId, const QString &paperId)
{
    QStringList ids;
    if (const std::optional<OrderedItems> live = machine.db->liveItems(projectId)) {
        for (const SyncObject &item : live->objects) {
            if (item.data.value("paperId"_L1).toString() == paperId)
                ids << item.id;
        }
    }
    ids.sort();
    return ids;
}

QString serverHolds(const AccountServerStandIn &server, const QString &projectId, const QString &id)
{
    const QJsonObject o = server.storedObject(projectId, id);
    const QJsonObject data = o.value("data"_L1).toObject();
    return o.value("deleted"_L1).toBool()
        ? u"removed"_s
        : data.value("title"_L1).toString() + u'|' + data.value("abstract"_L1).toString();
}

// The bibliographic fields a test looks at, "title|publication|year", as
// the data holds them.
QString biblio(const QJsonObject &data)
{
    const QJsonValue year = data.value("year"_L1);
    return data.value("title"_L1).toString() + u'|' + data.value("publication"_L1).toString() + u'|'
        + (year.isDouble() ? QString::number(year.toInt()) : QString());
}

} // namespace

// Two members, an owner and an editor, each on a machine of their own, who
// change the same library item before either has the other's change.
class TestSyncConflicts : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemorySecretStore::Vault> m_vault;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AccountServerStandIn> m_server;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<Machine> m_owner;
    std::unique_ptr<Machine> m_editor;
    QString m_project;
    QString m_item;

    // Ann owns the project and Bob edits it; both hold the item "T" with the
    // abstract "A", and neither polls.
    bool setUpTwoMembers()
    {
        m_owner = std::make_unique<Machine>(m_server->baseUrl(), m_dir->filePath(u"a.db"_s));
        if (!m_owner->signIn(*m_browser, u"ann@example.org"_s))
            return false;
        QSignalSpy lists(m_owner->projects.get(), &ProjectController::listChanged);
        m_owner->projects->createProject(u"Sleep"_s, QString());
        if (!QTest::qWaitFor(
                [&] { return !m_owner->projects->currentId().isEmpty() && !lists.isEmpty(); }, TestWaits::SlowMs))
            return false;
        m_project = m_owner->projects->currentId();
        m_owner->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        if (!QTest::qWaitFor([&] { return m_owner->projects->members().size() == 2; }, TestWaits::SlowMs))
            return false;
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        m_editor = std::make_unique<Machine>(m_server->baseUrl(), m_dir->filePath(u"b.db"_s));
        if (!m_editor->signIn(*m_browser, u"bob@example.org"_s)
            || !QTest::qWaitFor([&] { return !m_editor->projects->list().isEmpty(); }, TestWaits::SlowMs))
            return false;
        m_editor->projects->selectProject(m_project);
        if (!QTest::qWaitFor([&] { return m_editor->projects->canWrite(); }, TestWaits::SlowMs))
            return false;
        constexpr int Hours = 4 * 3600 * 1000;
        m_owner->sync->setPollIntervalMs(Hours);
        m_editor->sync->setPollIntervalMs(Hours);

        m_item = m_owner->model->addPaper(u"T"_s, QString(64, u'a'), u"/papers/t.pdf"_s);
        if (m_item.isEmpty() || !m_owner->model->updateItem(m_item, { { u"abstract"_s, u"A"_s } })
            || !m_owner->syncOnce())
            return false;
        // The editor pulls it: the owner's change notice may have gone out
        // before the editor's notice channel was up.
        return m_editor->syncOnce() && m_editor->holds(m_item) == QLatin1String("T|A")
            && !m_editor->db->isDirty(m_project, m_item);
    }

    // The first writer's change reaches the server while the second's waits
    // on a machine cut off from it; then the second's machine comes back and
    // settles the conflict, and the first takes in the outcome. serverStamp:
    // "same" stamps the first change in the very second of the second's,
    // "earlier" an hour before it, "later" 36 seconds after it.
    bool writeBoth(Machine &first, const QString &firstEdit, Machine &second, const QString &secondEdit,
        const QString &serverStamp)
    {
        if (!QTest::qWaitFor([&] { return !first.sync->isSyncing() && !second.sync->isSyncing(); }, TestWaits::SlowMs))
            return false;
        m_server->setSyncRefusedFor(second.api->token(), true);
        second.edit(m_item, secondEdit);
        const QList<SyncObject> pending = second.db->dirtyObjects(m_project, 1, 0, {});
        const QDateTime secondAt
            = pending.isEmpty() ? QDateTime() : QDateTime::fromString(pending.first().updatedAt, Qt::ISODate);
        if (!secondAt.isValid())
            return false;
        const int apart = serverStamp == QLatin1String("same") ? 0 : serverStamp == QLatin1String("later") ? 36 : -3600;
        const QString stamp = secondAt.addSecs(apart).toString(Qt::ISODateWithMs);
        m_server->setStampClock([stamp] { return stamp; });
        first.edit(m_item, firstEdit);
        if (!first.syncOnce() || first.db->dirtyCount(m_project) > 0)
            return false;
        m_server->setStampClock({});
        m_server->setSyncRefusedFor(second.api->token(), false);
        if (!second.syncOnce()
            || !QTest::qWaitFor(
                [&] { return second.db->dirtyCount(m_project) == 0 && !second.sync->isSyncing(); }, TestWaits::SlowMs))
            return false;
        return first.syncOnce();
    }

    // Writes `count` items, each of a paper of its own, into the project as
    // a pull leaves them, in one batch.
    bool writeItemsAsPulled(Machine &machine, int count)
    {
        if (!machine.db->beginBatch())
            return false;
        for (int i = 0; i < count; ++i) {
            SyncObject o;
            o.id = u"item-%1"_s.arg(i);
            o.projectId = m_project;
            o.type = u"item"_s;
            o.data = { { u"title"_s, u"Paper %1"_s.arg(i) }, { u"paperId"_s, u"%1"_s.arg(i, 64, 10, QChar(u'0')) } };
            o.version = 1;
            o.updatedBy = machine.auth->userId();
            if (!machine.db->upsertFromServer(o))
                return false;
        }
        return machine.db->commitBatch();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // A row whose set-up failed was not cleaned up after: its machines
        // would talk to a server that is gone.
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
        m_editor.reset();
        m_owner.reset();
        m_browser.reset();
        m_server.reset();
        MemorySecretStore::uninstall();
        m_dir.reset();
    }

    // What the server and both machines hold once both have settled, and
    // what each lists under "Edits not saved": the second writer's machine
    // its change that lost, the first writer's her value (or removal) that
    // the second writer's later change replaced, told by his machine.
    void twoWritersOfOneItem_data()
    {
        QTest::addColumn<bool>("ownerFirst");
        QTest::addColumn<QString>("firstEdit");
        QTest::addColumn<QString>("secondEdit");
        QTest::addColumn<QString>("serverStamp");
        QTest::addColumn<QString>("holds");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("toldFirst");

        QTest::newRow("different fields, same second") << true << "title=Owner's"
                                                       << "abstract=Editor's"
                                                       << "same"
                                                       << "Owner's|Editor's" << QStringList() << QStringList();
        QTest::newRow("different fields, same second, roles swapped")
            << false << "title=Editor's"
            << "abstract=Owner's"
            << "same"
            << "Editor's|Owner's" << QStringList() << QStringList();
        QTest::newRow("same field, same second")
            << true << "title=First"
            << "title=Second"
            << "same"
            << "First|A" << QStringList { u"conflict:title=Second"_s } << QStringList();
        QTest::newRow("same field, second writer later")
            << false << "title=First"
            << "title=Second"
            << "earlier"
            << "Second|A" << QStringList() << QStringList { u"replaced:title=First"_s };
        QTest::newRow("an edit against a removal")
            << true << "remove"
            << "abstract=Second"
            << "same"
            << "removed" << QStringList { u"conflict:abstract=Second"_s } << QStringList();
        QTest::newRow("a removal against an edit")
            << false << "title=First"
            << "remove"
            << "same"
            << "First|A" << QStringList { u"conflict:removal"_s } << QStringList();
        QTest::newRow("an edit later than a removal")
            << true << "remove"
            << "abstract=Second"
            << "earlier"
            << "T|Second" << QStringList() << QStringList { u"replaced:removal"_s };
    }
    void twoWritersOfOneItem()
    {
        QFETCH(bool, ownerFirst);
        QFETCH(QString, firstEdit);
        QFETCH(QString, secondEdit);
        QFETCH(QString, serverStamp);
        QFETCH(QString, holds);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, toldFirst);
        Machine &first = ownerFirst ? *m_owner : *m_editor;
        Machine &second = ownerFirst ? *m_editor : *m_owner;

        QVERIFY(writeBoth(first, firstEdit, second, secondEdit, serverStamp));

        QCOMPARE(serverHolds(*m_server, m_project, m_item), holds);
        QCOMPARE(second.holds(m_item), holds);
        QTRY_COMPARE_WITH_TIMEOUT(first.holds(m_item), holds, TestWaits::SlowMs);
        QCOMPARE(second.setAside(), listed);
        QCOMPARE(first.setAside(), toldFirst);
        QCOMPARE(second.sync->setAside()->count(), listed.size());
        // Nothing is left waiting to be sent.
        QCOMPARE(first.db->dirtyCount(m_project), 0);
        QCOMPARE(second.db->dirtyCount(m_project), 0);
    }

    // Two members edit different fields of a paper that lacks most of them,
    // in the metadata form, within one second, whoever reaches the server
    // first: each form sends what its reader changed, and both edits stay.
    // An older form sends every field, the ones it showed empty too; those
    // change nothing either.
    void formEditsOfDifferentFields_data()
    {
        QTest::addColumn<bool>("ownerFirst");
        QTest::addColumn<QString>("firstSends");
        QTest::addColumn<QString>("secondSends");
        QTest::addColumn<QString>("holds");

        const QString annTitle = uR"({"title":"Ann's"})"_s;
        const QString annOldForm
            = uR"({"itemType":"journalArticle","title":"Ann's","creators":[],"publication":"","doi":"","arxivId":"","tags":[]})"_s;
        QTest::newRow("title first") << true << annTitle << uR"({"publication":"IEEE Access"})"_s
                                     << u"Ann's|IEEE Access|"_s;
        QTest::newRow("Source first") << false << uR"({"publication":"Proc. CHI"})"_s << annTitle
                                      << u"Ann's|Proc. CHI|"_s;
        QTest::newRow("title first, from an older form")
            << true << annOldForm << uR"({"publication":"IEEE Access"})"_s << u"Ann's|IEEE Access|"_s;
        QTest::newRow("Source first, title from an older form")
            << false << uR"({"publication":"Proc. CHI"})"_s << annOldForm << u"Ann's|Proc. CHI|"_s;
    }
    void formEditsOfDifferentFields()
    {
        QFETCH(bool, ownerFirst);
        QFETCH(QString, firstSends);
        QFETCH(QString, secondSends);
        QFETCH(QString, holds);
        Machine &first = ownerFirst ? *m_owner : *m_editor;
        Machine &second = ownerFirst ? *m_editor : *m_owner;

        QVERIFY(writeBoth(first, firstSends, second, secondSends, u"same"_s));

        QCOMPARE(biblio(m_server->storedObject(m_project, m_item).value("data"_L1).toObject()), holds);
        QCOMPARE(biblio(second.row(m_item).data), holds);
        QTRY_COMPARE_WITH_TIMEOUT(biblio(first.row(m_item).data), holds, TestWaits::SlowMs);
        QCOMPARE(first.setAside(), QStringList());
        QCOMPARE(second.setAside(), QStringList());
        QCOMPARE(first.db->dirtyCount(m_project), 0);
        QCOMPARE(second.db->dirtyCount(m_project), 0);
    }

    // Bob's form is open while Ann saves a new title, which Bob's list takes
    // in behind it (or not yet); then Bob saves what he changed in the form.
    // Another field: Ann's title stays everywhere. The title too: Bob's
    // stands, and Ann's, which his form never showed, is listed on her
    // machine, whichever step of his met it; taken back, it is written
    // again everywhere.
    void aFormLeftOpenKeepsWhatChangedMeanwhile_data()
    {
        QTest::addColumn<bool>("pulledFirst");
        QTest::addColumn<QString>("bobSends");
        QTest::addColumn<QString>("holds");
        QTest::addColumn<QStringList>("listed");

        const QString year = uR"({"year":2020})"_s;
        // Not a raw string: moc reads the apostrophe in one as a character literal.
        const QString title = u"{\"title\":\"Bob's title\"}"_s;
        const QStringList annsTitle { u"replaced:title=Ann's title"_s };
        QTest::newRow("another field, Ann's title in Bob's list")
            << true << year << "Ann's title||2020" << QStringList();
        QTest::newRow("another field, Ann's title not yet on Bob's machine")
            << false << year << "Ann's title||2020" << QStringList();
        QTest::newRow("the same field, Ann's title in Bob's list") << true << title << "Bob's title||" << annsTitle;
        QTest::newRow("the same field, Ann's title not yet on Bob's machine")
            << false << title << "Bob's title||" << annsTitle;
    }
    void aFormLeftOpenKeepsWhatChangedMeanwhile()
    {
        QFETCH(bool, pulledFirst);
        QFETCH(QString, bobSends);
        QFETCH(QString, holds);
        QFETCH(QStringList, listed);
        // What Bob's form loaded of the fields it sends.
        const QJsonObject sends = QJsonDocument::fromJson(bobSends.toUtf8()).object();
        QVariantMap loaded;
        for (auto it = sends.constBegin(); it != sends.constEnd(); ++it) {
            if (m_editor->row(m_item).data.contains(it.key()))
                loaded.insert(it.key(), m_editor->row(m_item).data.value(it.key()).toVariant());
        }
        // Cut off, Bob's machine does not take in Ann's title on her notice.
        m_server->setSyncRefusedFor(m_editor->api->token(), !pulledFirst);
        // Well before Bob's save, so that a conflict has Bob's change newer.
        const QString anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs);
        m_server->setStampClock([anHourAgo] { return anHourAgo; });
        m_owner->edit(m_item, u"title=Ann's title"_s);
        QVERIFY(m_owner->syncOnce());
        m_server->setStampClock({});
        if (pulledFirst)
            QVERIFY(m_editor->syncOnce());
        QCOMPARE(biblio(m_editor->row(m_item).data), pulledFirst ? u"Ann's title||"_s : u"T||"_s);
        QVERIFY(m_editor->model->updateItemFromForm(m_item, sends.toVariantMap(), loaded));
        m_server->setSyncRefusedFor(m_editor->api->token(), false);
        QVERIFY(m_editor->syncOnce());
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->db->isDirty(m_project, m_item), TestWaits::SlowMs);
        QVERIFY(m_owner->syncOnce());

        QCOMPARE(biblio(m_server->storedObject(m_project, m_item).value("data"_L1).toObject()), holds);
        QCOMPARE(biblio(m_editor->row(m_item).data), holds);
        QCOMPARE(biblio(m_owner->row(m_item).data), holds);
        QCOMPARE(m_editor->setAside(), QStringList());
        QCOMPARE(m_owner->setAside(), listed);
        QCOMPARE(m_owner->sync->setAside()->count(), listed.size());
        if (listed.isEmpty())
            return;

        QVERIFY(m_owner->restoreNewest());
        QCOMPARE(m_owner->setAside(), QStringList());
        QVERIFY(m_owner->syncOnce());
        QVERIFY(m_editor->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, m_item), u"Ann's title|A"_s);
        QCOMPARE(m_editor->holds(m_item), u"Ann's title|A"_s);
        QCOMPARE(m_owner->holds(m_item), u"Ann's title|A"_s);
        QCOMPARE(m_editor->setAside(), QStringList());
    }

    // A change of one field that lost is taken back alone: the field goes
    // over the item as it is now, and what the other writer changed since
    // stays.
    void restoringALostFieldKeepsTheRest()
    {
        QVERIFY(writeBoth(*m_owner, u"abstract=Owner's"_s, *m_editor, u"abstract=Editor's"_s, u"same"_s));
        QCOMPARE(m_editor->setAside(), QStringList { u"conflict:abstract=Editor's"_s });
        m_owner->edit(m_item, u"title=Owner's later"_s);
        QVERIFY(m_owner->syncOnce());
        QVERIFY(m_editor->syncOnce());
        QCOMPARE(m_editor->holds(m_item), u"Owner's later|Owner's"_s);

        SetAsideEdits *list = m_editor->sync->setAside();
        QCOMPARE(list->count(), 1);
        const QVariantMap entry = list->entries().first().toMap();
        // The entry holds one field, and is named by the item it belongs to.
        QCOMPARE(entry.value(u"title"_s).toString(), u"Owner's later"_s);
        QCOMPARE(entry.value(u"reason"_s).toString(), u"conflict"_s);
        QVERIFY(list->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
        QCOMPARE(list->count(), 0);
        QVERIFY(m_editor->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, m_item), u"Owner's later|Editor's"_s);
        QVERIFY(m_owner->syncOnce());
        QCOMPARE(m_owner->holds(m_item), u"Owner's later|Editor's"_s);
    }

    // Restoring is a new edit of the reader's: a value it writes over that is
    // not the one the entry lost to (the other writer changed it since) is
    // listed in turn, on the machine of whoever wrote it, and so is a
    // removal it undoes, on the machine of whoever removed it. Taking that
    // back lists nothing more: it lost to the restored edit.
    void restoreListsWhatChangedSince_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<QString>("holds");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("toldOwner");
        QTest::addColumn<QString>("holdsOnceTakenBack");

        QTest::newRow("nothing changed since")
            << QString() << "Second|A" << QStringList() << QStringList() << "Second|A";
        QTest::newRow("another field changed since")
            << "abstract=Later"
            << "Second|Later" << QStringList() << QStringList() << "Second|Later";
        QTest::newRow("the same field changed since")
            << "title=Owner's later"
            << "Second|A" << QStringList() << QStringList { u"restoredOver:title=Owner's later"_s }
            << "Owner's later|A";
        QTest::newRow("removed since") << "remove"
                                       << "Second|A" << QStringList() << QStringList { u"restoredOver:removal"_s }
                                       << "removed";
    }
    void restoreListsWhatChangedSince()
    {
        QFETCH(QString, later);
        QFETCH(QString, holds);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, toldOwner);
        QFETCH(QString, holdsOnceTakenBack);
        QVERIFY(writeBoth(*m_owner, u"title=First"_s, *m_editor, u"title=Second"_s, u"same"_s));
        QCOMPARE(m_editor->setAside(), QStringList { u"conflict:title=Second"_s });
        if (!later.isEmpty()) {
            m_owner->edit(m_item, later);
            QVERIFY(m_owner->syncOnce());
            QVERIFY(m_editor->syncOnce());
        }

        QVERIFY(m_editor->restoreNewest());
        QVERIFY(m_editor->syncOnce());
        QVERIFY(m_owner->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, m_item), holds);
        QCOMPARE(m_editor->holds(m_item), holds);
        QCOMPARE(m_owner->holds(m_item), holds);
        QCOMPARE(m_editor->setAside(), listed);
        QCOMPARE(m_editor->sync->setAside()->count(), listed.size());
        QCOMPARE(m_owner->setAside(), toldOwner);
        QCOMPARE(m_owner->sync->setAside()->count(), toldOwner.size());

        for (Machine *lister : { m_editor.get(), m_owner.get() }) {
            if (lister->setAside().isEmpty())
                continue;
            QVERIFY(lister->restoreNewest());
            QVERIFY(lister->syncOnce());
        }
        QVERIFY(m_editor->syncOnce());
        QVERIFY(m_owner->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, m_item), holdsOnceTakenBack);
        QCOMPARE(m_owner->holds(m_item), holdsOnceTakenBack);
        QCOMPARE(m_editor->holds(m_item), holdsOnceTakenBack);
        QCOMPARE(m_editor->setAside(), QStringList());
        QCOMPARE(m_owner->setAside(), QStringList());
    }

    // An entry names the paper as the list shows it now, then the fields
    // and values a restore writes (a cleared one said so), or that the paper
    // was removed instead; then what the project holds in their place now,
    // which a restore would replace. The research profile names its fields
    // by the labels of its form.
    void entriesSayWhatTheyHold_data()
    {
        QTest::addColumn<QString>("firstEdit");
        QTest::addColumn<QString>("secondEdit");
        QTest::addColumn<QString>("serverStamp");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("inProject");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("removal");
        QTest::addColumn<bool>("lostToRemoval");

        QTest::newRow("fields that lost") << "title=First;year=2019"
                                          << "title=Second;year=2020;publication=Proc. CHI"
                                          << "same"
                                          << "conflict"
                                          << "First"
                                          << "Title: Second · Year: 2020"
                                          << "held"
                                          << "Title: First · Year: 2019" << false << false;
        QTest::newRow("a field that lost to a change made 36 s later") << "title=First"
                                                                       << "title=Second"
                                                                       << "later"
                                                                       << "conflict"
                                                                       << "First"
                                                                       << "Title: Second"
                                                                       << "held"
                                                                       << "Title: First" << false << false;
        QTest::newRow("a type and authors that lost") << "itemType=preprint;creators=Ann Lee"
                                                      << "itemType=conferencePaper;creators=Bo Chen,Cy Diaz"
                                                      << "same"
                                                      << "conflict"
                                                      << "T"
                                                      << "Type: Conference paper · Authors: Bo Chen, Cy Diaz"
                                                      << "held"
                                                      << "Type: Preprint · Authors: Ann Lee" << false << false;
        QTest::newRow("a clear that lost") << "abstract=Ann's"
                                           << "abstract="
                                           << "same"
                                           << "conflict"
                                           << "T"
                                           << "Abstract: (cleared)"
                                           << "held"
                                           << "Abstract: Ann's" << false << false;
        QTest::newRow("another writer's field replaced") << "title=First"
                                                         << "title=Second"
                                                         << "earlier"
                                                         << "replaced"
                                                         << "Second"
                                                         << "Title: First"
                                                         << "held"
                                                         << "Title: Second" << false << false;
        QTest::newRow("an edit lost to a removal") << "remove"
                                                   << "publication=Proc. CHI"
                                                   << "same"
                                                   << "conflict"
                                                   << "T"
                                                   << "Source: Proc. CHI"
                                                   << "removed" << QString() << false << true;
        QTest::newRow("a removal lost to an edit") << "title=First"
                                                   << "remove"
                                                   << "same"
                                                   << "conflict"
                                                   << "First" << QString() << "held" << QString() << true << false;
        QTest::newRow("the research profile") << "profile=Ann's goal"
                                              << "profile=Bob's goal"
                                              << "same"
                                              << "conflict"
                                              << "Research profile"
                                              << "Research goal: Bob's goal"
                                              << "held"
                                              << "Research goal: Ann's goal" << false << false;
    }
    void entriesSayWhatTheyHold()
    {
        QFETCH(QString, firstEdit);
        QFETCH(QString, secondEdit);
        QFETCH(QString, serverStamp);
        QFETCH(QString, reason);
        QFETCH(QString, title);
        QFETCH(QString, fields);
        QFETCH(QString, inProject);
        QFETCH(QString, now);
        QFETCH(bool, removal);
        QFETCH(bool, lostToRemoval);

        QVERIFY(writeBoth(*m_owner, firstEdit, *m_editor, secondEdit, serverStamp));
        // A value of the first writer's that the second replaced is listed
        // on her machine.
        SetAsideEdits *list = (reason == "replaced"_L1 ? m_owner : m_editor)->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, TestWaits::SlowMs);
        const QVariantMap entry = list->entries().first().toMap();
        QCOMPARE(entry.value(u"reason"_s).toString(), reason);
        QCOMPARE(entry.value(u"title"_s).toString(), title);
        QCOMPARE(entry.value(u"fields"_s).toString(), fields);
        QCOMPARE(entry.value(u"inProject"_s).toString(), inProject);
        QCOMPARE(entry.value(u"now"_s).toString(), now);
        QCOMPARE(entry.value(u"removal"_s).toBool(), removal);
        QCOMPARE(entry.value(u"lostToRemoval"_s).toBool(), lostToRemoval);
        QCOMPARE(entry.value(u"paper"_s).toBool(), !firstEdit.startsWith(QLatin1String("profile")));
    }

    // One reader, two computers: the laptop adds three papers and syncs;
    // the desk adds the same three while its first pull is still on its
    // way, or while it cannot reach the server. Once both have synced, each
    // paper is one item on both computers and on the server, the same one
    // everywhere; a star, a tag and a title set on either stand, and the
    // title that differed is listed under "Edits not saved".
    void aPaperAddedOnTwoComputersIsOneItem_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("slow first pull") << false;
        QTest::newRow("offline") << true;
    }
    void aPaperAddedOnTwoComputersIsOneItem()
    {
        QFETCH(bool, offline);
        Machine &laptop = *m_owner;
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        Machine desk(m_server->baseUrl(), m_dir->filePath(u"desk.db"_s));
        const QStringList papers { QString(64, u'b'), QString(64, u'c'), QString(64, u'd') };
        const auto add = [&](Machine &machine) {
            QStringList ids;
            for (const QString &paper : papers)
                ids << machine.model->addPaper(paper.left(1) + u".pdf"_s, paper, u"/papers/"_s + paper.left(1));
            return ids;
        };
        QStringList onLaptop;
        QStringList onDesk;
        const auto laptopAdds = [&] {
            onLaptop = add(laptop);
            QVERIFY(!onLaptop.contains(QString()));
            QVERIFY(laptop.model->updateItem(onLaptop[0], { { u"toRead"_s, true } }));
            laptop.edit(onLaptop[1], u"tags=sleep"_s);
            laptop.edit(onLaptop[2], u"title=Laptop title"_s);
            QVERIFY(laptop.syncOnce());
            QCOMPARE(laptop.db->dirtyCount(m_project), 0);
        };
        const auto deskAdds = [&] {
            onDesk = add(desk);
            QVERIFY(!onDesk.contains(QString()));
            desk.edit(onDesk[0], u"tags=desk"_s);
            QVERIFY(desk.model->updateItem(onDesk[1], { { u"toRead"_s, true } }));
            desk.edit(onDesk[2], u"title=Desk title"_s);
        };
        if (offline) {
            QVERIFY(desk.signIn(*m_browser, u"ann@example.org"_s));
            desk.projects->selectProject(m_project);
            QVERIFY(desk.syncOnce());
            QCOMPARE(desk.holds(m_item), u"T|A"_s);
            m_server->setSyncRefusedFor(desk.api->token(), true);
            laptopAdds();
            deskAdds();
            m_server->setSyncRefusedFor(desk.api->token(), false);
        } else {
            laptopAdds();
            m_server->setSyncAnswerDelayMs(4000);
            QVERIFY(desk.signIn(*m_browser, u"ann@example.org"_s));
            desk.projects->selectProject(m_project);
            QTRY_VERIFY_WITH_TIMEOUT(desk.sync->isSyncing(), TestWaits::SlowMs);
            deskAdds();
            QVERIFY(desk.sync->isSyncing());
            QVERIFY(QTest::qWaitFor([&] { return !desk.sync->isSyncing(); }, TestWaits::SlowMs));
            m_server->setSyncAnswerDelayMs(0);
        }
        for (int round = 0; round < 3; ++round)
            QVERIFY(desk.syncOnce() && laptop.syncOnce());

        const auto liveOf = [&](Machine &machine, const QString &paper) {
            QStringList ids;
            const std::optional<OrderedItems> live = machine.db->liveItems(m_project);
            for (const SyncObject &item : live->objects) {
                if (item.data.value("paperId"_L1).toString() == paper)
                    ids << item.id;
            }
            return ids;
        };
        QStringList joinedEntries;
        for (Machine *machine : { &laptop, &desk }) {
            QTRY_COMPARE_WITH_TIMEOUT(machine->model->rowCount(), 4, TestWaits::SlowMs);
            QCOMPARE(machine->db->dirtyCount(m_project), 0);
            for (const QVariant &v : machine->sync->setAside()->entries()) {
                const QVariantMap entry = v.toMap();
                // Joined on two computers at once, the item and the
                // removals agree: nothing else is listed.
                QCOMPARE(entry.value(u"reason"_s).toString(), u"joined"_s);
                joinedEntries << entry.value(u"objectId"_s).toString() + u' ' + entry.value(u"fields"_s).toString();
            }
        }
        for (qsizetype i = 0; i < papers.size(); ++i) {
            const QString kept = qMin(onLaptop[i], onDesk[i]);
            const QString gone = qMax(onLaptop[i], onDesk[i]);
            QCOMPARE(liveOf(laptop, papers[i]), QStringList { kept });
            QCOMPARE(liveOf(desk, papers[i]), QStringList { kept });
            QVERIFY(m_server->storedObject(m_project, gone).value("deleted"_L1).toBool());
            QVERIFY(!m_server->storedObject(m_project, kept).value("deleted"_L1).toBool());
            const QJsonObject data = m_server->storedObject(m_project, kept).value("data"_L1).toObject();
            QCOMPARE(laptop.row(kept).data, data);
            QCOMPARE(desk.row(kept).data, data);
            if (i == 0) {
                QCOMPARE(data.value("toRead"_L1).toBool(), true);
                QCOMPARE(data.value("tags"_L1).toArray(), QJsonArray { u"desk"_s });
            } else if (i == 1) {
                QCOMPARE(data.value("toRead"_L1).toBool(), true);
                QCOMPARE(data.value("tags"_L1).toArray(), QJsonArray { u"sleep"_s });
            } else {
                const bool laptopKept = kept == onLaptop[i];
                QCOMPARE(data.value("title"_L1).toString(), laptopKept ? u"Laptop title"_s : u"Desk title"_s);
                // Listed on each computer that joined them before it had
                // the other's join.
                QVERIFY(!joinedEntries.isEmpty());
                for (const QString &entry : std::as_const(joinedEntries))
                    QCOMPARE(entry, kept + u" Title: "_s + (laptopKept ? u"Desk title"_s : u"Laptop title"_s));
            }
        }
        // Taken back, the other computer's title goes over the joined item.
        Machine &lister = desk.sync->setAside()->count() > 0 ? desk : laptop;
        QVERIFY(lister.restoreNewest());
        QVERIFY(lister.syncOnce());
        QCOMPARE(m_server->storedObject(m_project, qMin(onLaptop[2], onDesk[2]))
                     .value("data"_L1)
                     .toObject()
                     .value("title"_L1)
                     .toString(),
            qMin(onLaptop[2], onDesk[2]) == onLaptop[2] ? u"Desk title"_s : u"Laptop title"_s);
    }

    // Two members add the same paper before either has the other's item,
    // each under a title of their own, and the loser's item (the larger id)
    // is the one a join removes. Whichever machine joins, the loser is told
    // on his own machine, in words about his value, and can restore it
    // there; the other member's machine does not list it as hers. One reader
    // with two computers is told on the computer whose title lost.
    void aValueAJoinReplacedIsListedForItsAuthor_data()
    {
        QTest::addColumn<bool>("sameReader");
        QTest::addColumn<bool>("loserPullsFirst");
        QTest::newRow("the other member's machine joins") << false << false;
        QTest::newRow("his machine joins") << false << true;
        QTest::newRow("one reader, the other computer joins") << true << false;
    }
    void aValueAJoinReplacedIsListedForItsAuthor()
    {
        QFETCH(bool, sameReader);
        QFETCH(bool, loserPullsFirst);
        Machine &joiner = *m_owner;
        std::unique_ptr<Machine> desk;
        if (sameReader) {
            m_vault->secrets.clear();
            QSettings().remove(u"server/sessionActive"_s);
            desk = std::make_unique<Machine>(m_server->baseUrl(), m_dir->filePath(u"desk.db"_s));
            QVERIFY(desk->signIn(*m_browser, u"ann@example.org"_s));
            desk->projects->selectProject(m_project);
            QVERIFY(desk->syncOnce());
        }
        Machine &loser = sameReader ? *desk : *m_editor;
        const QString paper = QString(64, u'e');
        // Larger than any random id: the loser's item is never the one kept.
        const QString lost = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        // Both add it before either has synced; the first one's item reaches
        // the server, then the second's machine syncs and joins them.
        Machine &first = loserPullsFirst ? joiner : loser;
        Machine &second = loserPullsFirst ? loser : joiner;
        m_server->setSyncRefusedFor(second.api->token(), true);
        const QString kept = joiner.model->addPaper(u"Sleep"_s, paper, u"/joiner/sleep.pdf"_s);
        QVERIFY(!kept.isEmpty() && kept < lost);
        QVERIFY(loser.sync->putObject(u"item"_s, lost,
            { { u"title"_s, u"Sleep.pdf"_s }, { u"paperId"_s, paper }, { u"localPath"_s, u"/loser/sleep.pdf"_s },
                { u"dateAdded"_s, u"2024-03-01T10:00:00Z"_s } }));
        // His correction.
        loser.edit(lost, u"title=Sleep and memory"_s);
        QVERIFY(first.syncOnce());
        QCOMPARE(first.db->dirtyCount(m_project), 0);
        m_server->setSyncRefusedFor(second.api->token(), false);
        if (!loserPullsFirst) {
            // The join reaches the server before his machine syncs again.
            m_server->setSyncRefusedFor(loser.api->token(), true);
            QVERIFY(joiner.syncOnce() && joiner.syncOnce());
            QCOMPARE(joiner.db->dirtyCount(m_project), 0);
            QVERIFY(m_server->storedObject(m_project, lost).value("deleted"_L1).toBool());
            m_server->setSyncRefusedFor(loser.api->token(), false);
        }
        for (int round = 0; round < 2; ++round)
            QVERIFY(joiner.syncOnce() && loser.syncOnce());
        QVERIFY(m_server->storedObject(m_project, lost).value("deleted"_L1).toBool());
        QCOMPARE(serverHolds(*m_server, m_project, kept), u"Sleep|"_s);

        const QString reason = sameReader ? u"joined"_s : u"joinedOther"_s;
        // Listed with the write that removed his item there.
        QCOMPARE(loser.setAside(), QStringList { reason + u":title=Sleep and memory"_s });
        const QVariantMap entry = loser.sync->setAside()->entries().first().toMap();
        QCOMPARE(entry.value(u"objectId"_s).toString(), kept);
        QCOMPARE(entry.value(u"fields"_s).toString(), u"Title: Sleep and memory"_s);
        QCOMPARE(entry.value(u"now"_s).toString(), u"Title: Sleep"_s);
        // Another member's value is not listed on her machine as if hers.
        QCOMPARE(joiner.setAside(), sameReader ? QStringList { u"joined:title=Sleep and memory"_s } : QStringList());

        QVERIFY(loser.restoreNewest());
        QVERIFY(loser.syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, kept), u"Sleep and memory|"_s);
        QVERIFY(joiner.syncOnce());
        QCOMPARE(joiner.holds(kept), u"Sleep and memory|"_s);
    }

    // Bob added his own copy of a paper with his abstract, offline, in the
    // hour the paper came into the project; now Ann, offline too, sets the
    // abstract of the paper's item. His machine joins the two once it is
    // back, before her edit reaches the server or after it: his abstract
    // keeps the time he wrote it, so her later one stands either way, and
    // his is listed on his machine.
    void aJoinedValueKeepsTheTimeItWasWritten_data()
    {
        QTest::addColumn<bool>("hersFirst");
        QTest::addColumn<QString>("reason");
        QTest::newRow("joined before her edit arrives") << false << u"replaced"_s;
        QTest::newRow("her edit arrives before the join") << true << u"joinedOther"_s;
    }
    void aJoinedValueKeepsTheTimeItWasWritten()
    {
        QFETCH(bool, hersFirst);
        QFETCH(QString, reason);
        const QString paper = QString(64, u'3');
        // Written an hour ago, both: the values carry the time they were
        // written.
        const QJsonObject anHourAgo { { QString(),
            QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate) } };
        m_server->setSyncRefusedFor(m_editor->api->token(), true);
        const QString kept = u"11111111-1111-4111-8111-111111111111"_s;
        QVERIFY(m_owner->sync->putObject(
            u"item"_s, kept, { { u"title"_s, u"Sleep"_s }, { u"paperId"_s, paper }, { u"writtenAt"_s, anHourAgo } }));
        QVERIFY(m_owner->syncOnce());
        // His copy is the one a join removes.
        const QString copy = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        QVERIFY(m_editor->sync->putObject(u"item"_s, copy,
            { { u"title"_s, u"Sleep"_s }, { u"paperId"_s, paper }, { u"abstract"_s, u"Bob's abstract"_s },
                { u"writtenAt"_s, anHourAgo } }));
        m_server->setSyncRefusedFor(m_owner->api->token(), true);
        m_owner->edit(kept, u"abstract=Ann's abstract"_s);

        // Two cycles: what the first one's join wrote goes with the second.
        const auto comesBack = [&](Machine &machine) {
            m_server->setSyncRefusedFor(machine.api->token(), false);
            return machine.syncOnce() && machine.syncOnce()
                && QTest::qWaitFor([&] { return machine.db->dirtyCount(m_project) == 0 && !machine.sync->isSyncing(); },
                    TestWaits::SlowMs);
        };
        if (hersFirst)
            QVERIFY(comesBack(*m_owner));
        QVERIFY(comesBack(*m_editor));
        QVERIFY(m_server->storedObject(m_project, copy).value("deleted"_L1).toBool());
        if (!hersFirst) {
            QCOMPARE(serverHolds(*m_server, m_project, kept), u"Sleep|Bob's abstract"_s);
            QVERIFY(comesBack(*m_owner));
        }
        QVERIFY(m_editor->syncOnce());

        QCOMPARE(serverHolds(*m_server, m_project, kept), u"Sleep|Ann's abstract"_s);
        QCOMPARE(m_owner->holds(kept), u"Sleep|Ann's abstract"_s);
        QCOMPARE(m_editor->holds(kept), u"Sleep|Ann's abstract"_s);
        QCOMPARE(m_owner->setAside(), QStringList());
        QCOMPARE(m_editor->setAside(), QStringList { reason + u":abstract=Bob's abstract"_s });
        QCOMPARE(m_editor->sync->setAside()->entries().first().toMap().value(u"objectId"_s).toString(), kept);
    }

    // A machine that was never signed in here, for a member signing in now,
    // in the project and synced.
    std::unique_ptr<Machine> anotherMachine(const QString &file, const QString &email)
    {
        m_vault->secrets.clear();
        QSettings().remove(u"server/sessionActive"_s);
        auto machine = std::make_unique<Machine>(m_server->baseUrl(), m_dir->filePath(file));
        if (!machine->signIn(*m_browser, email))
            return nullptr;
        machine->projects->selectProject(m_project);
        constexpr int Hours = 4 * 3600 * 1000;
        machine->sync->setPollIntervalMs(Hours);
        if (!machine->syncOnce())
            return nullptr;
        return machine;
    }
    // One paper added twice: Bob's item (the larger id, which a join
    // removes) under his title, Ann's under hers. Bob's reaches the server
    // first (and his other computer, if any); Ann's machine then pulls it,
    // marks it to read, adds its own item and joins them. Answers the item
    // kept.
    QString aPaperJoinedAwayFromBob(const QString &paper, Machine *bobsOther = nullptr)
    {
        const QString bobs = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        const QString anns = u"11111111-1111-4111-8111-111111111111"_s;
        if (!m_editor->sync->putObject(u"item"_s, bobs,
                { { u"title"_s, u"Sleep.pdf"_s }, { u"paperId"_s, paper }, { u"localPath"_s, u"/bob/sleep.pdf"_s } }))
            return {};
        m_editor->edit(bobs, u"title=Bob's title"_s);
        if (!m_editor->syncOnce() || (bobsOther && !bobsOther->syncOnce()) || !m_owner->syncOnce())
            return {};
        // She only marks it: the item is last written by her, the title is his.
        if (!m_owner->model->updateItem(bobs, { { u"toRead"_s, true } }) || !m_owner->syncOnce()
            || !m_owner->sync->putObject(u"item"_s, anns, { { u"title"_s, u"Ann's title"_s }, { u"paperId"_s, paper } })
            || !m_owner->syncOnce() || !m_owner->syncOnce())
            return {};
        return m_server->storedObject(m_project, bobs).value("deleted"_L1).toBool() ? anns : QString();
    }

    // A join's lost value is listed to the member who wrote it, not to the
    // one who last wrote the item: Ann only marked Bob's item to read.
    void aJoinedAwayValueIsListedForItsWriter()
    {
        const QString kept = aPaperJoinedAwayFromBob(QString(64, u'7'));
        QVERIFY(!kept.isEmpty());
        QVERIFY(m_editor->syncOnce());
        QCOMPARE(m_owner->setAside(), QStringList());
        QCOMPARE(m_editor->setAside(), QStringList { u"joinedOther:title=Bob's title"_s });
        const QVariantMap entry = m_editor->sync->setAside()->entries().first().toMap();
        QCOMPARE(entry.value(u"objectId"_s).toString(), kept);
        QCOMPARE(entry.value(u"now"_s).toString(), u"Title: Ann's title"_s);
        // The star stands on the item kept.
        QCOMPARE(m_editor->row(kept).data.value("toRead"_L1).toBool(), true);
    }

    // Bob's title lost in a join is listed on both his computers. Ann
    // changes the kept item's title after the join. Restored on one of his
    // computers, his title stands, her later title is listed on her
    // machine, where she can take it back, and the entry leaves his other
    // computer; let go of on one, it leaves the other as well, and her
    // title stays.
    void aJoinEntryTakenBackOnOneComputerLeavesTheOthers_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restored") << true;
        QTest::newRow("discarded") << false;
    }
    void aJoinEntryTakenBackOnOneComputerLeavesTheOthers()
    {
        QFETCH(bool, restore);
        std::unique_ptr<Machine> laptop = anotherMachine(u"bob-laptop.db"_s, u"bob@example.org"_s);
        QVERIFY(laptop);
        const QString paper = QString(64, u'8');
        const QString kept = aPaperJoinedAwayFromBob(paper, laptop.get());
        QVERIFY(!kept.isEmpty());
        QVERIFY(m_editor->syncOnce() && laptop->syncOnce());
        const QStringList his { u"joinedOther:title=Bob's title"_s };
        QCOMPARE(m_editor->setAside(), his);
        QCOMPARE(laptop->setAside(), his);
        m_owner->edit(kept, u"title=Ann's later title"_s);
        QVERIFY(m_owner->syncOnce() && m_editor->syncOnce());

        SetAsideEdits *list = m_editor->sync->setAside();
        const QVariantMap entry = list->entries().first().toMap();
        QCOMPARE(entry.value(u"now"_s).toString(), u"Title: Ann's later title"_s);
        const QString key = entry.value(u"key"_s).toString();
        QVERIFY(restore ? list->restore(key, kept) : list->discard(key, kept));
        QCOMPARE(m_editor->setAside(), QStringList());
        QVERIFY(m_editor->syncOnce() && laptop->syncOnce() && m_owner->syncOnce());
        const QString title = restore ? u"Bob's title"_s : u"Ann's later title"_s;
        QCOMPARE(
            m_server->storedObject(m_project, kept).value("data"_L1).toObject().value("title"_L1).toString(), title);
        QCOMPARE(laptop->row(kept).data.value("title"_L1).toString(), title);
        QCOMPARE(laptop->setAside(), QStringList());
        QCOMPARE(m_editor->setAside(), QStringList());
        QCOMPARE(
            m_owner->setAside(), restore ? QStringList { u"restoredOver:title=Ann's later title"_s } : QStringList());
        if (!restore)
            return;
        QVERIFY(m_owner->restoreNewest());
        QVERIFY(m_owner->syncOnce() && m_editor->syncOnce() && laptop->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, kept), u"Ann's later title|"_s);
        QCOMPARE(m_owner->setAside(), QStringList());
        QCOMPARE(m_editor->setAside(), QStringList());
        QCOMPARE(laptop->setAside(), QStringList());
    }

    // Three items of one paper joined in two steps: Ann's desk item kept
    // Bob's out, then her laptop's (the smallest id) kept the desk's out.
    // Bob's entry names the desk's item; restored, his title lands on the
    // laptop's item that stands, and the paper stays one item everywhere.
    void aJoinedAwayValueIsRestoredOnTheItemThatStands()
    {
        const QString paper = QString(64, u'9');
        const QString bobs = u"99999999-9999-4999-8999-999999999999"_s;
        const QString desks = u"55555555-5555-4555-8555-555555555555"_s;
        const QString laptops = u"11111111-1111-4111-8111-111111111111"_s;
        std::unique_ptr<Machine> laptop = anotherMachine(u"ann-laptop.db"_s, u"ann@example.org"_s);
        QVERIFY(laptop);
        m_server->setSyncRefusedFor(laptop->api->token(), true);
        QVERIFY(
            laptop->sync->putObject(u"item"_s, laptops, { { u"title"_s, u"Ann's title"_s }, { u"paperId"_s, paper } }));
        QVERIFY(
            m_owner->sync->putObject(u"item"_s, desks, { { u"title"_s, u"Ann's title"_s }, { u"paperId"_s, paper } }));
        QVERIFY(m_owner->syncOnce());
        QVERIFY(
            m_editor->sync->putObject(u"item"_s, bobs, { { u"title"_s, u"Bob's title"_s }, { u"paperId"_s, paper } }));
        QVERIFY(m_editor->syncOnce() && m_editor->syncOnce() && m_owner->syncOnce());
        QVERIFY(m_server->storedObject(m_project, bobs).value("deleted"_L1).toBool());
        QCOMPARE(m_editor->setAside(), QStringList { u"joinedOther:title=Bob's title"_s });
        QCOMPARE(m_editor->sync->setAside()->entries().first().toMap().value(u"objectId"_s).toString(), desks);

        m_server->setSyncRefusedFor(laptop->api->token(), false);
        QVERIFY(laptop->syncOnce() && laptop->syncOnce() && m_editor->syncOnce());
        QVERIFY(m_server->storedObject(m_project, desks).value("deleted"_L1).toBool());
        QCOMPARE(liveItemsOf(*m_editor, m_project, paper), QStringList { laptops });

        QVERIFY(m_editor->restoreNewest());
        for (int round = 0; round < 2; ++round)
            QVERIFY(m_editor->syncOnce() && m_owner->syncOnce() && laptop->syncOnce());
        QCOMPARE(serverHolds(*m_server, m_project, laptops), u"Bob's title|"_s);
        QVERIFY(m_server->storedObject(m_project, desks).value("deleted"_L1).toBool());
        for (Machine *machine : { m_owner.get(), m_editor.get(), laptop.get() }) {
            QCOMPARE(liveItemsOf(*machine, m_project, paper), QStringList { laptops });
            QCOMPARE(machine->holds(laptops), u"Bob's title|"_s);
            QCOMPARE(machine->setAside(), QStringList());
        }
    }

    // A computer's sync brought another computer's item of a paper it holds
    // too, and it was killed before it joined them. At the next start, the
    // first sync moves nothing, and the paper is one item here and on the
    // server.
    void aJoinAKillLeftUndoneIsDoneAtTheNextStart()
    {
        const QString paper = QString(64, u'f');
        const QString annItem = m_owner->model->addPaper(u"Sleep"_s, paper, u"/ann/sleep.pdf"_s);
        QVERIFY(m_owner->syncOnce());
        // Her machine stays away: the join is Bob's to make.
        m_server->setSyncRefusedFor(m_owner->api->token(), true);
        // Bob's machine without its paper list: the join it would make after
        // the sync never comes.
        m_editor->model.reset();
        const QString bobItem = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(m_editor->sync->putObject(u"item"_s, bobItem,
            { { u"title"_s, u"Sleep"_s }, { u"paperId"_s, paper }, { u"localPath"_s, u"/bob/s.pdf"_s } }));
        QVERIFY(m_editor->syncOnce());
        QVERIFY(m_editor->db->dirtyCount(m_project) == 0);
        QVERIFY(!m_editor->row(annItem).deleted && !m_editor->row(bobItem).deleted);
        const QString bob = m_editor->auth->userId();
        m_editor.reset();

        // The next start resumes his session; nothing waits on either side.
        m_vault->storeBound(
            u"server/refreshToken"_s, m_server->issueTokens(bob).second, SecretStore::originOf(m_server->baseUrl()));
        QSettings().setValue(u"server/sessionActive"_s, true);
        Machine restarted(m_server->baseUrl(), m_dir->filePath(u"b.db"_s));
        QTRY_VERIFY_WITH_TIMEOUT(
            restarted.auth->isAuthenticated() && restarted.projects->currentId() == m_project, TestWaits::SlowMs);
        const QString kept = qMin(annItem, bobItem);
        const QString gone = qMax(annItem, bobItem);
        QVERIFY(restarted.syncOnce());
        QVERIFY(restarted.row(gone).deleted);
        QVERIFY(!restarted.row(kept).deleted);
        QTRY_COMPARE_WITH_TIMEOUT(restarted.model->rowCount(), 2, TestWaits::SlowMs);
        QVERIFY(restarted.syncOnce());
        QVERIFY(m_server->storedObject(m_project, gone).value("deleted"_L1).toBool());
        QVERIFY(!m_server->storedObject(m_project, kept).value("deleted"_L1).toBool());
    }

    // A first pull of a project of more items than are looked over here
    // takes many cycles and brings another member's item of a paper held
    // here: the project is looked over for papers held twice once the pull
    // has brought every item, not read whole again after each of its
    // cycles, and the two are joined then.
    void aLongPullIsLookedOverForPapersHeldTwiceOnceItHasEnded()
    {
        Machine &bob = *m_editor;
        const QString paper = QString(64, u'e');
        const QString bobs = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        QVERIFY(bob.sync->putObject(u"item"_s, bobs, { { u"title"_s, u"Bob's title"_s }, { u"paperId"_s, paper } }));
        QVERIFY(bob.syncOnce());
        QVERIFY(writeItemsAsPulled(bob, LibraryModel::JoinLookHereUpTo));
        // Ann's papers, her item of his paper last (the smaller id, which stays).
        const QString anns = u"11111111-1111-4111-8111-111111111111"_s;
        QList<QJsonObject> theirs = AccountServerStandIn::theirItems(120, u'f');
        theirs.append(QJsonObject { { u"id"_s, anns }, { u"type"_s, u"item"_s },
            { u"data"_s, QJsonObject { { u"title"_s, u"Ann's title"_s }, { u"paperId"_s, paper } } },
            { u"deleted"_s, false } });
        m_server->seedObjects(m_project, theirs, 1, m_owner->auth->userId());
        const auto holds = [&](const QString &id) {
            SyncObject o;
            return bob.db->getObject(m_project, id, o) && !o.deleted;
        };

        bob.sync->setPullPagesPerCycle(1);
        const StatementCount looks("HAVING COUNT(*)>1");
        QSignalSpy cycles(bob.sync.get(), &SyncEngine::cycleEnded);
        bob.sync->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(holds(anns) && !holds(bobs) && !bob.sync->isSyncing(), TestWaits::SlowMs);
        QVERIFY2(cycles.size() >= 5, qPrintable(u"%1 cycles"_s.arg(cycles.size())));
        QVERIFY2(looks.count() <= 2, qPrintable(u"%1 looks in %2 cycles"_s.arg(looks.count()).arg(cycles.size())));
    }

    // A sync brought another computer's item of a paper held here too, and
    // its cycle ended once the reader had moved to another project: the two
    // are joined there as well (the look for papers held twice then runs on
    // a worker).
    void aJoinInAProjectNotShown()
    {
        const QString paper = QString(64, u'd');
        const QString annItem = m_owner->model->addPaper(u"Sleep"_s, paper, u"/ann/sleep.pdf"_s);
        QVERIFY(m_owner->syncOnce());
        m_server->setSyncRefusedFor(m_owner->api->token(), true);
        // Without his paper list, the sync joins nothing.
        m_editor->model.reset();
        const QString bobItem = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(m_editor->sync->putObject(u"item"_s, bobItem,
            { { u"title"_s, u"Sleep"_s }, { u"paperId"_s, paper }, { u"localPath"_s, u"/bob/s.pdf"_s } }));
        QVERIFY(m_editor->syncOnce());
        m_editor->projects->createProject(u"Another topic"_s, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->projects->currentId().isEmpty()
                && m_editor->projects->currentId() != m_project && !m_editor->sync->isSyncing(),
            TestWaits::SlowMs);
        m_editor->model
            = std::make_unique<LibraryModel>(m_editor->db.get(), m_editor->projects.get(), m_editor->sync.get());
        const auto held = [&](const QString &id) {
            SyncObject o;
            return m_editor->db->getObject(m_project, id, o) && !o.deleted;
        };
        QVERIFY(held(annItem) && held(bobItem));
        Q_EMIT m_editor->sync->cycleEnded(m_project, true);
        QTRY_VERIFY_WITH_TIMEOUT(held(qMin(annItem, bobItem)) && !held(qMax(annItem, bobItem)), TestWaits::SlowMs);
    }

    // A sync brought another member's item of a paper held here into a
    // project of more items than are looked over on the window's thread:
    // the look runs on the worker, and the two are joined once it is back,
    // whatever happened meanwhile. The reader moved to another project: the
    // join is made in the project it was looked for, and the other project
    // is left as it was. He signed out: nothing is joined under no account,
    // and the paper is joined once he is back. A project that grew past the
    // bound since an earlier join, and one of the bound's size, for which
    // the join is made as the cycle's end is told, before the rows follow.
    // Everywhere the removal reaches the server and his lost title is
    // listed on his machine.
    void aJoinInALargeProject_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("as many items as looked over here") << int(LibraryModel::JoinLookHereUpTo) << QString();
        QTest::newRow("one more") << int(LibraryModel::JoinLookHereUpTo) + 1 << QString();
        QTest::newRow("grown past the bound since a join") << 3000 << u"grows"_s;
        QTest::newRow("another project shown meanwhile") << 3000 << u"switch"_s;
        QTest::newRow("signed out meanwhile") << 3000 << u"sign out"_s;
    }
    void aJoinInALargeProject()
    {
        QFETCH(int, items);
        QFETCH(QString, meanwhile);
        Machine &bob = *m_editor;
        const QString bobId = bob.auth->userId();
        const QString paper = QString(64, u'c');
        QString other;
        const QString elsewhere = u"22222222-2222-4222-8222-222222222222"_s;
        if (meanwhile == QLatin1String("switch")) {
            // His other project holds an item of the same paper.
            bob.projects->createProject(u"Another topic"_s, QString());
            QTRY_VERIFY_WITH_TIMEOUT(!bob.projects->currentId().isEmpty() && bob.projects->currentId() != m_project
                    && !bob.sync->isSyncing(),
                TestWaits::SlowMs);
            other = bob.projects->currentId();
            QVERIFY(bob.sync->putObject(
                other, u"item"_s, elsewhere, { { u"title"_s, u"Elsewhere"_s }, { u"paperId"_s, paper } }, false));
            QVERIFY(bob.syncOnce());
            bob.projects->selectProject(m_project);
        }
        const auto holds = [&](const QString &id) {
            SyncObject o;
            return bob.db->getObject(m_project, id, o) && !o.deleted;
        };
        // Ann and then Bob add the paper, his item under his title; hers
        // (the smaller id, which stays) reaches his machine by a pull, and
        // her machine stays away before his item is out: the join is his to
        // make. His paper list
        // is made anew after it, and a sync ends: whether the two were
        // joined when its end was told.
        // Whether his item was gone when the sync's end was told, and
        // whether it went as that end was told.
        struct Joined {
            bool atTheEnd = false;
            bool asTold = false;
        };
        const auto heldTwice = [&](const QString &paperId, const QString &anns, const QString &bobs,
                                   const QString &title, const QString &then, Joined *joined) {
            bob.model.reset();
            m_server->setSyncRefusedFor(m_owner->api->token(), false);
            QVERIFY(m_owner->sync->putObject(
                u"item"_s, anns, { { u"title"_s, u"Ann's title"_s }, { u"paperId"_s, paperId } }));
            QVERIFY(m_owner->syncOnce());
            m_server->setSyncRefusedFor(m_owner->api->token(), true);
            QVERIFY(bob.sync->putObject(u"item"_s, bobs, { { u"title"_s, title }, { u"paperId"_s, paperId } }));
            QVERIFY(bob.syncOnce());
            QVERIFY(holds(anns) && holds(bobs));
            // Both listeners go with this scope, also when a check fails; the
            // first hears each end before the list does.
            QObject listening;
            bool ended = false;
            bool heldAsTold = false;
            connect(bob.sync.get(), &SyncEngine::cycleEnded, &listening, [&](const QString &projectId) {
                if (projectId == m_project && !ended)
                    heldAsTold = holds(bobs);
            });
            bob.model = std::make_unique<LibraryModel>(bob.db.get(), bob.projects.get(), bob.sync.get());
            const qsizetype live = bob.db->liveItems(m_project)->objects.size();
            QTRY_VERIFY_WITH_TIMEOUT(
                bob.model->itemsProjectId() == m_project && bob.model->rowCount() == live, TestWaits::SlowMs);
            connect(bob.sync.get(), &SyncEngine::cycleEnded, &listening, [&](const QString &projectId) {
                if (projectId != m_project || std::exchange(ended, true))
                    return;
                joined->atTheEnd = !holds(bobs);
                joined->asTold = heldAsTold && joined->atTheEnd;
                if (then == QLatin1String("switch"))
                    bob.projects->selectProject(other);
                else if (then == QLatin1String("sign out"))
                    bob.auth->logout();
            });
            QVERIFY(bob.syncOnce());
            QVERIFY(ended);
        };
        QStringList lost;
        Joined joined;
        if (meanwhile == QLatin1String("grows")) {
            heldTwice(QString(64, u'b'), u"11111111-1111-4111-8111-000000000001"_s,
                u"ffffffff-ffff-4fff-bfff-000000000001"_s, u"Bob's first title"_s, {}, &joined);
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(joined.atTheEnd);
            lost.prepend(u"joinedOther:title=Bob's first title"_s);
        }
        // The project's other items, written as a pull leaves them, in one
        // batch: with the paper's two items, `items` in all.
        const int there = int(bob.db->objectsOfType(m_project, u"item"_s, true).size());
        QVERIFY(writeItemsAsPulled(bob, items - there - 2));

        const QString anns = u"11111111-1111-4111-8111-111111111111"_s;
        const QString bobs = u"ffffffff-ffff-4fff-bfff-ffffffffffff"_s;
        heldTwice(paper, anns, bobs, u"Bob's title"_s, meanwhile, &joined);
        QVERIFY(!QTest::currentTestFailed());
        lost.prepend(u"joinedOther:title=Bob's title"_s);
        // Looked over here, the join is made by the cycle's end; looked over
        // on the worker, never as the end is told (a look begun at an earlier
        // cycle's end may land before it).
        if (items <= LibraryModel::JoinLookHereUpTo)
            QVERIFY(joined.atTheEnd);
        else
            QVERIFY(!joined.asTold);
        if (meanwhile == QLatin1String("sign out")) {
            QVERIFY(!bob.auth->isAuthenticated());
            QVERIFY(bob.signIn(*m_browser, u"bob@example.org"_s));
            bob.projects->selectProject(m_project);
            QTRY_VERIFY_WITH_TIMEOUT(bob.projects->canWrite() && !bob.sync->isSyncing(), TestWaits::SlowMs);
            QVERIFY(bob.syncOnce());
        }
        QTRY_VERIFY_WITH_TIMEOUT(holds(anns) && !holds(bobs), TestWaits::SlowMs);
        SyncObject removal;
        QVERIFY(bob.db->getObject(m_project, bobs, removal));
        QCOMPARE(removal.updatedBy, bobId);
        if (meanwhile == QLatin1String("switch")) {
            SyncObject o;
            QVERIFY(bob.db->getObject(other, elsewhere, o));
            QVERIFY(!o.deleted);
            QCOMPARE(o.data.value("title"_L1).toString(), u"Elsewhere"_s);
            QCOMPARE(bob.db->dirtyCount(other), 0);
            QCOMPARE(bob.db->setAsideEntries(other).size(), 0);
            QCOMPARE(bob.projects->currentId(), other);
            QTRY_COMPARE_WITH_TIMEOUT(bob.model->itemsProjectId(), other, TestWaits::SlowMs);
            for (const SyncObject &row : bob.model->items())
                QCOMPARE(row.projectId, other);
            bob.projects->selectProject(m_project);
        }
        QVERIFY(bob.syncOnce());
        QVERIFY(m_server->storedObject(m_project, bobs).value("deleted"_L1).toBool());
        QCOMPARE(serverHolds(*m_server, m_project, anns), u"Ann's title|"_s);
        QCOMPARE(bob.setAside(), lost);
        // The list shows the one item of the paper.
        QTRY_VERIFY_WITH_TIMEOUT(bob.model->itemsProjectId() == m_project
                && bob.model->rowCount() == bob.db->liveItems(m_project)->objects.size()
                && bob.model->findByPaperId(paper) == anns,
            TestWaits::SlowMs);
        for (const SyncObject &row : bob.model->items())
            QVERIFY(row.id != bobs);
    }

    // The editor's machine cannot reach the server while he corrects the
    // item's title and saves a quick interpretation; meanwhile the owner
    // removes him from the project, or deletes it. Online again, nothing is
    // sent to the project, both edits are listed with the reason, whichever
    // project is current, and he is told once. Invited again as an editor,
    // they go out with the project's next sync, and he is told so.
    void workLeftBehindByALostProject_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("removed from the project") << false;
        QTest::newRow("project deleted") << true;
    }
    void workLeftBehindByALostProject()
    {
        QFETCH(bool, deleted);
        const QString bob = m_server->userByEmail(u"bob@example.org"_s).id;
        // His own project, where the window goes once the shared one is gone.
        m_editor->projects->createProject(u"Notes"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->projects->currentName(), u"Notes"_s, TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->projects->list().size(), 2, TestWaits::SlowMs);
        const QString notes = m_editor->projects->currentId();
        m_editor->projects->selectProject(m_project);
        QVERIFY(m_editor->projects->canWrite());
        m_server->setSyncRefusedFor(m_editor->api->token(), true);
        m_editor->edit(m_item, u"title=Bob's title"_s);
        const QString reading = u"reading-1"_s;
        QVERIFY(m_editor->sync->putObject(u"paper_analysis"_s, reading,
            { { u"paperId"_s, QString(64, u'a') }, { u"kind"_s, u"quick"_s }, { u"title"_s, u"T"_s },
                { u"result"_s, QJsonObject { { u"oneLiner"_s, u"Spindles matter"_s } } } }));
        QCOMPARE(m_editor->db->dirtyCount(m_project), 2);
        const auto serverUntouched = [&] {
            return serverHolds(*m_server, m_project, m_item) == (deleted ? u"|"_s : u"T|A"_s)
                && m_server->storedObject(m_project, reading).isEmpty();
        };

        if (deleted) {
            m_owner->projects->deleteProject(m_project);
            QTRY_VERIFY_WITH_TIMEOUT(m_owner->projects->currentId().isEmpty(), TestWaits::SlowMs);
        } else {
            m_owner->projects->removeMember(bob);
            QTRY_COMPARE_WITH_TIMEOUT(m_owner->projects->members().size(), 1, TestWaits::SlowMs);
        }
        // He made no change in the project he works in next.
        m_server->setSyncRefusedFor(m_editor->api->token(), false);
        QSignalSpy notices(m_editor->sync.get(), &SyncEngine::noticeChanged);
        m_editor->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->projects->hasProject(m_project), TestWaits::SlowMs);
        QCOMPARE(m_editor->projects->currentId(), notes);
        QVERIFY(m_editor->syncOnce());
        QVERIFY(serverUntouched());
        // Set aside once the server has said he is out and a later list
        // agrees: answers that may come after this machine's own cycle.
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->db->dirtyCount(m_project), 0, TestWaits::SlowMs);

        SetAsideEdits *list = m_editor->sync->setAside();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, TestWaits::SlowMs);
        QStringList listed;
        for (const QVariant &v : list->entries()) {
            const QVariantMap entry = v.toMap();
            QCOMPARE(entry.value(u"reason"_s).toString(), u"left"_s);
            QVERIFY(entry.value(u"projectGone"_s).toBool());
            listed << entry.value(u"objectId"_s).toString();
            const QString copied
                = list->copyText(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString());
            QVERIFY2(copied.contains(entry.value(u"objectId"_s) == m_item ? u"Bob's title"_s : u"Spindles matter"_s),
                qPrintable(copied));
            // Nothing writes it where the account may not write.
            QVERIFY(!list->restore(entry.value(u"key"_s).toString(), entry.value(u"objectId"_s).toString()));
            QVERIFY(!list->status().isEmpty());
        }
        listed.sort();
        QCOMPARE(listed, QStringList({ m_item, reading }));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(m_editor->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s),
            qPrintable(m_editor->sync->notice()));
        QCOMPARE(m_editor->sync->lastError(), QString());

        if (deleted)
            return;
        m_owner->projects->addMember(u"bob@example.org"_s, u"editor"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_owner->projects->members().size(), 2, TestWaits::SlowMs);
        m_editor->projects->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_editor->projects->hasProject(m_project), TestWaits::SlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, TestWaits::SlowMs);
        QVERIFY2(m_editor->sync->notice().contains(u"2 change(s) you made in “Sleep”"_s),
            qPrintable(m_editor->sync->notice()));
        m_editor->projects->selectProject(m_project);
        QVERIFY(m_editor->syncOnce());
        QCOMPARE(m_editor->db->dirtyCount(m_project), 0);
        QCOMPARE(serverHolds(*m_server, m_project, m_item), u"Bob's title|A"_s);
        QCOMPARE(m_server->storedObject(m_project, reading).value("data"_L1).toObject().value("title"_L1).toString(),
            u"T"_s);
        QCOMPARE(list->count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncConflicts)
#include "tst_syncconflicts.moc"
