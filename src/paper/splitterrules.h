#pragma once

#include "paper/block.h"

#include <QRectF>
#include <QRegularExpression>
#include <QString>

// The thresholds, patterns and text tests that the paragraph splitter's
// stages share: grouping the lines of a page (pagegrouper), classifying a
// block (classifyBlock) and the passes over the whole document
// (paragraphmending). Measures are shares of a page's median line height.
namespace ParagraphSplitter {

// A block this long is body text whatever it starts with.
constexpr int ParagraphLength = 200;
// A taller-than-usual block shorter than this is a heading.
constexpr int HeadingLength = 120;
constexpr double HeadingHeightRatio = 1.18;
// A line height change beyond this share of the page median starts a block.
constexpr double HeightChangeRatio = 0.35;
// A blank band taller than this share of the page median between two lines
// starts a block.
constexpr double ParagraphGapRatio = 1.5;
// Lines this much smaller than the page's body text are small print:
// footnotes, affiliations, notes under a table.
constexpr double SmallPrintRatio = 0.9;
// A numbered line that ends a sentence and has at least this many words is a
// footnote or a list item, not a section title.
constexpr int SentenceWords = 5;
// A line that ends a sentence also ends its paragraph when it stops short of
// the column's right edge by this share of the page median, when the next
// line is indented by this share, or when the next baseline comes later than
// the block's line pitch by this share.
constexpr double ShortLineRatio = 0.6;
constexpr double IndentRatio = 0.6;
constexpr double PitchRatio = 0.4;
// A display formula sits this far (in page medians) inside the column.
constexpr double DisplayIndentRatio = 1.5;
// Lines whose body glyphs differ in height by this share of the page median
// are set in another style (bold, another size, small caps).
constexpr double StyleChangeRatio = 0.04;
// Lines whose letters in words make up less than this share of their
// characters are formulas, numbers or symbols rather than prose.
constexpr double ProseShare = 0.5;

struct Patterns
{
    // A caption's label; a sentence that opens with a figure's number goes
    // on in lower case ("Figure 3 presents ...").
    QRegularExpression caption { QStringLiteral("^(Figure|Fig\\.|Table|Tab\\.)\\s*\\d(?!\\w*\\s+\\p{Ll})") };
    QRegularExpression numbered { QStringLiteral("^\\d+(\\.\\d+){0,3}\\s+[A-Z]") };
    QRegularExpression roman { QStringLiteral("^(I|II|III|IV|V|VI|VII|VIII|IX|X|XI|XII)\\.\\s+[A-Z]") };

    Patterns();
};

const Patterns &patterns();

// Page furniture and the two line shapes that the geometric rules alone get
// wrong on typeset journal articles.
struct MendPatterns
{
    // "12", "Page 3 of 9", "3/9": a page number standing alone.
    QRegularExpression pageNumber { QStringLiteral("^(?:page\\s+)?\\d{1,4}(?:\\s*(?:of|/)\\s*\\d{1,4})?$"),
        QRegularExpression::CaseInsensitiveOption };
    // A short numbered section title on a line of its own ("3 Results",
    // "IV. Evaluation", "B. Route maintenance"). Subsections are lettered
    // from the start of the alphabet; an initial further on is a name's.
    QRegularExpression numberedTitle { QStringLiteral("^(?:\\d{1,2}(?:\\.\\d{1,2}){0,3}\\.?|(?:I|II|III|IV|V|VI|VII|"
                                                      "VIII|IX|X|XI|XII|[A-H])\\.)\\s+[A-Z][^.!?,;]*$") };
    // A label set with wide tracking: single capitals (or short runs of them)
    // separated by spaces ("R E S EAR CH").
    QRegularExpression spacedCapitals { QStringLiteral("^[A-Z]{1,3}(?: [A-Z]{1,3}){3,}$") };
    QRegularExpression digits { QStringLiteral("\\d+") };
    // A value standing alone ("3.5"), kept although it has no letter.
    QRegularExpression value { QStringLiteral("^[-\u2212]?\\d+[.,]\\d+$") };
    // A section number standing before its title on the same baseline.
    QRegularExpression sectionNumber { QStringLiteral(
        "^(?:\\d{1,2}(?:\\.\\d{1,2}){0,3}\\.?|[IVX]{1,4}\\.|[A-Z]\\.)$") };
    // A section number opening a title ("3 Explicit ...", "1) Static
    // network").
    QRegularExpression titleNumber { QStringLiteral("^\\d{1,2}(?:\\.\\d{1,2}){0,3}[.)]?\\s+[A-Z]") };
    // An equation number at the right of a display formula.
    QRegularExpression equationNumber { QStringLiteral("^\\(\\d{1,3}[a-z]?\\)$") };
    QRegularExpression spaces { QStringLiteral("\\s+") };
    // A note mark of one or two digits or symbols right after the full stop
    // that ends a word's sentence; a decimal ("0.5") has a digit before its
    // point.
    QRegularExpression noteAfterStop { QStringLiteral("[\\p{L})][.!?][\\x{2020}\\x{2021}*\\x{00A7}0-9]{1,2}$") };
    // The history or the rights of a publication: "Received 3 May 2014;
    // accepted ...", "Received: February 25, 2001", "Copyright 2004 ACM", a
    // copyright sign, or the label of a date set beside it ("Received").
    QRegularExpression publisherNote { QStringLiteral(
        "^(?:(?:Received|Submitted|Accepted|Published)"
        "(?:\\b[^.]{0,30}\\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\\.?\\s+\\d"
        "|\\b[^.]{0,30}\\d{1,2}\\s+(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)|:?$)"
        "|\u00A9|Copyright\\b[^.]{0,20}(?:\u00A9|\\d{4}|author)|\\([cC]\\)\\s*\\d)") };

    MendPatterns();
};

const MendPatterns &mendPatterns();

// What the grouping knew about the end of a block, for the passes that run
// over the whole document afterwards.
struct BlockTail
{
    // The block's last line ended in a hyphen that was removed.
    bool hyphenated = false;
    // Every line of the block is set smaller than the page's body text.
    bool smallPrint = false;
    // Of a block of two lines or more: its last line runs to the block's
    // right edge, so the layout does not end the paragraph there.
    bool fullLastLine = false;
    // Of a block of two lines or more: its first line starts at the left
    // edge of the others, as a paragraph that goes on from a break does.
    bool flushFirstLine = false;
    // Of a block of two lines or more: its first line is set in from the
    // others, as a paragraph's first line is where the paper indents them.
    bool indentedFirstLine = false;
    // The block is a whole table: no paragraph runs into it or through it.
    bool table = false;
    // The height of the block's tallest line, in points, and whether it is
    // set clearly larger than its page's body text, as a title is. A block
    // joined with others later keeps those of its first part.
    double height = 0;
    bool large = false;
};

// Collapses a letter-spaced label into its word, when most of its pieces are
// single letters (so "A B C D" stays apart only when it is not a label).
QString joinLetterSpacing(const QString &text);

// A section title that sits on its own line at body size: a known section
// name (also in capitals), or a short numbered title. Without this it glues
// onto the body text that follows it ("Results We explored ...").
bool isStandaloneTitle(const QString &text);

// The share of a text's visible characters that are letters of words of three
// letters or more: high for prose, low for formulas, numbers and symbols.
double proseShare(const QString &text);

// Whether a line ends a sentence, also when a note mark follows its full
// stop ("between the two words.1", "the end.†").
bool endsSentence(const QString &text);

// Whether a line ends in a colon: a list, a quotation or a statement may
// follow as paragraphs of their own.
bool endsInColon(const QString &text);

// Whether two boxes share a column: they overlap horizontally by more than
// half the narrower one.
bool columnsOverlapHalf(const QRectF &a, const QRectF &b);

// Whether block `b` stands under block `a` in its column, on one page.
bool underInColumn(const Block &a, const Block &b);

// A relation or an operator of a formula ("=", "≤", "+", "∑", "→").
bool isMathOperator(QChar c);

// A short piece with an operator or a relation and no two words in a row
// ("Smedian, (D) =", "exp −", "Δ(median) = max(Dom(A)) − min(Dom(A))."): a
// formula's, although its names are words.
bool formulaLike(const QString &text);

bool hasLetter(const QString &text);
bool startsLower(const QString &text);

// The shape under which page furniture repeats: digits and runs of spaces
// folded, so "12 Journal" and "13 Journal" are the same line.
QString furnitureShape(const QString &text);

} // namespace ParagraphSplitter
