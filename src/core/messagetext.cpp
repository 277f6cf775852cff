/*
 * Trims a text and settles its end: clause strips trailing full stops, while sentence adds one
 * unless a listed end mark, ellipsis and full-width forms included, already closes it.
 */
#include "core/messagetext.h"

namespace MessageText {

QString clause(const QString &text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(u'.'))
        trimmed.chop(1);
    return trimmed;
}

QString sentence(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    static constexpr QStringView Ends = u".!?\u2026\u3002\uff01\uff1f";
    if (Ends.contains(trimmed.back()))
        return trimmed;
    return trimmed + u'.';
}

} // namespace MessageText
