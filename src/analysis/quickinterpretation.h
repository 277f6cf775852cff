#pragma once

#include <QJsonObject>
#include <QString>

// The schema and the two texts of the one model call of a quick
// interpretation. The texts are fixed English sent as they are.
namespace QuickInterpretation {

// The tool input the model answers with; a new object on every call.
QJsonObject interpretationSchema();

// The rules on sources and citations in the output language (a code such as
// "zh-CN" goes in as it is), then either the reader's project profile block
// or, when it is empty, a note that there is none.
QString quickSystemPrompt(const QString &language, const QString &profileBlock);

// The title, a note when the text was cut to the budget, then the marked
// paper text.
QString quickUserMessage(const QString &title, const QString &markedText, bool truncated);

} // namespace QuickInterpretation
