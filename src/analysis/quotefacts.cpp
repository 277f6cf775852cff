/*
 * Collects the numbers and negations of a text and tells whether those of a quote are also in a
 * paragraph. Construction fills the lists in two independent passes over the same text; the
 * queries only read them. keptIn compares two such objects, one for each text, while
 * negationWithin answers by position, which works because the negation pass counts kept units as
 * it goes.
 */
#include "quotefacts.h"

#include "normalizedtext.h"

#include <QStringList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A position outside the text counts as no digit, so the lookahead of up to four places in
// readNumbers needs no bounds check here.
bool isDigitAt(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() && text.at(i).isDigit();
}

// A plus sign changes nothing: "+5" is 5.
bool isMinus(QChar c)
{
    return c == u'-' || c == u'\u2212';
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == u'\u2019' || c == u'\u02BC';
}

// True when text at i starts with the word w (lower case) and no letter
// follows it.
bool wordAt(QStringView text, qsizetype i, QStringView w)
{
    if (i + w.size() > text.size() || text.mid(i, w.size()).compare(w, Qt::CaseInsensitive) != 0)
        return false;
    // The letter test keeps "percentage" and "percentile" from being read as "percent".
    return i + w.size() == text.size() || !text.at(i + w.size()).isLetter();
}

} // namespace

QuoteFacts::QuoteFacts(QStringView compatible)
{
    readNumbers(compatible);
    readNegations(compatible);
}

void QuoteFacts::readNumbers(QStringView text)
{
    const auto percentAt = [&](qsizetype after) {
        // One space at most is skipped: "5 %" and "5 percent" are percentages like "5%".
        if (after < text.size() && text.at(after).isSpace())
            ++after;
        if (after < text.size() && text.at(after) == u'%')
            return true;
        return wordAt(text, after, u"percent") || wordAt(text, after, u"per cent");
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        Number number;
        // A sign belongs to the number only where it cannot be a dash
        // between two words or numbers ("GPT-4", "10-20").
        if (i >= 1 && isMinus(text.at(i - 1)) && (i == 1 || !text.at(i - 2).isLetterOrNumber()))
            number.value = u"-"_s;
        // Each turn takes a run of digits and goes on only over a point or separator with digits
        // behind it: "1,234.5" gives 1234.5, while the full stop after "2019." ends the number.
        // Several points may be taken, so "1.2.3" stays one value.
        for (;;) {
            // Digits of other scripts are stored as ASCII, so that values can be compared as plain
            // strings.
            while (isDigitAt(text, i))
                number.value.append(QChar(u'0' + text.at(i++).digitValue()));
            if (i + 1 < text.size() && text.at(i) == u'.' && isDigitAt(text, i + 1)) {
                number.value.append(u'.');
                ++i;
            } else if (i < text.size() && text.at(i) == u',' && isDigitAt(text, i + 1) && isDigitAt(text, i + 2)
                && isDigitAt(text, i + 3) && !isDigitAt(text, i + 4)) {
                ++i; // a thousands separator: "1,000" is 1000
            } else {
                break;
            }
        }
        number.percent = percentAt(i);
        m_numbers.append(number);
        // "3,5" may be a list or a decimal comma; the text itself cannot
        // tell, so it holds both readings, and a quote that writes 3.5
        // where the paragraph writes 3,5 keeps its number.
        if (i < text.size() && text.at(i) == u',' && isDigitAt(text, i + 1) && !number.value.contains(u'.')) {
            // For "3,5%" this adds 3.5 as a percentage beside the plain 3 stored above. i stays on
            // the comma, so the outer loop then reads 5% as a number of its own.
            Number decimal { number.value + u'.', false };
            qsizetype j = i + 1;
            while (isDigitAt(text, j))
                decimal.value.append(QChar(u'0' + text.at(j++).digitValue()));
            decimal.percent = percentAt(j);
            m_commaDecimals.append(decimal);
        }
    }
}

// Splits the text into runs of kept units and tests each run as it ends. Two positions are
// tracked: i in the text, to see what stands between two words, and kept, which skips dropped
// units and gives the spans their bounds.
void QuoteFacts::readNegations(QStringView text)
{
    QString word;
    qsizetype wordFrom = 0; // where the word starts, in the text and in kept units
    qsizetype keptFrom = 0;
    qsizetype kept = 0;
    QString previous; // the word before, and where it ended in the text
    qsizetype previousTo = -1;
    qsizetype previousKeptFrom = 0;

    const auto endWord = [&](qsizetype at) {
        if (word.isEmpty())
            return;
        std::optional<Negation> kind;
        qsizetype from = keptFrom;
        if (word == "not"_L1 || word == "cannot"_L1) {
            kind = Negation::Not;
        } else if (word == "no"_L1) {
            kind = Negation::No;
        } else if (word == "never"_L1) {
            kind = Negation::Never;
        } else if (word == "without"_L1) {
            // The apostrophe is not part of a word here, so "doesn't" arrives as "doesn" and "t"
            // with exactly one unit between them. The endsWith test must come before text.at: with
            // no previous word, previousTo is still -1.
            kind = Negation::Without;
        } else if (word == "t"_L1 && previous.endsWith(u'n') && previousTo + 1 == wordFrom
            && isApostrophe(text.at(previousTo))) {
            kind = Negation::Not; // "doesn't", "can't", "won't"
            // The span starts at "doesn", not at the lone "t", so it covers the whole contraction.
            from = previousKeptFrom;
        }
        if (kind)
            m_negations.append({ *kind, from, kept });
        previous = word;
        previousTo = at;
        previousKeptFrom = keptFrom;
        word.clear();
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = NormalizedText::keptUnit(text.at(i).unicode());
        if (!unit) {
            endWord(i);
            continue;
        }
        if (word.isEmpty()) {
            wordFrom = i;
            keptFrom = kept;
        }
        word.append(QChar(unit));
        ++kept;
    }
    // A text that ends in a word has no dropped unit to close it; without this call a final "not"
    // would be lost.
    endWord(text.size());
}

std::array<int, int(QuoteFacts::Negation::Count)> QuoteFacts::negationsByKind() const
{
    std::array<int, int(Negation::Count)> counts {};
    for (const NegationSpan &span : m_negations)
        ++counts[int(span.kind)];
    return counts;
}

bool QuoteFacts::keptIn(const QuoteFacts &paragraph) const
{
    // Only presence counts, not how often: a quote with 5 twice passes on a single 5. The percent
    // test is one-sided: a quoted "5" is satisfied by "5%", but a quoted "5%" not by "5".
    for (const Number &number : m_numbers) {
        const auto same
            = [&](const Number &there) { return there.value == number.value && (there.percent || !number.percent); };
        if (std::none_of(paragraph.m_numbers.cbegin(), paragraph.m_numbers.cend(), same)
            && std::none_of(paragraph.m_commaDecimals.cbegin(), paragraph.m_commaDecimals.cend(), same))
            return false;
    }
    if (m_negations.isEmpty())
        return true;
    const auto mine = negationsByKind();
    const auto theirs = paragraph.negationsByKind();
    // Further negations in the paragraph do no harm, as a quote may cover just a part of it.
    for (int kind = 0; kind < int(Negation::Count); ++kind) {
        if (mine[kind] > theirs[kind])
            return false;
    }
    return true;
}

bool QuoteFacts::negationWithin(qsizetype from, qsizetype to) const
{
    // Both ranges are half-open, so touching is not overlapping: in "does not improve" the "not"
    // is [4, 7), which meets [4, 7) but not [0, 4).
    return std::any_of(m_negations.cbegin(), m_negations.cend(),
        [&](const NegationSpan &span) { return span.from < to && from < span.to; });
}

QStringList QuoteFacts::numbers() const
{
    QStringList out;
    for (const Number &number : m_numbers)
        out.append(number.percent ? number.value + u'%' : number.value);
    return out;
}
