/*
 * Backs the QML workspace tests with files, loopback model servers, synthetic input events and a
 * cache folder that refuses writes. A method that makes a file or a server hands QML a URL as
 * text, and an empty string when it fails. Files under m_dir go away with the helper, while
 * project copies and chat histories land in the application data location and stay there.
 * writeChatHistory names its file by the id it gets from the PDF on disk, so that PDF has to be
 * written first. lockCacheFolder and freeCacheFolder work as a pair over m_bound, m_lockedFolder
 * and m_folderMode.
 */
#include "workspacehelper.h"

#include "chat/chathistoryformat.h"
#include "core/atomicjsonfile.h"
#include "core/paperid.h"
#include "pdffixtures.h"
#include "translationstandin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <QWheelEvent>

WorkspaceHelper::WorkspaceHelper(QObject *parent)
    : QObject(parent)
{ }

QString WorkspaceHelper::writePdf(const QString &fileName, int pages)
{
    const QString path = m_dir.filePath(fileName);
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages)))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

QString WorkspaceHelper::writeLandscapePdf(const QString &fileName, int pages)
{
    const QString path = m_dir.filePath(fileName);
    if (!PdfFixtures::writeTextPdf(path, PdfFixtures::twoColumnDocument(pages), true))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

QString WorkspaceHelper::writeProjectCopy(int pages)
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/library/blobs");
    if (!QDir().mkpath(folder))
        return QString();
    // The final name is the checksum of the finished bytes, so the PDF is first written under a
    // fixed name in the temporary folder, then hashed and copied.
    const QString staged = m_dir.filePath(QStringLiteral("staged.pdf"));
    if (!PdfFixtures::writeTextPdf(staged, PdfFixtures::twoColumnDocument(pages)))
        return QString();
    QFile file(staged);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray sum = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    file.close();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(sum) + QStringLiteral(".pdf");
    // QFile::copy does not overwrite, so a file left under the same checksum would make the copy
    // fail.
    QFile::remove(path);
    if (!QFile::copy(staged, path))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

QString WorkspaceHelper::serveModelList(const QStringList &ids)
{
    QJsonArray data;
    for (const QString &id : ids)
        data.append(QJsonObject { { QStringLiteral("id"), id } });
    m_models.addResponse("GET", QStringLiteral("/v1/models"),
        LoopbackHttpServer::Response::json(
            200, QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson()));
    // A port of zero counts as not listening yet. Later calls keep the running server, so its
    // address stays the same.
    if (!m_models.port() && !m_models.listen())
        return QString();
    return m_models.url().toString();
}

QString WorkspaceHelper::stallingModel()
{
    if (!m_stalling.port()) {
        m_stalling.addDefaultResponse(LoopbackHttpServer::Response::stall());
        if (!m_stalling.listen())
            return QString();
    }
    return m_stalling.url().toString();
}

QString WorkspaceHelper::streamingModel(const QString &text, int pieceLength, int pauseMs)
{
    using namespace TranslationStandIn;
    QStringList pieces;
    // The step is at least 1, as a pieceLength of zero or less would keep the loop from ever
    // ending. With a length of 2, "abcde" becomes "ab", "cd" and "e".
    for (qsizetype at = 0; at < text.size(); at += std::max(1, pieceLength))
        pieces << text.mid(at, std::max(1, pieceLength));
    // The handler runs after this call has returned, so it holds pieces and pauseMs by value.
    m_streaming.setHandler("POST", path(Dialect::Anthropic),
        [pieces, pauseMs](const LoopbackHttpServer::Request &) { return stream(Dialect::Anthropic, pieces, pauseMs); });
    if (!m_streaming.port() && !m_streaming.listen())
        return QString();
    return m_streaming.url().toString();
}

qint64 WorkspaceHelper::writeChatHistory(const QString &pdfUrl, const QVariantList &rows)
{
    const QString paperId = paperIdForFile(QUrl(pdfUrl).toLocalFile());
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache/chat");
    // The id is checked first, so a PDF without one leaves no folder behind.
    if (paperId.isEmpty() || !QDir().mkpath(folder))
        return -1;
    ChatSession session = ChatSessions::make(QStringLiteral("Restored"));
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        // A row that lacks a key gets an empty string for it, and each row is stored as finished,
        // with no error text.
        session.rows.append(ChatRow { map.value(QStringLiteral("role")).toString(),
            map.value(QStringLiteral("content")).toString(), ChatRow::Done, QString() });
    }
    QFile file(folder + QLatin1Char('/') + paperId + QStringLiteral(".json"));
    const QByteArray json = ChatHistoryFormat::toJsonText(paperId, { session }, session.id);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return -1;
    return json.size();
}

void WorkspaceHelper::keyClick(QObject *window, int key)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and the press is
    // handled before the release is built.
    QCoreApplication::sendEvent(quickWindow, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(quickWindow, &release);
}

void WorkspaceHelper::shoot(QObject *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELLORA_SHOT_DIR");
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window); quickWindow && !folder.isEmpty())
        quickWindow->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString WorkspaceHelper::writeTextFile(const QString &fileName)
{
    const QString path = m_dir.filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("not a pdf\n");
    return QUrl::fromLocalFile(path).toString();
}

void WorkspaceHelper::wheel(
    QQuickItem *item, qreal x, qreal y, int angleX, int angleY, int pixelX, int pixelY, int modifiers)
{
    if (!item || !item->window())
        return;
    // The event needs its position in the window and on the screen; the second is worked out from
    // the first.
    const QPointF scenePos = item->mapToScene(QPointF(x, y));
    const QPointF globalPos = item->window()->mapToGlobal(scenePos);
    // Angle deltas count eighths of a degree, so 120 is one 15 degree notch of a common mouse
    // wheel.
    QWheelEvent event(scenePos, globalPos, QPoint(pixelX, pixelY), QPoint(angleX, angleY), Qt::NoButton,
        Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(item->window(), &event);
}

bool WorkspaceHelper::lockCacheFolder(const QString &kind)
{
    // Frees an earlier lock first. Otherwise its folder and mode would be overwritten below and
    // could not be restored.
    freeCacheFolder();
    // The view points into the temporary toLatin1() makes, which lives only to the end of this
    // statement, so the view must not be kept in a variable.
    m_lockedFolder = AtomicJsonFile::cacheDirectory(QLatin1StringView(kind.toLatin1()));
    // Has to be read before the mode changes, as freeCacheFolder puts this value back.
    m_folderMode = QFile::permissions(m_lockedFolder);
    m_bound.emplace();
    // Without the write bit the folder can still be listed and its files opened, but no entry can
    // be added. If m_bound is not active, the mode is left alone and the answer is false.
    return m_bound->isActive() && QFile::setPermissions(m_lockedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

void WorkspaceHelper::freeCacheFolder()
{
    // Only a lock sets m_bound, and m_folderMode holds no meaningful value before one, so a call
    // without a lock must stop here.
    if (!m_bound)
        return;
    QFile::setPermissions(m_lockedFolder, m_folderMode);
    m_bound.reset();
}
