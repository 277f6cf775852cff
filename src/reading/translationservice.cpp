#include "reading/translationservice.h"

TranslationService::TranslationService(Settings *settings, PaperController *paper, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(settings);
    Q_UNUSED(paper);
}

QString TranslationService::defaultSystemPrompt() const
{
    return QStringLiteral(
        "You are a professional academic translator. Translate the user's paragraph into {{lang}}. "
        "Keep formulas, citations and numbers unchanged. Answer with the translation only.");
}

int TranslationService::translateSelection(const QString &text, int page)
{
    Q_UNUSED(page);
    if (text.trimmed().isEmpty())
        return -1;
    reportUnavailable();
    return -1;
}

void TranslationService::reportUnavailable()
{
    const QString text = tr("Translation is not available in this version yet.");
    if (m_lastError == text)
        return;
    m_lastError = text;
    Q_EMIT lastErrorChanged();
}
