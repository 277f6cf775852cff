#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class ApiClient;
class LibraryDb;
class ProjectController;
class QNetworkAccessManager;
class QNetworkRequest;
class SyncEngine;

// Content-addressed PDF files of library items: uploads an item's PDF to the
// account server under its SHA-256 and records an "attachment" object for
// it, keeps downloaded PDFs in <AppData>/library/blobs/<sha256>.pdf, opens an
// item's PDF from its local file, the blob store or a download, and checks
// that every item's PDF of the project is really in storage. A PDF whose
// upload did not happen (the server refused it, or could not be reached) is
// uploaded from this computer after a later sync that reached the server.
class FileSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    using FileCallback = std::function<void(bool ok, const QString &path, const QString &error)>;

    static constexpr int TransferTimeoutMs = 600000;
    // A download whose attachment names no size stops here.
    static constexpr qint64 MaxBlobBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 BlobReadBufferBytes = 1024 * 1024;

    FileSyncService(
        ApiClient *api, LibraryDb *db, ProjectController *projects, SyncEngine *sync, QObject *parent = nullptr);

    QString status() const { return m_status; }
    bool isBusy() const { return m_busy; }

    Q_INVOKABLE void uploadPaper(const QString &itemId, const QString &localPath);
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

private:
    using UploadCallback = std::function<void(bool ok, bool deduped)>;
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
    // An item whose PDF lies on this computer and is not on the server.
    struct WaitingUpload
    {
        QString itemId;
        QString path;
    };

    void uploadOne(const QString &itemId, const QString &localPath, UploadCallback callback);
    void uploadHashed(const QString &projectId, const QString &itemId, const QString &localPath, const QString &sha256,
        UploadCallback callback);
    // Reports the storage key the upload's answer names (empty when none).
    void putBlob(const QString &projectId, const QString &sha256, const QString &localPath,
        std::function<void(bool ok, const QString &key)> callback);
    void recordUpload(const QString &projectId, const QString &itemId, const QString &paperId, const QString &sha256,
        const QString &key, qint64 byteSize, UploadCallback callback, bool deduped);
    void downloadBlob(const QString &storageKey, const QString &sha256, FileCallback callback);
    // The item's PDF from its attachment: the blob store or a download.
    void fileFromAttachment(const QString &itemId, FileCallback callback);
    void askBlobStatus(const QString &projectId, const QString &sha256, BlobStatusCallback callback);
    void repairStep();
    void markUnavailable(const RepairEntry &entry);
    // The check's step for an item without an attachment: uploaded when this
    // computer has its PDF, else counted unavailable.
    void repairWithoutAttachment(const RepairEntry &entry);
    void onCycleEnded(const QString &projectId, bool reached);
    void uploadNextWaiting();
    void stopWaitingUploads(const QString &text, bool failed);
    // Where this computer may keep the PDF of each of the items (of the
    // given paper ids and stored paths): the stored path, then the files
    // every item of the paper (one joined into it) was added from.
    QList<QStringList> fileCandidates(
        const QString &projectId, const QStringList &paperIds, const QStringList &storedPaths) const;
    // The first of the paths that is a file of that paper; empty when none.
    // It reads the files: on the thread pool where they are many.
    static QString paperFileAmong(const QStringList &paths, const QString &paperId);
    // Runs paperFileAmong on the thread pool.
    void findPaperFile(const QStringList &paths, const QString &paperId, std::function<void(const QString &)> then);
    void hashInBackground(const QString &path, std::function<void(const QString &)> then);
    void finishRepair(const QString &text);
    QString blobPath(const QString &sha256) const;
    QNetworkRequest blobRequest(const QString &path) const;
    // Writes into the project the upload was started for; false when the
    // record did not reach the library file.
    bool writeAttachment(const QString &projectId, const QString &itemId, const QString &paperId, const QString &sha256,
        const QString &storageKey, qint64 byteSize);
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
    // The project the status line speaks of.
    QString m_statusProject;
    bool m_busy = false;

    QList<RepairEntry> m_repairQueue;
    QString m_repairProject;
    int m_repairTotal = 0;
    int m_repairInStorage = 0;
    int m_repairReuploaded = 0;
    int m_repairUnavailable = 0;
    int m_repairFailed = 0;

    // Items whose upload runs now: nothing else starts one of them.
    QSet<QString> m_uploading;
    // The uploads of PDFs that did not go up, one at a time, in the project
    // they were found in (empty when none run).
    QList<WaitingUpload> m_waiting;
    QString m_waitingProject;
    int m_waitingDone = 0;
    // Items whose upload failed this run go after the others, and after a
    // failure the next cycles (one, then two, four, up to sixteen) pass
    // before they are tried again.
    QSet<QString> m_uploadFailed;
    int m_waitingPause = 0;
    int m_waitingBackoff = 0;
    // The project whose PDFs were last found all up, and whether an upload
    // failed since: only then, or in another project, is it looked again.
    QString m_allUpIn;
    bool m_uploadsWait = false;
};
