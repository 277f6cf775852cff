#include "app/startup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>

Q_IMPORT_QML_PLUGIN(VelloraPlugin)

int runVellora(int &argc, char **argv, const StartupHooks &hooks)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    int exitCode = 1;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/Main.qml")));
        if (engine.rootObjects().isEmpty()) {
            qCritical("Failed to instantiate Vellora/Main — check the lines above for QML errors.");
            return 1;
        }
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()))
            window->setVisible(true);
        if (hooks.beforeEventLoop)
            hooks.beforeEventLoop(engine);
        exitCode = app.exec();
    }
    return exitCode;
}
