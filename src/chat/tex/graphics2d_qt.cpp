/*
 * Paints glyphs, filled rectangles and lines in one current colour, kept here as well as in the
 * painter's pen because a line needs a pen of its own width and cap; afterwards a pen in the
 * current colour is put back.
 */
#include "chat/tex/graphics2d_qt.h"

#include <QGlyphRun>
#include <QPainter>

namespace tex {

Graphics2D_qt::Graphics2D_qt(QPainter *painter)
    : m_painter(painter)
{ }

void Graphics2D_qt::setColor(quint32 argb)
{
    m_color = argb;
    m_painter->setPen(QColor::fromRgba(argb));
}

void Graphics2D_qt::drawGlyph(const QRawFont &font, quint32 glyph, double x, double y, double scaleX, double scaleY)
{
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({ glyph });
    run.setPositions({ QPointF(0, 0) });
    m_painter->setPen(QColor::fromRgba(m_color));
    if (scaleX == 1.0 && scaleY == 1.0) {
        m_painter->drawGlyphRun(QPointF(x, y), run);
        return;
    }
    // Moving before scaling keeps the origin at (x, y): with x = 10 and scaleX = 2 the other order
    // would put it at 20.
    m_painter->save();
    m_painter->translate(x, y);
    m_painter->scale(scaleX, scaleY);
    m_painter->drawGlyphRun(QPointF(0, 0), run);
    m_painter->restore();
}

void Graphics2D_qt::fillRect(const QRectF &rect)
{
    m_painter->fillRect(rect, QColor::fromRgba(m_color));
}

void Graphics2D_qt::drawLine(const QLineF &line, double width, bool roundCap)
{
    QPen pen(QColor::fromRgba(m_color));
    pen.setWidthF(width);
    pen.setCapStyle(roundCap ? Qt::RoundCap : Qt::FlatCap);
    m_painter->setPen(pen);
    m_painter->drawLine(line);
    m_painter->setPen(QColor::fromRgba(m_color));
}

} // namespace tex
