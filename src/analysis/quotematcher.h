#pragma once

#include "normalizedtext.h"

#include <QList>
#include <QString>
#include <QStringList>

// Decides whether a quote the model copied is really in a paragraph. Both
// are compared on their letters and digits only, lower-cased, after NFKC, so
// spacing, punctuation, case, hyphenation at line ends, accents written
// either way, full-width forms and ligatures do not matter. Every quote must
// keep each number and negation of its own in the paragraph (QuoteFacts).
// Then a quote found that way passes; a quote with an omission ("…", "...")
// when its pieces are found in order with no negation left out between them;
// any other long quote when either half is found; a short one when at least
// 70% of its words of four or more letters are.
class QuoteMatcher
{
public:
    explicit QuoteMatcher(const QString &quote);

    // The quote in normalised form.
    const QString &normalized() const { return m_quote.text(); }

    bool supports(const NormalizedText &paragraph) const;

    // The runs of units that normalisation keeps, lower-cased, when they are
    // four or more units long; repeats kept.
    static QStringList words(QStringView text);

private:
    bool piecesInOrder(const NormalizedText &paragraph) const;

    struct Word
    {
        NormalizedText::Needle needle;
        int count = 0; // how often the quote has it
    };

    NormalizedText::Needle m_quote;
    NormalizedText::Needle m_head; // the halves tried for a long quote
    NormalizedText::Needle m_tail;
    QuoteFacts m_facts;
    // The parts of a quote with an omission, each with letters or digits;
    // empty when there is no omission between two such parts.
    QList<NormalizedText::Needle> m_pieces;
    QList<Word> m_words;
    int m_wordTotal = 0;
    int m_wordsNeeded = 0;
};

QString normalizeForQuote(const QString &text);
QStringList quoteWords(const QString &text);
bool quoteSupported(const QString &quote, const QString &paragraph);
