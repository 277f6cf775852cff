#include "research/answeredpapers.h"

#include <QJsonArray>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace AnsweredPapers {

namespace {

const auto PaperIdKey = "paperId"_L1;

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
            m_byTitle.insert(title, known == m_byTitle.cend() ? it.key() : QString());
        }
    }

    // The paper sent that the name stands for; empty when none.
    QString paperOf(const QString &name)
    {
        if (m_sent.titles.contains(name)) {
            m_matched.insert(name);
            return name;
        }
        const QString byTitle = m_byTitle.value(name.trimmed());
        if (!byTitle.isEmpty()) {
            m_matched.insert(byTitle);
            return byTitle;
        }
        if (!name.trimmed().isEmpty() && !m_sent.notSent.contains(name))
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

private:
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
                if (paper.isEmpty())
                    continue;
                object.insert(PaperIdKey, paper);
                out.append(walk(object));
                continue;
            }
            out.append(walk(item));
        }
        return out;
    }

    const Sent &m_sent;
    QHash<QString, QString> m_byTitle;
    QSet<QString> m_matched;
    QSet<QString> m_leftOut;
};

} // namespace

bool isPaperListKey(QStringView key)
{
    return key == "paperIds"_L1 || key == "sourcePaperIds"_L1 || key == "representativePaperIds"_L1
        || key == "opposingPaperIds"_L1;
}

Checked check(const QJsonObject &answer, const Sent &sent)
{
    Matcher matcher(sent);
    Checked checked;
    checked.answer = matcher.walk(answer).toObject();
    checked.matched = matcher.matched();
    checked.leftOut = matcher.leftOut();
    return checked;
}

} // namespace AnsweredPapers
