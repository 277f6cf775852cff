#include "app/secondstart.h"

#include "app/instanceserver.h"
#include "app/profilelock.h"
#include "app/translators.h"
#include "core/launchlog.h"
#include "core/settingskeys.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSettings>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

int runSecondStart(
    int &argc, char **argv, qint64 holderPid, const std::function<void(QQmlApplicationEngine &)> &beforeEventLoop)
{
    QGuiApplication app(argc, argv);
    joinLaunchLog();
    qInfo("Vellora already runs with this profile (process %lld): asking it to bring its window forward",
        static_cast<long long>(holderPid));
#ifdef Q_OS_WIN
    // Windows lets only the program in front hand the front on: that is
    // this start, which the reader has just clicked.
    if (holderPid > 0)
        ::AllowSetForegroundWindow(DWORD(holderPid));
#endif
    QString failure;
    if (InstanceServer::askToBringForward(ProfileLock::serverName(), &failure)) {
        qInfo("The running Vellora brought its window forward; this start ends");
        return 0;
    }
    qWarning("The running Vellora (process %lld) does not answer: %s; this start ends",
        static_cast<long long>(holderPid), qUtf8Printable(failure));

    // Read only: the settings belong to the running program.
    Translators translators;
    translators.install(QSettings().value(SettingsKey::uiLanguage).toString());
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(":/"));
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/ProfileInUseWindow.qml")));
    if (!engine.rootObjects().isEmpty()) {
        if (beforeEventLoop)
            beforeEventLoop(engine);
        app.exec();
    }
    return ProfileInUseExitCode;
}
