/*
 * Keeps the window layout, reading positions and a few "already seen" marks in the settings store.
 * Most setters compare with the stored value and write and sync at once when it differs. Pane
 * widths and reading positions can change many times a second, so they gather in pending maps, and
 * a single-shot timer for each map flushes it after a quiet spell. The destructor flushes whatever
 * the timers have not yet written.
 */
#include "app/layoutsettings.h"

#include "core/settingsfilewrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace {

QString paneKey(const QString &name, const char *field)
{
    // The two-argument arg() substitutes in one pass, so a "%2" inside a pane name stays as it is.
    // Example: "chat" and "width" give "panes/chat/width".
    return QStringLiteral("panes/%1/%2").arg(name, QLatin1String(field));
}

QString readingKey(const QString &paperId)
{
    return QStringLiteral("reading/") + paperId;
}

const QString ChooserFolderKey = QStringLiteral("dialogs/lastFolder");

// Expects a path that is already cleaned; only the folder is cleaned here.
bool isInside(const QString &path, const QString &folder)
{
    const QString root = QDir::cleanPath(folder);
    // The added slash keeps siblings apart: "/data/app-old" is not inside "/data/app". An empty
    // folder contains nothing.
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

} // namespace

LayoutSettings::LayoutSettings(QObject *parent)
    : QObject(parent)
{
    m_widthTimer.setSingleShot(true);
    m_widthTimer.setInterval(WidthDebounceMs);
    connect(&m_widthTimer, &QTimer::timeout, this, &LayoutSettings::flushPaneWidths);
    m_positionTimer.setSingleShot(true);
    m_positionTimer.setInterval(PositionDebounceMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &LayoutSettings::flushReadingPositions);
}

LayoutSettings::~LayoutSettings()
{
    // Pending values live only in memory, so they must reach the store before the members are
    // destroyed.
    flushPaneWidths();
    flushReadingPositions();
    SettingsFileWrites::sync(m_store);
}

QString LayoutSettings::paneOrder() const
{
    return m_store.value(QStringLiteral("layout/paneOrder"), QString()).toString();
}

void LayoutSettings::setPaneOrder(const QString &csv)
{
    writeStringIfChanged(QStringLiteral("layout/paneOrder"), csv);
}

bool LayoutSettings::wizardSeen() const
{
    return m_store.value(QStringLiteral("wizard/seen"), false).toBool();
}

QString LayoutSettings::wizardSeenVersion() const
{
    return m_store.value(QStringLiteral("wizard/seenVersion"), QString()).toString();
}

void LayoutSettings::setWizardSeenVersion(const QString &version)
{
    writeStringIfChanged(QStringLiteral("wizard/seenVersion"), version);
}

void LayoutSettings::setWizardSeen(bool seen)
{
    const QString key = QStringLiteral("wizard/seen");
    // A missing key counts as false, so setting false on a fresh store writes nothing.
    if (m_store.value(key, false).toBool() == seen)
        return;
    m_store.setValue(key, seen);
    SettingsFileWrites::sync(m_store);
}

QByteArray LayoutSettings::splitterState() const
{
    return m_store.value(QStringLiteral("layout/splitterState")).toByteArray();
}

void LayoutSettings::setSplitterState(const QByteArray &state)
{
    const QString key = QStringLiteral("layout/splitterState");
    if (m_store.value(key).toByteArray() == state)
        return;
    m_store.setValue(key, state);
    SettingsFileWrites::sync(m_store);
}

QString LayoutSettings::lastSeenVersion() const
{
    return m_store.value(QStringLiteral("changelog/lastSeenVersion"), QString()).toString();
}

void LayoutSettings::setLastSeenVersion(const QString &version)
{
    writeStringIfChanged(QStringLiteral("changelog/lastSeenVersion"), version);
}

QString LayoutSettings::readChangelog(const QString &localeCode) const
{
    QString code = localeCode.trimmed();
    if (code.isEmpty())
        code = QLocale::system().name();

    // Candidates run from most to least specific. "zh_TW" tries CHANGELOG.zh_TW.md, then
    // CHANGELOG.zh_CN.md, then CHANGELOG.md; "de_DE" tries its own file and then CHANGELOG.md.
    QStringList names;
    if (!code.isEmpty())
        names << QStringLiteral("CHANGELOG.%1.md").arg(code);
    if (code.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) && code != QLatin1String("zh_CN"))
        names << QStringLiteral("CHANGELOG.zh_CN.md");
    names << QStringLiteral("CHANGELOG.md");

    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString &name : std::as_const(names)) {
        // Both places are searched for one name before the next name is tried, so a translated
        // file beside the program wins over the general one built into the resources.
        for (const QString &path : { QStringLiteral(":/") + name, appDir + QLatin1Char('/') + name }) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly | QIODevice::Text))
                return QString::fromUtf8(file.readAll());
        }
    }
    return {};
}

bool LayoutSettings::paneVisible(const QString &name, bool defaultValue) const
{
    if (name.isEmpty())
        return defaultValue;
    return m_store.value(paneKey(name, "visible"), defaultValue).toBool();
}

void LayoutSettings::setPaneVisible(const QString &name, bool visible)
{
    if (name.isEmpty())
        return;
    const QString key = paneKey(name, "visible");
    // The contains() test matters because paneVisible() takes its default from the caller. A
    // missing key reads as false here, so without the test hiding a pane for the first time would
    // store nothing, and a caller whose default is true would still see it shown.
    if (m_store.contains(key) && m_store.value(key).toBool() == visible)
        return;
    m_store.setValue(key, visible);
    SettingsFileWrites::sync(m_store);
}

double LayoutSettings::readingPosition(const QString &paperId) const
{
    if (paperId.isEmpty())
        return 0;
    // A pending position is newer than the stored one, so it wins until the flush.
    const auto pending = m_pendingPositions.constFind(paperId);
    if (pending != m_pendingPositions.constEnd())
        return *pending;
    return m_store.value(readingKey(paperId), 0.0).toDouble();
}

void LayoutSettings::setReadingPosition(const QString &paperId, double y)
{
    if (paperId.isEmpty())
        return;
    // A later position for the same paper replaces the earlier one, and start() restarts a running
    // timer, so the write waits until PositionDebounceMs pass without a change.
    m_pendingPositions.insert(paperId, y);
    m_positionTimer.start();
}

int LayoutSettings::paneWidth(const QString &name, int defaultWidth) const
{
    if (name.isEmpty())
        return defaultWidth;
    return m_store.value(paneKey(name, "width"), defaultWidth).toInt();
}

void LayoutSettings::setPaneWidth(const QString &name, int width)
{
    // A width below 1 is dropped, which leaves the last usable width in place.
    if (name.isEmpty() || width < 1)
        return;
    m_pendingWidths.insert(name, width);
    m_widthTimer.start();
}

void LayoutSettings::flushPaneWidths()
{
    // A direct call, as from the destructor, must also cancel the timer, or it would fire again
    // with nothing to write.
    m_widthTimer.stop();
    bool written = false;
    for (auto it = m_pendingWidths.cbegin(); it != m_pendingWidths.cend(); ++it) {
        const QString key = paneKey(it.key(), "width");
        // A missing key reads as 0, which no pending width can equal since setPaneWidth() accepts
        // only 1 and up; a first width is therefore always written.
        if (m_store.value(key).toInt() == it.value())
            continue;
        m_store.setValue(key, it.value());
        written = true;
    }
    m_pendingWidths.clear();
    if (written)
        SettingsFileWrites::sync(m_store);
}

void LayoutSettings::flushReadingPositions()
{
    m_positionTimer.stop();
    for (auto it = m_pendingPositions.cbegin(); it != m_pendingPositions.cend(); ++it)
        m_store.setValue(readingKey(it.key()), it.value());
    // Cleared only after the loop has stored each value, so readingPosition() finds it in one
    // place or the other.
    m_pendingPositions.clear();
    SettingsFileWrites::sync(m_store);
}

QUrl LayoutSettings::chooserFolder(const QUrl &paperSource) const
{
    const QString remembered = m_store.value(ChooserFolderKey, QString()).toString();
    // The remembered folder may have been removed since; the choice then falls to the paper's
    // folder and finally to the home folder.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return QUrl::fromLocalFile(remembered);
    if (paperSource.isLocalFile()) {
        const QString folder = QFileInfo(paperSource.toLocalFile()).absolutePath();
        const QString own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // A paper kept in the application's own data folder does not count as a place to start
        // browsing from.
        if (QFileInfo(folder).isDir() && !isInside(QDir::cleanPath(folder), own))
            return QUrl::fromLocalFile(folder);
    }
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

void LayoutSettings::rememberChooserFolder(const QUrl &fileOrFolder)
{
    if (!fileOrFolder.isLocalFile())
        return;
    const QFileInfo chosen(fileOrFolder.toLocalFile());
    // A path that is not an existing folder is taken as a file, so even a file not yet created
    // yields its parent folder.
    const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
    if (QFileInfo(folder).isDir())
        writeStringIfChanged(ChooserFolderKey, QDir::cleanPath(folder));
}

void LayoutSettings::writeStringIfChanged(const QString &key, const QString &value)
{
    // A missing key reads as an empty string, so storing an empty value there creates no key.
    if (m_store.value(key, QString()).toString() == value)
        return;
    m_store.setValue(key, value);
    SettingsFileWrites::sync(m_store);
}
