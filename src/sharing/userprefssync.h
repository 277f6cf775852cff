#pragma once

#include <QObject>

class ApiClient;
class AuthController;
class Settings;

// Account preference sync. Not built yet: preferences stay on this machine.
class UserPrefsSync : public QObject
{
    Q_OBJECT

public:
    UserPrefsSync(ApiClient *api, AuthController *auth, Settings *settings, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(api);
        Q_UNUSED(auth);
        Q_UNUSED(settings);
    }
};
