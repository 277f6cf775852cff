#pragma once

#include <QObject>
#include <QVariantList>

class ApiClient;
class AuthController;
class LibraryDb;

// Projects and members. Not built yet: there are no projects.
class ProjectController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY listChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    ProjectController(ApiClient *api, AuthController *auth, LibraryDb *db, QObject *parent = nullptr)
        : QObject(parent)
    {
        Q_UNUSED(api);
        Q_UNUSED(auth);
        Q_UNUSED(db);
    }

    QVariantList list() const { return {}; }
    QString currentId() const { return {}; }
    QString status() const { return m_status; }

    Q_INVOKABLE void selectProject(const QString &id) { Q_UNUSED(id); }
    Q_INVOKABLE void createProject(const QString &name, const QString &description)
    {
        Q_UNUSED(name);
        Q_UNUSED(description);
        m_status = tr("Projects are not available in this version yet.");
        Q_EMIT statusChanged();
    }
    Q_INVOKABLE void refreshMembers() { }

Q_SIGNALS:
    void listChanged();
    void currentChanged();
    void statusChanged();

private:
    QString m_status;
};
