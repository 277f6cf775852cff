#pragma once

#include "chat/tex/texnode.h"

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tex {

struct SymbolInfo
{
    char32_t code = 0;
    AtomClass cls = AtomClass::Ord;
    FontStyle font = FontStyle::Math;
    Limits limits = Limits::Never;
    bool integral = false;
};

struct FunctionInfo
{
    QString text;
    Limits limits = Limits::Never;
};

struct AccentInfo
{
    char32_t code = 0;
    bool stretch = false;
    double scale = 1.0;
};

// A glyph resolved in a concrete font at a pixel size.
struct Glyph
{
    QRawFont font;
    quint32 index = 0;
    double advance = 0;
    QRectF ink; // relative to the origin on the baseline, y down
    bool italic = false;
};

// The global state of the typesetter: the symbol table read from the
// resource folder and the fonts it names. Loaded once, released at exit.
// The contents of font files, by their path.
using FontFiles = QHash<QString, QByteArray>;

class Resources
{
public:
    // Reading the fonts is most of what loading costs; any thread may read
    // them ahead, and load() takes what was read instead of the files. Gives
    // what it could read, nothing when the folder holds no symbol table.
    static FontFiles readFontFiles(const std::string &resourceDir);
    static void load(const std::string &resourceDir, const FontFiles &fontFiles = {});
    static void release();
    static bool isLoaded();
    static Resources &get();

    const SymbolInfo *symbol(const QString &name) const;
    const SymbolInfo *character(char32_t ch) const;
    const FunctionInfo *function(const QString &name) const;
    const AccentInfo *accent(const QString &name) const;

    // Throws TeXException when no font of the style's chain has the character.
    Glyph glyph(char32_t code, FontStyle style, double pixelSize);

    // Font dimensions as fractions of the em.
    double axisHeight() const { return m_axis; }
    double xHeight() const { return m_xHeight; }
    double ruleThickness() const { return m_rule; }

private:
    Resources() = default;
    void readFile(const std::string &resourceDir, const FontFiles &fontFiles);
    void readFonts(const void *fontsElement, const QString &resourceDir, const FontFiles &fontFiles);
    void readSymbols(const void *root);
    void measureFontDimensions();
    QRawFont sizedFont(int fontIndex, double pixelSize);

    struct FontFace
    {
        QRawFont base;
        bool italic = false;
    };
    struct GlyphRef
    {
        int font = -1;
        quint32 index = 0;
    };
    struct Metrics
    {
        double advance = 0;
        QRectF ink;
    };

    std::vector<FontFace> m_fonts;
    std::array<std::vector<int>, FontStyleCount> m_chains;
    QHash<QString, SymbolInfo> m_symbols;
    QHash<char32_t, SymbolInfo> m_chars;
    QHash<QString, FunctionInfo> m_functions;
    QHash<QString, AccentInfo> m_accents;
    QHash<quint64, GlyphRef> m_glyphRefs;
    QHash<quint64, QRawFont> m_sizedFonts;
    QHash<QPair<quint64, quint32>, Metrics> m_metrics;
    double m_axis = 0.25;
    double m_xHeight = 0.45;
    double m_rule = 0.05;

    static std::unique_ptr<Resources> s_instance;
};

} // namespace tex
