/*
 * Reduces text to bare letters and numbers and hashes each run of three units to one of 4096 bits.
 * A needle goes through the same hash, so a bit it needs and the text lacks rules out a match
 * without a scan. Both sides must be normalised alike beforehand, or equal wording would yield
 * different bits.
 */
#include "normalizedtext.h"

#include <algorithm>

namespace {

inline char16_t kept(char16_t u)
{
    if (u < 0x80) {
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            return u;
        // Setting bit 0x20 lower-cases an ASCII capital: 'A' is 0x41 and becomes 0x61, 'a'.
        if (u >= 'A' && u <= 'Z')
            return char16_t(u | 0x20);
        return 0;
    }
    // Surrogate halves have their own category and fall out here.
    const QChar c(u);
    return c.isLetterOrNumber() ? c.toLower().unicode() : 0;
}

inline quint16 trigramBit(char16_t a, char16_t b, char16_t c)
{
    quint32 h = (quint32(a) * 0x9E3779B1u + b) * 0x85EBCA77u + c;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return quint16(h % 4096u);
}

} // namespace

// U+0000 is not a letter or number, so nothing kept is ever 0.
char16_t NormalizedText::keptUnit(char16_t unit)
{
    return kept(unit);
}

// The string is taken as already normalised. "abcde" gives three runs: abc, bcd and cde.
NormalizedText::Needle::Needle(const QString &normalized)
    : m_text(normalized)
{
    const char16_t *t = reinterpret_cast<const char16_t *>(m_text.constData());
    for (qsizetype i = 0; i + 2 < m_text.size(); ++i)
        m_bits.append(trigramBit(t[i], t[i + 1], t[i + 2]));
}

NormalizedText::NormalizedText(QStringView raw)
{
    // The facts are read from this form, which still has the signs and spaces that m_text drops.
    const QString compatibleForm = compatible(raw);
    m_text = lettersAndNumbers(compatibleForm);
    m_facts = QuoteFacts(compatibleForm);
    const char16_t *t = reinterpret_cast<const char16_t *>(m_text.constData());
    for (qsizetype i = 0; i + 2 < m_text.size(); ++i) {
        const quint16 bit = trigramBit(t[i], t[i + 1], t[i + 2]);
        // Bit 130 is bit 2 of word 2.
        m_fingerprint[bit / 64] |= quint64(1) << (bit % 64);
    }
}

QString NormalizedText::compatible(QStringView raw)
{
    // Most paper text is ASCII, which NFKC leaves as it is.
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? raw.toString() : raw.toString().normalized(QString::NormalizationForm_KC);
}

QString NormalizedText::normalize(QStringView raw)
{
    return lettersAndNumbers(compatible(raw));
}

QString NormalizedText::lettersAndNumbers(QStringView compatible)
{
    // A unit yields at most one unit, so the input's length is always room enough.
    QString out(compatible.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    qsizetype n = 0;
    for (QChar c : compatible) {
        if (const char16_t k = kept(c.unicode()))
            to[n++] = k;
    }
    out.truncate(n);
    return out;
}

// Passing proves nothing, since different runs can share a bit and the runs may lie apart in the
// text; contains() therefore still searches. A needle under three units has no bits and is judged
// by length alone.
bool NormalizedText::mayContain(const Needle &needle) const
{
    if (needle.m_text.size() > m_text.size())
        return false;
    for (const quint16 bit : needle.m_bits) {
        if (!(m_fingerprint[bit / 64] & (quint64(1) << (bit % 64))))
            return false;
    }
    return true;
}
