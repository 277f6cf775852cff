#include "core/heldwork.h"
#include "core/writeobstacle.h"
#include "filepermissionsbindroot.h"
#include "otheruser.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = WriteObstacle::Kind;

QString ownUser()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString quoted(const QString &path)
{
    return u'"' + path + u'"';
}

constexpr QFileDevice::Permissions FolderOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions FolderReadOnly = FolderOpen & ~QFileDevice::Permissions(QFileDevice::WriteOwner);
constexpr QFileDevice::Permissions FileOpen
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions FileReadOnly
    = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Who owns what in a case: the folder "dir" and the file "dir/file" in it.
struct Layout
{
    bool folderOfOther = false;
    QFileDevice::Permissions folderMode = FolderOpen;
    bool fileExists = true;
    bool fileOfOther = false;
    QFileDevice::Permissions fileMode = FileOpen;
};

} // namespace

Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(WriteObstacle::Kind)
Q_DECLARE_METATYPE(HeldWork::Trouble::Kind)

// Why a file cannot be written, told from the owners and modes of the file
// and its folder, with what the reader can do about it; and the copy that
// takes the place of a file only the file of which is in the way.
class TestWriteObstacle : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // The case's folder and file, made as layout says; answers the file.
    QString make(const Layout &layout)
    {
        const QString folder = m_root.filePath(u"dir"_s);
        if (!QDir().mkpath(folder))
            return {};
        const QString file = folder + u"/file.json"_s;
        if (layout.fileExists) {
            QFile handle(file);
            if (!handle.open(QIODevice::WriteOnly) || handle.write("{}\n") != 3)
                return {};
            handle.close();
            if (!QFile::setPermissions(file, layout.fileMode) || (layout.fileOfOther && !OtherUser::give(file)))
                return {};
        }
        if (!QFile::setPermissions(folder, layout.folderMode) || (layout.folderOfOther && !OtherUser::give(folder)))
            return {};
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::isIsolated());
        QVERIFY(m_root.isValid());
        if (!OtherUser::give(m_root.path()) || !OtherUser::takeBack(m_root.path()))
            QSKIP("files cannot be given to another user here (the tests need root)");
    }

    void cleanup()
    {
        const QString folder = m_root.filePath(u"dir"_s);
        OtherUser::takeBack(folder);
        QFile::setPermissions(folder, FolderOpen);
        QDir(folder).removeRecursively();
        for (const QString &link : { u"link.json"_s, u"linked"_s })
            QFile::remove(m_root.filePath(link));
    }

    void obstacleIsToldByOwnerAndMode_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<Kind>("kind");
        // Whether the folder, rather than the file, is named.
        QTest::addColumn<bool>("folderNamed");
        // What the reader is told to run, with the path in quotes after it.
        QTest::addColumn<QString>("remedy");

        QTest::newRow("a writable file") << Layout {} << Kind::None << false << QString();
        QTest::newRow("no file yet") << Layout { .fileExists = false } << Kind::None << false << QString();
        QTest::newRow("another user's file")
            << Layout { .fileOfOther = true } << Kind::FileOfOtherUser << false << u"sudo chown %1 "_s.arg(ownUser());
        QTest::newRow("another user's file that all may write")
            << Layout { .fileOfOther = true, .fileMode = FileOpen | QFileDevice::WriteOther } << Kind::None << false
            << QString();
        QTest::newRow("an own read-only file")
            << Layout { .fileMode = FileReadOnly } << Kind::FileReadOnly << false << u"chmod u+w "_s;
        QTest::newRow("another user's folder and file")
            << Layout { .folderOfOther = true, .fileOfOther = true } << Kind::FolderOfOtherUser << true
            << u"sudo chown -R %1 "_s.arg(ownUser());
        QTest::newRow("an own read-only folder")
            << Layout { .folderMode = FolderReadOnly } << Kind::FolderReadOnly << true << u"chmod u+w "_s;
        QTest::newRow("an own read-only folder, no file yet")
            << Layout { .folderMode = FolderReadOnly, .fileExists = false } << Kind::FolderReadOnly << true
            << u"chmod u+w "_s;
    }

    void obstacleIsToldByOwnerAndMode()
    {
        QFETCH(Layout, layout);
        QFETCH(Kind, kind);
        QFETCH(bool, folderNamed);
        QFETCH(QString, remedy);
        const QString file = make(layout);
        QVERIFY(!file.isEmpty());
        const QString named = folderNamed ? QFileInfo(file).absolutePath() : file;

        const WriteObstacle obstacle = WriteObstacle::of(file);
        QCOMPARE(obstacle.kind(), kind);
        QCOMPARE(obstacle.isFileOnly(), kind == Kind::FileOfOtherUser || kind == Kind::FileReadOnly);
        if (kind == Kind::None) {
            QVERIFY(obstacle.said().isEmpty());
            return;
        }
        QCOMPARE(obstacle.path(), named);
        const QString said = obstacle.said();
        QVERIFY2(said.endsWith(remedy + quoted(named) + u'.'), qPrintable(said));
        if (kind == Kind::FileOfOtherUser || kind == Kind::FolderOfOtherUser)
            QVERIFY2(said.contains(u"belongs to the user %1 "_s.arg(OtherUser::name(named))), qPrintable(said));
        else
            QVERIFY2(said.contains(u"read-only"_s), qPrintable(said));
    }

    // Only a file that is surely not there is absent (a first start): one
    // that cannot be seen, behind a folder that may not be entered or a link
    // that leads nowhere (into a drive not mounted yet), is there all the
    // same, and what is in the way is named.
    void fileThatCannotBeSeenIsNotAbsent_data()
    {
        QTest::addColumn<Layout>("layout");
        // The path asked about, under the test's folder; "dir/file.json" is
        // the layout's file.
        QTest::addColumn<QString>("at");
        // A link made first, and where it leads; none when empty.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<Kind>("kind");
        // The path that the reader is told about.
        QTest::addColumn<QString>("named");

        const QString file = u"dir/file.json"_s;
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QTest::newRow("a file there") << Layout {} << file << QString() << QString() << false << Kind::None
                                      << QString();
        QTest::newRow("no file yet") << Layout { .fileExists = false } << file << QString() << QString() << true
                                     << Kind::None << QString();
        QTest::newRow("no folder yet") << Layout {} << u"dir/a/b/file.json"_s << QString() << QString() << true
                                       << Kind::None << QString();
        QTest::newRow("in a folder only another user may enter")
            << Layout { .folderOfOther = true, .folderMode = ownerOnly | QFileDevice::ExeOwner } << file << QString()
            << QString() << false << Kind::FolderUnsearchableOfOtherUser << u"dir"_s;
        QTest::newRow("in her folder that may not be entered")
            << Layout { .folderMode = ownerOnly } << file << QString() << QString() << false << Kind::FolderUnsearchable
            << u"dir"_s;
        QTest::newRow("none yet, in her folder that may not be entered")
            << Layout { .folderMode = ownerOnly, .fileExists = false } << file << QString() << QString() << false
            << Kind::FolderUnsearchable << u"dir"_s;
        QTest::newRow("a link that leads nowhere")
            << Layout {} << u"link.json"_s << u"link.json"_s << u"gone/file.json"_s << false << Kind::LinkLeadsNowhere
            << u"link.json"_s;
        QTest::newRow("in a folder linked to nowhere") << Layout {} << u"linked/file.json"_s << u"linked"_s << u"gone"_s
                                                       << false << Kind::LinkLeadsNowhere << u"linked"_s;
        QTest::newRow("none yet, in a linked folder") << Layout { .fileExists = false } << u"linked/file.json"_s
                                                      << u"linked"_s << u"dir"_s << true << Kind::None << QString();
        QTest::newRow("a link into a folder only another user may enter")
            << Layout { .folderOfOther = true, .folderMode = ownerOnly | QFileDevice::ExeOwner } << u"link.json"_s
            << u"link.json"_s << file << false << Kind::FolderUnsearchableOfOtherUser << u"dir"_s;
    }

    void fileThatCannotBeSeenIsNotAbsent()
    {
        QFETCH(Layout, layout);
        QFETCH(QString, at);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, absent);
        QFETCH(Kind, kind);
        QFETCH(QString, named);
        QVERIFY(!make(layout).isEmpty());
        QVERIFY(link.isEmpty() || QFile::link(m_root.filePath(target), m_root.filePath(link)));
        const FilePermissionsBindRoot bound(FilePermissionsBindRoot::Checks::AccessToo);
        QVERIFY(bound.isActive());

        QCOMPARE(isAbsent(m_root.filePath(at)), absent);
        const WriteObstacle obstacle = WriteObstacle::ofReading(m_root.filePath(at));
        QCOMPARE(obstacle.kind(), kind);
        QCOMPARE(obstacle.said().isEmpty(), kind == Kind::None);
        if (kind != Kind::None) {
            QCOMPARE(obstacle.path(), m_root.filePath(named));
            QVERIFY2(obstacle.said().contains(quoted(m_root.filePath(named)))
                    || obstacle.said().startsWith(
                        m_root.filePath(named) + u" is a link to "_s + m_root.filePath(target)),
                qPrintable(obstacle.said()));
        }
    }

    // A folder still to be made is made in the nearest one that exists: that
    // one is named.
    void folderToBeMadeNamesTheOneThatExists()
    {
        const QString file = make({ .folderMode = FolderReadOnly, .fileExists = false });
        QVERIFY(!file.isEmpty());
        const QString deeper = QFileInfo(file).absolutePath() + u"/a/b/file.json"_s;
        const WriteObstacle obstacle = WriteObstacle::of(deeper);
        QCOMPARE(obstacle.kind(), Kind::FolderReadOnly);
        QCOMPARE(obstacle.path(), QFileInfo(file).absolutePath());
    }

    // Another user's file in the reader's own folder: a copy the reader owns,
    // with the same content, takes its place, and nothing is left beside it.
    // Where the folder takes no new file, the file stays as it was.
    void ownCopyTakesTheFilesPlace()
    {
        const QString file = make({ .fileOfOther = true });
        QVERIFY(!file.isEmpty());
        const QByteArray bytes = TestSupport::bytesIn(file);
        {
            const FilePermissionsBindRoot bound;
            QVERIFY(bound.isActive());
            QVERIFY(!QFile(file).open(QIODevice::ReadWrite));
            QString why;
            QVERIFY2(replaceWithOwnCopy(file, &why), qPrintable(why));
            QFile replaced(file);
            QVERIFY(replaced.open(QIODevice::ReadWrite));
        }
        const QFileInfo info(file);
        QCOMPARE(info.ownerId(), ::geteuid());
        QCOMPARE(TestSupport::bytesIn(file), bytes);
        QCOMPARE(info.dir().entryList(QDir::Files | QDir::Hidden), QStringList { info.fileName() });

        QVERIFY(OtherUser::give(file));
        QVERIFY(QFile::setPermissions(info.absolutePath(), FolderReadOnly));
        {
            const FilePermissionsBindRoot bound;
            QVERIFY(bound.isActive());
            QString why;
            QVERIFY(!replaceWithOwnCopy(file, &why));
            QVERIFY(!why.isEmpty());
        }
        QCOMPARE(QFileInfo(file).ownerId(), OtherUser::Id);
        QCOMPARE(TestSupport::bytesIn(file), bytes);
        QCOMPARE(info.dir().entryList(QDir::Files | QDir::Hidden), QStringList { info.fileName() });
    }

    // The caches' notices of a refused write say what kept it out and what
    // to do; a side file that cannot be read is another matter.
    void troubleSaysWhatKeptTheWriteOut_data()
    {
        QTest::addColumn<HeldWork::Trouble::Kind>("kind");
        QTest::addColumn<bool>("told");
        QTest::addColumn<QString>("before");
        QTest::newRow("kept beside") << HeldWork::Trouble::Kind::KeptBeside << true << QString();
        QTest::newRow("only in memory") << HeldWork::Trouble::Kind::InMemory << true
                                        << u" Make that folder writable again before you quit."_s;
        QTest::newRow("held work unread") << HeldWork::Trouble::Kind::HeldUnread << false << QString();
    }

    void troubleSaysWhatKeptTheWriteOut()
    {
        QFETCH(HeldWork::Trouble::Kind, kind);
        QFETCH(bool, told);
        // What is said before the obstacle, whatever kept the write out.
        QFETCH(QString, before);
        const QString file = make({ .fileOfOther = true });
        QVERIFY(!file.isEmpty());
        const HeldWork::Trouble trouble { kind, file, u"Existing file %1 is not writable"_s.arg(file) };
        const QString said = trouble.said(u"beside %1 (%2)."_s, u"memory %1 (%2)."_s, u"unread %1 (%2)."_s);
        const QString obstacle = WriteObstacle::of(file).said();
        QVERIFY(!obstacle.isEmpty());
        QVERIFY2(said.endsWith(u"(Existing file %1 is not writable)."_s.arg(file) + before
                     + (told ? u' ' + obstacle : QString())),
            qPrintable(said));
        QVERIFY(HeldWork::Trouble().said(u"a"_s, u"b"_s, u"c"_s).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWriteObstacle)
#include "tst_writeobstacle.moc"
