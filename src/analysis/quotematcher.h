#pragma once

#include <QString>
#include <QStringList>

// Decides whether a quote the model copied is really in a paragraph. Both
// are compared on their letters and digits only, lower-cased, so spacing,
// punctuation, case and hyphenation at line ends do not matter. A long quote
// passes when either half is found; a short one when at least 70% of its
// words of four or more letters are.
class QuoteMatcher
{
public:
    explicit QuoteMatcher(const QString &quote);

    // The quote in normalised form.
    const QString &normalized() const { return m_quote; }

    // The paragraph must already be normalised (normalize()).
    bool supports(QStringView normalizedParagraph) const;

    // Letters and numbers (Unicode categories L and N) of the text, one UTF-16
    // unit at a time, lower-cased; everything else, surrogates included, is
    // dropped.
    static QString normalize(QStringView text);
    // The runs of units that normalize() keeps, lower-cased, when they are
    // four or more units long; repeats kept.
    static QStringList words(QStringView text);

private:
    QString m_quote;
    qsizetype m_half = 0; // length of the halves tried for a long quote, else 0
    QStringList m_words;
    qsizetype m_wordsNeeded = 0;
};

QString normalizeForQuote(const QString &text);
QStringList quoteWords(const QString &text);
bool quoteSupported(const QString &quote, const QString &paragraph);
