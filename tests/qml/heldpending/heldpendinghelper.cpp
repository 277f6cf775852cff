/*
 * Prepares a run that starts with unfinished work and reads back what becomes of it.
 * writePendingFile() is static because it has to run before the services, and so before an object
 * of this class can be made. The other methods work on services passed in as plain pointers, which
 * have to outlive the helper.
 */
#include "heldpendinghelper.h"

#include "browserstandin.h"
#include "core/settings.h"
#include "library/authcontroller.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"

#include <QJsonObject>

HeldPendingHelper::HeldPendingHelper(
    AccountServerStandIn *server, AuthController *auth, Settings *settings, TaskManager *tasks, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_settings(settings)
    , m_tasks(tasks)
    , m_browser(std::make_unique<BrowserStandIn>(server))
{
    // The free port starts a range with 20 more after it: 50000 gives 50000 to 50020.
    const quint16 port = BrowserStandIn::freePort();
    m_auth->setCallbackPortRange(port, port + 20);
}

// Defined here because deleting the BrowserStandIn needs its full type, which the header only
// declares.
HeldPendingHelper::~HeldPendingHelper() = default;

void HeldPendingHelper::writePendingFile()
{
    PendingTask translation;
    translation.id = QStringLiteral("last-run-translation");
    translation.spec.kind = Tasks::Kind::Translate;
    translation.spec.title = QStringLiteral("Translate paragraphs");
    translation.spec.paperId = QString(64, QLatin1Char('a'));
    translation.spec.paperTitle = QStringLiteral("Attention Is All You Need");
    translation.spec.steps = 10;
    translation.done = 3;
    // The resume data names the same paper as the task itself, so the two must change together.
    translation.spec.resume = QJsonObject { { QStringLiteral("paperId"), translation.spec.paperId } };
    // Ends the process at once, since without this file the run would have no earlier work to
    // show.
    if (!TaskStore::save({ translation }))
        qFatal("the pending-task file could not be written");
}

bool HeldPendingHelper::signIn(const QString &email)
{
    return m_browser->signIn(m_auth, email);
}

void HeldPendingHelper::configureModel()
{
    m_settings->setProvider(QStringLiteral("openai-compatible"));
    m_settings->setModel(QStringLiteral("m-test"));
    // Nothing listens there: no call of the test may reach a model.
    m_settings->setBaseUrl(QStringLiteral("http://127.0.0.1:9/"));
    m_settings->setApiKey(QStringLiteral("key"));
    // A key stored for an earlier stand-in goes here only once she says so.
    m_settings->confirmApiKeyEndpoint();
}

QString HeldPendingHelper::occupyTheOnlySlot()
{
    // The limit goes down before the task is submitted, so that this one task is enough to fill
    // it.
    m_settings->setAnalysisConcurrency(1);
    TaskSpec other;
    other.kind = Tasks::Kind::Other;
    other.title = QStringLiteral("Something else");
    return m_tasks->submit(other, [] {});
}

QString HeldPendingHelper::shotFolder() const
{
    return qEnvironmentVariable("VELLORA_SHOT_DIR");
}

QStringList HeldPendingHelper::pendingFileTitles() const
{
    // Flushed first, so the file holds the manager's latest entries when it is read.
    m_tasks->flushPending();
    QStringList titles;
    for (const PendingTask &entry : TaskStore::load())
        titles << entry.spec.title;
    return titles;
}
