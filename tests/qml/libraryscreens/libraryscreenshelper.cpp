#include "libraryscreenshelper.h"

#include "../../analysis/signedinlibrary.h"
#include "accountserverstandin.h"
#include "browserstandin.h"
#include "core/paperid.h"
#include "library/authcontroller.h"
#include "library/conflictmerge.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "metadatastandin.h"
#include "pdffixtures.h"
#include "scriptedbatchanalysis.h"
#include "tasks/taskmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QUuid>

LibraryScreensHelper::LibraryScreensHelper(AccountServerStandIn *server, AuthController *auth, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_auth(auth)
    , m_browser(std::make_unique<BrowserStandIn>(server))
    , m_batch(new ScriptedBatchAnalysis(this))
{
    // The range starts at a port found free on this machine; the 20 above it leave a choice should
    // that one be taken before a sign-in listens.
    const quint16 port = BrowserStandIn::freePort();
    m_auth->setCallbackPortRange(port, port + 20);
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
LibraryScreensHelper::~LibraryScreensHelper() = default;

bool LibraryScreensHelper::memberOpens(const QString &email, const QString &projectId)
{
    // His machine starts signed out, whatever session the reader's left.
    QSettings().remove(QStringLiteral("server/sessionActive"));
    // The random part of the name gives a fresh database to each call, even for the same user. The
    // new library is built before the assignment destroys the previous member's.
    m_member = std::make_unique<SignedInLibrary>(
        *m_server, m_dir.filePath(QStringLiteral("member-%1.db").arg(QUuid::createUuid().toString(QUuid::Id128))));
    if (!m_member->signIn(*m_browser, email))
        return false;
    // Selecting the project does not yet make it writable: the wait covers the role arriving and a
    // running sync ending. syncOnce() comes last, so that it starts when no other sync is under
    // way and its result stands for the opened project.
    m_member->projects->selectProject(projectId);
    return QTest::qWaitFor(
               [&] { return m_member->store->canWrite() && !m_member->sync->isSyncing(); }, TestWaits::SlowMs)
        && m_member->syncOnce();
}

bool LibraryScreensHelper::memberSavesProfile(const QVariantMap &fields)
{
    if (!m_member || !m_member->syncOnce())
        return false;
    // His dialog, opened on what his machine holds now.
    QVariantMap values = m_member->profile->profile();
    // Given fields win over held ones and the rest stay: { a: 1, b: 2 } with fields { b: 3 } saves
    // { a: 1, b: 3 }. Passing the fields alone to save() would leave out what the member did not
    // touch.
    values.insert(fields);
    return m_member->profile->save(values) && m_member->syncOnce();
}

QVariantMap LibraryScreensHelper::memberProfile()
{
    if (!m_member || !m_member->syncOnce())
        return {};
    // Taken from the store's JSON after the sync, not from the form values that
    // memberSavesProfile() starts from.
    return m_member->store->profile().toVariantMap();
}

QVariantList LibraryScreensHelper::memberSetAside()
{
    if (!m_member || !m_member->syncOnce())
        return {};
    return m_member->sync->setAside()->entries();
}

bool LibraryScreensHelper::memberRestoresFirstSetAside()
{
    // value(0) of an empty list is an invalid variant, which turns into an empty map. The one
    // isEmpty() check below thus covers no member, a failed sync and an empty list.
    const QVariantMap entry = memberSetAside().value(0).toMap();
    return !entry.isEmpty()
        && m_member->sync->setAside()->restore(
            entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("objectId")).toString())
        && m_member->syncOnce();
}

bool LibraryScreensHelper::memberEditsItem(const QString &itemId, const QVariantMap &fields)
{
    SyncObject item;
    if (!m_member || !m_member->syncOnce()
        || !m_member->db->getObject(m_member->projects->currentId(), itemId, item))
        return false;
    // The fields are laid over the item's whole data as just synced, because putObject() is handed
    // the complete object; keys not named in the fields keep their values.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        item.data.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return m_member->sync->putObject(QStringLiteral("item"), itemId, item.data) && m_member->syncOnce();
}

bool LibraryScreensHelper::memberRestoresOver(const QString &itemId, const QString &field, const QString &value)
{
    SyncObject item;
    if (!m_member || !m_member->syncOnce()
        || !m_member->db->getObject(m_member->projects->currentId(), itemId, item))
        return false;
    // The copy keeps the item's identity, while its data shrinks to the one field, so the restore
    // concerns that field and not the rest of the item.
    SyncObject edit = item;
    edit.data = QJsonObject { { field, value } };
    edit.updatedBy = m_member->auth->userId();
    // LostTo holds the value that once beat this edit. It is a fixed text, so the item has
    // normally moved on to something else by the time the edit is restored.
    if (!m_member->db->keepAside(edit, ConflictMerge::LostHere,
            LostTo { QJsonObject { { field, QStringLiteral("an earlier value") } } }))
        return false;
    // keepAside() wrote straight to the database, so the list has to read it again before
    // entries() can show the new edit.
    m_member->sync->setAside()->reload();
    const QVariantMap entry = m_member->sync->setAside()->entries().value(0).toMap();
    return m_member->sync->setAside()->restore(
               entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("objectId")).toString())
        && m_member->syncOnce();
}

void LibraryScreensHelper::memberLeaves()
{
    m_member.reset();
}

bool LibraryScreensHelper::setPendingAsideAsLeft()
{
    auto *engine = qobject_cast<QQmlEngine *>(parent());
    // Without an engine as parent the lookup answers null, and qobject_cast passes null through,
    // so the single check after the casts covers a missing engine, a missing service and one of
    // the wrong type.
    const auto service = [engine](const char *name) {
        return engine ? engine->rootContext()->contextProperty(QLatin1String(name)).value<QObject *>() : nullptr;
    };
    auto *db = qobject_cast<LibraryDb *>(service("libraryDb"));
    auto *projects = qobject_cast<ProjectController *>(service("projects"));
    auto *sync = qobject_cast<SyncEngine *>(service("sync"));
    if (!db || !projects || !sync)
        return false;
    const QString projectId = projects->currentId();
    const QList<SyncObject> pending = db->dirtyObjects(projectId, 0, 0);
    // Nothing pending counts as failure, so a test cannot go on believing that edits were set
    // aside when there were none.
    if (pending.isEmpty() || !db->setAside(projectId, pending, SetAsideEdits::LeftProject))
        return false;
    // The database was changed without the sync engine taking part; its list shows the entries
    // after this reload.
    sync->setAside()->reload();
    return true;
}

QString LibraryScreensHelper::profileObjectId(const QString &projectId) const
{
    return AnalysisIds::profileObjectId(projectId);
}

bool LibraryScreensHelper::signIn(const QString &email)
{
    return m_browser->signIn(m_auth, email);
}

void LibraryScreensHelper::addUser(const QString &email)
{
    if (m_server->userByEmail(email).id.isEmpty())
        m_server->addUser(email, email.section(QLatin1Char('@'), 0, 0));
}

bool LibraryScreensHelper::addDoiWork(const QString &doi, const QVariantMap &csl)
{
    if (!m_metadata) {
        m_metadata = std::make_unique<MetadataStandIn>();
        if (!m_metadata->listen())
            return false;
        QSettings().setValue(QStringLiteral("metadata/doiResolverUrl"), m_metadata->doiResolverUrl());
        QSettings().setValue(QStringLiteral("metadata/arxivApiUrl"), m_metadata->arxivApiUrl());
    }
    m_metadata->addWork(doi, QJsonObject::fromVariantMap(csl));
    return true;
}

void LibraryScreensHelper::failRequestsWith(int status)
{
    m_server->failAllWith(status);
}

bool LibraryScreensHelper::setOnline(bool online)
{
    return m_server->setOnline(online);
}

void LibraryScreensHelper::setPushLimitBytes(int bytes)
{
    m_server->setPushLimitBytes(bytes);
}

QString LibraryScreensHelper::serverRole(const QString &projectId, const QString &email) const
{
    // A user the server does not know has an empty id and is answered like one who is not a
    // member.
    const QString userId = m_server->userByEmail(email).id;
    return userId.isEmpty() ? QString() : m_server->roleOf(projectId, userId);
}

void LibraryScreensHelper::setServerRole(const QString &projectId, const QString &email, const QString &role)
{
    m_server->setRole(projectId, m_server->userByEmail(email).id, role);
}

void LibraryScreensHelper::addServerItem(
    const QString &projectId, const QString &itemId, const QVariantMap &data, const QString &writerEmail)
{
    // The writer has to exist before the id is looked up below, or the object would be stored
    // under an empty one.
    addUser(writerEmail);
    m_server->seedObjects(projectId,
        { QJsonObject { { QStringLiteral("id"), itemId }, { QStringLiteral("type"), QStringLiteral("item") },
            { QStringLiteral("data"), QJsonObject::fromVariantMap(data) } } },
        1, m_server->userByEmail(writerEmail).id);
}

QVariantMap LibraryScreensHelper::serverData(const QString &projectId, const QString &objectId) const
{
    // An object the server lacks ends as an empty map, since a missing "data" value converts to an
    // empty object.
    return m_server->storedObject(projectId, objectId).value(QLatin1String("data")).toObject().toVariantMap();
}

QString LibraryScreensHelper::makePdfFolder(const QStringList &relativePaths)
{
    const QString root = m_dir.filePath(QStringLiteral("pdfs-%1").arg(++m_folders));
    QDir().mkpath(root);
    for (const QString &relative : relativePaths) {
        const QString path = QDir(root).filePath(relative);
        // For "sub/a.pdf" this makes "sub"; for "sub/", whose path part is the whole name, it also
        // makes "sub", and the check below then skips writing. A trailing slash is thus the way to
        // ask for an empty folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (relative.endsWith(QLatin1Char('/')))
            continue;
        // Each file its own paper: a line of its own makes its content unique.
        QList<PdfFixtures::Page> pages = PdfFixtures::twoColumnDocument(1);
        pages[0].append({ 72, 40, 8, QUuid::createUuid().toString() });
        if (!PdfFixtures::writeTextPdf(path, pages))
            return {};
    }
    return root;
}

QString LibraryScreensHelper::makePaperPdf(const QString &name, const QString &line)
{
    const QString root = m_dir.filePath(QStringLiteral("pdfs-%1").arg(++m_folders));
    QDir().mkpath(root);
    const QString path = QDir(root).filePath(name);
    PdfFixtures::Page first { { 72, 80, 16, QStringLiteral("Sleep spindles and memory") }, { 72, 110, 10, line } };
    // The counter, just raised for the new folder, doubles as the seed of the body text, so it
    // differs from one call to the next.
    first.append(PdfFixtures::bodyColumn(72, 150, 468, 30, m_folders));
    return PdfFixtures::writeTextPdf(path, { first }) ? path : QString();
}

QString LibraryScreensHelper::makeManyPdfs(const QString &folder, const QString &name, int count)
{
    const QString dir = QDir(folder).filePath(name);
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        // Opening for writing is enough to create the file at zero bytes; the destructor closes it
        // before the next round, so a large count does not hold that many files open.
        QFile file(QDir(dir).filePath(QStringLiteral("f%1.pdf").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return {};
    }
    return dir;
}

QObject *LibraryScreensHelper::makeWindowWithScriptedBatch(int width, int height)
{
    auto *engine = qobject_cast<QQmlEngine *>(parent());
    if (!engine)
        return nullptr;
    // The window's own context sees the stand-in; every other service is the
    // engine's.
    auto *context = new QQmlContext(engine->rootContext(), this);
    context->setContextProperty(QStringLiteral("batchAnalysis"), m_batch);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/Main.qml")));
    QObject *window = component.createWithInitialProperties(
        { { QStringLiteral("width"), width }, { QStringLiteral("height"), height } }, context);
    // JavaScript ownership lets the engine's garbage collector delete the window once the test
    // holds no reference to it.
    if (!window)
        qWarning("the window was not made: %s", qPrintable(component.errorString()));
    else
        QQmlEngine::setObjectOwnership(window, QQmlEngine::JavaScriptOwnership);
    return window;
}

QObject *LibraryScreensHelper::scriptedBatch() const
{
    return m_batch;
}

namespace {

TaskManager *taskManager(QObject *engineObject)
{
    auto *engine = qobject_cast<QQmlEngine *>(engineObject);
    return engine ? qobject_cast<TaskManager *>(
               engine->rootContext()->contextProperty(QStringLiteral("tasks")).value<QObject *>())
                  : nullptr;
}

} // namespace

bool LibraryScreensHelper::keepSplitAside(const QString &pdfPath)
{
    auto *engine = qobject_cast<QQmlEngine *>(parent());
    auto *db = engine ? qobject_cast<LibraryDb *>(
                   engine->rootContext()->contextProperty(QStringLiteral("libraryDb")).value<QObject *>())
                      : nullptr;
    auto *projects = engine ? qobject_cast<ProjectController *>(
                         engine->rootContext()->contextProperty(QStringLiteral("projects")).value<QObject *>())
                            : nullptr;
    const QString paperId = paperIdForFile(pdfPath);
    if (!db || !projects || paperId.isEmpty())
        return false;
    // A fresh id makes each call a separate entry. The lost split has n = 3 and the one that beat
    // it n = 4, so the two sides differ.
    SyncObject split;
    split.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    split.projectId = projects->currentId();
    split.type = QStringLiteral("paper_data");
    split.data = QJsonObject { { QStringLiteral("paperId"), paperId },
        { QStringLiteral("kind"), QStringLiteral("blocks") }, { QStringLiteral("n"), 3 } };
    return db->keepAside(split, ConflictMerge::LostHere, LostTo { QJsonObject { { QStringLiteral("n"), 4 } } });
}

QString LibraryScreensHelper::startTask(const QString &title)
{
    TaskManager *tasks = taskManager(parent());
    if (!tasks)
        return {};
    TaskSpec spec;
    spec.kind = Tasks::Kind::BatchInterpret;
    spec.title = title;
    // Both callbacks are empty: no work runs and nothing ends the task by itself, so it stays
    // active until finishTask() reports it.
    return tasks->submit(
        spec, [] {}, [] {});
}

void LibraryScreensHelper::finishTask(const QString &id)
{
    if (TaskManager *tasks = taskManager(parent()))
        tasks->finish(id, true);
}

void LibraryScreensHelper::shoot(QObject *window, const QString &name)
{
    // The folder has to exist already, as saving a picture does not create it.
    const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window); quickWindow && !folder.isEmpty())
        quickWindow->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
