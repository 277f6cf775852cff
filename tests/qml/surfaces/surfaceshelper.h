#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

#include <memory>

class BlockListModel;
class UnreadableFile;

// What the surface tests cannot do from QML: write fixture PDFs, fill the
// paragraph model, and catch the URLs the program hands to the desktop.
class SurfacesHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

public:
    explicit SurfacesHelper(BlockListModel *blocks, QObject *parent = nullptr);
    ~SurfacesHelper() override;

    QStringList openedUrls() const { return m_openedUrls; }

    // A two-column text paper of `pages` pages (written once per count).
    Q_INVOKABLE QUrl textPdf(int pages);
    // A new file of `pages` text pages on each call, preceded by
    // `prefixBytes` bytes of a Macintosh file header when not zero.
    Q_INVOKABLE QUrl freshPdf(int pages, int prefixBytes);
    // Two pages: a web link and a link to page 1 on page 0.
    Q_INVOKABLE QUrl linkPdf();
    // A one-page paper locked with `password`; empty when qpdf is missing.
    Q_INVOKABLE QUrl encryptedPdf(const QString &password);
    // A paper with a saved split whose cache file cannot be read until
    // makeSplitReadable() (a new file on each call).
    Q_INVOKABLE QUrl pdfWithUnreadSplit();
    Q_INVOKABLE void makeSplitReadable();

    // Rows of {page, kind, text, translation, status, error, origin}.
    Q_INVOKABLE void setBlocks(const QVariantList &rows);
    // `count` rows spread over pages, `perPage` rows per page.
    Q_INVOKABLE void setManyBlocks(int count, int perPage);
    Q_INVOKABLE void clearBlocks();
    // A translation streaming into a row, as the translation service writes
    // it: a chunk of text with the row's new status.
    Q_INVOKABLE void streamTranslation(int row, const QString &chunk, int status);

    Q_INVOKABLE void clearOpenedUrls();
    Q_INVOKABLE void openUrl(const QUrl &url);

Q_SIGNALS:
    void openedUrlsChanged();

private:
    int m_freshFiles = 0;
    BlockListModel *m_blocks;
    QTemporaryDir m_dir;
    QStringList m_openedUrls;
    std::unique_ptr<UnreadableFile> m_unreadSplit;
};
