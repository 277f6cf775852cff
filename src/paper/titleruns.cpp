#include "paper/titleruns.h"

#include "paper/splitterrules.h"

#include <algorithm>
#include <cmath>

namespace ParagraphSplitter {

namespace {

// Whether two lines are set in one style, by the height of their body glyphs.
bool sameStyle(const PdfTextLines::TextLine &a, const PdfTextLines::TextLine &b, double median)
{
    return std::abs(a.bodyHeight - b.bodyHeight) < StyleChangeRatio * median;
}

// A line a title may stand on: words, not a sentence's end, not a caption.
// Only the first line of a title starts with a capital or a number.
bool titleLike(const PdfTextLines::TextLine &line, bool first = true)
{
    const QString &text = line.text;
    return !text.isEmpty() && !line.rect.isEmpty() && line.bodyHeight > 0 && !(first && startsLower(text))
        && !line.hyphenated && !endsSentence(text) && !text.endsWith(u',') && !text.endsWith(u';')
        && !text.endsWith(u':') && proseShare(text) >= ProseShare && !patterns().caption.match(text).hasMatch()
        && !text.contains(u'@') && !text.contains(QStringLiteral("://"));
}

// Whether `line` fills its measure: the first word of `next` would not have
// fitted after it, so the two are one title broken over two lines.
bool wrapsInto(const PdfTextLines::TextLine &line, const PdfTextLines::TextLine &next)
{
    // A section name or number starts a title of its own, and a section
    // name ends one; a numbered title may go on.
    if (isStandaloneTitle(next.text)
        || (isStandaloneTitle(line.text) && !mendPatterns().titleNumber.match(line.text).hasMatch()))
        return false;
    const double measure = std::max(line.rect.width(), next.rect.width()) + 1;
    const qsizetype space = next.text.indexOf(u' ');
    const qsizetype word = space < 0 ? next.text.size() : space;
    const double wordWidth = next.rect.width() * double(word) / double(std::max<qsizetype>(1, next.text.size()));
    return line.rect.width() + wordWidth > measure;
}

// Words only, each of four letters or more starting with a capital ("Data
// Sources and Search Strategies"): how a title reads, never a sentence's line.
bool inTitleCase(const QString &text)
{
    constexpr qsizetype LongWord = 4;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    qsizetype capitalised = 0;
    for (const QString &word : words) {
        if (!std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter() || c == u'-'; }))
            return false;
        if (word.size() >= LongWord && !word.at(0).isUpper())
            return false;
        capitalised += word.at(0).isUpper();
    }
    return capitalised >= 2;
}

// The last line of a title slanted (italics), which its glyphs' height need
// not tell: one or two lines in title case, the first filling the title's
// measure, over the indented first line of the paragraph it heads. -1 where
// the lines from `a` are no such title.
qsizetype titleCaseOverIndent(const QList<PdfTextLines::TextLine> &lines, qsizetype a, double median)
{
    constexpr qsizetype MaxLines = 2;
    constexpr double TitleGapRatio = 1.0;
    if (!titleLike(lines.at(a)))
        return -1;
    qsizetype b = a;
    QString title = lines.at(a).text;
    while (b + 1 < lines.size() && b + 1 - a < MaxLines && titleLike(lines.at(b + 1), false)
        && inTitleCase(title + u' ' + lines.at(b + 1).text) && sameStyle(lines.at(b), lines.at(b + 1), median)
        && wrapsInto(lines.at(b), lines.at(b + 1)))
        title += u' ' + lines.at(++b).text;
    if (b + 1 >= lines.size() || title.size() >= HeadingLength || !inTitleCase(title))
        return -1;
    const PdfTextLines::TextLine &last = lines.at(b);
    const PdfTextLines::TextLine &body = lines.at(b + 1);
    const bool bodyUnder = !body.rect.isEmpty() && !startsLower(body.text) && !inTitleCase(body.text)
        && proseShare(body.text) >= ProseShare && body.rect.left() > lines.at(a).rect.left() + IndentRatio * median
        && body.rect.right() > last.rect.right() && body.rect.top() >= last.rect.top()
        && body.rect.top() - last.rect.bottom() < TitleGapRatio * median
        && columnsOverlapHalf(lines.at(a).rect, body.rect);
    return bodyUnder ? b : -1;
}

// Runs of one to three lines set in a style of their own (bold, another
// size, small caps: their glyphs are of another height) between the end of
// a sentence and the start of the body text under them: a subsection title
// on its own line, which would otherwise run into the paragraph it heads
// ("Participants Eight young ..."). The body line under it starts a
// sentence, runs further right and follows closely. Runs are numbered from
// 1; 0 marks the other lines.
} // namespace

QList<int> styledTitleRuns(const QList<PdfTextLines::TextLine> &lines, double median)
{
    constexpr qsizetype MaxTitleLines = 3;
    constexpr double TitleGapRatio = 2.0;
    QList<int> runs(lines.size(), 0);
    if (median <= 0)
        return runs;
    int next = 0;
    for (qsizetype a = 0; a < lines.size(); ++a) {
        if (!titleLike(lines.at(a)))
            continue;
        const PdfTextLines::TextLine *before = a > 0 ? &lines.at(a - 1) : nullptr;
        // Above it: nothing, the end of a sentence, or text of another style
        // that is a title itself (a section's title over its first
        // subsection's) or stands a blank line away (a list of keywords).
        const PdfTextLines::TextLine &line = lines.at(a);
        const bool after = !before || before->text.isEmpty() || (endsSentence(before->text) && !before->hyphenated)
            || (!sameStyle(*before, line, median)
                && (titleLike(*before) || line.rect.top() - before->rect.bottom() > median));
        if (!after)
            continue;
        if (const qsizetype end = titleCaseOverIndent(lines, a, median); end >= 0) {
            ++next;
            for (qsizetype i = a; i <= end; ++i)
                runs[i] = next;
            a = end;
            continue;
        }
        // Titles stacked over one another ("Experiment" over "Task and
        // stimuli"), each one to three lines of the style, each line but a
        // title's last filling the title's measure.
        QList<std::pair<qsizetype, qsizetype>> titles;
        qsizetype b = a - 1;
        qsizetype characters = 0;
        while (b + 1 < lines.size() && titleLike(lines.at(b + 1))
            && (titles.isEmpty() || sameStyle(lines.at(b), lines.at(b + 1), median))) {
            const qsizetype first = ++b;
            while (b + 1 < lines.size() && b + 1 - first < MaxTitleLines && titleLike(lines.at(b + 1), false)
                && sameStyle(lines.at(b), lines.at(b + 1), median) && wrapsInto(lines.at(b), lines.at(b + 1)))
                ++b;
            titles.append({ first, b });
            qsizetype length = 0;
            for (qsizetype i = first; i <= b; ++i)
                length += lines.at(i).text.size() + 1;
            characters = std::max(characters, length);
        }
        if (b + 1 >= lines.size() || titles.size() > MaxTitleLines || characters >= HeadingLength)
            continue;
        const PdfTextLines::TextLine &last = lines.at(b);
        const PdfTextLines::TextLine &body = lines.at(b + 1);
        const bool bodyUnder = !body.text.isEmpty() && !body.rect.isEmpty() && body.bodyHeight > 0
            && !sameStyle(last, body, median) && !startsLower(body.text) && proseShare(body.text) >= ProseShare
            && body.rect.top() >= last.rect.top() && body.rect.top() - last.rect.bottom() < TitleGapRatio * median
            && body.rect.right() > last.rect.right() && columnsOverlapHalf(last.rect, body.rect);
        if (!bodyUnder)
            continue;
        for (const auto &[first, end] : std::as_const(titles)) {
            ++next;
            for (qsizetype i = first; i <= end; ++i)
                runs[i] = next;
        }
        a = b;
    }
    return runs;
}

} // namespace ParagraphSplitter
