/*
 * Builds the typesetter's lookup tables and fonts from the XML symbol table in a resource folder,
 * then serves glyphs from them. load() fills a fresh object, fonts first, then symbols, then
 * measured dimensions, and only then makes it the shared instance that get() returns. Fonts are
 * opened at one reference size; glyph() walks a style's chain of font indexes to the first font
 * with the character and caches that choice, the resized font and the metrics. Since those caches
 * are filled without a lock, calls to glyph() must not overlap.
 */
#include "chat/tex/texresources.h"

#include "chat/tex/texexception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace tex {

std::unique_ptr<Resources> Resources::s_instance;

namespace {

constexpr double ReferenceSize = 100.0;
const char *const TableFile = "symbols.xml";

QString attr(const tinyxml2::XMLElement *e, const char *name)
{
    // A missing attribute reads as an empty string, so callers apply one default to both.
    const char *v = e->Attribute(name);
    return v ? QString::fromUtf8(v) : QString();
}

AtomClass parseClass(const QString &s)
{
    static const QHash<QString, AtomClass> classes = {
        { QStringLiteral("ord"), AtomClass::Ord },
        { QStringLiteral("op"), AtomClass::Op },
        { QStringLiteral("bin"), AtomClass::Bin },
        { QStringLiteral("rel"), AtomClass::Rel },
        { QStringLiteral("open"), AtomClass::Open },
        { QStringLiteral("close"), AtomClass::Close },
        { QStringLiteral("punct"), AtomClass::Punct },
        { QStringLiteral("inner"), AtomClass::Inner },
    };
    if (s.isEmpty())
        return AtomClass::Ord;
    const auto it = classes.find(s);
    if (it == classes.end())
        throw TeXException("unknown atom class '" + s.toStdString() + "' in the symbol table");
    return *it;
}

// The position in this list is cast to FontStyle and indexes m_chains, so its order must match the
// enum. Unknown names give -1, which callers turn into an exception.
int styleIndex(const QString &s)
{
    static const QStringList names = { QStringLiteral("math"), QStringLiteral("rm"), QStringLiteral("it"),
        QStringLiteral("bf"), QStringLiteral("bfit"), QStringLiteral("sf"), QStringLiteral("tt") };
    return names.indexOf(s);
}

FontStyle parseStyle(const QString &s)
{
    if (s.isEmpty())
        return FontStyle::Math;
    const int i = styleIndex(s);
    if (i < 0)
        throw TeXException("unknown font style '" + s.toStdString() + "' in the symbol table");
    return FontStyle(i);
}

// Unlike an unknown class or style, an unknown word here is no error: it counts as Never, as does
// a missing attribute.
Limits parseLimits(const QString &s)
{
    if (s == QLatin1String("display"))
        return Limits::Display;
    if (s == QLatin1String("always"))
        return Limits::Always;
    return Limits::Never;
}

// The code attribute is hexadecimal: "2212" gives U+2212. Without it defaultCode applies, so a
// caller that passes 0 makes the attribute mandatory, because a zero code throws.
SymbolInfo readSymbolInfo(const tinyxml2::XMLElement *e, char32_t defaultCode)
{
    SymbolInfo info;
    const QString code = attr(e, "code");
    bool ok = true;
    info.code = code.isEmpty() ? defaultCode : char32_t(code.toUInt(&ok, 16));
    if (!ok || info.code == 0)
        throw TeXException("bad code point '" + code.toStdString() + "' in the symbol table");
    info.cls = parseClass(attr(e, "class"));
    info.font = parseStyle(attr(e, "font"));
    info.limits = parseLimits(attr(e, "limits"));
    info.integral = attr(e, "integral") == QLatin1String("1");
    return info;
}

// The font's own file (as read ahead, else from disk) when present, else
// whatever the font database offers under the family name.
QRawFont openFont(const QString &path, const QString &family, const QString &styleName, const FontFiles &fontFiles)
{
    // The lookup needs the very path string that readFontFiles() stored, so both sides build it
    // through fontFolder() and filePath(). Bytes read ahead that make no valid font lead straight
    // to the font database, without another try at the file.
    if (const auto read = fontFiles.constFind(path); read != fontFiles.cend()) {
        QRawFont font(*read, ReferenceSize, QFont::PreferNoHinting);
        if (font.isValid())
            return font;
    } else if (QFileInfo::exists(path)) {
        QRawFont font(path, ReferenceSize, QFont::PreferNoHinting);
        if (font.isValid())
            return font;
    }
    // Qt substitutes another font for an unknown family. Checking the family before and the
    // resolved name after keeps a substitute from posing as the requested font.
    if (!QFontDatabase::families().contains(family))
        return {};
    QFont f(family);
    if (!styleName.isEmpty())
        f.setStyleName(styleName);
    f.setPixelSize(int(ReferenceSize));
    f.setHintingPreference(QFont::PreferNoHinting);
    QRawFont font = QRawFont::fromFont(f);
    return font.familyName() == family ? font : QRawFont();
}

QString tablePath(const std::string &resourceDir)
{
    return QDir(QString::fromLocal8Bit(resourceDir.c_str())).filePath(QLatin1String(TableFile));
}

// The symbol table's text; empty when it cannot be read.
QByteArray readTable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDir fontFolder(const tinyxml2::XMLElement *fonts, const QString &resourceDir)
{
    return QDir(QDir(resourceDir).absoluteFilePath(attr(fonts, "dir")));
}

} // namespace

// Handles only file bytes and local objects and creates no QRawFont, so it needs no application
// object. Failures are not reported here: a font left out of the result is looked for again by
// openFont(), and a bad table makes load() throw.
FontFiles Resources::readFontFiles(const std::string &resourceDir)
{
    const QByteArray table = readTable(tablePath(resourceDir));
    tinyxml2::XMLDocument doc;
    if (table.isEmpty() || doc.Parse(table.constData(), size_t(table.size())) != tinyxml2::XML_SUCCESS)
        return {};
    const tinyxml2::XMLElement *root = doc.FirstChildElement("texres");
    const tinyxml2::XMLElement *fonts = root ? root->FirstChildElement("fonts") : nullptr;
    if (!fonts)
        return {};
    const QDir dir = fontFolder(fonts, QString::fromLocal8Bit(resourceDir.c_str()));
    FontFiles files;
    for (auto *e = fonts->FirstChildElement("font"); e; e = e->NextSiblingElement("font")) {
        const QString path = dir.filePath(attr(e, "file"));
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    }
    return files;
}

void Resources::load(const std::string &resourceDir, const FontFiles &fontFiles)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw TeXException("fonts need a running QGuiApplication");
    // Filled before it replaces the current instance, so an exception while reading leaves the
    // earlier one in use.
    std::unique_ptr<Resources> res(new Resources);
    res->readFile(resourceDir, fontFiles);
    // Destroys any earlier instance; references from get() and pointers from its lookups dangle
    // from here on.
    s_instance = std::move(res);
}

void Resources::release()
{
    s_instance.reset();
}

bool Resources::isLoaded()
{
    return s_instance != nullptr;
}

Resources &Resources::get()
{
    if (!s_instance)
        throw TeXException("the typesetter is not initialised");
    return *s_instance;
}

void Resources::readFile(const std::string &resourceDir, const FontFiles &fontFiles)
{
    const QString dir = QString::fromLocal8Bit(resourceDir.c_str());
    const QString path = tablePath(resourceDir);
    const QByteArray data = readTable(path);
    if (data.isEmpty())
        throw TeXException("cannot read " + path.toStdString());
    tinyxml2::XMLDocument doc;
    if (doc.Parse(data.constData(), size_t(data.size())) != tinyxml2::XML_SUCCESS)
        throw TeXException("malformed " + path.toStdString() + ": " + doc.ErrorStr());
    const tinyxml2::XMLElement *root = doc.FirstChildElement("texres");
    if (!root || !root->FirstChildElement("fonts"))
        throw TeXException(path.toStdString() + " has no fonts");
    readFonts(root->FirstChildElement("fonts"), dir, fontFiles);
    readSymbols(root);
    // Must follow readFonts(), because it measures through glyph(), which needs the fonts and
    // chains.
    measureFontDimensions();
}

// The cast is unchecked, so the caller must pass the fonts element itself.
void Resources::readFonts(const void *fontsElement, const QString &resourceDir, const FontFiles &fontFiles)
{
    const auto *fonts = static_cast<const tinyxml2::XMLElement *>(fontsElement);
    const QDir fontDir = fontFolder(fonts, resourceDir);
    // Maps table ids to indexes in m_fonts. Skipped fonts take no index: if the first of three is
    // missing, the second gets 0 and the third 1.
    QHash<QString, int> ids;
    for (auto *e = fonts->FirstChildElement("font"); e; e = e->NextSiblingElement("font")) {
        QRawFont font = openFont(fontDir.filePath(attr(e, "file")), attr(e, "family"), attr(e, "style"), fontFiles);
        if (!font.isValid())
            continue; // a missing font leaves its place in the chains to the next one
        ids.insert(attr(e, "id"), int(m_fonts.size()));
        m_fonts.push_back({ font, attr(e, "italic") == QLatin1String("1") });
    }
    if (m_fonts.empty())
        throw TeXException("none of the fonts is available (looked in " + fontDir.path().toStdString() + ")");
    for (auto *e = fonts->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        const int style = styleIndex(attr(e, "name"));
        if (style < 0)
            throw TeXException("unknown font style '" + attr(e, "name").toStdString() + "'");
        const QStringList names = attr(e, "fonts").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            // Ids of fonts that could not be opened are passed over; the others keep the table's
            // order, which is the order of preference.
            if (ids.contains(name))
                m_chains[size_t(style)].push_back(ids.value(name));
        }
    }
    // Appends the fonts a chain lacks in table order: with three fonts, [2] becomes [2, 0, 1], and
    // a style the table does not mention gets [0, 1, 2].
    for (auto &chain : m_chains) {
        for (int i = 0; i < int(m_fonts.size()); ++i) {
            if (std::find(chain.begin(), chain.end(), i) == chain.end())
                chain.push_back(i); // any font is better than no glyph
        }
    }
}

void Resources::readSymbols(const void *rootElement)
{
    const auto *root = static_cast<const tinyxml2::XMLElement *>(rootElement);
    if (auto *chars = root->FirstChildElement("chars")) {
        for (auto *e = chars->FirstChildElement("char"); e; e = e->NextSiblingElement("char")) {
            const QString ch = attr(e, "ch");
            // The size counts UTF-16 units, so a character above U+FFFF, which takes two, is
            // rejected here.
            if (ch.size() != 1)
                throw TeXException("bad character entry '" + ch.toStdString() + "'");
            m_chars.insert(ch.at(0).unicode(), readSymbolInfo(e, ch.at(0).unicode()));
        }
    }
    if (auto *symbols = root->FirstChildElement("symbols")) {
        for (auto *e = symbols->FirstChildElement("symbol"); e; e = e->NextSiblingElement("symbol")) {
            const SymbolInfo info = readSymbolInfo(e, 0);
            m_symbols.insert(attr(e, "name"), info);
            // The same symbol typed as a Unicode character keeps its class.
            if (info.code > 0x7F && !m_chars.contains(info.code))
                m_chars.insert(info.code, info);
        }
    }
    if (auto *functions = root->FirstChildElement("functions")) {
        for (auto *e = functions->FirstChildElement("function"); e; e = e->NextSiblingElement("function")) {
            const QString name = attr(e, "name");
            const QString text = attr(e, "text");
            m_functions.insert(name, { text.isEmpty() ? name : text, parseLimits(attr(e, "limits")) });
        }
    }
    if (auto *accents = root->FirstChildElement("accents")) {
        for (auto *e = accents->FirstChildElement("accent"); e; e = e->NextSiblingElement("accent")) {
            AccentInfo info;
            // Only the code is kept, but a bad class or font attribute on an accent still throws.
            info.code = readSymbolInfo(e, 0).code;
            info.stretch = attr(e, "stretch") == QLatin1String("1");
            const QString scale = attr(e, "scale");
            info.scale = scale.isEmpty() ? 1.0 : scale.toDouble();
            m_accents.insert(attr(e, "name"), info);
        }
    }
}

void Resources::measureFontDimensions()
{
    // The math axis runs through the middle of the minus sign.
    const auto inkOf = [this](char32_t c, FontStyle style) {
        // A character no font has yields an empty rectangle, and the height checks below then keep
        // the defaults from the header.
        try {
            return glyph(c, style, ReferenceSize).ink;
        } catch (const TeXException &) {
            return QRectF();
        }
    };
    const QRectF minus = inkOf(0x2212, FontStyle::Math);
    if (minus.height() > 0) {
        // Ink has y pointing down, so a centre above the baseline is negative. Ink from -28 to -22
        // has its centre at -25 and gives an axis of 0.25 em.
        m_axis = -minus.center().y() / ReferenceSize;
        // A minus 6 pixels high gives 0.75 * 6 / 100 = 0.045 em; one of 2 pixels gives 0.015 and
        // is raised to 0.03.
        m_rule = std::clamp(0.75 * minus.height() / ReferenceSize, 0.03, 0.08); // lighter than the minus
    }
    const QRectF x = inkOf(U'x', FontStyle::Rm);
    if (x.height() > 0)
        m_xHeight = x.height() / ReferenceSize;
}

// Gives null for an unknown name. The pointer leads into the hash and holds as long as this
// instance, since the tables do not change after loading; the three lookups below work alike.
const SymbolInfo *Resources::symbol(const QString &name) const
{
    const auto it = m_symbols.constFind(name);
    return it == m_symbols.cend() ? nullptr : &*it;
}

const SymbolInfo *Resources::character(char32_t ch) const
{
    const auto it = m_chars.constFind(ch);
    return it == m_chars.cend() ? nullptr : &*it;
}

const FunctionInfo *Resources::function(const QString &name) const
{
    const auto it = m_functions.constFind(name);
    return it == m_functions.cend() ? nullptr : &*it;
}

const AccentInfo *Resources::accent(const QString &name) const
{
    const auto it = m_accents.constFind(name);
    return it == m_accents.cend() ? nullptr : &*it;
}

QRawFont Resources::sizedFont(int fontIndex, double pixelSize)
{
    // The font index fills the high 32 bits and the size in 64ths of a pixel the low ones: 12.5
    // pixels become 800. Sizes that round to the same 64th share the font made for the first of
    // them. A negative size would spill into the index bits.
    const quint64 key = (quint64(fontIndex) << 32) | quint64(std::lround(pixelSize * 64));
    auto it = m_sizedFonts.find(key);
    if (it == m_sizedFonts.end()) {
        QRawFont font = m_fonts[size_t(fontIndex)].base;
        font.setPixelSize(pixelSize);
        it = m_sizedFonts.insert(key, font);
    }
    return *it;
}

// Works in three cached steps: character and style to font and glyph index, which does not depend
// on size, then font and size to a resized font, then that font's glyph to its metrics.
Glyph Resources::glyph(char32_t code, FontStyle style, double pixelSize)
{
    const quint64 refKey = (quint64(style) << 32) | code;
    auto ref = m_glyphRefs.find(refKey);
    if (ref == m_glyphRefs.end()) {
        GlyphRef found;
        const QString text = QString::fromUcs4(&code, 1);
        for (int font : m_chains[size_t(style)]) {
            const QRawFont &raw = m_fonts[size_t(font)].base;
            if (!raw.supportsCharacter(uint(code)))
                continue;
            const QList<quint32> indexes = raw.glyphIndexesForString(text);
            // Index 0 is the font's missing-glyph box, and a character that does not map to
            // exactly one glyph cannot be held in a GlyphRef; either way the next font is tried.
            if (indexes.size() == 1 && indexes.first() != 0) {
                found = { font, indexes.first() };
                break;
            }
        }
        // A failure is not cached, so asking again walks the whole chain again.
        if (found.font < 0) {
            throw TeXException(QStringLiteral("no font has the character U+%1")
                                   .arg(uint(code), 4, 16, QLatin1Char('0'))
                                   .toUpper()
                                   .toStdString());
        }
        ref = m_glyphRefs.insert(refKey, found);
    }
    Glyph g;
    g.font = sizedFont(ref->font, pixelSize);
    g.index = ref->index;
    g.italic = m_fonts[size_t(ref->font)].italic;
    // The first half repeats the key of sizedFont(), so metrics are shared exactly where the font
    // is; change the rounding in both places together.
    const QPair<quint64, quint32> metricsKey(
        (quint64(ref->font) << 32) | quint64(std::lround(pixelSize * 64)), ref->index);
    auto m = m_metrics.find(metricsKey);
    if (m == m_metrics.end()) {
        const QList<QPointF> advances = g.font.advancesForGlyphIndexes(QList<quint32> { g.index });
        m = m_metrics.insert(
            metricsKey, { advances.isEmpty() ? 0.0 : advances.first().x(), g.font.boundingRect(g.index) });
    }
    g.advance = m->advance;
    g.ink = m->ink;
    return g;
}

} // namespace tex
