#pragma once

#include <QByteArray>
#include <QString>

// What a page read hands the model: one page of a PDF file drawn at a given
// width and encoded as PNG. Made on a worker thread, from a document of the
// worker's own, so that the window is not held while the page is drawn.
struct PageImageRequest
{
    QString path;
    QString password;
    int page = -1;
    int width = 0;
};

struct PageImage
{
    enum class Error { None, Render, Encode };

    QByteArray png;
    Error error = Error::None;
};

PageImage makePageImage(const PageImageRequest &request);
