#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "settingstestcase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString PaperA = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

// When this run began, as the sweep is told; a file is written before it or since.
const QDateTime RunStarted = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
const QDateTime Before = RunStarted.addSecs(-3600);
const QDateTime Since = RunStarted.addSecs(60);

const QByteArray WholeSettings = "{\n    \"llm\": {\n        \"model\": \"her-model\"\n    }\n}\n";
const QByteArray CutShort = WholeSettings.left(20);

bool lay(const QString &path, const QByteArray &bytes = "mine", const QDateTime &written = Before)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(written, QFileDevice::FileModificationTime);
}

} // namespace

// A write cut short by a kill leaves the file's temporary beside it. The
// version before this one named them as Qt does: the file's name, a dot and
// six random letters. The start removes those, in the cache folders and
// beside the settings file, and
// nothing that a person named by hand. Beside the settings file, where she
// keeps copies of her own, only the beginning of a settings file as the
// program writes it goes: a copy that holds whole settings, or text that is
// no strict JSON, stays whatever its name, and so does a file written since
// the run began.
class TestLeftoverTemporaries : public SettingsTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetSettings(); }

    void onlyTheProgramsTemporariesGo_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QDateTime>("written");
        QTest::addColumn<bool>("removed");

        const QString settings = u"settings"_s;
        const QString cache = u"cache"_s;
        const QString paper = PaperA + u".json"_s;
        // As Qt 6.4 names them (seen in a trace of its writes).
        QTest::newRow("the settings file's temporary, cut short")
            << settings << u"Vellora.json.XPhykg"_s << CutShort << Before << true;
        QTest::newRow("another temporary of it, empty")
            << settings << u"Vellora.json.qWxErT"_s << QByteArray() << Before << true;
        QTest::newRow("a temporary written since the run began")
            << settings << u"Vellora.json.XPhykg"_s << CutShort << Since << false;
        // Cut by a kill after the write, before the rename: no different from a copy of hers.
        QTest::newRow("a temporary that holds whole settings")
            << settings << u"Vellora.json.XPhykg"_s << WholeSettings << Before << false;
        QTest::newRow("a cache file's temporary")
            << cache << paper + u".sKVYjw"_s << QByteArray("mine") << Before << true;
        QTest::newRow("a held work side file's temporary")
            << cache << paper + u".held-2.KpLmNo"_s << QByteArray("mine") << Before << true;
        // Her copies of her settings, whatever their names.
        for (const QString &suffix : { u"fromPC"_s, u"mainPC"_s, u"LastOK"_s, u"workOK"_s, u"oldBAK"_s, u"backUP"_s,
                 u"GoodQT"_s, u"backup"_s, u"BACKUP"_s, u"myCopy"_s, u"OldOne"_s, u"ForMac"_s }) {
            QTest::addRow("settings .%s", qPrintable(suffix))
                << settings << u"Vellora.json."_s + suffix << WholeSettings << Before << false;
        }
        // Hers too, though no strict JSON: kept with a word of her own, or a
        // trailing comma, as her editor lets her.
        const QByteArray commented
            = "{\n    // from the office PC\n    \"llm\": {\n        \"model\": \"m\"\n    }\n}\n";
        const QByteArray trailingComma = "{\n    \"llm\": {\n        \"model\": \"m\",\n    },\n}\n";
        QTest::newRow("settings .fromPC, with a comment")
            << settings << u"Vellora.json.fromPC"_s << commented << Before << false;
        QTest::newRow("settings .oldBAK, with a trailing comma")
            << settings << u"Vellora.json.oldBAK"_s << trailingComma << Before << false;
        QTest::newRow("settings .workOK, cut in a comment")
            << settings << u"Vellora.json.workOK"_s << commented.left(20) << Before << false;
        QTest::newRow("settings .mainPC, not a settings object")
            << settings << u"Vellora.json.mainPC"_s << QByteArray("[\"llm\"") << Before << false;
        // Named by hand.
        QTest::newRow("settings .before, no settings")
            << settings << u"Vellora.json.before"_s << QByteArray("mine") << Before << false;
        QTest::newRow("settings .Backup, no settings")
            << settings << u"Vellora.json.Backup"_s << QByteArray("mine") << Before << false;
        QTest::newRow("cache .backup") << cache << paper + u".backup"_s << QByteArray("mine") << Before << false;
        QTest::newRow("cache .before") << cache << paper + u".before"_s << QByteArray("mine") << Before << false;
        QTest::newRow("cache .Backup") << cache << paper + u".Backup"_s << QByteArray("mine") << Before << false;
        // Not the program's files.
        QTest::newRow("another file's in the settings folder")
            << settings << u"Other.json.XPhykg"_s << CutShort << Before << false;
        QTest::newRow("a digit in the letters") << settings << u"Vellora.json.XP1ykg"_s << CutShort << Before << false;
        QTest::newRow("seven letters") << settings << u"Vellora.json.XPhykgA"_s << CutShort << Before << false;
        QTest::newRow("the settings file's lock") << settings << u"Vellora.json.lock"_s << CutShort << Before << false;
        QTest::newRow("a file not named by paper id")
            << cache << u"notes.json.sKVYjw"_s << QByteArray("mine") << Before << false;
    }

    void onlyTheProgramsTemporariesGo()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QDateTime, written);
        QFETCH(bool, removed);
        const QDir where = folder == QLatin1String("settings")
            ? QFileInfo(settingsFilePath()).dir()
            : QDir(AtomicJsonFile::cacheDirectory("translations"_L1));
        QVERIFY(where.mkpath(u"."_s));
        const QString path = where.filePath(name);
        QVERIFY(lay(path, bytes, written));

        const QStringList gone = AtomicJsonFile::removeLeftoverTemporaries(RunStarted);
        QCOMPARE(gone, removed ? QStringList { path } : QStringList());
        QCOMPARE(QFile::exists(path), !removed);
        QFile::remove(path);
    }

    // The program's own temporaries bear its mark, whatever their letters: a
    // kill leaves them anywhere in its data folder (beside a cache, the
    // pending-task file, a downloaded PDF) and beside the settings file, and
    // the start removes them, as it does the copies its runs made for
    // themselves in the scratch folder. A file of her settings folder that
    // the program did not name stays; so does the temporary of settings
    // that the file does not hold whole, which a start with room takes in.
    void theProgramsMarkedFilesGo_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("settingsWhole");
        QTest::addColumn<QDateTime>("written");
        QTest::addColumn<bool>("removed");

        const QString paper = PaperA + u".json"_s;
        const QString blob = PaperA + u".pdf"_s;
        QTest::newRow("a cache file's") << u"cache"_s << paper + u".vellora-write-k3j9x0"_s << true << Before << true;
        QTest::newRow("a cache file's, letters like a word")
            << u"cache"_s << paper + u".vellora-write-backup"_s << true << Before << true;
        QTest::newRow("a held work side file's")
            << u"cache"_s << paper + u".held-2.vellora-write-KpLmNo"_s << true << Before << true;
        QTest::newRow("a downloaded PDF's")
            << u"blobs"_s << blob + u".vellora-write-a1b2c3"_s << true << Before << true;
        QTest::newRow("the pending-task file's")
            << u"tasks"_s << u"pending.json.vellora-write-qwerty"_s << true << Before << true;
        QTest::newRow("five letters") << u"cache"_s << paper + u".vellora-write-k3j9x"_s << true << Before << false;
        QTest::newRow("seven letters") << u"cache"_s << paper + u".vellora-write-k3j9x0z"_s << true << Before << false;
        QTest::newRow("the mark alone") << u"cache"_s << u".vellora-write-k3j9x0"_s << true << Before << false;
        QTest::newRow("the settings file's")
            << u"settings"_s << u"Vellora.json.vellora-write-q1w2e3"_s << true << Before << true;
        QTest::newRow("the settings file's, written since the run began")
            << u"settings"_s << u"Vellora.json.vellora-write-q1w2e3"_s << true << Since << false;
        QTest::newRow("the settings file's, the file spoilt")
            << u"settings"_s << u"Vellora.json.vellora-write-q1w2e3"_s << false << Before << false;
        QTest::newRow("a settings copy's")
            << u"settings"_s << u"Vellora.json.20260302-093000-000.corrupt.vellora-write-q1w2e3"_s << true << Before
            << true;
        QTest::newRow("another file's in the settings folder")
            << u"settings"_s << u"Other.json.vellora-write-q1w2e3"_s << true << Before << false;
        QTest::newRow("a copy for an upload")
            << u"scratch"_s << u"vellora-upload-Ab12Cd.pdf"_s << true << Before << true;
        QTest::newRow("a file of the scratch folder not named by the program")
            << u"scratch"_s << u"notes.pdf"_s << true << Before << false;
        // Another profile's run may be sending it.
        QTest::newRow("a copy for an upload in the system's temporary folder")
            << u"temp"_s << u"vellora-upload-Ab12Cd.pdf"_s << true << Before << false;
    }

    void theProgramsMarkedFilesGo()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, settingsWhole);
        QFETCH(QDateTime, written);
        QFETCH(bool, removed);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QMap<QString, QString> folders {
            { u"cache"_s, AtomicJsonFile::cacheDirectory("translations"_L1) },
            { u"blobs"_s, data + u"/library/blobs"_s },
            { u"tasks"_s, data + u"/tasks"_s },
            { u"settings"_s, QFileInfo(settingsFilePath()).absolutePath() },
            { u"scratch"_s, AtomicJsonFile::scratchDirectory() },
            { u"temp"_s, QDir::tempPath() },
        };
        const QDir where(folders.value(folder));
        QVERIFY(where.mkpath(u"."_s));
        QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath()));
        QVERIFY(lay(settingsFilePath(), settingsWhole ? WholeSettings : CutShort));
        const QString path = where.filePath(name);
        QVERIFY(lay(path, WholeSettings, written));

        const QStringList gone = AtomicJsonFile::removeLeftoverTemporaries(RunStarted);
        QCOMPARE(gone, removed ? QStringList { path } : QStringList());
        QCOMPARE(QFile::exists(path), !removed);
        QFile::remove(path);
        QFile::remove(settingsFilePath());
    }

    // The settings file is a link (as dotfiles keep it): the file it leads
    // to is the one replaced, and its temporary lies beside it; her copies
    // lie beside either.
    void besideTheFileALinkLeadsTo()
    {
        const QFileInfo settings(settingsFilePath());
        QVERIFY(settings.dir().mkpath(u"."_s));
        const QString store = QFileInfo(settings.absolutePath()).absolutePath() + u"/dotfiles"_s;
        QVERIFY(QDir().mkpath(store));
        QVERIFY(lay(store + u"/Vellora.json"_s, WholeSettings));
        QVERIFY(QFile::link(store + u"/Vellora.json"_s, settings.filePath()));
        const QStringList leftovers { store + u"/Vellora.json.XPhykg"_s, settings.filePath() + u".qWxErT"_s };
        for (const QString &path : leftovers)
            QVERIFY(lay(path, CutShort));
        QStringList hers;
        for (const QString &folder : { store, settings.absolutePath() }) {
            for (const char *suffix : { ".fromPC", ".mainPC", ".LastOK", ".workOK", ".oldBAK", ".backUP", ".GoodQT" })
                hers << folder + u"/Vellora.json"_s + QLatin1String(suffix);
        }
        for (const QString &path : std::as_const(hers))
            QVERIFY(lay(path, WholeSettings));

        QStringList gone = AtomicJsonFile::removeLeftoverTemporaries(RunStarted);
        gone.sort();
        QStringList expected = leftovers;
        expected.sort();
        QCOMPARE(gone, expected);
        for (const QString &path : std::as_const(hers))
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFile::exists(store + u"/Vellora.json"_s));
        for (const QString &path : std::as_const(hers))
            QFile::remove(path);
        QFile::remove(settings.filePath());
        QDir(store).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestLeftoverTemporaries)
#include "tst_leftovertemporaries.moc"
