#include "paper/splitterrules.h"

#include "paper/block.h"
#include "paper/paragraphsplitter.h"
#include "paper/pdftextlines.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace ParagraphSplitter {

Patterns::Patterns()
{
    // Compile now, so that worker threads only ever read the patterns.
    caption.optimize();
    numbered.optimize();
    roman.optimize();
}

const Patterns &patterns()
{
    static const Patterns shared;
    return shared;
}

MendPatterns::MendPatterns()
{
    pageNumber.optimize();
    numberedTitle.optimize();
    spacedCapitals.optimize();
    digits.optimize();
    value.optimize();
    spaces.optimize();
    sectionNumber.optimize();
    equationNumber.optimize();
    titleNumber.optimize();
    noteAfterStop.optimize();
    publisherNote.optimize();
}

const MendPatterns &mendPatterns()
{
    static const MendPatterns shared;
    return shared;
}

QString joinLetterSpacing(const QString &text)
{
    if (!mendPatterns().spacedCapitals.match(text).hasMatch())
        return text;
    const QStringList pieces = text.split(u' ');
    const auto singles = std::count_if(pieces.cbegin(), pieces.cend(), [](const QString &p) { return p.size() == 1; });
    if (singles * 2 < pieces.size())
        return text;
    return pieces.join(QString());
}

bool isStandaloneTitle(const QString &text)
{
    constexpr int TitleLength = 60;
    QString bare = text;
    if (bare.endsWith(u'.') || bare.endsWith(u':'))
        bare.chop(1);
    if (knownSectionNames().contains(bare))
        return true;
    if (bare.size() > 1 && bare == bare.toUpper() && knownSectionNames().contains(bare.left(1) + bare.mid(1).toLower()))
        return true;
    return text.size() <= TitleLength && mendPatterns().numberedTitle.match(text).hasMatch();
}

double proseShare(const QString &text)
{
    int visible = 0;
    int prose = 0;
    int run = 0;
    auto endRun = [&] {
        if (run >= 3)
            prose += run;
        run = 0;
    };
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        ++visible;
        if (c.isLetter())
            ++run;
        else
            endRun();
    }
    endRun();
    return visible > 0 ? double(prose) / visible : 0;
}

bool endsSentence(const QString &text)
{
    if (PdfTextLines::endsParagraph(text))
        return true;
    return mendPatterns().noteAfterStop.match(text).hasMatch();
}

bool endsInColon(const QString &text)
{
    // A web address cut after its scheme ("http:" | "//www…") goes on.
    static const QRegularExpression scheme(QStringLiteral("\\bhttps?:$"));
    return text.endsWith(u':') && !scheme.match(text).hasMatch();
}

bool columnsOverlapHalf(const QRectF &a, const QRectF &b)
{
    const double narrower = std::min(a.width(), b.width());
    if (narrower <= 0)
        return false;
    const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    return overlap > 0.5 * narrower;
}

bool underInColumn(const Block &a, const Block &b)
{
    if (a.bbox.isEmpty() || b.bbox.isEmpty() || b.page != a.page || b.bbox.center().y() <= a.bbox.bottom())
        return false;
    const double narrower = std::min(a.bbox.width(), b.bbox.width());
    const double overlap = std::min(a.bbox.right(), b.bbox.right()) - std::max(a.bbox.left(), b.bbox.left());
    return narrower > 0 && overlap > 0.5 * narrower;
}

bool isMathOperator(QChar c)
{
    static const QString operators = QStringLiteral("=<>+\u2212\u00D7\u00B7\u2264\u2265\u2248\u2261\u221D\u2208"
                                                    "\u2282\u2192\u2211\u222B\u220F\u221A\u2202\u2207");
    return operators.contains(c);
}

bool formulaLike(const QString &text)
{
    constexpr int FormulaLength = 80;
    if (text.size() >= FormulaLength || std::none_of(text.cbegin(), text.cend(), isMathOperator))
        return false;
    auto word = [](QStringView token) {
        while (!token.isEmpty() && token.back().isPunct())
            token.chop(1);
        return token.size() >= 2 && std::all_of(token.begin(), token.end(), [](QChar c) { return c.isLetter(); });
    };
    bool previousWord = false;
    for (const QStringView token : QStringView(text).split(u' ', Qt::SkipEmptyParts)) {
        const bool isWord = word(token);
        if (isWord && previousWord)
            return false;
        previousWord = isWord;
    }
    return true;
}

bool hasLetter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

bool startsLower(const QString &text)
{
    return !text.isEmpty() && text.at(0).isLower();
}

QString furnitureShape(const QString &text)
{
    const MendPatterns &p = mendPatterns();
    QString s = text;
    s.replace(p.digits, QStringLiteral("#"));
    s.replace(p.spaces, QStringLiteral(" "));
    return s.trimmed();
}

int classifyBlock(const QString &text, double maxLineHeight, double medianLineHeight)
{
    const Patterns &p = patterns();
    if (p.caption.match(text).hasMatch())
        return Block::Caption;
    if (text.size() >= ParagraphLength)
        return Block::Paragraph;
    const bool roman = p.roman.match(text).hasMatch();
    // "1. INTRODUCTION": a number with a full stop before a short title.
    const bool numberedTitle = mendPatterns().numberedTitle.match(text).hasMatch();
    if (roman || numberedTitle || p.numbered.match(text).hasMatch()) {
        // A numbered footnote ("1 The data are available ...") looks like a
        // numbered title; it is set smaller than the body, or reads as a
        // whole sentence. Notes are never numbered in roman numerals, and a
        // title numbered so may be set in small caps, smaller than the body.
        const bool smallPrint
            = !roman && medianLineHeight > 0 && maxLineHeight > 0 && maxLineHeight < SmallPrintRatio * medianLineHeight;
        const bool sentence
            = PdfTextLines::endsParagraph(text) && text.split(u' ', Qt::SkipEmptyParts).size() >= SentenceWords;
        // A number before symbols ("2 X", a formula's broken glyphs) names
        // no section: a title is words.
        const bool words = proseShare(text) >= ProseShare;
        return smallPrint || sentence || !words ? Block::Paragraph : Block::Heading;
    }
    if (knownSectionNames().contains(text.trimmed()))
        return Block::Heading;
    // A title is words: the broken glyphs of a formula set large are not.
    // Nor does it open in lower case: that is a sentence going on, its line
    // made tall by the symbols of its maths.
    if (medianLineHeight > 0 && maxLineHeight > HeadingHeightRatio * medianLineHeight && text.size() < HeadingLength
        && proseShare(text) >= ProseShare && !text.at(0).isLower())
        return Block::Heading;
    return Block::Paragraph;
}

const QSet<QString> &knownSectionNames()
{
    static const QSet<QString> names { QStringLiteral("Abstract"), QStringLiteral("Introduction"),
        QStringLiteral("Background"), QStringLiteral("Related Work"), QStringLiteral("Methods"),
        QStringLiteral("Method"), QStringLiteral("Methodology"), QStringLiteral("Approach"),
        QStringLiteral("Experiments"), QStringLiteral("Evaluation"), QStringLiteral("Results"),
        QStringLiteral("Discussion"), QStringLiteral("Conclusion"), QStringLiteral("Conclusions"),
        QStringLiteral("Limitations"), QStringLiteral("Future Work"), QStringLiteral("References"),
        QStringLiteral("Acknowledgments"), QStringLiteral("Acknowledgements"), QStringLiteral("Appendix") };
    return names;
}

} // namespace ParagraphSplitter
