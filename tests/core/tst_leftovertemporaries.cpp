#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "settingstestcase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString PaperA = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

bool lay(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("mine") == 4;
}

} // namespace

// A write cut short by a kill leaves the file's temporary beside it, named
// as Qt names it: the file's name, a dot and six random letters. The start
// removes those, in the cache folders and beside the settings file, and
// nothing that a person named by hand.
class TestLeftoverTemporaries : public SettingsTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetSettings(); }

    void onlyTheProgramsTemporariesGo_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");

        const QString settings = u"settings"_s;
        const QString cache = u"cache"_s;
        const QString paper = PaperA + u".json"_s;
        // As Qt 6.4 names them (seen in a trace of its writes).
        QTest::newRow("the settings file's temporary") << settings << u"Vellora.json.XPhykg"_s << true;
        QTest::newRow("another temporary of it") << settings << u"Vellora.json.qWxErT"_s << true;
        QTest::newRow("a cache file's temporary") << cache << paper + u".sKVYjw"_s << true;
        QTest::newRow("a held work side file's temporary") << cache << paper + u".held-2.KpLmNo"_s << true;
        // Named by hand.
        QTest::newRow("settings .backup") << settings << u"Vellora.json.backup"_s << false;
        QTest::newRow("settings .before") << settings << u"Vellora.json.before"_s << false;
        QTest::newRow("settings .BACKUP") << settings << u"Vellora.json.BACKUP"_s << false;
        QTest::newRow("settings .Backup") << settings << u"Vellora.json.Backup"_s << false;
        QTest::newRow("settings .myCopy") << settings << u"Vellora.json.myCopy"_s << false;
        QTest::newRow("settings .OldOne") << settings << u"Vellora.json.OldOne"_s << false;
        QTest::newRow("cache .backup") << cache << paper + u".backup"_s << false;
        QTest::newRow("cache .before") << cache << paper + u".before"_s << false;
        QTest::newRow("cache .Backup") << cache << paper + u".Backup"_s << false;
        // Not the program's files.
        QTest::newRow("another file's in the settings folder") << settings << u"Other.json.XPhykg"_s << false;
        QTest::newRow("a digit in the letters") << settings << u"Vellora.json.XP1ykg"_s << false;
        QTest::newRow("seven letters") << settings << u"Vellora.json.XPhykgA"_s << false;
        QTest::newRow("the settings file's lock") << settings << u"Vellora.json.lock"_s << false;
        QTest::newRow("a file not named by paper id") << cache << u"notes.json.sKVYjw"_s << false;
    }

    void onlyTheProgramsTemporariesGo()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, removed);
        const QDir where = folder == QLatin1String("settings")
            ? QFileInfo(settingsFilePath()).dir()
            : QDir(AtomicJsonFile::cacheDirectory("translations"_L1));
        QVERIFY(where.mkpath(u"."_s));
        const QString path = where.filePath(name);
        QVERIFY(lay(path));

        const QStringList gone = AtomicJsonFile::removeLeftoverTemporaries();
        QCOMPARE(gone, removed ? QStringList { path } : QStringList());
        QCOMPARE(QFile::exists(path), !removed);
        QFile::remove(path);
    }

    // The settings file is a link (as dotfiles keep it): the file it leads
    // to is the one replaced, and its temporary lies beside it.
    void besideTheFileALinkLeadsTo()
    {
        const QFileInfo settings(settingsFilePath());
        QVERIFY(settings.dir().mkpath(u"."_s));
        const QString store = QFileInfo(settings.absolutePath()).absolutePath() + u"/dotfiles"_s;
        QVERIFY(QDir().mkpath(store));
        QVERIFY(lay(store + u"/Vellora.json"_s));
        QVERIFY(QFile::link(store + u"/Vellora.json"_s, settings.filePath()));
        const QStringList leftovers { store + u"/Vellora.json.XPhykg"_s, settings.filePath() + u".qWxErT"_s };
        const QString hers = store + u"/Vellora.json.backup"_s;
        for (const QString &path : leftovers + QStringList { hers })
            QVERIFY(lay(path));

        QStringList gone = AtomicJsonFile::removeLeftoverTemporaries();
        gone.sort();
        QStringList expected = leftovers;
        expected.sort();
        QCOMPARE(gone, expected);
        QVERIFY(QFile::exists(hers));
        QVERIFY(QFile::exists(store + u"/Vellora.json"_s));
        QFile::remove(settings.filePath());
        QDir(store).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestLeftoverTemporaries)
#include "tst_leftovertemporaries.moc"
