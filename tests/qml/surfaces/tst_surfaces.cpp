#include "sharedqmlservicessetup.h"
#include "standintranslation.h"
#include "surfaceshelper.h"

#include "app/appservices.h"
#include "paper/papercontroller.h"

#include <QQmlContext>
#include <QtQuickTest>

#include <memory>

// The reading surfaces over the real services: the real paper controller,
// selection service, settings and Markdown renderer. The translation and
// sharing services are stand-ins with the faces the surfaces read, so the
// tests can set counters, snippet rows and labels.
class Setup : public SharedQmlServicesSetup
{
    Q_OBJECT

protected:
    void createHelpers() override
    {
        m_translation = std::make_unique<StandInTranslation>();
        m_paperSync = std::make_unique<StandInPaperSync>();
        m_helper = std::make_unique<SurfacesHelper>(services()->paperController()->blocks());
    }
    void addHelpers(QQmlContext *context) override
    {
        context->setContextProperty(QStringLiteral("translation"), m_translation.get());
        context->setContextProperty(QStringLiteral("paperSync"), m_paperSync.get());
        context->setContextProperty(QStringLiteral("surfaces"), m_helper.get());
    }
    void destroyHelpers() override
    {
        m_helper.reset();
        m_paperSync.reset();
        m_translation.reset();
    }

private:
    std::unique_ptr<StandInTranslation> m_translation;
    std::unique_ptr<StandInPaperSync> m_paperSync;
    std::unique_ptr<SurfacesHelper> m_helper;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_surfaces, Setup)

#include "tst_surfaces.moc"
