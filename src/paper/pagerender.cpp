/*
 * Loads a PDF, fits one page to a pixel width and rasterises it, stopping at the first step that
 * fails.
 */
#include "paper/pagerender.h"

#include <QPdfDocument>

#include <cmath>

namespace PageRender {

QSize scaledSize(const QSizeF &points, int width)
{
    if (width <= 0 || points.width() <= 0 || points.height() <= 0)
        return {};
    // 612 x 792 points at width 1000 give 1000 x 1294.
    return QSize(width, int(std::round(points.height() * double(width) / points.width())));
}

QImage renderFile(const QString &path, const QString &password, int page, int width)
{
    if (path.isEmpty() || page < 0)
        return {};
    QPdfDocument document;
    document.setPassword(password);
    // The page count holds only after loading, so that is tested first.
    if (document.load(path) != QPdfDocument::Error::None || page >= document.pageCount())
        return {};
    const QSize size = scaledSize(document.pagePointSize(page), width);
    // A very flat page can round to height 0.
    return size.isEmpty() ? QImage() : document.render(page, size);
}

} // namespace PageRender
