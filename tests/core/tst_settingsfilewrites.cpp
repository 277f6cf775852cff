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

// A change the reader makes, through one of the program's writers of the
// settings file; each call changes something anew.
using Change = std::function<void(Settings &)>;

} // namespace

Q_DECLARE_METATYPE(Change)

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
        OtherUser::takeBack(folder());
        OtherUser::takeBack(settingsFilePath());
        QFile::setPermissions(folder(), FolderOpen);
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
};

QTEST_GUILESS_MAIN(TestSettingsFileWrites)
#include "tst_settingsfilewrites.moc"
