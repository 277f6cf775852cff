/*
 * Draws one PDF page and encodes it as PNG in memory, with separate errors for a failed drawing
 * and a failed encoding.
 */
#include "reading/pageimage.h"

#include "paper/pagerender.h"

#include <QBuffer>
#include <QImage>

PageImage makePageImage(const PageImageRequest &request)
{
    PageImage result;
    const QImage image = PageRender::renderFile(request.path, request.password, request.page, request.width);
    if (image.isNull()) {
        result.error = PageImage::Error::Render;
        return result;
    }
    QBuffer buffer(&result.png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave partial bytes, so they are cleared for the test below.
    if (!image.save(&buffer, "PNG"))
        result.png.clear();
    if (result.png.isEmpty())
        result.error = PageImage::Error::Encode;
    return result;
}
