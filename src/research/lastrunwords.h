#pragma once

#include <QHash>
#include <QString>

// What the last run of each project analysis met, for each reader and
// project: why it failed, or what of its answer was left out. Kept in a
// file of the profile, so that it is still said after a restart, until a
// later run of the kind succeeds without a word, a result of the kind made
// after it arrives, or she dismisses it.
class LastRunWords
{
public:
    struct Word
    {
        QString text;
        bool failed = false;
        // When it was said, as ISO 8601 UTC; empty in a file of an earlier version.
        QString at;
    };

    // Reads what earlier runs of the program kept.
    LastRunWords();

    static QString filePath();

    Word word(const QString &key) const { return m_words.value(key); }
    // Keeps the word under the key; an empty text takes it away. True when
    // that changed what is kept.
    bool set(const QString &key, const Word &word);

private:
    // Writes the one key onto the file as it is now; a file that is there
    // but cannot be read now is left as it is.
    void store(const QString &key) const;

    QHash<QString, Word> m_words;
};
