#pragma once

#include "chat/tex/texnode.h"

#include <string>
#include <vector>

namespace tex {

class Resources;

// Reads a LaTeX math formula (without delimiters) into a tree of nodes.
// Throws TeXException for anything it does not understand.
class Parser
{
public:
    Parser(const std::u32string &source, const Resources &resources);

    // The lines of the formula, split at top-level line breaks.
    std::vector<NodeList> parse();

private:
    // Which letters and digits a font command selects.
    enum class Alphabet { Default, Rm, It, Bf, BoldSymbol, Sf, Tt, Cal, Bb };
    enum class Stop { End, CloseBrace, CloseBracket, Right, Amp, Newline, EndEnv };

    NodeList parseList(Alphabet alphabet, Stop &stop, bool stopAtBracket = false);
    NodePtr parseAtom(Alphabet alphabet);
    NodePtr parseCommand(const QString &name, Alphabet alphabet);
    NodePtr parseArgument(Alphabet alphabet);
    NodePtr attachScripts(NodePtr nucleus, Alphabet alphabet);
    NodePtr parseFraction(const QString &name, Alphabet alphabet);
    NodePtr parseSqrt(Alphabet alphabet);
    NodePtr parseLeftRight(Alphabet alphabet);
    NodePtr parseBigDelimiter(const QString &name);
    NodePtr parseEnvironment(Alphabet alphabet);
    NodePtr parseText(FontStyle font, AtomClass cls);
    NodePtr parseNegation(Alphabet alphabet);
    NodePtr parseStacked(const QString &name, Alphabet alphabet);
    NodePtr parseEquation(const QString &name, Alphabet alphabet);
    NodePtr charNode(char32_t ch, Alphabet alphabet) const;
    char32_t parseDelimiter();
    QString readBraceWord();
    QString readCommandName();
    QString peekCommandName() const;
    void skipSpaces();
    bool atEnd() const { return m_pos >= m_src.size(); }
    char32_t peek() const { return atEnd() ? 0 : m_src[m_pos]; }
    [[noreturn]] void fail(const std::string &message) const;

    const std::u32string &m_src;
    const Resources &m_res;
    size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace tex
