#pragma once

#include "filepermissionsbindroot.h"
#include "loopbackhttpserver.h"

#include <QFileDevice>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <optional>

class QQuickItem;

// What the workspace tests cannot do from QML: write real PDF files, send
// wheel events that carry pixel deltas, and make a cache's folder refuse
// writes.
class WorkspaceHelper : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceHelper(QObject *parent = nullptr);

    // Writes a text PDF of `pages` pages under `fileName` in a temporary
    // folder and returns its file URL as text.
    Q_INVOKABLE QString writePdf(const QString &fileName, int pages);
    // The same with its pages on their side, wider than they are tall.
    Q_INVOKABLE QString writeLandscapePdf(const QString &fileName, int pages);
    // A text PDF of `pages` pages kept as the program keeps a project
    // paper's copy: in its data folder, named by a checksum.
    Q_INVOKABLE QString writeProjectCopy(int pages);
    // The address of a loopback server whose model list holds `ids`.
    Q_INVOKABLE QString serveModelList(const QStringList &ids);
    // The address of a loopback model server that takes every request and
    // never answers, so a run stays busy.
    Q_INVOKABLE QString stallingModel();
    // With VELLORA_SHOT_DIR set, saves a picture of the window there under
    // `name`, for a person to look at; otherwise does nothing.
    Q_INVOKABLE void shoot(QObject *window, const QString &name);
    // A plain text file beside them, for drops that are not PDFs.
    Q_INVOKABLE QString writeTextFile(const QString &fileName);
    // The address of a loopback model server (Anthropic's dialect) that
    // answers every request with `text`, streamed in pieces of pieceLength
    // characters, pauseMs apart.
    Q_INVOKABLE QString streamingModel(const QString &text, int pieceLength, int pauseMs);
    // Writes the chat history of the paper at pdfUrl as the program keeps
    // it, one session of `rows` ({ role, content } each), so that opening the
    // paper puts it back. Returns the file's size in bytes, -1 on failure.
    Q_INVOKABLE qint64 writeChatHistory(const QString &pdfUrl, const QVariantList &rows);
    // A press and release of `key` sent to `window`, wherever the test's own
    // window stands.
    Q_INVOKABLE void keyClick(QObject *window, int key);
    // A wheel event at (x, y) of `item`, with angle and pixel deltas.
    Q_INVOKABLE void wheel(
        QQuickItem *item, qreal x, qreal y, int angleX, int angleY, int pixelX, int pixelY, int modifiers);
    // The folder of one kind of per-paper cache ("translations", "toc",
    // "chat") takes no new file for this thread until freeCacheFolder(), as
    // a folder the reader may not write. Answers whether it does.
    Q_INVOKABLE bool lockCacheFolder(const QString &kind);
    Q_INVOKABLE void freeCacheFolder();

private:
    QTemporaryDir m_dir;
    LoopbackHttpServer m_models;
    LoopbackHttpServer m_stalling;
    LoopbackHttpServer m_streaming;
    std::optional<FilePermissionsBindRoot> m_bound;
    QString m_lockedFolder;
    QFileDevice::Permissions m_folderMode;
};
