#pragma once

#include "chat/tex/texbox.h"

#include <QPointF>

namespace tex {

class Graphics2D_qt;

// A typeset formula ready to draw. Its size covers all the ink, with a pixel
// to spare for antialiasing, so drawing at (x, y) stays inside
// (x, y, width(), height()).
class TeXRender
{
public:
    // Past this many pixels on a side a formula is not drawn (zero size): its
    // image would take gigabytes, and the caller shows the raw formula instead.
    static constexpr int MaxSide = 4096;
    static constexpr qint64 MaxPixels = 4096 * 1024;

    TeXRender(BoxPtr root, quint32 ink);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Distance from the top edge to the baseline of the first line.
    double baseline() const { return m_origin.y(); }

    void draw(Graphics2D_qt &g, int x, int y) const;

    TeXRender(const TeXRender &) = delete;
    TeXRender &operator=(const TeXRender &) = delete;

private:
    BoxPtr m_root;
    quint32 m_ink;
    QPointF m_origin;
    int m_width = 0;
    int m_height = 0;
};

} // namespace tex
