#pragma once

#include <QList>
#include <QRectF>

// The reading order of a page's text lines. Text engines order the blocks of
// a two-column page by their own heuristics, and where the paragraphs of the
// two columns line up they read across the gutter, row by row. Here the
// gutter of a two-column page is found over the whole page, and the lines
// between two lines that cross it are read column by column, from the top
// down. A page without such a gutter is cut into horizontal bands at blank
// rows; consecutive bands that share the same columns form one region, read
// column by column. Inside a column, a narrower column of captions or notes
// that runs beside its text is read apart from it. Sideways text is read
// last.
namespace ReadingOrder {

// The indexes of `lines` (bounding boxes, in the engine's order) in reading
// order. Within a column, lines go from the top down, and the pieces of one
// visual line from left to right.
QList<int> order(const QList<QRectF> &lines);

} // namespace ReadingOrder
