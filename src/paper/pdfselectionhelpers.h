#pragma once

#include "paper/pdfselectiontypes.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <functional>

// Geometry and text rules of text selection that need no PDF document.
namespace PdfSelection {

struct SpanHit
{
    int index = -1; // -1 when no span has geometry
    bool inside = false;
};

// The span nearest to a point. Inside a span's box (grown by 2 left and right,
// 1 up and down) beats outside; among inside spans the nearest centre line
// wins; outside, vertical distance counts four times the horizontal one.
SpanHit nearestSpan(const QList<Span> &spans, QPointF point);

// The first span holding `index`, else the first ending at it, else -1.
int spanIndexAt(const QList<Span> &spans, int index);

// Both boxes have geometry and overlap horizontally by more than half the
// narrower one.
bool columnsOverlap(const QRectF &a, const QRectF &b);

// Selected page text as flowing text: lines trimmed and joined by a space,
// a hyphenated line joined to the next without its hyphen, blank lines kept
// as single empty lines between paragraphs.
QString joinSelectedText(const QString &raw);

// The character index under x on a span, by binary search over the span's
// characters; `charBox` gives a character's box (null when it has none).
int charIndexAt(const Span &span, double x, const std::function<QRectF(int)> &charBox);

// One rectangle per span that [from, to) touches, around the range's
// character boxes on that span and as tall as the span.
QList<QPolygonF> rangePolygons(const QList<Span> &spans, const QList<QRectF> &charBoxes, int from, int to);

// The pages to prepare around `center`, nearest first: c, c+1, c-1, c+2, ...
QList<int> prefetchOrder(int center, int radius);

} // namespace PdfSelection
