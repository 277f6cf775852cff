#include "framegeometryprobe.h"
#include "workspacehelper.h"

#include "qmlservicessetup.h"
#include "qmlwarningguard.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtQuickTest>

// Gives every test file's engine the real services, as start-up does.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *) override
    {
        // The window-controls test builds dialogs that cannot be made, on
        // purpose: their warnings are what the window's banner reports.
        QmlWarningGuard::tolerate(QRegularExpression(
            QStringLiteral("tst_windowcontrols\\.qml:\\d+:\\d+: Required property needed was not initialized$")));
        QmlWarningGuard::tolerate(QRegularExpression(QStringLiteral("A dialog cannot be built: $")));
        QmlWarningGuard::tolerate(QRegularExpression(
            QStringLiteral("A dialog cannot be built: .*/NoSuchDialog\\.qml:-1 No such file or directory$")));
        engine->rootContext()->setContextProperty(QStringLiteral("workspaceHelper"), new WorkspaceHelper(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("frameGeometry"), new FrameGeometryProbe(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_workspace, Setup)

#include "setup.moc"
