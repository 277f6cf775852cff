/*
 * Turns a wide string into a render object by decoding it to code points, parsing those into lines
 * and laying them out. Parsing begins by fetching the shared resources, so they must be loaded
 * before it.
 */
#include "chat/tex/latex.h"

#include "chat/tex/texexception.h"
#include "chat/tex/texlayout.h"
#include "chat/tex/texparser.h"
#include "chat/tex/texrender.h"
#include "chat/tex/texresources.h"

namespace tex {

void LaTeX::init(const std::string &resourceDir, const FontFiles &fontFiles)
{
    if (Resources::isLoaded())
        return;
    Resources::load(resourceDir, fontFiles);
}

bool LaTeX::isInitialised()
{
    return Resources::isLoaded();
}

void LaTeX::release()
{
    Resources::release();
}

TeXRender *LaTeX::parse(
    const std::wstring &latex, int width, float textSize, float lineSpace, quint32 ink, bool displayStyle)
{
    Resources &res = Resources::get();
    // Written as a negation so that NaN is refused too.
    if (!(textSize > 0))
        throw TeXException("the text size must be positive");
    std::u32string source;
    source.reserve(latex.size());
    for (size_t i = 0; i < latex.size(); ++i) {
        char32_t c = char32_t(latex[i]);
        // Where wchar_t is 16 bits wide the text comes as UTF-16.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < latex.size()) {
            const char32_t low = char32_t(latex[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // The pair D835 DC65 gives 0x10000 + 0xD400 + 0x65 = 0x1D465; a surrogate without
                // its partner passes through as it is.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        source.push_back(c);
    }
    const std::vector<NodeList> lines = Parser(source, res).parse();
    Layout layout(res, textSize);
    // A width of zero or less sets no practical limit on a line, and a negative lineSpace counts
    // as zero.
    BoxPtr root = layout.layoutFormula(lines, displayStyle ? StyleLevel::Display : StyleLevel::Text,
        std::max(0.0f, lineSpace), width > 0 ? width : 1e9);
    return new TeXRender(std::move(root), ink);
}

} // namespace tex
