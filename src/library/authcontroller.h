#pragma once

#include <QObject>

class ApiClient;

// Sign-in to the account server. Not built yet: nobody is ever signed in,
// and starting a sign-in says that it is unavailable.
class AuthController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY userChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit AuthController(ApiClient *api, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(api);
    }

    bool isAuthenticated() const { return false; }
    bool isBusy() const { return false; }
    QString userDisplayName() const { return {}; }
    QString userEmail() const { return {}; }
    QString status() const { return m_status; }

    Q_INVOKABLE void startCasLogin()
    {
        m_status = tr("Signing in is not available in this version yet.");
        Q_EMIT statusChanged();
    }
    Q_INVOKABLE void logout() { }

Q_SIGNALS:
    void authenticatedChanged();
    void busyChanged();
    void userChanged();
    void statusChanged();

private:
    QString m_status;
};
