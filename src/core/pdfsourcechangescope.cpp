#include "core/pdfsourcechangescope.h"

#include <QString>

namespace {

// Per thread: the line comes synchronously from the thread that announces
// the new source, and a line from any other thread must never be dropped.
thread_local int openScopes = 0;

} // namespace

PdfSourceChangeScope::PdfSourceChangeScope()
{
    ++openScopes;
}

PdfSourceChangeScope::~PdfSourceChangeScope()
{
    --openScopes;
}

bool PdfSourceChangeScope::isKnownNoise(const QString &message)
{
    return openScopes > 0 && message == QLatin1String("QCoreApplication::postEvent: Unexpected null receiver");
}
