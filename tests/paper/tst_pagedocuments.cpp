/*
 * Checks how PageDocuments draws PDF pages by key: add() turns a path and password into a key, and
 * render() uses that key to give an image of the asked width or an error text. Each test draws
 * through renderOnWorker, which runs render() on the object's own pool and blocks until it is
 * done. The PDFs, three upright pages and one landscape page, are written once into a temporary
 * directory before the tests run.
 */
#include "paper/pagedocuments.h"
#include "pdffixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestPageDocuments : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_plain;
    QString m_landscape;

    // Draws on the documents' own worker, where the drawing always runs.
    static PageDocuments::Result renderOnWorker(
        PageDocuments &documents, const QString &key, int page, int width, bool cancelled = false)
    {
        std::atomic_bool flag { cancelled };
        PageDocuments::Result result;
        documents.pool()->start([&] { result = documents.render(key, page, width, flag); });
        // The task holds references to flag, result and the arguments, so it must have ended
        // before this function reads result and returns.
        documents.pool()->waitForDone();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points the standard paths at separate test locations, away from the user's own
        // files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        m_landscape = m_dir.filePath(QStringLiteral("landscape.pdf"));
        QVERIFY(PdfFixtures::writeTextPdf(m_plain, PdfFixtures::twoColumnDocument(3)));
        QVERIFY(PdfFixtures::writeTextPdf(m_landscape, PdfFixtures::twoColumnDocument(1), true));
    }

    // A file carried with a Macintosh header before "%PDF" opens in every
    // PDF reader, but not through Qt's image format probe.
    void drawsThePageAtTheAskedWidth_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("plain file") << QByteArray();
        // The length 10 is given because the literal starts with a zero byte, which would
        // otherwise end it at once. With the 118 zeros the PDF header starts at byte 128.
        QTest::newRow("bytes before the header") << (QByteArray("\x00\x0fJCB1.pdf", 10) + QByteArray(118, '\0'));
    }
    void drawsThePageAtTheAskedWidth()
    {
        QFETCH(QByteArray, prefix);
        QFile source(m_plain);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The prefix length in the name gives each row its own file: prefixed-0.pdf and
        // prefixed-128.pdf.
        const QString path = m_dir.filePath(QStringLiteral("prefixed-%1.pdf").arg(prefix.size()));
        QVERIFY(PdfFixtures::writeBytes(path, prefix + source.readAll()));

        PageDocuments documents;
        const QString key = documents.add(path, {});
        const PageDocuments::Result result = renderOnWorker(documents, key, 2, 306);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // The page measures 612 by 792, so half the width, 306, gives half the height, 396.
        QCOMPARE(result.image.size(), QSize(306, 396));
        // Text was drawn, not only the white paper.
        bool dark = false;
        for (int y = 0; y < result.image.height() && !dark; ++y)
            for (int x = 0; x < result.image.width() && !dark; ++x)
                dark = qGray(result.image.pixel(x, y)) < 128;
        QVERIFY(dark);
    }

    void failsWithAReason_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("error");
        QTest::newRow("closed document") << true << 0 << QString() << false << "the document of this page was closed";
        // Pages are counted from 0 in the call but from 1 in the message: index 3 is reported as
        // page 4, and -1 as page 0.
        QTest::newRow("page past the end") << false << 3 << QString() << false << "page 4 is not in the file";
        QTest::newRow("negative page") << false << -1 << QString() << false << "page 0 is not in the file";
        QTest::newRow("missing file") << false << 0 << "missing.pdf" << false << "the file is missing";
        QTest::newRow("cancelled") << false << 0 << QString() << true << "cancelled";
    }
    void failsWithAReason()
    {
        QFETCH(bool, removed);
        QFETCH(int, page);
        QFETCH(QString, path);
        QFETCH(bool, cancelled);
        QFETCH(QString, error);
        PageDocuments documents;
        // An empty path column stands for the plain file, so only the missing-file row names
        // another.
        const QString key = documents.add(path.isEmpty() ? m_plain : m_dir.filePath(path), {});
        if (removed)
            documents.remove(key);
        const PageDocuments::Result result = renderOnWorker(documents, key, page, 200, cancelled);
        QVERIFY(result.image.isNull());
        QCOMPARE(result.error, error);
    }

    // The password reaches the worker's document through the key alone.
    void drawsAnEncryptedFileWithItsPassword()
    {
        const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
        const int rc = QProcess::execute(QStringLiteral("qpdf"),
            { QStringLiteral("--encrypt"), QStringLiteral("secret"), QStringLiteral("owner"), QStringLiteral("256"),
                QStringLiteral("--"), m_plain, locked });
        // QProcess::execute returns a negative code when the program cannot be started, so a
        // missing qpdf skips the test just as a failing one does.
        if (rc != 0)
            QSKIP("qpdf is not available to make an encrypted file");
        PageDocuments documents;
        const QString right = documents.add(locked, QStringLiteral("secret"));
        // The same file is added twice with different passwords, so opening it under the right key
        // must not let the wrong key draw it.
        const QString wrong = documents.add(locked, QStringLiteral("guess"));
        QVERIFY(!right.contains(QStringLiteral("secret")));
        QCOMPARE(renderOnWorker(documents, right, 0, 100).image.width(), 100);
        QCOMPARE(
            renderOnWorker(documents, wrong, 0, 100).error, QStringLiteral("the file's password was not accepted"));
    }

    // A file read again gets a new key: pictures of the old file, or its
    // document still open on the worker, never answer for the new one.
    void aNewKeyReadsTheFileAgain()
    {
        const QString path = m_dir.filePath(QStringLiteral("changing.pdf"));
        // QFile::copy refuses to overwrite, so an existing file has to go first.
        QFile::remove(path);
        QVERIFY(QFile::copy(m_plain, path));
        PageDocuments documents;
        const QString first = documents.add(path, {});
        // The size tells which file was drawn: 100 * 792 / 612 rounds to 129 for the upright page,
        // 100 * 612 / 792 to 77 for the landscape one.
        QCOMPARE(renderOnWorker(documents, first, 0, 100).image.size(), QSize(100, 129));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(m_landscape, path));
        const QString second = documents.add(path, {});
        QVERIFY(second != first);
        QCOMPARE(renderOnWorker(documents, second, 0, 100).image.size(), QSize(100, 77));
        // Keys differ between PageDocuments objects too, even for the same path.
        const QString other = PageDocuments().add(path, {});
        QVERIFY(other != first && other != second);
    }

    void aFarZoomIsDrawnNoLargerThanTheLimit()
    {
        PageDocuments documents;
        const QString key = documents.add(m_plain, {});
        // At full size this would be 20000 by about 25882, some 518 million pixels.
        const QImage image = renderOnWorker(documents, key, 0, 20000).image;
        QVERIFY(!image.isNull());
        // The cast makes the product 64-bit, so a large image cannot overflow int and slip under
        // the limit.
        QVERIFY(qint64(image.width()) * image.height() <= PageDocuments::maxPixels);
        QVERIFY(image.width() > 4000);
        // Scaling the height back to a width of 612 must give 792, which shows that both sides
        // shrank by the same factor.
        QCOMPARE(qRound(double(image.height()) / image.width() * 612), 792);
    }
};

QTEST_MAIN(TestPageDocuments)

#include "tst_pagedocuments.moc"
