#include "libraryscreenshelper.h"

#include "accountserverstandin.h"
#include "browserstandin.h"
#include "library/authcontroller.h"
#include "pdffixtures.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

LibraryScreensHelper::LibraryScreensHelper(AccountServerStandIn *server, AuthController *auth, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_auth(auth)
    , m_browser(std::make_unique<BrowserStandIn>(server))
{
    const quint16 port = BrowserStandIn::freePort();
    m_auth->setCallbackPortRange(port, port + 20);
}

LibraryScreensHelper::~LibraryScreensHelper() = default;

bool LibraryScreensHelper::signIn(const QString &email)
{
    m_browser->opened.clear();
    m_auth->startCasLogin();
    if (!QTest::qWaitFor([&] { return !m_browser->opened.isEmpty(); }, TestWaits::SlowMs))
        return false;
    m_browser->signInAs(email);
    return QTest::qWaitFor([&] { return m_auth->isAuthenticated() && !m_auth->userId().isEmpty(); }, TestWaits::SlowMs);
}

void LibraryScreensHelper::addUser(const QString &email)
{
    if (m_server->userByEmail(email).id.isEmpty())
        m_server->addUser(email, email.section(QLatin1Char('@'), 0, 0));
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
    const QString userId = m_server->userByEmail(email).id;
    return userId.isEmpty() ? QString() : m_server->roleOf(projectId, userId);
}

void LibraryScreensHelper::setServerRole(const QString &projectId, const QString &email, const QString &role)
{
    m_server->setRole(projectId, m_server->userByEmail(email).id, role);
}

QString LibraryScreensHelper::makePdfFolder(const QStringList &relativePaths)
{
    const QString root = m_dir.filePath(QStringLiteral("pdfs-%1").arg(++m_folders));
    QDir().mkpath(root);
    for (const QString &relative : relativePaths) {
        const QString path = QDir(root).filePath(relative);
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

QString LibraryScreensHelper::makeManyPdfs(const QString &folder, const QString &name, int count)
{
    const QString dir = QDir(folder).filePath(name);
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(dir).filePath(QStringLiteral("f%1.pdf").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return {};
    }
    return dir;
}
