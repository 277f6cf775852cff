#include "app/layoutsettings.h"
#include "core/deferredsettings.h"
#include "core/jsonsettingsformat.h"
#include "core/layoutpresets.h"
#include "core/settings.h"
#include "core/settingsfilewrites.h"
#include "filepermissionsbindroot.h"
#include "otheruser.h"
#include "settingstestcase.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString folder()
{
    return QFileInfo(settingsFilePath()).absolutePath();
}

QJsonObject fileObject()
{
    return QJsonDocument::fromJson(TestSupport::bytesIn(settingsFilePath())).object();
}

constexpr QFileDevice::Permissions FolderOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions FolderReadOnly = FolderOpen & ~QFileDevice::Permissions(QFileDevice::WriteOwner);
constexpr QFileDevice::Permissions FileOpen
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions FileReadOnly
    = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions FileOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions FolderOwnerOnly
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

const QByteArray stored
    = "{\n    \"custom\": {\n        \"kept\": \"yes\"\n    },\n    \"fonts\": {\n        \"chat\": "
      "15\n    }\n}\n";

// A dotfiles folder beside the settings folder, where a link may lead.
QString dotfiles()
{
    return QFileInfo(folder()).absolutePath() + "/dotfiles"_L1;
}

// How the settings file is kept: in place, or as a link to a file in the
// dotfiles folder; whose the file (or the link's target) and its folder are,
// and their modes.
struct Keeping
{
    bool link = false;
    bool fileOfOther = false;
    QFileDevice::Permissions fileMode = FileOpen;
    bool folderOfOther = false;
    QFileDevice::Permissions folderMode = FolderOpen;
};

// A change the reader makes, through one of the program's writers of the
// settings file; each call changes something anew.
using Change = std::function<void(Settings &)>;

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Keeping)

namespace {

// A reason of a case's table with its %1, %2, ... filled in, each wherever
// it stands; a reason names only some of them.
QString filled(QString reason, const QStringList &values)
{
    for (qsizetype at = values.size(); at > 0; --at)
        reason.replace(u'%' + QString::number(at), values.at(at - 1));
    return reason;
}

} // namespace

// Whether the settings reach their file, as every writer of the file and the
// window's notice see it: a write that fails is said with the file, why and
// what to do, and unsaid once a write gets through; a file that alone is in
// the way (another user's, in the reader's folder) is replaced so that the
// settings are saved.
class TestSettingsFileWrites : public SettingsTestCase
{
    Q_OBJECT

    void restoreFolder()
    {
        for (const QString &path : { folder(), dotfiles() }) {
            OtherUser::takeBack(path);
            QFile::setPermissions(path, FolderOpen);
        }
        OtherUser::takeBack(settingsFilePath());
        QFile::setPermissions(settingsFilePath(), FileOpen);
        QDir(dotfiles()).removeRecursively();
        QDir(dotfiles() + ".unmounted"_L1).removeRecursively();
        // The settings file in place again, not a link.
        if (QFileInfo(settingsFilePath()).isSymLink())
            QFile::remove(settingsFilePath());
        JsonSettings::unreadFileName().clear();
        SettingsFileWrites::instance().recordRead(SettingsFileWrites::Read::Whole, QString(), QString());
    }

    // Lays the settings file out as keeping says, holding stored; answers
    // the file that holds the bytes (the link's target for a link).
    static QString keep(const Keeping &keeping)
    {
        const QString holder = keeping.link ? dotfiles() : folder();
        if (!QDir().mkpath(holder))
            return {};
        const QString file = keeping.link ? holder + "/Vellora.json"_L1 : settingsFilePath();
        QFile::remove(settingsFilePath());
        QFile handle(file);
        if (!handle.open(QIODevice::WriteOnly) || handle.write(stored) != stored.size())
            return {};
        handle.close();
        if (keeping.link && !QFile::link(file, settingsFilePath()))
            return {};
        if (!QFile::setPermissions(file, keeping.fileMode) || (keeping.fileOfOther && !OtherUser::give(file))
            || !QFile::setPermissions(holder, keeping.folderMode)
            || (keeping.folderOfOther && !OtherUser::give(holder)))
            return {};
        return file;
    }

private Q_SLOTS:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("files cannot be given to another user here (the tests need root)");
        restoreFolder();
        resetSettings();
        QVERIFY(QDir().mkpath(folder()));
        // What an earlier case left failing is written now.
        QSettings store;
        SettingsFileWrites::sync(store);
        QVERIFY(!SettingsFileWrites::instance().isFailing());
    }

    void cleanup() { restoreFolder(); }

    void failedWriteDuringTheRunIsSaid_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("a font size") << Change(
            [](Settings &settings) { settings.setChatFontSize(settings.chatFontSize() == 20 ? 21 : 20); });
        QTest::newRow("a pane shown") << Change([](Settings &) {
            LayoutSettings layout;
            layout.setPaneVisible(u"toc"_s, !layout.paneVisible(u"toc"_s, true));
        });
        QTest::newRow("the open tabs") << Change([](Settings &) {
            DeferredSettings deferred;
            deferred.setValue(u"tabs/current"_s, deferred.value(u"tabs/current"_s, 0).toInt() + 1);
        });
        // Written a moment after the reader scrolls, while the window is open.
        QTest::newRow("a reading position") << Change([](Settings &) {
            LayoutSettings layout;
            layout.setReadingPosition(u"paper"_s, layout.readingPosition(u"paper"_s) + 10);
            QTRY_VERIFY(SettingsFileWrites::instance().isFailing());
        });
        QTest::newRow("a saved layout") << Change([](Settings &) {
            LayoutPresets presets;
            presets.save(u"Layout %1"_s.arg(presets.names().size()), { { u"panes"_s, QVariantMap() } });
        });
    }

    void failedWriteDuringTheRunIsSaid()
    {
        QFETCH(Change, change);
        Settings settings;
        settings.setChatFontSize(17);
        QCOMPARE(fileObject().value("fonts"_L1).toObject().value("chat"_L1).toInt(), 17);
        QVERIFY(settings.fileNotice().isEmpty());
        QSignalSpy told(&settings, &Settings::fileNoticeChanged);
        {
            const FilePermissionsBindRoot bound;
            QVERIFY(bound.isActive());
            QVERIFY(QFile::setPermissions(folder(), FolderReadOnly));
            change(settings);
            QVERIFY(SettingsFileWrites::instance().isFailing());
            QCOMPARE(told.size(), 1);
            QCOMPARE(settings.fileNotice(),
                u"Changes to the settings are not being saved: %1 cannot be written. Its folder %2 is read-only "
                "and takes no new file: make it writable with chmod u+w \"%2\"."_s.arg(settingsFilePath(), folder()));
            // Said once, not again at each write that fails.
            settings.setToolBudget(settings.toolBudget() + 1);
            QCOMPARE(told.size(), 1);
            const QJsonObject before = fileObject();
            QVERIFY(QFile::setPermissions(folder(), FolderOpen));
            settings.setChatFontSize(19);
            QCOMPARE(told.size(), 2);
            QVERIFY(settings.fileNotice().isEmpty());
            // What the failed writes left waiting is in the file too.
            QVERIFY(fileObject() != before);
            QCOMPARE(fileObject().value("chat"_L1).toObject().value("toolBudget"_L1).toInt(), settings.toolBudget());
            QCOMPARE(fileObject().value("fonts"_L1).toObject().value("chat"_L1).toInt(), 19);
        }
    }

    // A settings file that another user owns (left by a run with sudo) in
    // the reader's own folder: a copy the reader owns takes its place at the
    // first write, and keeps what the file held.
    void fileOfAnotherUserIsReplacedAndWritten()
    {
        {
            QSettings store;
            store.setValue(u"custom/kept"_s, u"yes"_s);
            store.sync();
        }
        QVERIFY(OtherUser::give(settingsFilePath()));
        const FilePermissionsBindRoot bound;
        QVERIFY(bound.isActive());
        QVERIFY(!QFile(settingsFilePath()).open(QIODevice::ReadWrite));
        Settings settings;
        QSignalSpy told(&settings, &Settings::fileNoticeChanged);
        settings.setChatFontSize(23);
        QVERIFY(!SettingsFileWrites::instance().isFailing());
        QVERIFY(settings.fileNotice().isEmpty());
        QCOMPARE(told.size(), 0);
        QCOMPARE(QFileInfo(settingsFilePath()).ownerId(), ::geteuid());
        QCOMPARE(fileObject().value("fonts"_L1).toObject().value("chat"_L1).toInt(), 23);
        QCOMPARE(fileObject().value("custom"_L1).toObject().value("kept"_L1).toString(), u"yes"_s);
    }

    // At start, before any change: a file that alone is in the way is
    // replaced; one whose folder refuses new files is said at once, in the
    // window and with the launch log's line.
    void startFindsWhatWritesWouldMeet_data()
    {
        QTest::addColumn<bool>("fileOfOther");
        QTest::addColumn<bool>("folderOfOther");
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another user's file") << true << false << false << true << QString();
        QTest::newRow("another user's folder and file")
            << true << true << false << false << u"Its folder %1 belongs to the user %2"_s;
        QTest::newRow("a read-only folder") << false << false << true << false << u"Its folder %1 is read-only"_s;
    }

    void startFindsWhatWritesWouldMeet()
    {
        QFETCH(bool, fileOfOther);
        QFETCH(bool, folderOfOther);
        QFETCH(bool, folderReadOnly);
        QFETCH(bool, replaced);
        QFETCH(QString, reason);
        {
            QSettings store;
            store.setValue(u"custom/kept"_s, u"yes"_s);
            store.sync();
        }
        QVERIFY(!fileOfOther || OtherUser::give(settingsFilePath()));
        QVERIFY(!folderOfOther || OtherUser::give(folder()));
        QVERIFY(!folderReadOnly || QFile::setPermissions(folder(), FolderReadOnly));
        const FilePermissionsBindRoot bound;
        QVERIFY(bound.isActive());

        const SettingsFileCheck check = checkSettingsFile();
        QCOMPARE(check.status, QSettings::NoError);
        QCOMPARE(check.replaced, replaced);
        QCOMPARE(check.readOnly, !replaced);
        QCOMPARE(SettingsFileWrites::instance().isFailing(), !replaced);
        QCOMPARE(QFileInfo(settingsFilePath()).ownerId() == ::geteuid(), !fileOfOther || replaced);
        QCOMPARE(fileObject().value("custom"_L1).toObject().value("kept"_L1).toString(), u"yes"_s);
        Settings settings;
        if (replaced) {
            QVERIFY(settings.fileNotice().isEmpty());
            QVERIFY(check.warningLines().constFirst().contains(u"a copy of it that this user owns took its place"_s));
            return;
        }
        QCOMPARE(check.warningLines(),
            QStringList {
                u"  The settings file cannot be written; changes made in this session will not be saved."_s });
        const QString said = settings.fileNotice();
        QVERIFY2(said.startsWith(
                     u"Changes to the settings are not being saved: %1 cannot be written. "_s.arg(settingsFilePath())
                     + reason.arg(folder(), OtherUser::name(folder()))),
            qPrintable(said));
    }

    // A settings file kept as a link (dotfiles, home-manager, a Nix store),
    // or made read-only by the reader, stays as she keeps it, at start and
    // at every change: where it takes no write, the window says which file
    // and which folder refuse (for a link, those it leads to), and what to do.
    void linkAndReadOnlyFileStayAsKept_data()
    {
        QTest::addColumn<Keeping>("keeping");
        // The reason after the notice's first sentence: %1 the file that
        // holds the settings, %2 its folder, %3 the link, %4 their owner.
        QTest::addColumn<QString>("reason");

        QTest::newRow("her own read-only file")
            << Keeping { .fileMode = FileReadOnly } << u"It is read-only: make it writable with chmod u+w \"%1\"."_s;
        QTest::newRow("a link into another user's read-only folder")
            << Keeping { .link = true, .fileOfOther = true, .fileMode = FileReadOnly, .folderOfOther = true }
            << u"It is a link to %1, whose folder %2 belongs to the user %4 and takes no new file from you"_s;
        QTest::newRow("a link to another user's file")
            << Keeping { .link = true, .fileOfOther = true }
            << u"It is a link to %1, which belongs to the user %4 and which your user may not change"_s;
        QTest::newRow("a link to her read-only file")
            << Keeping { .link = true, .fileMode = FileReadOnly }
            << u"It is a link to %1, which is read-only: make it writable with chmod u+w \"%1\", or replace the "
               "link with a writable copy: cp --remove-destination \"%1\" \"%3\"; chmod u+w \"%3\"."_s;
        QTest::newRow("a link into her read-only folder")
            << Keeping { .link = true, .folderMode = FolderReadOnly }
            << u"It is a link to %1, whose folder %2 is read-only and takes no new file: make that folder writable "
               "with chmod u+w \"%2\""_s;
        QTest::newRow("a writable dotfiles link") << Keeping { .link = true } << QString();
    }

    void linkAndReadOnlyFileStayAsKept()
    {
        QFETCH(Keeping, keeping);
        QFETCH(QString, reason);
        const QString file = keep(keeping);
        QVERIFY(!file.isEmpty());
        const bool refused = !reason.isEmpty();
        const FilePermissionsBindRoot bound(FilePermissionsBindRoot::Checks::AccessToo);
        QVERIFY(bound.isActive());

        const SettingsFileCheck check = checkSettingsFile();
        QCOMPARE(check.status, QSettings::NoError);
        QVERIFY(!check.replaced);
        QCOMPARE(check.readOnly, refused);
        Settings settings;
        QCOMPARE(settings.chatFontSize(), 15);
        settings.setChatFontSize(23);

        QCOMPARE(QFileInfo(settingsFilePath()).isSymLink(), keeping.link);
        QCOMPARE(QFileInfo(file).permissions() & FileOpen, keeping.fileMode);
        QCOMPARE(QFileInfo(file).ownerId() == ::geteuid(), !keeping.fileOfOther);
        if (!refused) {
            QVERIFY(settings.fileNotice().isEmpty());
            QCOMPARE(QJsonDocument::fromJson(TestSupport::bytesIn(file))["fonts"_L1]["chat"_L1].toInt(), 23);
            return;
        }
        QCOMPARE(TestSupport::bytesIn(file), stored);
        const QString said = settings.fileNotice();
        const QString expected
            = u"Changes to the settings are not being saved: %1 cannot be written. "_s.arg(settingsFilePath())
            + filled(reason, { file, QFileInfo(file).absolutePath(), settingsFilePath(), OtherUser::name(file) });
        QVERIFY2(said.startsWith(expected), qPrintable(said + "\n"_L1 + expected));
    }

    // A settings file she may not read (root's after a run with sudo under
    // umask 077, or her own made unreadable), or may not even see (its
    // folder may not be entered, or it is a link into a drive not mounted
    // yet): the run starts from defaults and says so, and leaves the file as
    // it is, even once it can be read again during the run and at the quit,
    // so that the next start reads her settings.
    void unreadableFileIsLeftAndSaid_data()
    {
        QTest::addColumn<Keeping>("keeping");
        // The link leads into a drive not mounted until the run has started.
        QTest::addColumn<bool>("unmounted");
        // %1 the owner of the file that holds the settings, %2 this user,
        // %3 the settings file, %4 its folder, %5 the folder's owner, %6 the
        // file that holds the settings (a link's target).
        QTest::addColumn<QString>("reason");
        QTest::newRow("another user's file")
            << Keeping { .fileOfOther = true, .fileMode = FileOwnerOnly } << false
            << u"It belongs to the user %1 (perhaps since a run with sudo), and your user may not read it: give it "
               "back to your user with sudo chown %2 \"%3\"."_s;
        QTest::newRow("her own unreadable file")
            << Keeping { .fileMode = QFileDevice::WriteOwner } << false
            << u"Your user may not read it: make it readable with chmod u+rw \"%3\"."_s;
        QTest::newRow("a folder only another user may enter")
            << Keeping { .folderOfOther = true, .folderMode = FolderOwnerOnly } << false
            << u"The folder %4 belongs to the user %5 (perhaps since a run with sudo), and your user may not enter "
               "it: give it back to your user with sudo chown -R %2 \"%4\"."_s;
        QTest::newRow("her own folder that may not be entered")
            << Keeping { .folderMode = FolderOwnerOnly & ~QFileDevice::Permissions(QFileDevice::ExeOwner) } << false
            << u"Your user may not enter the folder %4: open it to your user with chmod u+rwx \"%4\"."_s;
        QTest::newRow("a link into a drive not mounted yet")
            << Keeping { .link = true } << true
            << u"%3 is a link to %6, which cannot be found (is it on a drive that is not mounted yet?): mount that "
               "drive, or mend the link."_s;
    }

    void unreadableFileIsLeftAndSaid()
    {
        QFETCH(Keeping, keeping);
        QFETCH(bool, unmounted);
        QFETCH(QString, reason);
        // Taken before the file is laid out: settingsFilePath() reads the file
        // into the view that every QSettings of the process shares.
        const QString path = settingsFilePath();
        const QString configFolder = folder();
        const QString drive = dotfiles();
        const QString file = keep(keeping);
        QVERIFY(!file.isEmpty());
        QVERIFY(!unmounted || QDir().rename(drive, drive + ".unmounted"_L1));
        // Her configuration folder: its owner is the one told to take the file back.
        const QStringList values { OtherUser::name(file), OtherUser::name(QFileInfo(configFolder).absolutePath()), path,
            configFolder, OtherUser::name(configFolder), file };
        {
            const FilePermissionsBindRoot bound(FilePermissionsBindRoot::Checks::AccessToo);
            QVERIFY(bound.isActive());

            const SettingsFileCheck check = checkSettingsFile();
            QCOMPARE(check.status, QSettings::AccessError);
            QCOMPARE(check.keptAs, path);
            Settings settings;
            QCOMPARE(settings.chatFontSize(), 14);
            const QString said = settings.fileNotice();
            QCOMPARE(said,
                u"Your settings could not be read, so Vellora started from its defaults: %1 cannot be opened, and is "
                "left as it is. %2 Then start Vellora again to have your settings back; until then, changes to the "
                "settings are not saved."_s.arg(path, filled(reason, values)));
            settings.setChatFontSize(20);
            // Made readable, or seen, during the run: still not written over.
            QVERIFY(!unmounted || QDir().rename(drive + ".unmounted"_L1, drive));
            QVERIFY(OtherUser::takeBack(configFolder));
            QVERIFY(QFile::setPermissions(configFolder, FolderOpen));
            QVERIFY(OtherUser::takeBack(file));
            QVERIFY(QFile::setPermissions(file, FileOpen));
            settings.setChatFontSize(21);
            LayoutSettings().setPaneVisible(u"toc"_s, false);

            QCOMPARE(TestSupport::bytesIn(file), stored);
            QCOMPARE(settings.fileNotice(), said);
        } // the quit
        QCOMPARE(TestSupport::bytesIn(file), stored);
        QCOMPARE(
            QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { u"Vellora.json"_s });
    }
};

QTEST_GUILESS_MAIN(TestSettingsFileWrites)
#include "tst_settingsfilewrites.moc"
