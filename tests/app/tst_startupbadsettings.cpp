#include "app/startup.h"
#include "core/jsonsettingsformat.h"
#include "core/launchlog.h"
#include "memorysecretstore.h"
#include "programtest.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// The whole program starts over a settings file that it cannot use: a damaged
// one, or (VELLORA_UNREADABLE_SETTINGS) one that cannot be opened at all. The
// launch log says so, the bad file is kept, and this run's changes are saved.
namespace {

QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Orvane/Vellora.json");
}

const QByteArray damaged = "{\n    \"llm\": {\n        \"provider\": \"anthr";

} // namespace

class TestStartupBadSettings : public QObject
{
    Q_OBJECT

public:
    QQmlApplicationEngine *engine = nullptr;

private Q_SLOTS:
    void reportsKeepsAndSaves()
    {
        QVERIFY(engine);
        QCOMPARE(settingsFilePath(), settingsPath());
        QFile log(launchLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        const QFileInfo file(settingsPath());
#ifdef VELLORA_UNREADABLE_SETTINGS
        QVERIFY2(text.contains(QStringLiteral("Settings could not be read (status 1 ); the app is starting from "
                                              "defaults. The file could not be opened and was moved aside to ")),
            qPrintable(text));
        const QStringList kept = file.dir().entryList(
            { file.fileName() + QStringLiteral(".*.unreadable") }, QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        QVERIFY(text.contains(file.dir().filePath(kept.first())));
#else
        QVERIFY2(text.contains(QStringLiteral("[WARNING] default:   Settings could not be read (status 2 ); the app is "
                                              "starting from defaults. A copy of the unreadable file is kept next "
                                              "to it with a .corrupt suffix.")),
            qPrintable(text));
        const QStringList kept = file.dir().entryList({ file.fileName() + QStringLiteral(".*.corrupt") }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile copy(file.dir().filePath(kept.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        QVERIFY(text.contains(QStringLiteral("Copy of the unreadable settings: ") + copy.fileName()));
#endif
        // What the reader changes now reaches the file.
        {
            QSettings settings;
            settings.setValue(QStringLiteral("fonts/chat"), 19);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QFile stored(settingsPath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(stored.readAll()).object();
        QCOMPARE(root.value(QStringLiteral("fonts")).toObject().value(QStringLiteral("chat")).toInt(), 19);
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::isIsolated()) {
        fprintf(stderr, "FAIL: not run in isolated folders\n");
        return 1;
    }
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
#ifdef VELLORA_UNREADABLE_SETTINGS
    // Being root in the test environment, file permissions would not stop a
    // read; a folder where the file should be cannot be opened by anyone.
    QDir().mkpath(settingsPath());
#else
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(damaged) != damaged.size()) {
        fprintf(stderr, "FAIL: cannot write %s\n", qPrintable(settingsPath()));
        return 1;
    }
    file.close();
#endif

    TestStartupBadSettings test;
    StartupHooks hooks;
    const auto vault = std::make_shared<MemorySecretStore::Vault>();
    hooks.secretStoreFactory = [vault](QObject *parent) { return new MemorySecretStore(vault, parent); };
    hooks.proxyLookup = [](const QNetworkProxyQuery &) { return QList<QNetworkProxy>(); };
    return execInProgram(test, argc, argv, hooks, [&](QQmlApplicationEngine &engine) { test.engine = &engine; });
}

#include "tst_startupbadsettings.moc"
