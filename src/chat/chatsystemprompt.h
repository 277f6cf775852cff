#pragma once

#include <QString>

class PaperController;
class Settings;
class TocService;

// The system text of every chat request: the reader's prompt (or the built-in
// one), the paper's file name and page count, its outline and, when the
// reader asks for it, the paper's text cut to what the model's context holds.
namespace ChatSystemPrompt {

QString builtIn();

QString build(const Settings *settings, PaperController *paper, const TocService *toc);

// Characters of paper text the prompt may carry; negative for no limit.
qsizetype paperTextBudget(int contextWindow, int maxTokens);

} // namespace ChatSystemPrompt
