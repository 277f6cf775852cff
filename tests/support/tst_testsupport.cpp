/*
 * Checks that test programs keep their hands off the real user's files. One test looks at where
 * the writable locations point inside this process. The other starts this same executable again
 * with a special flag and a made-up home folder, lets it write and delete like a test without
 * precautions, and compares the folder before and after. main() picks between the two roles, so
 * the flag has to be handled before QTest sees the arguments.
 */
#include "core/jsonsettingsformat.h"
#include "tasks/taskstore.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr char CarelessFlag[] = "--as-a-careless-test";

// What an unguarded test does to the folders it is given: it clears the
// pending tasks, writes settings and drops a file in the data folder.
int runAsCarelessTest(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    configureSettingsStore();
    TaskStore::remove();
    QSettings settings;
    settings.setValue(QStringLiteral("touched"), true);
    // Writes the value out now, so that a settings file in the wrong place would be there for the
    // parent to find.
    settings.sync();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    QFile file(data + QStringLiteral("/written-by-a-test"));
    // The exit code tells the parent that the last write really took place; 3 means the file could
    // not be opened.
    return file.open(QIODevice::WriteOnly) ? 0 : 3;
}

// Every file below root with its content.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    // The folders of interest, .local and .config, are hidden, and without the Hidden filter the
    // iterator would not enter them.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    // Keyed by relative path, two snapshots are equal only if no readable file was added, removed
    // or changed. Empty folders do not count.
    return files;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTestSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWritableLocationIsInsideTheTestFolder()
    {
        configureSettingsStore();
        QVERIFY(QStandardPaths::isTestModeEnabled());
        QVERIFY(TestSupport::isIsolated());
        // The slash keeps a sibling from passing: "/tmp/home2/x" starts with "/tmp/home" but not
        // with "/tmp/home/".
        const QString home = QDir::homePath() + u'/';
        for (const auto location :
            { QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation, QStandardPaths::CacheLocation,
                QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation }) {
            const QString path = QStandardPaths::writableLocation(location);
            QVERIFY2(path.startsWith(home), qPrintable(path));
        }
        QVERIFY(TaskStore::filePath().startsWith(home));
        QVERIFY(settingsFilePath().startsWith(home));
    }

    void aTestStartedByHandLeavesTheUsersFilesAlone_data()
    {
        QTest::addColumn<bool>("xdgFolders");
        QTest::newRow("home only") << false;
        QTest::newRow("home and XDG folders") << true;
    }

    // A test program run from a shell gets the user's own HOME: the files
    // there survive it.
    void aTestStartedByHandLeavesTheUsersFilesAlone()
    {
        QFETCH(bool, xdgFolders);
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QString data = user.filePath(QStringLiteral(".local/share"));
        const QString config = user.filePath(QStringLiteral(".config"));
        QVERIFY(writeFile(data + QStringLiteral("/Orvane/Vellora/tasks/pending.json"), R"({"tasks":[]})"));
        QVERIFY(writeFile(config + QStringLiteral("/Orvane/Vellora.json"), R"({"ui":{"language":"zh_CN"}})"));
        const QMap<QString, QByteArray> before = filesBelow(user.path());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), user.path());
        // Inherited XDG variables take precedence over HOME and would lead the child away from the
        // made-up user, so they are cleared before a row sets its own.
        for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
            environment.remove(QLatin1String(name));
        if (xdgFolders) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), user.filePath(QStringLiteral(".cache")));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        // The child is this very program, so it is built with the same test support that is being
        // checked.
        child.start(QCoreApplication::applicationFilePath(), { QLatin1String(CarelessFlag) });
        QVERIFY(child.waitForFinished(60000));
        // Unchanged files prove something only if the child ran to its end, so a crash or a failed
        // write counts as a failure here.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            child.readAllStandardError().constData());
        QCOMPARE(filesBelow(user.path()), before);
    }
};

int main(int argc, char **argv)
{
    // Decided before the application object is created, since runAsCarelessTest() makes its own
    // and a process may have only one.
    if (argc > 1 && qstrcmp(argv[1], CarelessFlag) == 0)
        return runAsCarelessTest(argc, argv);
    QCoreApplication app(argc, argv);
    TestTestSupport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testsupport.moc"
