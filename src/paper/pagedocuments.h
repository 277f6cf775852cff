#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <list>
#include <memory>

class QPdfDocument;

// Pages drawn off the window's thread, each file read through a document of
// this class's own: a QIODevice and a QPdfDocument are not safe to share
// with the window's thread, which reads its own document's pages, text and
// links at the same time. Files are named by opaque keys so that an image
// address never carries a path or a password.
class PageDocuments
{
public:
    struct Result
    {
        QImage image;
        // Why no image came, for the log; empty when one did.
        QString error;
    };

    PageDocuments();
    ~PageDocuments();
    PageDocuments(const PageDocuments &) = delete;
    PageDocuments &operator=(const PageDocuments &) = delete;

    // A new key for the file at `path`, opened with `password`. Every call
    // gives a new key, unique in the process, so pictures drawn for a file
    // before it was read again are never served under the new key.
    QString add(const QString &path, const QString &password);
    // The key's pictures are no longer asked for; its document is closed
    // by the worker before it draws again.
    void remove(const QString &key);

    // Draws page `page` of the key's file `width` pixels wide. Runs on the
    // worker thread only; returns at once without drawing once `cancelled`
    // is set.
    Result render(const QString &key, int page, int width, const std::atomic_bool &cancelled);

    // The single worker thread that draws the pages.
    QThreadPool *pool() { return &m_pool; }

    // The widest picture drawn, in pixels of area: a page zoomed far in is
    // drawn no larger, and shown scaled up.
    static constexpr qint64 maxPixels = 32'000'000;

private:
    struct File
    {
        QString path;
        QString password;
    };
    struct OpenDocument
    {
        QString key;
        std::unique_ptr<QPdfDocument> document;
    };

    QPdfDocument *openDocument(const QString &key, const File &file, QString *error);

    QMutex m_filesLock;
    QHash<QString, File> m_files;
    // Used by the worker thread alone, most recently used first.
    std::list<OpenDocument> m_open;
    QThreadPool m_pool;
};
