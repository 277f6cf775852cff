#pragma once

#include "paper/pdfselectiontypes.h"

#include <QList>

class QPdfDocument;

namespace PdfLinkShim {

// One entry per rectangle of every link on `page` of a loaded document, in
// the order Qt PDF's link model lists them. Runs on the document's thread.
QList<PdfSelection::LinkArea> linkAreas(QPdfDocument *document, int page);

} // namespace PdfLinkShim
