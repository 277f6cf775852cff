/*
 * Sorts a publisher's stock wording from a paper's own text by matching fixed regular expressions.
 * One shared set of patterns, built on first use, serves three independent queries that keep no
 * other state. Two patterns are tied to the start of the text and one to the whole of it, while
 * the citation and code patterns may match anywhere, so citation matches are also weighed against
 * the line's capitals.
 */
#include "paper/publisherboilerplate.h"

#include <QRegularExpression>

#include <algorithm>

namespace ParagraphSplitter {

namespace {

struct BoilerplatePatterns
{
    QRegularExpression rights { QStringLiteral(
        "^(?:Permission to make digital or hard copies"
        "|This (?:work|article|paper|is an open[- ]access article|open[- ]access (?:article|publication))"
        "(?: is)? (?:licen[cs]ed|distributed|published) under"
        "|(?:Distributed|Licen[cs]ed|Published) under (?:a |the )?(?:terms of the )?Creative Commons"
        "|Received for publication|DISCLAIMER\\b)") };
    // Matching is case-sensitive and starts at the first character, so leading white space in the
    // text prevents a match.
    QRegularExpression frontMatter { QStringLiteral(
        "^(?:How to cite this article|Cite this article as|Academic [Ee]ditor:"
        "|Correspondence (?:and requests for materials )?should be addressed to"
        "|For author affiliations, see|Communicated by)") };
    QRegularExpression citation { QStringLiteral(
        // pp. 15–26, pages 624–633
        "\\b(?:pp?\\.|pages)\\s*\\d+\\s*[\u2013-]\\s*\\d+"
        // Journal 310 (2005) 253–265
        "|\\((?:19|20)\\d{2}\\)\\s*\\d+\\s*[\u2013-]\\s*\\d+"
        // 2004;140:910-922
        "|\\b(?:19|20)\\d{2};\\s*\\d+(?:\\(\\d+\\))?:\\s*[A-Z]?\\d+"
        // Volume 136, Number 6, March 24, 1997
        "|\\b(?:Vol\\.|Volume)\\s*\\d+\\b.*\\b(?:19|20)\\d{2}\\b"
        // June 27–30, 2004; April 27–May 2, 2013
        "|\\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.?\\s+\\d{1,2}\\s*[\u2013-]\\s*"
        "(?:(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.?\\s+)?\\d{1,2},?\\s+(?:19|20)\\d{2}\\b") };
    // An ISSN or ISBN with the issue's price or date code: "0021-9525/97/03/
    // 1227/11 $2.00", "0022-1694/$", "ACM 978-1-4503-1952-2/13/04".
    QRegularExpression code { QStringLiteral(
        "\\b\\d{4}-\\d{3}[\\dX]/|\\b(?:97[89]-)?\\d{1,5}-\\d{1,7}-\\d{1,7}-[\\dX]/\\d{2}/") };
    // Both ends are anchored: a DOI or web address inside a longer line does not count.
    QRegularExpression standingAlone { QStringLiteral(
        "^(?:(?:doi|DOI):?\\s*10\\.\\d{4,9}/\\S+|(?:https?://)?www\\.[\\w-]+(?:\\.[\\w-]+)+(?:/\\S*)?)$") };

    BoilerplatePatterns()
    {
        // Compile now, so that worker threads only ever read the patterns.
        rights.optimize();
        frontMatter.optimize();
        citation.optimize();
        code.optimize();
        standingAlone.optimize();
    }
};

const BoilerplatePatterns &boilerplatePatterns()
{
    // C++ initialises a local static once even when several threads arrive together, so callers
    // need no lock.
    static const BoilerplatePatterns shared;
    return shared;
}

} // namespace

Notice publisherNotice(const QString &text)
{
    const BoilerplatePatterns &p = boilerplatePatterns();
    if (p.rights.match(text).hasMatch())
        return Notice::Rights;
    return p.frontMatter.match(text).hasMatch() ? Notice::FrontMatter : Notice::None;
}

qsizetype codeLineStart(const QString &text)
{
    // The text is searched untrimmed, so the offset returned fits the caller's own string; with
    // several codes it is the first one's.
    const QRegularExpressionMatch match = boilerplatePatterns().code.match(text);
    return match.hasMatch() ? match.capturedStart() : -1;
}

bool isCitationLine(const QString &text)
{
    const BoilerplatePatterns &p = boilerplatePatterns();
    const QString trimmed = text.trimmed();
    // These two forms are proof enough by themselves and skip the count of capitals below.
    if (p.standingAlone.match(trimmed).hasMatch() || p.code.match(trimmed).hasMatch())
        return true;
    // A citation names its journal, meeting or publisher in capitals; a
    // sentence that cites pages is mostly words in lower case. Short words
    // ("of the", "pp.") say nothing either way.
    constexpr qsizetype WordLetters = 4;
    int words = 0;
    int lower = 0;
    for (const QStringView word : QStringView(trimmed).split(u' ', Qt::SkipEmptyParts)) {
        // The letter count runs first, so front() is only called on a word that has characters. A
        // word opening with a bracket or digit, such as "(2005)", is not counted.
        if (std::count_if(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }) < WordLetters
            || !word.front().isLetter())
            continue;
        ++words;
        lower += word.front().isLower();
    }
    // Strictly fewer than half the counted words may be lower case. "Hydrology 310 (2005) 253–265"
    // counts one word, none lower, so 0 < 1 passes; two lower out of four gives 4 < 4 and fails,
    // as does a line with no counted words.
    return 2 * lower < words && p.citation.match(trimmed).hasMatch();
}

} // namespace ParagraphSplitter
