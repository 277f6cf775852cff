#include "qmlservicessetup.h"
#include "researchtesthelper.h"
#include "scriptedresearch.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The research pane over the real services, with a scripted analysis
// service in place of the real one, so that each test sets exactly what the
// service answers and reads back what the pane asked of it.
class Setup : public QmlServicesSetup
{
    Q_OBJECT

protected:
    void addHelpers(QQmlEngine *engine, Settings *, AppServices *) override
    {
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("research"), new ScriptedResearch(engine));
        context->setContextProperty(QStringLiteral("researchHelper"), new ResearchTestHelper(engine));
        context->setContextProperty(QStringLiteral("sampleProjectPath"), QStringLiteral(RESEARCH_SAMPLE_JSON));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_researchpane, Setup)

#include "tst_researchpane.moc"
