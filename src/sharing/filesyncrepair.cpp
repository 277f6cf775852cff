// The checks of FileSyncService that every PDF of the project is in storage:
// the one the reader asks for ("Check PDFs are in the cloud") and the one
// after each sync that reached the server, which uploads what this computer
// holds of PDFs that never went up.

#include "sharing/filesyncservice.h"

#include "library/itemrows.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The most sync cycles that pass after a failed upload before the next try.
constexpr int MaxWaitingBackoff = 16;

} // namespace

void FileSyncService::repairAttachments()
{
    if (!m_repairProject.isEmpty())
        return;
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty()) {
        setStatus(tr("Open a project first."));
        return;
    }
    m_repairQueue.clear();
    const QList<SyncObject> attachments = m_db->objectsOfType(projectId, QStringLiteral("attachment"), false);
    for (const SyncObject &o : attachments) {
        const QString sha256 = o.data.value(QStringLiteral("sha256")).toString();
        if (!sha256.isEmpty())
            m_repairQueue.append({ o.id, o.data.value(QStringLiteral("itemId")).toString(), sha256, o.data });
    }
    // An item whose upload never happened has no attachment to check.
    if (const std::optional<OrderedItems> items = m_db->itemsWithoutAttachment(projectId)) {
        QStringList papers;
        QStringList stored;
        for (const SyncObject &item : items->objects) {
            papers.append(item.data.value(QStringLiteral("paperId")).toString());
            stored.append(item.data.value(QStringLiteral("localPath")).toString());
        }
        const QList<QStringList> files = fileCandidates(projectId, papers, stored);
        for (qsizetype i = 0; i < items->objects.size(); ++i) {
            const SyncObject &item = items->objects.at(i);
            m_repairQueue.append(
                { QString(), item.id, QString(), item.data, papers.at(i).isEmpty() ? QStringList() : files.at(i) });
        }
    }
    m_repairTotal = int(m_repairQueue.size());
    m_repairInStorage = m_repairReuploaded = m_repairUnavailable = m_repairFailed = 0;
    if (m_repairQueue.isEmpty()) {
        setStatus(tr("No PDFs to check in this project."));
        return;
    }
    m_repairProject = projectId;
    setBusy(true);
    repairStep();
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
        finishRepair(tr("Checked %1 PDF(s): %2 already in storage, %3 uploaded, %4 unavailable, %5 failed.")
                         .arg(m_repairTotal)
                         .arg(m_repairInStorage)
                         .arg(m_repairReuploaded)
                         .arg(m_repairUnavailable)
                         .arg(m_repairFailed));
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
        if (exists) {
            ++self->m_repairInStorage;
            self->repairStep();
            return;
        }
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
        self->hashInBackground(path, [self, entry, path](const QString &sha256) {
            if (!self)
                return;
            if (!self->stillCurrent(self->m_repairProject)) {
                self->repairStep();
                return;
            }
            if (sha256 != entry.sha256 || !self->m_projects->canWriteProject(self->m_repairProject)) {
                self->markUnavailable(entry);
                return;
            }
            self->uploadHashed(self->m_repairProject, entry.itemId, path, entry.sha256, [self](bool uploaded, bool) {
                if (!self)
                    return;
                ++(uploaded ? self->m_repairReuploaded : self->m_repairFailed);
                self->repairStep();
            });
        });
    });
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
            self->uploadOne(entry.itemId, path, [self](bool uploaded, bool) {
                if (!self)
                    return;
                ++(uploaded ? self->m_repairReuploaded : self->m_repairFailed);
                self->repairStep();
            });
        });
}

// ---- PDFs that did not go up ------------------------------------------------

void FileSyncService::onCycleEnded(const QString &projectId, bool reached)
{
    // Looked for at the first sync of a project that reaches the server (a
    // PDF added in an earlier run may not have gone up), and after an upload
    // that failed.
    if (!reached || !stillCurrent(projectId) || !m_projects->canWriteProject(projectId) || !m_waitingProject.isEmpty()
        || !m_repairProject.isEmpty() || (m_allUpIn == projectId && !m_uploadsWait))
        return;
    if (m_waitingPause > 0) {
        --m_waitingPause;
        qInfo(
            "files: the PDFs that did not go up wait this sync out after a refusal (%d more to wait)", m_waitingPause);
        return;
    }
    const std::optional<OrderedItems> items = m_db->itemsWithoutAttachment(projectId);
    if (!items)
        return;
    m_uploadsWait = false;
    struct Candidate
    {
        QString itemId;
        QString paperId;
        QStringList paths;
    };
    QList<Candidate> candidates;
    QStringList stored;
    for (const SyncObject &item : items->objects) {
        const QString paperId = item.data.value(QStringLiteral("paperId")).toString();
        // Only a file that is the item's paper goes up under it.
        if (paperId.isEmpty() || m_uploading.contains(item.id))
            continue;
        candidates.append({ item.id, paperId, {} });
        stored.append(item.data.value(QStringLiteral("localPath")).toString());
    }
    QStringList papers;
    for (const Candidate &c : std::as_const(candidates))
        papers.append(c.paperId);
    const QList<QStringList> files = fileCandidates(projectId, papers, stored);
    for (qsizetype i = 0; i < candidates.size(); ++i)
        candidates[i].paths = files.at(i);
    // Those that failed before wait behind the others: one the server will
    // never take does not hold the rest back.
    std::stable_partition(candidates.begin(), candidates.end(),
        [this](const Candidate &c) { return !m_uploadFailed.contains(c.itemId); });
    m_waitingProject = projectId;
    using Found = QList<WaitingUpload>;
    auto *watcher = new QFutureWatcher<Found>(this);
    QPointer<FileSyncService> self(this);
    connect(watcher, &QFutureWatcher<Found>::finished, this, [self, watcher, projectId] {
        watcher->deleteLater();
        if (!self)
            return;
        const Found found = watcher->future().resultCount() > 0 ? watcher->future().result() : Found();
        if (!self->stillCurrent(projectId)) {
            self->m_waitingProject.clear();
            return;
        }
        if (found.isEmpty()) {
            self->m_allUpIn = projectId;
            self->m_waitingProject.clear();
            return;
        }
        self->m_waiting = found;
        self->m_waitingDone = 0;
        self->setBusy(true);
        self->setStatus(tr("Uploading %n PDF(s) that did not go up when they were added…", nullptr, int(found.size())));
        self->uploadNextWaiting();
    });
    // Whether each file is on this computer is asked of the disk off the
    // window's thread.
    watcher->setFuture(QtConcurrent::run([candidates] {
        Found found;
        for (const Candidate &c : candidates) {
            const QString path = paperFileAmong(c.paths, c.paperId);
            if (!path.isEmpty())
                found.append({ c.itemId, path });
        }
        return found;
    }));
}

void FileSyncService::uploadNextWaiting()
{
    if (!stillCurrent(m_waitingProject))
        return stopWaitingUploads(QString(), false);
    // An upload of it that started meanwhile (the library pane's, an
    // import's) goes on by itself.
    while (!m_waiting.isEmpty() && m_uploading.contains(m_waiting.first().itemId))
        m_waiting.removeFirst();
    if (m_waiting.isEmpty()) {
        m_waitingBackoff = 0;
        m_allUpIn = m_waitingProject;
        return stopWaitingUploads(m_waitingDone == 0
                ? QString()
                : tr("Uploaded %n PDF(s) that had not gone up when they were added.", nullptr, m_waitingDone),
            false);
    }
    const WaitingUpload next = m_waiting.first();
    QPointer<FileSyncService> self(this);
    uploadOne(next.itemId, next.path, [self, next](bool ok, bool) {
        if (!self)
            return;
        if (!self->stillCurrent(self->m_waitingProject))
            return self->stopWaitingUploads(QString(), false);
        if (!ok) {
            self->m_uploadFailed.insert(next.itemId);
            qWarning().noquote()
                << QStringLiteral("files: the PDF of item %1 did not go up again: %2").arg(next.itemId, self->m_status);
            return self->stopWaitingUploads(
                tr("%n PDF(s) could not be uploaded yet: %1. They are tried again after a later sync.", nullptr,
                    int(self->m_waiting.size()))
                    .arg(self->m_status),
                true);
        }
        self->m_uploadFailed.remove(next.itemId);
        self->m_waiting.removeFirst();
        ++self->m_waitingDone;
        self->uploadNextWaiting();
    });
}

void FileSyncService::stopWaitingUploads(const QString &text, bool failed)
{
    m_waiting.clear();
    m_waitingProject.clear();
    if (failed) {
        m_waitingBackoff = qBound(1, m_waitingBackoff * 2, MaxWaitingBackoff);
        m_waitingPause = m_waitingBackoff;
    }
    setBusy(false);
    if (!text.isEmpty())
        setStatus(text);
}
