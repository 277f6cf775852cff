/*
 * Checks which papers a model's JSON answer names against those it was sent, and rewrites each
 * recognised name to the full paper id. check() walks the answer with one Matcher, which tries a
 * name as an id, then as the start of an id, then as a title. Names that fit nothing or fit
 * several papers are removed and counted; papers of the project that were not sent are removed
 * without being counted. listsPapers() tells from a schema whether its answers name papers at all.
 */
#include "research/answeredpapers.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace AnsweredPapers {

namespace {

const auto PaperIdKey = "paperId"_L1;

// Accepts lower-case digits only, so callers lower the text first. An empty text passes, so its
// length needs a check of its own.
bool isHex(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(),
        [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

class Matcher
{
public:
    explicit Matcher(const Sent &sent)
        : m_sent(sent)
    {
        for (auto it = sent.titles.cbegin(); it != sent.titles.cend(); ++it) {
            const QString title = it.value().trimmed();
            if (title.isEmpty())
                continue;
            // A title two papers share names neither of them.
            const auto known = m_byTitle.constFind(title);
            // If papers a and b are both called "Survey", the second insert replaces a with an
            // empty id. A third one finds the entry present and leaves it empty.
            m_byTitle.insert(title, known == m_byTitle.cend() ? it.key() : QString());
        }
        // Papers that were not sent are included, so that a shortened id fitting both a sent and
        // an unsent paper counts as unclear instead of pointing to the sent one.
        m_ids = sent.titles.keys();
        m_ids.append(QStringList(sent.notSent.cbegin(), sent.notSent.cend()));
        m_ids.sort();
    }

    // The paper sent that the name stands for; empty when none.
    QString paperOf(const QString &name)
    {
        // The exact spelling is tried first; only then is the name trimmed and lowered for the id
        // search.
        QString id = m_sent.titles.contains(name) || m_sent.notSent.contains(name) ? name : QString();
        if (id.isEmpty()) {
            const Found found = byId(name.trimmed().toLower(), &id);
            if (found == Found::Several) {
                m_unclear.insert(name);
                return {};
            }
        }
        if (!id.isEmpty()) {
            // A paper of the project that was not sent goes without a word.
            if (!m_sent.titles.contains(id))
                return {};
            m_matched.insert(id);
            return id;
        }
        // Titles must match exactly apart from surrounding spaces; case counts.
        const auto byTitle = m_byTitle.constFind(name.trimmed());
        // An empty id marks a title shared by several papers.
        if (byTitle != m_byTitle.cend() && byTitle->isEmpty()) {
            m_unclear.insert(name);
            return {};
        }
        if (byTitle != m_byTitle.cend()) {
            m_matched.insert(*byTitle);
            return *byTitle;
        }
        // Blank names are dropped uncounted. The sets hold each name once, so a name repeated
        // through the answer counts once.
        if (!name.trimmed().isEmpty())
            m_leftOut.insert(name);
        return {};
    }

    QJsonValue walk(const QJsonValue &value)
    {
        if (value.isArray())
            return walkList(value.toArray());
        if (!value.isObject())
            return value;
        QJsonObject object = value.toObject();
        // Paper lists are filtered, and other arrays and objects are walked in turn. A single
        // paperId is checked only on objects inside a list, by walkList(); elsewhere it passes
        // unchanged.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isPaperListKey(it.key()) && it.value().isArray())
                it.value() = papers(it.value().toArray());
            else if (it.value().isArray() || it.value().isObject())
                it.value() = walk(it.value());
        }
        return object;
    }

    int matched() const { return int(m_matched.size()); }
    int leftOut() const { return int(m_leftOut.size()); }
    int unclear() const { return int(m_unclear.size()); }

private:
    enum class Found { None, One, Several };

    // The paper of the project whose id is the lower-case id given, or
    // begins with it.
    Found byId(const QString &id, QString *paper) const
    {
        // Every id begins with the empty text, so it must not reach the prefix search.
        if (id.isEmpty())
            return Found::None;
        // A complete id wins even if a longer one begins with it.
        if (m_sent.titles.contains(id) || m_sent.notSent.contains(id)) {
            *paper = id;
            return Found::One;
        }
        // The minimum length and the hex check keep short or ordinary words from being taken for
        // the start of an id.
        if (id.size() < MinIdPrefix || !isHex(id))
            return Found::None;
        // Ids sharing a prefix stand side by side in the sorted list, so one neighbour settles it.
        // With 3c4d5e01 and 3c4d5e77, a long enough prefix 3c4d5e lands on the first and the next
        // fits too: Several. 3c4d5e0 fits only the first.
        const auto first = std::lower_bound(m_ids.cbegin(), m_ids.cend(), id);
        if (first == m_ids.cend() || !first->startsWith(id))
            return Found::None;
        const auto next = first + 1;
        if (next != m_ids.cend() && next->startsWith(id))
            return Found::Several;
        *paper = *first;
        return Found::One;
    }

    // Keeps the order of the answer. Duplicates are judged after matching, so a paper named once
    // by id and once by title is listed once. An entry that is not a string reads as empty and is
    // dropped.
    QJsonArray papers(const QJsonArray &names)
    {
        QJsonArray kept;
        QSet<QString> listed;
        for (const QJsonValue &name : names) {
            const QString paper = paperOf(name.toString());
            if (paper.isEmpty() || listed.contains(paper))
                continue;
            listed.insert(paper);
            kept.append(paper);
        }
        return kept;
    }

    QJsonArray walkList(const QJsonArray &list)
    {
        QJsonArray out;
        for (const QJsonValue &item : list) {
            QJsonObject object = item.toObject();
            if (item.isObject() && object.value(PaperIdKey).isString()) {
                const QString paper = paperOf(object.value(PaperIdKey).toString());
                // An entry about an unrecognised paper goes as a whole, with everything nested in
                // it.
                if (paper.isEmpty())
                    continue;
                // The full id replaces the name before the walk, which then filters any paper
                // lists inside the entry.
                object.insert(PaperIdKey, paper);
                out.append(walk(object));
                continue;
            }
            out.append(walk(item));
        }
        return out;
    }

    // Only a reference, so the Sent passed in must outlive the matcher.
    const Sent &m_sent;
    QHash<QString, QString> m_byTitle;
    QStringList m_ids; // of the project's papers, sorted
    QSet<QString> m_matched;
    QSet<QString> m_leftOut;
    QSet<QString> m_unclear;
};

} // namespace

// Used both to filter answers and to inspect schemas, so a key added here takes effect in both.
bool isPaperListKey(QStringView key)
{
    return key == "paperIds"_L1 || key == "sourcePaperIds"_L1 || key == "representativePaperIds"_L1
        || key == "opposingPaperIds"_L1;
}

// Searches the schema's required names, then its properties and list items, to any depth. A paper
// key that is declared but not required does not count by itself.
bool listsPapers(const QJsonObject &schema)
{
    for (const QJsonValue &key : schema.value("required"_L1).toArray()) {
        if (isPaperListKey(key.toString()) || key.toString() == PaperIdKey)
            return true;
    }
    const QJsonObject properties = schema.value("properties"_L1).toObject();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (listsPapers(it.value().toObject()))
            return true;
    }
    const QJsonObject items = schema.value("items"_L1).toObject();
    return !items.isEmpty() && listsPapers(items);
}

Checked check(const QJsonObject &answer, const Sent &sent)
{
    Matcher matcher(sent);
    Checked checked;
    // The walk fills the counts, so they are read only after it.
    checked.answer = matcher.walk(answer).toObject();
    checked.matched = matcher.matched();
    checked.leftOut = matcher.leftOut();
    checked.unclear = matcher.unclear();
    return checked;
}

} // namespace AnsweredPapers
