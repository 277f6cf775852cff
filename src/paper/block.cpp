/*
 * Turns a block's integer kind and translation status codes into fixed lower-case words.
 */
#include "paper/block.h"

QString Block::kindName(int kind)
{
    // Paragraph has no case of its own: 0 and an unknown 7 both reach the default.
    switch (kind) {
    case Heading:
        return QStringLiteral("heading");
    case Caption:
        return QStringLiteral("caption");
    case List:
        return QStringLiteral("list");
    case Equation:
        return QStringLiteral("equation");
    default:
        return QStringLiteral("paragraph");
    }
}

QString Block::translationStatusName(int status)
{
    // Idle shares the default likewise, so 0 and 6 give the same word.
    switch (status) {
    case Queued:
        return QStringLiteral("queued");
    case Translating:
        return QStringLiteral("translating");
    case Translated:
        return QStringLiteral("translated");
    case Failed:
        return QStringLiteral("failed");
    case Skipped:
        return QStringLiteral("skipped");
    default:
        return QStringLiteral("idle");
    }
}
