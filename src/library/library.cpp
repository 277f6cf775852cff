/*
 * Shows one opened folder as a tree of PDFs, finds the PDFs below its folders, and keeps which
 * files are ticked. A question about a folder is answered from m_cache; on a miss most callers
 * queue a walk, which runs in the background, one at a time, and lands in onScanFinished(). Each
 * landing raises the scan revision and signals it, so that listeners ask again. Opening or closing
 * a folder starts a new generation, which shuts out results of earlier walks, and changes seen by
 * the file model drop the cached folders they touch. Ticks are held by file path, apart from the
 * cache.
 */
#include "library/library.h"

#include "core/settingsfilewrites.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString LastFolderKey = QStringLiteral("library/lastFolder");

} // namespace

Library::Library(QObject *parent)
    : QObject(parent)
    , m_model(new QFileSystemModel(this))
    , m_cancel(std::make_shared<std::atomic_bool>(false))
{
    m_model->setNameFilters({ QStringLiteral("*.pdf") });
    // Files that do not match the filter are hidden rather than shown greyed out.
    m_model->setNameFilterDisables(false);
    m_model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);

    m_invalidateTimer.setSingleShot(true);
    m_invalidateTimer.setInterval(InvalidationMs);
    connect(&m_invalidateTimer, &QTimer::timeout, this, &Library::invalidateDirty);
    connect(&m_watcher, &QFutureWatcher<Scan>::finished, this, &Library::onScanFinished);
    connect(m_model, &QFileSystemModel::directoryLoaded, this,
        [this](const QString &path) { m_loadedDirs.insert(cleanPath(path)); });
    connect(
        m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent) { onRowsChanged(parent); });
    connect(
        m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent) { onRowsChanged(parent); });
    // The counts in m_tickedUnder come from the cached lists and go stale with them. Connected in
    // the constructor, before an outside listener can be, this runs first, so a listener that
    // calls tickState() in answer gets a fresh count.
    connect(this, &Library::scanRevisionChanged, this, [this] { m_tickedUnder.clear(); });

    const QString last = m_settings.value(LastFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        openFolder(QUrl::fromLocalFile(last));
}

Library::~Library()
{
    // A running walk holds its own share of the flag and ends on its own; the
    // watcher is not waited for.
    m_cancel->store(true);
    m_watcher.disconnect(this);
}

QAbstractItemModel *Library::model() const
{
    return m_model;
}

// Gives a folder one spelling to serve as its key in the cache: "/a/b/../c/" becomes "/a/c". The
// root "/" is kept, as the loop stops at one character.
QString Library::cleanPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

bool Library::isPdfName(const QString &path)
{
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

void Library::openFolder(const QUrl &url)
{
    QString path;
    // A URL without a scheme is taken as a plain path; one with a scheme other than a local file's
    // is refused.
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().isEmpty())
        path = url.toString();
    else
        return;
    if (path.isEmpty() || !QFileInfo(path).isDir() || path == m_currentFolder)
        return;

    // Set before the reset, which signals a new revision: listeners that ask for counts in answer
    // must already see the new folder. The scan is requested last, since the reset empties the
    // queue.
    m_currentFolder = path;
    resetScanState();
    m_model->setRootPath(path);
    m_settings.setValue(LastFolderKey, path);
    SettingsFileWrites::sync(m_settings);
    Q_EMIT currentFolderChanged();
    requestScan(cleanPath(path));
}

void Library::close()
{
    if (m_currentFolder.isEmpty())
        return;
    // With no current folder, requestScan() takes nothing more and onScanFinished() drops what
    // still arrives.
    m_currentFolder.clear();
    resetScanState();
    m_model->setRootPath(QString());
    m_settings.remove(LastFolderKey);
    SettingsFileWrites::sync(m_settings);
    Q_EMIT currentFolderChanged();
}

QModelIndex Library::rootIndex() const
{
    if (m_currentFolder.isEmpty())
        return {};
    return m_model->index(m_currentFolder, 0);
}

bool Library::isDir(const QModelIndex &index) const
{
    return m_model->isDir(index);
}

QString Library::filePath(const QModelIndex &index) const
{
    return m_model->filePath(index);
}

QUrl Library::fileUrl(const QModelIndex &index) const
{
    return QUrl::fromLocalFile(m_model->filePath(index));
}

QString Library::localFile(const QUrl &url) const
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// An invalid index stands for the opened folder itself; the result is empty when none is open.
QString Library::pathOf(const QModelIndex &index) const
{
    return cleanPath(index.isValid() ? m_model->filePath(index) : m_currentFolder);
}

// Answers -1 while a folder's count is not known, and asks for the walk that will tell. For a walk
// that stopped at a limit the count is only what was found until then; scanTruncated() tells the
// two apart.
int Library::pdfCountUnder(const QModelIndex &index)
{
    const QString path = pathOf(index);
    if (path.isEmpty())
        return 0;
    if (index.isValid() && !m_model->isDir(index))
        return isPdfName(path) ? 1 : 0;
    const auto it = m_cache.constFind(path);
    if (it != m_cache.constEnd())
        return int(it->pdfs.size());
    requestScan(path);
    return -1;
}

// What is known of an entry's PDFs without a walk: a file is itself, a folder
// is known once walked.
std::optional<QStringList> Library::knownPdfsUnder(const QModelIndex &index, const QString &path) const
{
    if (index.isValid() && !m_model->isDir(index))
        return isPdfName(path) ? QStringList { QFileInfo(path).absoluteFilePath() } : QStringList();
    const auto it = m_cache.constFind(path);
    if (it != m_cache.constEnd())
        return it->pdfs;
    return std::nullopt;
}

// An empty list means either that there are no PDFs or that the folder is not walked yet; in the
// second case scanned() follows when the walk lands.
QStringList Library::pdfsUnderCached(const QModelIndex &index)
{
    const QString path = pathOf(index);
    if (path.isEmpty())
        return {};
    if (const auto known = knownPdfsUnder(index, path))
        return *known;
    requestScan(path);
    return {};
}

QStringList Library::pdfsUnder(const QModelIndex &index)
{
    const QString path = pathOf(index);
    if (path.isEmpty())
        return {};
    if (const auto known = knownPdfsUnder(index, path))
        return *known;
    // Walks on the calling thread, with no flag to cancel it, so the caller waits for the whole
    // folder. The result goes into the cache, and a request for the same path still in the queue
    // is then passed over by startNextScan().
    Scan scan = scanFolderForPdfs(path, m_generation, nullptr);
    m_cache.insert(path, scan);
    ++m_scanRevision;
    Q_EMIT scanned(path);
    Q_EMIT scanRevisionChanged();
    return scan.pdfs;
}

// Also false for a folder that is not in the cache, so it says nothing about one not walked yet.
bool Library::scanTruncated(const QModelIndex &index) const
{
    const QString path = pathOf(index);
    if (path.isEmpty())
        return false;
    const auto it = m_cache.constFind(path);
    return it != m_cache.constEnd() && it->truncated;
}

QStringList Library::pdfsToTick(const QString &path, bool isDir)
{
    const QString clean = cleanPath(path);
    if (clean.isEmpty())
        return {};
    if (!isDir)
        return isPdfName(clean) ? QStringList { QFileInfo(clean).absoluteFilePath() } : QStringList();
    const auto it = m_cache.constFind(clean);
    if (it == m_cache.constEnd()) {
        requestScan(clean);
        return {};
    }
    // A list cut at a limit gives nothing to tick: ticking it would take part of the folder as if
    // it were the whole.
    return it->truncated ? QStringList() : it->pdfs;
}

void Library::tick(const QString &path, bool isDir, bool on)
{
    tickPaths(pdfsToTick(path, isDir), on);
}

void Library::tickPaths(const QStringList &paths, bool on)
{
    // One call only adds or only removes, so comparing sizes is enough to tell whether anything
    // changed.
    const qsizetype before = m_ticked.size();
    if (on) {
        m_ticked.reserve(before + paths.size());
        for (const QString &path : paths) {
            // A path already ticked keeps its first number and so its place in tickedPaths(). With
            // A as 0 and B as 1, ticking B and C leaves B alone and gives C 2.
            if (!m_ticked.contains(path))
                m_ticked.insert(path, m_ticks++);
        }
    } else {
        for (const QString &path : paths)
            m_ticked.remove(path);
    }
    if (m_ticked.size() == before)
        return;
    m_tickedUnder.clear();
    Q_EMIT ticksChanged();
}

void Library::clearTicks()
{
    if (m_ticked.isEmpty())
        return;
    m_ticked.clear();
    m_tickedUnder.clear();
    Q_EMIT ticksChanged();
}

// Gives a Qt::CheckState as a number. It never asks for a walk: a folder that is unknown, cut at a
// limit or without PDFs reads as unchecked. With 3 of 5 PDFs ticked a folder is partially checked.
int Library::tickState(const QString &path, bool isDir)
{
    if (m_ticked.isEmpty())
        return Qt::Unchecked;
    if (!isDir) {
        const QStringList self = pdfsToTick(path, false);
        return !self.isEmpty() && m_ticked.contains(self.constFirst()) ? Qt::Checked : Qt::Unchecked;
    }
    const QString clean = cleanPath(path);
    const auto it = m_cache.constFind(clean);
    if (it == m_cache.constEnd() || it->truncated || it->pdfs.isEmpty())
        return Qt::Unchecked;
    // The count is kept per folder, so asking again does not go over a long list; a change of
    // ticks or of the scan revision clears it.
    auto counted = m_tickedUnder.constFind(clean);
    if (counted == m_tickedUnder.constEnd()) {
        const int ticked = int(std::count_if(
            it->pdfs.cbegin(), it->pdfs.cend(), [this](const QString &pdf) { return m_ticked.contains(pdf); }));
        counted = m_tickedUnder.insert(clean, ticked);
    }
    if (*counted == 0)
        return Qt::Unchecked;
    return *counted == it->pdfs.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QStringList Library::tickedPaths() const
{
    QList<std::pair<quint64, QString>> byTime;
    byTime.reserve(m_ticked.size());
    for (auto it = m_ticked.cbegin(); it != m_ticked.cend(); ++it)
        byTime.append({ it.value(), it.key() });
    // Pairs compare by their number first, and each tick has its own, so this is the order of
    // ticking.
    std::sort(byTime.begin(), byTime.end());
    QStringList paths;
    paths.reserve(byTime.size());
    for (const auto &[when, path] : std::as_const(byTime))
        paths.append(path);
    return paths;
}

// Runs on a worker thread or on the caller's, and so works from its arguments alone. The
// generation is only passed through for onScanFinished() to compare. `cancel` may be null; it is
// looked at once per folder, so a cancelled walk still finishes listing the folder it is in.
Library::Scan Library::scanFolderForPdfs(const QString &dir, int generation, const CancelFlag &cancel)
{
    Scan result;
    result.dir = dir;
    result.generation = generation;
    QStringList stack { dir };
    QSet<QString> seen;
    int folders = 0;
    int linksSkipped = 0;
    bool full = false;

    while (!stack.isEmpty() && !full) {
        if (cancel && cancel->load()) {
            result.canceled = true;
            return result;
        }
        const QString path = stack.takeLast();
        const QString canonical = QFileInfo(path).canonicalFilePath();
        // The canonical path is empty for a folder that has gone since it was put on the stack.
        if (canonical.isEmpty())
            continue;
        if (seen.contains(canonical)) {
            qInfo().noquote()
                << QStringLiteral("library: %1 is the same folder as one already counted; skipped").arg(path);
            continue;
        }
        seen.insert(canonical);
        // The first folder past the limit is not listed, but the PDFs found before it are kept.
        // Unreadable folders count towards the limit too.
        if (++folders > MaxFoldersPerScan) {
            qWarning().noquote() << QStringLiteral("library: more than %1 folders below %2; the count stops here")
                                        .arg(MaxFoldersPerScan)
                                        .arg(dir);
            result.truncated = true;
            break;
        }
        if (!QFileInfo(path).isReadable()) {
            qWarning().noquote() << QStringLiteral("library: cannot read the folder %1; passed over").arg(path);
            continue;
        }
        QDirIterator it(path, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                // Links to folders are never followed, so a link loop cannot
                // make the walk go round.
                if (info.isSymLink() || info.isJunction())
                    ++linksSkipped;
                else
                    stack.append(info.filePath());
            } else if (info.isFile() && info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
                // Only a PDF past the limit makes the count "more than" it.
                if (result.pdfs.size() >= MaxPdfsPerScan) {
                    result.truncated = true;
                    stack.clear();
                    full = true;
                    break;
                }
                result.pdfs.append(info.filePath());
            }
        }
    }
    if (linksSkipped > 0)
        qInfo().noquote()
            << QStringLiteral("library: %1 link(s) to folders below %2 not followed").arg(linksSkipped).arg(dir);
    std::sort(result.pdfs.begin(), result.pdfs.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Only a complete walk gets an index: after a cut one, a subfolder's list could be short
    // without anything showing it.
    if (!result.truncated)
        result.folders = std::make_shared<const FolderIndex>(indexFolders(dir, result.pdfs));
    return result;
}

// Lists, for each folder below `dir`, the PDFs anywhere under it, in the order given. With `dir`
// "/a", the file "/a/b/c/x.pdf" has slashes at 6, 4 and 2: it goes under "/a/b/c" and "/a/b", and
// the loop ends at 2, the length of `dir`, which gets no entry itself.
Library::FolderIndex Library::indexFolders(const QString &dir, const QStringList &pdfs)
{
    FolderIndex index;
    for (const QString &pdf : pdfs) {
        for (qsizetype slash = pdf.lastIndexOf(QLatin1Char('/')); slash > dir.size();
             slash = pdf.lastIndexOf(QLatin1Char('/'), slash - 1))
            index[pdf.left(slash)].append(pdf);
    }
    return index;
}

void Library::requestScan(const QString &path)
{
    if (path.isEmpty() || m_currentFolder.isEmpty() || m_cache.contains(path) || m_queued.contains(path)
        || path == m_pendingDir)
        return;
    m_queue.append(path);
    m_queued.insert(path);
    // The start waits for the event loop, so requests made in one go share one start, and a
    // question such as pdfCountUnder() returns before startNextScan() can signal anything.
    if (!m_startScheduled) {
        m_startScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_startScheduled = false;
            startNextScan();
        });
    }
}

// Takes paths from the queue until one needs a real walk; those that an ancestor's walk already
// covers land at once. A set m_pendingDir means a walk is running, and onScanFinished() calls here
// again when it ends.
void Library::startNextScan()
{
    if (!m_pendingDir.isEmpty())
        return;
    QStringList landed;
    while (!m_queue.isEmpty()) {
        const QString path = m_queue.takeFirst();
        m_queued.remove(path);
        if (m_cache.contains(path))
            continue;
        Scan derived;
        if (scanFromAncestor(path, derived)) {
            m_cache.insert(path, derived);
            landed.append(path);
            continue;
        }
        m_pendingDir = path;
        // The worker gets copies, as it must not read members that this thread changes. Its share
        // of the flag stays the one of its own generation after a reset puts a new one in
        // m_cancel.
        const int generation = m_generation;
        const CancelFlag cancel = m_cancel;
        m_watcher.setFuture(
            QtConcurrent::run([path, generation, cancel] { return scanFolderForPdfs(path, generation, cancel); }));
        break;
    }
    if (landed.isEmpty())
        return;
    // Signalled after the loop, with one new revision for all that landed, so listeners that
    // request more find the queue in a settled state.
    ++m_scanRevision;
    for (const QString &path : std::as_const(landed))
        Q_EMIT scanned(path);
    Q_EMIT scanRevisionChanged();
}

// Nearest first, up to the opened folder: with "/a" open, "/a/b/c" gives "/a/b" and "/a". A parent
// equal to its child is the root of the file system and ends the climb.
QStringList Library::ancestorsOf(const QString &path) const
{
    QStringList list;
    const QString root = cleanPath(m_currentFolder);
    QString current = path;
    while (true) {
        const QString parent = cleanPath(QFileInfo(current).path());
        if (parent.isEmpty() || parent == current)
            break;
        list.append(parent);
        if (parent.size() <= root.size())
            break;
        current = parent;
    }
    return list;
}

bool Library::scanFromAncestor(const QString &path, Scan &out) const
{
    if (m_currentFolder.isEmpty())
        return false;
    for (const QString &ancestor : ancestorsOf(path)) {
        const auto it = m_cache.constFind(ancestor);
        if (it == m_cache.constEnd())
            continue;
        // The nearest cached ancestor decides; a cut walk cannot vouch for what lies below it.
        if (it->truncated || !it->folders)
            return false;
        const QStringList below = it->folders->value(path);
        // The index has no entry for a folder without PDFs, nor for one behind a link that the
        // walk did not follow, so such a folder gets a walk of its own.
        if (below.isEmpty())
            return false;
        // The ancestor's index is shared, not copied, so folders further down can be answered from
        // this entry in turn.
        out = Scan { path, below, false, false, m_generation, it->folders };
        return true;
    }
    return false;
}

void Library::onScanFinished()
{
    const QString pending = m_pendingDir;
    // Cleared before anything else, since startNextScan() returns at once while it is set.
    m_pendingDir.clear();
    const QFuture<Scan> future = m_watcher.future();
    if (future.isCanceled() || future.resultCount() == 0) {
        startNextScan();
        return;
    }
    Scan scan = future.result();
    if (scan.dir.isEmpty())
        scan.dir = pending;
    // A cancelled walk holds only part of its folder, and one of an older generation belongs to a
    // folder opened before; neither may enter the cache.
    if (!scan.canceled && scan.generation == m_generation && !m_currentFolder.isEmpty()) {
        m_cache.insert(scan.dir, scan);
        ++m_scanRevision;
        Q_EMIT scanned(scan.dir);
        Q_EMIT scanRevisionChanged();
    }
    startNextScan();
}

void Library::resetScanState()
{
    m_cancel->store(true);
    // A new flag rather than the old one set back to false, which would let the old walk run on.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    // Catches what the flag cannot: a walk that had already finished but whose result is not
    // delivered yet.
    ++m_generation;
    m_queue.clear();
    m_queued.clear();
    m_cache.clear();
    m_loadedDirs.clear();
    m_dirtyDirs.clear();
    m_invalidateTimer.stop();
    ++m_scanRevision;
    Q_EMIT scanRevisionChanged();
}

void Library::onRowsChanged(const QModelIndex &parent)
{
    if (m_currentFolder.isEmpty())
        return;
    const QString path = cleanPath(m_model->filePath(parent));
    // Rows that come before the model reports the folder as loaded belong to its first listing and
    // are no change on disk.
    if (!m_loadedDirs.contains(path))
        return;
    m_dirtyDirs.insert(path);
    // Not restarted while it runs, so a steady stream of changes cannot put the clean-up off for
    // ever.
    if (!m_invalidateTimer.isActive())
        m_invalidateTimer.start();
}

// Drops what the changed folders make stale: their own entries, those of the folders above, whose
// lists include their PDFs, and those below, which may have been removed or renamed. Nothing is
// walked here; the new revision makes listeners ask again, and the asking queues the walks.
void Library::invalidateDirty()
{
    const QSet<QString> dirty = std::exchange(m_dirtyDirs, {});
    bool removed = false;
    for (const QString &dir : dirty) {
        removed |= m_cache.remove(dir) > 0;
        for (const QString &ancestor : ancestorsOf(dir))
            removed |= m_cache.remove(ancestor) > 0;
        // The slash keeps neighbours apart: a change in "/a/b" must not drop "/a/bc".
        const QString prefix = dir + QLatin1Char('/');
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (it.key().startsWith(prefix)) {
                it = m_cache.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    if (!removed)
        return;
    ++m_scanRevision;
    Q_EMIT scanRevisionChanged();
}
