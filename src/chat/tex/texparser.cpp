// The formula parser is one recursive-descent reader: every parse function
// calls the others through the command table of parseCommand and shares one
// cursor, one nesting depth and one way to fail. Its lexing is the four small
// readers of the cursor (skipSpaces, peekCommandName, readCommandName,
// readBraceWord) and its only other helpers map letters to the script and
// double-struck alphabets, so it is kept whole: cut into files, each part
// would need the whole cursor state and the grammar would be read across
// files. Laying the nodes out is texlayout's job.

#include "chat/tex/texparser.h"

#include "chat/tex/texexception.h"
#include "chat/tex/texresources.h"

#include <QHash>

namespace tex {

namespace {

// This counts parseList calls that are open at once. The top-level list takes one, so 99 nested
// groups pass and the hundredth fails.
constexpr int MaxDepth = 100;

// ASCII only: peekCommandName narrows these letters to 16 bits without loss, and the alphabet
// helpers subtract 'A' or 'a' from them. Other letters are handled in charNode.
bool isLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Letters of the script and double-struck alphabets; a few live in the
// letterlike block instead of the mathematical one.
char32_t calligraphic(char32_t c)
{
    static const QHash<char32_t, char32_t> holes
        = { { U'B', 0x212C }, { U'E', 0x2130 }, { U'F', 0x2131 }, { U'H', 0x210B }, { U'I', 0x2110 }, { U'L', 0x2112 },
              { U'M', 0x2133 }, { U'R', 0x211B }, { U'e', 0x212F }, { U'g', 0x210A }, { U'o', 0x2134 } };
    // The exceptions must be looked up before the arithmetic: 'B' would otherwise give 0x1D49D, an
    // unassigned code point, instead of 0x212C.
    if (holes.contains(c))
        return holes.value(c);
    // The argument must be an ASCII letter. Upper case sorts before lower case, so one comparison
    // picks the base: 'C' gives 0x1D49C + 2 = 0x1D49E.
    return c <= U'Z' ? 0x1D49C + (c - U'A') : 0x1D4B6 + (c - U'a');
}

char32_t doubleStruck(char32_t c)
{
    static const QHash<char32_t, char32_t> holes = { { U'C', 0x2102 }, { U'H', 0x210D }, { U'N', 0x2115 },
        { U'P', 0x2119 }, { U'Q', 0x211A }, { U'R', 0x211D }, { U'Z', 0x2124 } };
    if (holes.contains(c))
        return holes.value(c);
    // Digits also compare below 'Z', so they have to be taken out before the letter arithmetic.
    // '3' becomes 0x1D7DB.
    if (isDigit(c))
        return 0x1D7D8 + (c - U'0');
    return c <= U'Z' ? 0x1D538 + (c - U'A') : 0x1D552 + (c - U'a');
}

NodePtr makeNode(Node::Kind kind)
{
    return std::make_unique<Node>(kind);
}

NodePtr space(double mu)
{
    auto n = makeNode(Node::Kind::Space);
    n->mu = mu;
    return n;
}

struct SpaceCommand
{
    const char *name;
    double mu;
};
// Widths are in mu, 18 to the em, and a negative one pulls the neighbours together. The name made
// of one blank is the command written as a backslash and a space.
constexpr SpaceCommand SpaceCommands[] = {
    { ",", 3 },
    { ":", 4 },
    { ">", 4 },
    { ";", 5 },
    { "!", -3 },
    { " ", 6 },
    { "quad", 18 },
    { "qquad", 36 },
    { "enspace", 9 },
    { "thinspace", 3 },
    { "medspace", 4 },
    { "thickspace", 5 },
};

} // namespace

// Both arguments are held by reference and must outlive the parser. The cursor is never rewound,
// so one parser serves one parse() call.
Parser::Parser(const std::u32string &source, const Resources &resources)
    : m_src(source)
    , m_res(resources)
{ }

// Throwing abandons the whole formula; nodes built so far are freed by their unique_ptr owners as
// the stack unwinds.
void Parser::fail(const std::string &message) const
{
    throw TeXException(message);
}

std::vector<NodeList> Parser::parse()
{
    std::vector<NodeList> lines;
    // Each pass reads one line, and the line is stored before its stop is examined. Empty input
    // therefore gives one empty line, and a trailing line break adds an empty last one.
    for (;;) {
        Stop stop;
        lines.push_back(parseList(Alphabet::Default, stop));
        if (stop == Stop::End)
            return lines;
        if (stop != Stop::Newline) {
            // No case falls through, because fail() does not return. CloseBracket cannot arrive
            // here, since this call leaves stopAtBracket off, so the default stands for a stray
            // \end.
            switch (stop) {
            case Stop::CloseBrace:
                fail("unbalanced '}'");
            case Stop::Amp:
                fail("misplaced '&' outside an environment");
            case Stop::Right:
                fail("\\right without \\left");
            default:
                fail("\\end without \\begin");
            }
        }
    }
}

void Parser::skipSpaces()
{
    while (!atEnd()) {
        const char32_t c = peek();
        if (c == U'%') {
            // The comment ends in front of its newline, which the next pass of the outer loop
            // skips as white space.
            while (!atEnd() && peek() != U'\n')
                ++m_pos;
        } else if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
            ++m_pos;
        } else {
            return;
        }
    }
}

// The cursor must stand on the backslash. An empty result means that nothing follows it.
QString Parser::peekCommandName() const
{
    size_t p = m_pos + 1;
    if (p >= m_src.size())
        return {};
    // A command that starts with a non-letter is exactly one character long, so "\,x" is the
    // command "," followed by x.
    if (!isLetter(m_src[p]))
        return QString::fromUcs4(&m_src[p], 1);
    QString name;
    while (p < m_src.size() && isLetter(m_src[p]))
        name.append(QChar(char16_t(m_src[p++])));
    return name;
}

QString Parser::readCommandName()
{
    const QString name = peekCommandName();
    if (name.isEmpty())
        fail("lone backslash at the end");
    // The cursor counts code points while QString counts 16-bit units, so the name is converted
    // back before measuring. The extra 1 is the backslash. Blanks after the name stay unread.
    m_pos += 1 + size_t(name.toUcs4().size());
    return name;
}

// Reads atoms until something closes the list, consumes that terminator and reports it in stop.
// The caller has to check that it is the one it expected. After \right or \end only the command
// name is consumed, leaving the delimiter or the braced name to the caller.
NodeList Parser::parseList(Alphabet alphabet, Stop &stop, bool stopAtBracket)
{
    if (++m_depth > MaxDepth)
        fail("formula nested too deeply");
    NodeList list;
    for (;;) {
        skipSpaces();
        if (atEnd()) {
            stop = Stop::End;
            break;
        }
        const char32_t c = peek();
        // A ']' ends the list only for a root index; elsewhere it is an ordinary character. Braces
        // inside the index start a list without the flag, so a bracket within them does not end
        // the index.
        if (c == U'}' || c == U'&' || (c == U']' && stopAtBracket)) {
            ++m_pos;
            stop = c == U'}' ? Stop::CloseBrace : c == U'&' ? Stop::Amp : Stop::CloseBracket;
            break;
        }
        if (c == U'\\') {
            const QString name = peekCommandName();
            if (name == QLatin1String("\\") || name == QLatin1String("cr")) {
                readCommandName();
                // The bracketed length is read past and dropped, so "\\[2pt]" breaks the line just
                // as "\\" does.
                skipSpaces();
                if (peek() == U'[') { // optional extra space after a line break
                    while (!atEnd() && peek() != U']')
                        ++m_pos;
                    ++m_pos;
                }
                stop = Stop::Newline;
                break;
            }
            if (name == QLatin1String("right") || name == QLatin1String("end")) {
                readCommandName();
                stop = name == QLatin1String("right") ? Stop::Right : Stop::EndEnv;
                break;
            }
        }
        // A script or prime with nothing before it gets an empty group as its nucleus, so "^2" is
        // valid. The character is left in place for attachScripts to consume.
        NodePtr atom = (c == U'^' || c == U'_' || c == U'\'') ? makeNode(Node::Kind::Group) : parseAtom(alphabet);
        list.push_back(attachScripts(std::move(atom), alphabet));
    }
    --m_depth;
    return list;
}

// Gathers everything that trails an atom: \limits, primes and scripts. The scripts may come in
// either order, so "x_1^2" and "x^2_1" give the same node. A prime after a script ends the loop
// and starts a new, empty nucleus in parseList.
NodePtr Parser::attachScripts(NodePtr nucleus, Alphabet alphabet)
{
    NodePtr sup;
    NodePtr sub;
    for (;;) {
        skipSpaces();
        const char32_t c = peek();
        if (c == U'\\') {
            const QString name = peekCommandName();
            if (name != QLatin1String("limits") && name != QLatin1String("nolimits"))
                break;
            // Only the nucleus's class is tested, so a group made by \mathop qualifies too.
            if (nucleus->cls != AtomClass::Op)
                fail("\\" + name.toStdString() + " is allowed only on operators");
            readCommandName();
            // The choice is stored on the operator itself, not on the Scripts node built below. If
            // both commands follow one operator, the last wins.
            nucleus->limits = name == QLatin1String("limits") ? Limits::Always : Limits::Never;
        } else if (c == U'\'' && !sup && !sub) {
            // The prime glyph already sits high, so it follows the nucleus at
            // full size instead of becoming a superscript.
            auto primed = makeNode(Node::Kind::Group);
            // For "x''^2" this builds a group of x and two primes, and the 2 then becomes the
            // superscript of that whole group.
            primed->list.push_back(std::move(nucleus));
            while (peek() == U'\'') {
                ++m_pos;
                primed->list.push_back(charNode(0x2032, Alphabet::Default));
            }
            nucleus = std::move(primed);
        } else if (c == U'^' || c == U'_') {
            ++m_pos;
            NodePtr &slot = c == U'^' ? sup : sub;
            if (slot)
                fail(c == U'^' ? "double superscript" : "double subscript");
            // An argument is a single atom: in "x^12" only the 1 is raised, and the 2 is left for
            // parseList as the next atom.
            slot = parseArgument(alphabet);
        } else {
            break;
        }
    }
    // Without scripts the nucleus goes back unwrapped, so a Scripts node from here has at least
    // one script.
    if (!sup && !sub)
        return nucleus;
    auto node = makeNode(Node::Kind::Scripts);
    // The class is copied up so that an operator or relation with scripts still counts as one in
    // its list. This and the brace test read the nucleus, so they must come before it is moved.
    node->cls = nucleus->cls;
    // A brace's label goes above or below its middle.
    if (nucleus->kind == Node::Kind::Accent
        && (nucleus->accentKind == Node::AccentKind::OverBrace || nucleus->accentKind == Node::AccentKind::UnderBrace))
        node->limits = Limits::Always;
    node->first = std::move(nucleus);
    node->sup = std::move(sup);
    node->sub = std::move(sub);
    return node;
}

NodePtr Parser::parseArgument(Alphabet alphabet)
{
    skipSpaces();
    // A closing brace or '&' belongs to the enclosing list. Without this test parseAtom would turn
    // it into a character, and the outer group would lose its end.
    if (atEnd() || peek() == U'}' || peek() == U'&')
        fail("missing argument");
    return parseAtom(alphabet);
}

// Reads one group, command or character. The cursor must be on a character that is not a blank;
// parseList and parseArgument both see to that first.
NodePtr Parser::parseAtom(Alphabet alphabet)
{
    const char32_t c = peek();
    if (c == U'{') {
        ++m_pos;
        Stop stop;
        auto group = makeNode(Node::Kind::Group);
        // The group inherits the alphabet, which is how a font command reaches letters at any
        // depth inside its braces.
        group->list = parseList(alphabet, stop);
        if (stop != Stop::CloseBrace)
            fail("missing '}'");
        return group;
    }
    if (c == U'\\')
        return parseCommand(readCommandName(), alphabet);
    ++m_pos;
    if (c == U'~')
        return space(6);
    // parseList deals with '^' and '_' itself, so they get here only as an argument, as in "x^^2".
    if (c == U'#' || c == U'$' || c == U'^' || c == U'_')
        fail(std::string("unexpected '") + char(c) + "'");
    return charNode(c, alphabet);
}

// Builds one character node. The alphabet affects ASCII letters and digits only; other characters
// take code, font and class from the resource table if it has them.
NodePtr Parser::charNode(char32_t ch, Alphabet alphabet) const
{
    auto n = makeNode(Node::Kind::Char);
    n->code = ch;
    const bool letter = isLetter(ch);
    const bool digit = isDigit(ch);
    if (!letter && !digit) {
        if (const SymbolInfo *info = m_res.character(ch)) {
            n->code = info->code;
            n->cls = info->cls;
            n->font = info->font;
            n->limits = info->limits;
            n->largeOp = info->cls == AtomClass::Op;
            n->integral = info->integral;
        } else {
            // A letter outside ASCII that the table lacks is set in italics like a variable; other
            // unlisted characters use the math font.
            n->font = QChar::isLetter(ch) ? FontStyle::It : FontStyle::Math;
        }
        return n;
    }
    switch (alphabet) {
    case Alphabet::Default:
        // In "3x" the digit is upright and the letter italic.
        n->font = letter ? FontStyle::It : FontStyle::Rm;
        break;
    case Alphabet::Rm:
        n->font = FontStyle::Rm;
        break;
    case Alphabet::It:
        n->font = FontStyle::It;
        break;
    case Alphabet::Bf:
        n->font = FontStyle::Bf;
        break;
    case Alphabet::BoldSymbol:
        n->font = letter ? FontStyle::BfIt : FontStyle::Bf;
        break;
    case Alphabet::Sf:
        n->font = FontStyle::Sf;
        break;
    case Alphabet::Tt:
        n->font = FontStyle::Tt;
        break;
    case Alphabet::Cal:
        // The calligraphic mapping covers letters only, so a digit keeps its code and is set
        // upright.
        n->font = letter ? FontStyle::Math : FontStyle::Rm;
        n->code = letter ? calligraphic(ch) : ch;
        break;
    case Alphabet::Bb:
        n->font = FontStyle::Math;
        n->code = doubleStruck(ch);
        break;
    }
    return n;
}

// The cursor is already past the name. The tests run in order and the first match wins, so names
// handled here take precedence over the resource tables searched at the end. The alphabet is
// handed on to arguments, so \mathbf{\frac{a}{b}} makes both letters bold.
NodePtr Parser::parseCommand(const QString &name, Alphabet alphabet)
{
    static const QHash<QString, Alphabet> alphabets = {
        { QStringLiteral("mathrm"), Alphabet::Rm },
        { QStringLiteral("mathit"), Alphabet::It },
        { QStringLiteral("mathbf"), Alphabet::Bf },
        { QStringLiteral("boldsymbol"), Alphabet::BoldSymbol },
        { QStringLiteral("bm"), Alphabet::BoldSymbol },
        { QStringLiteral("mathsf"), Alphabet::Sf },
        { QStringLiteral("mathtt"), Alphabet::Tt },
        { QStringLiteral("mathcal"), Alphabet::Cal },
        { QStringLiteral("mathscr"), Alphabet::Cal },
        { QStringLiteral("mathbb"), Alphabet::Bb },
    };
    static const QHash<QString, FontStyle> textFonts = {
        { QStringLiteral("text"), FontStyle::Rm },
        { QStringLiteral("textrm"), FontStyle::Rm },
        { QStringLiteral("mbox"), FontStyle::Rm },
        { QStringLiteral("textit"), FontStyle::It },
        { QStringLiteral("textbf"), FontStyle::Bf },
        { QStringLiteral("textsf"), FontStyle::Sf },
        { QStringLiteral("texttt"), FontStyle::Tt },
    };
    static const QHash<QString, StyleLevel> styles = {
        { QStringLiteral("displaystyle"), StyleLevel::Display },
        { QStringLiteral("textstyle"), StyleLevel::Text },
        { QStringLiteral("scriptstyle"), StyleLevel::Script },
        { QStringLiteral("scriptscriptstyle"), StyleLevel::ScriptScript },
    };
    static const QHash<QString, AtomClass> classCommands = {
        { QStringLiteral("mathord"), AtomClass::Ord },
        { QStringLiteral("mathop"), AtomClass::Op },
        { QStringLiteral("mathbin"), AtomClass::Bin },
        { QStringLiteral("mathrel"), AtomClass::Rel },
        { QStringLiteral("mathopen"), AtomClass::Open },
        { QStringLiteral("mathclose"), AtomClass::Close },
        { QStringLiteral("mathpunct"), AtomClass::Punct },
        { QStringLiteral("mathinner"), AtomClass::Inner },
    };

    for (const SpaceCommand &s : SpaceCommands) {
        if (name == QLatin1String(s.name))
            return space(s.mu);
    }
    // The ending test takes in \binom, \dbinom and \tbinom; parseFraction looks at the name again
    // to tell them apart.
    if (name == QLatin1String("frac") || name == QLatin1String("dfrac") || name == QLatin1String("tfrac")
        || name == QLatin1String("cfrac") || name.endsWith(QLatin1String("binom"))) {
        return parseFraction(name, alphabet);
    }
    if (name == QLatin1String("sqrt"))
        return parseSqrt(alphabet);
    if (name == QLatin1String("left"))
        return parseLeftRight(alphabet);
    if (name == QLatin1String("begin"))
        return parseEnvironment(alphabet);
    if (name == QLatin1String("not"))
        return parseNegation(alphabet);
    if (name.startsWith(QLatin1String("big")) || name.startsWith(QLatin1String("Big"))) {
        // Other names also begin with "big", such as \bigcup. For those the call returns null
        // without moving the cursor, and the search goes on below.
        if (NodePtr delim = parseBigDelimiter(name))
            return delim;
    }
    if (name == QLatin1String("overset") || name == QLatin1String("underset") || name == QLatin1String("stackrel"))
        return parseStacked(name, alphabet);
    if (name == QLatin1String("tag")) {
        // The tag is set in line after a gap of two em, so \tag{1} shows as "(1)" behind the
        // formula.
        NodePtr tag = parseText(FontStyle::Rm, AtomClass::Ord);
        tag->text = QLatin1Char('(') + tag->text + QLatin1Char(')');
        auto group = makeNode(Node::Kind::Group);
        group->list.push_back(space(36));
        group->list.push_back(std::move(tag));
        return group;
    }
    if (name == QLatin1String("label")) {
        // The text is parsed only to move the cursor past it. A zero-width space stands in because
        // the caller needs a node.
        parseText(FontStyle::Rm, AtomClass::Ord);
        return space(0);
    }
    if (name == QLatin1String("nonumber") || name == QLatin1String("notag"))
        return space(0);
    if (alphabets.contains(name)) {
        // The new alphabet replaces the outer one and is not combined with it: \mathbf{\mathit{x}}
        // gives a plain italic x.
        NodePtr arg = parseArgument(alphabets.value(name));
        if (arg->kind != Node::Kind::Group) { // keep a single character from taking scripts meant for the group
            auto group = makeNode(Node::Kind::Group);
            group->list.push_back(std::move(arg));
            return group;
        }
        return arg;
    }
    if (textFonts.contains(name))
        return parseText(textFonts.value(name), AtomClass::Ord);
    if (name == QLatin1String("operatorname")) {
        // The star must follow the name directly, as no blanks are skipped before this test.
        const bool star = peek() == U'*';
        if (star)
            ++m_pos;
        NodePtr op = parseText(FontStyle::Rm, AtomClass::Op);
        op->limits = star ? Limits::Display : Limits::Never;
        return op;
    }
    if (styles.contains(name)) {
        auto n = makeNode(Node::Kind::Style);
        n->style = styles.value(name);
        return n;
    }
    if (classCommands.contains(name)) {
        auto group = makeNode(Node::Kind::Group);
        group->list.push_back(parseArgument(alphabet));
        // The class goes on the wrapping group and the argument inside keeps its own. This lets
        // \mathop{x} accept \limits.
        group->cls = classCommands.value(name);
        return group;
    }
    static const QHash<QString, Node::AccentKind> lines = {
        { QStringLiteral("overline"), Node::AccentKind::Overline },
        { QStringLiteral("underline"), Node::AccentKind::Underline },
        { QStringLiteral("overbrace"), Node::AccentKind::OverBrace },
        { QStringLiteral("underbrace"), Node::AccentKind::UnderBrace },
    };
    if (lines.contains(name)) {
        auto n = makeNode(Node::Kind::Accent);
        n->accentKind = lines.value(name);
        // Only one atom is covered, so "\overline xy" draws its line over x alone. Scripts that
        // follow are attached later, by attachScripts.
        n->first = parseArgument(alphabet);
        return n;
    }
    if (const AccentInfo *accent = m_res.accent(name)) {
        auto n = makeNode(Node::Kind::Accent);
        n->accentKind = accent->stretch ? Node::AccentKind::Stretch : Node::AccentKind::Glyph;
        n->code = accent->code;
        n->scale = accent->scale;
        n->first = parseArgument(alphabet);
        return n;
    }
    if (const FunctionInfo *fn = m_res.function(name)) {
        auto n = makeNode(Node::Kind::Text);
        n->text = fn->text;
        n->font = FontStyle::Rm;
        n->cls = AtomClass::Op;
        n->limits = fn->limits;
        return n;
    }
    if (const SymbolInfo *sym = m_res.symbol(name)) {
        auto n = makeNode(Node::Kind::Char);
        n->code = sym->code;
        n->cls = sym->cls;
        n->font = sym->font;
        // Bold reaches a named symbol only if its font is italic or upright. A symbol in the math
        // font keeps it, and alphabets other than the two bold ones do not affect named symbols.
        if (alphabet == Alphabet::Bf || alphabet == Alphabet::BoldSymbol)
            n->font = sym->font == FontStyle::It ? FontStyle::BfIt
                : sym->font == FontStyle::Rm     ? FontStyle::Bf
                                                 : n->font;
        n->limits = sym->limits;
        n->largeOp = sym->cls == AtomClass::Op;
        n->integral = sym->integral;
        return n;
    }
    fail("unknown command \\" + name.toStdString());
}

// The arguments are single atoms read in source order, so "\frac12" is one half.
NodePtr Parser::parseFraction(const QString &name, Alphabet alphabet)
{
    auto n = makeNode(Node::Kind::Frac);
    n->first = parseArgument(alphabet);
    n->second = parseArgument(alphabet);
    // The first letter tells the forced styles apart: \tbinom gets text style, \dfrac and \cfrac
    // display style, while \frac and \binom start with other letters and follow their
    // surroundings.
    if (name.startsWith(QLatin1Char('d')) || name.startsWith(QLatin1Char('t')) || name.startsWith(QLatin1Char('c'))) {
        n->forceStyle = true;
        n->style = name.startsWith(QLatin1Char('t')) ? StyleLevel::Text : StyleLevel::Display;
    }
    if (name.endsWith(QLatin1String("binom"))) {
        n->hasRule = false;
        n->leftDelim = U'(';
        n->rightDelim = U')';
    }
    return n;
}

NodePtr Parser::parseSqrt(Alphabet alphabet)
{
    auto n = makeNode(Node::Kind::Sqrt);
    skipSpaces();
    if (peek() == U'[') {
        ++m_pos;
        Stop stop;
        auto index = makeNode(Node::Kind::Group);
        // The index comes first in the source but is stored second: \sqrt[3]{x} puts 3 in second
        // and x in first. With no bracket, second stays null.
        index->list = parseList(alphabet, stop, true);
        if (stop != Stop::CloseBracket)
            fail("missing ']' after the root index");
        n->second = std::move(index);
    }
    n->first = parseArgument(alphabet);
    return n;
}

// Returns the code point of one delimiter, or zero for '.', which means that this side has none.
char32_t Parser::parseDelimiter()
{
    skipSpaces();
    if (atEnd())
        fail("missing delimiter");
    const char32_t c = peek();
    if (c == U'\\') {
        const QString name = readCommandName();
        const SymbolInfo *sym = m_res.symbol(name);
        // Besides opening and closing symbols, single and double bars and the backslash pass
        // whatever their class, since they serve on either side.
        if (!sym
            || !(sym->cls == AtomClass::Open || sym->cls == AtomClass::Close || sym->code == 0x2016 || sym->code == U'|'
                || sym->code == U'\\'))
            fail("bad delimiter \\" + name.toStdString());
        return sym->code;
    }
    ++m_pos;
    if (c == U'.')
        return 0;
    // '<' and '>' are turned into the angle brackets 0x27E8 and 0x27E9; the others stand for
    // themselves.
    if (c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'|' || c == U'/' || c == U'<' || c == U'>')
        return c == U'<' ? 0x27E8 : c == U'>' ? 0x27E9 : c;
    fail(std::string("bad delimiter '") + QString::fromUcs4(&c, 1).toStdString() + "'");
}

NodePtr Parser::parseLeftRight(Alphabet alphabet)
{
    auto n = makeNode(Node::Kind::LeftRight);
    n->cls = AtomClass::Inner;
    n->leftDelim = parseDelimiter();
    Stop stop;
    // This list consumes \right, which leaves the cursor at the second delimiter. The two need not
    // match: "\left[ x \right)" is accepted.
    n->list = parseList(alphabet, stop);
    if (stop != Stop::Right)
        fail("\\left without \\right");
    n->rightDelim = parseDelimiter();
    return n;
}

NodePtr Parser::parseBigDelimiter(const QString &name)
{
    static const QHash<QString, double> scales = { { QStringLiteral("big"), 1.2 }, { QStringLiteral("Big"), 1.8 },
        { QStringLiteral("bigg"), 2.4 }, { QStringLiteral("Bigg"), 3.0 } };
    QString base = name;
    AtomClass cls = AtomClass::Ord;
    // A final l, r or m gives the spacing class, and the rest must be a known size. \Biggr becomes
    // "Bigg" with class Close and scale 3.0; plain \big stays Ord.
    if (base.endsWith(QLatin1Char('l')) || base.endsWith(QLatin1Char('r')) || base.endsWith(QLatin1Char('m'))) {
        const QChar last = base.back();
        cls = last == QLatin1Char('l') ? AtomClass::Open : last == QLatin1Char('r') ? AtomClass::Close : AtomClass::Rel;
        base.chop(1);
    }
    // This must come before parseDelimiter, because parseCommand goes on trying the same name and
    // expects the cursor unmoved.
    if (!scales.contains(base))
        return nullptr;
    auto n = makeNode(Node::Kind::BigDelim);
    n->cls = cls;
    n->scale = scales.value(base);
    n->leftDelim = parseDelimiter();
    return n;
}

// Reads raw text up to the first '}', with no nesting or commands. Outer blanks are trimmed, so "{
// cases }" names the same environment as "{cases}".
QString Parser::readBraceWord()
{
    skipSpaces();
    if (peek() != U'{')
        fail("missing '{'");
    ++m_pos;
    QString word;
    while (!atEnd() && peek() != U'}') {
        const char32_t c = m_src[m_pos++];
        word.append(QString::fromUcs4(&c, 1));
    }
    if (atEnd())
        fail("missing '}'");
    ++m_pos;
    return word.trimmed();
}

NodePtr Parser::parseEnvironment(Alphabet alphabet)
{
    static const QHash<QString, EnvKind> envs = {
        { QStringLiteral("matrix"), EnvKind::Matrix },
        { QStringLiteral("pmatrix"), EnvKind::PMatrix },
        { QStringLiteral("bmatrix"), EnvKind::BMatrix },
        { QStringLiteral("Bmatrix"), EnvKind::BraceMatrix },
        { QStringLiteral("vmatrix"), EnvKind::VMatrix },
        { QStringLiteral("Vmatrix"), EnvKind::DoubleVMatrix },
        { QStringLiteral("smallmatrix"), EnvKind::Matrix },
        { QStringLiteral("cases"), EnvKind::Cases },
        { QStringLiteral("aligned"), EnvKind::Aligned },
        { QStringLiteral("align"), EnvKind::Aligned },
        { QStringLiteral("align*"), EnvKind::Aligned },
        { QStringLiteral("split"), EnvKind::Aligned },
        { QStringLiteral("gathered"), EnvKind::Gathered },
        { QStringLiteral("gather"), EnvKind::Gathered },
        { QStringLiteral("gather*"), EnvKind::Gathered },
        { QStringLiteral("array"), EnvKind::Array },
        { QStringLiteral("dcases"), EnvKind::Cases },
    };
    const QString name = readBraceWord();
    // These two have no cells, so they bypass the table and the row loop.
    if (name == QLatin1String("equation") || name == QLatin1String("equation*"))
        return parseEquation(name, alphabet);
    if (!envs.contains(name))
        fail("unknown environment " + name.toStdString());
    auto n = makeNode(Node::Kind::Array);
    n->env = envs.value(name);
    if (n->env == EnvKind::Array) {
        // An array has a second braced word with its columns. Vertical bars are accepted but not
        // kept: "{l|c}" stores "lc".
        for (const QChar c : readBraceWord()) {
            if (c == QLatin1Char('l') || c == QLatin1Char('c') || c == QLatin1Char('r'))
                n->text.append(c);
            else if (c != QLatin1Char('|') && c != QLatin1Char(' '))
                fail("unsupported column type in an array");
        }
    }
    n->cls = n->env == EnvKind::Matrix || n->env == EnvKind::Aligned ? AtomClass::Ord : AtomClass::Inner;
    // The first row exists before any cell is read, so rows.back() is valid throughout the loop.
    n->rows.emplace_back();
    for (;;) {
        Stop stop;
        n->rows.back().push_back(parseList(alphabet, stop));
        if (stop == Stop::Amp)
            continue;
        if (stop == Stop::Newline) {
            n->rows.emplace_back();
            continue;
        }
        if (stop != Stop::EndEnv)
            fail("missing \\end{" + name.toStdString() + "}");
        // The names must be equal to the star, so \begin{align*} cannot be closed by \end{align}.
        if (readBraceWord() != name)
            fail("\\begin{" + name.toStdString() + "} ended by another environment");
        break;
    }
    // Only a last row of one empty cell is dropped. A final "&" makes two cells and keeps its row,
    // and an empty environment keeps its single row.
    if (n->rows.size() > 1 && n->rows.back().size() == 1 && n->rows.back().front().empty())
        n->rows.pop_back(); // a trailing line break adds no row
    return n;
}

// Copies characters one by one without skipSpaces, so blanks are kept and '%' is ordinary text
// here.
NodePtr Parser::parseText(FontStyle font, AtomClass cls)
{
    skipSpaces();
    if (peek() != U'{')
        fail("missing '{' after a text command");
    ++m_pos;
    auto n = makeNode(Node::Kind::Text);
    n->font = font;
    n->cls = cls;
    int depth = 0;
    for (;;) {
        if (atEnd())
            fail("missing '}' in text");
        char32_t c = m_src[m_pos++];
        if (c == U'{') {
            ++depth;
            continue;
        }
        if (c == U'}') {
            // Inner braces are only counted and not copied: "{a{b}c}" gives "abc". The brace met
            // at depth zero closes the text.
            if (depth-- == 0)
                break;
            continue;
        }
        if (c == U'\\') {
            if (atEnd())
                fail("lone backslash in text");
            // The escaped character is read after the brace tests, so "\}" adds a brace to the
            // text and leaves the depth alone.
            c = m_src[m_pos++];
            if (!QStringLiteral("{}$%&#_ \\").contains(QChar(char16_t(c))))
                fail("commands are not supported inside text");
            if (c == U'\\')
                c = U' ';
        }
        if (c == U'$')
            fail("math inside text is not supported");
        if (c == U'\n' || c == U'\t' || c == U'~')
            c = U' ';
        n->text.append(QString::fromUcs4(&c, 1));
    }
    return n;
}

NodePtr Parser::parseStacked(const QString &name, Alphabet alphabet)
{
    NodePtr over = parseArgument(alphabet);
    NodePtr base = parseArgument(alphabet);
    auto n = makeNode(Node::Kind::Scripts);
    n->limits = Limits::Always;
    // The stack keeps the class of what it is built on: a relation stays one.
    const Node *inner
        = base->kind == Node::Kind::Group && base->list.size() == 1 ? base->list.front().get() : base.get();
    // A braced base is a group of class Ord, hence the look inside it: \overset{a}{=} takes the
    // class of the equals sign. \stackrel is a relation whatever its base.
    n->cls = name == QLatin1String("stackrel") ? AtomClass::Rel : inner->cls;
    (name == QLatin1String("underset") ? n->sub : n->sup) = std::move(over);
    n->first = std::move(base);
    return n;
}

NodePtr Parser::parseEquation(const QString &name, Alphabet alphabet)
{
    Stop stop;
    auto group = makeNode(Node::Kind::Group);
    group->list = parseList(alphabet, stop);
    // The name is read only if \end stopped the list. A '&' or line break directly inside also
    // stops it and ends up in this error.
    if (stop != Stop::EndEnv || readBraceWord() != name)
        fail("missing \\end{" + name.toStdString() + "}");
    return group;
}

NodePtr Parser::parseNegation(Alphabet alphabet)
{
    static const QHash<char32_t, char32_t> negated = {
        { U'=', 0x2260 },
        { U'<', 0x226E },
        { U'>', 0x226F },
        { 0x2264, 0x2270 },
        { 0x2265, 0x2271 },
        { 0x2208, 0x2209 },
        { 0x2282, 0x2284 },
        { 0x2283, 0x2285 },
        { 0x2286, 0x2288 },
        { 0x2287, 0x2289 },
        { 0x2261, 0x2262 },
        { 0x223C, 0x2241 },
        { 0x2248, 0x2249 },
        { 0x2245, 0x2247 },
        { 0x2223, 0x2224 },
        { 0x2225, 0x2226 },
        { 0x2243, 0x2244 },
        { 0x227A, 0x2280 },
        { 0x227B, 0x2281 },
    };
    // The relation must be a bare character or symbol; in braces it arrives as a Group and is
    // refused.
    NodePtr n = parseArgument(alphabet);
    if (n->kind != Node::Kind::Char || !negated.contains(n->code))
        fail("\\not applies only to a relation");
    // Only the code changes, for example 0x2208 to 0x2209, so the negated sign keeps the font and
    // class of the original.
    n->code = negated.value(n->code);
    return n;
}

} // namespace tex
