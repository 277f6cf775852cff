#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

class QFile;
class QNetworkAccessManager;
class Settings;

// Finds out whether a newer version is published, and on request downloads
// its installer and hands it over to the platform.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY checkFinished)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY checkFinished)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY checkFinished)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY checkFinished)
    Q_PROPERTY(bool updateAvailable READ isUpdateAvailable NOTIFY checkFinished)
    Q_PROPERTY(bool dismissed READ isDismissed NOTIFY dismissedChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY checkFinished)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY downloadStateChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadStateChanged)
    Q_PROPERTY(bool installing READ isInstalling NOTIFY downloadStateChanged)
    // The manifest address used while the setting is empty.
    Q_PROPERTY(QString builtInManifestUrl READ defaultManifestUrl CONSTANT)

public:
    static constexpr int DownloadTimeoutMs = 600000;
    // A manifest is a few hundred bytes: a server that sends nothing for
    // this long is not going to.
    static constexpr int ManifestTimeoutMs = 30000;
    static constexpr int QuitDelayMs = 400;
    // An installer is some tens of megabytes: an answer that goes past this
    // is not one, and is not written until the disk is full.
    static constexpr qint64 MaxDownloadBytes = qint64(512) * 1024 * 1024;

    explicit UpdateChecker(Settings *settings, QObject *parent = nullptr);
    ~UpdateChecker() override;

    static QString defaultManifestUrl();
    // How long a manifest request may go without an answer (tests shorten it).
    void setManifestTimeout(int ms) { m_manifestTimeoutMs = ms; }
    // The bound of a download whose manifest gives no size (tests lower it).
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    // True when version is newer than current, comparing dotted numbers.
    static bool isNewer(const QString &version, const QString &current);
    // Only https addresses, or http to a loopback host, are followed.
    static bool isAllowedAddress(const QUrl &url);

    bool isChecking() const { return m_manifestReply != nullptr; }
    QString currentVersion() const;
    QString latestVersion() const { return m_latestVersion; }
    QString downloadUrl() const { return m_downloadUrl; }
    QString releaseNotes() const { return m_releaseNotes; }
    QString releaseDate() const { return m_releaseDate; }
    bool isUpdateAvailable() const;
    bool isDismissed() const { return m_dismissed; }
    QString lastError() const { return m_lastError; }
    bool isDownloading() const { return m_downloadReply != nullptr; }
    double downloadProgress() const { return m_downloadProgress; }
    bool isInstalling() const { return m_installing; }
    // The folder the last installer was written to (empty before a download).
    QString downloadFolder() const;

public Q_SLOTS:
    void checkNow();
    void dismiss();
    void openDownload();
    void downloadAndInstall();

Q_SIGNALS:
    void checkingChanged();
    void checkFinished();
    void dismissedChanged();
    void downloadStateChanged();

private:
    void onManifestReply();
    void onDownloadFinished();
    // Writes what the reply holds now; false when the download was stopped
    // (past its bound, or the file would not take it) and the failure said.
    bool writeReceived();
    qint64 downloadBound() const;
    void stopPastBound();
    // Ends the download under way, and removes what it wrote.
    void stopDownload();
    void failDownload(const QString &reason);
    void handOver(const QString &installerPath);

    QPointer<Settings> m_settings;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_manifestReply;
    int m_manifestTimeoutMs = ManifestTimeoutMs;
    QPointer<QNetworkReply> m_downloadReply;
    QFile *m_downloadFile = nullptr;
    std::unique_ptr<QTemporaryDir> m_downloadDir;
    double m_downloadProgress = 0;
    bool m_installing = false;
    QString m_latestVersion;
    QString m_downloadUrl;
    // The installer as a manifest gives it: its checksum, and its size in
    // bytes (0 for none).
    struct Installer
    {
        QString sha256;
        qint64 size = 0;
    };
    // Of the last manifest read.
    Installer m_installer;
    // Of the release the download under way fetches: a check made meanwhile
    // may find a newer one, which this download is not.
    Installer m_downloading;
    qint64 m_maxDownloadBytes = MaxDownloadBytes;
    QString m_releaseNotes;
    QString m_releaseDate;
    QString m_lastError;
    bool m_dismissed = false;
};
