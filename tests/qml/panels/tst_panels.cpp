#include "panelshelper.h"
#include "qmlservicessetup.h"

#include "app/appservices.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Every test file gets a fresh set of the real services, built after the
// pending-task file has been written, so each file starts with the same
// interrupted work of a "last run" waiting in the queue.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void prepareEngine(QQmlEngine *engine) override
    {
        engine->addImportPath(QStringLiteral(":/"));
        PanelsHelper::writePendingFile();
    }
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *services) override
    {
        engine->rootContext()->setContextProperty(
            QStringLiteral("panelsHelper"), new PanelsHelper(services->tasks(), engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_panels, Setup)

#include "tst_panels.moc"
