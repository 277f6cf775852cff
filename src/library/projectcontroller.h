#pragma once

#include "library/libraryrecords.h"

#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>

class ApiClient;
class AuthController;
class LibraryDb;

// The research projects of the signed-in account: the list (cached in the
// local store for offline use), the current project with the account's role
// in it, its members, and whether its local library may be read. Creates,
// renames, deletes projects and manages members through the account server.
class ProjectController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY listChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentChanged)
    Q_PROPERTY(QString currentRole READ currentRole NOTIFY currentChanged)
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY currentChanged)
    Q_PROPERTY(QString writeBlockedReason READ writeBlockedReason NOTIFY currentChanged)
    Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // What each kind of action said last, a line each, by "list" (reading
    // the project list), "project" (creating, saving, deleting a project),
    // "invite", "role" and "removal". A line belongs to its action: a later
    // attempt of the same action that succeeds takes it away, and no other
    // action replaces it.
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusChanged)
    Q_PROPERTY(bool libraryReadable READ isLibraryReadable NOTIFY lockChanged)
    Q_PROPERTY(QString libraryLockReason READ libraryLockReason NOTIFY lockChanged)

public:
    ProjectController(ApiClient *api, AuthController *auth, LibraryDb *db, QObject *parent = nullptr);

    QVariantList list() const { return m_list; }
    QString currentId() const { return m_currentId; }
    QString currentName() const;
    QString currentRole() const;
    bool canWrite() const;
    // Why the current project cannot be changed here, for the controls that
    // would change it; empty when it can.
    QString writeBlockedReason() const;
    bool isSignedIn() const;
    // The signed-in account may write to that project, current or not.
    bool canWriteProject(const QString &id) const;
    // Whether the account's list holds the project.
    bool hasProject(const QString &id) const { return find(id) != nullptr; }
    QVariantList members() const { return m_members; }
    QString status() const { return m_status; }
    QVariantMap statuses() const { return m_statuses; }
    bool isLibraryReadable() const;
    QString libraryLockReason() const;
    QList<ProjectRecord> records() const { return m_projects; }

    static bool roleCanWrite(const QString &role);
    // While signed in, the list is read again at this interval and taken
    // when a project, a name or a role changed: an invitation or a new role
    // reaches a member who stays signed in.
    static constexpr int ListRefreshMs = 30000;
    void setListRefreshMs(int ms) { m_listTimer.setInterval(ms); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectProject(const QString &id);
    Q_INVOKABLE void createProject(const QString &name, const QString &description);
    Q_INVOKABLE void updateProject(const QString &id, const QString &name, const QString &description);
    Q_INVOKABLE void deleteProject(const QString &id);
    Q_INVOKABLE int unsyncedCount(const QString &id) const;
    Q_INVOKABLE QString descriptionOf(const QString &id) const;
    Q_INVOKABLE void refreshMembers();
    Q_INVOKABLE void addMember(const QString &email, const QString &role);
    Q_INVOKABLE void updateMemberRole(const QString &userId, const QString &role);
    Q_INVOKABLE void removeMember(const QString &userId);

Q_SIGNALS:
    void listChanged();
    void currentChanged();
    void membersChanged();
    void statusChanged();
    void lockChanged();
    // Projects that hold work of the signed-in account waiting to go out,
    // and that the server confirmed this account is no longer in (removed
    // from them, or they were deleted): a list without a project is only
    // the cue to ask the server about it.
    void projectsLeft(const QList<ProjectRecord> &gone);
    // A project with work of the account waiting to go out has stayed out
    // of the account's list while the server says the account is in it:
    // told once, the work waits.
    void projectUnlisted(const ProjectRecord &project);
    // A list from the server was read for the named account signed in,
    // changed or not.
    void listRead();
    // The server took the invitation of that address.
    void invited(const QString &email);

private:
    void fetchList(bool onlyWhenChanged);
    void setCurrent(const QString &id);
    void rebuildList();
    void reloadFromCache();
    void onSignedIn();
    // Nothing of the account signed in before is shown or acted on: signed
    // out, or signed in while the server has not named the account yet.
    void dropSession();
    // The same, at a sign-in whose account is not named yet; the current
    // project is kept for the case that it is the same reader again.
    void holdSessionAside();
    // Asks the server about each project with the account's pending work
    // that the list just read (request, from server) lacks.
    void checkMembership(const QString &user, quint64 request, const QString &server);
    void confirmLeft(const QString &projectId, const QString &user, const QString &server);
    void onAuthenticatedChanged();
    void onUserChanged();
    // The action's line, and the last message; an empty text takes the
    // action's line away.
    void setStatus(const QString &action, const QString &text);
    // A request that got no answer: true when it never reached the server
    // (no connection could be made), so that nothing was changed there.
    // Valid inside the request's callback only.
    bool wasNeverSent() const;
    // The member's e-mail address as the list gives it, else the id.
    QString memberName(const QString &userId) const;
    // A role change or a removal the server refused: said, and the members
    // of that project shown as the server holds them.
    void memberChangeRefused(
        const QString &projectId, const QString &action, const QString &said, int status, const QJsonDocument &body);
    const ProjectRecord *find(const QString &id) const;
    static QString projectPath(const QString &id);

    ApiClient *m_api = nullptr;
    AuthController *m_auth = nullptr;
    LibraryDb *m_db = nullptr;
    QList<ProjectRecord> m_projects;
    QVariantList m_list;
    QString m_currentId;
    QString m_sessionUser;
    QVariantList m_members;
    QString m_status;
    QString m_statusAction;
    QVariantMap m_statuses;
    QTimer m_listTimer;
    // Only the answer to the latest list request is taken: an earlier one may
    // predate a project created since, and would take it away again.
    quint64 m_listRequest = 0;
    // The address that request went to.
    QString m_listServer;
    // A full read was asked and its answer not taken yet: a later poll's
    // answer is then taken whole too.
    bool m_fullListWanted = false;
    // Projects being asked about, "user/project": one question at a time.
    QSet<QString> m_confirming;
    // Moved on at every sign-out and every session that ends: what the
    // server said in an earlier one decides nothing in this one.
    quint64 m_session = 0;
    // What the server said of a project with pending work that a list
    // lacked, by "user/project", until a list holds it again.
    struct Unlisted
    {
        // The account server named this account no member; a list asked
        // for after that answer (a request past this one) that lacks the
        // project too confirms it.
        bool notMember = false;
        quint64 listBefore = 0;
        QString server;
        // The server counted the account in, on a question of an earlier list.
        bool member = false;
        bool told = false;
    };
    QHash<QString, Unlisted> m_unlisted;
    struct HeldSession
    {
        QString user;
        QString currentId;
    };
    HeldSession m_heldSession;
};
