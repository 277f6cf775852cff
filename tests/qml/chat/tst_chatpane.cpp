#include "scriptedchat.h"
#include "sharedqmlservicessetup.h"

#include <QQmlContext>
#include <QtQuickTest>

#include <memory>

// The chat pane over the real settings, paper controller and reply
// rendering, with a scripted chat service in place of the real one.
class Setup : public SharedQmlServicesSetup
{
    Q_OBJECT

protected:
    void createHelpers() override { m_chat = std::make_unique<ScriptedChat>(); }
    void addHelpers(QQmlContext *context) override
    {
        context->setContextProperty(QStringLiteral("chat"), m_chat.get());
    }
    void destroyHelpers() override { m_chat.reset(); }

private:
    std::unique_ptr<ScriptedChat> m_chat;
};

QUICK_TEST_MAIN_WITH_SETUP(vellora_chatpane, Setup)

#include "tst_chatpane.moc"
