#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "library/libraryrecords.h"
#include "library/localpdffiles.h"

class ApiClient;
class LibraryDb;
class LibraryReader;
class ProjectController;
class QNetworkAccessManager;
class QNetworkRequest;
class SyncEngine;
struct SyncObject;

// Content-addressed PDF files of library items: uploads an item's PDF to the
// account server under its SHA-256 and records an "attachment" object for
// it, keeps downloaded PDFs in <AppData>/library/blobs/<sha256>.pdf, opens an
// item's PDF from its local file, the blob store or a download, and checks
// that every item's PDF of the project is really in storage. A PDF whose
// upload did not happen (the server could not be reached, or failed) is
// uploaded from this computer after a later sync that reached the server;
// one the server refused for good waits until the file, the role or the
// program changes, and one whose file is gone, or that a reader of the
// project cannot upload, is said on its paper.
class FileSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // Why the PDF of an item of the current project is not in the project,
    // by item id, for the papers this computer holds or held it of:
    // {"text": what to say, "missing": its file is gone from this computer,
    // "changedFile": the file at the paper's place, whose bytes changed since
    // it was added (empty when none)}.
    Q_PROPERTY(QVariantMap fileProblems READ fileProblems NOTIFY fileProblemsChanged)

public:
    using FileCallback = std::function<void(bool ok, const QString &path, const QString &error)>;

    static constexpr int TransferTimeoutMs = 600000;
    // A download whose attachment names no size stops here.
    static constexpr qint64 MaxBlobBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 BlobReadBufferBytes = 1024 * 1024;

    FileSyncService(
        ApiClient *api, LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr);
    ~FileSyncService() override;

    QString status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    QVariantMap fileProblems() const { return m_fileProblems; }

    Q_INVOKABLE void uploadPaper(const QString &itemId, const QString &localPath);
    // Points the item at a file on this computer: when the file is the
    // item's paper, or the file at the paper's own place whose bytes changed
    // since it was added (she says so by choosing it; then that content is
    // the paper from now on), this computer keeps its PDF there and uploads
    // it. A file that is another paper of the project is never taken.
    Q_INVOKABLE void locatePdf(const QString &itemId, const QString &fileUrl);
    Q_INVOKABLE QString titleForFile(const QString &path) const;
    Q_INVOKABLE void openItem(const QString &itemId, const QString &localPath);
    Q_INVOKABLE void repairAttachments();

    // Makes the item's PDF available on this machine; calls back exactly
    // once, on the GUI thread, with the file's path or an error text.
    void ensureLocalFile(const QString &itemId, const QString &localPath, FileCallback callback);

    static QString blobDir();
    // The id of an item's one attachment object in a project.
    static QString attachmentId(const QString &projectId, const QString &itemId);
    // The SHA-256 of a whole file as 64 lower-case hex digits; empty when it
    // cannot be read.
    static QString sha256OfFile(const QString &path);

Q_SIGNALS:
    void openReady(const QString &url);
    void statusChanged();
    void busyChanged();
    void paperUploaded(const QString &itemId, bool ok);
    void fileProblemsChanged();

private:
    // status: of a failure, the HTTP status of the request that failed (0:
    // no answer), -1 when it failed on this computer, or ContentChanged.
    using UploadCallback = std::function<void(bool ok, bool deduped, int status)>;
    using BlobStatusCallback = std::function<void(bool ok, int status, bool exists, const QString &key)>;
    // An attachment to check, or (no object id) an item the project has no
    // PDF of.
    struct RepairEntry
    {
        QString objectId;
        QString itemId;
        QString sha256;
        QJsonObject data;
        // Without an attachment: where this computer may keep the PDF.
        QStringList files;
    };
    // The bytes read for an upload are not the paper's; or they are another
    // paper of the project.
    static constexpr int ContentChanged = -2;
    static constexpr int OtherPaper = -3;
    // A private copy of a file made for its upload, removed with the last
    // holder.
    struct UploadCopy
    {
        QString path;
        ~UploadCopy();
    };
    // One read of a file for its upload: its bytes went to a private copy,
    // and that copy is what is hashed, checked and sent, whatever becomes of
    // the file meanwhile. No hash: the file could not be read.
    struct UploadRead
    {
        QString sha256;
        QString paperId;
        qint64 byteSize = 0;
        std::shared_ptr<const UploadCopy> copy;
    };
    // A refusal (403) that waits for the server to say which role it was
    // given to.
    struct RoleRefusal
    {
        QString projectId;
        QString itemId;
        QString path;
        int status = 0;
        QString fileStamp;
    };
    // An item whose PDF lies on this computer and is not on the server.
    struct WaitingUpload
    {
        QString itemId;
        QString path;
        QString title;
    };

    // Uploads only content that is the item's paper (the item has none: any).
    void uploadOne(const QString &itemId, const QString &localPath, UploadCallback callback);
    static UploadRead readForUpload(const QString &path);
    void readInBackground(const QString &path, std::function<void(const UploadRead &)> then);
    // Records the content under the paper id given.
    void uploadHashed(const QString &projectId, const QString &itemId, const QString &paperId, const UploadRead &read,
        UploadCallback callback);
    // Reports the storage key the upload's answer names (empty when none).
    void putBlob(const QString &projectId, const UploadRead &read,
        std::function<void(bool ok, int status, const QString &key)> callback);
    void recordUpload(const QString &projectId, const QString &itemId, const QString &paperId, const UploadRead &read,
        const QString &key, UploadCallback callback, bool deduped);
    void downloadBlob(const QString &storageKey, const QString &sha256, FileCallback callback);
    // The item's PDF from its attachment: the blob store or a download.
    void fileFromAttachment(const QString &itemId, FileCallback callback);
    // A file given as the item's PDF is its paper from now on, unless it is
    // another paper of the project: then it is not given.
    void takeAsItsPaper(const QString &projectId, const QString &itemId, const QString &path, FileCallback callback);
    void askBlobStatus(const QString &projectId, const QString &sha256, BlobStatusCallback callback);
    void repairStep();
    void markUnavailable(const RepairEntry &entry);
    // The check's step for an attachment the server holds: content that is
    // not the paper's (its paper id from the bytes this computer has of it)
    // is taken off the paper.
    void checkStoredContent(const RepairEntry &entry);
    // The content id of the first of the files whose bytes are that content
    // (trusted: a file that is so by its name); empty when none is.
    static QString contentIdAmong(
        const QStringList &paths, const QString &sha256, qint64 byteSize, const QString &trusted);
    // The check's step for an item without an attachment: uploaded when this
    // computer has its PDF, else counted unavailable.
    void repairWithoutAttachment(const RepairEntry &entry);
    void onCycleEnded(const QString &projectId, bool reached);
    // What the look after a sync found, and what it says.
    struct Look;
    // The look's reads of the library file and of the disk, on a worker.
    static void readLook(const QString &filePath, Look &look, const std::atomic_bool &stop);
    // The project's items without an attachment (of the given ids only, when
    // some are given), each with where this computer may keep its paper's
    // PDF (nothing without a paper id), and where it keeps PDFs; read on a
    // worker, by the look and by the check of PDFs in storage.
    struct Unattached
    {
        QList<SyncObject> items;
        QList<QStringList> files;
        QHash<QString, LocalPdfFiles::File> kept;
    };
    static std::optional<Unattached> readUnattached(const LibraryReader &reader, const QString &projectId,
        const QStringList &onlyIds, const std::atomic_bool &stop);
    // What the check of PDFs in storage goes through, on a worker; nothing
    // when the library file could not be read or the read was stopped.
    static std::optional<QList<RepairEntry>> readRepair(
        const QString &filePath, const QString &projectId, const std::atomic_bool &stop);
    void lookedAt(const Look &look);
    // Sets a status of the look's, after the answer to what she asked; what
    // a look said and is no longer true goes at a later look that has
    // nothing to say.
    void sayLook(const QString &text);
    void sayAnswer(const QString &text);
    // What the look and the uploads after it have to say.
    QString waitingReport() const;
    void uploadNextWaiting();
    void stopWaitingUploads(const QString &text);
    // The look and its uploads are over; one more follows when a sync
    // ended meanwhile.
    void endLook();
    // A refusal for good is kept, and said on its paper; so is content that
    // is not the paper's; any other end of an upload clears what its paper
    // said.
    void noteUploadEnd(const QString &projectId, const QString &itemId, const QString &localPath, bool ok, int status);
    // Keeps the refusals that waited for the role, with the role the list
    // just read from the server gives.
    void recordRoleRefusals();
    // Reads the project list as it was taken in: a project back in it, or
    // another role, lets its refused PDFs be tried again.
    void takeInList();
    void forgetRefusals(const QString &projectId);
    // A file's size and time, which change with it; empty when it is gone.
    static QString fileStamp(const QString &path);
    // What must change for a refused upload to be tried again: the file (its
    // stamp), the role, the program's version.
    static QString refusedUnless(const QString &fileStamp, const QString &role);
    // The role the account list gives in that project.
    QString roleIn(const QString &projectId) const;
    static QString refusalReason(int status);
    static QString refusedSentence(const QStringList &titles, int status);
    // Up to three titles, quoted, and how many more.
    static QString namesOf(const QStringList &titles);
    void setFileProblems(const QVariantMap &problems);
    // Sets what the item's paper says (nothing: the empty text).
    void setFileProblem(const QString &itemId, const QString &text);
    static QVariantMap fileProblem(const QString &text, bool missing, const QString &changedFile = QString());
    // What the paper says when the file at its place holds other bytes now,
    // or another paper of the project (of that title).
    static QVariantMap changedProblem(const QString &path);
    static QVariantMap otherPaperProblem(const QString &path, const QString &title);
    // The title of another item of the project that the content's paper is;
    // nothing when no other item is that paper.
    std::optional<QString> otherPaperTitle(
        const QString &projectId, const QString &itemId, const QString &contentPaperId) const;
    // Says that the reader could not be told a file is the paper from now on.
    void sayNotTaken(const QString &path, const QString &title, const QString &why);
    // Where this computer may keep the PDF of each of the items (of the
    // given ids, paper ids and stored paths): the file this computer keeps
    // it at, the stored path, then the files every item of the paper (one
    // joined into it) was added from.
    QList<QStringList> fileCandidates(const QString &projectId, const QStringList &itemIds, const QStringList &paperIds,
        const QStringList &storedPaths) const;
    // The same from what was read of the project: the files of the papers
    // and where this computer keeps the PDFs of its items.
    static QList<QStringList> candidatesFrom(const QStringList &itemIds, const QStringList &paperIds,
        const QStringList &storedPaths, const QHash<QString, QStringList> &files,
        const QHash<QString, LocalPdfFiles::File> &kept);
    // The first of the paths that is a file of that paper; empty when none.
    // It reads the files: on the thread pool where they are many.
    static QString paperFileAmong(const QStringList &paths, const QString &paperId);
    // Runs paperFileAmong on the thread pool.
    void findPaperFile(const QStringList &paths, const QString &paperId, std::function<void(const QString &)> then);
    // Whether the path is one of the places the item's PDF is kept at.
    bool isPaperPlace(const QString &projectId, const SyncObject &item, const QString &path) const;
    void hashInBackground(const QString &path, std::function<void(const QString &)> then);
    void finishRepair(const QString &text);
    QString blobPath(const QString &sha256) const;
    QNetworkRequest blobRequest(const QString &path) const;
    // Writes into the project the upload was started for; false when the
    // record did not reach the library file.
    // filePaperId: the uploaded file's own content id, where it is not the
    // item's paper (a changed copy she gave the paper).
    bool writeAttachment(const QString &projectId, const QString &itemId, const QString &paperId, const QString &sha256,
        const QString &storageKey, qint64 byteSize, const QString &filePaperId);
    qint64 expectedBlobBytes(const QString &sha256) const;
    bool findAttachment(const QString &itemId, QString &storageKey, QString &sha256) const;
    QString itemPaperId(const QString &projectId, const QString &itemId) const;
    bool stillCurrent(const QString &projectId) const;
    void setStatus(const QString &text);
    void setBusy(bool busy);
    static QString toLocalPath(const QString &text);
    static QString projectPath(const QString &projectId);

    ApiClient *m_api = nullptr;
    LibraryDb *m_db = nullptr;
    ProjectController *m_projects = nullptr;
    SyncEngine *m_sync = nullptr;
    QNetworkAccessManager *m_nam = nullptr;
    QString m_status;
    QVariantMap m_fileProblems;
    // The project the status line speaks of.
    QString m_statusProject;
    // The role in each project of the list, as last read while signed in:
    // a refusal stands only for the role and the membership it was given to.
    QHash<QString, QString> m_listedRoles;
    bool m_listedSignedIn = false;
    bool m_busy = false;

    QList<RepairEntry> m_repairQueue;
    QString m_repairProject;
    int m_repairTotal = 0;
    int m_repairInStorage = 0;
    int m_repairReuploaded = 0;
    int m_repairUnavailable = 0;
    int m_repairFailed = 0;
    QStringList m_repairNotPaper;

    // Items whose upload runs now: nothing else starts one of them.
    QSet<QString> m_uploading;
    // The uploads of PDFs that did not go up, one at a time, in the project
    // they were found in (empty when none run).
    QList<WaitingUpload> m_waiting;
    QString m_waitingProject;
    // The project of a sync that reached the server during the look.
    QString m_lookAgainIn;
    int m_waitingDone = 0;
    // What the run has to say at its end besides its uploads: the
    // failures that pass, and what the look found.
    int m_waitingFailed = 0;
    QString m_waitingFailure;
    QStringList m_gone;
    QStringList m_refused;
    int m_refusedStatus = 0;
    QStringList m_onlyHere;
    QStringList m_changed;
    QStringList m_otherPapers;
    // Items whose upload failed for a passing reason: after such a failure
    // the next cycles (one, then two, four, up to sixteen) pass before they
    // are tried again; the others go on. A failure that met no answer waits
    // for no more than a sync that reached the server.
    QSet<QString> m_uploadFailed;
    int m_waitingPause = 0;
    int m_waitingBackoff = 0;
    bool m_waitingServerFailed = false;
    // The project and role of the last look, the item changes it saw, and
    // whether an upload failed since. Every item is looked at again in
    // another project or role, after a failed upload, and when the changes
    // since can no longer be told; otherwise the papers whose rows say
    // something of their PDF, those waiting after a failure, and the items
    // written since.
    QString m_lookedIn;
    QString m_lookedRole;
    quint64 m_lookedMark = 0;
    bool m_uploadsWait = false;
    QList<RoleRefusal> m_refusalsAwaitingRole;
    // What the look said last on the status line.
    QString m_lookSaid;
    // The answer to what she asked (the check, a file she pointed a paper
    // at): what a later look says follows it on the status line, until she
    // asks something else.
    QString m_answer;
    // The look's reads run here, one at a time; a quit or another project
    // stops the one under way.
    QThreadPool m_lookPool;
    std::shared_ptr<std::atomic_bool> m_lookStop;
};
