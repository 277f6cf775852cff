/*
 * Runs the formula renderer against the real typesetter, checking the size, transparency and ink
 * of its images, the PNG data URL and the cache in front of the parser. All tests share the one
 * renderer of the process and so its cache: a formula asked for with the same mode, size and ink
 * in an earlier test is not parsed again. initTestCase has to come first, since it makes the
 * renderer and accounts for the line logged on the way.
 */
#include "chat/latexrenderer.h"
#include "chat/tex/latex.h"
#include "chat/tex/texrender.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

constexpr QRgb Ink = LatexRenderer::DefaultInk;

// Looks for one fully opaque pixel of the given colour. The smoothed edges of glyphs are partly
// transparent and are passed over, so a match comes from the inside of a stroke. The alpha of the
// ink argument is ignored.
bool hasInk(const QImage &image, QRgb ink)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255 && (px & 0xFFFFFF) == (ink & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

} // namespace

class TestLatexRenderer : public QObject
{
    Q_OBJECT

private:
    LatexRenderer &renderer() { return LatexRenderer::instance(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The resources are found in the build tree; initialisation logs once.
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^LatexRenderer: MicroTeX initialised from .*microtex_res$")));
        // This is the first use of the renderer, so its log line arrives while the expectation
        // above is waiting. QTest fails a test whose ignored message never comes.
        QVERIFY(renderer().initialised());
        QVERIFY(&LatexRenderer::instance() == &renderer());
    }

    void imageHasTheKitsSizeAndIsTransparent()
    {
        const QString formula = QStringLiteral("\\frac{a+b}{c}");
        const QImage image = renderer().renderImage(formula, LatexRenderer::DisplayMode, 18, Ink);
        QVERIFY(!image.isNull());
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);

        // Parsed directly with the same formula, text size and ink, to learn the size the
        // typesetter itself reports; the image must have exactly that size, with no margin added.
        // The render is owned here and freed by the unique_ptr.
        std::unique_ptr<tex::TeXRender> render(tex::LaTeX::parse(formula.toStdWString(), 1200, 18.0f, 6.0f, Ink, true));
        QCOMPARE(image.size(), QSize(render->width(), render->height()));

        // The corners of a fraction's box hold no ink, so they show whether the background was
        // left clear.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(0, image.height() - 1)), 0);
        QVERIFY(hasInk(image, Ink));
    }

    void inkColourIsUsed()
    {
        const QRgb blue = 0xFF0033CC;
        const QImage image = renderer().renderImage(QStringLiteral("x^2"), 0, 16, blue);
        QVERIFY(hasInk(image, blue));
        // Catches a renderer that draws in the default ink whatever it is asked for.
        QVERIFY(!hasInk(image, Ink));
    }

    void sizesFollowTheFormula()
    {
        // Sizes are compared with each other and never with fixed pixel counts, so the test does
        // not depend on exact font metrics.
        const auto size = [this](const char *formula, int mode) {
            return renderer().renderImage(QString::fromUtf8(formula), mode, 18, Ink).size();
        };
        QVERIFY(size("\\frac{a}{b}", 1).height() > size("a", 1).height());
        // Display mode stacks limits, inline mode sets them beside.
        QVERIFY(size("\\sum_{i=1}^{n} x_i", 1).height() > size("\\sum_{i=1}^{n} x_i", 0).height());
        QVERIFY(size("\\sqrt{x+y}", 0).width() > size("x+y", 0).width());
        QVERIFY(size("\\begin{pmatrix} a \\\\ b \\\\ c \\end{pmatrix}", 1).height()
            > size("\\begin{pmatrix} a \\\\ b \\end{pmatrix}", 1).height());
    }

    void dataUrlCarriesThePng()
    {
        const QString url = renderer().renderDataUrl(QStringLiteral("e^{i\\pi}+1=0"), 0, 16, Ink);
        const QString prefix = QStringLiteral("data:image/png;base64,");
        QVERIFY(url.startsWith(prefix));
        const QString base64 = url.mid(prefix.size());
        // Standard base64 is padded to a multiple of four characters; '-' and '_' belong to the
        // variant for URLs, which a data URL reader need not accept.
        QCOMPARE(base64.size() % 4, 0);
        QVERIFY(!base64.contains(QLatin1Char('-')) && !base64.contains(QLatin1Char('_')));
        QImage decoded;
        QVERIFY(decoded.loadFromData(QByteArray::fromBase64(base64.toLatin1()), "PNG"));
        const QImage image = renderer().renderImage(QStringLiteral("e^{i\\pi}+1=0"), 0, 16, Ink);
        QCOMPARE(decoded.size(), image.size());
        // QImage counts images of different formats as unequal, so the decoded picture is first
        // brought to the format renderImage returns.
        QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), image);
        // Asked again, the picture is not encoded again: the same text comes back.
        QVERIFY(renderer().renderDataUrl(QStringLiteral(" e^{i\\pi}+1=0"), 0, 16, Ink).isSharedWith(url));
    }

    void whiteSpaceOnlyGivesNothingSilently_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("mixed") << QStringLiteral(" \t\n ");
    }

    void whiteSpaceOnlyGivesNothingSilently()
    {
        QFETCH(QString, formula);
        // From here to the end of this test function a warning of any text is a failure, which is
        // what makes "silently" testable.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(renderer().renderImage(formula, 1, 18, Ink).isNull());
        QVERIFY(renderer().renderDataUrl(formula, 0, 16, Ink).isEmpty());
    }

    void malformedFormulaWarnsOnce()
    {
        // No earlier test may ask for this formula in mode 1 at size 18: the failure would then
        // come from the cache, and the warning expected below would never be written.
        const QString formula = QStringLiteral("\\nosuchcommand{x}");
        QTest::ignoreMessage(
            QtWarningMsg, "LatexRenderer: parse failed for '\\nosuchcommand{x}': unknown command \\nosuchcommand");
        QVERIFY(renderer().renderImage(formula, 1, 18, Ink).isNull());

        // The failure is cached: same key, no second parse and no second warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("parse failed")));
        QVERIFY(renderer().renderImage(QStringLiteral("  ") + formula + QStringLiteral("\n"), 1, 18, Ink).isNull());
        QVERIFY(renderer().renderDataUrl(formula, 1, 18, Ink).isEmpty());
    }

    void malformedFormulaWarnsAgainUnderAnotherKey()
    {
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^LatexRenderer: parse failed for 'x\\^2\\^3': ")));
        QVERIFY(renderer().renderImage(QStringLiteral("x^2^3"), 0, 16, Ink).isNull());
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^LatexRenderer: parse failed for 'x\\^2\\^3': ")));
        // Size 17 instead of 16 makes another key, so the formula is parsed and reported a second
        // time. The message is therefore expected twice, once before each call.
        QVERIFY(renderer().renderImage(QStringLiteral("x^2^3"), 0, 17, Ink).isNull());
    }

    void cacheKeyCoversModeSizeInkAndTrimmedText()
    {
        const QImage plain = renderer().renderImage(QStringLiteral("a^2+b^2"), 1, 18, Ink);
        const QImage padded = renderer().renderImage(QStringLiteral("  a^2+b^2 \n"), 1, 18, Ink);
        QCOMPARE(padded.cacheKey(), plain.cacheKey()); // the very same cached image

        const QImage otherSize = renderer().renderImage(QStringLiteral("a^2+b^2"), 1, 20, Ink);
        const QImage otherInk = renderer().renderImage(QStringLiteral("a^2+b^2"), 1, 18, 0xFF000000);
        const QImage otherMode = renderer().renderImage(QStringLiteral("a^2+b^2"), 0, 18, Ink);
        // cacheKey tells image objects apart, not pixels: copies of one image share it, separately
        // made images do not, even if they look alike. Three different keys thus prove three cache
        // entries.
        QVERIFY(otherSize.cacheKey() != plain.cacheKey());
        QVERIFY(otherInk.cacheKey() != plain.cacheKey());
        QVERIFY(otherMode.cacheKey() != plain.cacheKey());
        QVERIFY(otherSize.width() > plain.width());
    }

    void modesOtherThanDisplayAreInline()
    {
        const QString formula = QStringLiteral("\\sum_{k=1}^{n} \\frac{1}{k}");
        const QImage inlineImage = renderer().renderImage(formula, 0, 16, Ink);
        const QImage mode2 = renderer().renderImage(formula, 2, 16, Ink);
        const QImage display = renderer().renderImage(formula, 1, 16, Ink);
        // Equal pixels but different keys: the mode goes into the cache key as given, yet the
        // typesetter is told just display or not. The height check at the end makes sure that the
        // formula does look different in the two modes.
        QCOMPARE(mode2, inlineImage);
        QVERIFY(mode2.cacheKey() != inlineImage.cacheKey()); // its own cache entry
        QVERIFY(display.height() > inlineImage.height());
    }
};

QTEST_MAIN(TestLatexRenderer)
#include "tst_latexrenderer.moc"
