/*
 * Replaces files through FileReplacement in a temporary folder and then looks at the content, the
 * permissions, the links and what else lies in the folder. lay() writes the starting file
 * directly, while replace() goes through the class under test, which needs open, write and commit
 * in that order.
 */
#include "core/filereplacement.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool lay(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so no test starts from a partly written file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool replace(const QString &path, const QByteArray &bytes)
{
    FileReplacement file(path);
    // The chain stops at the first step that fails, so commit() is not reached after an incomplete
    // write.
    return file.open() && file.write(bytes) && file.commit();
}

} // namespace

// A file replaced whole is what she had, but for its content: it keeps its
// modes, and a link to it stays a link, the file it leads to replaced; no
// temporary stays beside either.
class TestFileReplacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheModesOfTheFileItReplaces_data()
    {
        QTest::addColumn<QFileDevice::Permissions>("modes");
        using P = QFileDevice::Permission;
        QTest::newRow("hers alone") << QFileDevice::Permissions(P::ReadOwner | P::WriteOwner);
        QTest::newRow("read by her group") << (P::ReadOwner | P::WriteOwner | P::ReadGroup);
        QTest::newRow("read by all") << (P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther);
    }

    void keepsTheModesOfTheFileItReplaces()
    {
        QFETCH(QFileDevice::Permissions, modes);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"notes.json"_s);
        QVERIFY(lay(path, "{}"));
        QVERIFY(QFile::setPermissions(path, modes));

        QVERIFY(replace(path, "{\"kept\": true}"));
        QCOMPARE(TestSupport::bytesIn(path), QByteArray("{\"kept\": true}"));
        // QFile::permissions() also reports what the current user may do, in the bits 0x0700,
        // which the rows do not set. The mask drops them: 0x6644 becomes 0x6044, read and write
        // for the owner and read for the others.
        constexpr auto ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
        QCOMPARE(QFile::permissions(path) & ownerGroupOther, modes);
        // Hidden files are listed as well, so a temporary whose name begins with a dot would be
        // noticed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"notes.json"_s });
    }

    void aLinkLeadsOnToTheFileReplaced()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkpath(u"dotfiles"_s));
        // The target lies in a folder of its own, so a temporary left beside the link and one left
        // beside the target are both caught by the listings below.
        const QString target = folder.filePath(u"dotfiles/Vellora.json"_s);
        const QString link = folder.filePath(u"Vellora.json"_s);
        QVERIFY(lay(target, "{}"));
        QVERIFY(QFile::link(target, link));

        QVERIFY(replace(link, "{\"kept\": true}"));
        // Renaming a new file over the link's path would leave a plain file here and the target
        // unchanged.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(TestSupport::bytesIn(target), QByteArray("{\"kept\": true}"));
        // The System filter adds links whose target is gone, which QDir otherwise leaves out. The
        // dotfiles folder is not listed, since only files are asked for.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { u"Vellora.json"_s });
        QCOMPARE(QDir(folder.filePath(u"dotfiles"_s)).entryList(QDir::Files | QDir::Hidden),
            QStringList { u"Vellora.json"_s });
    }
};

QTEST_GUILESS_MAIN(TestFileReplacement)
#include "tst_filereplacement.moc"
