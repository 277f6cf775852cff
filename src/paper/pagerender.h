#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

// Drawing a page of a PDF at a given width in pixels. Reentrant: the file
// variant opens a document of its own, since a QPdfDocument belongs to the
// thread that uses it and must not be shared with the GUI thread's.
namespace PageRender {

// The pixel size of a page of `points` drawn `width` pixels wide, its height
// scaled by the same factor; empty for a page without area.
QSize scaledSize(const QSizeF &points, int width);

// Page `page` of the PDF at `path`, opened with `password`, drawn `width`
// pixels wide; a null image when the file, the page or the drawing fails.
QImage renderFile(const QString &path, const QString &password, int page, int width);

} // namespace PageRender
