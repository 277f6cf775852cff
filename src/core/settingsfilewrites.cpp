#include "core/settingsfilewrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace {

// The settings file is replaced through a new file beside it, never written
// in place; a folder yet to be made is not tried here.
bool folderTakesNewFile(const QString &file)
{
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        return true;
    QTemporaryFile probe(file + QLatin1String(".XXXXXX"));
    return probe.open();
}

bool opensForWriting(const QString &file)
{
    QFile handle(file);
    return !handle.exists() || handle.open(QIODevice::ReadWrite);
}

// The file alone refuses the write: a copy of it that this user owns takes
// its place. Answers whether it did.
bool replaceIfAlone(const QString &file, WriteObstacle *was = nullptr)
{
    if (opensForWriting(file) || !folderTakesNewFile(file))
        return false;
    const WriteObstacle obstacle = WriteObstacle::of(file);
    QString why;
    if (!replaceWithOwnCopy(file, &why)) {
        qWarning(
            "Settings: %s cannot be written, nor replaced by a copy: %s", qUtf8Printable(file), qUtf8Printable(why));
        return false;
    }
    qInfo("Settings: %s could not be written; a copy of it that this user owns took its place", qUtf8Printable(file));
    if (was)
        *was = obstacle;
    return true;
}

// The status of a QSettings stays at its first error, so a failed write
// shadows every later one that succeeds; a fresh object, which shares the
// changes still waiting, tries them again and tells.
bool wrote(QSettings &store)
{
    if (store.status() == QSettings::NoError)
        return true;
    QSettings probe(store.fileName(), store.format());
    probe.sync();
    return probe.status() != QSettings::AccessError;
}

} // namespace

SettingsFileWrites &SettingsFileWrites::instance()
{
    static SettingsFileWrites record;
    return record;
}

void SettingsFileWrites::sync(QSettings &store)
{
    store.sync();
    bool ok = wrote(store);
    if (!ok && replaceIfAlone(store.fileName()))
        ok = wrote(store);
    instance().record(!ok, store.fileName());
}

SettingsFileWrites::Check SettingsFileWrites::check(const QString &file)
{
    const auto refused = [&file] { return !opensForWriting(file) || !folderTakesNewFile(file); };
    Check check;
    check.refused = refused();
    if (check.refused && replaceIfAlone(file, &check.replacedObstacle)) {
        check.replaced = true;
        check.refused = refused();
    }
    record(check.refused, file);
    return check;
}

void SettingsFileWrites::record(bool failing, const QString &file)
{
    const WriteObstacle obstacle = failing ? WriteObstacle::of(file) : WriteObstacle();
    if (failing == m_failing && (!failing || (file == m_file && obstacle == m_obstacle)))
        return;
    if (failing && !m_failing)
        qWarning("Settings: %s cannot be written; changes made now will not be saved", qUtf8Printable(file));
    else if (!failing && m_failing)
        qInfo("Settings: %s takes writes again", qUtf8Printable(file));
    m_failing = failing;
    m_file = file;
    m_obstacle = obstacle;
    Q_EMIT changed();
}

QString SettingsFileWrites::notice() const
{
    if (!m_failing)
        return {};
    const QString said = m_obstacle.said();
    return tr("Changes to the settings are not being saved: %1 cannot be written. %2")
        .arg(QDir::toNativeSeparators(m_file),
            said.isEmpty() ? tr("Make sure that your user may write this file and its folder, and that the disk "
                                "is not full.")
                           : said);
}
