/*
 * Typesets TeX formulas through LaTeX::parse and checks the sizes reported, the pixels painted and
 * the exceptions thrown for malformed input. The tests get their renders from typeset(); sizeOf()
 * reduces one to its size, and drawOnCanvas() paints one into an image whose alpha channel is then
 * scanned for ink. The library's initialised state is global: initTestCase() sets it up once for
 * the slots that follow, which Qt Test runs in declaration order. A test that releases the library
 * or loads it from another folder therefore has to init it again from VELLORA_TEST_TEX_RES_DIR
 * before it ends.
 */
#include "chat/tex/graphics2d_qt.h"
#include "chat/tex/latex.h"
#include "chat/tex/texexception.h"
#include "chat/tex/texrender.h"
#include "texfixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using tex::LaTeX;
using tex::TeXRender;

namespace {

// Opaque red in ARGB order. drawsInkInsideItsBounds() looks for exactly this colour, which shows
// that the foreground passed to parse reaches the painter.
constexpr quint32 Red = 0xFFFF0000;

// Takes ownership of the raw pointer that parse returns, so the render is deleted with the
// caller's variable. A malformed formula leaves as an exception, so callers need no null check for
// that case. The defaults are display style, size 20 and a width of 1200; tests pass their own
// values only where these matter.
std::unique_ptr<TeXRender> typeset(
    const QString &formula, bool display = true, float size = 20, int width = 1200, float lineSpace = 6)
{
    return std::unique_ptr<TeXRender>(LaTeX::parse(formula.toStdWString(), width, size, lineSpace, Red, display));
}

QSize sizeOf(const QString &formula, bool display = true)
{
    const auto r = typeset(formula, display);
    return { r->width(), r->height() };
}

// Draws the formula at the top-left of a canvas larger than its reported size.
QImage drawOnCanvas(const TeXRender &r, int extra)
{
    // With an extra of 0 the canvas is exactly the reported size. A positive extra adds a strip to
    // the right and below, where ink that overruns the reported size shows up.
    QImage image(r.width() + extra, r.height() + extra, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so without this fill the alpha checks would read
    // garbage as ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    tex::Graphics2D_qt g(&painter);
    r.draw(g, 0, 0);
    // The painter is declared after the image and would still be active on it while the return
    // value is made, so painting is ended first.
    painter.end();
    return image;
}

// Top and bottom rows with ink within the given columns; -1 when none.
QPair<int, int> inkRows(const QImage &image, int fromX, int toX)
{
    // The first inked row sets top once, and each later inked row overwrites bottom, so blank rows
    // in between do not matter: ink in rows 3, 4 and 9 gives { 3, 9 }. The toX column itself is
    // not looked at.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = fromX; x < toX; ++x) {
            // A quarter of full alpha is asked for, so that the faint fringe of antialiasing does
            // not stretch the measured span.
            if (qAlpha(image.pixel(x, y)) > 64) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return { top, bottom };
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added,
// and QFETCH reads the row's values by column name.
class TestTexLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test. If the check fails here, Qt Test runs none of the test slots, so
    // a missing resource folder shows up as one failure instead of many.
    void initTestCase()
    {
        LaTeX::init(VELLORA_TEST_TEX_RES_DIR);
        QVERIFY(LaTeX::isInitialised());
    }

    void typesetsEveryConstruct_data()
    {
        QTest::addColumn<QString>("formula");
        // Each entry is one formula. Literals that follow each other without a comma are joined by
        // the compiler, so the pmatrix, bmatrix and vmatrix examples form a single formula with
        // three environments side by side.
        const char *const formulas[] = {
            "\\alpha+\\beta\\Gamma\\Omega\\varepsilon\\infty\\partial\\nabla",
            "a\\leq b\\neq c\\approx d\\in E\\subseteq F\\equiv g",
            "x\\to y\\Rightarrow z\\iff w\\mapsto v\\pm u\\times t\\cdot s",
            "\\{a, b\\}",
            "x_i^2 + y_{ij}' + z^{n+1}_{k}",
            "\\frac{a}{b}+\\dfrac{1}{2}+\\tfrac{3}{4}",
            "\\binom{n}{k}",
            "\\sqrt{x}+\\sqrt[3]{y}",
            "\\sum_{i=1}^{n} \\prod_{j} \\int_0^1 \\oint_C \\lim_{x\\to 0} \\max_k",
            "\\left( \\frac{a}{b} \\right] \\left\\{ x \\right. \\left\\langle y \\right\\rangle \\left| z \\right|",
            "\\mathrm{d}x\\mathbf{v}\\mathit{A}\\mathcal{L}\\mathbb{R}\\boldsymbol{\\mu}",
            "\\text{if } x > 0 \\operatorname{rank} A \\sin\\theta \\cos x \\log n",
            "\\hat{x}\\bar{y}\\vec{v}\\tilde{n}\\dot{x}\\ddot{y}\\overline{AB}\\underline{cd}",
            "a\\,b\\:c\\;d\\!e\\quad f\\qquad g",
            "\\begin{matrix} a & b \\\\ c & d \\end{matrix}",
            "\\begin{pmatrix} 1 & 0 \\\\ 0 & 1 \\end{pmatrix}\\begin{bmatrix} x \\end{bmatrix}"
            "\\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix}",
            "f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}",
            "\\begin{aligned} a &= b + c \\\\ &= d \\end{aligned}",
            "a \\\\ b = c",
            "\\big( \\Big[ \\bigg\\{ \\Bigg| x",
            "x \\not= y \\not\\in Z",
            "\\displaystyle\\sum_i \\textstyle\\sum_i",
            "\\overset{def}{=} \\underset{n}{\\max} \\stackrel{?}{=} \\overrightarrow{AB}",
            "\\begin{array}{l|cr} a & b & c \\\\ dd & ee & ff \\end{array}",
            "\\begin{gathered} a \\\\ b = c \\end{gathered} \\tag{1} \\label{eq} \\nonumber",
            "\\begin{equation} E = mc^2 \\end{equation}",
            "\u2211_{i} \u03b1 \u2264 \u03b2",
        };
        // The formula doubles as the row's name, so a failure report shows which one broke.
        for (const char *f : formulas)
            QTest::newRow(f) << QString::fromUtf8(f);
    }

    void typesetsEveryConstruct()
    {
        QFETCH(QString, formula);
        // A construct the parser does not accept would throw here, so reaching the size checks
        // already shows that the formula was parsed.
        const auto r = typeset(formula);
        QVERIFY(r->width() > 0);
        QVERIFY(r->height() > 0);
    }

    void sizesFollowStructure_data()
    {
        // Both sides have a display flag of their own, so one formula can be compared with itself
        // in the two styles. The last column chooses what is compared: true for height, false for
        // width.
        QTest::addColumn<QString>("smaller");
        QTest::addColumn<bool>("smallerDisplay");
        QTest::addColumn<QString>("larger");
        QTest::addColumn<bool>("largerDisplay");
        QTest::addColumn<bool>("byHeight");

        QTest::newRow("fraction taller than symbol") << "a" << true << "\\frac{a}{b}" << true << true;
        QTest::newRow("dfrac taller than tfrac") << "\\tfrac{a}{b}" << true << "\\dfrac{a}{b}" << true << true;
        // The same formula on both sides: display style stacks the limits above and below the sum,
        // inline style sets them beside it, so display is the taller one.
        QTest::newRow("display limits taller") << "\\sum_{i=1}^{n} i" << false << "\\sum_{i=1}^{n} i" << true << true;
        // The flags are the other way round here because width is compared: with the limit under
        // the operator the display form is the narrower, while inline the limit takes up room
        // beside it.
        QTest::newRow("inline limits beside") << "\\lim_{x\\to 0} f" << true << "\\lim_{x\\to 0} f" << false << false;
        QTest::newRow("sqrt wider than body") << "x+y" << true << "\\sqrt{x+y}" << true << false;
        QTest::newRow("sqrt taller than body") << "x+y" << true << "\\sqrt{x+y}" << true << true;
        QTest::newRow("root index widens") << "\\sqrt{x}" << true << "\\sqrt[3]{x}" << true << false;
        QTest::newRow("matrix 2 rows > 1 row") << "\\begin{pmatrix} a \\end{pmatrix}" << true
                                               << "\\begin{pmatrix} a \\\\ b \\end{pmatrix}" << true << true;
        QTest::newRow("matrix 3 rows > 2 rows") << "\\begin{pmatrix} a \\\\ b \\end{pmatrix}" << true
                                                << "\\begin{pmatrix} a \\\\ b \\\\ c \\end{pmatrix}" << true << true;
        // The empty group gives the superscript a new base, so it starts after the subscript
        // instead of standing above it. The first form is narrower only if both scripts share one
        // column.
        QTest::newRow("scripts stack") << "x_i^2" << true << "x_i{}^2" << true << false;
        QTest::newRow("line break adds a line") << "a+b" << true << "a \\\\ b" << true << true;
        QTest::newRow("quad adds space") << "ab" << true << "a\\quad b" << true << false;
        // The formula with the extra command is the smaller one: its space is negative and pulls
        // the b towards the a.
        QTest::newRow("negative space removes") << "a\\!b" << true << "ab" << true << false;
        QTest::newRow("relation gets space") << "ab" << true << "a=b" << false << false;
        QTest::newRow("hat raises") << "x" << true << "\\hat{x}" << true << true;
        QTest::newRow("overline raises") << "AB" << true << "\\overline{AB}" << true << true;
        QTest::newRow("aligned grows with rows") << "\\begin{aligned} a &= b \\end{aligned}" << true
                                                 << "\\begin{aligned} a &= b \\\\ &= c \\end{aligned}" << true << true;
        // The character U+2211 typed directly has to behave like \\sum, including where its limits
        // go in each style.
        QTest::newRow("unicode sum takes limits")
            << "\u2211_{i=1}^{n} i" << false << "\u2211_{i=1}^{n} i" << true << true;
        QTest::newRow("underbrace label below")
            << "\\underbrace{a+b+c}" << true << "\\underbrace{a+b+c}_{n}" << true << true;
        QTest::newRow("overbrace label above") << "a+b+c" << true << "\\overbrace{a+b+c}^{n}" << true << true;
        QTest::newRow("overset stacks") << "=" << true << "\\overset{def}{=}" << true << true;
        // Both sides hold the same four letters, so the difference in width comes from the script
        // size.
        QTest::newRow("script smaller than base") << "x^{abc}" << true << "xabc" << true << false;
    }

    void sizesFollowStructure()
    {
        QFETCH(QString, smaller);
        QFETCH(bool, smallerDisplay);
        QFETCH(QString, larger);
        QFETCH(bool, largerDisplay);
        QFETCH(bool, byHeight);
        const QSize a = sizeOf(smaller, smallerDisplay);
        const QSize b = sizeOf(larger, largerDisplay);
        // The comparison is strict, so two equal sizes fail as well, and the message gives both
        // numbers.
        if (byHeight)
            QVERIFY2(a.height() < b.height(), qPrintable(QStringLiteral("%1 vs %2").arg(a.height()).arg(b.height())));
        else
            QVERIFY2(a.width() < b.width(), qPrintable(QStringLiteral("%1 vs %2").arg(a.width()).arg(b.width())));
    }

    void arrayColumnsFollowTheirPreamble()
    {
        // The short entry of the first row sits left in an l column and right in an r column.
        const auto firstRowInk = [](const QString &spec) {
            // The second row makes the column as wide as mmmm, which leaves the single a in the
            // first row room to move with the alignment.
            const auto r = typeset(QStringLiteral("\\begin{array}{%1} a \\\\ mmmm \\end{array}").arg(spec));
            const QImage image = drawOnCanvas(*r, 0);
            // The outer loop runs over columns, so the first hit is the leftmost ink. Only the
            // upper half is scanned: mmmm fills the column's width in the lower one and would hide
            // where the a stands.
            for (int x = 0; x < image.width(); ++x) {
                for (int y = 0; y < image.height() / 2; ++y) {
                    if (qAlpha(image.pixel(x, y)) > 64)
                        return x;
                }
            }
            return -1;
        };
        const int left = firstRowInk(QStringLiteral("l"));
        const int centre = firstRowInk(QStringLiteral("c"));
        const int right = firstRowInk(QStringLiteral("r"));
        // The helper returns -1 when it finds no ink. Checking the first value is enough, since
        // the two strict comparisons that follow then keep the others above zero too.
        QVERIFY(left >= 0);
        QVERIFY(left < centre);
        QVERIFY(centre < right);
    }

    void textSizeScalesTheFormula()
    {
        const auto small = typeset(QStringLiteral("\\frac{x^2}{y}"), true, 16);
        const auto large = typeset(QStringLiteral("\\frac{x^2}{y}"), true, 32);
        // The size doubles, but a factor of 1.7 is enough, which leaves room for rounding and for
        // parts that do not grow in proportion. A small width of 20 needs a large one above 34.
        QVERIFY(large->width() > small->width() * 1.7);
        QVERIFY(large->height() > small->height() * 1.7);
    }

    void lineSpaceSeparatesLines()
    {
        const auto tight = typeset(QStringLiteral("a \\\\ b"), true, 20, 1200, 0);
        const auto loose = typeset(QStringLiteral("a \\\\ b"), true, 20, 1200, 30);
        // The formula has one break between two lines, so the 30 units of line space count once.
        // One pixel either way is allowed for rounding.
        QVERIFY(qAbs(loose->height() - tight->height() - 30) <= 1);
    }

    void longFormulaBreaksWithinWidth()
    {
        QString formula = QStringLiteral("a_0");
        for (int i = 1; i < 30; ++i)
            formula += QStringLiteral(" + a_{%1}").arg(i);
        // Thirty short terms, a_0 to a_29, joined by plus signs give many places to break. The
        // first width is far more than they need and yields the unbroken height to compare with;
        // the second forces breaks.
        const auto wide = typeset(formula, false, 16, 100000);
        const auto narrow = typeset(formula, false, 16, 200);
        QVERIFY(narrow->width() <= 200 + 4);
        // Height is checked as well as width because every break stacks another line, so a narrow
        // result has to come with a much taller one.
        QVERIFY(narrow->height() > wide->height() * 3);
    }

    void leftRightScalesDelimiters()
    {
        // The left parenthesis covers the fraction only when it is scaled.
        const QString body = QStringLiteral("\\frac{a^2}{b_2}");
        const auto scaled = typeset(QStringLiteral("\\left(") + body + QStringLiteral("\\right)"));
        const auto plain = typeset(QStringLiteral("(") + body + QStringLiteral(")"));
        const QImage a = drawOnCanvas(*scaled, 0);
        const QImage b = drawOnCanvas(*plain, 0);
        // Columns left of the fraction hold only the parenthesis.
        const auto [aTop, aBottom] = inkRows(a, 0, a.width() / 7);
        const auto [bTop, bBottom] = inkRows(b, 0, b.width() / 7);
        // inkRows() gives -1 for both rows when it finds nothing. A blank strip in the plain image
        // would make its span 0, and the ratio below would then hold for almost any scaled
        // parenthesis.
        QVERIFY(aTop >= 0 && bTop >= 0);
        // If the plain parenthesis spans 20 rows, the scaled one has to span more than 28. The
        // next check ties it to the formula as well, asking for more than half of the image's
        // height.
        QVERIFY(aBottom - aTop > (bBottom - bTop) * 1.4);
        QVERIFY(aBottom - aTop > a.height() / 2);
    }

    void drawsInkInsideItsBounds_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::newRow("italic overhang") << "f";
        QTest::newRow("integral") << "\\int_0^\\infty f\\,dx";
        QTest::newRow("radical") << "\\sqrt[n]{x^2+1}";
        QTest::newRow("matrix") << "\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}";
        QTest::newRow("accents") << "\\vec{v}\\hat{f}\\widetilde{AB}";
        QTest::newRow("lines") << "\\sum_{k=0}^{n} k \\\\ j";
    }

    void drawsInkInsideItsBounds()
    {
        QFETCH(QString, formula);
        const auto r = typeset(formula);
        // The 20 extra pixels make the overrun visible; on a canvas of the exact size it would be
        // clipped without a trace.
        const QImage image = drawOnCanvas(*r, 20);
        bool inkInside = false;
        bool redInk = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                // Coordinates start at 0, so for a width of 50 column 49 is the last one inside
                // and column 50 the first outside. Out there even the faintest antialiasing counts
                // as a failure.
                const bool outside = x >= r->width() || y >= r->height();
                if (outside)
                    QVERIFY2(qAlpha(px) == 0, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                else if (qAlpha(px) > 0)
                    inkInside = true;
                // Colour is judged on fully covered pixels only. Partly covered ones are stored
                // premultiplied, and their channels can come back rounded.
                if (qAlpha(px) == 255)
                    redInk = redInk || (qRed(px) == 255 && qGreen(px) == 0 && qBlue(px) == 0);
            }
        }
        QVERIFY(inkInside);
        QVERIFY(redInk);
        // The corners stay clear: the reported size has a margin around the ink.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // This is the last pixel inside the reported size, not the corner of the larger canvas.
        QCOMPARE(qAlpha(image.pixel(r->width() - 1, r->height() - 1)), 0);
    }

    void emptyFormulaHasNoSize_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << "  \t\n ";
        QTest::newRow("empty group") << "{}";
    }

    void emptyFormulaHasNoSize()
    {
        QFETCH(QString, formula);
        const auto r = typeset(formula);
        // The size has to be exactly zero: blank input is neither an error nor given the margin
        // that surrounds visible ink.
        QCOMPARE(r->width(), 0);
        QCOMPARE(r->height(), 0);
    }

    void rejectsMalformedFormulas_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("message");
        // The second column is a fragment looked for in the exception's text, so the wording
        // around it may change without breaking the row.
        QTest::newRow("unknown command") << "\\foo{x}"
                                         << "unknown command \\foo";
        QTest::newRow("missing argument") << "\\frac{a}"
                                          << "missing argument";
        QTest::newRow("unclosed group") << "{a+b"
                                        << "missing '}'";
        QTest::newRow("stray brace") << "a}"
                                     << "unbalanced '}'";
        QTest::newRow("left without right") << "\\left( x"
                                            << "\\left without \\right";
        QTest::newRow("right without left") << "x \\right)"
                                            << "\\right without \\left";
        QTest::newRow("unknown environment") << "\\begin{foo} x \\end{foo}"
                                             << "unknown environment foo";
        // Both environment names are known ones, so what is left to reject is that they differ.
        QTest::newRow("mismatched end") << "\\begin{matrix} x \\end{pmatrix}"
                                        << "ended by another environment";
        QTest::newRow("double superscript") << "x^2^3"
                                            << "double superscript";
        QTest::newRow("ampersand outside") << "a & b"
                                           << "misplaced '&'";
        QTest::newRow("bad delimiter") << "\\left x \\right)"
                                       << "bad delimiter";
        // The braces balance, 500 opened and 500 closed, so depth alone is the reason to reject
        // this. The limit turns endless nesting into an exception.
        QTest::newRow("deep nesting") << QString(500, QLatin1Char('{')) + QString(500, QLatin1Char('}'))
                                      << "nested too deeply";
        // In the source the backslash is escaped, so the formula is an x followed by one backslash
        // with nothing after it.
        QTest::newRow("trailing backslash") << "x\\"
                                            << "lone backslash";
    }

    void rejectsMalformedFormulas()
    {
        QFETCH(QString, formula);
        QFETCH(QString, message);
        try {
            // The result is dropped on purpose: coming back from this call at all means that the
            // formula was accepted, which is the failure reported next.
            typeset(formula);
            QFAIL("no exception");
        } catch (const std::exception &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void survivesArbitraryInput()
    {
        // Random token soup must either typeset or throw, never crash.
        const QStringList tokens = {
            QStringLiteral("x"),
            QStringLiteral("1"),
            QStringLiteral("+"),
            QStringLiteral("="),
            QStringLiteral("^"),
            QStringLiteral("_"),
            QStringLiteral("{"),
            QStringLiteral("}"),
            QStringLiteral("\\frac"),
            QStringLiteral("\\sqrt"),
            QStringLiteral("["),
            QStringLiteral("]"),
            QStringLiteral("\\left("),
            QStringLiteral("\\right)"),
            QStringLiteral("\\left"),
            QStringLiteral("\\right"),
            QStringLiteral("&"),
            QStringLiteral("\\\\"),
            QStringLiteral("\\begin{pmatrix}"),
            QStringLiteral("\\end{pmatrix}"),
            QStringLiteral("\\begin{aligned}"),
            QStringLiteral("\\end{aligned}"),
            QStringLiteral("\\sum"),
            QStringLiteral("\\int"),
            QStringLiteral("\\limits"),
            QStringLiteral("\\hat"),
            QStringLiteral("\\overline"),
            QStringLiteral("\\text{a b}"),
            QStringLiteral("\\mathbb"),
            QStringLiteral("\\,"),
            QStringLiteral("'"),
            QStringLiteral("\\alpha"),
            QStringLiteral("\\not"),
            QStringLiteral("\\big("),
            QStringLiteral("\\operatorname*{x}"),
            QStringLiteral("\\displaystyle"),
            QStringLiteral("("),
            QStringLiteral("|"),
            QStringLiteral("\\}"),
            QStringLiteral(" "),
            QStringLiteral("\\"),
            QStringLiteral("\\binom"),
            QStringLiteral("\\lim"),
            QStringLiteral("\\widehat"),
            QStringLiteral("%"),
            QStringLiteral("\u00e9"),
            QStringLiteral("\u2264"),
            QStringLiteral("\U0001D400"),
        };
        // The fixed seed repeats the same sequence, so a formula that fails comes up again on the
        // next run.
        QRandomGenerator random(42);
        // This counter hides the function of the same name, which is why the call below is written
        // ::typeset.
        int typeset = 0;
        for (int i = 0; i < 3000; ++i) {
            QString formula;
            // The upper bound is exclusive, so a formula has 1 to 23 tokens.
            const int length = random.bounded(1, 24);
            for (int j = 0; j < length; ++j)
                formula += tokens.at(random.bounded(int(tokens.size())));
            try {
                // Style, size and width vary too: sizes run from 8 to 37 and widths from 50 to
                // 449, so line breaking is exercised along with parsing.
                const auto r
                    = ::typeset(formula, random.bounded(2) == 0, 8 + random.bounded(30), 50 + random.bounded(400));
                QVERIFY(r->width() >= 0 && r->height() >= 0);
                // The image is thrown away; the call is here because a formula that was laid out
                // can still fail while being drawn.
                drawOnCanvas(*r, 0);
                ++typeset;
            } catch (const tex::TeXException &e) {
                // Rejecting a formula is fine, but only with a TeXException that carries a text;
                // an exception of another type is not caught here.
                QVERIFY(*e.what());
            }
        }
        // Guards the test itself: if nearly all of the 3000 formulas were rejected, layout and
        // drawing would hardly have been tried.
        QVERIFY(typeset > 100);
    }

    void releaseEndsTheSession()
    {
        LaTeX::release();
        QVERIFY(!LaTeX::isInitialised());
        QVERIFY_THROWS_EXCEPTION(tex::TeXException, typeset(QStringLiteral("x")));
        // Starting again shows that a release is not final, and it gives the following slots the
        // session they rely on.
        LaTeX::init(VELLORA_TEST_TEX_RES_DIR);
        QVERIFY(typeset(QStringLiteral("x"))->width() > 0);
    }

    void initFailsWithoutResources()
    {
        // Without this release the last check would see the session of the earlier tests instead
        // of the outcome of the failed init.
        LaTeX::release();
        QVERIFY_THROWS_EXCEPTION(tex::TeXException, LaTeX::init("/nonexistent/microtex_res"));
        QVERIFY(!LaTeX::isInitialised());
        LaTeX::init(VELLORA_TEST_TEX_RES_DIR);
    }

    // A font the table names but the machine lacks drops out of its chains
    // without a word: variables come out upright, symbols from another font.
    void everyFontTheTableNamesIsInstalled()
    {
        QFile file(QStringLiteral(VELLORA_TEST_TEX_RES_DIR "/symbols.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString table = QString::fromUtf8(file.readAll());
        // The table is searched as text, not parsed as XML, so dir has to be the first attribute
        // of the fonts element for this to match.
        const QRegularExpression dirAttr(QStringLiteral("<fonts dir=\"([^\"]*)\""));
        const QString dir = dirAttr.match(table).captured(1);
        QVERIFY(!dir.isEmpty());
        QStringList missing;
        int named = 0;
        // The space after the tag name keeps the enclosing fonts element out, and excluding the
        // closing bracket keeps a match within one tag.
        const QRegularExpression fontFile(QStringLiteral("<font [^>]*file=\"([^\"]+)\""));
        for (const QRegularExpressionMatch &m : fontFile.globalMatch(table)) {
            // Counting the names keeps the test from passing emptily if the pattern ever stops
            // matching the table. Missing files are collected first, so one failure lists them
            // all.
            ++named;
            if (!QFile::exists(QDir(dir).filePath(m.captured(1))))
                missing.append(m.captured(1));
        }
        QVERIFY(named > 0);
        QVERIFY2(missing.isEmpty(),
            qPrintable(QStringLiteral("not installed in %1 (scripts/setup installs them): %2").arg(dir, missing.join(u", "))));
    }

    void degradesWithMissingFonts_data()
    {
        QTest::addColumn<QStringList>("fontFiles");
        QTest::addColumn<bool>("usable");
        QTest::newRow("no font at all") << QStringList() << false;
        QTest::newRow("only the sans font") << QStringList { QStringLiteral("DejaVuSans.ttf") } << true;
    }

    void degradesWithMissingFonts()
    {
        QFETCH(QStringList, fontFiles);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TexFixture::Folder folder
            = TexFixture::makeFolderWithOwnFonts(QStringLiteral(VELLORA_TEST_TEX_RES_DIR), dir.path(), fontFiles);
        // Fonts absent from the machine are told apart from other failures to build the folder, so
        // that the message can say what to install.
        QVERIFY2(folder != TexFixture::Folder::NoDejaVuFonts, "the DejaVu fonts that scripts/setup installs are missing");
        QCOMPARE(folder, TexFixture::Folder::Made);

        // The running session has to end first, or the check after a failed init would find the
        // old one still initialised.
        LaTeX::release();
        if (usable) {
            LaTeX::init(dir.path().toLocal8Bit().toStdString());
            const auto r = typeset(QStringLiteral("x^2 + \\alpha \\leq \\frac{1}{2}"));
            QVERIFY(r->width() > 0 && r->height() > 0);
        } else {
            try {
                LaTeX::init(dir.path().toLocal8Bit().toStdString());
                QFAIL("no exception");
            } catch (const tex::TeXException &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("none of the fonts")), e.what());
            }
            QVERIFY(!LaTeX::isInitialised());
        }
        // A usable row still has its session on the temporary folder, which is deleted when this
        // slot returns, so the library goes back to the regular resources before that.
        LaTeX::release();
        LaTeX::init(VELLORA_TEST_TEX_RES_DIR);
    }

    void cleanupTestCase() { LaTeX::release(); }
};

// QTEST_MAIN is needed here because drawing text with QPainter takes a QGuiApplication.
QTEST_MAIN(TestTexLayout)
#include "tst_texlayout.moc"
