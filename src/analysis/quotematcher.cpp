#include "quotematcher.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MinQuoteUnits = 6;
constexpr qsizetype HalvesFromUnits = 24;
constexpr int MinWords = 3;
constexpr qsizetype MinWordUnits = 4;

// Three dots, perhaps spaced (". . ."), or a midline ellipsis; NFKC has
// already turned "…" into three dots.
const QRegularExpression &omissionMark()
{
    static const QRegularExpression mark(u"\\.(?:\\s?\\.){2,}|\u22EF"_s);
    return mark;
}

QList<NormalizedText::Needle> omittedPieces(const QString &compatible)
{
    QList<NormalizedText::Needle> pieces;
    if (!compatible.contains(u'.') && !compatible.contains(u'\u22EF'))
        return pieces;
    for (const QString &part : compatible.split(omissionMark())) {
        QString piece = NormalizedText::lettersAndNumbers(part);
        if (!piece.isEmpty())
            pieces.append(NormalizedText::Needle(piece));
    }
    if (pieces.size() < 2)
        pieces.clear();
    return pieces;
}

} // namespace

QuoteMatcher::QuoteMatcher(const QString &quote)
{
    const QString compatible = NormalizedText::compatible(quote);
    m_quote = NormalizedText::Needle(NormalizedText::lettersAndNumbers(compatible));
    m_facts = QuoteFacts(compatible);
    m_pieces = omittedPieces(compatible);
    const QString &q = m_quote.text();
    if (q.size() >= HalvesFromUnits) {
        const qsizetype half = q.size() / 2;
        m_head = NormalizedText::Needle(q.left(half));
        m_tail = NormalizedText::Needle(q.right(half));
    }
    // Each distinct word is searched once and counts as often as it occurs.
    QHash<QString, int> slot;
    for (const QString &word : words(compatible)) {
        const auto it = slot.constFind(word);
        if (it == slot.constEnd()) {
            slot.insert(word, int(m_words.size()));
            m_words.append({ NormalizedText::Needle(word), 1 });
        } else {
            ++m_words[*it].count;
        }
        ++m_wordTotal;
    }
    // Longer words rule a paragraph out sooner.
    std::stable_sort(m_words.begin(), m_words.end(),
        [](const Word &a, const Word &b) { return a.needle.text().size() > b.needle.text().size(); });
    // At least 70% of the words: the smallest count with count / total >= 0.7.
    m_wordsNeeded = (m_wordTotal * 7 + 9) / 10;
}

bool QuoteMatcher::supports(const NormalizedText &paragraph) const
{
    if (m_quote.text().size() < MinQuoteUnits || paragraph.isEmpty())
        return false;
    // Containment ignores punctuation, so "7.12" is found in "71.2": every
    // rule, the verbatim one included, needs the quote's numbers and
    // negations in the paragraph.
    if (!m_facts.keptIn(paragraph.facts()))
        return false;
    if (paragraph.contains(m_quote))
        return true;
    if (!m_pieces.isEmpty())
        return piecesInOrder(paragraph);
    if (!m_head.text().isEmpty() && (paragraph.contains(m_head) || paragraph.contains(m_tail)))
        return true;
    if (m_wordTotal < MinWords)
        return false;
    // Most paragraphs of a paper fail here on their fingerprints alone.
    int missing = 0;
    for (const Word &word : m_words) {
        if (!paragraph.mayContain(word.needle)) {
            missing += word.count;
            if (m_wordTotal - missing < m_wordsNeeded)
                return false;
        }
    }
    int found = 0;
    int left = m_wordTotal;
    for (const Word &word : m_words) {
        left -= word.count;
        if (paragraph.contains(word.needle)) {
            found += word.count;
            if (found >= m_wordsNeeded)
                return true;
        } else if (found + left < m_wordsNeeded) {
            return false;
        }
    }
    return false;
}

bool QuoteMatcher::piecesInOrder(const NormalizedText &paragraph) const
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        const NormalizedText::Needle &piece = m_pieces.at(i);
        if (!paragraph.mayContain(piece))
            return false;
        const qsizetype at = paragraph.indexOf(piece, from);
        if (at < 0)
            return false;
        // What "…" leaves out must not be a negation: "does … improve" is
        // not a quote of "does not improve".
        if (i > 0 && at > from && paragraph.facts().negationWithin(from, at))
            return false;
        from = at + piece.text().size();
    }
    return true;
}

QStringList QuoteMatcher::words(QStringView text)
{
    const QString compatible = NormalizedText::compatible(text);
    QStringList out;
    QString word;
    const auto endWord = [&] {
        if (word.size() >= MinWordUnits)
            out.append(word);
        word.clear();
    };
    for (QChar c : compatible) {
        if (const char16_t k = NormalizedText::keptUnit(c.unicode()))
            word.append(QChar(k));
        else
            endWord();
    }
    endWord();
    return out;
}

QString normalizeForQuote(const QString &text)
{
    return NormalizedText::normalize(text);
}

QStringList quoteWords(const QString &text)
{
    return QuoteMatcher::words(text);
}

bool quoteSupported(const QString &quote, const QString &paragraph)
{
    return QuoteMatcher(quote).supports(NormalizedText(paragraph));
}
