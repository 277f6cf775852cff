#include "app/secondstart.h"

#include "app/instanceserver.h"
#include "app/profilelock.h"
#include "app/startup.h"
#include "app/translators.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "core/settingskeys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QThread>
#include <QTimer>

#include <vector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// How often a start that waits for a quit looks at the profile again.
constexpr unsigned long PollMs = 100;
// A wait longer than this is said on screen: the reader clicked the launcher
// and should see that something happens.
constexpr std::chrono::milliseconds NoticeDelay(1000);

QString problemName(StartRefusal::Problem problem)
{
    switch (problem) {
    case StartRefusal::Problem::NotAnswering:
        break;
    case StartRefusal::Problem::StillQuitting:
        return QStringLiteral("stillQuitting");
    case StartRefusal::Problem::LockFileInTheWay:
        return QStringLiteral("lockFileInTheWay");
    case StartRefusal::Problem::Waiting:
        return QStringLiteral("waiting");
    case StartRefusal::Problem::WaitingForAnswer:
        return QStringLiteral("waitingForAnswer");
    case StartRefusal::Problem::OtherMachine:
        return QStringLiteral("otherMachine");
    case StartRefusal::Problem::OtherUser:
        return QStringLiteral("otherUser");
    case StartRefusal::Problem::OutOfReach:
        return QStringLiteral("outOfReach");
    case StartRefusal::Problem::Unreachable:
        return QStringLiteral("unreachable");
    case StartRefusal::Problem::StartedAsOtherUser:
        return QStringLiteral("startedAsOtherUser");
    case StartRefusal::Problem::SettingsFolderInUse:
        return QStringLiteral("settingsFolderInUse");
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
    case LockObstacle::CopiedFromRun:
        return QStringLiteral("copied");
    case LockObstacle::Unremovable:
        break;
    }
    return QStringLiteral("unremovable");
}

// The interface language, read without QSettings: QSettings keeps what it
// parsed for every later object of the process, and a start that goes on
// after its wait must leave start-up's own check the first reader.
QString profileLanguage()
{
    QFile file(ProfileLock::settingsFolder() + QLatin1Char('/') + QCoreApplication::applicationName()
        + QLatin1String(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QSettings::SettingsMap values;
    JsonSettings::flattenJsonObject(QJsonDocument::fromJson(file.readAll()).object(), QString(), values);
    return values.value(SettingsKey::uiLanguage).toString();
}

// Looks at the profile, one look at a time, until this start may run, has
// brought the holder's window forward, or knows why it does not run.
class HolderWatch
{
public:
    enum class Verdict { Waiting, Run, BroughtForward, Refused };

    HolderWatch(ProfileLock &profileLock, std::chrono::milliseconds quitWaitLimit)
        : m_lock(profileLock)
        , m_limit(quitWaitLimit)
        , m_deadline(quitWaitLimit)
    { }

    Verdict look()
    {
        if (m_looked)
            m_lock.take();
        m_looked = true;
        if (m_lock.state() == ProfileLock::State::Blocked) {
            for (const QString &note : m_lock.notes())
                qWarning("ProfileLock: %s", qUtf8Printable(note));
            qWarning("ProfileLock: no running Vellora holds this profile, but %s stands in the way; this start ends",
                qUtf8Printable(m_lock.obstaclePath()));
            return refuse({ StartRefusal::Problem::LockFileInTheWay, m_lock.obstaclePath(), m_lock.obstacle() });
        }
        if (m_lock.state() != ProfileLock::State::InUse) {
            qInfo("The Vellora that held this profile has ended; this start goes on as the first");
            return Verdict::Run;
        }
        const ProfileLock::Holder &holder = m_lock.holder();
        const auto pid = static_cast<long long>(holder.pid);
        // Its window is another profile's: not the one this start was for.
        if (holder.otherProfile) {
            for (const QString &note : m_lock.notes())
                qInfo("ProfileLock: %s", qUtf8Printable(note));
            qWarning("The settings folder %s is held by the Vellora of another profile (%s), with a data folder of its "
                     "own; this start ends",
                qUtf8Printable(ProfileLock::settingsFolder()), qUtf8Printable(describe(holder)));
            StartRefusal refusal { StartRefusal::Problem::SettingsFolderInUse };
            refusal.holderPid = holder.pid;
            refusal.settingsFolder = ProfileLock::settingsFolder();
            return refuse(refusal);
        }
        if (!m_asked) {
            for (const QString &note : m_lock.notes())
                qInfo("ProfileLock: %s", qUtf8Printable(note));
            qInfo("Vellora already runs with this profile (%s): asking it to bring its window forward",
                qUtf8Printable(describe(holder)));
            m_asked = true;
        }
#ifdef Q_OS_WIN
        // Windows lets only the program in front hand the front on: that is
        // this start, which the reader has just clicked.
        if (holder.pid > 0)
            ::AllowSetForegroundWindow(DWORD(holder.pid));
#endif
        QString failure;
        const InstanceServer::Answer answer = InstanceServer::askToBringForward(holder.serverName, &failure);
        if (answer == InstanceServer::Answer::BroughtForward) {
            qInfo("The running Vellora brought its window forward; this start ends");
            return Verdict::BroughtForward;
        }
        if (answer == InstanceServer::Answer::NoAnswer) {
            qWarning("The running Vellora (%s) does not answer: %s; this start ends", qUtf8Printable(describe(holder)),
                qUtf8Printable(failure));
            return refuse({ StartRefusal::Problem::NotAnswering });
        }
        // Nobody listens. A holder this start could never reach is said at
        // once: waiting would change nothing.
        if (const std::optional<StartRefusal::Problem> outOfReach = reach(holder)) {
            qWarning("The Vellora that holds this profile (%s) cannot be reached from this start (%s); this start "
                     "ends",
                qUtf8Printable(describe(holder)), qUtf8Printable(failure));
            StartRefusal refusal { *outOfReach };
            refusal.holderPid = holder.pid;
            refusal.holderMachine = holder.machine;
            refusal.holderUser = holder.otherUser;
            refusal.startUser = holder.strangerStart;
            return refuse(refusal);
        }
        // The holder quits, or has only just begun.
        if (!m_waitLogged) {
            qInfo("The running Vellora (%s) does not listen (%s): it quits or is starting; this start waits for its "
                  "end or its window",
                qUtf8Printable(describe(holder)), qUtf8Printable(failure));
            m_waitLogged = true;
        }
        if (m_deadline.hasExpired()) {
            qWarning("The running Vellora (process %lld) has neither ended nor answered within %lld ms; this start "
                     "ends",
                pid, static_cast<long long>(m_limit.count()));
            return refuse({ ProfileLock::holderCloses() ? StartRefusal::Problem::StillQuitting
                                                        : StartRefusal::Problem::NotAnswering });
        }
        return Verdict::Waiting;
    }

    const StartRefusal &refusal() const
    {
        return m_refusal;
    }

    // What a wait waits for: a run that says it quits, or one that has not
    // answered yet.
    StartRefusal::Problem waitingFor() const
    {
        return ProfileLock::holderCloses() ? StartRefusal::Problem::Waiting : StartRefusal::Problem::WaitingForAnswer;
    }

private:
    static QString describe(const ProfileLock::Holder &holder)
    {
        QString text = holder.pid > 0 ? QStringLiteral("process %1").arg(holder.pid) : QStringLiteral("its socket");
        if (holder.otherMachine)
            text += QStringLiteral(" on %1").arg(holder.machine);
        if (!holder.otherUser.isEmpty())
            text += QStringLiteral(", user %1").arg(holder.otherUser);
        return text;
    }

    // Why a holder that does not listen can never answer this start.
    static std::optional<StartRefusal::Problem> reach(const ProfileLock::Holder &holder)
    {
        if (holder.otherMachine)
            return StartRefusal::Problem::OtherMachine;
        // Another user's run listens where this user may not connect.
        if (!holder.otherUser.isEmpty())
            return holder.strangerStart.isEmpty() ? StartRefusal::Problem::OtherUser
                                                  : StartRefusal::Problem::StartedAsOtherUser;
        if (!InstanceServer::canListenOn(holder.serverName))
            return StartRefusal::Problem::OutOfReach;
        // A run that quits has stopped serving before it stops listening.
        if (ProfileLock::holderServes())
            return StartRefusal::Problem::Unreachable;
        return std::nullopt;
    }

    Verdict refuse(const StartRefusal &refusal)
    {
        m_refusal = refusal;
        return Verdict::Refused;
    }

    ProfileLock &m_lock;
    const std::chrono::milliseconds m_limit;
    const QDeadlineTimer m_deadline;
    StartRefusal m_refusal;
    bool m_looked = false;
    bool m_asked = false;
    bool m_waitLogged = false;
};

int exitCodeOf(const StartRefusal &refusal)
{
    return refusal.problem == StartRefusal::Problem::LockFileInTheWay ? LockFileInTheWayExitCode : ProfileInUseExitCode;
}

// The small window, from the first look that takes longer than a moment to
// the verdict: a wait says what it waits for, and turns into the refusal, if
// any, in the same window.
std::optional<int> showWindow(
    int argc, char **argv, HolderWatch &watch, HolderWatch::Verdict verdict, const StartupHooks &hooks)
{
    // Qt takes the arguments it knows out of the list it is given: the run
    // that follows a wait needs them still (a platform, a layout direction).
    std::vector<char *> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    QGuiApplication app(argc, arguments.data());
    Translators translators;
    translators.install(profileLanguage());
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    const bool waiting = verdict == HolderWatch::Verdict::Waiting;
    loadStartRefusal(engine, waiting ? StartRefusal { watch.waitingFor() } : watch.refusal());
    if (engine.rootObjects().isEmpty())
        return exitCodeOf(watch.refusal());
    const auto showRefusal = [&] {
        if (hooks.beforeEventLoop)
            hooks.beforeEventLoop(engine);
    };
    QTimer poll;
    if (waiting) {
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            verdict = watch.look();
            if (verdict == HolderWatch::Verdict::Waiting)
                return;
            poll.stop();
            if (verdict != HolderWatch::Verdict::Refused) {
                QCoreApplication::exit(0);
                return;
            }
            // A window of its own: a window manager keeps a fixed-size
            // window at the size it first had.
            QObject *wait = engine.rootObjects().constFirst();
            loadStartRefusal(engine, watch.refusal());
            delete wait;
            showRefusal();
        });
        poll.start(int(PollMs));
        if (hooks.waitShown)
            hooks.waitShown(engine);
    } else {
        showRefusal();
    }
    app.exec();
    switch (verdict) {
    case HolderWatch::Verdict::Waiting:
        qInfo("The reader closed the window of the wait; this start ends");
        return ProfileInUseExitCode;
    case HolderWatch::Verdict::Run:
        return std::nullopt;
    case HolderWatch::Verdict::BroughtForward:
        return 0;
    case HolderWatch::Verdict::Refused:
        break;
    }
    return exitCodeOf(watch.refusal());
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
        { QStringLiteral("holderPid"), QString::number(refusal.holderPid) },
        { QStringLiteral("holderMachine"), refusal.holderMachine },
        { QStringLiteral("holderUser"), refusal.holderUser },
        { QStringLiteral("startUser"), refusal.startUser },
        { QStringLiteral("settingsFolder"), refusal.settingsFolder },
    });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/qml/window/ProfileInUseWindow.qml")));
}

std::optional<int> runSecondStart(int &argc, char **argv, ProfileLock &profileLock, const StartupHooks &hooks)
{
    joinLaunchLog();
    HolderWatch watch(profileLock, hooks.quitWaitLimit);
    const QDeadlineTimer notice(NoticeDelay);
    HolderWatch::Verdict verdict = watch.look();
    while (verdict == HolderWatch::Verdict::Waiting && !notice.hasExpired()) {
        QThread::msleep(PollMs);
        verdict = watch.look();
    }
    switch (verdict) {
    case HolderWatch::Verdict::Run:
        return std::nullopt;
    case HolderWatch::Verdict::BroughtForward:
        return 0;
    case HolderWatch::Verdict::Waiting:
    case HolderWatch::Verdict::Refused:
        break;
    }
    return showWindow(argc, argv, watch, verdict, hooks);
}
