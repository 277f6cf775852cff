/*
 * Keeps the answer in two settings keys: the account key's presence, even with an empty value,
 * means something was noted, and the awaited key means that answer is still open.
 */
#include "core/earlierwork.h"

#include "core/settingsfilewrites.h"

#include <QSettings>

namespace {

const QString AccountKey = QStringLiteral("paper/earlierVersionAccount");
// The session stored at the first start did not name its account yet.
const QString AwaitedKey = QStringLiteral("paper/earlierVersionAccountAwaited");

void note(const QString &account, bool awaited)
{
    QSettings settings;
    settings.setValue(AccountKey, account);
    if (awaited)
        settings.setValue(AwaitedKey, true);
    else
        settings.remove(AwaitedKey);
    SettingsFileWrites::sync(settings);
}

} // namespace

QString EarlierWork::account()
{
    return QSettings().value(AccountKey).toString();
}

bool EarlierWork::awaitsAccount()
{
    return QSettings().value(AwaitedKey, false).toBool();
}

void EarlierWork::recordAccount(const QString &storedSession, bool sessionStored)
{
    const bool waiting = storedSession.isEmpty() && sessionStored;
    // With ("", true) the first start notes an empty account as awaited, and later starts with the
    // same arguments return here. A named session, or ("", false), then replaces the awaited note
    // with a final one.
    if (QSettings().contains(AccountKey) && (!awaitsAccount() || waiting))
        return;
    note(storedSession, waiting);
}

void EarlierWork::settleAccount(const QString &account)
{
    if (awaitsAccount())
        note(account, false);
}
