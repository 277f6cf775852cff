/*
 * Takes a list of local files through a chain of asynchronous steps, one file at a time. step()
 * takes the next path and has it read on the thread pool, onFacts() rejects what is unreadable or
 * no PDF, addFile() makes or finds the library item and starts the upload, and onPaperUploaded()
 * counts the file when its upload is answered. countFile() posts the next step, so a file that is
 * neither counted nor ends the run would stall the chain. The run's state is touched only on this
 * object's thread; the pool gets copies of paths.
 */
#include "sharing/importservice.h"

#include "core/paperid.h"
#include "library/librarymodel.h"
#include "library/metadataservice.h"
#include "library/projectcontroller.h"
#include "sharing/filesyncservice.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

ImportService::ImportService(LibraryModel *library, FileSyncService *files, MetadataService *metadata,
    ProjectController *projects, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_files(files)
    , m_metadata(metadata)
    , m_projects(projects)
{
    connect(m_files, &FileSyncService::paperUploaded, this, &ImportService::onPaperUploaded);
}

void ImportService::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

bool ImportService::looksLikePdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(1024).contains("%PDF-");
}

QString ImportService::headText(const QString &path, int maxChars)
{
    QPdfDocument document;
    // An empty result is no failure of the import: addFile() then makes the item without a
    // look-up.
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    QString text = document.getAllText(0).text();
    // With maxChars 6000, a first page of 1500 characters brings in the second page, while one of
    // 7000 is cut to 6000 and the second is not read.
    if (text.size() < maxChars && document.pageCount() > 1)
        text += QLatin1Char('\n') + document.getAllText(1).text();
    return text.left(maxChars);
}

void ImportService::importFiles(const QStringList &paths)
{
    // A call during a run is dropped, not queued behind it.
    if (m_busy)
        return;
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty()) {
        setStatus(tr("Pick a project first."));
        return;
    }
    if (!m_projects->canWrite()) {
        setStatus(tr("You can only read this project; papers cannot be added to it."));
        return;
    }
    m_queue.clear();
    for (const QString &element : paths) {
        // File URLs are percent-encoded and must be turned into paths; plain paths pass unchanged.
        // An entry that yields no path is left out of the total.
        const QString path = element.startsWith(QLatin1String("file:")) ? QUrl(element).toLocalFile() : element;
        if (!path.isEmpty())
            m_queue.append(path);
    }
    if (m_queue.isEmpty())
        return;
    m_projectId = projectId;
    // A new number makes inBackground() drop results still on their way from an earlier, cancelled
    // run.
    ++m_run;
    m_busy = true;
    m_cancelled = false;
    m_total = int(m_queue.size());
    m_done = m_added = m_skipped = m_failed = m_notUploaded = 0;
    m_stopped.clear();
    m_awaitedItemId.clear();
    m_problems.clear();
    Q_EMIT progressChanged();
    step();
}

void ImportService::postStep()
{
    // Going through the event loop lets cancel() and repaints in between files, and keeps the call
    // stack from growing with the queue.
    QTimer::singleShot(0, this, &ImportService::step);
}

void ImportService::countFile(int &counter, const QString &problem)
{
    // The counter is m_added, m_skipped or m_failed, so m_done stays the sum of the three: 3
    // added, 1 skipped and 1 failed make 5 done.
    ++counter;
    ++m_done;
    if (!problem.isEmpty())
        m_problems.append(problem);
    Q_EMIT progressChanged();
    postStep();
}

template<typename T> void ImportService::inBackground(std::function<T()> work, std::function<void(const T &)> then)
{
    auto *watcher = new QFutureWatcher<T>(this);
    const int run = m_run;
    // Connected before setFuture(), or work that ends quickly could finish unheard.
    connect(watcher, &QFutureWatcher<T>::finished, this, [this, watcher, run, then] {
        watcher->deleteLater();
        // result() needs a result to be there, which a cancelled future lacks.
        if (m_busy && run == m_run && watcher->future().resultCount() > 0)
            then(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

bool ImportService::projectStillCurrent()
{
    // Asked at the start of a step and again in addFile(), because the project can change while
    // the pool reads the file.
    if (m_projects->currentId() == m_projectId)
        return true;
    // Nothing of this run may land in the project that is current now.
    m_queue.clear();
    // Set before finish(), which builds its report from it.
    m_stopped
        = m_projects->isSignedIn() ? tr("Import stopped: the project changed.") : tr("Import stopped: you signed out.");
    finish();
    return false;
}

void ImportService::step()
{
    if (!m_busy)
        return;
    if (m_cancelled || m_queue.isEmpty()) {
        finish();
        return;
    }
    if (!projectStillCurrent())
        return;
    const QString path = m_queue.takeFirst();
    setStatus(tr("Adding %1 (%2/%3)…").arg(QFileInfo(path).fileName()).arg(m_done + 1).arg(m_total));
    inBackground<FileFacts>(
        [path] {
            return FileFacts { paperIdForFile(path), looksLikePdf(path) };
        },
        [this, path](const FileFacts &facts) { onFacts(path, facts); });
}

void ImportService::onFacts(const QString &path, const FileFacts &facts)
{
    const QString name = QFileInfo(path).fileName();
    // Checked before isPdf, which is also false for a file that cannot be opened and would give
    // the wrong reason.
    if (facts.paperId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("import: cannot read %1").arg(path);
        countFile(m_failed, tr("%1: the file could not be read.").arg(name));
        return;
    }
    if (!facts.isPdf) {
        qWarning().noquote() << QStringLiteral("import: %1 is not a PDF file").arg(path);
        countFile(m_failed, tr("%1: this is not a PDF file.").arg(name));
        return;
    }
    // Already in the library: its fields are its readers', not the first
    // page's, but it may lack its PDF, which this file then gives it.
    if (!m_library->findByPaperId(facts.paperId).isEmpty()) {
        addFile(path, facts.paperId, QString());
        return;
    }
    const QString paperId = facts.paperId;
    inBackground<QString>([path] { return headText(path); },
        [this, path, paperId](const QString &head) { addFile(path, paperId, head); });
}

void ImportService::addFile(const QString &path, const QString &paperId, const QString &head)
{
    if (!projectStillCurrent())
        return;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString localPath = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    LibraryModel::Added added = LibraryModel::Added::None;
    const QString itemId = m_library->addPaper(name, paperId, localPath, &added);
    // Found in the library only now (its row was not listed yet): its
    // fields are its readers', not the first page's.
    if (added == LibraryModel::Added::Found) {
        countFile(m_skipped, tr("%1: already in the library.").arg(name));
        return;
    }
    // A refusal ends the whole run. It is counted by hand because countFile() would post another
    // step. Refused at the third of five files, the run reports two as not imported.
    if (itemId.isEmpty()) {
        ++m_failed;
        ++m_done;
        m_problems.append(tr("%1: the library refused the new paper.").arg(name));
        Q_EMIT progressChanged();
        finish();
        return;
    }
    m_awaitedMade = added == LibraryModel::Added::Made;
    if (m_awaitedMade && !head.isEmpty())
        m_metadata->autoFillFromText(itemId, head);
    // Must be set before the upload starts: onPaperUploaded() ignores an id that is not awaited,
    // even one answered during the call. No step is posted here; the answer moves the run on.
    m_awaitedItemId = itemId;
    m_awaitedName = name;
    m_files->uploadPaper(itemId, localPath);
}

void ImportService::onPaperUploaded(const QString &itemId, bool ok)
{
    // The signal may tell of an upload that is not this run's. The empty check matters because the
    // awaited id is itself empty while nothing is awaited.
    if (!m_busy || itemId.isEmpty() || itemId != m_awaitedItemId)
        return;
    m_awaitedItemId.clear();
    // The paper is in the library either way; a PDF that did not go up is
    // uploaded after a later sync that reaches the server, unless the
    // server refused it for good, which its paper says.
    const QString refusal
        = ok ? QString() : m_files->fileProblems().value(itemId).toMap().value(QStringLiteral("text")).toString();
    if (!ok) {
        // A refusal gets its own line in the problems instead, so m_notUploaded counts only PDFs
        // that may still go up.
        if (refusal.isEmpty())
            ++m_notUploaded;
        qWarning().noquote()
            << QStringLiteral("import: the PDF of %1 was not uploaded: %2").arg(m_awaitedName, m_files->status());
    }
    QString problem = refusal.isEmpty() ? QString() : tr("%1: %2").arg(m_awaitedName, refusal);
    if (m_awaitedMade) {
        countFile(m_added, problem);
        return;
    }
    // A paper that only lacked its PDF counts as skipped, and a refusal takes the place of this
    // text.
    if (problem.isEmpty())
        problem
            = tr("%1: already in the library without its PDF; the PDF is uploaded from this file.").arg(m_awaitedName);
    countFile(m_skipped, problem);
}

void ImportService::finish()
{
    if (!m_busy)
        return;
    // Cleared before the signals go out, so their receivers find the service idle, and a second
    // call does nothing.
    m_busy = false;
    m_awaitedItemId.clear();
    m_queue.clear();
    // A cancelled run keeps the status set by cancel() and gives no report.
    if (!m_cancelled) {
        QStringList report;
        if (!m_stopped.isEmpty())
            report << m_stopped;
        report << tr("Added %1, skipped %2, failed %3.").arg(m_added).arg(m_skipped).arg(m_failed);
        if (m_done < m_total)
            report << tr("%n file(s) not imported.", nullptr, m_total - m_done);
        if (m_notUploaded > 0)
            report << tr("%n PDF(s) could not be uploaded yet; they are uploaded after a later sync that reaches "
                         "the server.",
                nullptr, m_notUploaded);
        setStatus(report.join(QLatin1Char(' ')));
    }
    Q_EMIT progressChanged();
    Q_EMIT finished(m_added, m_skipped, m_failed);
}

void ImportService::cancel()
{
    if (!m_busy)
        return;
    m_cancelled = true;
    m_queue.clear();
    setStatus(tr("Import cancelled."));
    // A started upload is waited for, so its paper is still counted; the step posted after it sees
    // m_cancelled and finishes. A file still being read on the pool is not waited for, and its
    // result is dropped.
    if (m_awaitedItemId.isEmpty())
        finish();
}
