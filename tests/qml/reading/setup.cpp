#include "readinghelper.h"

#include "app/appservices.h"
#include "qmlservicessetup.h"
#include "reading/tocservice.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Every test file's engine gets the real services, as start-up gives them,
// and a helper that drives the outline and page-reading services.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void addHelpers(QQmlEngine *engine, Settings *settings, AppServices *services) override
    {
        auto *toc = qobject_cast<TocService *>(
            engine->rootContext()->contextProperty(QStringLiteral("toc")).value<QObject *>());
        engine->rootContext()->setContextProperty(
            QStringLiteral("readingHelper"), new ReadingHelper(settings, services->paperController(), toc, engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_reading, Setup)

#include "setup.moc"
