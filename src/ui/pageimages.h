#pragma once

#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>

#include <memory>

class PageDocuments;

// The page pictures of the page views, drawn by the program's own worker
// rather than by Qt's page image, whose reader thread reads the view's
// document through the device the window's thread reads too. A view
// registers its document's file and password here and draws its pages from
// "image://pages/<key>/<page>/<width in pixels>".
class PageImages : public QObject
{
    Q_OBJECT

public:
    static constexpr auto providerId = "pages";

    explicit PageImages(QObject *parent = nullptr);
    ~PageImages() override;

    // The key under which the pages of the PDF at `source` are drawn, or an
    // empty string for an address that is not a readable file.
    Q_INVOKABLE QString add(const QUrl &source, const QString &password);
    Q_INVOKABLE void remove(const QString &key);

    // A provider for one engine, which owns it; it draws through this
    // object's documents and may outlive it.
    QQuickAsyncImageProvider *createProvider() const;

private:
    std::shared_ptr<PageDocuments> m_documents;
};

// Answers one engine's requests of the pages scheme on the documents' worker.
class PageImageProvider : public QQuickAsyncImageProvider
{
public:
    explicit PageImageProvider(std::shared_ptr<PageDocuments> documents);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::shared_ptr<PageDocuments> m_documents;
};
