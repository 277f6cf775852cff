#pragma once

#include <QStringList>
#include <QtGlobal>

#include <optional>

// The ids of the objects written since a mark, oldest first: a reader that
// holds what it read as of one mark asks which objects changed since and
// reads only those again. It keeps the newest entries only; a reader further
// behind, or one whose mark came before forget(), is answered nothing and
// reads everything again.
class ChangeLog
{
public:
    explicit ChangeLog(qsizetype longest)
        : m_longest(longest)
    { }

    quint64 mark() const { return m_end; }
    std::optional<QStringList> since(quint64 mark) const;
    void note(const QString &id);
    // Something changed that the ids cannot tell (a rolled-back batch, a
    // purge, another session user): every reader reads everything again.
    void forget();

private:
    qsizetype m_longest;
    // m_ids.first() has the mark m_start.
    QStringList m_ids;
    quint64 m_start = 0;
    quint64 m_end = 0;
};
