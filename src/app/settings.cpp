/*
 * Limits each number to its range before comparing it with the stored one, so a signal goes out
 * only when the kept value changes.
 */
#include "app/settings.h"

#include <algorithm>

Settings::Settings(QObject *parent)
    : QObject(parent)
{
}

void Settings::setTranslationConcurrency(int value)
{
    // With 16 stored, a call with 40 becomes 16 and returns below without a signal.
    value = std::clamp(value, 1, 16);
    if (value == m_translationConcurrency)
        return;
    m_translationConcurrency = value;
    Q_EMIT translationConcurrencyChanged();
}

void Settings::setAnalysisMaxTokens(int value)
{
    value = std::clamp(value, 512, 131072);
    if (value == m_analysisMaxTokens)
        return;
    m_analysisMaxTokens = value;
    Q_EMIT analysisConfigChanged();
}

void Settings::setAnalysisConcurrency(int value)
{
    value = std::clamp(value, 1, 8);
    if (value == m_analysisConcurrency)
        return;
    m_analysisConcurrency = value;
    Q_EMIT analysisConfigChanged();
}
