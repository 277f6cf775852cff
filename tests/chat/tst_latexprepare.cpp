#include "chat/latexrenderer.h"
#include "texfixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// The math fonts read ahead are the ones the typesetter is made with: once
// prepared, making it reads no font file on the thread that asks for the
// first formula. The renderer is one per process, hence a test of its own.
class TestLatexPrepare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void theFontsReadAheadAreTheOnesUsed()
    {
        // A folder whose fonts exist only as its own files; they are gone
        // by the time the typesetter is made.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList fonts { QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVuSerif-Italic.ttf") };
        const TexFixture::Folder folder
            = TexFixture::makeFolderWithOwnFonts(QStringLiteral(VELLORA_TEST_TEX_RES_DIR), dir.path(), fonts);
        QVERIFY2(folder != TexFixture::Folder::NoDejaVuFonts, "the DejaVu fonts that scripts/setup installs are missing");
        QCOMPARE(folder, TexFixture::Folder::Made);
        LatexRenderer::useResourceFolder(dir.path());

        LatexRenderer::prepare();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QVERIFY(QDir(dir.filePath(QStringLiteral("fonts"))).removeRecursively());

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^LatexRenderer: MicroTeX initialised")));
        LatexRenderer &renderer = LatexRenderer::instance();
        QVERIFY(renderer.initialised());
        const QImage image = renderer.renderImage(QStringLiteral("x^2 + \\alpha \\leq \\frac{1}{2}"),
            LatexRenderer::InlineMode, 16, LatexRenderer::DefaultInk);
        QVERIFY(!image.isNull());
        // Prepared again once made: nothing is read any more.
        LatexRenderer::prepare();
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    }
};

QTEST_MAIN(TestLatexPrepare)
#include "tst_latexprepare.moc"
