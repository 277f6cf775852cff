#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class AccountServerStandIn;
class AuthController;
class BrowserStandIn;
class Settings;
class TaskManager;

// What the held-work test cannot do from QML: sign in against the account
// server stand-in, make a model usable, keep the only slot of work busy, and
// read the pending-task file.
class HeldPendingHelper : public QObject
{
    Q_OBJECT

public:
    HeldPendingHelper(AccountServerStandIn *server, AuthController *auth, Settings *settings, TaskManager *tasks,
        QObject *parent = nullptr);
    ~HeldPendingHelper() override;

    // The last run's unfinished work, written before the services read it.
    static void writePendingFile();

    // Signs in as the user and answers once the sign-in is complete.
    Q_INVOKABLE bool signIn(const QString &email);
    // A model that could be asked; nothing in the test asks it.
    Q_INVOKABLE void configureModel();
    // One slot for work, taken by a task that runs until finished; answers its id.
    Q_INVOKABLE QString occupyTheOnlySlot();
    // The titles of the entries in the pending-task file as it stands now.
    Q_INVOKABLE QStringList pendingFileTitles() const;
    // Where pictures of the window go; empty unless asked for by VELLORA_SHOT_DIR.
    Q_INVOKABLE QString shotFolder() const;

private:
    AuthController *m_auth;
    Settings *m_settings;
    TaskManager *m_tasks;
    std::unique_ptr<BrowserStandIn> m_browser;
};
