#pragma once

class QString;

// Qt PDF 6.4's QML document calls deleteLater() on the carrier file it only
// makes for resource sources, also when there is none, so each change of its
// source makes Qt log "QCoreApplication::postEvent: Unexpected null receiver"
// (once per paper opened, closed or switched). The page view's document
// follows the open paper's source through a binding, so the change happens
// inside the open paper's announcement of its new source. The announcement
// opens this scope; while it is open on the calling thread, the launch log
// drops exactly that line. The same line logged anywhere else still reaches it.
class PdfSourceChangeScope
{
public:
    PdfSourceChangeScope();
    ~PdfSourceChangeScope();
    PdfSourceChangeScope(const PdfSourceChangeScope &) = delete;
    PdfSourceChangeScope &operator=(const PdfSourceChangeScope &) = delete;

    // Whether `message`, logged now on this thread, is that known line.
    static bool isKnownNoise(const QString &message);
};
