#include "testsupport.h"

#include "app/jsonsettingsformat.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace TestSupport {

QString dataDir()
{
    return QDir::cleanPath(QStringLiteral(VELLORA_TEST_DATA_DIR));
}

bool isIsolated()
{
    const QString home = qEnvironmentVariable("HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    return home.contains(QLatin1String("vellora-test.")) && config.startsWith(home.section(QLatin1Char('/'), 0, -2));
}

void resetSettingsFile()
{
    QSettings store;
    store.clear();
    store.sync();
    QFile::remove(settingsFilePath());
    QFile::remove(settingsFilePath() + QStringLiteral(".corrupt"));
}

} // namespace TestSupport
