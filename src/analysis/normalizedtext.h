#pragma once

#include "quotefacts.h"

#include <QString>
#include <QVarLengthArray>

#include <array>

// A text in the form quotes are compared in: its letters and numbers only,
// lower-cased, after Unicode compatibility normalisation (NFKC), so that
// composed and decomposed accents, full-width forms and ligatures such as
// "ﬁ" compare equal to their plain spelling. It carries a fingerprint of the three-unit runs it holds, so
// that a search for a needle the text cannot hold is answered without
// scanning it; checking quotes against every paragraph of a long paper
// depends on that.
class NormalizedText
{
public:
    // A string to look for, with the fingerprint bits a text must have to
    // hold it.
    class Needle
    {
    public:
        Needle() = default;
        explicit Needle(const QString &normalized);
        const QString &text() const { return m_text; }

    private:
        friend class NormalizedText;
        QString m_text;
        QVarLengthArray<quint16, 64> m_bits;
    };

    NormalizedText() = default;
    explicit NormalizedText(QStringView raw);

    // The text in NFKC form; ASCII text is returned as it is.
    static QString compatible(QStringView raw);
    // Letters and numbers (Unicode categories L and N) of the compatible form
    // of the text, one UTF-16 unit at a time, lower-cased; everything else,
    // surrogates included, is dropped.
    static QString normalize(QStringView raw);
    // The same for a text already in compatible form.
    static QString lettersAndNumbers(QStringView compatible);
    // The unit normalisation makes of one unit, or 0 when it drops it.
    static char16_t keptUnit(char16_t unit);

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // False only when the needle is certainly not in the text.
    bool mayContain(const Needle &needle) const;
    // An exact substring test.
    bool contains(const Needle &needle) const { return mayContain(needle) && m_text.contains(needle.m_text); }
    // Where the needle first occurs at or after from, or -1.
    qsizetype indexOf(const Needle &needle, qsizetype from) const { return m_text.indexOf(needle.m_text, from); }

    // The numbers and negations of the text.
    const QuoteFacts &facts() const { return m_facts; }

private:
    static constexpr int FingerprintBits = 4096;
    QString m_text;
    QuoteFacts m_facts;
    std::array<quint64, FingerprintBits / 64> m_fingerprint {};
};
