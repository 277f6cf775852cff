#include "testsupport.h"

#include "core/jsonsettingsformat.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

// Named in the link options of the support library, so that every test
// program links this file, and with it the isolation below, whether or not it
// calls anything here.
extern "C" {
extern const int vellora_test_isolation;
const int vellora_test_isolation = 1;
}

namespace {

[[noreturn]] void refuseToRun(const char *why)
{
    std::fprintf(stderr, "Test refused to run: %s\n", why);
    std::fflush(stderr);
    std::_Exit(2);
}

// A test started by hand gets the folders the test runner would have made.
void makeOwnFolders()
{
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vellora-test.XXXXXX"));
    if (!root.isValid())
        refuseToRun("no temporary folder could be made");
    const struct
    {
        const char *variable;
        const char *folder;
    } folders[] = { { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" },
        { "XDG_CACHE_HOME", "cache" }, { "XDG_RUNTIME_DIR", "runtime" } };
    for (const auto &f : folders) {
        const QString path = root.filePath(QLatin1String(f.folder));
        if (!QDir().mkpath(path))
            refuseToRun("no temporary folder could be made");
        qputenv(f.variable, QFile::encodeName(path));
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The temporary folder of a test's own, as the test runner makes it: in test
// mode the program keeps the folder of its stand-in locks there, and must
// never take the one of the user's running program.
void takeOwnTemporaryFolder()
{
    if (QDir::tempPath().contains(QLatin1String("/vellora-test.")))
        return;
    const QString folder = QDir::cleanPath(QDir::homePath() + QStringLiteral("/../tmp"));
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 01777) != 0)
        refuseToRun("no temporary folder could be made");
    qputenv("TMPDIR", QFile::encodeName(folder));
}

void isolateTestRun()
{
    QStandardPaths::setTestModeEnabled(true);
    if (!TestSupport::isIsolated())
        makeOwnFolders();
    if (!TestSupport::isIsolated())
        refuseToRun("HOME and the XDG folders are not a temporary test folder");
    const QString home = QDir::homePath() + QLatin1Char('/');
    for (const auto location : { QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
             QStandardPaths::GenericCacheLocation, QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation,
             QStandardPaths::CacheLocation }) {
        if (!QStandardPaths::writableLocation(location).startsWith(home))
            refuseToRun("a writable location lies outside the temporary test folder");
    }
    takeOwnTemporaryFolder();
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(isolateTestRun)

namespace TestSupport {

QString dataDir()
{
    return QDir::cleanPath(QStringLiteral(VELLORA_TEST_DATA_DIR));
}

bool isIsolated()
{
    const QString home = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const qsizetype at = home.lastIndexOf(QLatin1String("/vellora-test."));
    if (at < 0)
        return false;
    // A home that a test makes in its temporary folder stands for a user's
    // own, as a test started by hand has it.
    const QString root = home.left(home.indexOf(QLatin1Char('/'), at + 1));
    if (home.startsWith(root + QLatin1String("/tmp/")))
        return false;
    return config.startsWith(home.section(QLatin1Char('/'), 0, -2));
}

void resetSettingsFile()
{
    // As a new process finds it: no file, and nothing read of one.
    QFile::remove(settingsFilePath());
    JsonSettings::forgetReads();
    {
        QSettings store;
        store.clear();
        store.sync();
    }
    QFile::remove(settingsFilePath());
    QFile::remove(settingsFilePath() + QStringLiteral(".corrupt"));
    JsonSettings::forgetReads();
}

QStringList shownRows(const QAbstractItemModel &model)
{
    const QHash<int, QByteArray> names = model.roleNames();
    QList<int> roles = names.keys();
    std::sort(roles.begin(), roles.end());
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int r : std::as_const(roles))
            cells << QString::fromUtf8(names.value(r)) + QLatin1Char('=')
                    + model.data(model.index(row, 0), r).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QByteArray bytesIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestSupport
