#include "core/earlierwork.h"

#include "core/settingsfilewrites.h"

#include <QSettings>

namespace {

const QString AccountKey = QStringLiteral("paper/earlierVersionAccount");

} // namespace

QString EarlierWork::account()
{
    return QSettings().value(AccountKey).toString();
}

void EarlierWork::recordAccount(const QString &storedSession)
{
    QSettings settings;
    if (settings.contains(AccountKey))
        return;
    settings.setValue(AccountKey, storedSession);
    SettingsFileWrites::sync(settings);
}
