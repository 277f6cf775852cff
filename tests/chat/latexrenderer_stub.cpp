// TEMPORARY stand-in for the LaTeX renderer, linked only into the Markdown
// tests and benchmark until the real renderer lands: it never initialises, so
// every formula takes the raw-LaTeX fallback. Delete once latexrenderer.cpp
// is part of the library.
#include "chat/latexrenderer.h"

LatexRenderer &LatexRenderer::instance()
{
    static LatexRenderer renderer;
    return renderer;
}

LatexRenderer::LatexRenderer() = default;
LatexRenderer::~LatexRenderer() = default;

QImage LatexRenderer::renderImage(const QString &, int, int, QRgb)
{
    return QImage();
}

QString LatexRenderer::renderDataUrl(const QString &, int, int, QRgb)
{
    return QString();
}
