#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class AccountServerStandIn;
class AuthController;
class BrowserStandIn;
class MetadataStandIn;
class ScriptedBatchAnalysis;
struct SignedInLibrary;

// What the library screen tests cannot do from QML: sign in against the
// account server stand-in, give the server users, read the server's side,
// and lay out folders of PDFs on disk.
class LibraryScreensHelper : public QObject
{
    Q_OBJECT

public:
    LibraryScreensHelper(AccountServerStandIn *server, AuthController *auth, QObject *parent = nullptr);
    ~LibraryScreensHelper() override;

    // Signs in as the user (created when unknown) and answers once the
    // user and the project list are known.
    Q_INVOKABLE bool signIn(const QString &email);
    Q_INVOKABLE void addUser(const QString &email);
    // The role the server records for the user in the project; empty when
    // not a member.
    Q_INVOKABLE QString serverRole(const QString &projectId, const QString &email) const;
    Q_INVOKABLE void setServerRole(const QString &projectId, const QString &email, const QString &role);
    // Another member's library item, as their computer's push stores it
    // on the server (the user is made when unknown).
    Q_INVOKABLE void addServerItem(
        const QString &projectId, const QString &itemId, const QVariantMap &data, const QString &writerEmail);
    // The data of the server's copy of an object; empty when it has none.
    Q_INVOKABLE QVariantMap serverData(const QString &projectId, const QString &objectId) const;
    // The server answers every request with this status; 0 ends that.
    Q_INVOKABLE void failRequestsWith(int status);
    // Offline: connections to the server are refused until back online.
    Q_INVOKABLE bool setOnline(bool online);
    // The largest push the server takes; larger ones are refused with 413.
    Q_INVOKABLE void setPushLimitBytes(int bytes);
    // The DOI resolver the program asks, on this machine, answers the DOI
    // with this CSL-JSON record.
    Q_INVOKABLE bool addDoiWork(const QString &doi, const QVariantMap &csl);
    // Writes small real PDFs at the given paths below a new folder of the
    // run (sub-folders are made as needed) and answers the folder.
    Q_INVOKABLE QString makePdfFolder(const QStringList &relativePaths);
    // Writes a small real PDF at that path below a new folder of the run,
    // whose first page carries the line under its title; answers its path.
    Q_INVOKABLE QString makePaperPdf(const QString &name, const QString &line);
    // Lists under "Edits not saved" of the current project a split of the
    // paper of that file that lost to another version in the project.
    Q_INVOKABLE bool keepSplitAside(const QString &pdfPath);
    // Makes `count` empty files named *.pdf in a new folder below `folder`.
    Q_INVOKABLE QString makeManyPdfs(const QString &folder, const QString &name, int count);
    // Makes the program's window, of that size and not shown yet, with the
    // batch stand-in in place of the batch service, so that a test can set
    // the counts a run shows.
    Q_INVOKABLE QObject *makeWindowWithScriptedBatch(int width, int height);
    Q_INVOKABLE QObject *scriptedBatch() const;
    // Puts a task in the queue that runs until finishTask(); answers its id.
    Q_INVOKABLE QString startTask(const QString &title);
    Q_INVOKABLE void finishTask(const QString &id);
    // Another member of a project the program's reader shares with him, on
    // a machine of his own: signs him in there and opens the project; true
    // once he may write in it.
    Q_INVOKABLE bool memberOpens(const QString &email, const QString &projectId);
    // The member saves these fields of the research profile in his dialog,
    // opened on what his machine holds, and sends them.
    Q_INVOKABLE bool memberSavesProfile(const QVariantMap &fields);
    // The research profile as the member's machine holds it after a sync.
    Q_INVOKABLE QVariantMap memberProfile();
    // The member's "Edits not saved" entries after a sync.
    Q_INVOKABLE QVariantList memberSetAside();
    // The member restores the first of those entries and sends it.
    Q_INVOKABLE bool memberRestoresFirstSetAside();
    // The member changes these fields of a library item on his machine and
    // sends them.
    Q_INVOKABLE bool memberEditsItem(const QString &itemId, const QVariantMap &fields);
    // An edit of the member's that once lost to another value of that field
    // is under his "Edits not saved"; he restores it over the item as it is
    // now and sends it.
    Q_INVOKABLE bool memberRestoresOver(const QString &itemId, const QString &field, const QString &value);
    // The member's machine goes.
    Q_INVOKABLE void memberLeaves();
    // The reader's changes waiting to go out to the current project are set
    // aside as left, as an earlier version did on a project list that
    // lacked the project.
    Q_INVOKABLE bool setPendingAsideAsLeft();
    // The id of the project's research profile object.
    Q_INVOKABLE QString profileObjectId(const QString &projectId) const;
    // With VELLORA_SHOT_DIR set, saves a picture of the window there under
    // `name`, for a person to look at; otherwise does nothing.
    Q_INVOKABLE void shoot(QObject *window, const QString &name);

private:
    AccountServerStandIn *m_server;
    AuthController *m_auth;
    std::unique_ptr<BrowserStandIn> m_browser;
    std::unique_ptr<MetadataStandIn> m_metadata;
    // Folders of the run, removed when it ends.
    QTemporaryDir m_dir;
    int m_folders = 0;
    ScriptedBatchAnalysis *m_batch;
    std::unique_ptr<SignedInLibrary> m_member;
};
