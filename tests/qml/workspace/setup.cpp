#include "workspacehelper.h"

#include "qmlservicessetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Gives every test file's engine the real services, as start-up does.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *) override
    {
        engine->rootContext()->setContextProperty(QStringLiteral("workspaceHelper"), new WorkspaceHelper(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_workspace, Setup)

#include "setup.moc"
