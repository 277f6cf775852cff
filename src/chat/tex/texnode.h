#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace tex {

// Spacing class of an atom in a math list.
enum class AtomClass { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

// Where a large operator or function puts its limits.
enum class Limits { Never, Display, Always };

// A font style of the resource table; each tries a chain of fonts.
enum class FontStyle { Math, Rm, It, Bf, BfIt, Sf, Tt };
constexpr int FontStyleCount = 7;

enum class StyleLevel { Display, Text, Script, ScriptScript };

enum class EnvKind { Matrix, PMatrix, BMatrix, BraceMatrix, VMatrix, DoubleVMatrix, Cases, Aligned, Gathered, Array };

struct Node;
using NodePtr = std::unique_ptr<Node>;
using NodeList = std::vector<NodePtr>;

// One item of the parsed formula. Which fields matter depends on the kind.
struct Node
{
    enum class Kind {
        Char, // code in font
        Text, // text in font (upright words, function names)
        Group, // list
        Scripts, // nucleus with sup and/or sub
        Frac, // first over second; hasRule, left/right delimiters for \binom
        Sqrt, // first under the radical, second the optional index
        LeftRight, // list between scaled left and right delimiters
        BigDelim, // left delimiter code at a fixed scale
        Accent, // code above first; accent kind in accentKind
        Space, // width in mu (em/18)
        Style, // changes the style of the rest of the list
        Array, // rows of cells of an environment
        Newline, // line break at the top level
    };
    enum class AccentKind { Glyph, Stretch, Overline, Underline, OverBrace, UnderBrace };

    explicit Node(Kind k)
        : kind(k)
    { }

    Kind kind;
    AtomClass cls = AtomClass::Ord;
    char32_t code = 0;
    FontStyle font = FontStyle::Math;
    QString text;
    NodeList list;
    NodePtr first;
    NodePtr second;
    NodePtr sup;
    NodePtr sub;
    // Large operators and functions.
    Limits limits = Limits::Never;
    bool largeOp = false;
    bool integral = false;
    // Fractions: style forced by \dfrac / \tfrac, delimiters of \binom.
    bool hasRule = true;
    bool forceStyle = false;
    StyleLevel style = StyleLevel::Display;
    char32_t leftDelim = 0;
    char32_t rightDelim = 0;
    // Accents, spaces and sized delimiters.
    AccentKind accentKind = AccentKind::Glyph;
    double scale = 1.0;
    double mu = 0.0;
    // Environments: rows of cells; text holds the column alignments (l, c, r).
    EnvKind env = EnvKind::Matrix;
    std::vector<std::vector<NodeList>> rows;
};

} // namespace tex
