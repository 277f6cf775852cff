/*
 * Moves the PDFs of a project's items between this computer and the server, and finds the right
 * local file for an item. An upload reads the file into a private copy while hashing it, asks the
 * server whether that content is already stored, sends it if not, and then writes an attachment
 * object that ties the item to the hash and storage key. Opening an item tries local files first,
 * then the blob store, whose files are named by their SHA-256, and then a download. Slow steps
 * answer through callbacks, so upload steps check again that the same project is open before they
 * write.
 */
#include "sharing/filesyncservice.h"

#include "core/activitymarks.h"
#include "core/atomicjsonfile.h"
#include "core/filereplacement.h"
#include "core/httperrortext.h"
#include "core/inbackground.h"
#include "core/paperid.h"
#include "library/apiclient.h"
#include "library/librarydb.h"
#include "library/projectcontroller.h"
#include "library/syncengine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>

namespace {

// Attachment ids are derived from this value, so changing it would give existing items new
// attachment ids and leave their old attachments beside the new ones.
const QUuid SharedObjectNamespace(QStringLiteral("{4a1f2e90-7b3c-4d6a-9f21-a1b2c3d40002}"));
// Files are read in pieces of 1 MiB, so the memory used does not grow with the size of the PDF.
constexpr qint64 HashChunkBytes = 1024 * 1024;

// Escapes text for use in a path segment or a query value: a slash becomes %2F and an ampersand
// %26, so an id or key cannot change the shape of the address.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Without an HTTP answer the attribute is not set and this gives 0, which the range checks for 200
// to 299 treat as a failure.
int httpStatus(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

FileSyncService::FileSyncService(
    ApiClient *api, LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_db(db)
    , m_projects(projects)
    , m_sync(sync)
    , m_nam(new QNetworkAccessManager(this))
    , m_lookStop(std::make_shared<std::atomic_bool>(false))
{
    // With a single thread, the work given to this pool runs one piece after another.
    m_lookPool.setMaxThreadCount(1);
    // A transfer's line speaks of the project it ran in; another project's
    // library must not show it. Work still running there reports its stop.
    // The project list says "current changed" on each refresh as well, with
    // the same project open: only a real change clears the line.
    m_statusProject = m_projects->currentId();
    // Project and role are both read before the signal is connected, so the first change is
    // compared with the real starting state.
    m_statusRole = m_projects->currentRole();
    connect(m_projects, &ProjectController::currentChanged, this, [this] {
        const QString now = m_projects->currentId();
        const QString role = m_projects->currentRole();
        // The exchange stores the new role and yields the old one in a single step, so the role is
        // up to date even when nothing has to be forgotten.
        if (now == m_statusProject) {
            // A refusal stands for the role it was given to: any other lets
            // the PDFs be tried again.
            if (std::exchange(m_statusRole, role) != role && !now.isEmpty())
                forgetRefusals(now);
            return;
        }
        // What follows drops state that belonged to the project just left: its status text, its
        // file problems, its failed uploads and its waits. The remembered id is replaced first, so
        // a listener that reacts to the cleared status already meets the new project.
        m_statusProject = now;
        m_statusRole = role;
        setStatus({});
        setFileProblems({});
        m_uploadFailed.clear();
        m_waitingPause = m_waitingBackoff = 0;
        m_lookStop->store(true);
    });
    connect(m_sync, &SyncEngine::cycleEnded, this, &FileSyncService::onCycleEnded);
    connect(m_projects, &ProjectController::listRead, this, &FileSyncService::recordRoleRefusals);
}

FileSyncService::~FileSyncService()
{
    // The pool waits for the look under way as it goes.
    m_lookStop->store(true);
}

// The folder is created on each call, so callers can place a file in it without preparing
// anything.
QString FileSyncService::blobDir()
{
    const QString dir
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/blobs");
    QDir().mkpath(dir);
    return dir;
}

// A version 5 UUID depends on its input alone, so the same project and item give the same id on
// any computer. Uploading again for an item therefore writes to the same attachment object instead
// of adding a second one.
QString FileSyncService::attachmentId(const QString &projectId, const QString &itemId)
{
    return QUuid::createUuidV5(SharedObjectNamespace, (projectId + QStringLiteral("|att|") + itemId).toUtf8())
        .toString(QUuid::WithoutBraces);
}

// Returns the digest as lowercase hex, or empty text when the file cannot be opened or read to its
// end. An empty file is not a failure: it gives the digest of zero bytes.
QString FileSyncService::sha256OfFile(const QString &path)
{
    ScopedMark mark("hashing a PDF");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    // After a failed read the file may still not be at its end, so the error check inside the loop
    // is what keeps it from running on forever.
    while (!file.atEnd()) {
        chunk = file.read(HashChunkBytes);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return {};
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Gives the name a blob has or would have in the store; whether the file exists is left to the
// caller. Empty text means the hash was malformed, so callers must test for it before using the
// path.
QString FileSyncService::blobPath(const QString &sha256) const
{
    // The name comes from shared data: only a well-formed hash may become a
    // file name inside the store.
    if (!isValidPaperId(sha256))
        return {};
    return blobDir() + QLatin1Char('/') + sha256 + QStringLiteral(".pdf");
}

QString FileSyncService::projectPath(const QString &projectId)
{
    return QStringLiteral("/projects/") + encoded(projectId);
}

// Used for both the upload and the download of a blob, which go through this class's own network
// manager and so need the token added here.
QNetworkRequest FileSyncService::blobRequest(const QString &path) const
{
    QNetworkRequest request(QUrl(m_api->baseUrl() + path));
    request.setRawHeader("Authorization", "Bearer " + m_api->token().toUtf8());
    // The timeout counts time without any bytes moving, not the whole transfer, so a large PDF on
    // a slow line is not cut off while data still flows.
    request.setTransferTimeout(TransferTimeoutMs);
    // The bearer token must not follow a redirect to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

QString FileSyncService::toLocalPath(const QString &text)
{
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text).toLocalFile();
    return text;
}

// Upload steps ask this after a server answer, because the user may have switched projects
// meanwhile. An empty id never counts as current, even when no project is open.
bool FileSyncService::stillCurrent(const QString &projectId) const
{
    return !projectId.isEmpty() && m_projects->currentId() == projectId;
}

// Empty text can mean no project, an unknown item or an item without a paper id. Callers treat
// these alike: the file cannot be checked by its paper id.
QString FileSyncService::itemPaperId(const QString &projectId, const QString &itemId) const
{
    SyncObject item;
    if (projectId.isEmpty() || !m_db->getObject(projectId, itemId, item))
        return {};
    return item.data.value(QStringLiteral("paperId")).toString();
}

void FileSyncService::setStatus(const QString &text)
{
    if (m_status == text)
        return;
    m_status = text;
    Q_EMIT statusChanged();
}

// Busy is a flag and not a count: setting it twice signals once, and a single clear ends it.
void FileSyncService::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// The empty last argument makes uploadOne take the paper id from the item itself.
void FileSyncService::uploadPaper(const QString &itemId, const QString &localPath)
{
    uploadPaperAs(itemId, localPath, QString());
}

// asPaper, when given, replaces the item's own paper id both in the check of the file's content
// and in the attachment that is written.
void FileSyncService::uploadPaperAs(const QString &itemId, const QString &localPath, const QString &asPaper)
{
    // Busy has to be set before uploadOne is called, since that can call back before it returns,
    // for example when no project is open. Set afterwards, it would never be cleared.
    setBusy(true);
    setStatus(tr("Uploading PDF…"));
    uploadOne(
        itemId, toLocalPath(localPath),
        [this, itemId](bool ok, bool deduped, int) {
            setBusy(false);
            // Only success writes a line here; writing one on failure would cover the reason that
            // a step such as putBlob has just given.
            if (ok)
                setStatus(deduped ? tr("PDF already in storage (deduped).") : tr("PDF uploaded."));
            Q_EMIT paperUploaded(itemId, ok);
        },
        asPaper);
}

// Runs one upload and reports ok, whether the content was already on the server, and a status. The
// status is the HTTP one when a request failed, ContentChanged when the file is no longer the
// expected paper, and -1 where there is none to report. The project id is taken once at the start
// and carried through the later steps, so a switch of project cannot redirect the upload.
void FileSyncService::uploadOne(
    const QString &itemId, const QString &localPath, UploadCallback callback, const QString &asPaper)
{
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty() || localPath.isEmpty()) {
        callback(false, false, -1);
        return;
    }
    // The refusals above and here call the callback directly, before the item is marked as
    // uploading, so they leave no trace in the bookkeeping of failed uploads.
    if (!m_projects->canWriteProject(projectId)) {
        setStatus(tr("You can only read this project; the PDF was not uploaded."));
        callback(false, false, -1);
        return;
    }
    // From here on, results must be reported through the wrapper below and not the bare callback,
    // or the item would stay marked as uploading.
    m_uploading.insert(itemId);
    QPointer<FileSyncService> self(this);
    // Bookkeeping comes before the caller's callback, so the caller already finds the item
    // unmarked and the failure noted. A failure raises m_uploadsWait, and a later success here
    // does not lower it.
    UploadCallback done = [self, projectId, itemId, localPath, callback](bool ok, bool deduped, int status) {
        if (self) {
            self->m_uploading.remove(itemId);
            self->m_uploadsWait = self->m_uploadsWait || !ok;
            self->noteUploadEnd(projectId, itemId, localPath, ok, status);
        }
        callback(ok, deduped, status);
    };
    // When this is empty there is nothing to compare the content with: the check below is passed
    // over and the attachment is written with an empty paper id.
    const QString paperId = asPaper.isEmpty() ? itemPaperId(projectId, itemId) : asPaper;
    // Reading a large PDF takes a while: it runs on the thread pool.
    readInBackground(
        localPath, [self, projectId, itemId, localPath, paperId, callback = std::move(done)](const UploadRead &read) {
            if (!self)
                return;
            // readForUpload has no error value of its own; an empty hash is its sign that
            // something failed.
            if (read.sha256.isEmpty()) {
                self->setStatus(tr("Could not read the PDF to upload."));
                callback(false, false, -1);
                return;
            }
            // The file was the paper's when it was chosen; only what was read
            // now tells what would go up.
            if (!paperId.isEmpty() && read.paperId != paperId) {
                qWarning().noquote()
                    << QStringLiteral("files: %1 is no longer the PDF of item %2; not uploaded").arg(localPath, itemId);
                self->setStatus(tr("The PDF at %1 changed since it was added; it was not uploaded.")
                                    .arg(QDir::toNativeSeparators(localPath)));
                callback(false, false, ContentChanged);
                return;
            }
            self->uploadHashed(projectId, itemId, paperId, read, callback);
        });
}

// Deletes the temporary copy when the last holder lets go of it. Copies of an UploadRead share one
// UploadCopy, so the file lasts as long as any step of the upload still carries the read.
FileSyncService::UploadCopy::~UploadCopy()
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Copies the file and computes both of its hashes in a single pass. The upload later sends the
// copy, so the bytes that go up are the ones that were hashed, even if the original is edited or
// removed meanwhile. Any failure returns an empty UploadRead.
FileSyncService::UploadRead FileSyncService::readForUpload(const QString &path)
{
    ScopedMark mark("hashing a PDF");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QTemporaryFile copy(AtomicJsonFile::scratchDirectory() + QStringLiteral("/vellora-upload-XXXXXX.pdf"));
    if (!copy.open())
        return {};
    // Ownership of the file passes from the QTemporaryFile, which would delete it at the end of
    // this function, to the shared UploadCopy. The early returns below still remove the file,
    // because the UploadCopy is destroyed with them.
    auto kept = std::make_shared<UploadCopy>();
    copy.setAutoRemove(false);
    kept->path = copy.fileName();
    // The size is taken before reading because the paper id hash needs it from the start; the same
    // number then serves to tell whether the file grew or shrank on the way.
    const qint64 size = file.size();
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    PaperIdHash paperId(size);
    qint64 total = 0;
    QByteArray chunk;
    while (!file.atEnd()) {
        chunk = file.read(HashChunkBytes);
        // An empty chunk ends the loop without deciding why it was empty; the comparison of total
        // and size below turns a short read into a failure.
        if (chunk.isEmpty())
            break;
        if (copy.write(chunk) != chunk.size())
            return {};
        sha256.addData(chunk);
        paperId.addData(chunk);
        total += chunk.size();
    }
    // A file that changed size while it was read has no one content.
    if (file.error() != QFileDevice::NoError || total != size || !copy.flush())
        return {};
    // The flush above matters because putBlob opens the copy again by its path and must find all
    // the bytes there. Handing over the shared copy keeps that file on the disk after this
    // function ends.
    return { QString::fromLatin1(sha256.result().toHex()), paperId.result(), total, kept };
}

void FileSyncService::readInBackground(const QString &path, std::function<void(const UploadRead &)> then)
{
    // The path is captured by value, since the work may still be running when the caller's string
    // is gone.
    runInBackground<UploadRead>(
        this, [path] { return readForUpload(path); }, std::move(then));
}

void FileSyncService::hashInBackground(const QString &path, std::function<void(const QString &)> then)
{
    runInBackground<QString>(
        this, [path] { return sha256OfFile(path); }, std::move(then));
}

// Puts the content on the server before any attachment is written, so other members are not
// pointed to a PDF that is not there. The server is asked by hash first, which spares sending a
// file that it already has.
void FileSyncService::uploadHashed(const QString &projectId, const QString &itemId, const QString &paperId,
    const UploadRead &read, UploadCallback callback)
{
    const QString sha256 = read.sha256;
    const qint64 byteSize = read.byteSize;
    QPointer<FileSyncService> self(this);
    askBlobStatus(projectId, sha256,
        [self, projectId, itemId, read, sha256, byteSize, paperId, callback](
            bool ok, int status, bool exists, const QString &key) {
            if (!self)
                return;
            if (!self->stillCurrent(projectId)) {
                self->setStatus(tr("The project changed; the PDF upload was stopped."));
                callback(false, false, -1);
                return;
            }
            if (!ok) {
                self->setStatus(tr("Upload check failed (%1)").arg(httpStatusOrNoAnswer(status)));
                callback(false, false, status);
                return;
            }
            // The same content is already stored, perhaps from another item, so only the
            // attachment is missing; the final true marks the result as deduped.
            if (exists) {
                self->recordUpload(projectId, itemId, paperId, sha256, key, byteSize, callback, true);
                return;
            }
            // The lambda holding this call captured the whole read and not just its hash: that
            // keeps the temporary copy alive while the server is asked.
            self->putBlob(projectId, read,
                [self, projectId, itemId, paperId, sha256, byteSize, callback](
                    bool put, int putStatus, const QString &putKey) {
                    if (!self)
                        return;
                    // The project is checked a second time because sending a large PDF leaves
                    // plenty of time to switch. The content stays on the server, but no attachment
                    // is written for it.
                    if (put && !self->stillCurrent(projectId)) {
                        self->setStatus(tr("The project changed; the PDF upload was stopped."));
                        return callback(false, false, -1);
                    }
                    // putBlob has already set the status text, so only the code is passed on.
                    if (!put)
                        return callback(false, false, putStatus);
                    // The key is the one the upload's own answer names: the
                    // status asked before the upload may name none yet.
                    self->recordUpload(projectId, itemId, paperId, sha256, putKey, byteSize, callback, false);
                });
        });
}

// Writes the attachment once a storage key is known; when the answer named
// none, the blob status is asked once more, now that the content is stored.
void FileSyncService::recordUpload(const QString &projectId, const QString &itemId, const QString &paperId,
    const QString &sha256, const QString &key, qint64 byteSize, UploadCallback callback, bool deduped)
{
    // The result is that of the local write: content that reached the server still counts as a
    // failed upload if the attachment could not be recorded.
    if (!key.isEmpty())
        return callback(writeAttachment(projectId, itemId, paperId, sha256, key, byteSize), deduped, -1);
    QPointer<FileSyncService> self(this);
    askBlobStatus(projectId, sha256,
        [self, projectId, itemId, paperId, sha256, byteSize, callback, deduped](
            bool ok, int, bool exists, const QString &statusKey) {
            if (!self)
                return;
            if (!self->stillCurrent(projectId)) {
                self->setStatus(tr("The project changed; the PDF upload was stopped."));
                return callback(false, false, -1);
            }
            // An attachment without a storage key would be skipped by findAttachment, so failing
            // here is better than writing one that cannot be used.
            if (!ok || !exists || statusKey.isEmpty()) {
                qWarning().noquote() << "files: the server named no storage key for" << sha256
                                     << "- the attachment of item" << itemId << "was not written";
                self->setStatus(tr("The server did not say where it stored the PDF; try the upload again."));
                return callback(false, false, -1);
            }
            callback(self->writeAttachment(projectId, itemId, paperId, sha256, statusKey, byteSize), deduped, -1);
        });
}

// Missing fields, or a body that is not a JSON object, read as not existing and as an empty key.
// Callers must therefore look at ok first, to tell a failed question from a plain no.
void FileSyncService::askBlobStatus(const QString &projectId, const QString &sha256, BlobStatusCallback callback)
{
    m_api->get(projectPath(projectId) + QStringLiteral("/attachments/blob-status?sha256=") + encoded(sha256),
        [callback](bool ok, int status, const QJsonDocument &body) {
            const QJsonObject answer = body.object();
            callback(ok, status, answer.value(QStringLiteral("exists")).toBool(),
                answer.value(QStringLiteral("key")).toString());
        });
}

// Sends the copy and reports the key named in the answer. A copy that cannot be opened is reported
// with status -1 before the function returns; other results come when the request ends.
void FileSyncService::putBlob(const QString &projectId, const UploadRead &read,
    std::function<void(bool ok, int status, const QString &key)> callback)
{
    // The copy is streamed from the disk rather than read into memory first.
    const QString sha256 = read.sha256;
    auto *file = new QFile(read.copy->path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        setStatus(tr("Could not open the PDF."));
        callback(false, -1, QString());
        return;
    }
    QNetworkRequest request
        = blobRequest(projectPath(projectId) + QStringLiteral("/attachments/blob?sha256=") + encoded(sha256));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/pdf"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    QNetworkReply *reply = m_nam->put(request, file);
    // The reply reads from the file while it sends, so the file must live as long as the reply; as
    // its child it is deleted together with it.
    file->setParent(reply);
    QPointer<FileSyncService> self(this);
    // The captured copy keeps the temporary file on the disk until the request is over, even if
    // the caller has dropped its own read by then.
    connect(reply, &QNetworkReply::finished, this, [self, reply, callback, copy = read.copy] {
        const int status = httpStatus(reply);
        // The answer is a small JSON object; a larger body names no key.
        const QByteArray answer = reply->read(64 * 1024);
        // Deletion is deferred to the event loop, so it can be requested before the early returns
        // that follow.
        reply->deleteLater();
        if (!self)
            return;
        if (status < 200 || status > 299) {
            // The server's own words go to the log only.
            qInfo().noquote() << "files: the upload was answered" << status << QString::fromUtf8(answer.left(300));
            self->setStatus(tr("PDF upload failed (%1)").arg(httpStatusOrNoAnswer(status)));
            callback(false, status, QString());
            return;
        }
        // An answer that cannot be parsed gives an empty key and still counts as a success, since
        // the content was accepted; recordUpload then asks the server for the key.
        callback(true, status, QJsonDocument::fromJson(answer).object().value(QStringLiteral("key")).toString());
    });
}

// Records the uploaded PDF as a project object under the id from attachmentId. Returning false
// does not undo the upload: a later attempt finds the content on the server and only has to write
// this object.
bool FileSyncService::writeAttachment(const QString &projectId, const QString &itemId, const QString &paperId,
    const QString &sha256, const QString &storageKey, qint64 byteSize)
{
    const QJsonObject data { { QStringLiteral("itemId"), itemId }, { QStringLiteral("paperId"), paperId },
        { QStringLiteral("sha256"), sha256 }, { QStringLiteral("storageKey"), storageKey },
        { QStringLiteral("contentType"), QStringLiteral("application/pdf") },
        { QStringLiteral("byteSize"), byteSize } };
    if (m_sync->putObject(projectId, QStringLiteral("attachment"), attachmentId(projectId, itemId), data, false))
        return true;
    // A locked library file and other write failures need different action from the user, so the
    // database is asked which one it was.
    setStatus(m_db->lastWriteWasBusy()
            ? tr("The PDF is on the server, but the library file could not record it: another program is using the "
                 "library file. Close any other Vellora window, then upload it again.")
            : tr("The PDF is on the server, but the library file could not record it. Free some disk space, then "
                 "upload it again."));
    return false;
}

// The two output arguments are set only when true is returned. Attachments without a storage key
// are passed over, since nothing could be downloaded with them.
bool FileSyncService::findAttachment(const QString &itemId, QString &storageKey, QString &sha256) const
{
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty())
        return false;
    // Without one of its own, an item has the PDF that another item of the
    // same paper was uploaded with: one joined into it, or added again.
    const QString paperId = itemPaperId(projectId, itemId);
    std::optional<SyncObject> ofPaper;
    const QList<SyncObject> attachments = m_db->objectsOfType(projectId, QStringLiteral("attachment"), false);
    for (const SyncObject &o : attachments) {
        const QString key = o.data.value(QStringLiteral("storageKey")).toString();
        if (key.isEmpty())
            continue;
        // The item's own attachment ends the search and replaces a match by paper found earlier.
        // If the list holds another item's attachment for the same paper first and this item's
        // second, the second one is returned.
        if (o.data.value(QStringLiteral("itemId")).toString() == itemId) {
            ofPaper = o;
            break;
        }
        if (!ofPaper && !paperId.isEmpty() && o.data.value(QStringLiteral("paperId")).toString() == paperId)
            ofPaper = o;
    }
    if (!ofPaper)
        return false;
    storageKey = ofPaper->data.value(QStringLiteral("storageKey")).toString();
    sha256 = ofPaper->data.value(QStringLiteral("sha256")).toString();
    return true;
}

void FileSyncService::openItem(const QString &itemId, const QString &localPath)
{
    QPointer<FileSyncService> self(this);
    ensureLocalFile(itemId, localPath, [self](bool ok, const QString &path, const QString &error) {
        if (!self)
            return;
        // An empty error leaves the status text as it is.
        if (ok)
            Q_EMIT self->openReady(QUrl::fromLocalFile(path).toString());
        else if (!error.isEmpty())
            self->setStatus(error);
    });
}

// Finds a file that can be shown as this item's PDF, falling back to the attachment. The callback
// may run before this function returns, when a local file is accepted or nothing is found, or much
// later after hashing or a download.
void FileSyncService::ensureLocalFile(const QString &itemId, const QString &localPath, FileCallback callback)
{
    const QString path = toLocalPath(localPath);
    const QString projectId = m_projects->currentId();
    const QString expected = itemPaperId(projectId, itemId);
    if (!expected.isEmpty()) {
        // The stored path may come from another member's machine, and this
        // computer's own file may be named by an item joined into this one:
        // a file is this item's PDF only when its paper id says so.
        const QString found
            = paperFileAmong(fileCandidates(projectId, { itemId }, { expected }, { localPath }).constFirst(), expected);
        if (!found.isEmpty()) {
            callback(true, found, QString());
            return;
        }
    } else if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // Without a paper id the file is checked by the content the
        // attachment records; without one, only a path this account wrote
        // itself is trusted.
        QString storageKey;
        QString sha256;
        if (findAttachment(itemId, storageKey, sha256)) {
            QPointer<FileSyncService> self(this);
            hashInBackground(path, [self, itemId, path, sha256, callback](const QString &actual) {
                if (!self)
                    return;
                // An unreadable file hashes to empty text, so it fails against a recorded hash too
                // and the attachment is used instead.
                if (actual == sha256)
                    return callback(true, path, QString());
                qInfo().noquote()
                    << QStringLiteral("files: %1 is not the PDF of item %2; using its attachment").arg(path, itemId);
                self->fileFromAttachment(itemId, callback);
            });
            // The background task now owes the callback its answer; going on from here would
            // answer it twice.
            return;
        }
        SyncObject item;
        if (m_db->getObject(projectId, itemId, item) && item.updatedBy == m_db->sessionUser()) {
            callback(true, path, QString());
            return;
        }
    }
    // This is logged only when a file did exist at the stored path but was not accepted; a path
    // that leads nowhere is ordinary on another computer.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        qInfo().noquote()
            << QStringLiteral("files: %1 is not the PDF of item %2; looking for its attachment").arg(path, itemId);
    fileFromAttachment(itemId, std::move(callback));
}

// Looks up the files of all the papers and items in one query each and leaves the pairing to
// candidatesFrom. Empty and repeated paper ids are dropped for the query only: the original list
// is passed on, because its positions must still match the item ids and stored paths. A failed
// lookup counts as having found no files.
QList<QStringList> FileSyncService::fileCandidates(const QString &projectId, const QStringList &itemIds,
    const QStringList &paperIds, const QStringList &storedPaths) const
{
    QStringList papers = paperIds;
    papers.removeAll(QString());
    papers.removeDuplicates();
    return candidatesFrom(itemIds, paperIds, storedPaths,
        m_db->filesOfPapers(projectId, papers).value_or(QHash<QString, QStringList>()),
        m_db->pdfFilesOf(projectId, itemIds).value_or(QHash<QString, LocalPdfFiles::File>()));
}

QList<QStringList> FileSyncService::candidatesFrom(const QStringList &itemIds, const QStringList &paperIds,
    const QStringList &storedPaths, const QHash<QString, QStringList> &files,
    const QHash<QString, LocalPdfFiles::File> &kept)
{
    QList<QStringList> candidates;
    for (qsizetype i = 0; i < paperIds.size(); ++i) {
        QStringList paths;
        // Paths are converted before they are compared, so the URL and plain spellings of one file
        // count as a single candidate and the file is not read twice.
        const auto add = [&paths](const QString &text) {
            const QString path = toLocalPath(text);
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        };
        // Reading past the end of the item or path list gives an empty value, which add ignores,
        // so these lists may be shorter than the list of papers.
        add(kept.value(itemIds.value(i)).path);
        add(storedPaths.value(i));
        for (const QString &file : files.value(paperIds.at(i)))
            add(file);
        candidates.append(paths);
    }
    return candidates;
}

// Returns the first path whose content gives the wanted paper id, or empty text. Each existing
// file has to be read for that, so the order of the candidates also decides how much work is done.
QString FileSyncService::paperFileAmong(const QStringList &paths, const QString &paperId)
{
    for (const QString &path : paths) {
        if (QFileInfo(path).isFile() && paperIdForFile(path) == paperId)
            return path;
    }
    return {};
}

void FileSyncService::findPaperFile(
    const QStringList &paths, const QString &paperId, std::function<void(const QString &)> then)
{
    runInBackground<QString>(
        this, [paths, paperId] { return paperFileAmong(paths, paperId); }, std::move(then));
}

// Goes from the cheapest source to the dearest: the attachment's hash names the blob, a blob
// already in the store is used as it is, and only then is the server asked.
void FileSyncService::fileFromAttachment(const QString &itemId, FileCallback callback)
{
    QString storageKey;
    QString sha256;
    if (!findAttachment(itemId, storageKey, sha256)) {
        callback(false, QString(), tr("This paper's PDF isn't available yet."));
        return;
    }
    const QString blob = blobPath(sha256);
    if (blob.isEmpty()) {
        qWarning().noquote()
            << QStringLiteral("files: the attachment of item %1 names no valid hash; ignored").arg(itemId);
        callback(false, QString(), tr("This paper's PDF isn't available yet."));
        return;
    }
    // The content is not hashed again here, because downloadBlob lets a file take this name only
    // after its hash has matched.
    if (QFileInfo(blob).isFile()) {
        callback(true, blob, QString());
        return;
    }
    downloadBlob(storageKey, sha256, std::move(callback));
}

// The server is asked about the hash first, so a PDF that is not uploaded yet gets its own message
// instead of a failed download. Each way out of the steps below has to clear busy, set a status
// and answer the callback. The caller must pass a well-formed hash, as fileFromAttachment does,
// since it names the target file.
void FileSyncService::downloadBlob(const QString &storageKey, const QString &sha256, FileCallback callback)
{
    setBusy(true);
    setStatus(tr("Downloading PDF…"));
    const QString projectId = m_projects->currentId();
    QPointer<FileSyncService> self(this);
    askBlobStatus(projectId, sha256,
        [self, projectId, storageKey, sha256, callback](bool ok, int status, bool exists, const QString &) {
            if (!self)
                return;
            if (!ok) {
                self->setBusy(false);
                const QString text = tr("Download failed (%1)").arg(httpStatusOrNoAnswer(status));
                self->setStatus(text);
                callback(false, QString(), text);
                return;
            }
            if (!exists) {
                self->setBusy(false);
                const QString text = tr("This paper's PDF isn't in storage yet.");
                self->setStatus(text);
                callback(false, QString(), text);
                return;
            }
            // The body goes to a temporary file next to the blob, hashed as it
            // arrives; only a complete file with the right hash takes the blob's
            // name, so a partial or wrong download never stays in the store.
            auto file = std::make_shared<FileReplacement>(self->blobPath(sha256));
            // The hash, the counter and the file are shared because the two signal handlers below
            // use them long after this function has returned.
            auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
            auto received = std::make_shared<qint64>(0);
            // A failed open is remembered here and reported just before the commit.
            const bool writable = file->open(QIODevice::WriteOnly);
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            // Nothing larger than the attachment said it was is taken in, and
            // Qt holds no more than its read buffer of what is on its way.
            const qint64 expected = self->expectedBlobBytes(sha256);
            // With a recorded size of 5000 bytes the download is dropped once the count reaches
            // 5001; with no recorded size the general limit applies.
            const qint64 cap = expected > 0 ? expected : MaxBlobBytes;
            auto tooLarge = std::make_shared<bool>(false);
            QNetworkReply *reply = self->m_nam->get(self->blobRequest(
                projectPath(projectId) + QStringLiteral("/attachments/blob?key=") + encoded(storageKey)));
            reply->setReadBufferSize(BlobReadBufferBytes);
            // Takes one piece from the reply. The size is counted before anything is hashed or
            // written, so the piece that crosses the limit never reaches the file.
            const auto take = [reply, file, hash, received, tooLarge, cap] {
                if (*tooLarge)
                    return;
                const QByteArray chunk = reply->read(BlobReadBufferBytes);
                *received += chunk.size();
                if (*received > cap) {
                    *tooLarge = true;
                    // Aborting can run the finished handler before this call returns, so the flag
                    // must already be set for that handler to see why the download ended.
                    reply->abort();
                    return;
                }
                hash->addData(chunk);
                if (file->isOpen())
                    file->write(chunk);
            };
            connect(reply, &QNetworkReply::readyRead, self, [reply, take] {
                // One signal may stand for more data than a single read takes, hence the loop. An
                // abort inside take closes the reply, which ends it.
                while (reply->bytesAvailable() > 0 && reply->isOpen())
                    take();
            });
            connect(reply, &QNetworkReply::finished, self,
                [self, reply, file, received, tooLarge, writable, clock, sha256, callback, take, hash, cap] {
                    ScopedMark mark("saving a downloaded PDF");
                    // The last bytes may still be waiting in the buffer when the request finishes;
                    // without taking them the hash and the count would come out short.
                    while (!*tooLarge && reply->isOpen() && reply->bytesAvailable() > 0)
                        take();
                    qInfo("blob: %lld KB arrived in %lld ms", *received / 1024, clock->elapsed());
                    const int status = httpStatus(reply);
                    const bool complete = reply->error() == QNetworkReply::NoError && !*tooLarge;
                    reply->deleteLater();
                    self->setBusy(false);
                    // This is tested first because the abort also leaves an error on the reply,
                    // which would otherwise be reported as an ordinary failed download.
                    if (*tooLarge) {
                        file->cancelWriting();
                        qWarning().noquote() << QStringLiteral("files: the download of %1 grew past %2 bytes; dropped")
                                                    .arg(sha256)
                                                    .arg(cap);
                        const QString text = tr("The downloaded PDF is damaged or incomplete; it was not kept.");
                        self->setStatus(text);
                        callback(false, QString(), text);
                        return;
                    }
                    // A good status alone is not enough: the connection can break after a 200 was
                    // received, which shows only as an error on the reply.
                    if (status < 200 || status > 299 || *received == 0 || !complete) {
                        file->cancelWriting();
                        const QString text = tr("PDF download failed (%1)").arg(httpStatusOrNoAnswer(status));
                        self->setStatus(text);
                        callback(false, QString(), text);
                        return;
                    }
                    if (QString::fromLatin1(hash->result().toHex()) != sha256) {
                        file->cancelWriting();
                        qWarning().noquote()
                            << QStringLiteral("files: the download of %1 does not match its hash; dropped").arg(sha256);
                        const QString text = tr("The downloaded PDF is damaged or incomplete; it was not kept.");
                        self->setStatus(text);
                        callback(false, QString(), text);
                        return;
                    }
                    // Committing comes last, after the size, the status and the hash have passed,
                    // because it is what gives the file its place in the store.
                    if (!writable || !file->commit()) {
                        const QString text = tr("Could not save the downloaded PDF.");
                        self->setStatus(text);
                        callback(false, QString(), text);
                        return;
                    }
                    self->setStatus(tr("PDF downloaded."));
                    callback(true, file->fileName(), QString());
                });
        });
}

// The size the attachment of this hash was shared with; 0 when none says.
qint64 FileSyncService::expectedBlobBytes(const QString &sha256) const
{
    const QString projectId = m_projects->currentId();
    if (projectId.isEmpty())
        return 0;
    // The first attachment with this hash decides. If it records no size, the result is 0 and the
    // caller falls back to its general limit.
    for (const SyncObject &o : m_db->objectsOfType(projectId, QStringLiteral("attachment"), false)) {
        if (o.data.value(QStringLiteral("sha256")).toString() == sha256)
            return qint64(o.data.value(QStringLiteral("byteSize")).toDouble());
    }
    return 0;
}

// Finds the title of the item that a file belongs to, or empty text. A file in the blob store is
// traced through the attachment with its hash; other files are matched with the paths stored in
// the items.
QString FileSyncService::titleForFile(const QString &path) const
{
    const QString projectId = m_projects->currentId();
    if (path.isEmpty() || projectId.isEmpty())
        return {};
    const QFileInfo info(path);
    QString itemId;
    // Blobs are named by hash and ".pdf", so the base name is the hash to look for.
    if (info.absolutePath() == QFileInfo(blobDir()).absoluteFilePath()) {
        const QString hash = info.completeBaseName();
        const QList<SyncObject> attachments = m_db->objectsOfType(projectId, QStringLiteral("attachment"), false);
        for (const SyncObject &o : attachments) {
            if (o.data.value(QStringLiteral("sha256")).toString() == hash) {
                itemId = o.data.value(QStringLiteral("itemId")).toString();
                break;
            }
        }
    }
    // A blob that no attachment names also comes here and is looked up like any other file.
    if (itemId.isEmpty()) {
        // Looked up through the index of items by file, in the spellings the
        // file may be stored under: reading every item (and asking the disk
        // about each one's file) held the window for seconds at each tab's
        // title in a library of tens of thousands.
        const QString canonical = info.canonicalFilePath();
        // For a link /a.pdf that leads to /b.pdf, four spellings are searched: both paths, each
        // plain and as a file URL. The canonical path is empty when the file does not exist, and
        // then only the given path is used.
        QStringList files { path, QUrl::fromLocalFile(path).toString() };
        if (!canonical.isEmpty() && canonical != path)
            files << canonical << QUrl::fromLocalFile(canonical).toString();
        const std::optional<OrderedItems> items = m_db->itemsThatMayBePaper(projectId, QString(), files);
        if (!items)
            return {};
        // The first in the store's order, as when every item was read.
        qint64 first = -1;
        QString title;
        // Objects and orders run in parallel, and the results need not come sorted. If matches
        // have the orders 9, 4 and 7, the first is taken, the second replaces it and the third is
        // skipped.
        for (qsizetype i = 0; i < items->objects.size(); ++i) {
            const SyncObject &o = items->objects.at(i);
            const QString stored = o.data.value(QStringLiteral("localPath")).toString();
            if (stored.isEmpty() || (first >= 0 && items->orders.at(i) > first))
                continue;
            const QString storedCanonical = QFileInfo(toLocalPath(stored)).canonicalFilePath();
            // The lookup yields only possible matches, so each one is confirmed. Equal canonical
            // paths cover links and different spellings; the plain comparison covers a file that
            // no longer exists, where both canonical paths are empty.
            if ((!storedCanonical.isEmpty() && storedCanonical == canonical) || stored == path) {
                first = items->orders.at(i);
                title = o.data.value(QStringLiteral("title")).toString();
            }
        }
        return title;
    }
    SyncObject item;
    // An attachment can outlast its item, so a missing or deleted item gives no title.
    if (!m_db->getObject(projectId, itemId, item) || item.deleted)
        return {};
    return item.data.value(QStringLiteral("title")).toString();
}
