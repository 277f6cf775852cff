/*
 * Gives Qt the run-time type name that queued signals look up.
 */
#include "paper/pdfselectiontypes.h"

namespace PdfSelection {

void registerMetaTypes()
{
    qRegisterMetaType<PdfSelection::PageBundle>("PdfSelection::PageBundle");
}

} // namespace PdfSelection
