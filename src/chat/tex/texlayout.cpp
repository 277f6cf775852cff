/*
 * Computes box trees from parsed nodes by recursion. layoutFormula turns a line into atoms, breaks
 * it where it is too wide and stacks the results; atoms calls atom for a node, which dispatches to
 * the builder for its kind, and the builders come back through nodeBox or hlist for their parts.
 * Style is passed by value and picks the font size through em, so a change made in a nested list
 * ends with it. Builders read a child's metrics before moving it into the parent, because the
 * pointer is null afterwards. Offsets are y-down, heights and depths are positive distances.
 */
#include "chat/tex/texlayout.h"

#include "chat/tex/texexception.h"
#include "chat/tex/texresources.h"

#include <algorithm>
#include <cmath>

namespace tex {

namespace {

// Space between adjacent atoms in mu: rows are the left atom's class, columns
// the right one's (Ord Op Bin Rel Open Close Punct Inner). A negative entry
// applies only in display and text style.
constexpr int SpaceTable[8][8] = {
    { 0, 3, -4, -5, 0, 0, 0, -3 }, // Ord
    { 3, 3, 0, -5, 0, 0, 0, -3 }, // Op
    { -4, -4, 0, 0, -4, 0, 0, -4 }, // Bin
    { -5, -5, 0, 0, -5, 0, 0, -5 }, // Rel
    { 0, 0, 0, 0, 0, 0, 0, 0 }, // Open
    { 0, 3, -4, -5, 0, 0, 0, -3 }, // Close
    { -3, -3, 0, -3, -3, -3, -3, -3 }, // Punct
    { -3, 3, -4, -5, -3, 0, -3, -3 }, // Inner
};

// Dimensions of the layout rules, in em of the current style.
constexpr double ScriptSpace = 0.05;
constexpr double NullDelimiterSpace = 0.12;
constexpr double Sup1 = 0.413, Sup2 = 0.363, Sup3 = 0.289;
constexpr double Sub1 = 0.15, Sub2 = 0.247;
// Unlike their neighbours, these two are multiplied by the em of the script's own style, not of
// the style around it.
constexpr double SupDrop = 0.386, SubDrop = 0.05;
constexpr double Num1 = 0.677, Num2 = 0.394, Denom1 = 0.686, Denom2 = 0.345;
constexpr double LimitGap1 = 0.111, LimitGap2 = 0.167, LimitGap3 = 0.2, LimitGap4 = 0.6;
// Minimum row size in array: at a cell em of 20 a row takes at least 16.8 above and 7.2 below its
// baseline, so rows of small letters stay evenly spaced.
constexpr double StrutHeight = 0.84, StrutDepth = 0.36;

bool isScriptLevel(StyleLevel l)
{
    return l == StyleLevel::Script || l == StyleLevel::ScriptScript;
}

} // namespace

Layout::Layout(Resources &resources, double textSize)
    : m_res(resources)
    , m_size(textSize)
{ }

// Display and text share the full size. With a text size of 20, script is 14 and script-script 10,
// and nesting deeper shrinks no further.
double Layout::em(Style s) const
{
    switch (s.level) {
    case StyleLevel::Script:
        return m_size * 0.7;
    case StyleLevel::ScriptScript:
        return m_size * 0.5;
    default:
        return m_size;
    }
}

Layout::Style Layout::supStyle(Style s)
{
    // Display and text lead to script, both script levels to script-script. A superscript inherits
    // cramping, whereas subStyle forces it.
    return { isScriptLevel(s.level) ? StyleLevel::ScriptScript : StyleLevel::Script, s.cramped };
}

Layout::Style Layout::subStyle(Style s)
{
    return { supStyle(s).level, true };
}

Layout::Style Layout::numStyle(Style s)
{
    // Steps down one level at a time, so a display fraction has full-size parts in text style, and
    // a fraction inside one of those parts drops to script.
    const StyleLevel next = s.level == StyleLevel::Display ? StyleLevel::Text
        : s.level == StyleLevel::Text                      ? StyleLevel::Script
                                                           : StyleLevel::ScriptScript;
    return { next, s.cramped };
}

Layout::Style Layout::denStyle(Style s)
{
    return { numStyle(s).level, true };
}

// Expects at least one line, since the first box is read without a check. The result shares its
// baseline with the first row; later rows add to the depth.
BoxPtr Layout::layoutFormula(const std::vector<NodeList> &lines, StyleLevel level, double lineSpace, double maxWidth)
{
    const Style style { level, false };
    std::vector<BoxPtr> boxes;
    for (const NodeList &line : lines) {
        std::vector<Atom> items = atoms(line, style);
        // Greedy breaking after relations and binary operators of the top level.
        auto start = items.begin();
        double width = 0;
        auto lastBreak = items.end();
        for (auto it = items.begin(); it != items.end(); ++it) {
            width += it->spaceBefore + it->box->width;
            // lastBreak is end() while the current row has no break point, and then the row is
            // allowed to run past maxWidth. The operator itself stays at the end of the upper row.
            if (width > maxWidth && lastBreak != items.end() && lastBreak >= start) {
                boxes.push_back(assemble(start, lastBreak + 1));
                start = lastBreak + 1;
                // The gap belonged between the operator and this atom; kept, it would indent the
                // new row. It must be cleared before the width is summed again.
                start->spaceBefore = 0;
                width = 0;
                // Atoms from the new start up to the current one were already passed, so their
                // widths are counted again for the new row.
                for (auto j = start; j <= it; ++j)
                    width += j->spaceBefore + j->box->width;
                lastBreak = items.end();
            }
            // An operator that ends the line is no break point, which guarantees that lastBreak +
            // 1 is a real atom to start the next row with.
            if (!it->isSpace && (it->cls == AtomClass::Rel || it->cls == AtomClass::Bin) && it + 1 != items.end())
                lastBreak = it;
        }
        boxes.push_back(assemble(start, items.end()));
    }
    if (boxes.size() == 1)
        return std::move(boxes.front());

    auto root = std::make_unique<Box>();
    for (const BoxPtr &b : boxes)
        root->width = std::max(root->width, b->width);
    double baseline = 0;
    double previousDepth = 0;
    root->height = boxes.front()->height;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // With a previous depth of 4, a lineSpace of 6 and a height of 10, the baseline moves down
        // by 20, leaving exactly lineSpace between the two boxes.
        if (i > 0)
            baseline += previousDepth + lineSpace + boxes[i]->height;
        previousDepth = boxes[i]->depth;
        root->depth = baseline + boxes[i]->depth;
        // Rows narrower than the widest one are centred.
        const double x = (root->width - boxes[i]->width) / 2;
        root->add(std::move(boxes[i]), x, baseline);
    }
    return root;
}

// Works in three passes: build the boxes, settle the classes of binary operators, then set the
// spacing. The order matters, because spacing looks up the final classes. The styles vector runs
// parallel to items and must grow together with it.
std::vector<Layout::Atom> Layout::atoms(const NodeList &list, Style style, bool leadingOrd)
{
    std::vector<Atom> items;
    std::vector<Style> styles;
    // An invisible, zero-width atom that serves as left neighbour to the first real one, so the
    // spacing table applies to it.
    if (leadingOrd) {
        items.push_back({ AtomClass::Ord, Box::empty(), false, 0 });
        styles.push_back(style);
    }
    for (const NodePtr &node : list) {
        // A style switch yields no atom; it changes the local copy, and so holds for the rest of
        // this list. Cramping is left as it was.
        if (node->kind == Node::Kind::Style) {
            style.level = node->style;
            continue;
        }
        items.push_back(atom(*node, style));
        styles.push_back(style);
    }

    // A binary operator with nothing to bind on one side counts as ordinary.
    Atom *prev = nullptr;
    // Explicit spaces are skipped, so they cannot hide a neighbour. In "a = -b" the minus follows
    // a relation and becomes ordinary; in "(a+)" the plus is demoted later, once the closing atom
    // is reached.
    for (Atom &a : items) {
        if (a.isSpace)
            continue;
        if (a.cls == AtomClass::Bin
            && (!prev || prev->cls == AtomClass::Bin || prev->cls == AtomClass::Op || prev->cls == AtomClass::Rel
                || prev->cls == AtomClass::Open || prev->cls == AtomClass::Punct)) {
            a.cls = AtomClass::Ord;
        }
        if (prev && prev->cls == AtomClass::Bin
            && (a.cls == AtomClass::Rel || a.cls == AtomClass::Close || a.cls == AtomClass::Punct)) {
            prev->cls = AtomClass::Ord;
        }
        prev = &a;
    }
    // An operator at the very end has no successor in the loop to demote it.
    if (prev && prev->cls == AtomClass::Bin)
        prev->cls = AtomClass::Ord;

    prev = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        Atom &a = items[i];
        if (a.isSpace)
            continue;
        if (prev) {
            // For an ordinary atom followed by a relation the entry is -5: at an em of 18 that
            // gives 5 units in display or text style and nothing in script styles. The gap is
            // stored on the right atom and comes on top of explicit space between the two.
            const int entry = SpaceTable[int(prev->cls)][int(a.cls)];
            if (entry > 0 || (entry < 0 && !isScriptLevel(styles[i].level)))
                a.spaceBefore = std::abs(entry) * em(styles[i]) / 18.0;
        }
        prev = &a;
    }
    return items;
}

// Moves the boxes out of the range, so an atom can be assembled once only. layoutFormula therefore
// finishes measuring a row before it passes it here.
BoxPtr Layout::assemble(std::vector<Atom>::iterator begin, std::vector<Atom>::iterator end)
{
    auto box = std::make_unique<Box>();
    double x = 0;
    for (auto it = begin; it != end; ++it) {
        x += it->spaceBefore;
        BoxPtr &b = it->box;
        box->height = std::max(box->height, b->height);
        box->depth = std::max(box->depth, b->depth);
        // A box that draws a glyph itself also reserves its lean: width 10 and italic 2 put the
        // next atom at 12. Wrapped boxes, such as large operators, advance by their plain width.
        const double w = b->width + (b->hasGlyph ? b->italic : 0.0);
        box->add(std::move(b), x, 0);
        x += w;
    }
    // Negative spaces can pull x below zero, but a box never reports a negative width.
    box->width = std::max(0.0, x);
    return box;
}

BoxPtr Layout::hlist(const NodeList &list, Style style, bool leadingOrd)
{
    std::vector<Atom> items = atoms(list, style, leadingOrd);
    return assemble(items.begin(), items.end());
}

// Gives just the box, for parts such as scripts or numerators whose class and spacing have no
// meaning to the parent.
BoxPtr Layout::nodeBox(const Node &node, Style style)
{
    if (node.kind == Node::Kind::Group)
        return hlist(node.list, style);
    return atom(node, style).box;
}

Layout::Atom Layout::atom(const Node &node, Style style)
{
    Atom a;
    a.cls = node.cls;
    switch (node.kind) {
    case Node::Kind::Char:
        a.box = charBox(node, style);
        break;
    case Node::Kind::Text:
        a.box = textBox(node.text, node.font, style);
        break;
    case Node::Kind::Group:
        a.box = hlist(node.list, style);
        break;
    case Node::Kind::Scripts:
        a.box = scripts(node, style);
        break;
    case Node::Kind::Frac:
        a.box = fraction(node, style);
        break;
    case Node::Kind::Sqrt:
        a.box = radical(node, style);
        break;
    case Node::Kind::LeftRight:
        a.box = withDelimiters(node.leftDelim, node.rightDelim, hlist(node.list, style), style);
        break;
    case Node::Kind::BigDelim:
        // The node's scale is a height in em of the current style, so the delimiter does not
        // depend on what stands beside it.
        a.box = delimiter(node.leftDelim, node.scale * em(style), style);
        break;
    case Node::Kind::Accent:
        a.box = accent(node, style);
        break;
    case Node::Kind::Space:
        // There are 18 mu to an em, so 9 mu at an em of 20 is 10 units wide. Negative values give
        // a negative width, which moves the following atoms back.
        a.box = Box::empty(node.mu * em(style) / 18.0);
        a.isSpace = true;
        break;
    case Node::Kind::Array:
        a.box = array(node, style);
        break;
    case Node::Kind::Style:
    case Node::Kind::Newline:
        // Marked as space so that these nodes neither take part in the spacing nor shield a binary
        // operator from its real neighbours.
        a.box = Box::empty();
        a.isSpace = true;
        break;
    }
    return a;
}

BoxPtr Layout::charBox(const Node &node, Style style)
{
    if (!node.largeOp)
        return Box::fromGlyph(m_res.glyph(node.code, node.font, em(style)));
    const bool display = style.level == StyleLevel::Display;
    // Large operators are drawn from a bigger font size rather than stretched, with display style
    // getting the larger factor.
    const double factor = node.integral ? (display ? 2.0 : 1.35) : (display ? 1.5 : 1.1);
    BoxPtr op = Box::fromGlyph(m_res.glyph(node.code, node.font, em(style) * factor));
    // Uses the unscaled ink, which is right here because the glyph was made with scale 1. The
    // value later sets how far apart the scripts stand.
    if (node.integral) // the slant of an integral leans past its advance
        op->italic = std::max(0.0, op->glyph.ink.right() - op->width);
    return centredOnAxis(std::move(op), style);
}

// Moves the box so its middle lies on the math axis. With height 14, depth 2 and axis 2, dy is 4
// and the result has height 10 and depth 6, whose middle is 2 again. The lean is copied because
// scripts reads it from the wrapper.
BoxPtr Layout::centredOnAxis(BoxPtr box, Style style)
{
    const double axis = m_res.axisHeight() * em(style);
    const double dy = (box->height - box->depth) / 2 - axis;
    auto wrapper = std::make_unique<Box>();
    wrapper->width = box->width;
    wrapper->italic = box->italic;
    wrapper->height = std::max(0.0, box->height - dy);
    wrapper->depth = std::max(0.0, box->depth + dy);
    wrapper->add(std::move(box), 0, dy);
    return wrapper;
}

BoxPtr Layout::textBox(const QString &text, FontStyle font, Style style)
{
    auto box = std::make_unique<Box>();
    double x = 0;
    // Going through UCS-4 makes a surrogate pair one character, and so one glyph.
    for (const char32_t c : text.toUcs4()) {
        BoxPtr g = Box::fromGlyph(m_res.glyph(c, font, em(style)));
        box->height = std::max(box->height, g->height);
        box->depth = std::max(box->depth, g->depth);
        const double w = g->width;
        // Overwritten by each letter, so the last one's lean remains, the one a following script
        // has to clear.
        box->italic = g->italic;
        box->add(std::move(g), x, 0);
        x += w;
    }
    box->width = x;
    return box;
}

// Needs a nucleus and at least one script. The shifts u (up) and v (down) are positive distances
// from the baseline; they start from the nucleus and are then raised to meet minimum clearances.
BoxPtr Layout::scripts(const Node &node, Style style)
{
    const Node &nucleus = *node.first;
    // Limits set on this node win over everything; otherwise the nucleus must be an operator that
    // asks for them always, or in display style while that is the current one.
    const bool opLimits = node.limits == Limits::Always
        || (nucleus.cls == AtomClass::Op
            && (nucleus.limits == Limits::Always
                || (nucleus.limits == Limits::Display && style.level == StyleLevel::Display)));
    BoxPtr base = nodeBox(nucleus, style);
    if (opLimits)
        return limits(std::move(base), node.sup.get(), node.sub.get(), style);

    const double size = em(style);
    const double theta = m_res.ruleThickness() * size;
    const double xh = m_res.xHeight() * size;
    const bool plainChar = nucleus.kind == Node::Kind::Char && !nucleus.largeOp;
    const Style supS = supStyle(style);
    const Style subS = subStyle(style);
    BoxPtr sup = node.sup ? nodeBox(*node.sup, supS) : nullptr;
    BoxPtr sub = node.sub ? nodeBox(*node.sub, subS) : nullptr;

    // A plain character leaves the shifts to the minimums below, so scripts on letters of
    // different height line up. Anything else hangs its scripts from its own top and bottom edges.
    double u = plainChar ? 0 : base->height - SupDrop * em(supS);
    double v = plainChar ? 0 : base->depth + SubDrop * em(subS);
    const double italic = base->italic;
    const bool slantedOp = nucleus.integral;

    auto box = std::make_unique<Box>();
    box->height = base->height;
    box->depth = base->depth;
    const double baseWidth = base->width;
    box->add(std::move(base), 0, 0);
    double right = baseWidth + italic;
    if (!sup) {
        // The last term keeps the top of a lone subscript from rising beyond 0.8 of the x-height.
        v = std::max({ v, Sub1 * size, sub->height - 0.8 * xh });
    } else {
        const double p = style.level == StyleLevel::Display ? Sup1 : style.cramped ? Sup3 : Sup2;
        // The last term keeps the bottom of the superscript at least a quarter of the x-height
        // above the baseline.
        u = std::max({ u, p * size, sup->depth + 0.25 * xh });
        if (sub) {
            v = std::max(v, Sub2 * size);
            // Free space between the bottom of the superscript and the top of the subscript. With
            // u 8, depth 1, sub height 6 and v 2 it is 7 - 4 = 3; at a theta of 1 four are needed,
            // so v becomes 3.
            const double gap = (u - sup->depth) - (sub->height - v);
            if (gap < 4 * theta) {
                v += 4 * theta - gap;
                // Lifts both scripts by the same amount, which keeps the gap just set, until the
                // superscript's bottom reaches 0.8 of the x-height. Continuing the numbers with an
                // x-height of 10, u becomes 9 and v 2.
                const double psi = 0.8 * xh - (u - sup->depth);
                if (psi > 0) {
                    u += psi;
                    v -= psi;
                }
            }
        }
    }
    if (sup) {
        // The two scripts of an integral are split around its slant: with an italic of 5 the
        // superscript moves 3 right and the subscript 2 left. Other nuclei shift just the
        // superscript, by the full lean.
        const double x = baseWidth + (slantedOp ? italic * 0.6 : italic);
        box->height = std::max(box->height, u + sup->height);
        right = std::max(right, x + sup->width);
        box->add(std::move(sup), x, -u);
    }
    if (sub) {
        const double x = baseWidth - (slantedOp ? italic * 0.4 : 0.0);
        box->depth = std::max(box->depth, v + sub->depth);
        right = std::max(right, x + sub->width);
        box->add(std::move(sub), x, v);
    }
    box->width = right + ScriptSpace * size;
    return box;
}

BoxPtr Layout::limits(BoxPtr op, const Node *supNode, const Node *subNode, Style style)
{
    const double size = em(style);
    const Style supS = supStyle(style);
    const Style subS = subStyle(style);
    BoxPtr sup = supNode ? nodeBox(*supNode, supS) : nullptr;
    BoxPtr sub = subNode ? nodeBox(*subNode, subS) : nullptr;
    double width = op->width;
    if (sup)
        width = std::max(width, sup->width);
    if (sub)
        width = std::max(width, sub->width);

    auto box = std::make_unique<Box>();
    box->width = width;
    box->height = op->height;
    box->depth = op->depth;
    // Saved now because op is moved into the box before the script positions are computed.
    const double opHeight = op->height;
    const double opDepth = op->depth;
    const double opX = (width - op->width) / 2;
    box->add(std::move(op), opX, 0);
    if (sup) {
        // Keeps the baseline at least 0.2 em and the lowest edge at least 0.111 em above the
        // operator. At size 100, a depth of 5 gives a distance of 20, and a depth of 20 gives
        // 31.1.
        const double baseline = opHeight + std::max(LimitGap1 * size, LimitGap3 * size - sup->depth) + sup->depth;
        box->height = baseline + sup->height + 0.1 * size;
        const double x = (width - sup->width) / 2;
        box->add(std::move(sup), x, -baseline);
    }
    if (sub) {
        // Mirrors the upper limit: the baseline is at least 0.6 em below the operator and the top
        // edge at least 0.167 em.
        const double baseline = opDepth + std::max(LimitGap2 * size, LimitGap4 * size - sub->height) + sub->height;
        box->depth = baseline + sub->depth + 0.1 * size;
        const double x = (width - sub->width) / 2;
        box->add(std::move(sub), x, baseline);
    }
    return box;
}

BoxPtr Layout::fraction(const Node &node, Style style)
{
    // Replaced before anything is measured, so the forced level also governs the part styles, the
    // gaps and the delimiters.
    if (node.forceStyle)
        style = { node.style, style.cramped };
    const double size = em(style);
    const double theta = m_res.ruleThickness() * size;
    const double axis = m_res.axisHeight() * size;
    const bool display = style.level == StyleLevel::Display;
    BoxPtr num = nodeBox(*node.first, numStyle(style));
    BoxPtr den = nodeBox(*node.second, denStyle(style));

    double u = (display ? Num1 : Num2) * size;
    double v = (display ? Denom1 : Denom2) * size;
    if (node.hasRule) {
        const double clearance = display ? 3 * theta : theta;
        // Pushes the parts away from a bar centred on the axis. In text style with theta 1 and
        // axis 5, a numerator of depth 3 needs u of at least 9.5, and a denominator of height 8
        // needs v of at least 4.5.
        u = std::max(u, num->depth + clearance + theta / 2 + axis);
        v = std::max(v, den->height + clearance + theta / 2 - axis);
    } else {
        const double clearance = display ? 7 * theta : 3 * theta;
        // Without a bar the clearance is measured between the parts, and a shortage is shared
        // equally: a gap of 1 where 3 is needed moves each part by 1.
        const double gap = (u - num->depth) - (den->height - v);
        if (gap < clearance) {
            u += (clearance - gap) / 2;
            v += (clearance - gap) / 2;
        }
    }
    const double pad = NullDelimiterSpace * size;
    const double inner = std::max(num->width, den->width);
    auto box = std::make_unique<Box>();
    box->width = inner + 2 * pad;
    box->height = u + num->height;
    box->depth = v + den->depth;
    if (node.hasRule)
        box->rules.emplace_back(pad, -axis - theta / 2, inner, theta);
    const double numX = pad + (inner - num->width) / 2;
    const double denX = pad + (inner - den->width) / 2;
    box->add(std::move(num), numX, -u);
    box->add(std::move(den), denX, v);
    // If one side is 0, withDelimiters fills it with blank space.
    if (node.leftDelim || node.rightDelim)
        return withDelimiters(node.leftDelim, node.rightDelim, std::move(box), style);
    return box;
}

BoxPtr Layout::radical(const Node &node, Style style)
{
    const double size = em(style);
    const double theta = m_res.ruleThickness() * size;
    const double phi = style.level == StyleLevel::Display ? m_res.xHeight() * size : theta;
    const double psi = theta + phi / 4;
    BoxPtr body = nodeBox(*node.first, { style.level, true });

    // Adding half the bar's thickness leaves exactly psi between the body and the lower edge of
    // the bar.
    const double top = -(body->height + psi + theta / 2); // centre line of the bar
    const double bottom = std::max(body->depth + theta, 0.12 * size);
    const double total = bottom - top;
    // The sign widens with its height within bounds: at size 20 a total of 30 gives 13.5, while a
    // total of 60 is capped at 20.
    const double rw = std::clamp(0.45 * total, 0.55 * size, 1.0 * size);

    double signX = 0;
    BoxPtr index;
    if (node.second) {
        index = nodeBox(*node.second, { StyleLevel::ScriptScript, false });
        // Moves the sign right just as far as the index sticks out on the left. At size 20, an
        // index 8 wide and an rw of 11 give 5.05; a narrow index fits above the hook and gives 0.
        signX = std::max(0.0, index->width + 0.1 * size - 0.45 * rw);
    }
    const double gap = 0.06 * size;
    const double bodyX = signX + rw + gap;
    const double barEnd = bodyX + body->width + 0.08 * size;

    auto box = std::make_unique<Box>();
    const QPointF p0(signX + 0.02 * rw, top + total * 0.62);
    const QPointF p1(signX + 0.2 * rw, top + total * 0.55);
    const QPointF p2(signX + 0.48 * rw, bottom);
    const QPointF p3(signX + rw, top);
    // A thin tick, a heavy down-stroke with flat ends and a thin up-stroke.
    box->strokes.push_back({ QLineF(p0, p1), theta, true });
    box->strokes.push_back({ QLineF(p1, p2), 1.5 * theta, false });
    box->strokes.push_back({ QLineF(p2, p3), theta, true });
    // Starts where the up-stroke ends, at p3, with its centre at the same height, so that the two
    // join.
    box->rules.emplace_back(signX + rw, top - theta / 2, barEnd - signX - rw, theta);
    box->width = barEnd + 0.04 * size;
    box->height = -top + theta;
    box->depth = bottom + theta;
    if (index) {
        // Puts the bottom of the index 0.05 em above the sign's mid-height. A tall index may rise
        // past the bar, hence the new height.
        const double indexBaseline = top + total * 0.5 - index->depth - 0.05 * size;
        box->height = std::max(box->height, -indexBaseline + index->height);
        const double x = std::max(0.0, signX + 0.45 * rw - 0.1 * size - index->width);
        box->add(std::move(index), x, indexBaseline);
    }
    box->add(std::move(body), bodyX, 0);
    return box;
}

BoxPtr Layout::accent(const Node &node, Style style)
{
    const double size = em(style);
    const double theta = m_res.ruleThickness() * size;
    BoxPtr body = nodeBox(*node.first, { style.level, true });
    auto box = std::make_unique<Box>();
    box->width = body->width;
    box->height = body->height;
    box->depth = body->depth;
    box->italic = body->italic;

    if (node.accentKind == Node::AccentKind::Overline) {
        // Leaves three thicknesses between body and line and one above the line, which makes the
        // height grow by five. The underline mirrors this.
        box->rules.emplace_back(0, -(body->height + 4 * theta), body->width, theta);
        box->height = body->height + 5 * theta;
    } else if (node.accentKind == Node::AccentKind::Underline) {
        box->rules.emplace_back(0, body->depth + 3 * theta, body->width, theta);
        box->depth = body->depth + 5 * theta;
    } else if (node.accentKind == Node::AccentKind::OverBrace || node.accentKind == Node::AccentKind::UnderBrace) {
        // A horizontal brace of straight strokes: hooks, arms and a middle tip.
        const bool under = node.accentKind == Node::AccentKind::UnderBrace;
        const double sign = under ? 1.0 : -1.0;
        const double w = body->width;
        // The cap at a quarter of the width keeps the points in order from left to right on a
        // narrow body.
        const double r = std::min(0.15 * size, w / 4);
        const double braceHeight = 0.3 * size;
        const double y0 = under ? body->depth + 0.1 * size : -(body->height + 0.1 * size);
        const double y1 = y0 + sign * braceHeight / 2;
        const double y2 = y0 + sign * braceHeight;
        const QPointF points[]
            = { { 0, y0 }, { r, y1 }, { w / 2 - r, y1 }, { w / 2, y2 }, { w / 2 + r, y1 }, { w - r, y1 }, { w, y0 } };
        for (size_t i = 0; i + 1 < std::size(points); ++i)
            box->strokes.push_back({ QLineF(points[i], points[i + 1]), theta, true });
        if (under)
            box->depth = y2 + theta;
        else
            box->height = -y2 + theta;
    } else {
        const Glyph g = m_res.glyph(node.code, FontStyle::Rm, size * node.scale);
        double scaleX = 1.0;
        if (node.accentKind == Node::AccentKind::Stretch && g.ink.width() > 0)
            scaleX = std::max(1.0, body->width * 0.9 / g.ink.width());
        // Single slanted letters carry their accent a little to the right.
        const double skew = body->hasGlyph || body->children.size() == 1 ? body->italic * 0.5 : 0.0;
        const double centre = body->width / 2 + skew;
        // Centres the ink instead of the advance, as accent glyphs may have their ink off to one
        // side. The next line puts the ink's bottom 0.08 em above the body.
        const double dx = centre - (g.ink.left() + g.ink.width() / 2) * scaleX;
        const double dy = -(body->height + 0.08 * size) - g.ink.bottom();
        box->height = std::max(box->height, -(dy + g.ink.top()));
        box->add(Box::fromGlyph(g, scaleX, 1.0), dx, dy);
    }
    box->add(std::move(body), 0, 0);
    return box;
}

BoxPtr Layout::delimiter(char32_t code, double totalHeight, Style style)
{
    const double size = em(style);
    // Code 0 stands for an absent delimiter, which still takes up a little width.
    if (code == 0)
        return Box::empty(NullDelimiterSpace * size);
    Glyph g = m_res.glyph(code, FontStyle::Math, size);
    double scaleY = 1.0;
    // Up to 5% of missing height is tolerated, so slightly taller contents keep the unstretched
    // glyph.
    if (g.ink.height() > 0 && totalHeight > g.ink.height() * 1.05) {
        // Grow in steps so that only a few font sizes get created; the
        // vertical stretch makes up the rest.
        const double grow = std::clamp(std::floor(totalHeight / g.ink.height() * 10) / 10, 1.0, 1.6);
        g = m_res.glyph(code, FontStyle::Math, size * grow);
        scaleY = std::max(1.0, totalHeight / g.ink.height());
    }
    BoxPtr glyph = Box::fromGlyph(g, 1.0, scaleY);
    // Centre the ink, not the advance box, on the axis.
    const double axis = m_res.axisHeight() * size;
    const double dy = -axis - g.ink.center().y() * scaleY;
    auto box = std::make_unique<Box>();
    box->width = glyph->width;
    box->height = std::max(0.0, -(g.ink.top() * scaleY + dy));
    box->depth = std::max(0.0, g.ink.bottom() * scaleY + dy);
    box->add(std::move(glyph), 0, dy);
    return box;
}

BoxPtr Layout::withDelimiters(char32_t left, char32_t right, BoxPtr inner, Style style)
{
    const double size = em(style);
    const double axis = m_res.axisHeight() * size;
    // Delimiters are centred on the axis, so the side reaching farther from it decides their size.
    const double delta = std::max(inner->height - axis, inner->depth + axis);
    // May fall short of the full height, by at most 9.9% or half an em, whichever is less. At size
    // 20 a delta of 15 gives 27.03 and a delta of 100 gives 190.
    const double total = std::max(2 * delta * 0.901, 2 * delta - 0.5 * size);
    BoxPtr l = delimiter(left, total, style);
    BoxPtr r = delimiter(right, total, style);
    auto box = std::make_unique<Box>();
    box->height = std::max({ l->height, inner->height, r->height });
    box->depth = std::max({ l->depth, inner->depth, r->depth });
    double x = l->width;
    box->add(std::move(l), 0, 0);
    const double innerWidth = inner->width;
    box->add(std::move(inner), x, 0);
    x += innerWidth;
    box->width = x + r->width;
    box->add(std::move(r), x, 0);
    return box;
}

BoxPtr Layout::array(const Node &node, Style style)
{
    const bool aligned = node.env == EnvKind::Aligned;
    const bool displayRows = aligned || node.env == EnvKind::Gathered;
    // Cells do not inherit the surrounding style, so an array in a script keeps full-size cells.
    // The outer size still sets the axis and the delimiters.
    const Style cellStyle { displayRows ? StyleLevel::Display : StyleLevel::Text, false };
    const double size = em(style);
    const double cellEm = em(cellStyle);
    const double jot = displayRows ? 0.3 * cellEm : 0.0;
    // Column alignment: -1 left, 0 centre, 1 right.
    const auto alignment = [&node, aligned](size_t j) {
        if (node.env == EnvKind::Cases)
            return -1;
        if (aligned)
            return j % 2 == 0 ? 1 : -1;
        // The column letters come from node.text; columns beyond its end, and letters other than l
        // and r, are centred.
        if (node.env == EnvKind::Array && j < size_t(node.text.size()))
            return node.text.at(qsizetype(j)) == QLatin1Char('l') ? -1
                : node.text.at(qsizetype(j)) == QLatin1Char('r')  ? 1
                                                                  : 0;
        return 0;
    };

    size_t columns = 0;
    // Rows may differ in length. The longest sets the column count, and missing cells simply stay
    // blank.
    for (const auto &row : node.rows)
        columns = std::max(columns, row.size());
    std::vector<double> colWidth(columns, 0.0);
    std::vector<double> rowHeight(node.rows.size(), StrutHeight * cellEm);
    std::vector<double> rowDepth(node.rows.size(), StrutDepth * cellEm);
    std::vector<std::vector<BoxPtr>> cells(node.rows.size());
    for (size_t i = 0; i < node.rows.size(); ++i) {
        for (size_t j = 0; j < node.rows[i].size(); ++j) {
            // The right half of an aligned pair starts as if after an ordinary
            // atom, so a leading relation keeps its space.
            BoxPtr cell = hlist(node.rows[i][j], cellStyle, aligned && j % 2 == 1);
            colWidth[j] = std::max(colWidth[j], cell->width);
            rowHeight[i] = std::max(rowHeight[i], cell->height);
            rowDepth[i] = std::max(rowDepth[i], cell->depth);
            cells[i].push_back(std::move(cell));
        }
    }
    const auto columnGap = [&](size_t j) {
        // j is the column to the right of the gap. Odd columns touch their left partner, since the
        // relation's own spacing separates them, and 2 em separate one pair from the next.
        if (aligned)
            return j % 2 == 1 ? 0.0 : 2.0 * cellEm;
        return 1.0 * cellEm;
    };
    std::vector<double> colX(columns, 0.0);
    double width = 0;
    for (size_t j = 0; j < columns; ++j) {
        if (j > 0)
            width += columnGap(j);
        colX[j] = width;
        width += colWidth[j];
    }
    double total = 0;
    for (size_t i = 0; i < node.rows.size(); ++i)
        total += rowHeight[i] + rowDepth[i] + (i > 0 ? jot : 0.0);

    const double axis = m_res.axisHeight() * size;
    auto box = std::make_unique<Box>();
    box->width = width;
    // Centres the grid on the axis: a total of 48 with axis 5 gives height 29 and depth 19.
    // Delimiters are centred there too, so they reach equally far past both edges.
    box->height = total / 2 + axis;
    box->depth = total / 2 - axis;
    double y = -box->height;
    for (size_t i = 0; i < cells.size(); ++i) {
        y += rowHeight[i] + (i > 0 ? jot : 0.0);
        for (size_t j = 0; j < cells[i].size(); ++j) {
            const double slack = colWidth[j] - cells[i][j]->width;
            // The codes -1, 0 and 1 become shares of 0, one half and 1 of the slack, so 10 spare
            // units shift the cell by 0, 5 or 10.
            const double x = colX[j] + slack * (alignment(j) + 1) / 2;
            box->add(std::move(cells[i][j]), x, y);
        }
        y += rowDepth[i];
    }

    switch (node.env) {
    case EnvKind::PMatrix:
        return withDelimiters(U'(', U')', std::move(box), style);
    case EnvKind::BMatrix:
        return withDelimiters(U'[', U']', std::move(box), style);
    case EnvKind::BraceMatrix:
        return withDelimiters(U'{', U'}', std::move(box), style);
    case EnvKind::VMatrix:
        return withDelimiters(U'|', U'|', std::move(box), style);
    case EnvKind::DoubleVMatrix:
        return withDelimiters(0x2016, 0x2016, std::move(box), style);
    case EnvKind::Cases:
        return withDelimiters(U'{', 0, std::move(box), style);
    case EnvKind::Matrix:
    case EnvKind::Aligned:
    case EnvKind::Gathered:
    case EnvKind::Array:
        break;
    }
    return box;
}

} // namespace tex
