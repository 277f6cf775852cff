#include "quotematcher.h"

namespace {

constexpr qsizetype MinQuoteUnits = 6;
constexpr qsizetype HalvesFromUnits = 24;
constexpr qsizetype MinWords = 3;
constexpr qsizetype MinWordUnits = 4;

// The unit kept by normalisation, or a null QChar for one that is dropped.
inline QChar kept(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        if (u >= 'a' && u <= 'z')
            return c;
        if (u >= 'A' && u <= 'Z')
            return QChar(char16_t(u | 0x20));
        if (u >= '0' && u <= '9')
            return c;
        return QChar();
    }
    // Surrogate halves have their own category and fall out here.
    if (!c.isLetterOrNumber())
        return QChar();
    const QChar lower = c.toLower();
    // A kept unit is never null: U+0000 is not a letter or number.
    return lower;
}

} // namespace

QuoteMatcher::QuoteMatcher(const QString &quote)
    : m_quote(normalize(quote))
{
    if (m_quote.size() >= HalvesFromUnits)
        m_half = m_quote.size() / 2;
    m_words = words(quote);
    // At least 70% of the words: the smallest count with count / n >= 0.7.
    m_wordsNeeded = (m_words.size() * 7 + 9) / 10;
}

bool QuoteMatcher::supports(QStringView paragraph) const
{
    if (m_quote.size() < MinQuoteUnits || paragraph.isEmpty())
        return false;
    if (paragraph.contains(m_quote))
        return true;
    if (m_half > 0) {
        const QStringView quote(m_quote);
        if (paragraph.contains(quote.left(m_half)) || paragraph.contains(quote.right(m_half)))
            return true;
    }
    if (m_words.size() < MinWords)
        return false;
    qsizetype found = 0;
    qsizetype left = m_words.size();
    for (const QString &word : m_words) {
        --left;
        if (paragraph.contains(word)) {
            if (++found >= m_wordsNeeded)
                return true;
        } else if (found + left < m_wordsNeeded) {
            return false;
        }
    }
    return false;
}

QString QuoteMatcher::normalize(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const QChar k = kept(c);
        if (!k.isNull())
            out.append(k);
    }
    return out;
}

QStringList QuoteMatcher::words(QStringView text)
{
    QStringList out;
    QString word;
    const auto endWord = [&] {
        if (word.size() >= MinWordUnits)
            out.append(word);
        word.clear();
    };
    for (QChar c : text) {
        const QChar k = kept(c);
        if (k.isNull())
            endWord();
        else
            word.append(k);
    }
    endWord();
    return out;
}

QString normalizeForQuote(const QString &text)
{
    return QuoteMatcher::normalize(text);
}

QStringList quoteWords(const QString &text)
{
    return QuoteMatcher::words(text);
}

bool quoteSupported(const QString &quote, const QString &paragraph)
{
    return QuoteMatcher(quote).supports(QuoteMatcher::normalize(paragraph));
}
