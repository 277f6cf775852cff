#pragma once

#include <QLineF>
#include <QRawFont>
#include <QRectF>
#include <QtGlobal>

class QPainter;

namespace tex {

// Draws the typesetter's primitives through a QPainter the caller owns.
class Graphics2D_qt
{
public:
    explicit Graphics2D_qt(QPainter *painter);

    QPainter *painter() const { return m_painter; }

    void setColor(quint32 argb);
    // A glyph with its origin at (x, y) on the baseline, scaled about that origin.
    void drawGlyph(const QRawFont &font, quint32 glyph, double x, double y, double scaleX = 1.0, double scaleY = 1.0);
    void fillRect(const QRectF &rect);
    void drawLine(const QLineF &line, double width, bool roundCap = true);

private:
    QPainter *m_painter;
    quint32 m_color = 0xFF000000;
};

} // namespace tex
