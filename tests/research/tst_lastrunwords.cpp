/*
 * Runs LastRunWords against its real file, one object standing for one run of the program: a word
 * set in one scope must be read back by an object made in the next. The state the tests share is
 * the file at filePath(), which init() and cleanup() remove around every test.
 */
#include "research/lastrunwords.h"

#include "messagecapture.h"
#include "unreadablefile.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Gives an empty array when the file cannot be opened, so a caller has to check for that before
// comparing: two failed reads would compare as equal.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLastRunWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QFile::remove(LastRunWords::filePath()); }
    void cleanup() { QFile::remove(LastRunWords::filePath()); }

    // What one run of the program kept is read by the next; taking one
    // word away leaves the others.
    void keptForTheNextRun()
    {
        {
            LastRunWords words;
            QVERIFY(words.set(u"ann|p1|map"_s, { u"The model is overloaded."_s, true }));
            QVERIFY(words.set(u"ann|p1|coverage"_s, { u"1 paper left out."_s, false }));
            // set() reports a change, not success: the same text and flag again give false.
            QVERIFY(!words.set(u"ann|p1|map"_s, { u"The model is overloaded."_s, true }));
        }
        {
            LastRunWords words;
            QCOMPARE(words.word(u"ann|p1|map"_s).text, u"The model is overloaded."_s);
            QVERIFY(words.word(u"ann|p1|map"_s).failed);
            QVERIFY(!words.word(u"ann|p1|coverage"_s).failed);
            QVERIFY(words.word(u"bob|p1|map"_s).text.isEmpty());
            // An empty word takes the key away; the second time nothing is left to remove, so the
            // result is false.
            QVERIFY(words.set(u"ann|p1|map"_s, {}));
            QVERIFY(!words.set(u"ann|p1|map"_s, {}));
        }
        const LastRunWords words;
        QVERIFY(words.word(u"ann|p1|map"_s).text.isEmpty());
        QCOMPARE(words.word(u"ann|p1|coverage"_s).text, u"1 paper left out."_s);
    }

    // A file that is there but cannot be read is not written over: the word
    // is said in this run, and the file keeps what it held.
    void unreadableFileStays()
    {
        {
            LastRunWords words;
            QVERIFY(words.set(u"ann|p1|map"_s, { u"Kept before."_s, true }));
        }
        const QString path = LastRunWords::filePath();
        const QByteArray before = contents(path);
        QVERIFY(!before.isEmpty());
        {
            // This object must go out of scope before contents() is called again below, which
            // needs a readable file.
            const UnreadableFile unreadable(path, UnreadableFile::Cause::NoPermission);
            QVERIFY(unreadable.isActive());
            MessageCapture log;
            LastRunWords words;
            QVERIFY(words.set(u"ann|p1|coverage"_s, { u"New."_s, true }));
            QCOMPARE(words.word(u"ann|p1|coverage"_s).text, u"New."_s);
            QVERIFY(!log.texts(QtWarningMsg, u"LastRunWords: not kept"_s).isEmpty());
        }
        QCOMPARE(contents(path), before);
        const LastRunWords words;
        QCOMPARE(words.word(u"ann|p1|map"_s).text, u"Kept before."_s);
    }
};

QTEST_GUILESS_MAIN(TestLastRunWords)
#include "tst_lastrunwords.moc"
