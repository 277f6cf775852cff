#pragma once

#include "paper/block.h"

#include <QString>

// What the outline request sends: the built-in system prompt and the body
// listing every paragraph of the paper.
namespace TocPrompt {

QString builtIn();

// The reader's prompt when not empty, else the built-in one.
QString effective(const QString &customPrompt);

// Compact JSON {"blocks": [{"block_id", "page" (1-based), "text"}, ...]},
// every paragraph in row order, nothing cut.
QString requestBody(const BlockList &blocks);

} // namespace TocPrompt
