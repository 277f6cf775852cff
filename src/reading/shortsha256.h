#pragma once

#include <QString>

// The first 16 lower-case hexadecimal digits of the SHA-256 of the text's
// UTF-8 bytes: a short label for paragraph texts and system prompts in the
// per-paper caches.
QString shortSha256(const QString &text);
