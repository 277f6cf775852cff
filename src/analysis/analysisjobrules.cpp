/*
 * Turns a context window into a character limit, tests a paper's length against a minimum, and
 * picks a settings hint by searching the error's text.
 */
#include "analysisjobrules.h"

#include "core/settings.h"

#include <QCoreApplication>

#include <cmath>

using namespace Qt::StringLiterals;

namespace AnalysisJobRules {

int textBudget(int contextWindow)
{
    // Held within the bounds as a double, before the cast, so a huge window cannot overflow int:
    // 128000 gives 179200, 10000 gives 14000 and so 20000, 300000 gives 420000 and so 400000.
    const double chars = std::trunc(double(contextWindow) * 1.4);
    return int(qBound(double(MinimumBudget), chars, double(MaximumBudget)));
}

int textBudget(const Settings *settings)
{
    return textBudget(settings ? settings->contextWindow() : DefaultContextWindow);
}

bool hasEnoughText(const QString &markedText)
{
    return markedText.size() >= MinimumPaperText;
}

QString jobErrorWithHint(const QString &error)
{
    const QString lower = error.toLower();
    const bool aboutSize = lower.contains("token"_L1) || lower.contains("context"_L1) || lower.contains("too long"_L1)
        || lower.contains("too large"_L1);
    if (!aboutSize)
        return error;
    // Tested before the general hint, since "max_tokens" also contains "token" and would otherwise
    // be blamed on the context window.
    if (lower.contains("max_tokens"_L1) || lower.contains("max output"_L1)) {
        return error + "\n\n"_L1
            + QCoreApplication::translate("AnalysisJob",
                "This model accepts a smaller answer than we asked for. Lower “Max output tokens” in Settings → "
                "Interpretation.");
    }
    return error + "\n\n"_L1
        + QCoreApplication::translate("AnalysisJob",
            "The paper is longer than this model's context window. Lower “Context window” in Settings → Model so "
            "less of the paper is sent, or use a model with a bigger window.");
}

} // namespace AnalysisJobRules
