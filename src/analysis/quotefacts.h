#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// The numbers and negations of a text: what a quote must not change.
// Comparing letters and digits alone cannot tell "7.12" from "71.2", "-3.5"
// from "3.5" or "15" from "1.5", nor see a "not" that was slipped in, so every
// quote, one found verbatim included, must also keep these.
class QuoteFacts
{
public:
    QuoteFacts() = default;
    // The text must already be in compatibility form (NormalizedText::compatible).
    explicit QuoteFacts(QStringView compatible);

    // True when every number of this quote is a number of the paragraph (the
    // same digits, sign and decimal point, where a decimal comma the
    // paragraph writes counts as a point; a percentage only by a percentage),
    // and each kind of negation occurs in the paragraph at least as often as
    // here.
    bool keptIn(const QuoteFacts &paragraph) const;
    // True when a negation of this text overlaps the normalised units
    // [from, to), the positions NormalizedText::normalize gives.
    bool negationWithin(qsizetype from, qsizetype to) const;

    // Numbers as read: an optional "-", ASCII digits, "." before decimals,
    // and a trailing "%" for a percentage.
    QStringList numbers() const;
    int negationCount() const { return int(m_negations.size()); }

private:
    // "not", "cannot" and "n't" are one kind: "doesn't" quotes "does not".
    enum class Negation { Not, No, Never, Without, Count };
    struct Number
    {
        QString value;
        bool percent = false;
    };
    struct NegationSpan
    {
        Negation kind;
        qsizetype from; // in normalised units
        qsizetype to;
    };

    void readNumbers(QStringView text);
    void readNegations(QStringView text);
    std::array<int, int(Negation::Count)> negationsByKind() const;

    QList<Number> m_numbers;
    // "3,5" read with a decimal comma: matched only in a paragraph, never
    // asked of a quote.
    QList<Number> m_commaDecimals;
    QList<NegationSpan> m_negations;
};
