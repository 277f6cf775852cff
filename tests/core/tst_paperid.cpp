/*
 * Checks how a PDF's id is derived from its bytes, remembered between calls and redirected when
 * one content is given to another paper. The id is a hash of the size and the first 4 MiB, so the
 * tests write files of known bytes into one temporary directory and compare ids. That directory,
 * the memo and the file of contents outlive the single test, so tests use file names of their own,
 * and those on contents first put that file into a known state.
 */
#include "core/paperid.h"
#include "unreadablefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Bytes of a deterministic pattern, so that the expected digests could be
// computed by hand: byte i is (7 i + 3) mod 251.
QByteArray pattern(qint64 size)
{
    // Every byte is set by the loop, so the buffer need not be cleared first. Byte 0 is 3, byte 1
    // is 10, and byte 36 wraps round: 255 mod 251 is 4.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

// Succeeds only if all bytes were taken. The file is closed on return, which flushes it before any
// reader opens it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    // The file must be open for its time to be set. ReadWrite is used because WriteOnly alone
    // would empty it.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

QDateTime modifiedOf(const QString &path)
{
    QFile f(path);
    return f.fileTime(QFileDevice::FileModificationTime);
}

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file of contents given to papers as a run writes it.
bool writeContents(const QJsonObject &given)
{
    // The directory may not exist yet on a first run, and opening a file for writing does not
    // create it.
    QDir().mkpath(QFileInfo(contentsFile()).absolutePath());
    return writeFile(contentsFile(), QJsonDocument(QJsonObject { { u"contents"_s, given } }).toJson());
}

} // namespace

// There is no per-test cleanup, so a test that reuses another's file name would also meet its memo
// entries.
class TestPaperId : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Has to come before any path is asked for, so that standard locations lead to the test
    // directories and not to the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void knownFiles_data();
    void knownFiles();
    void onlySizeAndFirstFourMiBCount();
    void sameContentUnderTwoPaths();
    void unreadableGivesEmpty_data();
    void unreadableGivesEmpty();
    void missingFileThatAppearsLater();
    void memoKeyedByPathSizeAndTime();
    void concurrentCallsAgree();
    void validation_data();
    void validation();
    void aChangedCopyGivenToItsPaper();
    void contentsNotReadAreNotWrittenOver();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestPaperId::knownFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // SHA-256 of the decimal size followed by the first 4 MiB, computed apart.
    QTest::newRow("empty file hashes \"0\"")
        << QByteArray() << u"5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"_s;
    QTest::newRow("abc hashes \"3abc\"") << QByteArray("abc")
                                         << u"7b0393befdc28ff2a7c5e08fa8a38a4c845da5c600476eb01ae7b865fa344f18"_s;
    QTest::newRow("exactly 4 MiB") << pattern(4 * MiB)
                                   << u"b4630519e21b3ca65f2c4a8c34f1be99b408da98a8f5bcedc5fba969007c34e7"_s;
    // The extra byte lies beyond the hashed part, so only the size text differs from the row
    // before: "4194305" instead of "4194304".
    QTest::newRow("4 MiB and one byte") << pattern(4 * MiB + 1)
                                        << u"2d490ffe65873538298e96ae47269fcf6e962a015fed5cc632837e5add534109"_s;
    QTest::newRow("10 MiB") << pattern(10 * MiB)
                            << u"b8b7bf9697eda744a6b1db3b181da52b933c6301d9eca4f0bf68c8ab7a5cd28f"_s;
}

void TestPaperId::knownFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // The row name becomes the file name, with quotes replaced, so each row has its own path and
    // no memo entry from another row can answer for it.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u'"', u'_'));
    QVERIFY(writeFile(path, content));
    const QString id = paperIdForFile(path);
    QCOMPARE(id, expected);
    QVERIFY(isValidPaperId(id));
}

void TestPaperId::onlySizeAndFirstFourMiBCount()
{
    QByteArray a = pattern(10 * MiB);
    QByteArray b = a;
    // XOR with a non-zero value is sure to change the byte. This one lies past 4 MiB at an
    // unchanged size, so the id must stay the same.
    b[6 * MiB] = char(b[6 * MiB] ^ 0x55);
    QByteArray c = a;
    // Index 4 MiB - 1 is the last byte that is hashed, so this change must show.
    c[4 * MiB - 1] = char(c[4 * MiB - 1] ^ 0x55);
    QVERIFY(writeFile(m_dir.filePath(u"tail-a"_s), a));
    QVERIFY(writeFile(m_dir.filePath(u"tail-b"_s), b));
    QVERIFY(writeFile(m_dir.filePath(u"tail-c"_s), c));
    QCOMPARE(paperIdForFile(m_dir.filePath(u"tail-b"_s)), paperIdForFile(m_dir.filePath(u"tail-a"_s)));
    QVERIFY(paperIdForFile(m_dir.filePath(u"tail-c"_s)) != paperIdForFile(m_dir.filePath(u"tail-a"_s)));
}

void TestPaperId::sameContentUnderTwoPaths()
{
    QVERIFY(writeFile(m_dir.filePath(u"one.pdf"_s), "same bytes"));
    QVERIFY(QDir(m_dir.path()).mkdir(u"sub"_s));
    QVERIFY(writeFile(m_dir.filePath(u"sub/two.pdf"_s), "same bytes"));
    const QString id = paperIdForFile(m_dir.filePath(u"one.pdf"_s));
    // A SHA-256 digest has 256 bits, and at four bits a hex digit that makes 64 characters.
    QCOMPARE(id.size(), 64);
    QCOMPARE(paperIdForFile(m_dir.filePath(u"sub/two.pdf"_s)), id);
}

void TestPaperId::unreadableGivesEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("empty path") << u"empty"_s;
    QTest::newRow("directory") << u"directory"_s;
    QTest::newRow("no read permission") << u"permission"_s;
    // Opens, then every read fails (the start of the address space is unmapped).
    QTest::newRow("read error") << u"read error"_s;
}

// The "empty" kind has no branch of its own: path simply stays empty.
void TestPaperId::unreadableGivesEmpty()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == u"missing")
        path = m_dir.filePath(u"nothing-here.pdf"_s);
    else if (kind == u"directory")
        path = m_dir.path();
    else if (kind == u"permission") {
        // File permissions do not stop root, so the row would fail there for no fault of the code
        // under test.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        path = m_dir.filePath(u"locked.pdf"_s);
        QVERIFY(writeFile(path, "secret"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (kind == u"read error") {
        path = u"/proc/self/mem"_s;
        QFile probe(path);
        char byte = 0;
        // Tries the file first: where it is missing, or its first byte can be read, the row would
        // prove nothing.
        if (!probe.open(QIODevice::ReadOnly) || probe.read(&byte, 1) != -1)
            QSKIP("this system has no file that opens but cannot be read");
    }
    QVERIFY(paperIdForFile(path).isEmpty());
    // Nothing wrong was memoised either.
    QVERIFY(paperIdForFile(path).isEmpty());
}

void TestPaperId::missingFileThatAppearsLater()
{
    const QString path = m_dir.filePath(u"later.pdf"_s);
    // This failed lookup must leave no trace, or the file written next would still be answered
    // with an empty id.
    QVERIFY(paperIdForFile(path).isEmpty());
    QVERIFY(writeFile(path, "abc"));
    QCOMPARE(paperIdForFile(path), u"7b0393befdc28ff2a7c5e08fa8a38a4c845da5c600476eb01ae7b865fa344f18"_s);
    // Gone again: never answered from the memo.
    QVERIFY(QFile::remove(path));
    QVERIFY(paperIdForFile(path).isEmpty());
}

void TestPaperId::memoKeyedByPathSizeAndTime()
{
    const QString path = m_dir.filePath(u"memo.pdf"_s);
    QVERIFY(writeFile(path, "first"));
    // An hour back, so that the time a fresh write gives the file cannot be mistaken for the
    // stamp.
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QVERIFY(setModified(path, stamp));
    const QString first = paperIdForFile(path);

    // Same size and time: the memo answers without reading the new content.
    QVERIFY(writeFile(path, "FIRST"));
    QVERIFY(setModified(path, stamp));
    QCOMPARE(paperIdForFile(path), first);

    // Another spelling of the same path is another memo key: hashed afresh.
    const QString otherSpelling = m_dir.path() + u"/./memo.pdf"_s;
    // This is the true hash of "FIRST", and the value that the later lookups under the first
    // spelling must reach once their memo entry no longer fits.
    const QString second = paperIdForFile(otherSpelling);
    QVERIFY(second != first);

    // Another modification time: hashed again.
    QVERIFY(setModified(path, stamp.addSecs(10)));
    QCOMPARE(paperIdForFile(path), second);

    // Touched without changing the content: hashed again, same id.
    QVERIFY(setModified(path, stamp.addSecs(20)));
    QCOMPARE(paperIdForFile(path), second);

    // Another size with the time put back: hashed again.
    QVERIFY(writeFile(path, "FIRST!"));
    QVERIFY(setModified(path, modifiedOf(path).addSecs(-1)));
    const QString third = paperIdForFile(path);
    QVERIFY(third != second);
    QVERIFY(third != first);
}

void TestPaperId::concurrentCallsAgree()
{
    const QString path = m_dir.filePath(u"shared.pdf"_s);
    QVERIFY(writeFile(path, pattern(MiB)));
    // Sixteen lookups of one path that has not been hashed before, so that several threads can
    // meet at the same empty memo entry.
    QList<QString> paths(16, path);
    // Blocks until all results are in, so the lambda and the list safely outlast the worker
    // threads.
    const QList<QString> ids = QtConcurrent::blockingMapped(paths, [](const QString &p) { return paperIdForFile(p); });
    QCOMPARE(ids.size(), 16);
    for (const QString &id : ids)
        QCOMPARE(id, ids.first());
    QVERIFY(isValidPaperId(ids.first()));
}

void TestPaperId::validation_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    // A real digest, which the rows below spoil in one way at a time.
    const QString good = u"5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9"_s;
    QTest::newRow("64 lower-case hex") << good << true;
    QTest::newRow("upper case") << good.toUpper() << false;
    QTest::newRow("63 digits") << good.left(63) << false;
    QTest::newRow("65 digits") << good + u'0' << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("not hex") << QString(64, u'g') << false;
    QTest::newRow("one letter past f at the end") << good.left(63) + u'g' << false;
    // Six characters of path and 58 of digest make 64, so the length is right and only the check
    // of the characters can refuse it.
    QTest::newRow("path") << (u"../../"_s + good.left(58)) << false;
    // U+FF10 is a digit to Unicode, so a test with QChar::isDigit() would let it through; only
    // ASCII digits may pass.
    QTest::newRow("full-width digits") << QString(64, QChar(0xFF10)) << false;
}

void TestPaperId::validation()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(isValidPaperId(id), valid);
}

// A changed copy given to its paper is that paper, whichever file holds its
// content, while its content keeps its own id; what the next run knows of
// it is what its file says.
void TestPaperId::aChangedCopyGivenToItsPaper()
{
    // The test location survives from one run to the next, so an earlier run's file could already
    // hold these contents.
    QFile::remove(contentsFile());
    const QString paper = m_dir.filePath(u"given-paper.pdf"_s);
    const QString changed = m_dir.filePath(u"given-changed.pdf"_s);
    const QString copy = m_dir.filePath(u"given-copy.pdf"_s);
    QVERIFY(writeFile(paper, pattern(4000)));
    // The note makes 4008 bytes of the 4000. The changed file and the copy are equal to each other
    // but not to the paper.
    QVERIFY(writeFile(changed, pattern(4000) + "% a note"));
    QVERIFY(writeFile(copy, pattern(4000) + "% a note"));
    const QString paperId = paperIdForFile(paper);
    const QString content = contentIdForFile(changed);
    // Until a content is given to a paper, its paper id is simply its content id.
    QCOMPARE(paperIdForFile(changed), content);

    QVERIFY(takeContentAsPaper(content, paperId));
    QCOMPARE(paperIdForFile(changed), paperId);
    QCOMPARE(paperIdForFile(copy), paperId);
    QCOMPARE(contentIdForFile(changed), content);
    // Changed again, and given to the changed copy's paper: the same paper.
    QVERIFY(writeFile(changed, pattern(4000) + "% two notes"));
    // The copy's id already resolves to the paper, so the new content is tied to the paper itself
    // and not to the content in between.
    QVERIFY(takeContentAsPaper(contentIdForFile(changed), paperIdForFile(copy)));
    QCOMPARE(paperIdForFile(changed), paperId);

    // Without its file nothing is known; a file a run wrote is read.
    QVERIFY(QFile::remove(contentsFile()));
    // The answer follows the file of contents on disk, so removing it undoes the gift even within
    // the same run.
    QCOMPARE(paperIdForFile(copy), content);
    QVERIFY(writeContents({ { content, paperId } }));
    QCOMPARE(paperIdForFile(copy), paperId);
    // The paper has no entry of its own in the file and keeps the id of its content.
    QCOMPARE(paperIdForFile(paper), paperId);
}

// A file of contents that is there but cannot be read is left as it is:
// what is given meanwhile holds for the run and joins it once it is read.
void TestPaperId::contentsNotReadAreNotWrittenOver()
{
    // Made-up ids of 64 hex letters; no files are needed because this test works on the ids
    // directly.
    const QString earlier = QString(64, u'a');
    const QString earlierPaper = QString(64, u'b');
    const QString now = QString(64, u'c');
    const QString nowPaper = QString(64, u'd');
    QVERIFY(writeContents({ { earlier, earlierPaper } }));
    const QByteArray kept = readAll(contentsFile());
    {
        // The block limits how long the file stays unreadable; after it the file must be readable
        // again for the comparison.
        UnreadableFile unreadable(contentsFile(), UnreadableFile::Cause::NoPermission);
        if (!unreadable.isActive())
            QSKIP("The file's permission cannot be taken away here.");
        QString why;
        // The call reports failure and a reason because nothing could be stored, yet the next
        // lookup must already know the pairing.
        QVERIFY(!takeContentAsPaper(now, nowPaper, &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(paperOfContent(now), nowPaper);
    }
    // Compared byte for byte: writing just the new pairing would have lost the earlier one.
    QCOMPARE(readAll(contentsFile()), kept);

    const QString later = QString(64, u'e');
    // The next gift that can read the file writes all three pairings: the one from disk, the one
    // held in memory and its own.
    QVERIFY(takeContentAsPaper(later, nowPaper));
    const QJsonObject given = QJsonDocument::fromJson(readAll(contentsFile())).object().value(u"contents"_s).toObject();
    QCOMPARE(given, (QJsonObject { { earlier, earlierPaper }, { now, nowPaper }, { later, nowPaper } }));
    QCOMPARE(paperOfContent(earlier), earlierPaper);
}

// These tests need no GUI, so a plain core application is enough. The moc include below is needed
// because the class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPaperId)
#include "tst_paperid.moc"
