#include "core/atomicjsonfile.h"
#include "core/jsonsettingsformat.h"
#include "filesizelimit.h"
#include "messagecapture.h"
#include "paper/extractionexport.h"
#include "pdffixtures.h"
#include "reading/pagereadstore.h"
#include "research/analysisexporter.h"
#include "settingstestcase.h"
#include "tasks/taskstore.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString PaperA = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

// The disk fills while the program runs: it takes the first bytes of a new
// file, not all of them, as a disk does that is full to the last block.
// Every file the writers make is larger; the first bytes of a spoilt
// settings file, kept as a copy, fit.
constexpr rlim_t RoomLeft = 64;

// What another program cuts a settings file short to.
constexpr qint64 SpoiltSize = 20;

enum class Writer { PageReads, PendingTasks, SettingsPutBack, SettingsTakeIn, AnalysisExport, ExtractionExport };

// One writer of the program's files, as the test drives it.
struct Case
{
    // The file the writer replaces.
    QString file;
    // Done while the disk has room, before the write of content.
    std::function<void(const QString &content)> prepare = [](const QString &) {};
    // Writes content; answers what the writer said of a failure, empty when
    // it said none.
    std::function<QString(const QString &content)> save;
    // Whether the file holds content.
    std::function<bool(const QString &content)> holds;
};

QString settingsValue(const QString &file)
{
    return QJsonDocument::fromJson(TestSupport::bytesIn(file))
        .object()
        .value("prompts"_L1)
        .toObject()
        .value("translation"_L1)
        .toString();
}

bool lay(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

QStringList warnings(const MessageCapture &capture, const QString &prefix)
{
    return capture.texts(QtWarningMsg, prefix);
}

QStringList markedBeside(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({ info.fileName() + u".vellora-write-*"_s }, QDir::Files | QDir::Hidden);
}

} // namespace

Q_DECLARE_METATYPE(Writer)

// Each writer of the program's files saves once while the disk has room,
// then once more after it filled: the file it replaces stays as it was, byte
// for byte, no temporary is left beside it, and the failure is said in the
// system's words. With room, the second save is in the file.
class TestWritesOnFullDisk : public SettingsTestCase
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    int m_round = 0;

    Case caseOf(Writer writer)
    {
        Case c;
        switch (writer) {
        case Writer::PageReads: {
            c.file = AtomicJsonFile::cacheDirectory("vision"_L1) + u'/' + PaperA + u".json"_s;
            const PageReadStore::Key key { PaperA, 0, u"m"_s, u"p"_s };
            c.save = [key](const QString &content) {
                QString why;
                return PageReadStore::save(key, content, &why) ? QString() : why;
            };
            c.holds = [file = c.file](const QString &content) {
                const QJsonArray reads
                    = QJsonDocument::fromJson(TestSupport::bytesIn(file)).object().value("reads"_L1).toArray();
                return reads.size() == 1 && reads.first().toObject().value("text"_L1).toString() == content;
            };
            break;
        }
        case Writer::PendingTasks:
            c.file = TaskStore::filePath();
            c.save = [](const QString &content) {
                const PendingTask task = PendingTask::fromJson(QJsonObject {
                    { "id"_L1, u"1"_s },
                    { "kind"_L1, u"toc"_s },
                    { "title"_L1, content },
                    { "paperId"_L1, PaperA },
                    { "resume"_L1, QJsonObject { { "paperId"_L1, PaperA } } },
                });
                const MessageCapture capture;
                return TaskStore::save({ task }) ? QString() : warnings(capture, u"TaskStore: "_s).join(u'\n');
            };
            c.holds = [](const QString &content) {
                const QList<PendingTask> tasks = TaskStore::load();
                return tasks.size() == 1 && tasks.first().spec.title == content;
            };
            break;
        case Writer::SettingsPutBack:
            c.file = settingsFilePath();
            // Her settings are in the file and in the run's view; then another
            // program cuts the file short.
            c.prepare = [file = c.file](const QString &content) {
                {
                    QSettings store;
                    store.setValue(u"prompts/translation"_s, content);
                    store.sync();
                }
                QFile spoilt(file);
                QVERIFY(spoilt.resize(SpoiltSize));
            };
            // The quit puts them back.
            c.save = [file = c.file](const QString &) {
                const MessageCapture capture;
                return JsonSettings::putBackLostView(file) ? QString() : warnings(capture, u"Settings: "_s).join(u'\n');
            };
            c.holds = [file = c.file](const QString &content) { return settingsValue(file) == content; };
            break;
        case Writer::SettingsTakeIn:
            c.file = settingsFilePath();
            // A kill at the rename of a put-back left her whole settings
            // beside a file that another program had cut short.
            c.prepare = [this, file = c.file](const QString &content) {
                const QDateTime spoilt = QDateTime::currentDateTimeUtc().addSecs(10 * m_round);
                QVERIFY(lay(file, "{\"prompts\": {\"transla"));
                QVERIFY(setModified(file, spoilt));
                const QString temporary = file + u".vellora-write-left"_s + QString::number(m_round) + u'a';
                const QJsonObject hers { { "prompts"_L1, QJsonObject { { "translation"_L1, content } } } };
                QVERIFY(lay(temporary, QJsonDocument(hers).toJson()));
                QVERIFY(setModified(temporary, spoilt.addSecs(1)));
            };
            // The next start takes them in.
            c.save = [](const QString &) {
                const MessageCapture capture;
                return checkSettingsFile(true).takenIn.isEmpty() ? warnings(capture, u"Settings: "_s).join(u'\n')
                                                                 : QString();
            };
            c.holds = [file = c.file](const QString &content) { return settingsValue(file) == content; };
            break;
        case Writer::AnalysisExport:
            c.file = m_folder.filePath(u"report.md"_s);
            c.save = [file = c.file](const QString &content) {
                AnalysisExporter exporter(nullptr, nullptr, nullptr, nullptr);
                return exporter.save(content.repeated(3), QUrl::fromLocalFile(file)) ? QString() : exporter.lastError();
            };
            c.holds = [file = c.file](const QString &content) {
                return TestSupport::bytesIn(file) == content.repeated(3).toUtf8();
            };
            break;
        case Writer::ExtractionExport:
            c.file = m_folder.filePath(u"extraction.txt"_s);
            c.save = [this, file = c.file](const QString &content) {
                const QString pdf = m_folder.filePath(u"paper-%1.pdf"_s.arg(m_round));
                if (!QFile::exists(pdf) && !PdfFixtures::writeHandPdf(pdf, { { { 72, 100, 12, content } } }))
                    return u"no PDF"_s;
                return ExtractionExport::write(pdf, QString(), file);
            };
            c.holds = [file = c.file](const QString &content) {
                return QString::fromUtf8(TestSupport::bytesIn(file)).contains(content);
            };
            break;
        }
        return c;
    }

private Q_SLOTS:
    void init()
    {
        resetSettings();
        const QFileInfo settings(settingsFilePath());
        for (const QString &left : settings.dir().entryList({ settings.fileName() + u".*"_s }, QDir::Files))
            QVERIFY(settings.dir().remove(left));
        QVERIFY(m_folder.isValid());
        m_round = 0;
    }

    void earlierFileStaysAndTheFailureIsSaid_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("room");
        const QList<std::pair<const char *, Writer>> writers {
            { "page reads", Writer::PageReads },
            { "pending tasks", Writer::PendingTasks },
            { "settings put back at the quit", Writer::SettingsPutBack },
            { "settings a kill left, taken in at the start", Writer::SettingsTakeIn },
            { "an interpretation exported", Writer::AnalysisExport },
            { "an extraction exported", Writer::ExtractionExport },
        };
        for (const auto &[name, writer] : writers) {
            QTest::addRow("%s, with room", name) << writer << true;
            QTest::addRow("%s, disk full", name) << writer << false;
        }
    }

    void earlierFileStaysAndTheFailureIsSaid()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, room);
        const Case c = caseOf(writer);
        const QString first = u"The first version, written while the disk had room"_s;
        const QString second = u"The second version, written on a full disk"_s;

        m_round = 1;
        c.prepare(first);
        QCOMPARE(c.save(first), QString());
        QVERIFY(c.holds(first));

        m_round = 2;
        c.prepare(second);
        const QByteArray before = TestSupport::bytesIn(c.file);
        const QStringList temporariesBefore = markedBeside(c.file);
        QString said;
        {
            std::optional<FileSizeLimit> full;
            if (!room) {
                full.emplace(RoomLeft);
                QVERIFY(full->isSet());
            }
            said = c.save(second);
        }
        if (room) {
            QCOMPARE(said, QString());
            QVERIFY(c.holds(second));
            return;
        }
        QCOMPARE(TestSupport::bytesIn(c.file), before);
        QCOMPARE(markedBeside(c.file), temporariesBefore);
        QVERIFY2(said.contains(qt_error_string(EFBIG)), qPrintable(said));
        // Once the disk has room again, the write goes through.
        c.prepare(second);
        QCOMPARE(c.save(second), QString());
        QVERIFY(c.holds(second));
    }
};

QTEST_GUILESS_MAIN(TestWritesOnFullDisk)
#include "tst_writesonfulldisk.moc"
