#include "app/secondstart.h"

#include "app/instanceserver.h"
#include "app/profilelock.h"
#include "app/translators.h"
#include "core/launchlog.h"
#include "core/settingskeys.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QThread>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// How often a start that waits for a quit looks at the profile again.
constexpr unsigned long PollMs = 100;

QString problemName(StartRefusal::Problem problem)
{
    switch (problem) {
    case StartRefusal::Problem::NotAnswering:
        break;
    case StartRefusal::Problem::StillQuitting:
        return QStringLiteral("stillQuitting");
    case StartRefusal::Problem::LockFileInTheWay:
        return QStringLiteral("lockFileInTheWay");
    }
    return QStringLiteral("notAnswering");
}

QString obstacleName(LockObstacle obstacle)
{
    switch (obstacle) {
    case LockObstacle::OtherUser:
        return QStringLiteral("otherUser");
    case LockObstacle::Folder:
        return QStringLiteral("folder");
    case LockObstacle::Unreadable:
        return QStringLiteral("unreadable");
    case LockObstacle::Unremovable:
        break;
    }
    return QStringLiteral("unremovable");
}

int refuse(int &argc, char **argv, const StartRefusal &refusal,
    const std::function<void(QQmlApplicationEngine &)> &beforeEventLoop)
{
    QGuiApplication app(argc, argv);
    // Read only: the settings belong to the running program, or to the next.
    Translators translators;
    translators.install(QSettings().value(SettingsKey::uiLanguage).toString());
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    loadStartRefusal(engine, refusal);
    if (!engine.rootObjects().isEmpty()) {
        if (beforeEventLoop)
            beforeEventLoop(engine);
        app.exec();
    }
    return refusal.problem == StartRefusal::Problem::LockFileInTheWay ? LockFileInTheWayExitCode : ProfileInUseExitCode;
}

} // namespace

void loadStartRefusal(QQmlApplicationEngine &engine, const StartRefusal &refusal)
{
    engine.addImportPath(QStringLiteral(":/"));
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    engine.setInitialProperties({
        { QStringLiteral("problem"), problemName(refusal.problem) },
        { QStringLiteral("lockFile"), refusal.lockFile },
        { QStringLiteral("obstacle"), obstacleName(refusal.obstacle) },
    });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/ProfileInUseWindow.qml")));
}

std::optional<int> runSecondStart(int &argc, char **argv, ProfileLock &profileLock,
    std::chrono::milliseconds quitWaitLimit, const std::function<void(QQmlApplicationEngine &)> &beforeEventLoop)
{
    joinLaunchLog();
    const QDeadlineTimer deadline(quitWaitLimit);
    qint64 waitedFor = 0;
    if (profileLock.state() == ProfileLock::State::InUse)
        qInfo("Vellora already runs with this profile (process %lld): asking it to bring its window forward",
            static_cast<long long>(profileLock.holderPid()));
    while (profileLock.state() == ProfileLock::State::InUse) {
        const qint64 holderPid = profileLock.holderPid();
#ifdef Q_OS_WIN
        // Windows lets only the program in front hand the front on: that is
        // this start, which the reader has just clicked.
        if (holderPid > 0)
            ::AllowSetForegroundWindow(DWORD(holderPid));
#endif
        QString failure;
        const InstanceServer::Answer answer = InstanceServer::askToBringForward(ProfileLock::serverName(), &failure);
        if (answer == InstanceServer::Answer::BroughtForward) {
            qInfo("The running Vellora brought its window forward; this start ends");
            return 0;
        }
        if (answer == InstanceServer::Answer::NoAnswer) {
            qWarning("The running Vellora (process %lld) does not answer: %s; this start ends",
                static_cast<long long>(holderPid), qUtf8Printable(failure));
            return refuse(argc, argv, { StartRefusal::Problem::NotAnswering }, beforeEventLoop);
        }
        // Nobody listens: the holder quits, or has only just begun.
        if (waitedFor != holderPid) {
            qInfo("The running Vellora (process %lld) does not listen (%s): it quits or is starting; this start "
                  "waits for its end or its window",
                static_cast<long long>(holderPid), qUtf8Printable(failure));
            waitedFor = holderPid;
        }
        if (deadline.hasExpired()) {
            qWarning("The running Vellora (process %lld) has neither ended nor answered within %lld ms; this start "
                     "ends",
                static_cast<long long>(holderPid), static_cast<long long>(quitWaitLimit.count()));
            return refuse(argc, argv, { StartRefusal::Problem::StillQuitting }, beforeEventLoop);
        }
        QThread::msleep(PollMs);
        profileLock.take();
    }
    if (profileLock.state() == ProfileLock::State::Blocked) {
        for (const QString &note : profileLock.notes())
            qWarning("ProfileLock: %s", qUtf8Printable(note));
        qWarning("ProfileLock: no running Vellora holds this profile, but %s stands in the way; this start ends",
            qUtf8Printable(profileLock.obstaclePath()));
        return refuse(argc, argv,
            { StartRefusal::Problem::LockFileInTheWay, profileLock.obstaclePath(), profileLock.obstacle() },
            beforeEventLoop);
    }
    qInfo("The Vellora that held this profile has ended; this start goes on as the first");
    return std::nullopt;
}
