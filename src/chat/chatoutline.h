#pragma once

#include "paper/section.h"

#include <QList>

class TocService;

// The open paper's outline as the chat reads it: the rows of the outline
// service's `sections` model, through the model's role names, so the chat
// depends only on what the model shows. No service, or a service without an
// outline model, gives an empty outline.
namespace ChatOutline {

QList<Section> sections(const TocService *toc);

} // namespace ChatOutline
