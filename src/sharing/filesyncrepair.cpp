// The checks of FileSyncService that every PDF of the project is in storage:
// the one the reader asks for ("Check PDFs are in the cloud") and the one
// after each sync that reached the server, which uploads what this computer
// holds of PDFs that never went up.

#include "sharing/filesyncservice.h"

#include "core/activitymarks.h"
#include "core/inbackground.h"
#include "core/paperid.h"
#include "core/settings.h"
#include "library/itemrows.h"
#include "library/librarydb.h"
#include "library/libraryreader.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// The most sync cycles that pass after a failed upload before the next try.
constexpr int MaxWaitingBackoff = 16;
// Past this many items to look at, reading them all costs no more.
constexpr qsizetype MostItemsLookedAtByName = 2000;

} // namespace

void FileSyncService::repairAttachments()
{
    if (!m_repairProject.isEmpty())
        return;
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty() || !m_db->isProjectClaimedBySession(projectId)) {
        setStatus(tr("Open a project first."));
        return;
    }
    m_repairProject = projectId;
    setBusy(true);
    // A project of hundreds of thousands of papers took seconds to read.
    m_lookStop = std::make_shared<std::atomic_bool>(false);
    auto queue = std::make_shared<std::optional<QList<RepairEntry>>>();
    auto *watcher = new QFutureWatcher<void>(this);
    QPointer<FileSyncService> self(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [self, watcher, queue] {
        watcher->deleteLater();
        if (!self)
            return;
        if (!self->stillCurrent(self->m_repairProject))
            return self->finishRepair(tr("The check was stopped because the project changed."));
        if (!*queue)
            return self->finishRepair(tr("The PDFs were not checked: the library file could not be read. Try the "
                                         "check again."));
        self->m_repairQueue = std::move(**queue);
        self->m_repairTotal = int(self->m_repairQueue.size());
        self->m_repairInStorage = self->m_repairReuploaded = self->m_repairUnavailable = self->m_repairFailed = 0;
        self->m_repairNotPaper.clear();
        if (self->m_repairQueue.isEmpty())
            return self->finishRepair(tr("No PDFs to check in this project."));
        self->repairStep();
    });
    watcher->setFuture(QtConcurrent::run(&m_lookPool, [path = m_db->filePath(), projectId, queue, stop = m_lookStop] {
        *queue = readRepair(path, projectId, *stop);
    }));
}

std::optional<QList<FileSyncService::RepairEntry>> FileSyncService::readRepair(
    const QString &filePath, const QString &projectId, const std::atomic_bool &stop)
{
    const LibraryReader reader(filePath);
    if (!reader.isOpen())
        return std::nullopt;
    QList<RepairEntry> queue;
    for (const SyncObject &o : reader.objectsOfType(projectId, QStringLiteral("attachment"))) {
        const QString sha256 = o.data.value(QStringLiteral("sha256")).toString();
        if (!sha256.isEmpty())
            queue.append({ o.id, o.data.value(QStringLiteral("itemId")).toString(), sha256, o.data });
    }
    // An item whose upload never happened has no attachment to check.
    const std::optional<Unattached> unattached = readUnattached(reader, projectId, {}, stop);
    if (!unattached)
        return std::nullopt;
    for (qsizetype i = 0; i < unattached->items.size(); ++i) {
        const SyncObject &item = unattached->items.at(i);
        queue.append({ QString(), item.id, QString(), item.data, unattached->files.at(i) });
    }
    return queue;
}

void FileSyncService::finishRepair(const QString &text)
{
    m_repairQueue.clear();
    m_repairProject.clear();
    m_repairTotal = 0;
    setBusy(false);
    setStatus(text);
}

void FileSyncService::repairStep()
{
    if (!stillCurrent(m_repairProject)) {
        finishRepair(tr("The check was stopped because the project changed."));
        return;
    }
    if (m_repairQueue.isEmpty()) {
        QString said = tr("Checked %1 PDF(s): %2 already in storage, %3 uploaded, %4 unavailable, %5 failed.")
                           .arg(m_repairTotal)
                           .arg(m_repairInStorage)
                           .arg(m_repairReuploaded)
                           .arg(m_repairUnavailable)
                           .arg(m_repairFailed);
        if (!m_repairNotPaper.isEmpty())
            said += QLatin1Char(' ')
                + tr("%n PDF(s) in storage held another file's content, not their paper's: %1. Each paper says "
                     "what became of it.",
                    nullptr, int(m_repairNotPaper.size()))
                      .arg(namesOf(m_repairNotPaper));
        finishRepair(said);
        return;
    }
    setStatus(tr("Checking PDFs… (%1 left)").arg(m_repairQueue.size()));
    const RepairEntry entry = m_repairQueue.takeFirst();
    if (entry.objectId.isEmpty())
        return repairWithoutAttachment(entry);
    QPointer<FileSyncService> self(this);
    askBlobStatus(m_repairProject, entry.sha256, [self, entry](bool ok, int, bool exists, const QString &) {
        if (!self)
            return;
        if (!self->stillCurrent(self->m_repairProject)) {
            self->repairStep();
            return;
        }
        if (!ok) {
            ++self->m_repairFailed;
            self->repairStep();
            return;
        }
        if (exists)
            return self->checkStoredContent(entry);
        SyncObject item;
        QString path;
        if (self->m_db->getObject(self->m_repairProject, entry.itemId, item))
            path = toLocalPath(item.data.value(QStringLiteral("localPath")).toString());
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            self->markUnavailable(entry);
            return;
        }
        // Only this very content may go up under the attachment's hash: a file
        // that lies at another member's path here is not it.
        self->readInBackground(path, [self, entry](const UploadRead &read) {
            if (!self)
                return;
            if (!self->stillCurrent(self->m_repairProject)) {
                self->repairStep();
                return;
            }
            if (read.sha256 != entry.sha256 || !self->m_projects->canWriteProject(self->m_repairProject)) {
                self->markUnavailable(entry);
                return;
            }
            self->uploadHashed(self->m_repairProject, entry.itemId,
                entry.data.value(QStringLiteral("paperId")).toString(), read, [self](bool uploaded, bool, int) {
                    if (!self)
                        return;
                    ++(uploaded ? self->m_repairReuploaded : self->m_repairFailed);
                    self->repairStep();
                });
        });
    });
}

void FileSyncService::checkStoredContent(const RepairEntry &entry)
{
    SyncObject item;
    m_db->getObject(m_repairProject, entry.itemId, item);
    QString paperId = entry.data.value(QStringLiteral("paperId")).toString();
    if (paperId.isEmpty())
        paperId = item.data.value(QStringLiteral("paperId")).toString();
    if (paperId.isEmpty()) {
        ++m_repairInStorage;
        return repairStep();
    }
    // The stored content is judged where this computer holds it: the blob
    // store, or a file of the paper's whose bytes are that content.
    const QString blob = blobPath(entry.sha256);
    QStringList paths;
    if (QFileInfo(blob).isFile())
        paths << blob;
    paths << fileCandidates(
        m_repairProject, { entry.itemId }, { paperId }, { item.data.value(QStringLiteral("localPath")).toString() })
                 .constFirst();
    const QString sha256 = entry.sha256;
    const qint64 byteSize = qint64(entry.data.value(QStringLiteral("byteSize")).toDouble());
    const QString title = item.data.value(QStringLiteral("title")).toString();
    QPointer<FileSyncService> self(this);
    runInBackground<QString>(
        this, [paths, sha256, byteSize, blob] { return paperIdOfContent(paths, sha256, byteSize, blob); },
        [self, entry, paperId, title](const QString &contentPaperId) {
            if (!self)
                return;
            if (!self->stillCurrent(self->m_repairProject))
                return self->repairStep();
            if (contentPaperId.isEmpty() || contentPaperId == paperId) {
                ++self->m_repairInStorage;
                return self->repairStep();
            }
            qWarning().noquote() << QStringLiteral(
                "files: the attachment of item %1 holds content of paper %2, not of %3")
                                        .arg(entry.itemId, contentPaperId, paperId);
            self->m_repairNotPaper.append(title);
            const bool canWrite = self->m_projects->canWriteProject(self->m_repairProject);
            if (canWrite
                && !self->m_sync->putObject(
                    self->m_repairProject, QStringLiteral("attachment"), entry.objectId, entry.data, true)) {
                ++self->m_repairFailed;
                return self->repairStep();
            }
            self->setFileProblem(entry.itemId,
                canWrite ? tr("The PDF in storage was another file's content, not this paper's; it was taken off the "
                              "paper.")
                         : tr("The PDF in storage is another file's content, not this paper's; an owner or editor can "
                              "take it off."));
            self->repairStep();
        });
}

QString FileSyncService::paperIdOfContent(
    const QStringList &paths, const QString &sha256, qint64 byteSize, const QString &trusted)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || (byteSize > 0 && info.size() != byteSize))
            continue;
        // The blob store's file is its hash's by name.
        if (path == trusted || sha256OfFile(path) == sha256)
            return paperIdForFile(path);
    }
    return {};
}

void FileSyncService::markUnavailable(const RepairEntry &entry)
{
    // Readers only report; the deleted attachment is written by a member who
    // may change the project.
    if (m_projects->canWriteProject(m_repairProject)
        && !m_sync->putObject(m_repairProject, QStringLiteral("attachment"), entry.objectId, entry.data, true)) {
        ++m_repairFailed;
        repairStep();
        return;
    }
    ++m_repairUnavailable;
    repairStep();
}

void FileSyncService::repairWithoutAttachment(const RepairEntry &entry)
{
    QPointer<FileSyncService> self(this);
    findPaperFile(
        entry.files, entry.data.value(QStringLiteral("paperId")).toString(), [self, entry](const QString &path) {
            if (!self)
                return;
            if (!self->stillCurrent(self->m_repairProject))
                return self->repairStep();
            // Nobody has uploaded it, and it is not on this computer either.
            if (path.isEmpty()) {
                ++self->m_repairUnavailable;
                return self->repairStep();
            }
            self->uploadOne(entry.itemId, path, [self](bool uploaded, bool, int) {
                if (!self)
                    return;
                ++(uploaded ? self->m_repairReuploaded : self->m_repairFailed);
                self->repairStep();
            });
        });
}

// ---- PDFs that did not go up ------------------------------------------------

namespace {

// A client error that the same request meets again: the file is larger than
// the server takes, the account may not write there, the request is
// malformed. Not a sign-in to renew (401), a time-out (408), too early
// (425) or too many requests (429): those pass.
bool refusedForGood(int status)
{
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 425 && status != 429;
}

} // namespace

struct FileSyncService::Look
{
    struct Paper
    {
        QString itemId;
        QString paperId;
        QString title;
        QStringList paths;
        // This computer added the paper or was pointed at its file.
        bool kept = false;
        int refusedStatus = 0;
        QString refusedUnless;
        // Found on the worker: the paper's file and its size and time; else
        // the file at the paper's place, whose bytes changed since.
        QString found;
        QString foundStamp;
        QString changed;
    };
    QString projectId;
    // The items looked at: those of these ids, or every one when none.
    QStringList onlyIds;
    // Found on the worker: the papers this computer has a file of, or
    // added itself.
    QList<Paper> papers;
    // The library file could not be read (logged), or the look was stopped.
    bool failed = false;
    // The PDFs whose upload failed in passing wait this look out.
    bool pausing = false;
    // Items whose upload ran when the look began: what they said stands.
    QSet<QString> uploading;
};

QString FileSyncService::namesOf(const QStringList &titles)
{
    constexpr qsizetype Named = 3;
    QStringList quoted;
    for (const QString &title : titles.mid(0, Named))
        quoted << QStringLiteral("“%1”").arg(title.isEmpty() ? tr("(untitled)") : title);
    QString names = quoted.join(QStringLiteral(", "));
    if (titles.size() > Named)
        names += tr(" and %n more", nullptr, int(titles.size() - Named));
    return names;
}

QString FileSyncService::refusalReason(int status)
{
    switch (status) {
    case 413:
        return tr("the file is larger than the server accepts");
    case 401:
    case 403:
    case 404:
        return tr("your account may not add files to this project");
    default:
        return tr("HTTP %1").arg(status);
    }
}

QString FileSyncService::refusedSentence(const QStringList &titles, int status)
{
    if (titles.size() == 1)
        return tr("The server refused the PDF of %1: %2. It is not sent again until the file, your role or Vellora "
                  "changes.")
            .arg(namesOf(titles), refusalReason(status));
    return tr("The server refused %n PDF(s) (%1); each paper says why. They are not sent again until the file, your "
              "role or Vellora changes.",
        nullptr, int(titles.size()))
        .arg(namesOf(titles));
}

QString FileSyncService::fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

QString FileSyncService::refusedUnless(const QString &stamp, const QString &role)
{
    return stamp + QLatin1Char('|') + role + QLatin1Char('|') + Settings::appVersion();
}

QString FileSyncService::roleIn(const QString &projectId) const
{
    for (const ProjectRecord &project : m_projects->records()) {
        if (project.id == projectId)
            return project.role;
    }
    return {};
}

void FileSyncService::setFileProblems(const QVariantMap &problems)
{
    if (m_fileProblems == problems)
        return;
    m_fileProblems = problems;
    Q_EMIT fileProblemsChanged();
}

QVariantMap FileSyncService::fileProblem(const QString &text, bool missing, const QString &changedFile)
{
    return { { QStringLiteral("text"), text }, { QStringLiteral("missing"), missing },
        { QStringLiteral("changedFile"), changedFile } };
}

QVariantMap FileSyncService::changedProblem(const QString &path)
{
    return fileProblem(tr("The PDF at %1 changed since it was added, so it was not uploaded. If it is still this "
                          "paper, upload this file as its PDF.")
                           .arg(QDir::toNativeSeparators(path)),
        false, path);
}

void FileSyncService::setFileProblem(const QString &itemId, const QString &text)
{
    QVariantMap problems = m_fileProblems;
    if (text.isEmpty())
        problems.remove(itemId);
    else
        problems.insert(itemId, fileProblem(text, false));
    setFileProblems(problems);
}

void FileSyncService::noteUploadEnd(
    const QString &projectId, const QString &itemId, const QString &localPath, bool ok, int status)
{
    if (!stillCurrent(projectId))
        return;
    if (status == ContentChanged) {
        QVariantMap problems = m_fileProblems;
        problems.insert(itemId, changedProblem(localPath));
        setFileProblems(problems);
        return;
    }
    // What the paper said before this upload is over; only a refusal for
    // good is said again.
    if (ok || !refusedForGood(status)) {
        setFileProblem(itemId, QString());
        return;
    }
    qWarning().noquote() << QStringLiteral("files: the server refused the PDF of item %1 (HTTP %2); it is not sent "
                                           "again until the file, the role or the program changes")
                                .arg(itemId)
                                .arg(status);
    if (status == 403) {
        // Refused for a role this computer may not know yet: the role kept
        // with the refusal is the one the server names next, and the rest of
        // the program learns it too.
        m_refusalsAwaitingRole.append({ projectId, itemId, localPath, status, fileStamp(localPath) });
        m_projects->refresh();
    } else {
        m_db->refusePdfFile(
            projectId, itemId, localPath, status, refusedUnless(fileStamp(localPath), roleIn(projectId)));
    }
    setFileProblem(itemId, tr("PDF refused by the server: %1.").arg(refusalReason(status)));
    SyncObject item;
    m_db->getObject(projectId, itemId, item);
    setStatus(refusedSentence({ item.data.value(QStringLiteral("title")).toString() }, status));
}

void FileSyncService::forgetRefusals(const QString &projectId)
{
    const auto files = m_db->pdfFilesOf(projectId);
    if (!files)
        return;
    for (auto it = files->cbegin(); it != files->cend(); ++it) {
        if (it->refusedStatus == 0)
            continue;
        qInfo().noquote()
            << QStringLiteral("files: the role changed; the PDF of item %1 may be sent again").arg(it.key());
        m_db->keepPdfFile(projectId, it.key(), it->path);
    }
}

void FileSyncService::recordRoleRefusals()
{
    for (const RoleRefusal &refusal : std::exchange(m_refusalsAwaitingRole, {})) {
        const QString role = roleIn(refusal.projectId);
        qInfo().noquote() << QStringLiteral("files: the refusal of the PDF of item %1 stands while the role is \"%2\"")
                                 .arg(refusal.itemId, role);
        m_db->refusePdfFile(
            refusal.projectId, refusal.itemId, refusal.path, refusal.status, refusedUnless(refusal.fileStamp, role));
    }
}

bool FileSyncService::isPaperPlace(const QString &projectId, const SyncObject &item, const QString &path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QStringList places
        = fileCandidates(projectId, { item.id }, { item.data.value(QStringLiteral("paperId")).toString() },
            { item.data.value(QStringLiteral("localPath")).toString() })
              .constFirst();
    for (const QString &place : places) {
        if (place == path || (!canonical.isEmpty() && QFileInfo(place).canonicalFilePath() == canonical))
            return true;
    }
    return false;
}

void FileSyncService::locatePdf(const QString &itemId, const QString &fileUrl)
{
    const QString projectId = m_projects->currentId();
    const QString path = toLocalPath(fileUrl);
    SyncObject item;
    if (projectId.isEmpty() || path.isEmpty() || !m_db->getObject(projectId, itemId, item) || item.deleted)
        return;
    if (!m_projects->canWriteProject(projectId)) {
        setStatus(tr("You can only read this project; the PDF was not uploaded."));
        return;
    }
    const QString paperId = item.data.value(QStringLiteral("paperId")).toString();
    const QString title = item.data.value(QStringLiteral("title")).toString();
    // The file at the paper's own place is hers to take as its PDF even when
    // its bytes changed since it was added (an annotation saved into it).
    const bool atItsPlace = isPaperPlace(projectId, item, path);
    QPointer<FileSyncService> self(this);
    runInBackground<QString>(
        this, [path] { return paperIdForFile(path); },
        [self, projectId, itemId, path, paperId, title, atItsPlace](const QString &found) {
            if (!self || !self->stillCurrent(projectId))
                return;
            if (paperId.isEmpty() || found.isEmpty() || (found != paperId && !atItsPlace)) {
                self->setStatus(tr("%1 is not the PDF of %2; nothing was changed.")
                                    .arg(QFileInfo(path).fileName(), namesOf({ title })));
                return;
            }
            self->m_db->keepPdfFile(projectId, itemId, QUrl::fromLocalFile(path).toString());
            self->setFileProblem(itemId, QString());
            self->uploadPaperAs(itemId, path, found);
        });
}

void FileSyncService::onCycleEnded(const QString &projectId, bool reached)
{
    // Looked for after each sync that reaches the server: a PDF added in an
    // earlier run may not have gone up, a file said gone may be back, and
    // another computer may have given a paper its PDF.
    if (!reached || !stillCurrent(projectId) || !m_repairProject.isEmpty())
        return;
    // A pull that goes on at once brings more items: they are looked at
    // once it has brought them all. Each cycle of a long pull writes more
    // items than the change log keeps, and a look after each read the whole
    // project again.
    if (m_sync->isPullGoingOn())
        return;
    // What this sync may have changed is looked at once the look under way
    // has ended.
    if (!m_waitingProject.isEmpty()) {
        m_lookAgainIn = projectId;
        return;
    }
    if (!m_db->isProjectClaimedBySession(projectId))
        return;
    ScopedMark mark("starting the look at a project's PDFs");
    const QString role = m_projects->currentRole();
    const quint64 changeMark = m_db->itemChangeMark();
    std::optional<QStringList> changed;
    if (m_lookedIn == projectId && m_lookedRole == role && !m_uploadsWait)
        changed = m_db->itemChangesSince(m_lookedMark);
    auto look = std::make_shared<Look>();
    look->projectId = projectId;
    if (changed) {
        QSet<QString> ids(changed->cbegin(), changed->cend());
        for (auto it = m_fileProblems.cbegin(); it != m_fileProblems.cend(); ++it)
            ids.insert(it.key());
        ids.unite(m_uploadFailed);
        if (ids.isEmpty()) {
            m_lookedMark = changeMark;
            return;
        }
        if (ids.size() <= MostItemsLookedAtByName)
            look->onlyIds = QStringList(ids.cbegin(), ids.cend());
    }
    m_uploadsWait = false;
    m_lookedIn = projectId;
    m_lookedRole = role;
    m_lookedMark = changeMark;
    // After a failure that passes, the next syncs (one, then two, four…) go
    // by before the PDFs that failed are sent again; the others go on.
    if (m_waitingPause > 0) {
        --m_waitingPause;
        look->pausing = !m_uploadFailed.isEmpty();
        if (look->pausing)
            qInfo("files: the PDFs that did not go up wait this sync out after a failure (%d more to wait)",
                m_waitingPause);
    }
    look->uploading = m_uploading;
    m_waitingProject = projectId;
    m_lookStop = std::make_shared<std::atomic_bool>(false);
    auto *watcher = new QFutureWatcher<void>(this);
    QPointer<FileSyncService> self(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [self, watcher, look] {
        watcher->deleteLater();
        if (!self)
            return;
        // Every item is read again at the next look.
        if (look->failed)
            self->m_lookedIn.clear();
        if (look->failed || !self->stillCurrent(look->projectId))
            return self->endLook();
        ScopedMark mark("taking in the look at a project's PDFs");
        self->lookedAt(*look);
    });
    // The project's items are read, and each file is asked of the disk, off
    // the window's thread: a project of hundreds of thousands of papers
    // took seconds.
    watcher->setFuture(QtConcurrent::run(
        &m_lookPool, [path = m_db->filePath(), look, stop = m_lookStop] { readLook(path, *look, *stop); }));
}

void FileSyncService::readLook(const QString &filePath, Look &look, const std::atomic_bool &stop)
{
    const LibraryReader reader(filePath);
    const std::optional<Unattached> unattached = readUnattached(reader, look.projectId, look.onlyIds, stop);
    if (!unattached) {
        look.failed = true;
        return;
    }
    for (qsizetype i = 0; i < unattached->items.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            look.failed = true;
            return;
        }
        const SyncObject &item = unattached->items.at(i);
        const QString paperId = item.data.value(QStringLiteral("paperId")).toString();
        // Only a file that is the item's paper goes up under it.
        if (look.uploading.contains(item.id) || paperId.isEmpty())
            continue;
        Look::Paper paper;
        paper.found = paperFileAmong(unattached->files.at(i), paperId);
        const auto record = unattached->kept.constFind(item.id);
        // The papers of other computers are theirs to send.
        if (paper.found.isEmpty() && record == unattached->kept.cend())
            continue;
        paper.itemId = item.id;
        paper.paperId = paperId;
        paper.title = item.data.value(QStringLiteral("title")).toString();
        paper.paths = unattached->files.at(i);
        paper.foundStamp = paper.found.isEmpty() ? QString() : fileStamp(paper.found);
        if (record != unattached->kept.cend()) {
            paper.kept = true;
            paper.refusedStatus = record->refusedStatus;
            paper.refusedUnless = record->refusedUnless;
        }
        if (paper.found.isEmpty() && paper.kept && QFileInfo(paper.paths.value(0)).isFile())
            paper.changed = paper.paths.constFirst();
        look.papers.append(paper);
    }
}

std::optional<FileSyncService::Unattached> FileSyncService::readUnattached(
    const LibraryReader &reader, const QString &projectId, const QStringList &onlyIds, const std::atomic_bool &stop)
{
    std::optional<OrderedItems> items = reader.itemsWithoutAttachment(projectId, onlyIds, &stop);
    std::optional<QHash<QString, LocalPdfFiles::File>> kept = reader.pdfFilesOf(projectId);
    if (!items || !kept)
        return std::nullopt;
    QStringList ids;
    QStringList papers;
    QStringList stored;
    for (const SyncObject &item : std::as_const(items->objects)) {
        ids.append(item.id);
        papers.append(item.data.value(QStringLiteral("paperId")).toString());
        stored.append(item.data.value(QStringLiteral("localPath")).toString());
    }
    QStringList named = papers;
    named.removeAll(QString());
    named.removeDuplicates();
    const std::optional<QHash<QString, QStringList>> files = reader.filesOfPapers(projectId, named, &stop);
    if (!files)
        return std::nullopt;
    Unattached unattached { std::move(items->objects), candidatesFrom(ids, papers, stored, *files, *kept),
        std::move(*kept) };
    for (qsizetype i = 0; i < papers.size(); ++i) {
        // Without a paper id no file can be told to be its PDF.
        if (papers.at(i).isEmpty())
            unattached.files[i].clear();
    }
    return unattached;
}

void FileSyncService::lookedAt(const Look &look)
{
    const bool canWrite = m_projects->canWriteProject(look.projectId);
    // What the papers not looked at say stands, and so does what those
    // being uploaded say.
    QVariantMap problems;
    if (!look.onlyIds.isEmpty()) {
        problems = m_fileProblems;
        for (const QString &id : look.onlyIds)
            problems.remove(id);
    }
    for (const QString &id : look.uploading) {
        if (m_fileProblems.contains(id))
            problems.insert(id, m_fileProblems.value(id));
    }
    m_gone.clear();
    m_refused.clear();
    m_onlyHere.clear();
    m_changed.clear();
    QList<WaitingUpload> uploads;
    for (const Look::Paper &paper : look.papers) {
        if (paper.found.isEmpty()) {
            if (!paper.changed.isEmpty()) {
                // Changed in place, not gone: she says whether it is still the paper.
                m_changed.append(paper.title);
                problems.insert(paper.itemId, changedProblem(paper.changed));
            } else if (paper.kept) {
                m_gone.append(paper.title);
                problems.insert(
                    paper.itemId, fileProblem(tr("PDF not uploaded: its file is no longer where it was added."), true));
            }
            continue;
        }
        if (!canWrite) {
            m_onlyHere.append(paper.title);
            problems.insert(paper.itemId,
                fileProblem(
                    tr("Only this computer holds this PDF: you can only read this project, so it was not uploaded."),
                    false));
            continue;
        }
        if (paper.refusedStatus != 0
            && paper.refusedUnless == refusedUnless(paper.foundStamp, roleIn(look.projectId))) {
            m_refused.append(paper.title);
            m_refusedStatus = paper.refusedStatus;
            problems.insert(paper.itemId,
                fileProblem(tr("PDF refused by the server: %1.").arg(refusalReason(paper.refusedStatus)), false));
            continue;
        }
        if (look.pausing && m_uploadFailed.contains(paper.itemId))
            continue;
        uploads.append({ paper.itemId, paper.found, paper.title });
    }
    setFileProblems(problems);
    m_waiting = uploads;
    m_waitingDone = m_waitingFailed = 0;
    m_waitingServerFailed = false;
    m_waitingFailure.clear();
    if (m_waiting.isEmpty()) {
        sayLook(waitingReport());
        return endLook();
    }
    setBusy(true);
    sayLook(tr("Uploading %n PDF(s) that did not go up when they were added…", nullptr, int(m_waiting.size())));
    uploadNextWaiting();
}

void FileSyncService::sayLook(const QString &text)
{
    if (text.isEmpty()) {
        if (m_status == m_lookSaid)
            setStatus(QString());
    } else {
        setStatus(text);
    }
    m_lookSaid = text;
}

QString FileSyncService::waitingReport() const
{
    QStringList said;
    if (m_waitingDone > 0)
        said << tr("Uploaded %n PDF(s) that had not gone up when they were added.", nullptr, m_waitingDone);
    if (m_waitingFailed > 0)
        said << tr("%n PDF(s) could not be uploaded yet: %1. They are tried again after a later sync.", nullptr,
            m_waitingFailed)
                    .arg(m_waitingFailure);
    if (!m_refused.isEmpty())
        said << refusedSentence(m_refused, m_refusedStatus);
    if (!m_gone.isEmpty())
        said << tr("%n PDF(s) did not go up because the file is no longer where it was added: %1. Choose “Locate "
                   "the PDF…” on the paper, or add the file again.",
            nullptr, int(m_gone.size()))
                    .arg(namesOf(m_gone));
    if (!m_changed.isEmpty())
        said << tr("%n PDF(s) did not go up because the file changed since it was added: %1. If it is still the "
                   "same paper, choose “Upload this file” on the paper.",
            nullptr, int(m_changed.size()))
                    .arg(namesOf(m_changed));
    if (!m_onlyHere.isEmpty())
        said << tr("Only this computer holds the PDF of %n paper(s): %1. You can only read this project, so they "
                   "were not uploaded; an owner or editor can add them.",
            nullptr, int(m_onlyHere.size()))
                    .arg(namesOf(m_onlyHere));
    return said.join(QLatin1Char(' '));
}

void FileSyncService::uploadNextWaiting()
{
    if (!stillCurrent(m_waitingProject))
        return stopWaitingUploads(QString());
    // An upload of it that started meanwhile (the library pane's, an
    // import's) goes on by itself.
    while (!m_waiting.isEmpty() && m_uploading.contains(m_waiting.first().itemId))
        m_waiting.removeFirst();
    if (m_waiting.isEmpty()) {
        // A server that answered with a failure is given time; one that did
        // not answer is back once a sync reaches it.
        if (m_waitingServerFailed) {
            m_waitingBackoff = qBound(1, m_waitingBackoff * 2, MaxWaitingBackoff);
            m_waitingPause = m_waitingBackoff;
        } else {
            m_waitingBackoff = m_waitingPause = 0;
        }
        return stopWaitingUploads(waitingReport());
    }
    const WaitingUpload next = m_waiting.takeFirst();
    QPointer<FileSyncService> self(this);
    // Each file goes on its own: one that fails holds back none of the others.
    uploadOne(next.itemId, next.path, [self, next](bool ok, bool, int status) {
        if (!self)
            return;
        if (!self->stillCurrent(self->m_waitingProject))
            return self->stopWaitingUploads(QString());
        if (ok) {
            self->m_uploadFailed.remove(next.itemId);
            ++self->m_waitingDone;
        } else if (status == ContentChanged) {
            self->m_uploadFailed.remove(next.itemId);
            self->m_changed.append(next.title);
        } else if (refusedForGood(status)) {
            self->m_uploadFailed.remove(next.itemId);
            self->m_refused.append(next.title);
            self->m_refusedStatus = status;
        } else {
            self->m_uploadFailed.insert(next.itemId);
            ++self->m_waitingFailed;
            self->m_waitingServerFailed = self->m_waitingServerFailed || status > 0;
            self->m_waitingFailure = self->m_status;
            qWarning().noquote()
                << QStringLiteral("files: the PDF of item %1 did not go up again: %2").arg(next.itemId, self->m_status);
        }
        self->uploadNextWaiting();
    });
}

void FileSyncService::stopWaitingUploads(const QString &text)
{
    m_waiting.clear();
    setBusy(false);
    if (!text.isEmpty())
        sayLook(text);
    endLook();
}

void FileSyncService::endLook()
{
    m_waitingProject.clear();
    if (const QString again = std::exchange(m_lookAgainIn, QString()); !again.isEmpty())
        QTimer::singleShot(0, this, [this, again] { onCycleEnded(again, true); });
}
