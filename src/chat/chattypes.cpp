/*
 * Creates chat sessions and derives their short names from the reader's text.
 */
#include "chat/chattypes.h"

#include <QUuid>

namespace ChatSessions {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

ChatSession make(const QString &name)
{
    ChatSession session;
    session.id = newId();
    session.name = name;
    session.autoNamed = true;
    session.createdAt = QDateTime::currentDateTime();
    // Copied rather than read again, so a new session has equal times.
    session.updatedAt = session.createdAt;
    return session;
}

QString titleFrom(const QString &text)
{
    constexpr qsizetype MaxLength = 24;
    QString title;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("> "))
            || trimmed.startsWith(QLatin1String("About this passage")))
            continue;
        title = trimmed;
        break;
    }
    // When every line was skipped the whole text serves as the title; blank text gives an empty
    // one.
    if (title.isEmpty())
        title = text.trimmed();
    // A 30-character line becomes at most 24 characters plus the ellipsis, while one of exactly 24
    // stays whole.
    if (title.size() > MaxLength)
        title = title.left(MaxLength).trimmed() + QChar(0x2026);
    return title;
}

} // namespace ChatSessions
