/*
 * Keeps the account's project list, the current project and its members in step between the server
 * and the local store. The cached list is shown first; a server answer then replaces it in memory
 * and in the store, and the current project is chosen again from it. Requests are asynchronous, so
 * their callbacks compare what they captured when sent (account, request number, session or
 * project) with the present state before they act on it. An accepted list also starts a check for
 * projects that have left it while unsent work waits here. Signing in, signing out and an account
 * not named yet each reset this state in a fixed order, since what the store shows depends on its
 * session user.
 */
#include "library/projectcontroller.h"

#include "library/apiclient.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

// The settings entry that carries the current project over to the next start; setCurrent removes
// it when no project is current.
const QString CurrentKey = QStringLiteral("project/currentId");

// The actions that have a status line of their own.
namespace Status {
// These are the keys of m_statuses, so that one action's success clears its own message and not
// another's.
const QString List = QStringLiteral("list");
const QString Project = QStringLiteral("project");
const QString Invite = QStringLiteral("invite");
const QString Role = QStringLiteral("role");
const QString Removal = QStringLiteral("removal");
} // namespace Status

// Keeps an id within one path segment: "a/b" becomes "a%2Fb" and cannot add a level to the path.
QString encoded(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Empty when the body is no JSON object or has no message text. confirmLeft relies on that to tell
// the account server's own refusal from some other 404.
QString answerMessage(const QJsonDocument &body)
{
    return body.object().value(QStringLiteral("message")).toString();
}

// Strings only: a value of another JSON type reads as empty.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// The store is told the session user before its projects are read, because that read is filtered
// by the session's claims. The signals are connected last, so the state found at the start is
// handled here and not by the slots.
ProjectController::ProjectController(ApiClient *api, AuthController *auth, LibraryDb *db, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
    , m_db(db)
{
    if (m_auth->isAuthenticated() && !m_auth->userId().isEmpty()) {
        m_sessionUser = m_auth->userId();
        m_db->setSessionUser(m_sessionUser);
    }
    m_listTimer.setInterval(ListRefreshMs);
    // The periodic fetch passes true, so an unchanged list causes no rewrite of the store and no
    // rebuild of the views. The timer runs only while signed in.
    connect(&m_listTimer, &QTimer::timeout, this, [this] { fetchList(true); });
    m_currentId = QSettings().value(CurrentKey).toString();
    m_projects = m_db->projects();
    rebuildList();
    setCurrent(m_currentId);
    connect(m_auth, &AuthController::authenticatedChanged, this, &ProjectController::onAuthenticatedChanged);
    connect(m_auth, &AuthController::userChanged, this, &ProjectController::onUserChanged);
    if (m_auth->isAuthenticated()) {
        m_listTimer.start();
        refresh();
    }
}

QString ProjectController::projectPath(const QString &id)
{
    return QStringLiteral("/projects/") + encoded(id);
}

// The pointer leads into m_projects and is good only until that list is next changed or replaced;
// use it at once and don't store it.
const ProjectRecord *ProjectController::find(const QString &id) const
{
    for (const ProjectRecord &r : m_projects) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

QString ProjectController::currentName() const
{
    const ProjectRecord *r = find(m_currentId);
    return r ? r->name : QString();
}

QString ProjectController::currentRole() const
{
    const ProjectRecord *r = find(m_currentId);
    return r ? r->role : QString();
}

// The one place that says which roles may write. Another role, or the empty one of a project not
// in the list, means read only.
bool ProjectController::roleCanWrite(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("editor");
}

bool ProjectController::canWrite() const
{
    return roleCanWrite(currentRole());
}

// The order picks the advice that helps. A viewer is told to ask an owner even when signed out,
// because signing in would not let him write; "Sign in" is left for a signed-out account whose
// role is not viewer.
QString ProjectController::writeBlockedReason() const
{
    if (canWrite())
        return {};
    if (m_currentId.isEmpty())
        return tr("Create or select a project first.");
    if (m_auth->isAuthenticated() || currentRole() == QLatin1String("viewer"))
        return tr("You can only read this project. An owner can make you an editor.");
    return tr("Sign in to change the library.");
}

bool ProjectController::isSignedIn() const
{
    return m_auth->isAuthenticated();
}

bool ProjectController::canWriteProject(const QString &id) const
{
    const ProjectRecord *r = find(id);
    return r && roleCanWrite(r->role);
}

bool ProjectController::isLibraryReadable() const
{
    return m_db->isProjectClaimedBySession(m_currentId);
}

// The store names "other-account" for whoever is not its owner, even one with projects of his own.
// For a current project that this session has claimed the reason is dropped; "signed-out" is
// passed on as it is.
QString ProjectController::libraryLockReason() const
{
    const QString reason = m_db->lockReason();
    if (reason == QLatin1String("other-account") && !m_currentId.isEmpty()
        && m_db->isProjectClaimedBySession(m_currentId))
        return {};
    return reason;
}

// Keeps one text for each action and, in m_status, the one set last. An empty text ends that
// action's message but clears m_status only if it came from the same action: after a list error
// and then an invite error, a good list read leaves the invite error showing.
void ProjectController::setStatus(const QString &action, const QString &text)
{
    const QString was = m_statuses.value(action).toString();
    if (text.isEmpty()) {
        if (!m_statuses.contains(action))
            return;
        m_statuses.remove(action);
        if (m_statusAction == action)
            m_status.clear();
        Q_EMIT statusChanged();
        return;
    }
    // Nothing is signalled when the text is already the one showing. If another action's text has
    // covered it since, it is brought to the front again.
    if (was == text && m_status == text)
        return;
    m_statuses.insert(action, text);
    m_status = text;
    m_statusAction = action;
    Q_EMIT statusChanged();
}

// Splits the answers of status 0 in two. Offline and Insecure mean the request did not go out, so
// a caller may say that nothing was changed; for the other reasons the server may have acted, and
// the texts must leave the outcome open.
bool ProjectController::wasNeverSent() const
{
    const ApiClient::NoAnswer why = m_api->noAnswer();
    return why == ApiClient::NoAnswer::Offline || why == ApiClient::NoAnswer::Insecure;
}

// An id the session may not read becomes no project at all. Callers also pass m_currentId itself,
// to have its claim checked again; effective is a copy taken before the field is written.
void ProjectController::setCurrent(const QString &id)
{
    const QString effective = m_db->isProjectClaimedBySession(id) ? id : QString();
    if (effective == m_currentId)
        return;
    m_currentId = effective;
    QSettings settings;
    if (effective.isEmpty())
        settings.remove(CurrentKey);
    else
        settings.setValue(CurrentKey, effective);
    Q_EMIT currentChanged();
}

// Makes the views' list from m_projects and settles the current project: it stays if still listed,
// otherwise the first one is taken, or none from an empty list. The version goes out as text, so
// no digits are lost where a view holds numbers as doubles, which are exact only up to
// 9007199254740992.
void ProjectController::rebuildList()
{
    m_list.clear();
    for (const ProjectRecord &r : std::as_const(m_projects)) {
        m_list.append(QVariantMap { { QStringLiteral("id"), r.id }, { QStringLiteral("name"), r.name },
            { QStringLiteral("description"), r.description }, { QStringLiteral("role"), r.role },
            { QStringLiteral("version"), QString::number(r.version) } });
    }
    if (find(m_currentId))
        setCurrent(m_currentId);
    else
        setCurrent(m_projects.isEmpty() ? QString() : m_projects.first().id);
    Q_EMIT listChanged();
    // Sent even if the id stayed the same, because the name or role behind it may be new and
    // setCurrent signals only a changed id.
    Q_EMIT currentChanged();
}

// The store filters by its session user, so that has to be set or cleared before this is called.
void ProjectController::reloadFromCache()
{
    m_projects = m_db->projects();
    rebuildList();
}

// A full read: its answer is stored and shown even when it equals the list already held.
void ProjectController::refresh()
{
    fetchList(false);
}

void ProjectController::fetchList(bool onlyWhenChanged)
{
    // The list is the account's that asked for it: it is claimed for that
    // account (for none while the account is not known yet), and an answer
    // that comes after the account changed belongs to nobody here.
    const QString user = m_auth->userId();
    // Only the answer to the newest request counts. An older one that comes in late is dropped, so
    // it cannot put back an outdated list.
    const quint64 request = ++m_listRequest;
    m_listServer = m_api->baseUrl();
    // The wish for a full read stays until a list has been accepted. If full request 5 is
    // overtaken by the timer's request 6, answer 5 is dropped and answer 6 is then taken in full.
    m_fullListWanted = m_fullListWanted || !onlyWhenChanged;
    // The controller may be gone before the answer comes; the guarded pointer is then null and the
    // callback returns.
    QPointer<ProjectController> self(this);
    m_api->get(QStringLiteral("/projects"), [self, user, request](bool ok, int status, const QJsonDocument &body) {
        if (!self || self->m_auth->userId() != user || request != self->m_listRequest)
            return;
        // Read when the answer arrives, not when it was asked for, and before the flag is reset
        // below.
        const bool onlyWhenChanged = !self->m_fullListWanted;
        // A 2xx answer that is not a list of projects must not wipe the
        // cached list the user works offline from.
        if (ok && !body.isArray())
            ok = false;
        // The cached list, the store and m_fullListWanted stay as they are, so the next answer
        // that succeeds is still taken in full if that was wanted.
        if (!ok) {
            self->setStatus(Status::List,
                status != 0                ? tr("Could not load projects (HTTP %1)").arg(status)
                    : self->wasNeverSent() ? tr("Could not load projects: could not reach the server.")
                                           : tr("Could not load projects: the server's answer did not arrive."));
            self->setCurrent(self->m_currentId);
            return;
        }
        self->setStatus(Status::List, QString());
        self->m_fullListWanted = false;
        QList<ProjectRecord> fresh;
        QStringList ids;
        for (const QJsonValue &v : body.array()) {
            const QJsonObject o = v.toObject();
            ProjectRecord r;
            r.id = text(o, "id");
            // An entry without an id could not be claimed, found or opened, so it is left out.
            if (r.id.isEmpty())
                continue;
            r.name = text(o, "name");
            r.description = text(o, "description");
            r.role = text(o, "role");
            bool number = false;
            // The version is expected as JSON text: "42" gives 42, while a missing or unreadable
            // value gives 0.
            const qint64 version = text(o, "version").toLongLong(&number);
            r.version = number ? version : 0;
            fresh.append(r);
            ids.append(r.id);
        }
        if (onlyWhenChanged) {
            // The version is left out of the comparison, so a new version alone does not count as
            // a change. The order does count: A, B against B, A is a changed list, and so is one
            // of another length.
            const auto same = [](const ProjectRecord &a, const ProjectRecord &b) {
                return a.id == b.id && a.name == b.name && a.description == b.description && a.role == b.role;
            };
            if (std::equal(fresh.cbegin(), fresh.cend(), self->m_projects.cbegin(), self->m_projects.cend(), same)) {
                // Asked for an unchanged list too: a project may have been missing for some time,
                // and the second list that confirms a departure often equals the first.
                self->checkMembership(user, request, self->m_listServer);
                return;
            }
            qInfo().noquote() << "projects: the list changed on the server; taking it";
        }
        self->m_projects = fresh;
        // Claimed first, so that the store keeps the names of its projects.
        self->m_db->claimProjects(ids, user);
        self->m_db->replaceProjects(fresh);
        // The claims just made can open the current project for this account, so the views have to
        // ask for the lock again.
        Q_EMIT self->lockChanged();
        self->rebuildList();
        // Must come after m_projects is replaced, because the check looks projects up there.
        // m_listServer still belongs to this answer, since only the newest request gets this far.
        self->checkMembership(user, request, self->m_listServer);
        if (!self->m_currentId.isEmpty())
            self->refreshMembers();
    });
}

// Finds projects with unsent work that the list lacks, and reports them as left only after two
// steps. Say list 7 lacks P: confirmLeft asks the server, whose refusal is noted with listBefore
// 7, and list 8 is fetched. If that lacks P as well, 8 > 7 holds and P goes out in projectsLeft.
void ProjectController::checkMembership(const QString &user, quint64 request, const QString &server)
{
    // Whose work waits here is known only for an account the server named.
    if (user.isEmpty() || user != m_sessionUser || user != m_auth->userId())
        return;
    // Decided from what the store holds, not from how this list differs from
    // the one before: the work may have waited through a sign-out, a session
    // that ended or a kill.
    QList<ProjectRecord> left;
    // Built anew on each pass, so only entries that still matter are carried over; what is not
    // copied is forgotten.
    QHash<QString, Unlisted> unlisted;
    for (const QString &id : m_db->projectsWithPendingWork()) {
        if (find(id))
            continue;
        // The account comes first in the key, so that the loop further down can tell other
        // accounts' entries by their prefix.
        const QString key = user + QLatin1Char('/') + id;
        const Unlisted said = m_unlisted.value(key);
        // The server named him no member of it, and a list asked for since
        // still lacks it: both sides agree he has left.
        if (said.notMember && request > said.listBefore && said.server == server) {
            qInfo().noquote() << "projects: a later list lacks project" << id << "too; this account is no longer in it";
            left.append({ id, m_db->projectName(id), {}, {}, 0 });
            continue;
        }
        unlisted.insert(key, said);
        confirmLeft(id, user, server);
    }
    // What was said of projects listed again, or of work gone, is over;
    // another account's is kept for when it signs in again.
    for (auto it = m_unlisted.cbegin(); it != m_unlisted.cend(); ++it) {
        if (!it.key().startsWith(user + QLatin1Char('/')))
            unlisted.insert(it.key(), it.value());
    }
    // Stored before the signals go out, so that a slot that leads back here finds the new state.
    m_unlisted = std::move(unlisted);
    if (!left.isEmpty())
        Q_EMIT projectsLeft(left);
    Q_EMIT listRead();
}

// Asks for the project's members to learn whether the account is still in it. The answer is only
// noted in m_unlisted; the decision that a project is left falls in checkMembership.
void ProjectController::confirmLeft(const QString &projectId, const QString &user, const QString &server)
{
    const QString key = user + QLatin1Char('/') + projectId;
    // One question at a time for each account and project, however many lists come in while it is
    // open.
    if (m_confirming.contains(key))
        return;
    m_confirming.insert(key);
    // A list can lack a project for many reasons (a server fault, a list read
    // before the account's memberships are loaded, a stale copy on the way);
    // only the account server itself refusing this account the project says
    // it is left: its JSON answer that there is no such project for him, from
    // the address the program syncs with. A 403, a proxy's page, a 5xx or no
    // answer leave the work waiting.
    QPointer<ProjectController> self(this);
    const quint64 session = m_session;
    m_api->get(projectPath(projectId) + QStringLiteral("/members"),
        [self, projectId, user, key, server, session](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            // The key is not removed here: dropSession has already emptied m_confirming, and a key
            // found there now would belong to a question of the newer session.
            if (session != self->m_session) {
                qInfo().noquote() << "projects: an answer about project" << projectId
                                  << "came after its session ended; it decides nothing";
                return;
            }
            // Removed whatever the answer says, so that a later list can ask again.
            self->m_confirming.remove(key);
            // The answer no longer applies if the account changed, the project is listed again or
            // the program now talks to another server.
            if (user != self->m_sessionUser || user != self->m_auth->userId() || self->find(projectId)
                || server != self->m_api->baseUrl())
                return;
            if (ok) {
                qInfo().noquote() << "projects: the list lacks project" << projectId
                                  << "but the server still has this account in it; its unsent changes wait";
                // The first such answer only sets member. If a later list still lacks the project
                // and the server confirms the membership again, projectUnlisted is sent and told
                // keeps it from being repeated.
                Unlisted &said = self->m_unlisted[key];
                said.notMember = false;
                // One list may be odd; a project that stays out of the lists
                // is said, once.
                if (said.member && !said.told) {
                    said.told = true;
                    Q_EMIT self->projectUnlisted({ projectId, self->m_db->projectName(projectId), {}, {}, 0 });
                }
                said.member = true;
                return;
            }
            // All three are needed: the status 404, a JSON object and a message text in it. A 404
            // with an HTML page fails the second test and decides nothing.
            const bool serversOwn = status == 404 && body.isObject() && !answerMessage(body).isEmpty();
            if (!serversOwn) {
                qInfo().noquote() << "projects: whether this account is still in project" << projectId
                                  << "could not be asked (HTTP" << status << "); its unsent changes wait";
                return;
            }
            qInfo().noquote() << "projects: the server says this account is not in project" << projectId
                              << "; the list is read again to confirm";
            Unlisted &said = self->m_unlisted[key];
            said.notMember = true;
            // The newest number given out, so that a list already on its way does not count as
            // confirmation; the fetch below gets a higher one.
            said.listBefore = self->m_listRequest;
            said.server = server;
            self->fetchList(true);
        });
}

// The members are read for whatever setCurrent settled on; if the id was refused, no project is
// current and the member list is emptied.
void ProjectController::selectProject(const QString &id)
{
    if (id == m_currentId)
        return;
    setCurrent(id);
    refreshMembers();
}

// The account is noted when the request is sent, because the claim must go to the one that asked
// even if another is signed in when the answer comes. A success without an id counts as failed,
// since there would be nothing to open.
void ProjectController::createProject(const QString &name, const QString &description)
{
    QJsonObject body { { QStringLiteral("name"), name } };
    if (!description.isEmpty())
        body.insert(QStringLiteral("description"), description);
    const QString creator = m_auth->userId();
    QPointer<ProjectController> self(this);
    m_api->post(QStringLiteral("/projects"), body,
        [self, name, description, creator](bool ok, int status, const QJsonDocument &answer) {
            if (!self)
                return;
            const QString id = answer.object().value(QStringLiteral("id")).toString();
            if (!ok || id.isEmpty()) {
                self->setStatus(Status::Project, tr("Create failed (HTTP %1)").arg(status));
                return;
            }
            self->setStatus(Status::Project, QString());
            // The creator owns the new project in this store, also when the
            // store was adopted by another account.
            self->m_db->claimProjects({ id }, creator);
            if (self->m_auth->userId() != creator)
                return; // another account is signed in now: its project stays unopened
            // The creator owns it: writes are taken at once, not only once the
            // list has been read again.
            if (!self->find(id))
                self->m_projects.append({ id, name, description, QStringLiteral("owner"), 0 });
            self->setCurrent(id);
            self->refresh();
        });
}

// Nothing is changed locally; the new name and description show once the list read by refresh has
// come in.
void ProjectController::updateProject(const QString &id, const QString &name, const QString &description)
{
    if (id.isEmpty())
        return;
    QPointer<ProjectController> self(this);
    m_api->patch(projectPath(id),
        QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("description"), description } },
        [self](bool ok, int status, const QJsonDocument &) {
            if (!self)
                return;
            if (ok) {
                self->setStatus(Status::Project, tr("Project updated."));
                self->refresh();
            } else if (status == 403) {
                self->setStatus(Status::Project, tr("You don't have permission to edit this project."));
            } else {
                self->setStatus(Status::Project, tr("Save failed (HTTP %1)").arg(status));
            }
        });
}

// The server goes first: the local copy is removed only after it has confirmed, so a refused
// deletion leaves the data here untouched.
void ProjectController::deleteProject(const QString &id)
{
    if (id.isEmpty())
        return;
    QPointer<ProjectController> self(this);
    m_api->del(projectPath(id), [self, id](bool ok, int status, const QJsonDocument &) {
        if (!self)
            return;
        if (ok) {
            const bool purged = self->m_db->purgeProject(id);
            if (id == self->m_currentId)
                self->setCurrent(QString());
            // The project is gone on the server whichever way the purge went. A copy left behind
            // gets a text that names the cause: a busy file, or one that could not be written.
            if (purged)
                self->setStatus(Status::Project, tr("Project deleted."));
            else if (self->m_db->lastWriteWasBusy())
                self->setStatus(Status::Project,
                    tr("Project deleted on the server, but its copy on this machine could not be removed: "
                       "another program is using the library file. Close any other Vellora window."));
            else
                self->setStatus(Status::Project,
                    tr("Project deleted on the server, but its copy on this machine could not be removed: "
                       "the library file could not be written. Free some disk space."));
            self->refresh();
        } else if (status == 403) {
            self->setStatus(Status::Project, tr("Only the project owner can delete it."));
        } else {
            self->setStatus(Status::Project, tr("Delete failed (HTTP %1)").arg(status));
        }
    });
}

int ProjectController::unsyncedCount(const QString &id) const
{
    if (id.isEmpty())
        return 0;
    return m_db->dirtyObjects(id, 0, 0).size();
}

QString ProjectController::descriptionOf(const QString &id) const
{
    const ProjectRecord *r = find(id);
    return r ? r->description : QString();
}

// With no current project the members are cleared at once. A failed answer, or one that is not a
// list, leaves m_members as it was.
void ProjectController::refreshMembers()
{
    if (m_currentId.isEmpty()) {
        m_members.clear();
        Q_EMIT membersChanged();
        return;
    }
    const QString projectId = m_currentId;
    QPointer<ProjectController> self(this);
    m_api->get(projectPath(projectId) + QStringLiteral("/members"),
        [self, projectId](bool ok, int, const QJsonDocument &body) {
            // An answer for a project that is no longer current is dropped.
            if (!self || !ok || !body.isArray() || projectId != self->m_currentId)
                return;
            QVariantList members;
            for (const QJsonValue &v : body.array()) {
                const QJsonObject o = v.toObject();
                members.append(QVariantMap { { QStringLiteral("userId"), text(o, "userId") },
                    { QStringLiteral("email"), text(o, "email") },
                    { QStringLiteral("displayName"), text(o, "displayName") },
                    { QStringLiteral("role"), text(o, "role") } });
            }
            self->m_members = members;
            Q_EMIT self->membersChanged();
        });
}

void ProjectController::addMember(const QString &email, const QString &role)
{
    if (m_currentId.isEmpty())
        return;
    QPointer<ProjectController> self(this);
    m_api->post(projectPath(m_currentId) + QStringLiteral("/members"),
        QJsonObject { { QStringLiteral("email"), email }, { QStringLiteral("role"), role } },
        [self, email](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            if (ok) {
                self->setStatus(Status::Invite, QString());
                Q_EMIT self->invited(email);
                self->refreshMembers();
                return;
            }
            // The server's own words are preferred where it sent some; the HTTP status is the
            // fallback.
            const QString message = answerMessage(body);
            // Without an answer the invitation may or may not have been made, so the members are
            // read again to show what the server holds.
            if (status == 0) {
                self->setStatus(Status::Invite,
                    self->wasNeverSent()
                        ? tr("%1 was not invited: could not reach the server; nothing was changed.").arg(email)
                        : tr("Whether %1 was invited is not known: the server's answer did not arrive. The list "
                             "shows the members once the server answers.")
                              .arg(email));
                self->refreshMembers();
                return;
            }
            self->setStatus(Status::Invite, message.isEmpty() ? tr("Invite failed (HTTP %1)").arg(status) : message);
        });
}

// The project and the member's name are noted before sending, as the current project and the
// member list may both have changed by the time of the answer. The text for a failure says either
// that the role is kept or, when the answer was lost, that this is not known.
void ProjectController::updateMemberRole(const QString &userId, const QString &role)
{
    if (m_currentId.isEmpty())
        return;
    const QString projectId = m_currentId;
    const QString who = memberName(userId);
    QPointer<ProjectController> self(this);
    m_api->patch(projectPath(projectId) + QStringLiteral("/members/") + encoded(userId),
        QJsonObject { { QStringLiteral("role"), role } },
        [self, projectId, who](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            if (ok) {
                self->setStatus(Status::Role, QString());
                self->refreshMembers();
                return;
            }
            const QString said = status != 0
                ? tr("%1 keeps their role: the server refused the change. Try again later (HTTP %2)")
                      .arg(who)
                      .arg(status)
                : self->wasNeverSent()
                ? tr("%1 keeps their role: could not reach the server; nothing was changed.").arg(who)
                : tr("Whether %1 has the new role is not known: the server's answer did not arrive. The list "
                     "shows their role once the server answers.")
                      .arg(who);
            self->memberChangeRefused(projectId, Status::Role, said, status, body);
        });
}

// Takes the same course as updateMemberRole but has its own status line, so a later role change
// does not wipe a message about a removal.
void ProjectController::removeMember(const QString &userId)
{
    if (m_currentId.isEmpty())
        return;
    const QString projectId = m_currentId;
    const QString who = memberName(userId);
    QPointer<ProjectController> self(this);
    m_api->del(projectPath(projectId) + QStringLiteral("/members/") + encoded(userId),
        [self, projectId, who](bool ok, int status, const QJsonDocument &body) {
            if (!self)
                return;
            if (ok) {
                self->setStatus(Status::Removal, QString());
                self->refreshMembers();
                return;
            }
            const QString said = status != 0
                ? tr("%1 is still a member: the server refused the removal. Try again later (HTTP %2)")
                      .arg(who)
                      .arg(status)
                : self->wasNeverSent()
                ? tr("%1 is still a member: could not reach the server; nothing was changed.").arg(who)
                : tr("Whether %1 was removed is not known: the server's answer did not arrive. The list shows "
                     "the members once the server answers.")
                      .arg(who);
            self->memberChangeRefused(projectId, Status::Removal, said, status, body);
        });
}

// Looks in the members last read and gives the email address; the bare id stands in when the
// member or the address is missing.
QString ProjectController::memberName(const QString &userId) const
{
    for (const QVariant &member : m_members) {
        const QVariantMap map = member.toMap();
        if (map.value(QStringLiteral("userId")).toString() == userId
            && !map.value(QStringLiteral("email")).toString().isEmpty())
            return map.value(QStringLiteral("email")).toString();
    }
    return userId;
}

// The common end of a role change or removal that failed. The status is set even if the user has
// moved on to another project, since the text names the person; the member list is touched only
// while that project is still current.
void ProjectController::memberChangeRefused(
    const QString &projectId, const QString &action, const QString &said, int status, const QJsonDocument &body)
{
    qWarning("ProjectController: a member change in project %s did not go through (HTTP %d): %s",
        qUtf8Printable(projectId), status, qUtf8Printable(answerMessage(body)));
    setStatus(action, said);
    if (projectId != m_currentId)
        return;
    // The views show the members as the server last sent them again, not
    // the choice it refused, and the server is asked what it holds now.
    Q_EMIT membersChanged();
    refreshMembers();
}

void ProjectController::onAuthenticatedChanged()
{
    if (m_auth->isAuthenticated()) {
        m_listTimer.start();
        onSignedIn();
        return;
    }
    m_listTimer.stop();
    // Emptied before dropSession, so that nobody who signs in later is led back to the project
    // that was open.
    m_heldSession = {};
    dropSession();
}

// The store's session user is cleared before the list is read again; the other way round, the old
// account's projects would be shown once more. Raising m_session makes confirmLeft drop answers to
// questions asked before.
void ProjectController::dropSession()
{
    // The server's word that the account is no longer in a project held for
    // the session it was given in: it may have been invited back since.
    ++m_session;
    m_confirming.clear();
    // Only the refusal is withdrawn. That a project was already reported as unlisted is kept, so
    // it is not said again after the next sign-in.
    for (Unlisted &said : m_unlisted)
        said.notMember = false;
    m_sessionUser.clear();
    m_db->clearSessionUser();
    setCurrent(QString());
    reloadFromCache();
    m_members.clear();
    Q_EMIT membersChanged();
    Q_EMIT lockChanged();
    Q_EMIT currentChanged();
}

// Covers an account id that arrives or goes while signed in. When this and onAuthenticatedChanged
// both lead to onSignedIn for the same id, the second call returns early.
void ProjectController::onUserChanged()
{
    if (!m_auth->isAuthenticated())
        return;
    if (!m_auth->userId().isEmpty())
        onSignedIn();
    else if (!m_sessionUser.isEmpty() || !m_db->sessionUser().isEmpty())
        holdSessionAside(); // signed in anew, the new account not named yet
}

void ProjectController::onSignedIn()
{
    const QString uid = m_auth->userId();
    if (!uid.isEmpty()) {
        if (uid == m_sessionUser)
            return;
        m_sessionUser = uid;
        // Must come before setCurrent and reloadFromCache, which both go by the claims of the
        // store's session user.
        m_db->setSessionUser(uid);
        // The same reader back after his session ended: his project stays current.
        if (m_heldSession.user == uid)
            setCurrent(m_heldSession.currentId);
        // Used for one sign-in and then dropped, whether or not it was the same account, so it
        // cannot come up again later.
        m_heldSession = {};
        reloadFromCache();
        Q_EMIT lockChanged();
    } else if (!m_db->sessionUser().isEmpty()) {
        // The store still names whoever was signed in before (a session
        // that ended without a sign-out): until the server names this one,
        // nothing here is taken for its own.
        holdSessionAside();
    }
    // Also asked while the account has no id yet. That answer is taken only if the id is still
    // empty when it arrives; once the server has named the account, it is dropped.
    refresh();
}

// Remembers who was signed in and which project was open, then ends the session. The store's user
// is asked first, because m_sessionUser is still empty if the program started before the account
// was named.
void ProjectController::holdSessionAside()
{
    const QString user = m_db->sessionUser().isEmpty() ? m_sessionUser : m_db->sessionUser();
    // Has to come before dropSession, which clears both values. On a second call in a row there is
    // no user left, and the earlier note stays.
    if (!user.isEmpty())
        m_heldSession = { user, m_currentId };
    dropSession();
}
