/*
 * Uploads the open paper's PDF to a GROBID server and swaps the returned paragraphs in for the
 * shown ones. A start passes through the task queue, if there is one, to requestGrobid; the reply
 * is checked, parsed on a worker thread and handed to the paper in applyAnswer. The split noted at
 * the start travels through each step, so the answer can be judged against what is shown when it
 * arrives. Late work is recognised by three shared members: m_reply, m_canceled and
 * m_answerGeneration. Any of them may change while a request, a retry pause or a parse is under
 * way, so each callback checks before it acts.
 */
#include "paper/structureservice.h"

#include "core/activitymarks.h"
#include "core/messagetext.h"
#include "core/settings.h"
#include "paper/onetimecode.h"
#include "paper/papercontroller.h"
#include "paper/structurelog.h"
#include "paper/teireader.h"
#include "tasks/taskmanager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1String kEndpoint { "/api/processFulltextDocument" };
// Each name is sent as a teiCoordinates field of its own, so one request carries six fields of
// that name.
constexpr const char *kCoordinateElements[] = { "title", "head", "p", "figure", "formula", "note" };
// With one heading the paragraphs are still replaced but no outline is sent; with two it is.
constexpr int kMinOutlineHeadings = 2;
// These keys are written by startSegmentation and read back by resume, possibly in a later run.
// Renaming one makes stored entries read as empty: without a paper id or path they are refused.
constexpr QLatin1String kResumePaperId { "paperId" };
constexpr QLatin1String kResumePath { "path" };
constexpr QLatin1String kResumeSplit { "split" };
constexpr QLatin1String kResumeAccount { "account" };

// A file name inside a quoted Content-Disposition parameter: quotes and line
// breaks are percent-encoded, as browsers do, so no name can end the
// parameter or start a header of its own.
QByteArray quotedFileName(const QString &fileName)
{
    // Only these three characters change, so a percent sign already in the name stays as it is:
    // a"b.pdf is sent as a%22b.pdf.
    QByteArray name = fileName.toUtf8();
    name.replace('"', "%22");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    return name;
}

// The field name goes into the header unescaped, so callers must pass plain names, as the literals
// below are.
QHttpPart formField(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(value);
    return part;
}

// A blank setting counts as unset and gives the default address. Trailing slashes are cut because
// the endpoint begins with one: "host//" would otherwise end in three slashes before "api".
QUrl grobidEndpoint(const Settings *settings)
{
    QString base = settings ? settings->grobidUrl().trimmed() : QString();
    if (base.isEmpty())
        base = VelloraEndpoints::defaultGrobidUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + kEndpoint, QUrl::TolerantMode);
}

} // namespace

StructureService::StructureService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_paper(paper)
{
    // The service may be built without a paper, and then nothing starts on its own. A paper that
    // is given must already have its cache, which is used here unchecked.
    if (paper) {
        connect(paper, &PaperController::autoExtracted, this, &StructureService::onAutoExtracted);
        connect(paper->cache(), &BlockCache::readerChanged, this, &StructureService::dropForAnotherAccount);
    }
}

StructureService::~StructureService()
{
    // The reply belongs to the network manager, which outlives this body; it
    // must not report to a service that is half gone.
    if (QNetworkReply *reply = std::exchange(m_reply, nullptr)) {
        // Disconnecting comes first because abort emits finished at once, which would run
        // handleGrobidReply in the middle of destruction. Deleting the reply also frees the upload
        // body and the open file, its children.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

void StructureService::setTasks(TaskManager *tasks)
{
    m_tasks = tasks;
    if (!tasks)
        return;
    // The queue may call the resumer after the service is gone; the guarded pointer then makes it
    // answer false.
    const QPointer<StructureService> self(this);
    tasks->registerResumer(
        Tasks::Kind::Segment, [self](const QJsonObject &resume) { return self && self->resume(resume); });
}

void StructureService::onAutoExtracted()
{
    if (!m_settings || !m_paper || !m_settings->grobidEnabled())
        return;
    const QUrl source = m_paper->pdfSource();
    if (!source.isLocalFile())
        return;
    // The split is noted now, before any waiting in the queue, since later checks compare the
    // paper with this moment.
    startSegmentation(source.toLocalFile(), m_paper->shownSplit());
}

void StructureService::startSegmentation(const QString &path, const ShownSplit &askedOn)
{
    const QString &paperId = askedOn.paperId;
    // Without a queue the request goes out at once, so the cancel flag is cleared here as
    // startTask does for queued work.
    if (!m_tasks) {
        m_canceled = false;
        requestGrobid(path, askedOn, false);
        return;
    }

    TaskSpec spec;
    spec.kind = Tasks::Kind::Segment;
    spec.title = tr("Segment paragraphs");
    spec.paperId = paperId;
    spec.paperTitle = QFileInfo(path).fileName();
    spec.group = QStringLiteral("llm");
    spec.steps = 0;
    // A resumed request is still for the split it was first asked on.
    spec.resume = QJsonObject { { kResumePaperId, paperId }, { kResumePath, path }, { kResumeSplit, askedOn.digest },
        { kResumeAccount, askedOn.account } };

    // Kept before m_taskId is overwritten. The older task is canceled only after the new ids are
    // stored, so that cancelTask, given the older paper's id, finds no match and leaves the new
    // ids alone.
    const QString previous = m_taskId;
    // The queue keeps these functions; they may outlive the service.
    const QPointer<StructureService> self(this);
    // The start is put off to the event loop, so that even if the queue calls it from within
    // submit, m_taskId is already set when startTask checks it.
    const auto start = [self, path, askedOn] {
        if (self)
            QTimer::singleShot(0, self, [service = self.data(), path, askedOn] { service->startTask(path, askedOn); });
    };
    const auto cancel = [self, paperId] {
        if (self)
            self->cancelTask(paperId);
    };
    const QString id = m_tasks->submit(spec, start, cancel);
    if (id.isEmpty())
        return; // the same paper's segmentation is already active
    m_taskId = id;
    m_taskPaperId = paperId;
    // Only the newest paper's segmentation lives on.
    if (!previous.isEmpty() && previous != id)
        m_tasks->cancel(previous);
}

void StructureService::startTask(const QString &path, const ShownSplit &askedOn)
{
    // Between the queue's start and this call the task may have been canceled or replaced by
    // another paper's; either shows in the stored ids.
    if (m_taskId.isEmpty() || m_taskPaperId != askedOn.paperId)
        return;
    if (!m_paper || m_paper->paperId() != askedOn.paperId) {
        markTaskCanceled();
        return;
    }
    // A request resumed for another account, or over a split mended since
    // it was asked, could never land: the file is not sent for it.
    using Verdict = PaperController::StructuredVerdict;
    // Translated is not among the verdicts that stop the request here; applyAnswer asks for the
    // verdict again once the answer is in.
    const Verdict verdict = m_paper->structuredBlocksVerdict(askedOn);
    if (verdict == Verdict::OtherAccount || verdict == Verdict::Edited || verdict == Verdict::Changed) {
        endRefused(verdict);
        return;
    }
    m_canceled = false;
    requestGrobid(path, askedOn, false);
}

void StructureService::cancelTask(const QString &paperId)
{
    // Forgetting the id first turns later finish or note calls into no-ops, so a task the queue
    // has canceled is not ended a second time.
    if (m_taskPaperId == paperId) {
        m_taskId.clear();
        m_taskPaperId.clear();
    }
    m_canceled = true;
    dropReply();
}

void StructureService::dropForAnotherAccount()
{
    // A task id without a reply still counts as work: the task may be queued, pausing before its
    // retry or having its answer parsed.
    if (!m_reply && m_taskId.isEmpty())
        return;
    // Also a retry waiting after a busy answer, or an answer being parsed.
    m_canceled = true;
    dropReply();
    endRefused(PaperController::StructuredVerdict::OtherAccount);
}

bool StructureService::resume(const QJsonObject &resume)
{
    const QString paperId = resume.value(kResumePaperId).toString();
    const QString path = resume.value(kResumePath).toString();
    // The PDF may have been moved or deleted since the entry was stored, and GROBID may have been
    // switched off; either refuses the resume.
    if (!m_settings || !m_settings->grobidEnabled() || path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    if (!m_paper || paperId.isEmpty() || m_paper->paperId() != paperId)
        return false;
    // The resume object comes from a file on disk: only the open paper's own
    // file is ever uploaded, whatever path that file names.
    if (!m_paper->isCurrentFile(path))
        return false;
    // An entry that does not name its split (an earlier version's) is asked
    // on none: nothing it could answer would replace a split unseen.
    startSegmentation(
        path, ShownSplit { paperId, resume.value(kResumeSplit).toString(), resume.value(kResumeAccount).toString() });
    return true;
}

void StructureService::requestGrobid(const QString &path, const ShownSplit &askedOn, bool retry)
{
    const QString &paperId = askedOn.paperId;
    // Only one request is in flight at a time. This also outdates an earlier answer that is still
    // being parsed.
    dropReply();

    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // The file has no parent yet, so it must be deleted by hand here; further down it passes
        // to the body.
        delete file;
        setLastError(tr("Cannot read PDF for GROBID: %1").arg(path));
        endWithBuiltInSplit(paperId);
        return;
    }

    const QUrl url = grobidEndpoint(m_settings);
    const QString fileName = QFileInfo(path).fileName();

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Type", "application/pdf");
    filePart.setRawHeader(
        "Content-Disposition", "form-data; name=\"input\"; filename=\"" + quotedFileName(fileName) + '"');
    // The device is read while the upload runs, not copied here, so the file must stay open until
    // the reply is done. Ownership therefore runs from file to body to reply, and deleting the
    // reply releases all three.
    filePart.setBodyDevice(file);
    file->setParent(body);
    body->append(filePart);
    body->append(formField("consolidateHeader", "0"));
    body->append(formField("consolidateCitations", "0"));
    body->append(formField("includeRawCitations", "1"));
    for (const char *element : kCoordinateElements)
        body->append(formField("teiCoordinates", element));

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/xml");
    // Worked out for each request, so the retry after a pause carries a fresh code instead of one
    // that may have expired.
    request.setRawHeader("X-Grobid-Otp", grobidOneTimeCode());
    request.setTransferTimeout(m_transferTimeoutMs);
    // The one-time code goes to the configured service only, never to another
    // host that a redirect names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply *reply = m_network.post(request, body);
    body->setParent(reply);
    m_reply = reply;
    // Emitted only after m_reply is set, because isBusy reads that pointer.
    Q_EMIT busyChanged();

    setNote(retry ? tr("Asking GROBID again") : tr("Asking GROBID for the structure"));
    // The address may carry a user name and password; the log never shows them.
    const QString shownUrl = url.toDisplayString(QUrl::RemoveUserInfo);
    if (retry)
        qCInfo(lcStructure).noquote() << "GROBID request" << shownUrl << "for" << fileName << "(retry)";
    else
        qCInfo(lcStructure).noquote() << "GROBID request" << shownUrl << "for" << fileName;

    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The total is -1 when the server names no length, so the bytes received are checked as
        // well. By default the limit is 64 * 1024 * 1024 = 67108864 bytes.
        if (received > m_maxAnswerBytes || total > m_maxAnswerBytes) {
            // The mark must be set before abort, which emits finished at once: handleGrobidReply
            // reads it there to tell this case from an ordinary failure.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, path, askedOn, retry] { handleGrobidReply(reply, path, askedOn, retry); });
}

void StructureService::handleGrobidReply(
    QNetworkReply *reply, const QString &path, const ShownSplit &askedOn, bool retry)
{
    const QString &paperId = askedOn.paperId;
    // dropReply clears m_reply before it aborts, so a dropped reply never matches here and only
    // gets deleted.
    if (reply != m_reply) {
        reply->deleteLater(); // replaced or canceled
        return;
    }
    m_reply = nullptr;
    reply->deleteLater();
    Q_EMIT busyChanged();
    // Without an HTTP response the attribute is empty and the status reads 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    // Tested before the general error check, since Qt reports a 503 as an error too. A second 503
    // arrives with retry set and ends there as a failed request.
    if (status == 503 && !retry) {
        qCInfo(lcStructure).noquote() << u"GROBID busy (503), retrying in %1s"_s.arg(m_retryDelayMs / 1000.0);
        setNote(tr("GROBID is busy; trying again"));
        // No reply is held during the pause, so the service reads as not busy while its task stays
        // open. With this object as context, the timer does not fire once the service is
        // destroyed.
        QTimer::singleShot(m_retryDelayMs, this, [this, path, askedOn] { retryAfterBusy(path, askedOn); });
        return;
    }
    // An aborted reply also carries an error, so this test has to precede the general one or the
    // size message would be lost.
    if (reply->property("tooLarge").toBool()) {
        setLastError(tr("GROBID's answer is larger than %1 and was not used.")
                         .arg(QLocale().formattedDataSize(m_maxAnswerBytes)));
        qCWarning(lcStructure).noquote() << "GROBID answer past" << m_maxAnswerBytes << "bytes dropped";
        endWithBuiltInSplit(paperId);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        setLastError(tr("GROBID request failed: %1.").arg(MessageText::clause(reply->errorString())));
        qCWarning(lcStructure).noquote() << "GROBID failed:" << reply->errorString() << "HTTP" << status;
        endWithBuiltInSplit(paperId);
        return;
    }
    // 204 is a success without a body, so the error check lets it through; it must end here rather
    // than reach the parser with nothing to read.
    if (status == 204) {
        setLastError(tr("GROBID found no extractable content."));
        endWithBuiltInSplit(paperId);
        return;
    }
    parseAnswer(reply->readAll(), askedOn);
}

namespace {

// Carries both results of a single parse from the worker thread back to the GUI thread.
struct ParsedTei
{
    QList<Block> blocks;
    QList<TeiHeading> headings;
};

} // namespace

void StructureService::parseAnswer(const QByteArray &tei, const ShownSplit &askedOn)
{
    // A long paper's TEI takes seconds to parse: not on the GUI thread.
    auto *watcher = new QFutureWatcher<ParsedTei>(this);
    // The flag alone would miss a cancel followed by a new start, which clears it again. The
    // number tells them apart: a parse begun at 3 is ignored once dropReply has made it 4.
    const quint64 generation = m_answerGeneration;
    // Connected before setFuture, so that even a parse that ends at once is reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, askedOn] {
        watcher->deleteLater();
        if (generation != m_answerGeneration || m_canceled)
            return; // canceled or replaced while it was parsed
        const ParsedTei parsed = watcher->result();
        applyAnswer(parsed.blocks, parsed.headings, askedOn);
    });
    // The worker holds its own copy of the bytes and no pointer to the service, so it can run on
    // after the service is destroyed.
    watcher->setFuture(QtConcurrent::run([tei] {
        ParsedTei parsed;
        parsed.blocks = parseTei(tei, &parsed.headings);
        return parsed;
    }));
}

void StructureService::applyAnswer(
    const QList<Block> &blocks, const QList<TeiHeading> &headings, const ShownSplit &askedOn)
{
    ScopedMark mark("applying GROBID's paragraphs");
    if (blocks.isEmpty()) {
        setLastError(tr("GROBID returned an unusable document structure."));
        endWithBuiltInSplit(askedOn.paperId);
        return;
    }
    const PaperController::StructuredVerdict verdict
        = m_paper ? m_paper->structuredBlocksVerdict(askedOn) : PaperController::StructuredVerdict::OtherPaper;
    // Blocks are applied only on Accept. If the paper then declines them, endRefused receives
    // Accept and takes its default case.
    if (verdict != PaperController::StructuredVerdict::Accept || !m_paper->applyStructuredBlocks(askedOn, blocks)) {
        endRefused(verdict);
        return;
    }

    // An earlier failure message stays until an answer has really been applied.
    setLastError(QString());
    qCInfo(lcStructure) << "GROBID segmentation applied";
    finishTask(true, QString());
    Q_EMIT upgraded();
    // The paragraphs are in place and upgraded has been emitted by now; only the outline is held
    // back.
    if (headings.size() < kMinOutlineHeadings) {
        qCInfo(lcStructure).noquote() << u"GROBID outline too thin (%1 headings) — TOC pipeline left alone"_s.arg(
            headings.size());
        return;
    }
    const QList<Section> sections = teiOutline(headings);
    qCInfo(lcStructure) << "GROBID outline:" << sections.size() << "sections";
    Q_EMIT outlineExtracted(sections);
}

void StructureService::endRefused(PaperController::StructuredVerdict verdict)
{
    // The paragraphs shown stand: the task says so, and offers no retry,
    // which would be refused the same way.
    switch (verdict) {
    // A split the paper keeps because of its translations, edits or changed paragraphs ends the
    // task with a note; a changed account or paper ends it as failed.
    case PaperController::StructuredVerdict::Translated:
        qCInfo(lcStructure) << "GROBID result dropped (translations exist)";
        finishTaskWithNote(tr("Not applied: the paragraphs were kept, as new ones would discard this paper's "
                              "translations."));
        return;
    case PaperController::StructuredVerdict::Edited:
        qCInfo(lcStructure) << "GROBID result dropped (paragraphs edited by hand)";
        finishTaskWithNote(
            tr("Not applied: your edited paragraphs were kept. Split again uses the structure service."));
        return;
    case PaperController::StructuredVerdict::Changed:
        qCInfo(lcStructure) << "GROBID result dropped (not the split it was asked on)";
        finishTaskWithNote(tr("Not applied: the paragraphs shown were kept, as they are not the ones it was asked "
                              "for. Split again uses the structure service."));
        return;
    case PaperController::StructuredVerdict::OtherAccount:
        qCInfo(lcStructure) << "GROBID result dropped (account changed)";
        finishTask(false, tr("The segmentation was dropped: the account changed since it was asked for."));
        return;
    default:
        qCInfo(lcStructure) << "GROBID result dropped (paper changed)";
        finishTask(false, tr("The segmentation was dropped: the paper changed while it ran."));
        return;
    }
}

void StructureService::retryAfterBusy(const QString &path, const ShownSplit &askedOn)
{
    const QString &paperId = askedOn.paperId;
    // By the time the pause ends the stored task may be another paper's, which must not be marked
    // canceled for this one.
    const bool same = m_taskPaperId == paperId;
    if (m_canceled) {
        if (same)
            markTaskCanceled();
        return;
    }
    // Passing true makes this the last attempt.
    if (m_paper && m_paper->paperId() == paperId)
        requestGrobid(path, askedOn, true);
    else if (same)
        markTaskCanceled();
}

QByteArray StructureService::grobidOneTimeCode() const
{
    const QString key = m_settings ? m_settings->grobidOtpKey() : QString(VelloraEndpoints::defaultGrobidOtpKey);
    // The code follows this machine's clock, so a clock that is far off gives one the server will
    // not accept.
    return timeBasedOneTimeCode(key.toUtf8(), QDateTime::currentSecsSinceEpoch());
}

void StructureService::finishTask(bool ok, const QString &error)
{
    if (!m_tasks || m_taskId.isEmpty())
        return;
    // The id is cleared before the queue is called, so anything that call sets off finds no open
    // task and each task is ended once.
    const QString id = std::exchange(m_taskId, QString());
    m_taskPaperId.clear();
    m_tasks->finish(id, ok, error);
}

void StructureService::endWithBuiltInSplit(const QString &paperId)
{
    // The paper still has the built-in split it was read with: the reader got
    // paragraphs, so the task says how rather than that it failed.
    const int kept = m_paper && m_paper->paperId() == paperId ? m_paper->blockCount() : 0;
    // Callers must set m_lastError first, as both endings quote it. With 42 blocks shown the task
    // ends done and names 42 paragraphs; with none, or with another paper open, it ends failed.
    if (kept <= 0 || !m_tasks || m_taskId.isEmpty()) {
        finishTask(false, m_lastError);
        return;
    }
    // Both values go into a single arg call, so a "%1" inside the error text, from a file name for
    // instance, is not itself filled in.
    finishTaskWithNote(tr("Kept the built-in split (%1 paragraphs). %2").arg(QString::number(kept), m_lastError));
}

void StructureService::finishTaskWithNote(const QString &note)
{
    if (!m_tasks || m_taskId.isEmpty())
        return;
    const QString id = std::exchange(m_taskId, QString());
    m_taskPaperId.clear();
    m_tasks->finishWithNote(id, note);
}

// For tasks the service gives up itself, as when the paper was switched; cancelTask handles those
// the queue cancels.
void StructureService::markTaskCanceled()
{
    if (!m_tasks || m_taskId.isEmpty())
        return;
    const QString id = std::exchange(m_taskId, QString());
    m_taskPaperId.clear();
    m_tasks->markCanceled(id);
}

void StructureService::setNote(const QString &text)
{
    if (m_tasks && !m_taskId.isEmpty())
        m_tasks->setNote(m_taskId, text);
}

void StructureService::setLastError(const QString &text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}

void StructureService::dropReply()
{
    // Raised even when no reply is in flight, because the last answer may be in the parser at that
    // moment.
    ++m_answerGeneration;
    // Cleared before abort, whose immediate finished signal must find a different pointer to be
    // taken as stale.
    QNetworkReply *reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return;
    Q_EMIT busyChanged();
    reply->abort(); // its finished now arrives as stale
    reply->deleteLater();
}

void StructureService::cancel()
{
    // A retry still pausing has no reply to abort; it sees this flag when its timer fires and
    // sends nothing.
    m_canceled = true;
    dropReply();
}
