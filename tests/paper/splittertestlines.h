#pragma once

#include "paper/block.h"
#include "paper/pdftextlines.h"

#include <QRectF>
#include <QStringList>

// Text lines laid out by hand for the splitter's tests.
namespace SplitterTestLines {

inline PdfTextLines::TextLine line(const QString &text, const QRectF &rect = {}, bool hyphenated = false)
{
    return { text, rect, hyphenated };
}

// Lines of one column at x 50, 200 points wide, 10 points tall, 12 apart.
inline QRectF row(int index, double height = 10, double x = 50, double width = 200)
{
    return QRectF(x, 100 + 12 * index, width, height);
}

inline QStringList texts(const BlockList &blocks)
{
    QStringList out;
    for (const Block &b : blocks)
        out.append(b.text);
    return out;
}

} // namespace SplitterTestLines
