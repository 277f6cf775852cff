#pragma once

#include <QJsonObject>
#include <QString>

// The two texts of one close-reading module call and the module's own
// instruction inside them. Fixed English, sent as they are.
namespace CloseReadingPrompts {

// The output language (a code such as "zh-CN" goes in as it is), the
// module's instruction and the rules on sources and citations; then, when
// the project has a profile block, a paragraph tying the reading to it.
QString closeReadingSystemPrompt(const QString &language, const QString &profileBlock, const QString &moduleId);

// The title, the quick reading's one-liner when there is one, a note when the
// text was cut to the budget, then the marked paper text.
QString closeReadingUserMessage(
    const QString &title, const QString &markedText, bool truncated, const QJsonObject &quickResult);

// The instruction paragraph of a module; a generic one for an unknown id.
QString closeReadingInstruction(const QString &moduleId);

} // namespace CloseReadingPrompts
