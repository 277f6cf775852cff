#pragma once

#include "chat/tex/texbox.h"
#include "chat/tex/texnode.h"

#include <vector>

namespace tex {

class Resources;

// Turns parsed nodes into boxes: sizes, spacing and placement of every atom,
// following the usual rules of mathematical typesetting in four styles.
class Layout
{
public:
    Layout(Resources &resources, double textSize);

    // Lines are stacked with lineSpace between them; a line wider than
    // maxWidth is broken after a relation or binary operator.
    BoxPtr layoutFormula(const std::vector<NodeList> &lines, StyleLevel style, double lineSpace, double maxWidth);

private:
    struct Style
    {
        StyleLevel level = StyleLevel::Display;
        bool cramped = false;
    };
    struct Atom
    {
        AtomClass cls = AtomClass::Ord;
        BoxPtr box;
        bool isSpace = false;
        double spaceBefore = 0;
    };

    double em(Style s) const;
    static Style supStyle(Style s);
    static Style subStyle(Style s);
    static Style numStyle(Style s);
    static Style denStyle(Style s);

    std::vector<Atom> atoms(const NodeList &list, Style style, bool leadingOrd = false);
    static BoxPtr assemble(std::vector<Atom>::iterator begin, std::vector<Atom>::iterator end);
    BoxPtr hlist(const NodeList &list, Style style, bool leadingOrd = false);
    BoxPtr nodeBox(const Node &node, Style style);
    Atom atom(const Node &node, Style style);

    BoxPtr charBox(const Node &node, Style style);
    BoxPtr textBox(const QString &text, FontStyle font, Style style);
    BoxPtr scripts(const Node &node, Style style);
    BoxPtr limits(BoxPtr op, const Node *sup, const Node *sub, Style style);
    BoxPtr fraction(const Node &node, Style style);
    BoxPtr radical(const Node &node, Style style);
    BoxPtr accent(const Node &node, Style style);
    BoxPtr array(const Node &node, Style style);
    BoxPtr delimiter(char32_t code, double totalHeight, Style style);
    BoxPtr withDelimiters(char32_t left, char32_t right, BoxPtr inner, Style style);
    BoxPtr centredOnAxis(BoxPtr box, Style style);

    Resources &m_res;
    double m_size;
};

} // namespace tex
