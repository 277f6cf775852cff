/*
 * Fetches the update manifest, compares versions and, when asked, downloads the installer, checks
 * it and starts it. A check fills the version, address, size and checksum that a later download
 * relies on, so the check has to come first. Received bytes go straight to a file in a temporary
 * folder; only when the finished file matches its SHA-256 is it launched and the program told to
 * quit. The two reply pointers and m_installing mark work in progress and keep a second run of it
 * from starting. Failures are left in m_lastError and announced by checkFinished.
 */
#include "app/updatechecker.h"

#include "app/installerhandoff.h"
#include "core/messagetext.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

namespace {

constexpr char ManifestUrl[] = "https://vellora.orvane.app/updates/manifest.json";

QString stringMember(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

UpdateChecker::UpdateChecker(Settings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_network(new QNetworkAccessManager(this))
{ }

// A download cut short by the quit leaves no half-written installer behind.
UpdateChecker::~UpdateChecker()
{
    stopDownload();
}

QString UpdateChecker::defaultManifestUrl()
{
    return QString::fromLatin1(ManifestUrl);
}

QString UpdateChecker::currentVersion() const
{
    return QStringLiteral(VELLORA_VERSION);
}

// Compares part by part as numbers, so 1.10 is newer than 1.9. A missing part or one that is no
// number counts as 0: 1.2 equals 1.2.0, and in 1.2-beta the second part is 0.
bool UpdateChecker::isNewer(const QString &version, const QString &current)
{
    if (version.isEmpty())
        return false;
    const QStringList latest = version.split(QLatin1Char('.'));
    const QStringList mine = current.split(QLatin1Char('.'));
    const qsizetype parts = std::max(latest.size(), mine.size());
    for (qsizetype i = 0; i < parts; ++i) {
        bool ok = false;
        int a = latest.value(i).toInt(&ok);
        if (!ok)
            a = 0;
        int b = mine.value(i).toInt(&ok);
        if (!ok)
            b = 0;
        if (a != b)
            return a > b;
    }
    return false;
}

// HTTPS is required except on this computer, where plain HTTP never crosses a network.
bool UpdateChecker::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool UpdateChecker::isUpdateAvailable() const
{
    return isNewer(m_latestVersion, currentVersion());
}

QString UpdateChecker::downloadFolder() const
{
    return m_downloadDir ? m_downloadDir->path() : QString();
}

void UpdateChecker::checkNow()
{
    // One check at a time; a call during a running check shares that check's result.
    if (m_manifestReply)
        return;
    QString address = m_settings ? m_settings->updateManifestUrl().trimmed() : QString();
    if (address.isEmpty())
        address = defaultManifestUrl();
    if (address.isEmpty()) {
        m_lastError = tr("No manifest URL configured.");
        Q_EMIT checkFinished();
        return;
    }
    const QUrl url(address);
    // No request has begun on this path, so checkFinished goes out without checkingChanged.
    if (!isAllowedAddress(url)) {
        m_lastError = tr("The update manifest must be fetched over HTTPS: %1").arg(url.toDisplayString());
        Q_EMIT checkFinished();
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vellora/%1").arg(currentVersion()));
    // Redirects are followed, but not from HTTPS down to HTTP, which would undo the check above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_manifestTimeoutMs);
    m_manifestReply = m_network->get(request);
    connect(m_manifestReply, &QNetworkReply::finished, this, &UpdateChecker::onManifestReply);
    Q_EMIT checkingChanged();
}

void UpdateChecker::onManifestReply()
{
    if (!m_manifestReply)
        return;
    QNetworkReply *reply = m_manifestReply;
    // Cleared before the signals, so that a listener to checkFinished may start a new check at
    // once. The reply is still emitting its own signal here, hence deleteLater() and no delete.
    m_manifestReply = nullptr;
    reply->deleteLater();
    m_lastError.clear();

    if (reply->error() != QNetworkReply::NoError) {
        // The transfer time-out ends the request as cancelled.
        m_lastError = reply->error() == QNetworkReply::OperationCanceledError
            ? tr("The update server did not answer within %1 seconds.").arg(qMax(1, m_manifestTimeoutMs / 1000))
            : MessageText::sentence(reply->errorString());
        Q_EMIT checkingChanged();
        Q_EMIT checkFinished();
        return;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // A well-formed array or value has no parse error to name.
        m_lastError = error.error != QJsonParseError::NoError
            ? tr("Manifest is not valid JSON: %1.").arg(MessageText::clause(error.errorString()))
            : tr("Manifest is not a JSON object.");
        Q_EMIT checkingChanged();
        Q_EMIT checkFinished();
        return;
    }

    const QJsonObject manifest = document.object();
    // Missing members turn into empty objects and strings. A manifest without this platform is
    // thus no error; its download address is empty and downloadAndInstall() does nothing.
    const QJsonObject windows
        = manifest.value(QLatin1String("platforms")).toObject().value(QLatin1String("windows-x64")).toObject();
    m_latestVersion = stringMember(manifest, "latestVersion");
    m_releaseNotes = stringMember(manifest, "releaseNotes");
    m_releaseDate = stringMember(manifest, "releaseDate");
    m_downloadUrl = stringMember(windows, "downloadUrl");
    // The checksum is later compared as text with lower-case hex digits, so capitals and stray
    // spaces must go first.
    m_installer.sha256 = stringMember(windows, "sha256").trimmed().toLower();
    const QJsonValue size = windows.value(QLatin1String("size"));
    // JSON numbers are doubles, exact for whole numbers up to 2^53, about 9.007e15; the limit
    // stays below that. A string, 0.5 or a negative number gives 0, which means that no size is
    // known.
    m_installer.size
        = size.isDouble() && size.toDouble() >= 1 && size.toDouble() < 9.0e15 ? qint64(size.toDouble()) : 0;
    if (m_latestVersion.isEmpty())
        m_lastError = tr("Manifest is missing latestVersion.");
    Q_EMIT checkingChanged();
    Q_EMIT checkFinished();
}

void UpdateChecker::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT dismissedChanged();
}

void UpdateChecker::openDownload()
{
    const QUrl url(m_downloadUrl);
    const QString scheme = url.scheme().toLower();
    // Other schemes, file for one, would make the desktop open something that is no web page.
    if (m_downloadUrl.isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return;
    QDesktopServices::openUrl(url);
}

void UpdateChecker::downloadAndInstall()
{
    if (m_downloadReply || m_installing || m_downloadUrl.isEmpty())
        return;

    // The version becomes part of a file name: only digits and dots.
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    // A version such as 1.2/x would put the file into another folder. An empty version fails here
    // too.
    if (!versionPattern.match(m_latestVersion).hasMatch()) {
        m_lastError = tr("The update manifest names an invalid version: %1").arg(m_latestVersion);
        Q_EMIT checkFinished();
        return;
    }
    // The installer runs with the reader's rights: never without a checksum
    // that ties it to the manifest.
    static const QRegularExpression sha256Pattern(QStringLiteral("^[0-9a-f]{64}$"));
    if (!sha256Pattern.match(m_installer.sha256).hasMatch()) {
        m_lastError = tr("The update manifest gives no valid SHA-256 checksum for the installer, so it was not "
                         "downloaded. Download the update by hand from the project's website.");
        Q_EMIT checkFinished();
        return;
    }
    const QUrl url(m_downloadUrl);
    if (!isAllowedAddress(url)) {
        m_lastError = tr("The update must be downloaded over HTTPS: %1").arg(url.toDisplayString());
        Q_EMIT checkFinished();
        return;
    }

    auto folder = std::make_unique<QTemporaryDir>();
    // Without a valid folder nothing is written; the second path only serves the message below.
    const QString path = folder->isValid()
        ? folder->filePath(QStringLiteral("Vellora-Setup-%1.exe").arg(m_latestVersion))
        : QDir::tempPath() + QStringLiteral("/Vellora-Setup-%1.exe").arg(m_latestVersion);
    auto *file = new QFile(path, this);
    // Unbuffered, so that a write the disk refuses is seen where it happens.
    if (!folder->isValid() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_lastError = tr("Cannot write the update to %1").arg(path);
        delete file;
        Q_EMIT checkFinished();
        return;
    }
    // The installer outlives this process; the folder stays behind for it.
    folder->setAutoRemove(false);
    // With automatic removal off, stopDownload(), failDownload() and handOver() have to remove the
    // folder themselves when the update does not go through.
    m_downloadDir = std::move(folder);
    m_downloadFile = file;
    m_downloadProgress = 0;
    // A copy, because a new check may replace m_installer while this download runs. The bytes stay
    // tied to the size and checksum they were requested with.
    m_downloading = m_installer;

    QNetworkRequest request(url);
    request.setTransferTimeout(DownloadTimeoutMs);
    m_downloadReply = m_network->get(request);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &UpdateChecker::writeReceived);
    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // An announced length past the bound ends the download before the body comes.
        if (total > downloadBound()) {
            stopPastBound();
            return;
        }
        // The total is -1 when the server announces no length; progress then stays at 0.
        m_downloadProgress = total > 0 ? double(received) / double(total) : 0.0;
        Q_EMIT downloadStateChanged();
    });
    connect(m_downloadReply, &QNetworkReply::finished, this, &UpdateChecker::onDownloadFinished);
    Q_EMIT downloadStateChanged();
}

void UpdateChecker::onDownloadFinished()
{
    if (!m_downloadReply || !m_downloadFile) {
        m_downloadReply = nullptr;
        Q_EMIT downloadStateChanged();
        return;
    }
    // Takes the bytes that came after the last readyRead, so it must run while the reply and the
    // file are still set. On false the download has already been stopped and reported.
    if (!writeReceived())
        return;
    QNetworkReply *reply = m_downloadReply;
    m_downloadReply = nullptr;
    reply->deleteLater();
    m_downloadFile->close();
    const QString path = m_downloadFile->fileName();
    // An empty body counts as a failure even when the request itself succeeded.
    const bool received = reply->error() == QNetworkReply::NoError && m_downloadFile->size() > 0;
    const QString errorText = reply->errorString();
    delete m_downloadFile;
    m_downloadFile = nullptr;

    if (!received) {
        failDownload(errorText);
        return;
    }
    QFile installer(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is taken from the file as read back from the disk, so it covers what will run and
    // not just what arrived. A file that cannot be read fails like a wrong one.
    if (m_downloading.sha256.isEmpty() || !installer.open(QIODevice::ReadOnly) || !hash.addData(&installer)
        || QString::fromLatin1(hash.result().toHex()) != m_downloading.sha256) {
        failDownload(tr("the file does not match the checksum in the update manifest"));
        return;
    }
    installer.close();
    handOver(path);
}

// Moves what has arrived into the file. False means that the download is over: there was none, or
// it was stopped and reported here.
bool UpdateChecker::writeReceived()
{
    if (!m_downloadReply || !m_downloadFile)
        return false;
    const QByteArray data = m_downloadReply->readAll();
    // Checked before writing, so the file never grows past the bound. With a bound of 100 and 90
    // bytes written, 10 more pass and 11 stop the download.
    if (m_downloadFile->size() + data.size() > downloadBound()) {
        stopPastBound();
        return false;
    }
    if (data.isEmpty() || m_downloadFile->write(data) == data.size())
        return true;
    // Folder and error text are taken now, because stopDownload() deletes the file and
    // failDownload() drops the folder.
    const QString folder = QDir::toNativeSeparators(downloadFolder());
    const QString fileError = m_downloadFile->errorString();
    QStorageInfo disk(downloadFolder());
    disk.refresh();
    // The disk counts as full when its free space is less than the piece that failed; otherwise
    // the file's own error is given.
    const bool full = disk.isValid() && disk.bytesAvailable() < data.size();
    stopDownload();
    failDownload(full ? tr("the installer could not be written to %1: the disk is full").arg(folder)
                      : tr("the installer could not be written to %1: %2").arg(folder, MessageText::clause(fileError)));
    return false;
}

qint64 UpdateChecker::downloadBound() const
{
    return m_downloading.size > 0 ? m_downloading.size : m_maxDownloadBytes;
}

void UpdateChecker::stopPastBound()
{
    const qint64 bound = downloadBound();
    stopDownload();
    // Whole megabytes, at least 1: a bound of 500000 bytes would otherwise read as 0 MB.
    failDownload(m_downloading.size > 0
            ? tr("the server sent more than the %1 bytes the update manifest gives for the installer, so the "
                 "download was stopped")
                  .arg(bound)
            : tr("the server sent more than %1 MB, more than an installer can be, so the download was stopped")
                  .arg(std::max<qint64>(1, bound / (1024 * 1024))));
}

// Ends a running download without a message; callers that want one call failDownload() next. With
// no download running there is nothing to abort, so the destructor can call it at any time.
void UpdateChecker::stopDownload()
{
    QNetworkReply *reply = m_downloadReply;
    m_downloadReply = nullptr;
    if (reply) {
        // abort() emits finished at once. Still connected, it would lead into onDownloadFinished()
        // in the middle of this clean-up.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    delete m_downloadFile;
    m_downloadFile = nullptr;
    // After a hand-over the installer is the installer's; before it, what was
    // written is only a part.
    if (m_downloadDir && !m_installing)
        m_downloadDir->remove();
}

// Expects the reply and the file to be released already; a reply still set would keep
// downloadAndInstall() from trying again.
void UpdateChecker::failDownload(const QString &reason)
{
    if (m_downloadDir)
        m_downloadDir->remove();
    m_downloadDir.reset();
    m_lastError = tr("Update download failed: %1.").arg(MessageText::clause(reason));
    Q_EMIT checkFinished();
    Q_EMIT downloadStateChanged();
}

void UpdateChecker::handOver(const QString &installerPath)
{
    // Set before the launch and kept after success: it bars another download and tells
    // stopDownload(), which the destructor calls during the quit, to leave the installer on the
    // disk.
    m_installing = true;
    Q_EMIT downloadStateChanged();

    const QString logPath
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update-install.log");
    const InstallerHandoff::Result result = InstallerHandoff::launch(installerPath,
        { QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/FORCECLOSEAPPLICATIONS"), QStringLiteral("/LOG=") + logPath });
    if (!result.started) {
        // The program keeps running; the reader can still update by hand.
        m_installing = false;
        if (m_downloadDir)
            m_downloadDir->remove();
        m_downloadDir.reset();
        m_lastError = result.error;
        Q_EMIT checkFinished();
        Q_EMIT downloadStateChanged();
        return;
    }
    // The timer hangs on the application and not on this object, so the quit still comes if this
    // object is gone first.
    QTimer::singleShot(QuitDelayMs, QCoreApplication::instance(), &QCoreApplication::quit);
}
