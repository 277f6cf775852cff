/*
 * Builds a tree of boxes and paints it recursively. fromGlyph and empty make leaves, add hands
 * over ownership of a child at an offset, and draw and inkBounds walk the tree by summing those
 * offsets. The stored metrics steer layout, while inkBounds measures what is really painted, so
 * the two may differ.
 */
#include "chat/tex/texbox.h"

#include "chat/tex/graphics2d_qt.h"

namespace tex {

BoxPtr Box::fromGlyph(const Glyph &g, double scaleX, double scaleY)
{
    auto box = std::make_unique<Box>();
    box->hasGlyph = true;
    box->glyph = g;
    box->scaleX = scaleX;
    box->scaleY = scaleY;
    box->width = g.advance * scaleX;
    // Ink y grows downwards, so a top of -7 gives height 7, while ink wholly below the baseline
    // gives 0.
    box->height = std::max(0.0, -g.ink.top() * scaleY);
    box->depth = std::max(0.0, g.ink.bottom() * scaleY);
    if (g.italic)
        box->italic = std::max(0.0, g.ink.right() * scaleX - box->width);
    return box;
}

BoxPtr Box::empty(double width, double height, double depth)
{
    auto box = std::make_unique<Box>();
    box->width = width;
    box->height = height;
    box->depth = depth;
    return box;
}

void Box::add(BoxPtr box, double x, double y)
{
    children.push_back({ x, y, std::move(box) });
}

void Box::draw(Graphics2D_qt &g, double x, double y) const
{
    if (hasGlyph)
        g.drawGlyph(glyph.font, glyph.index, x, y, scaleX, scaleY);
    for (const QRectF &r : rules)
        g.fillRect(r.translated(x, y));
    for (const Stroke &s : strokes)
        g.drawLine(s.line.translated(x, y), s.width, s.roundCap);
    for (const Child &c : children)
        c.box->draw(g, x + c.x, y + c.y);
}

QRectF Box::inkBounds() const
{
    QRectF bounds;
    const auto unite = [&bounds](const QRectF &r) {
        // Both sides must be zero to skip, so a rectangle with one zero side still counts.
        if (r.width() <= 0 && r.height() <= 0)
            return;
        bounds = bounds.isNull() ? r : bounds.united(r);
    };
    if (hasGlyph) {
        const QRectF ink = glyph.ink;
        unite(QRectF(ink.left() * scaleX, ink.top() * scaleY, ink.width() * scaleX, ink.height() * scaleY));
    }
    for (const QRectF &r : rules)
        unite(r);
    for (const Stroke &s : strokes) {
        const double m = s.width / 2;
        // Half the pen width spills over on each side of the line.
        unite(QRectF(s.line.p1(), s.line.p2()).normalized().adjusted(-m, -m, m, m));
    }
    for (const Child &c : children)
        unite(c.box->inkBounds().translated(c.x, c.y));
    return bounds;
}

} // namespace tex
