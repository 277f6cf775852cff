#pragma once

#include "chat/tex/texresources.h"

#include <QLineF>
#include <QRectF>

#include <memory>
#include <vector>

namespace tex {

class Graphics2D_qt;

struct Box;
using BoxPtr = std::unique_ptr<Box>;

// A laid-out piece of a formula. Its origin sits on the baseline at the left
// edge; height goes up from the baseline, depth down. Children are placed
// relative to that origin (y grows downwards).
struct Box
{
    double width = 0;
    double height = 0;
    double depth = 0;
    double italic = 0; // how far the ink leans past the advance

    // What the box draws itself, besides its children.
    bool hasGlyph = false;
    Glyph glyph;
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::vector<QRectF> rules;
    struct Stroke
    {
        QLineF line;
        double width;
        bool roundCap;
    };
    std::vector<Stroke> strokes;

    struct Child
    {
        double x;
        double y;
        BoxPtr box;
    };
    std::vector<Child> children;

    static BoxPtr fromGlyph(const Glyph &g, double scaleX = 1.0, double scaleY = 1.0);
    static BoxPtr empty(double width = 0, double height = 0, double depth = 0);

    void add(BoxPtr box, double x, double y);
    void draw(Graphics2D_qt &g, double x, double y) const;
    // Everything the box paints, in its own coordinates.
    QRectF inkBounds() const;
};

} // namespace tex
