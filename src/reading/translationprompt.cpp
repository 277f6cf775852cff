/*
 * Builds the system prompt from the reader's own text or the built-in template, putting a language
 * name where the placeholder stands.
 */
#include "reading/translationprompt.h"

#include <QStringList>

namespace TranslationPrompt {

QString builtIn()
{
    // Joined on the first call and kept for later ones; the empty entry becomes the blank line
    // before the rules.
    static const QString prompt = QStringList {
        QStringLiteral("You are a precise academic translator. Translate the user's text into {{lang}}."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Preserve all citations like [12], [13, 14], (Smith et al., 2020) unchanged."),
        QStringLiteral("- Preserve inline math notation ($x$, $$y$$, \\begin{...}) unchanged."),
        QStringLiteral("- Preserve code, URLs, file paths, and proper nouns unchanged."),
        QStringLiteral("- Output ONLY the translation. No quotes around the result, no notes, no source text, "
                       "no \"Translation:\" prefix."),
    }.join(QLatin1Char('\n'));
    return prompt;
}

QString languageDisplayName(const QString &code)
{
    const auto is = [&code](const char *name) { return code.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // An empty code counts as zh-CN, so a prompt made without settings still names a language.
    if (code.isEmpty() || is("zh-CN"))
        return QStringLiteral("Simplified Chinese (zh-CN)");
    if (is("zh-TW"))
        return QStringLiteral("Traditional Chinese (zh-TW)");
    if (is("en") || is("en-US"))
        return QStringLiteral("English");
    if (is("ja"))
        return QStringLiteral("Japanese");
    return code;
}

QString effective(const QString &customPrompt, const QString &targetLang)
{
    QString prompt = customPrompt.isEmpty() ? builtIn() : customPrompt;
    // The reader's prompt is filled in the same way: with "ja", "into {{lang}}" becomes "into
    // Japanese". A prompt without the placeholder stays as written.
    prompt.replace(QStringLiteral("{{lang}}"), languageDisplayName(targetLang), Qt::CaseSensitive);
    return prompt;
}

} // namespace TranslationPrompt
