#include "interpretationhelper.h"

#include "../../analysis/signedinlibrary.h"
#include "pdffixtures.h"
#include "research/analysisexporter.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QUrl>

InterpretationHelper::InterpretationHelper(QQmlContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_server(std::make_unique<AccountServerStandIn>())
    , m_folder(m_dir.path())
{
    // Server, browser, library and exporter are made in this order because each later one is built
    // on an earlier one.
    m_server->listen();
    m_browser = std::make_unique<BrowserStandIn>(m_server.get());
    m_lib = std::make_unique<SignedInLibrary>(*m_server, QDir(m_folder).filePath(QStringLiteral("library-0.db")));
    m_exporter
        = std::make_unique<AnalysisExporter>(m_lib->store.get(), m_lib->projects.get(), m_lib->profile.get(), nullptr);
    publish();
}

InterpretationHelper::~InterpretationHelper()
{
    // Members are destroyed in reverse order of declaration, so the temporary folder would go
    // before the library whose database lies in it. Dropping the library here comes ahead of that.
    dropLibrary();
}

void InterpretationHelper::dropLibrary()
{
    m_exporter.reset();
    m_lib.reset();
}

void InterpretationHelper::publish()
{
    // The context keeps plain pointers under these names, so this has to run again whenever the
    // library is replaced.
    m_context->setContextProperty(QStringLiteral("profile"), m_lib->profile.get());
    m_context->setContextProperty(QStringLiteral("projects"), m_lib->projects.get());
    m_context->setContextProperty(QStringLiteral("exporter"), m_exporter.get());
}

bool InterpretationHelper::signInWithProject(const QString &email, const QString &project)
{
    if (!m_lib->signIn(*m_browser, email) || !m_lib->createProject(project))
        return false;
    // Sign-in and creation each read the project list again; let the last
    // answer land, so that none picks a project after the test left it.
    QSignalSpy lists(m_lib->projects.get(), &ProjectController::listChanged);
    // Each round waits up to half a second for one more list. Two lists followed by silence end
    // the loop in the third round; ten rounds are the limit.
    for (int rounds = 0; rounds < 10 && lists.wait(500); ++rounds) {
    }
    return true;
}

bool InterpretationHelper::becomeViewerOf(const QVariantMap &ownersProfile, const QString &viewerEmail)
{
    const QString projectId = m_lib->projects->currentId();
    if (projectId.isEmpty() || !m_lib->profile->save(ownersProfile))
        return false;
    // Profile, owner id and project id are copied while m_lib is still the owner's; the viewer's
    // library needs them further down.
    const QJsonObject profileObject = m_lib->store->profile();
    const QString owner = m_lib->auth->userId();
    m_lib->projects->addMember(viewerEmail, QStringLiteral("viewer"));
    // Two members are the owner and the viewer just added.
    if (!QTest::qWaitFor([&] { return m_lib->projects->members().size() == 2; }, TestWaits::SlowMs))
        return false;

    // The viewer's own machine: nothing of the owner's sign-in carries over.
    // The owner's services stay published until the viewer's replace them.
    const std::unique_ptr<SignedInLibrary> ownersLibrary = std::move(m_lib);
    // Declared after ownersLibrary and therefore destroyed before it, as the exporter points into
    // that library.
    const std::unique_ptr<AnalysisExporter> ownersExporter = std::move(m_exporter);
    TestSupport::resetSettingsFile();
    MemorySecretStore::install();
    // The counter goes up before use, so the viewer gets library-1.db and never opens the owner's
    // library-0.db.
    m_lib = std::make_unique<SignedInLibrary>(
        *m_server, QDir(m_folder).filePath(QStringLiteral("library-%1.db").arg(++m_libraries)));
    m_exporter
        = std::make_unique<AnalysisExporter>(m_lib->store.get(), m_lib->projects.get(), m_lib->profile.get(), nullptr);
    if (!m_lib->signIn(*m_browser, viewerEmail))
        return false;
    m_lib->projects->selectProject(projectId);
    if (!QTest::qWaitFor([&] { return m_lib->projects->currentRole() == QLatin1String("viewer"); }, TestWaits::SlowMs))
        return false;
    // The owner's profile is put into the viewer's store directly, under the owner's id, and
    // before publish(), so QML finds it there on its first read.
    m_lib->receive(AnalysisIds::profileObjectId(projectId), QStringLiteral("project_profile"), profileObject, owner);
    publish();
    return true;
}

void InterpretationHelper::leaveProject()
{
    // Kept for returnToProject(), which has no other record of the project, so this has to be
    // called first and while a project is current.
    m_leftProject = m_lib->projects->currentId();
    m_lib->projects->selectProject(QString());
}

void InterpretationHelper::returnToProject()
{
    m_lib->projects->selectProject(m_leftProject);
}

bool InterpretationHelper::storeQuick(const QString &paperId, const QVariantMap &result, const QString &title)
{
    return m_lib->store->saveInterpretation(paperId, QStringLiteral("quick"), QJsonObject::fromVariantMap(result),
        QStringLiteral("model-a"), QStringLiteral("hash"), QStringLiteral("ok"), QString(), title);
}

QString InterpretationHelper::fileUrl(const QString &name) const
{
    // Builds the address without creating or checking the file.
    return QUrl::fromLocalFile(QDir(m_folder).filePath(name)).toString();
}

QString InterpretationHelper::readFile(const QString &url) const
{
    QFile file(QUrl(url).toLocalFile());
    // A file that cannot be opened reads as empty text, just like an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString InterpretationHelper::writePdf(const QString &name, int pages) const
{
    const QString path = QDir(m_folder).filePath(name);
    // An empty string tells the test that writing failed.
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)))
        return {};
    return QUrl::fromLocalFile(path).toString();
}

QString InterpretationHelper::shotFolder() const
{
    return qEnvironmentVariable("VELLORA_SHOT_DIR");
}
