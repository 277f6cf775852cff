#pragma once

#include <QString>

// The system prompt of translation requests.
namespace TranslationPrompt {

// The built-in prompt, with its "{{lang}}" placeholder not filled in.
QString builtIn();

// The name put into the prompt for a target-language code (case ignored);
// an unknown code is used as entered.
QString languageDisplayName(const QString &code);

// The reader's prompt when not empty, else the built-in one, with every
// "{{lang}}" replaced by the target language's name.
QString effective(const QString &customPrompt, const QString &targetLang);

} // namespace TranslationPrompt
