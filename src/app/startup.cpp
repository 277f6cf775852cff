#include "app/startup.h"

#include "app/appservices.h"
#include "app/firstframe.h"
#include "app/installerhandoff.h"
#include "app/instanceserver.h"
#include "app/profilelock.h"
#include "app/remotesession.h"
#include "app/secondstart.h"
#include "app/signalquit.h"
#include "app/translators.h"
#include "app/updatechecker.h"
#include "app/windowgeometry.h"
#include "core/activitymarks.h"
#include "core/allocatortuning.h"
#include "core/atomicjsonfile.h"
#include "core/bootclock.h"
#include "core/freezewatchdog.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "core/proxyconfig.h"
#include "core/secretstore.h"
#include "core/settings.h"
#include "core/timedapplication.h"
#include "paper/papercontroller.h"
#include "ui/localonlynetworkaccess.h"

#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

Q_IMPORT_QML_PLUGIN(VelloraPlugin)

namespace {

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/app-%1.png").arg(size), QSize(size, size));
    return icon;
}

void logStorageLocations()
{
    const auto location
        = [](QStandardPaths::StandardLocation type) { return QStandardPaths::writableLocation(type).toUtf8(); };
    qInfo("Storage:");
    qInfo("  AppData       : %s", location(QStandardPaths::AppDataLocation).constData());
    qInfo("  AppLocalData  : %s", location(QStandardPaths::AppLocalDataLocation).constData());
    qInfo("  Cache         : %s", location(QStandardPaths::CacheLocation).constData());
    qInfo("  Config        : %s", location(QStandardPaths::AppConfigLocation).constData());
    qInfo("  Settings file : %s", qUtf8Printable(settingsFilePath()));
}

void warnIfSettingsUnreadable(const SettingsFileCheck &check)
{
    for (const QString &line : check.warningLines())
        qWarning("%s", qUtf8Printable(line));
}

void showMainWindow(QObject *root, QQuickWindow *mainWindow)
{
    if (mainWindow)
        restoreWindowGeometry(mainWindow);
    else if (auto *window = qobject_cast<QWindow *>(root))
        window->setVisible(true);
}

// The engine's file selector looks for a "+selector" variant of every QML
// file and URL it resolves, each look-up a walk through all of the program's
// resources, and the program's own module has no variants. Qt's modules do:
// the style's selector picks Qt Quick Dialogs' Fusion file and folder
// choosers. The engine makes its selector on its first load, so a document
// of nothing is loaded first, and dropped; the selector then stands behind
// this one, which asks it about every URL but the program's own.
class ForeignUrlSelector : public QQmlAbstractUrlInterceptor
{
public:
    void takeOver(QQmlApplicationEngine &engine)
    {
        engine.loadData(QByteArrayLiteral("import QtQml\nQtObject {}"));
        qDeleteAll(engine.rootObjects());
        m_selectors = engine.urlInterceptors();
        for (QQmlAbstractUrlInterceptor *interceptor : std::as_const(m_selectors))
            engine.removeUrlInterceptor(interceptor);
        engine.addUrlInterceptor(this);
    }

    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/qt/qml/Vellora/")))
            return url;
        QUrl selected = url;
        for (QQmlAbstractUrlInterceptor *selector : std::as_const(m_selectors))
            selected = selector->intercept(selected, type);
        return selected;
    }

private:
    // Owned by the engine's file selector, which lives as long as the engine.
    QList<QQmlAbstractUrlInterceptor *> m_selectors;
};

} // namespace

int runVellora(int &argc, char **argv, const StartupHooks &hooks)
{
    BootClock::start();
    // A file written before this moment is no write of this run's.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    tuneAllocatorForGrowingBuffers();

    configureSettingsStore();
    if (hooks.lockKernelAccess.readTable || hooks.lockKernelAccess.fileLock)
        LockFileTakeover::setKernelAccess(hooks.lockKernelAccess);
    // Before any QML of the program's module loads, the window of a start
    // that waits included: once an engine has imported the module, Qt takes
    // no more types into it, and the run after the wait would lack them.
    AppServices::registerQmlTypes();
    // One run per profile, decided before any file of the profile is read or
    // written: two runs would each write their own view of the same caches.
    ProfileLock profileLock;
    // A start that meets a run which quits waits for its end here, before
    // any application object exists, and then goes on as any first start.
    const bool metRun = profileLock.state() == ProfileLock::State::InUse;
    const qint64 earlierRun = profileLock.holder().pid;
    if (profileLock.state() == ProfileLock::State::InUse || profileLock.state() == ProfileLock::State::Blocked) {
        if (const std::optional<int> exitCode = runSecondStart(argc, argv, profileLock, hooks))
            return *exitCode;
    }
    // Before anything else reads a setting: only the first reader learns that
    // the file is bad. The launch log, installed later, reports it.
    const SettingsFileCheck settingsCheck = checkSettingsFile(profileLock.state() == ProfileLock::State::Held);
    if (hooks.secretStoreFactory)
        SecretStore::setFactory(hooks.secretStoreFactory);
    if (hooks.installerLauncher)
        InstallerHandoff::setLauncher(hooks.installerLauncher);

    applyRemoteSessionMode();

    TimedApplication app(argc, argv);

    installLaunchLog();
    logBootStage("logger installed");
    // A logout or Ctrl+C ends the run the way closing the window does.
    SignalQuit signalQuit;
    if (metRun)
        qInfo("ProfileLock: this start waited for the Vellora that held this profile (process %lld) to end",
            static_cast<long long>(earlierRun));
    for (const QString &note : profileLock.notes())
        qWarning("ProfileLock: %s", qUtf8Printable(note));
    if (profileLock.state() == ProfileLock::State::Unavailable)
        qWarning("ProfileLock: no lock of this profile can be taken, not even its stand-ins; a second start finds "
                 "this run by its socket alone");
    // Listens at once, so that a second start made while this one is still
    // starting waits for the window instead of finding nobody. Without any
    // lock, the socket is all that keeps a second start from running beside.
    InstanceServer instanceServer;
    // Given up before the socket closes, so that a second start which finds
    // nobody listening never takes a quit for a run out of its reach.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&profileLock] { profileLock.endServing(); });
    instanceServer.listen(profileLock.listeningName());
    profileLock.markServing();

    if (remoteRenderingActive())
        qInfo("Remote session: using the software renderer and the basic render loop (Settings -> Appearance to "
              "change)");

    ProxyConfig::install(
        QUrl(QSettings().value(QStringLiteral("server/url"), QString::fromLatin1(defaultServerUrl)).toString()),
        hooks.proxyLookup);

    logStorageLocations();
    warnIfSettingsUnreadable(settingsCheck);
    // A run killed while it replaced a cache file left its temporary copy;
    // only while this run holds the profile is none of them another run's.
    if (profileLock.state() == ProfileLock::State::Held)
        AtomicJsonFile::removeLeftoverTemporaries(started);

    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // Destroyed after the services and the engine, in reverse order.
    Settings settings;
    settings.setRemoteRenderingActive(remoteRenderingActive());
    // Her settings go back over a file spoilt meanwhile as the quit begins,
    // before any step of it that a kill could cut short.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &settings, &Settings::putBackLostFile);
    logBootStage("settings loaded (includes the keychain read)");

    Translators translators;
    translators.install(settings.uiLanguage());
    logBootStage("translators installed");

    AppServices services(&settings);

    int exitCode = 1;
    {
        // Rich text must never fetch anything from the network. The engine
        // does not own its factory, so the factory outlives it.
        LocalOnlyNetworkAccess networkAccess;
        // Outlives the engine, which does not own its interceptors.
        ForeignUrlSelector urlSelector;
        // Declared after the services so that it is destroyed before them,
        // taking the main window and its geometry save timer with it.
        QQmlApplicationEngine engine;
        urlSelector.takeOver(engine);
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(-1); },
            Qt::QueuedConnection);
        QObject::connect(&settings, &Settings::uiLanguageChanged, &engine, [&] {
            translators.install(settings.uiLanguage());
            engine.retranslate();
        });
        engine.setNetworkAccessManagerFactory(&networkAccess);
        services.attach(engine.rootContext());

        engine.addImportPath(QStringLiteral(":/"));
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        qInfo() << "QML import paths:" << engine.importPathList();
        logBootStage("QML engine configured");

        if (hooks.beforeLoad)
            hooks.beforeLoad(engine);
        // The panes are built in the frames after the window's first.
        engine.setInitialProperties({ { QStringLiteral("buildPanesAfterFirstFrame"), true } });
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/Main.qml")));
        if (engine.rootObjects().isEmpty()) {
            qCritical("Failed to instantiate Vellora/Main — check the lines above for QML errors.");
            return 1;
        }
        logBootStage("QML scene built");
        QObject *root = engine.rootObjects().constFirst();
        auto *mainWindow = qobject_cast<QQuickWindow *>(root);

        startFreezeWatchdog(mainWindow);

        if (settings.autoCheckUpdates())
            QTimer::singleShot(2500, services.updates(), &UpdateChecker::checkNow);

        services.restoreTabRow();
        logBootStage("open papers restored");

        showMainWindow(root, mainWindow);
        instanceServer.serve(qobject_cast<QWindow *>(root));
        // The window, its tab row and an "Opening…" face come first. Then,
        // in this order: the panes of the start, read off the GUI thread;
        // the restored paper, whose loading holds the GUI thread; the icon,
        // whose six sizes are decoded when it is set.
        afterFirstFrame(mainWindow, root, [root] { root->setProperty("firstFrameShown", true); });
        afterFirstFrame(mainWindow, services.paperController(), [&services] { services.openRestoredPaper(); });
        afterFirstFrame(mainWindow, &app, [] { QGuiApplication::setWindowIcon(applicationIcon()); });
        logBootStage("window geometry restored -- handing over to the event loop");
        setCurrentStage("idle");

        if (hooks.beforeEventLoop)
            hooks.beforeEventLoop(engine);
        exitCode = app.exec();
    }
    // Again at the end: the file may have been spoilt during the quit, or
    // have refused the first try.
    settings.putBackLostFile();
    return exitCode;
}
