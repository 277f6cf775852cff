/*
 * Keeps a map of words in memory and mirrors it to one JSON file. The constructor fills the map
 * from that file; after that set() changes the map first and store() carries the one key over.
 * store() gets no value from its caller but looks the key up in the map, so the map has to be
 * changed before it runs.
 */
#include "research/lastrunwords.h"

#include "core/atomicjsonfile.h"

#include <QDebug>
#include <QJsonObject>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

constexpr const char *Owner = "LastRunWords";
const auto WordsKey = "words"_L1;
const auto TextKey = "text"_L1;
const auto FailedKey = "failed"_L1;
const auto AtKey = "at"_L1;

} // namespace

LastRunWords::LastRunWords()
{
    const AtomicJsonFile::ReadResult read
        = AtomicJsonFile::readObject(filePath(), Owner, AtomicJsonFile::MaxReadBytes);
    const QJsonObject words = read.object.value(WordsKey).toObject();
    for (auto it = words.constBegin(); it != words.constEnd(); ++it) {
        const QJsonObject word = it.value().toObject();
        const QString text = word.value(TextKey).toString();
        // An entry that is no object, or has no text, gives an empty string here and is left out.
        if (!text.isEmpty())
            m_words.insert(it.key(), Word { text, word.value(FailedKey).toBool(), word.value(AtKey).toString() });
    }
}

QString LastRunWords::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/research/last-runs.json"_s;
}

bool LastRunWords::set(const QString &key, const Word &word)
{
    const auto known = m_words.constFind(key);
    if (word.text.isEmpty()) {
        if (known == m_words.cend())
            return false;
        // store() finds the key missing from the map and takes that as the order to remove it from
        // the file.
        m_words.erase(known);
    } else {
        // The time counts as well: the same text said again later is a change and is written.
        if (known != m_words.cend() && known->text == word.text && known->failed == word.failed && known->at == word.at)
            return false;
        m_words.insert(key, word);
    }
    store(key);
    return true;
}

void LastRunWords::store(const QString &key) const
{
    const QString path = filePath();
    const AtomicJsonFile::ReadResult read = AtomicJsonFile::readObject(path, Owner, AtomicJsonFile::MaxReadBytes);
    if (read.isUnreadable()) {
        // Said on its tab until the program ends all the same.
        qWarning().noquote() << "LastRunWords: not kept, the file could not be read:" << read.error;
        return;
    }
    // Starting from what was just read keeps keys that came into the file after this map was
    // filled.
    QJsonObject file = read.object;
    QJsonObject words = file.value(WordsKey).toObject();
    const auto word = m_words.constFind(key);
    if (word == m_words.cend())
        words.remove(key);
    else
        words.insert(key, QJsonObject { { TextKey, word->text }, { FailedKey, word->failed }, { AtKey, word->at } });
    file.insert(WordsKey, words);
    AtomicJsonFile::write(path, file, Owner);
}
