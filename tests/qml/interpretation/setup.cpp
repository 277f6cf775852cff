#include "interpretationhelper.h"
#include "qmlservicessetup.h"
#include "scriptedanalysis.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The interpretation screens over a scripted interpretation service, with the
// research profile and the exporter of a signed-in store of the test's own.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *) override
    {
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("analysis"), new ScriptedAnalysis(engine));
        context->setContextProperty(QStringLiteral("interpretationHelper"), new InterpretationHelper(context, engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_interpretation, Setup)

#include "setup.moc"
