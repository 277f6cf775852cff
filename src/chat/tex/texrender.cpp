/*
 * Fixes a formula's pixel size once, from its ink and logical boxes together, and keeps the shift
 * that draw() adds to land the ink inside the margin.
 */
#include "chat/tex/texrender.h"

#include "chat/tex/graphics2d_qt.h"

#include <cmath>

namespace tex {

namespace {
constexpr double Margin = 1.0;
}

TeXRender::TeXRender(BoxPtr root, quint32 ink)
    : m_root(std::move(root))
    , m_ink(ink)
{
    QRectF bounds = m_root->inkBounds();
    const QRectF logical(0, -m_root->height, m_root->width, m_root->height + m_root->depth);
    if (logical.width() > 0 && logical.height() > 0)
        bounds = bounds.isNull() ? logical : bounds.united(logical);
    // Written as negations so that NaN is rejected too.
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return; // nothing to show: zero size
    const double width = std::ceil(bounds.width() + 2 * Margin);
    const double height = std::ceil(bounds.height() + 2 * Margin);
    // Both sides can pass while the area fails: 3000 by 2000 exceeds the 4,194,304 pixels allowed.
    if (!(width <= MaxSide) || !(height <= MaxSide) || width * height > double(MaxPixels))
        return; // too large to draw: zero size
    m_origin = QPointF(Margin - bounds.left(), Margin - bounds.top());
    m_width = int(width);
    m_height = int(height);
}

void TeXRender::draw(Graphics2D_qt &g, int x, int y) const
{
    g.setColor(m_ink);
    m_root->draw(g, x + m_origin.x(), y + m_origin.y());
}

} // namespace tex
