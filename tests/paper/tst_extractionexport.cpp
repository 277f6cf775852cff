/*
 * Exercises exporting a paper's extracted text to a file, first by calling ExtractionExport::write
 * directly and then through a PaperController. One small PDF, written once into a temporary
 * directory, feeds both tests. The direct call answers with an error string that is empty on
 * success. The controller answers twice: at once with whether it took the request, and later
 * through extractedTextExported with a success flag and a reason.
 */
#include "pdffixtures.h"

#include "core/jsonsettingsformat.h"
#include "paper/extractionexport.h"
#include "paper/papercontroller.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "testwaits.h"

class TestExtractionExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesOrSaysWhy_data();
    void writesOrSaysWhy();
    void controllerExportsOffTheGuiThread();

private:
    QTemporaryDir m_dir;
    QString m_pdf;
};

void TestExtractionExport::initTestCase()
{
    configureSettingsStore();
    QVERIFY(m_dir.isValid());
    m_pdf = m_dir.filePath(QStringLiteral("paper.pdf"));
    // The first line's 24 against the 12 of the other two is what makes it a heading: the dump is
    // later expected to list it as block 0 with kind=heading.
    QVERIFY(PdfFixtures::writeHandPdf(m_pdf,
        { { { 72, 100, 24, QStringLiteral("Introduction") },
            { 72, 130, 12, QStringLiteral("A line that goes on and on") },
            { 72, 144, 12, QStringLiteral("and ends here.") } } }));
}

void TestExtractionExport::writesOrSaysWhy_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("written");

    QTest::newRow("written") << QStringLiteral("paper.pdf") << QStringLiteral("out.txt") << true;
    QTest::newRow("folder missing") << QStringLiteral("paper.pdf") << QStringLiteral("nowhere/out.txt") << false;
    // "." resolves to the temporary directory itself, which exists but cannot be opened as a file.
    QTest::newRow("destination is a folder") << QStringLiteral("paper.pdf") << QStringLiteral(".") << false;
    QTest::newRow("source missing") << QStringLiteral("gone.pdf") << QStringLiteral("out2.txt") << false;
}

void TestExtractionExport::writesOrSaysWhy()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, written);
    const QString to = m_dir.filePath(destination);
    const QString error = ExtractionExport::write(m_dir.filePath(source), QString(), to);
    // One comparison covers both outcomes: a row that should write needs an empty string, a
    // failing row needs some reason.
    QCOMPARE(error.isEmpty(), written);
    if (!written)
        return;
    QFile file(to);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString dump = QString::fromUtf8(file.readAll());
    QVERIFY(dump.contains(QStringLiteral("Final blocks produced by extract()")));
    QVERIFY(dump.contains(QStringLiteral("[#0] page=0 kind=heading")));
}

void TestExtractionExport::controllerExportsOffTheGuiThread()
{
    PaperController paper;
    QSignalSpy exported(&paper, &PaperController::extractedTextExported);
    // Nothing open: nothing to export.
    QVERIFY(!paper.exportExtractedText(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.txt")))));

    paper.openPdf(QUrl::fromLocalFile(m_pdf));
    // openPdf returns while the paper is still loading, so the export has to wait for Ready.
    QTRY_COMPARE_WITH_TIMEOUT(paper.status(), PaperController::Ready, TestWaits::SlowMs);
    const QString to = m_dir.filePath(QStringLiteral("controller.txt"));
    QVERIFY(paper.exportExtractedText(QUrl::fromLocalFile(to)));
    QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, 10000);
    QCOMPARE(exported.first().at(0).toBool(), true);
    QVERIFY(exported.first().at(1).toString().isEmpty());
    QVERIFY(QFile::exists(to));

    // True here means only that the export was started. The missing folder shows up later, as a
    // second signal carrying false.
    QVERIFY(paper.exportExtractedText(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing/out.txt")))));
    QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 2, 10000);
    QCOMPARE(exported.at(1).at(0).toBool(), false);
    // The reason follows a sentence of the window's own: it is one too.
    const QString reason = exported.at(1).at(1).toString();
    // A size above 1 rules out a reason that is nothing but the full stop.
    QVERIFY2(reason.size() > 1 && reason.endsWith(u'.'), qPrintable(reason));

    // What a chooser answers for an empty name: refused, nothing written
    // into the folder the program was started from.
    for (const QUrl &nameless :
        { QUrl(QStringLiteral(".txt")), QUrl::fromLocalFile(m_dir.filePath(QStringLiteral(".txt"))) })
        QVERIFY2(!paper.exportExtractedText(nameless), qPrintable(nameless.toString()));
    QVERIFY(!QFile::exists(QStringLiteral(".txt")));
}

QTEST_MAIN(TestExtractionExport)
#include "tst_extractionexport.moc"
