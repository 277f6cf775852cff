#pragma once

#include "chat/tex/texresources.h"

#include <QtGlobal>

#include <string>

namespace tex {

class TeXRender;

// Entry points of the math typesetter. Global state: init() once before any
// parse(), release() at exit. Failures throw TeXException (a std::exception).
class LaTeX
{
public:
    // The resource folder holds the marker file and the symbol table; fonts
    // found in fontFiles are not read again (see Resources::readFontFiles).
    static void init(const std::string &resourceDir, const FontFiles &fontFiles = {});
    static bool isInitialised();
    static void release();

    // Typesets a formula given without delimiters. The caller owns the result.
    // Text wider than width is broken after relations and binary operators;
    // lineSpace separates lines. displayStyle false typesets as inline math.
    static TeXRender *parse(
        const std::wstring &latex, int width, float textSize, float lineSpace, quint32 ink, bool displayStyle = true);
};

} // namespace tex
