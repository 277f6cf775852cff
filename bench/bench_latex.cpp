// Times LaTeX formula images: typesetting and painting a new request, and a
// repeated request served from the cache. With --png <file> it also writes a
// sheet of sample formulas for a visual check (--size <px> sets their size,
// --formula <latex>, repeatable, replaces the samples).

#include "chat/latexrenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

// The formula is a plain C string in UTF-8, which main turns into a QString before the timed
// loops, so the conversion isn't part of any figure.
struct Sample
{
    const char *name;
    const char *formula;
    int mode;
    int size;
};

const Sample Samples[] = {
    { "inline", "E = mc^2 + \\alpha_i x^{2}", LatexRenderer::InlineMode, 16 },
    { "display", "\\frac{a_1^2 + b_{ij}}{c^{n+1}} = \\sum_{k=0}^{n} x_k^2", LatexRenderer::DisplayMode, 18 },
};

// Gives the mean and not the median: the whole loop is timed once and divided by the number of
// calls, so 300 calls in 6,000,000 ns come out as 20 us each. The cost of calling through
// std::function is included, and iterations must be above zero.
double microsPerCall(int iterations, const std::function<void(int)> &call)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iterations; ++i)
        call(i);
    return double(timer.nsecsElapsed()) / 1000.0 / iterations;
}

// Works in two passes, because the sheet can't be created before its size is known: the first
// renders the images and adds up their sizes, the second paints them one below the other.
void writeSheet(const QString &path, int size, const QStringList &only)
{
    const char *const samples[] = {
        "\\frac{a_1^2 + b_{ij}}{c^{n+1}} = \\sum_{k=0}^{n} x_k^2",
        "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2} \\quad \\oint_C \\vec{F}\\cdot d\\vec{r}",
        "\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1, \\quad \\binom{n}{k} = \\dfrac{n!}{k!(n-k)!}",
        "\\left( \\sum_{i=1}^{n} a_i b_i \\right)^2 \\leq \\sqrt[3]{\\hat{x} + \\bar{y} + \\tilde{z}}",
        "A = \\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}, \\; \\det \\begin{vmatrix} a & b \\\\ c & d "
        "\\end{vmatrix} = ad - bc",
        "f(x) = \\begin{cases} x^2 & \\text{if } x \\geq 0 \\\\ -x & \\text{otherwise} \\end{cases}",
        "\\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\\\ &\\neq a^2 + b^2 \\end{aligned}",
        "\\mathbb{R}^n \\to \\mathcal{L}(\\mathbf{v}), \\; \\mathrm{d}\\Gamma \\in \\Omega \\Rightarrow \\nabla "
        "\\times \\overline{AB} \\mapsto \\operatorname{rank} M",
    };
    QStringList formulas = only;
    if (formulas.isEmpty()) {
        for (const char *f : samples)
            formulas << QString::fromUtf8(f);
    }
    QList<QImage> images;
    int width = 0;
    int height = 0;
    for (const QString &f : std::as_const(formulas)) {
        const QImage image = LatexRenderer::instance().renderImage(f, 1, size, LatexRenderer::DefaultInk);
        images << image;
        width = qMax(width, image.width());
        // Each image brings a gap of 16 pixels below it. Heights of 40, 30 and 20 add up to 138,
        // the top margin makes the sheet 154 high, and y runs 16, 72, 118 and ends at 154.
        height += image.height() + 16;
    }
    // Added last whatever formulas were asked for, and at size 16 regardless of the size argument.
    const QImage inlineImage = LatexRenderer::instance().renderImage(
        QStringLiteral("\\sum_{i=1}^n x_i = \\frac{1}{2}"), 0, 16, LatexRenderer::DefaultInk);
    images << inlineImage;
    height += inlineImage.height() + 16;
    QImage sheet(width + 32, height + 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn on it.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 16;
    for (const QImage &image : std::as_const(images)) {
        painter.drawImage(16, y, image);
        y += image.height() + 16;
    }
    painter.end();
    sheet.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QGuiApplication, which picks its platform plugin when it is
    // constructed. A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LatexRenderer &renderer = LatexRenderer::instance();
    if (!renderer.initialised()) {
        std::fprintf(stderr, "the math renderer did not initialise\n");
        return 1;
    }
    const QStringList args = app.arguments();
    const int png = args.indexOf(QStringLiteral("--png"));
    const int size = args.indexOf(QStringLiteral("--size"));
    QStringList only;
    // Stops one short of the end so that args.at(i + 1) exists; a trailing --formula with no value
    // is passed over.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--formula"))
            only << args.at(i + 1);
    }
    if (png > 0 && png + 1 < args.size())
        writeSheet(args.at(png + 1), size > 0 && size + 1 < args.size() ? args.at(size + 1).toInt() : 22, only);

    QTextStream out(stdout);
    for (const Sample &s : Samples) {
        const QString formula = QString::fromUtf8(s.formula);
        constexpr int Iterations = 300;
        // A new ink per call makes a new cache key, so every call typesets and paints.
        const double uncached = microsPerCall(
            Iterations, [&](int i) { renderer.renderImage(formula, s.mode, s.size, 0xFF000000u + quint32(i + 1)); });
        // Ink 0xFF000001 is the one the first uncached call used (i = 0), so this request has been
        // made before. A hit is short, hence 30,000 calls in place of 300.
        const double cached = microsPerCall(
            Iterations * 100, [&](int) { renderer.renderImage(formula, s.mode, s.size, 0xFF000000u + 1); });
        const double dataUrl
            = microsPerCall(Iterations, [&](int) { renderer.renderDataUrl(formula, s.mode, s.size, 0xFF000000u + 1); });
        out << s.name << ": uncached " << QString::number(uncached, 'f', 1) << " us, cached "
            << QString::number(cached, 'f', 2) << " us, data URL from cache " << QString::number(dataUrl, 'f', 1)
            << " us\n";
    }
    return 0;
}
