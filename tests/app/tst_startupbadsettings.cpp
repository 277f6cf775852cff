#include "app/startup.h"
#include "app/windowgeometry.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "core/settings.h"
#include "filepermissionsbindroot.h"
#include "memorysecretstore.h"
#include "otheruser.h"
#include "programtest.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// The whole program starts over a settings file that it cannot use: a damaged
// one, or (VELLORA_UNREADABLE_SETTINGS) one that a plain user cannot open,
// root's after a run with sudo under umask 077, or (VELLORA_UNSEEN_SETTINGS)
// one she cannot even see, in a folder that root's copy with sudo left hers
// alone may not enter. The window and the launch log say that the run started
// from defaults, and where the settings are kept: a damaged file's copy is
// kept beside it. The file is left as it is and not written over, not even at
// the quit, for the next start to read (and to say so again).
#if defined(VELLORA_UNREADABLE_SETTINGS) || defined(VELLORA_UNSEEN_SETTINGS)
#define VELLORA_SETTINGS_LEFT_AS_THEY_ARE
#endif
namespace {

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Orvane/Vellora.json");
}

const QByteArray damaged = "{\n    \"llm\": {\n        \"provider\": \"anthr";
const QByteArray stored = "{\n    \"fonts\": {\n        \"chat\": 15\n    }\n}\n";

#ifdef VELLORA_SETTINGS_LEFT_AS_THEY_ARE
constexpr QFileDevice::Permissions FolderOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
#endif

} // namespace

class TestStartupBadSettings : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    QString windowNotice() const
    {
        QObject *root = engine->rootObjects().constFirst();
        const auto *notice = root->findChild<QQuickItem *>(QStringLiteral("settingsNotice"));
        return notice && notice->isVisible() ? notice->property("text").toString() : QString();
    }

private Q_SLOTS:
    void reportsKeepsAndSaves()
    {
        QVERIFY(engine);
        auto *shown = qobject_cast<Settings *>(
            engine->rootContext()->contextProperty(QStringLiteral("settings")).value<QObject *>());
        QVERIFY(shown);
        // The defaults, not what the file holds.
        QCOMPARE(shown->chatFontSize(), 14);
        QCOMPARE(settingsFilePath(), settingsPath());
        QFile log(launchLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        const QFileInfo file(settingsPath());
#ifdef VELLORA_SETTINGS_LEFT_AS_THEY_ARE
        QVERIFY2(text.contains(QStringLiteral("Settings could not be read (status 1 ); the app is starting from "
                                              "defaults. The file could not be opened; it is left as it is and "
                                              "nothing is written over it in this run: ")
                     + settingsPath()),
            qPrintable(text));
        QTRY_VERIFY(!windowNotice().isEmpty());
        // Her configuration folder's owner is the one told to take the file back.
        const QString own = OtherUser::name(QFileInfo(file.absolutePath()).absolutePath());
#ifdef VELLORA_UNSEEN_SETTINGS
        shootProgramWindow(*engine, QStringLiteral("settings-unseen"));
        const QString reason = QStringLiteral("The folder %1 belongs to the user %2 (perhaps since a run with sudo), "
                                              "and your user may not enter it: give it back to your user with sudo "
                                              "chown -R %3 \"%1\".")
                                   .arg(file.absolutePath(), OtherUser::name(file.absolutePath()), own);
#else
        shootProgramWindow(*engine, QStringLiteral("settings-unreadable"));
        const QString reason = QStringLiteral("It belongs to the user %1 (perhaps since a run with sudo), and your "
                                              "user may not read it: give it back to your user with sudo chown %2 "
                                              "\"%3\".")
                                   .arg(OtherUser::name(settingsPath()), own, settingsPath());
#endif
        QCOMPARE(windowNotice(),
            QStringLiteral("Your settings could not be read, so Vellora started from its defaults: %1 cannot be "
                           "opened, and is left as it is. %2 Then start Vellora again to have your settings back; "
                           "until then, changes to the settings are not saved.")
                .arg(settingsPath(), reason));
        // What the reader changes now is not written over the file, not even
        // once she did as she was told; the next start reads her settings.
        shown->setChatFontSize(19);
        QVERIFY(OtherUser::takeBack(file.absolutePath()));
        QVERIFY(QFile::setPermissions(file.absolutePath(), FolderOpen));
        QVERIFY(OtherUser::takeBack(settingsPath()));
        shown->setChatFontSize(20);
        QCOMPARE(TestSupport::bytesIn(settingsPath()), stored);
        // Nothing kept aside, no copy in its place (the profile's lock sits beside it).
        const QStringList beside
            = file.dir().entryList({ file.fileName() + u'*' }, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(beside == QStringList { file.fileName() }, qPrintable(beside.join(u' ')));
    }
#else
        QVERIFY2(text.contains(QStringLiteral("[WARNING] default:   Settings could not be read (status 2 ); the app is "
                                              "starting from defaults. A copy of the unreadable file is kept next "
                                              "to it with a .corrupt suffix; the file is left as it is and nothing "
                                              "is written over it in this run.")),
            qPrintable(text));
        const QStringList kept = file.dir().entryList({ file.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile copy(file.dir().filePath(kept.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        QVERIFY(text.contains(QStringLiteral("Copy of the unreadable settings: ") + copy.fileName()));
        QTRY_VERIFY(!windowNotice().isEmpty());
        shootProgramWindow(*engine, QStringLiteral("settings-damaged"));
        QCOMPARE(windowNotice(),
            QStringLiteral("Your settings could not be read, so Vellora started from its defaults: %1 is damaged (a "
                           "copy of it is kept in %2). It is left as it is, and changes to the settings are not "
                           "saved in this session: mend the file (it is JSON text) or remove it, then start Vellora "
                           "again.")
                .arg(settingsPath(), copy.fileName()));
        // What the reader changes now, and the window's size, are not
        // written over the settings she had: the next start says so again.
        shown->setChatFontSize(19);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        window->setWidth(window->width() - 10);
        saveWindowGeometry(window);
        QCOMPARE(TestSupport::bytesIn(settingsPath()), damaged);
        QCOMPARE(file.dir().entryList({ file.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files), kept);
    }
#endif
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
#ifdef VELLORA_SETTINGS_LEFT_AS_THEY_ARE
    const QByteArray &content = stored;
#else
    const QByteArray &content = damaged;
#endif
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(settingsPath()));
        return 1;
    }
    file.close();
#ifdef VELLORA_SETTINGS_LEFT_AS_THEY_ARE
    if (::geteuid() != 0) {
        fprintf(stderr, "SKIP: files cannot be given to another user without root\n");
        return 0;
    }
    // Root's, readable (or its folder open) to root alone; the program meets
    // the modes as a plain user would.
#ifdef VELLORA_UNSEEN_SETTINGS
    const QString guarded = QFileInfo(settingsPath()).absolutePath();
    const QFileDevice::Permissions rootOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
#else
    const QString guarded = settingsPath();
    const QFileDevice::Permissions rootOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#endif
    if (!QFile::setPermissions(guarded, rootOnly) || !OtherUser::give(settingsPath()) || !OtherUser::give(guarded)) {
        fprintf(stderr, "FAIL: cannot lay out the settings file\n");
        return 1;
    }
    const FilePermissionsBindRoot bound(FilePermissionsBindRoot::Checks::AccessToo);
    if (!bound.isActive()) {
        fprintf(stderr, "FAIL: cannot make root meet file modes\n");
        return 1;
    }
#endif

    TestStartupBadSettings test;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    const int result
        = execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
    // Nor at the quit.
    if (TestSupport::bytesIn(settingsPath()) != content) {
        fprintf(stderr, "FAIL: the quit wrote over %s\n", qPrintable(settingsPath()));
        return 1;
    }
    return result;
}

#include "tst_startupbadsettings.moc"
