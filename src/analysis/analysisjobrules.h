#pragma once

#include <QString>

class Settings;

// The rules every interpretation call follows, whoever starts it: how much of
// the paper is sent, how little is too little, and what a failure tells the
// reader to change in the settings.
namespace AnalysisJobRules {

// Characters of paper text one call may send when the settings are gone.
inline constexpr int DefaultContextWindow = 128000;
inline constexpr int MinimumBudget = 20000;
inline constexpr int MaximumBudget = 400000;
// Below this many characters of marked text a paper is not worth a call.
inline constexpr int MinimumPaperText = 400;

// 1.4 characters per token of the context window, truncated, held within
// MinimumBudget and MaximumBudget.
int textBudget(int contextWindow);
// The same for the settings' context window.
int textBudget(const Settings *settings);

// True when the marked paper text is long enough to interpret.
bool hasEnoughText(const QString &markedText);

// The error as the jobs report it: followed by a hint on which setting to
// lower when the provider complains about the context window or the output
// limit; unchanged otherwise.
QString jobErrorWithHint(const QString &error);

} // namespace AnalysisJobRules
