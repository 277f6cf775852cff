#include "librarypanehelper.h"
#include "scriptedbatchanalysis.h"

#include "analysis/analysislistmodel.h"
#include "app/appservices.h"
#include "library/authcontroller.h"
#include "library/librarydb.h"
#include "library/librarymodel.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"
#include "qmlservicessetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Each test file gets the real services of the program over the run's
// temporary store, signed out, with no account server reachable.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void prepareEngine(QQmlEngine *engine) override { engine->addImportPath(QStringLiteral(":/")); }
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *services) override
    {
        QQmlContext *context = engine->rootContext();
        auto *helper = new LibraryPaneHelper(
            qobject_cast<LibraryDb *>(context->contextProperty("libraryDb").value<QObject *>()),
            qobject_cast<ProjectController *>(context->contextProperty("projects").value<QObject *>()),
            services->sync(), qobject_cast<LibraryModel *>(context->contextProperty("libraryModel").value<QObject *>()),
            qobject_cast<AnalysisListModel *>(context->contextProperty("analysisList").value<QObject *>()),
            qobject_cast<AuthController *>(context->contextProperty("auth").value<QObject *>()), engine);
        context->setContextProperty(QStringLiteral("libraryHelper"), helper);
        // The pane's batch controls are checked against the calls they make.
        context->setContextProperty(QStringLiteral("batchAnalysis"), new ScriptedBatchAnalysis(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_librarypane, Setup)

#include "tst_librarypane.moc"
