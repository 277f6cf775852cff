#include "app/startup.h"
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
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

// The whole program starts over a settings file it may not write, as one run
// with sudo leaves it, and the window says so for as long as it lasts:
// - by default the file belongs to another user in the reader's own folder,
//   and is replaced; a write that fails later in the run is said then;
// - VELLORA_SETTINGS_FOLDER_OF_OTHER_USER: the folder and the file belong to
//   another user;
// - VELLORA_SETTINGS_FOLDER_READ_ONLY: the reader's own folder is read-only;
// - VELLORA_SETTINGS_FILE_READ_ONLY: the reader made the file read-only;
// - VELLORA_SETTINGS_LINK: the file is a link into another user's read-only
//   folder (as a Nix store or home-manager keeps it).
// A link, and a file the reader made read-only, stay as she keeps them.
namespace {

using namespace Qt::StringLiterals;

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Orvane/Vellora.json"_s;
}

QString folder()
{
    return QFileInfo(settingsPath()).absolutePath();
}

constexpr QFileDevice::Permissions FolderOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions FolderReadOnly = FolderOpen & ~QFileDevice::Permissions(QFileDevice::WriteOwner);

const QByteArray stored = "{\n    \"fonts\": {\n        \"chat\": 15\n    }\n}\n";

constexpr QFileDevice::Permissions FileReadOnly
    = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Where the link leads.
QString linkTarget()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/store/Vellora.json"_s;
}

// The file that holds the settings: the link's target, or the file itself.
QString holder()
{
#ifdef VELLORA_SETTINGS_LINK
    return linkTarget();
#else
    return settingsPath();
#endif
}

} // namespace

class TestSettingsNotice : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private:
    QQuickItem *notice() const
    {
        QObject *root = engine->rootObjects().constFirst();
        return root->findChild<QQuickItem *>(u"settingsNotice"_s);
    }
    Settings *settings() const
    {
        return qobject_cast<Settings *>(engine->rootContext()->contextProperty(u"settings"_s).value<QObject *>());
    }
    static QString launchLog()
    {
        QFile log(launchLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    static int storedChatFont()
    {
        return QJsonDocument::fromJson(TestSupport::bytesIn(settingsPath()))
            .object()
            .value("fonts"_L1)
            .toObject()
            .value("chat"_L1)
            .toInt();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(engine);
        QVERIFY(notice());
        QVERIFY(settings());
    }

#if defined(VELLORA_SETTINGS_FOLDER_OF_OTHER_USER) || defined(VELLORA_SETTINGS_FOLDER_READ_ONLY)                       \
    || defined(VELLORA_SETTINGS_FILE_READ_ONLY) || defined(VELLORA_SETTINGS_LINK)
    void windowSaysSoFromTheStart()
    {
        QVERIFY(launchLog().contains(
            u"The settings file cannot be written; changes made in this session will not be saved."_s));
        QTRY_VERIFY(notice()->isVisible());
        const QString said = notice()->property("text").toString();
#ifdef VELLORA_SETTINGS_FOLDER_OF_OTHER_USER
        const QString why = u"Its folder %1 belongs to the user %2 (perhaps since a run with sudo)"_s.arg(
            folder(), OtherUser::name(folder()));
#elif defined(VELLORA_SETTINGS_FILE_READ_ONLY)
        const QString why = u"It is read-only: make it writable with chmod u+w \"%1\"."_s.arg(settingsPath());
#elif defined(VELLORA_SETTINGS_LINK)
        const QString why = u"It is a link to %1, whose folder %2 belongs to the user %3 and takes no new file from "
                            "you: change it where it is made (your dotfiles or system configuration), or replace "
                            "the link with a writable copy: cp --remove-destination \"%1\" \"%4\"; chmod u+w "
                            "\"%4\"."_s.arg(linkTarget(), QFileInfo(linkTarget()).absolutePath(),
                                OtherUser::name(linkTarget()), settingsPath());
#else
        const QString why = u"Its folder %1 is read-only and takes no new file"_s.arg(folder());
#endif
        QVERIFY2(
            said.startsWith(
                u"Changes to the settings are not being saved: %1 cannot be written. "_s.arg(settingsPath()) + why),
            qPrintable(said));
        // The reader's change stays in effect for the run, and the word stays.
        settings()->setChatFontSize(24);
        QCOMPARE(settings()->chatFontSize(), 24);
        QCOMPARE(storedChatFont(), 15);
        QVERIFY(notice()->isVisible());
        // Kept as she keeps it.
#ifdef VELLORA_SETTINGS_LINK
        QVERIFY(QFileInfo(settingsPath()).isSymLink());
#endif
#if defined(VELLORA_SETTINGS_FILE_READ_ONLY) || defined(VELLORA_SETTINGS_LINK)
        constexpr QFileDevice::Permissions writes
            = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        QCOMPARE(QFileInfo(holder()).permissions() & (FileReadOnly | writes), FileReadOnly);
#endif
        QCOMPARE(TestSupport::bytesIn(holder()), stored);
        shootProgramWindow(*engine,
            QStringLiteral("settings-notice-") + QString::fromLatin1(QTest::currentAppName()).section(u'/', -1));
    }
#else
    void fileOfAnotherUserIsReplaced()
    {
        QVERIFY(!notice()->isVisible());
        QCOMPARE(QFileInfo(settingsPath()).ownerId(), ::geteuid());
        QVERIFY(launchLog().contains(u"a copy of it that this user owns took its place"_s));
        settings()->setChatFontSize(18);
        QCOMPARE(storedChatFont(), 18);
    }

    // A write that fails during the run is said at once; put away, the word
    // stays away until it says something new, and goes once writes succeed.
    void writeFailingDuringTheRunIsSaid()
    {
        QVERIFY(QFile::setPermissions(folder(), FolderReadOnly));
        settings()->setChatFontSize(21);
        QTRY_VERIFY(notice()->isVisible());
        QCOMPARE(notice()->property("text").toString(),
            u"Changes to the settings are not being saved: %1 cannot be written. Its folder %2 is read-only and "
            "takes no new file: make it writable with chmod u+w \"%2\"."_s.arg(settingsPath(), folder()));
        QVERIFY(QMetaObject::invokeMethod(notice(), "dismissed"));
        QTRY_VERIFY(!notice()->isVisible());
        settings()->setChatFontSize(22);
        QVERIFY(!notice()->isVisible());

        QVERIFY(QFile::setPermissions(folder(), FolderOpen));
        settings()->setChatFontSize(23);
        QCOMPARE(storedChatFont(), 23);
        QVERIFY(settings()->fileNotice().isEmpty());
        QVERIFY(QFile::setPermissions(folder(), FolderReadOnly));
        settings()->setChatFontSize(20);
        QTRY_VERIFY(notice()->isVisible());
        QVERIFY(QFile::setPermissions(folder(), FolderOpen));
        settings()->setChatFontSize(19);
        QTRY_VERIFY(!notice()->isVisible());
        QCOMPARE(storedChatFont(), 19);
    }
#endif
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    if (::geteuid() != 0) {
        fprintf(stderr, "SKIP: files cannot be given to another user without root\n");
        return 0;
    }
    QDir().mkpath(folder());
    QDir().mkpath(QFileInfo(holder()).absolutePath());
    QFile file(holder());
    if (!file.open(QIODevice::WriteOnly) || file.write(stored) != stored.size()) {
        fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(holder()));
        return 1;
    }
    file.close();
#ifdef VELLORA_SETTINGS_FOLDER_READ_ONLY
    const bool laidOut = QFile::setPermissions(folder(), FolderReadOnly);
#elif defined(VELLORA_SETTINGS_FILE_READ_ONLY)
    const bool laidOut = QFile::setPermissions(settingsPath(), FileReadOnly);
#elif defined(VELLORA_SETTINGS_LINK)
    const QString store = QFileInfo(linkTarget()).absolutePath();
    const bool laidOut = QFile::link(linkTarget(), settingsPath()) && QFile::setPermissions(linkTarget(), FileReadOnly)
        && OtherUser::give(linkTarget()) && QFile::setPermissions(store, FolderReadOnly) && OtherUser::give(store);
#elif defined(VELLORA_SETTINGS_FOLDER_OF_OTHER_USER)
    const bool laidOut = OtherUser::give(settingsPath()) && OtherUser::give(folder());
#else
    const bool laidOut = OtherUser::give(settingsPath());
#endif
    if (!laidOut) {
        fprintf(stderr, "FAIL: cannot lay out the settings folder\n");
        return 1;
    }
    // Root may write any file; the program, and the threads it makes, meet
    // the modes as a plain user would.
    // access() too, as QSaveFile asks it whether a file may be written.
    const FilePermissionsBindRoot bound(FilePermissionsBindRoot::Checks::AccessToo);
    if (!bound.isActive()) {
        fprintf(stderr, "FAIL: cannot make root meet file modes\n");
        return 1;
    }

    TestSettingsNotice test;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    const int result
        = execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
    QFile::setPermissions(folder(), FolderOpen);
    return result;
}

#include "tst_settingsnotice.moc"
