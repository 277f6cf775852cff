/*
 * Backs the test calls with three things: the vault shared with the credential stores, a second
 * Settings object built to imitate a restart, and a loopback server that answers the paths a test
 * has scripted. Seeded keys reach a Settings object only through its store's gated reads, so a
 * test seeds first and releases afterwards. The installer launcher is replaced for as long as the
 * helper lives.
 */
#include "settingsdialoghelper.h"

#include "app/installerhandoff.h"
#include "core/jsonsettingsformat.h"
#include "core/settings.h"
#include "app/updatechecker.h"
#include "gatedsecretstore.h"

#include <QFile>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSettings>
#include <QTest>

SettingsDialogHelper::SettingsDialogHelper(
    Settings *settings, GatedSecretStore *store, std::shared_ptr<MemorySecretStore::Vault> vault, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_vault(std::move(vault))
{
    m_server.listen();
    // A downloaded installer is recorded, not started: a started one would
    // quit the test run.
    InstallerHandoff::setLauncher([this](const QString &program, const QStringList &) {
        m_launched = program;
        return InstallerHandoff::Result { false, QStringLiteral("Installer hand-off is disabled in this test.") };
    });
}

SettingsDialogHelper::~SettingsDialogHelper()
{
    // The launcher set in the constructor captures this object, so it has to go before the object
    // does.
    InstallerHandoff::setLauncher({});
}

void SettingsDialogHelper::seedKey(const QString &entry, const QString &secret)
{
    // Goes straight to the vault, past the gate, so it works while reads are held and leaves the
    // count of answered reads alone.
    m_vault->secrets.insert(entry, secret);
}

bool SettingsDialogHelper::hasKey(const QString &entry) const
{
    return m_vault->secrets.contains(entry);
}

QString SettingsDialogHelper::key(const QString &entry) const
{
    return m_vault->secrets.value(entry);
}

void SettingsDialogHelper::releaseKeyReads()
{
    if (m_store)
        m_store->release();
}

QString SettingsDialogHelper::settingsFileText() const
{
    QFile file(settingsFilePath());
    // An unreadable or absent file gives the same empty text as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QVariant SettingsDialogHelper::storedValue(const QString &key) const
{
    return QSettings().value(key);
}

QVariantMap SettingsDialogHelper::restartedSettings() const
{
    // Constructing Settings creates its store, so latest() has to be asked after this line to get
    // the new store and not the one the dialog uses.
    Settings restarted;
    GatedSecretStore *store = GatedSecretStore::latest();
    QVariantMap values;
    if (!store)
        return values;
    // Opens the gate in case the store was made holding its reads. If they do not answer within
    // five seconds, the map stays empty.
    store->release();
    // Both keys are read at construction: the main and the translation key.
    if (!QTest::qWaitFor([store] { return store->answeredReads() >= 2; }, 5000))
        return values;
    QTest::qWait(0); // the replies' own handlers run after the count moved
    const QMetaObject *meta = restarted.metaObject();
    // Starting at the offset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        values.insert(QString::fromLatin1(property.name()), property.read(&restarted));
    }
    return values;
}

void SettingsDialogHelper::applySynced(const QVariantMap &preferences)
{
    if (m_settings)
        m_settings->applySyncable(QJsonObject::fromVariantMap(preferences));
}

QString SettingsDialogHelper::builtInGrobidUrl() const
{
    return QString(VelloraEndpoints::defaultGrobidUrl);
}

QString SettingsDialogHelper::builtInManifestUrl() const
{
    return UpdateChecker::defaultManifestUrl();
}

QString SettingsDialogHelper::serverUrl(const QString &path) const
{
    return m_server.url(path).toString();
}

void SettingsDialogHelper::serve(const QString &path, int status, const QString &body, int pieces, int pauseMs)
{
    const QByteArray bytes = body.toUtf8();
    // A single piece with a pause still takes the chunked path below, since the plain response has
    // no pause.
    if (pieces <= 1 && pauseMs <= 0) {
        m_server.addResponse("GET", path, LoopbackHttpServer::Response::json(status, bytes));
        return;
    }
    QList<QByteArray> parts;
    // The division rounds down, so a remainder adds pieces: 10 bytes in 4 pieces gives steps of 2
    // and 5 parts. The minimum of 1 keeps the loop moving when the body is shorter than the piece
    // count. The cut counts bytes, so it can fall inside a multi-byte character.
    const qsizetype step = std::max<qsizetype>(1, bytes.size() / std::max(1, pieces));
    for (qsizetype at = 0; at < bytes.size(); at += step)
        parts.append(bytes.mid(at, step));
    auto response = LoopbackHttpServer::Response::chunked(parts, pauseMs, "application/json");
    response.status = status;
    m_server.addResponse("GET", path, response);
}

void SettingsDialogHelper::serveDownload(const QString &path, int bytes, int pauseMs)
{
    const QByteArray body(bytes, 'x');
    QList<QByteArray> parts;
    // 1000 bytes give ten parts of 100, while 5 bytes give five parts of 1.
    const int step = std::max(1, bytes / 10);
    for (int at = 0; at < bytes; at += step)
        parts.append(body.mid(at, step));
    auto response = LoopbackHttpServer::Response::chunked(parts, pauseMs);
    // HTTP does not allow chunked encoding together with a Content-Length, and the length is what
    // lets a client show progress.
    response.chunkedEncoding = false;
    response.withHeader("Content-Length", QByteArray::number(bytes));
    m_server.addResponse("GET", path, response);
}

int SettingsDialogHelper::requestCount(const QString &path) const
{
    int count = 0;
    for (const LoopbackHttpServer::Request &request : m_server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

QString SettingsDialogHelper::lastHeader(const QString &path, const QString &name) const
{
    const QList<LoopbackHttpServer::Request> requests = m_server.requests();
    // Walks from the end of the list, so the last matching entry answers. A path without a request
    // gives an empty string.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == path)
            return QString::fromUtf8(it->header(name.toUtf8()));
    }
    return {};
}
