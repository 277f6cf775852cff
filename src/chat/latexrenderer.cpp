/*
 * Draws LaTeX formulas with MicroTeX into transparent images and packs them as base64 PNG data
 * URLs. An early prepare() finds the resource folder and reads the fonts on a pool thread; the
 * first instance() then takes both from the shared Preparation, or finds the folder itself when
 * nothing was prepared. A request for a data URL looks in the URL cache, then goes through
 * renderImage() and its image cache, both under the same key. A folder override has to be set
 * before prepare() or the first instance(), whichever comes first.
 */
#include "chat/latexrenderer.h"

#include "chat/tex/graphics2d_qt.h"
#include "chat/tex/latex.h"
#include "chat/tex/texrender.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QPainter>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

QString &resourceFolderOverride()
{
    static QString folder;
    return folder;
}

// The folder with the math kit's resources; empty when none is found.
QString findResourceFolder()
{
    QStringList candidates;
    // An override shuts out the two built-in places, so an override folder without the marker file
    // ends in the warning and an empty result.
    if (!resourceFolderOverride().isEmpty()) {
        candidates << resourceFolderOverride();
    } else {
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/microtex_res");
        candidates << QStringLiteral(VELLORA_MICROTEX_RES_DIR);
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFile::exists(candidate + QStringLiteral("/.clatexmath-res_root")))
            return candidate;
    }
    qWarning("LatexRenderer: no MicroTeX res dir found (tried %s); math will fall back to raw LaTeX.",
        qUtf8Printable(candidates.join(QStringLiteral(", "))));
    return {};
}

// The fonts read ahead on a pool thread, until the one object takes them.
struct Preparation
{
    QMutex mutex;
    // started keeps a second prepare() from reading again; taken is set by the constructor, after
    // which a read would have no user.
    bool started = false;
    bool taken = false;
    QString folder;
    QFuture<tex::FontFiles> fontFiles;
};

Preparation &preparation()
{
    static Preparation state;
    return state;
}

} // namespace

void LatexRenderer::prepare()
{
    Preparation &state = preparation();
    const QMutexLocker lock(&state.mutex);
    if (state.started || state.taken)
        return;
    state.started = true;
    state.folder = findResourceFolder();
    if (state.folder.isEmpty())
        return;
    state.fontFiles = QtConcurrent::run(
        [dir = state.folder.toLocal8Bit().toStdString()] { return tex::Resources::readFontFiles(dir); });
}

void LatexRenderer::useResourceFolder(const QString &folder)
{
    resourceFolderOverride() = folder;
}

LatexRenderer &LatexRenderer::instance()
{
    // A function-local static: constructed once even when two threads race.
    static LatexRenderer renderer;
    return renderer;
}

LatexRenderer::LatexRenderer()
{
    // What prepare() read is taken, waiting for the read to end: this thread
    // would read the same files otherwise.
    QString resourceDir;
    tex::FontFiles fontFiles;
    {
        Preparation &state = preparation();
        const QMutexLocker lock(&state.mutex);
        state.taken = true;
        // An empty folder after a started preparation is an answer too: the search is not repeated
        // and its warning not printed twice.
        resourceDir = state.started ? state.folder : findResourceFolder();
        // A default-constructed future is not valid, which covers both a missing prepare() call
        // and a missing folder; result() blocks until a running read ends.
        if (state.fontFiles.isValid())
            fontFiles = state.fontFiles.result();
        state.fontFiles = {};
    }
    if (resourceDir.isEmpty())
        return;
    try {
        tex::LaTeX::init(resourceDir.toLocal8Bit().toStdString(), fontFiles);
        m_initialised = true;
        qInfo("LatexRenderer: MicroTeX initialised from %s", qUtf8Printable(resourceDir));
    } catch (const std::exception &e) {
        qWarning("LatexRenderer: MicroTeX init failed: %s", e.what());
    } catch (...) {
        qWarning("LatexRenderer: MicroTeX init failed (unknown exception)");
    }
}

LatexRenderer::~LatexRenderer()
{
    if (m_initialised)
        tex::LaTeX::release();
}

// Joins everything that changes the picture, with the formula last so that tabs inside it cannot
// blur the fields. Mode 1, size 18, ink 0xFF1D1D1D and x^2 give 1, 18, ff1d1d1d and x^2 with tabs
// between.
QString LatexRenderer::cacheKey(const QString &trimmed, int mode, int textSize, QRgb ink)
{
    return QString::number(mode) + QLatin1Char('\t') + QString::number(textSize) + QLatin1Char('\t')
        + QString::number(quint32(ink), 16) + QLatin1Char('\t') + trimmed;
}

QImage LatexRenderer::renderImage(const QString &formula, int mode, int textSize, QRgb ink)
{
    if (!m_initialised)
        return {};
    const QString trimmed = formula.trimmed();
    if (trimmed.isEmpty())
        return {};

    const QString key = cacheKey(trimmed, mode, textSize, ink);
    // A hit may be a null image, the record of an earlier failure, so a broken formula is parsed
    // and logged once.
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.cend())
        return *cached;

    const bool display = mode == DisplayMode;
    std::unique_ptr<tex::TeXRender> render;
    try {
        render.reset(tex::LaTeX::parse(
            trimmed.toStdWString(), display ? 1200 : 400, float(textSize), float(textSize) / 3.0f, ink, display));
    } catch (const std::exception &e) {
        qWarning("LatexRenderer: parse failed for '%s': %s", qUtf8Printable(trimmed), e.what());
        m_cache.insert(key, QImage());
        return {};
    } catch (...) {
        qWarning("LatexRenderer: parse failed for '%s'", qUtf8Printable(trimmed));
        m_cache.insert(key, QImage());
        return {};
    }
    if (!render || render->width() <= 0 || render->height() <= 0) {
        m_cache.insert(key, QImage());
        return {};
    }

    // QImage leaves new pixels uninitialised, so the fill is needed for a clear background.
    QImage image(render->width(), render->height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        tex::Graphics2D_qt g(&painter);
        render->draw(g, 0, 0);
        painter.end();
    }
    m_cache.insert(key, image);
    return image;
}

QString LatexRenderer::renderDataUrl(const QString &formula, int mode, int textSize, QRgb ink)
{
    // A streaming text is rendered again and again with the same formulas;
    // encoding a picture costs far more than drawing it, so it is done once.
    const QString key = cacheKey(formula.trimmed(), mode, textSize, ink);
    if (const QString *cached = m_urlCache.object(key))
        return *cached;
    const QImage image = renderImage(formula, mode, textSize, ink);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    // The cost is the text's size in KiB at two bytes per UTF-16 unit, and at least 1: 40,000
    // characters cost 78. The cache owns the new string and may delete it during the insert, so
    // the local url is returned instead.
    m_urlCache.insert(key, new QString(url), std::max<qsizetype>(1, url.size() * 2 / 1024));
    return url;
}
