/*
 * Numbers each noted id with a rising mark and returns the ids noted from a given mark on.
 */
#include "library/changelog.h"

std::optional<QStringList> ChangeLog::since(quint64 mark) const
{
    if (mark < m_start || mark > m_end)
        return std::nullopt;
    return m_ids.mid(qsizetype(mark - m_start));
}

void ChangeLog::note(const QString &id)
{
    m_ids.append(id);
    ++m_end;
    if (m_ids.size() > m_longest) {
        // With m_longest at 10, the 11th id drops 6, keeps 5 and moves m_start up by 6.
        const qsizetype dropped = m_ids.size() - m_longest / 2;
        m_ids.remove(0, dropped);
        m_start += quint64(dropped);
    }
}

void ChangeLog::forget()
{
    m_ids.clear();
    m_start = ++m_end;
}
