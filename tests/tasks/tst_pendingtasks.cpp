#include "core/settings.h"
#include "smalldisk.h"
#include "tasks/pendingfilewriter.h"
#include "tasks/tasklistmodel.h"
#include "tasks/taskmanager.h"
#include "tasks/taskstore.h"
#include "testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include <unistd.h>

using Tasks::Kind;
using Tasks::State;

namespace {

constexpr char kChildSwitch[] = "--submit-and-wait-for-kill";

const QString kPaperA = QString(64, u'a');
const QString kPaperB = QString(64, u'b');

QJsonObject entry(const QString &id, const QString &kind, const QString &paperId, const QString &work)
{
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("title"), QStringLiteral("Title ") + id },
        { QStringLiteral("paperId"), paperId },
        { QStringLiteral("paperTitle"), QStringLiteral("Paper ") + id },
        { QStringLiteral("projectId"), QString() },
        { QStringLiteral("exclusiveKey"), QString() },
        { QStringLiteral("group"), QStringLiteral("llm") },
        { QStringLiteral("steps"), 10 },
        { QStringLiteral("done"), 4 },
        { QStringLiteral("resume"), QJsonObject { { QStringLiteral("work"), work } } },
    };
}

void writeRaw(const QByteArray &bytes)
{
    const QString path = TaskStore::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void writeEntries(const QJsonArray &entries)
{
    writeRaw(
        QJsonDocument(QJsonObject { { QStringLiteral("version"), 1 }, { QStringLiteral("tasks"), entries } }).toJson());
}

QJsonArray fileEntries()
{
    QFile file(TaskStore::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(u"tasks").toArray();
}

// A pending list whose file is past TaskStore::ReadAtOnceBytes, so that
// TaskManager reads it on the thread pool.
constexpr int kLongListSize = 1200;

void writeLongList()
{
    QJsonArray entries;
    const QString padding(200, u'p');
    for (int i = 0; i < kLongListSize; ++i)
        entries.append(entry(
            QStringLiteral("t%1").arg(i), QStringLiteral("toc"), kPaperA, QStringLiteral("work %1 ").arg(i) + padding));
    writeEntries(entries);
    QVERIFY(TaskStore::fileSize() > TaskStore::ReadAtOnceBytes);
}

// Lets a read still on the thread pool end and hands its result over.
void drainReads()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList fileWorks()
{
    QStringList works;
    for (const QJsonValue &value : fileEntries())
        works << value.toObject().value(u"resume").toObject().value(u"work").toString();
    return works;
}

} // namespace

class TestPendingTasks : public QObject
{
    Q_OBJECT

    Settings settings;

    std::unique_ptr<TaskManager> makeManager() { return std::make_unique<TaskManager>(&settings); }

    // A translation of paper A that can be resumed ("work": "w"), 2 of 10
    // steps done.
    static QString submitResumableRun(TaskManager &manager)
    {
        TaskSpec spec;
        spec.kind = Kind::Translate;
        spec.paperId = kPaperA;
        spec.steps = 10;
        spec.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("w") } };
        const QString id = manager.submit(
            spec, [] {}, [] {});
        manager.setProgress(id, 2, 10);
        return id;
    }

private Q_SLOTS:
    void init() { TaskStore::remove(); }

    void filePath() { QVERIFY(TaskStore::filePath().endsWith(QStringLiteral("/tasks/pending.json"))); }

    // The file follows the work a moment after each change, in one write
    // for a burst of changes.
    void fileFollowsTheWork()
    {
        auto manager = makeManager();
        const QString id = submitResumableRun(*manager);
        QVERIFY(!QFile::exists(TaskStore::filePath()));
        QTRY_COMPARE_WITH_TIMEOUT(fileWorks(), QStringList { QStringLiteral("w") }, TestWaits::SlowMs);
        QCOMPARE(fileEntries().first().toObject().value(u"done").toInt(), 2);

        manager->setProgress(id, 7, 10);
        QTRY_COMPARE_WITH_TIMEOUT(fileEntries().first().toObject().value(u"done").toInt(), 7, TestWaits::SlowMs);
        manager->finish(id, true);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(TaskStore::filePath()), TestWaits::SlowMs);
    }

    // A run killed without any shut-down still leaves its work on disk: the
    // list is written a moment after each change, not only at quit.
    void survivesKillNine()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChildSwitch) });
        QVERIFY(child.waitForStarted());
        QVERIFY(
            QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("submitted"); }, TestWaits::SlowMs));
        // Killed once its list is on disk, which it writes a moment after
        // the changes, with no shut-down.
        QVERIFY(QTest::qWaitFor([] { return TaskStore::load().size() == 2; }, TestWaits::SlowMs));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QList<PendingTask> pending = TaskStore::load();
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(0).spec.resume.value(u"work").toString(), QStringLiteral("interpret 1"));
        QCOMPARE(pending.at(0).done, 3);
        QCOMPARE(pending.at(1).spec.resume.value(u"work").toString(), QStringLiteral("interpret 2"));
    }

    void survivesARestart()
    {
        {
            auto first = makeManager();
            TaskSpec spec;
            spec.kind = Kind::Translate;
            spec.paperId = kPaperA;
            spec.paperTitle = QStringLiteral("On Things");
            spec.title = QStringLiteral("Translate paper");
            spec.steps = 10;
            spec.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("translate A") } };
            const QString resumable = first->submit(spec);
            first->setProgress(resumable, 4, 0);
            TaskSpec plain;
            plain.kind = Kind::Toc;
            const QString notResumable = first->submit(plain);
            QSignalSpy finished(first.get(), &TaskManager::taskFinished);
            QSignalSpy counts(first.get(), &TaskManager::countsChanged);

            QCOMPARE(first->interruptAll(), 1);
            const TaskListModel *model = first->model();
            QCOMPARE(model->record(model->find(resumable)).state, State::Interrupted);
            QVERIFY(model->record(model->find(resumable)).finishedAt.isValid());
            QCOMPARE(model->record(model->find(notResumable)).state, State::Running);
            QCOMPARE(finished.count(), 0);
            QCOMPARE(counts.count(), 1);

            const QJsonArray entries = fileEntries();
            QCOMPARE(entries.size(), 1);
            const QJsonObject written = entries.first().toObject();
            QCOMPARE(written.size(), 11);
            QCOMPARE(written.value(u"id").toString(), resumable);
            QCOMPARE(written.value(u"kind").toString(), QStringLiteral("translate"));
            QCOMPARE(written.value(u"done").toInt(), 4);
            QCOMPARE(written.value(u"steps").toInt(), 10);
            QCOMPARE(written.value(u"paperId").toString(), kPaperA);
        }

        // The next run reads the file the first one wrote.
        auto second = makeManager();
        QCOMPARE(second->pendingCount(), 1);
        const QVariantMap shown = second->pending().first().toMap();
        QCOMPARE(shown.value(QStringLiteral("kind")).toString(), QStringLiteral("translate"));
        QCOMPARE(shown.value(QStringLiteral("kindLabel")).toString(), QStringLiteral("Translation"));
        QCOMPARE(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Translate paper"));
        QCOMPARE(shown.value(QStringLiteral("paperTitle")).toString(), QStringLiteral("On Things"));
        QCOMPARE(shown.value(QStringLiteral("done")).toInt(), 4);
        QCOMPARE(shown.value(QStringLiteral("steps")).toInt(), 10);
        QVERIFY(!shown.contains(QStringLiteral("paperId")));
        QVERIFY(shown.contains(QStringLiteral("reason")));
        QCOMPARE(shown.size(), 8);

        QStringList resumed;
        second->registerResumer(Kind::Translate, [&](const QJsonObject &resume) {
            resumed << resume.value(u"work").toString();
            TaskSpec spec;
            spec.kind = Kind::Translate;
            spec.paperId = kPaperA;
            spec.resume = resume;
            return !second->submit(spec).isEmpty();
        });
        QSignalSpy pendingChanged(second.get(), &TaskManager::pendingChanged);
        second->resumePending();
        QCOMPARE(resumed, QStringList { QStringLiteral("translate A") });
        QCOMPARE(second->pendingCount(), 0);
        QCOMPARE(pendingChanged.count(), 1);
        // The resumed work is on disk as the task now running it.
        second->flushPending(); // written on the writer's thread
        QCOMPARE(fileWorks(), QStringList { QStringLiteral("translate A") });
        QCOMPARE(second->activeCount(), 1);
    }

    // A long list is read on the thread pool: the event loop keeps running
    // and the entries arrive later, announced by pendingChanged.
    void longListIsReadInTheBackground()
    {
        writeLongList();
        QStringList order;
        QMetaObject::invokeMethod(
            this, [&] { order << QStringLiteral("event"); }, Qt::QueuedConnection);
        auto manager = makeManager();
        QVERIFY(!manager->isPendingLoaded());
        QCOMPARE(manager->pendingCount(), 0);
        connect(manager.get(), &TaskManager::pendingChanged, this, [&] {
            order << QStringLiteral("pending %1 %2").arg(manager->isPendingLoaded()).arg(manager->pendingCount());
        });
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPendingLoaded(), TestWaits::SlowMs);
        QCOMPARE(order, (QStringList { QStringLiteral("event"), QStringLiteral("pending 1 %1").arg(kLongListSize) }));
        // The lists shown are bounded; the count names them all.
        const QVariantList listed = manager->pending();
        QCOMPARE(listed.size(), TaskManager::MaxListedPending);
        QCOMPARE(listed.last().toMap().value(QStringLiteral("id")).toString(),
            QStringLiteral("t%1").arg(TaskManager::MaxListedPending - 1));
    }

    // What is asked of the list while its file is read waits for the
    // entries, and none of them is lost or brought back.
    void requestsDuringTheRead_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("resumed");
        QTest::addColumn<int>("pendingAfter");
        QTest::addColumn<int>("onDisk");
        QTest::newRow("a paper becomes ready") << "retry" << kLongListSize << 0 << 0;
        QTest::newRow("resume") << "resume" << kLongListSize << 0 << 0;
        QTest::newRow("discard") << "discard" << 0 << 0 << 0;
        QTest::newRow("quit") << "quit" << 0 << kLongListSize << kLongListSize;
    }

    void requestsDuringTheRead()
    {
        QFETCH(QString, request);
        QFETCH(int, resumed);
        QFETCH(int, pendingAfter);
        QFETCH(int, onDisk);
        writeLongList();
        auto manager = makeManager();
        int calls = 0;
        manager->registerResumer(Kind::Toc, [&](const QJsonObject &) {
            ++calls;
            return true;
        });
        QVERIFY(!manager->isPendingLoaded());
        if (request == QLatin1String("retry"))
            manager->retryPending();
        else if (request == QLatin1String("resume"))
            manager->resumePending();
        else if (request == QLatin1String("discard"))
            manager->discardPending();
        else
            manager->interruptAll();
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPendingLoaded(), TestWaits::SlowMs);
        drainReads();
        QCOMPARE(calls, resumed);
        QCOMPARE(manager->pendingCount(), pendingAfter);
        manager->flushPending(); // written on the writer's thread
        QCOMPARE(int(fileEntries().size()), onDisk);
    }

    void loadingSkipsIncompleteEntries()
    {
        QJsonObject noResume = entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("x"));
        noResume.remove(QStringLiteral("resume"));
        QJsonObject noId = entry(QString(), QStringLiteral("toc"), kPaperA, QStringLiteral("y"));
        QJsonObject strange = entry(QStringLiteral("3"), QStringLiteral("juggle"), kPaperA, QStringLiteral("z"));
        strange.insert(QStringLiteral("group"), QString());
        QJsonObject noGroup = entry(QStringLiteral("4"), QStringLiteral("vision"), kPaperB, QStringLiteral("w"));
        noGroup.remove(QStringLiteral("group"));
        writeEntries({ noResume, noId, strange, noGroup, QStringLiteral("not an object") });

        const QList<PendingTask> loaded = TaskStore::load();
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(0).id, QStringLiteral("3"));
        QCOMPARE(loaded.at(0).spec.kind, Kind::Other);
        QCOMPARE(loaded.at(0).spec.group, QStringLiteral("llm"));
        QCOMPARE(loaded.at(1).spec.kind, Kind::Vision);
        QCOMPARE(loaded.at(1).spec.group, QStringLiteral("llm"));

        auto manager = makeManager();
        QCOMPARE(
            manager->pending().first().toMap().value(QStringLiteral("kindLabel")).toString(), QStringLiteral("Task"));
    }

    void malformedFilesReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("{ this is not json");
        QTest::newRow("array root") << QByteArray("[{\"tasks\": []}]");
        QTest::newRow("tasks not an array") << QByteArray("{\"tasks\": {\"id\": \"1\"}}");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }
    void malformedFilesReadAsNothing()
    {
        QFETCH(QByteArray, bytes);
        writeRaw(bytes);
        auto manager = makeManager();
        QCOMPARE(manager->pendingCount(), 0);
        QVERIFY(manager->pending().isEmpty());
        QVERIFY(QFile::exists(TaskStore::filePath())); // left alone until the next write
        manager->retryPending();
        QVERIFY(QFile::exists(TaskStore::filePath()));
    }

    void oversizedFileIsSetAsideUnread()
    {
        QByteArray bytes = QJsonDocument(
            QJsonObject { { QStringLiteral("tasks"),
                QJsonArray { entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("x")) } } })
                               .toJson();
        bytes.append(QByteArray(TaskStore::MaxFileBytes, ' '));
        writeRaw(bytes);
        QVERIFY(TaskStore::load().isEmpty());
        QVERIFY(!QFile::exists(TaskStore::filePath()));
        const QFileInfo stored(TaskStore::filePath());
        const QStringList aside
            = stored.dir().entryList({ stored.fileName() + QStringLiteral(".too-large-*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(stored.dir().remove(aside.first()));
    }

    void quitWithoutResumableWorkDeletesTheFile()
    {
        TaskStore::save(
            { PendingTask::fromJson(entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("x"))) });
        auto manager = makeManager();
        manager->discardPending();
        QCOMPARE(manager->pendingCount(), 0);
        manager->flushPending(); // written on the writer's thread
        QVERIFY(!QFile::exists(TaskStore::filePath()));

        TaskSpec plain;
        manager->submit(plain);
        writeEntries({ entry(QStringLiteral("stale"), QStringLiteral("toc"), kPaperA, QStringLiteral("x")) });
        QCOMPARE(manager->interruptAll(), 0);
        QVERIFY(!QFile::exists(TaskStore::filePath()));
    }

    // A long list is written on the writer's own thread: the caller goes on
    // before the file is there. Of a burst of lists the newest is written,
    // and work started again replaces the entry carried over for it.
    void writerTakesTheNewestListOffTheCallersThread()
    {
        QList<PendingTask> carried;
        for (int i = 0; i < 20000; ++i)
            carried.append(PendingTask::fromJson(
                entry(QString::number(i), QStringLiteral("translate"), kPaperA, QStringLiteral("carried"))));
        carried.append(
            PendingTask::fromJson(entry(QStringLiteral("b"), QStringLiteral("toc"), kPaperB, QStringLiteral("old"))));
        const auto active = [](int round) {
            return QList<PendingTask> { PendingTask::fromJson(entry(QStringLiteral("r%1").arg(round),
                QStringLiteral("toc"), kPaperB, QStringLiteral("round %1").arg(round))) };
        };
        {
            PendingFileWriter writer;
            writer.post(carried, active(0));
            QVERIFY(!QFile::exists(TaskStore::filePath()));
            for (int round = 1; round <= 20; ++round)
                writer.post(carried, active(round));
        } // the writer's end waits for the newest list
        const QStringList works = fileWorks();
        QCOMPARE(works.size(), 20001);
        QCOMPARE(works.count(QStringLiteral("carried")), 20000);
        QCOMPARE(works.last(), QStringLiteral("round 20"));
    }

    void unclaimedEntriesAreCarriedOver()
    {
        writeEntries({
            entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("toc A")),
            entry(QStringLiteral("2"), QStringLiteral("vision"), kPaperB, QStringLiteral("vision B")),
            entry(QStringLiteral("3"), QStringLiteral("translate"), kPaperB, QStringLiteral("old translate B")),
        });
        auto manager = makeManager();
        // Vision is picked up; the outline's resumer declines; nobody resumes the translation.
        manager->registerResumer(Kind::Vision, [&](const QJsonObject &resume) {
            TaskSpec spec;
            spec.kind = Kind::Vision;
            spec.paperId = kPaperB;
            spec.resume = resume;
            return !manager->submit(spec).isEmpty();
        });
        manager->registerResumer(Kind::Toc, [](const QJsonObject &) { return false; });
        manager->retryPending();
        QCOMPARE(manager->pendingCount(), 2);
        manager->flushPending(); // written on the writer's thread
        QCOMPARE(fileWorks(),
            (QStringList { QStringLiteral("toc A"), QStringLiteral("old translate B"), QStringLiteral("vision B") }));

        // The user started the translation of B again by hand; its newer state wins.
        TaskSpec translate;
        translate.kind = Kind::Translate;
        translate.paperId = kPaperB;
        translate.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("new translate B") } };
        QVERIFY(!manager->submit(translate).isEmpty());

        QCOMPARE(manager->interruptAll(), 2);
        QCOMPARE(fileWorks(),
            (QStringList { QStringLiteral("toc A"), QStringLiteral("vision B"), QStringLiteral("new translate B") }));
        auto next = makeManager();
        QCOMPARE(next->pendingCount(), 3);
    }

    // A resumer that finds its work's answer saved asks nothing: the entry
    // leaves the list and the file, and the task list shows it as done, all
    // its steps counted; an entry declined stays.
    void savedWorkLeavesTheListAsDone()
    {
        writeEntries({
            entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("saved")),
            entry(QStringLiteral("2"), QStringLiteral("vision"), kPaperA, QStringLiteral("not now")),
        });
        auto manager = makeManager();
        manager->registerResumer(Kind::Toc, [](const QJsonObject &) { return Tasks::Resumption::AlreadyDone; });
        manager->registerResumer(Kind::Vision, [](const QJsonObject &) { return Tasks::Resumption::NotNow; });
        QSignalSpy changed(manager.get(), &TaskManager::pendingChanged);
        manager->retryPending();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager->pendingCount(), 1);
        manager->flushPending();
        QCOMPARE(fileWorks(), QStringList { QStringLiteral("not now") });

        const TaskListModel *list = manager->model();
        QCOMPARE(list->size(), 1);
        const TaskRecord &done = list->record(0);
        QCOMPARE(done.state, State::Succeeded);
        QCOMPARE(done.spec.kind, Kind::Toc);
        QCOMPARE(done.spec.paperId, kPaperA);
        QCOMPARE(done.done, 10);
        QCOMPARE(done.total, 10);
        QVERIFY(!done.note.isEmpty());
        QCOMPARE(manager->activeCount(), 0);
        QCOMPARE(manager->finishedCount(), 1);

        // A retry whose answer turns out saved meanwhile is listed as done too.
        TaskSpec toc;
        toc.kind = Kind::Toc;
        toc.paperId = kPaperB;
        toc.steps = 0;
        toc.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("retried") } };
        const QString failed = manager->submit(toc);
        manager->finish(failed, false, QStringLiteral("cut off"));
        QVERIFY(manager->retry(failed));
        QCOMPARE(list->size(), 3);
        QCOMPARE(list->record(2).state, State::Succeeded);
        QCOMPARE(list->record(2).spec.paperId, kPaperB);
    }

    void onlyTheLastRunsWorkWaitsForTheAnswer_data()
    {
        QTest::addColumn<bool>("longList");
        QTest::newRow("file read at once") << false;
        QTest::newRow("file read in the background") << true;
    }

    // The last run's work waits for the reader's answer to the start-up
    // question, and only that work: what a run of this one puts aside goes
    // on when it can, while the held entries are neither offered nor their
    // papers opened, say what they wait for and stay in the file. Her Resume
    // lets them go.
    void onlyTheLastRunsWorkWaitsForTheAnswer()
    {
        QFETCH(bool, longList);
        if (longList)
            writeLongList();
        else
            writeEntries({ entry(QStringLiteral("t0"), QStringLiteral("toc"), kPaperA, QStringLiteral("held")) });
        const int held = longList ? kLongListSize : 1;
        settings.setApiKey(QStringLiteral("key"));
        auto manager = makeManager();
        manager->holdPendingForAnswer();
        int tocOffers = 0;
        manager->registerResumer(Kind::Toc, [&](const QJsonObject &) {
            ++tocOffers;
            return false;
        });
        QStringList batchOffers;
        manager->registerResumer(Kind::BatchInterpret, [&](const QJsonObject &resume) {
            batchOffers << resume.value(u"work").toString();
            return true;
        });
        QStringList handed;
        manager->setPreparePaperHook([&](const QString &paperId) { handed << paperId; });
        drainReads();
        QVERIFY(manager->isPendingHeld());

        TaskSpec batch;
        batch.kind = Kind::BatchInterpret;
        batch.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("batch") } };
        const QString id = manager->submit(batch, [] {});
        QVERIFY(!id.isEmpty());
        manager->interrupt(id, QJsonObject { { QStringLiteral("work"), QStringLiteral("batch left") } });
        QCOMPARE(manager->pendingCount(), held + 1);

        // Its project is open again.
        manager->offerPendingAgain();
        QCOMPARE(batchOffers, QStringList { QStringLiteral("batch left") });
        QCOMPARE(tocOffers, 0);
        QCOMPARE(manager->pendingCount(), held);
        QTest::qWait(20);
        QVERIFY(handed.isEmpty());
        QCOMPARE(manager->pending().first().toMap().value(QStringLiteral("reason")).toString(),
            QStringLiteral("Left from the last run: it goes on when you choose Resume."));
        manager->flushPending();
        QCOMPARE(fileEntries().size(), held);

        manager->resumePending();
        QVERIFY(!manager->isPendingHeld());
        QCOMPARE(tocOffers, held);
        QCOMPARE(manager->pending().first().toMap().value(QStringLiteral("reason")).toString(),
            QStringLiteral("Resumes when its paper is open."));
        QTRY_COMPARE_WITH_TIMEOUT(handed, QStringList { kPaperA }, TestWaits::SlowMs);
        settings.setApiKey(QString());
    }

    void resumeWithoutResumersKeepsEverything()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("x")),
            entry(QStringLiteral("2"), QStringLiteral("toc"), kPaperB, QStringLiteral("y")) });
        auto manager = makeManager();
        QSignalSpy pendingChanged(manager.get(), &TaskManager::pendingChanged);
        manager->resumePending();
        QCOMPARE(pendingChanged.count(), 1);
        QCOMPARE(manager->pendingCount(), 2);
        manager->flushPending(); // written on the writer's thread
        QCOMPARE(fileWorks(), (QStringList { QStringLiteral("x"), QStringLiteral("y") }));

        // A retry that changes nothing stays quiet.
        manager->retryPending();
        QCOMPARE(pendingChanged.count(), 1);
    }

    void retryWithNothingPendingDoesNothing()
    {
        auto manager = makeManager();
        int handed = 0;
        manager->setPreparePaperHook([&](const QString &) { ++handed; });
        writeRaw("sentinel");
        manager->retryPending();
        QTest::qWait(0);
        QCOMPARE(handed, 0);
        QFile file(TaskStore::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("sentinel"));
    }

    // Papers whose work keeps being declined are opened once each, through a
    // queued call, and never in turn without end.
    void preparedPapersAreBounded()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("a1")),
            entry(QStringLiteral("2"), QStringLiteral("translate"), kPaperA, QStringLiteral("a2")),
            entry(QStringLiteral("3"), QStringLiteral("toc"), kPaperB, QStringLiteral("b1")) });
        auto manager = makeManager();
        int offered = 0;
        manager->registerResumer(Kind::Toc, [&](const QJsonObject &) {
            ++offered;
            return false;
        });
        QStringList handed;
        int depth = 0;
        int maxDepth = 0;
        // Opening a paper announces it ready at once, from inside the hook.
        manager->setPreparePaperHook([&](const QString &paperId) {
            handed << paperId;
            maxDepth = std::max(maxDepth, ++depth);
            manager->retryPending();
            --depth;
        });

        manager->retryPending();
        QVERIFY(handed.isEmpty()); // never from inside the retry
        QTRY_COMPARE_WITH_TIMEOUT(handed, (QStringList { kPaperA, kPaperB }), TestWaits::SlowMs);
        QTest::qWait(20);
        QCOMPARE(handed.size(), 2);
        QCOMPARE(maxDepth, 1);
        QCOMPARE(offered, 2 * 3); // each retry offered both outline entries
        QCOMPARE(manager->pendingCount(), 3);

        // The user's Resume starts a new round.
        manager->resumePending();
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 4, TestWaits::SlowMs);
        QTest::qWait(20);
        QCOMPARE(handed.size(), 4);
    }

    // Resumers that need the paper's paragraphs decline when the cache is
    // ready and accept on a later retry, once the paragraphs are in.
    void laterRetryResumesWhenParagraphsArrive()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("translate"), kPaperA, QStringLiteral("a")) });
        auto manager = makeManager();
        bool paragraphsLoaded = false;
        manager->registerResumer(Kind::Translate, [&](const QJsonObject &resume) {
            if (!paragraphsLoaded)
                return false;
            TaskSpec spec;
            spec.kind = Kind::Translate;
            spec.paperId = kPaperA;
            spec.resume = resume;
            return !manager->submit(spec).isEmpty();
        });
        QStringList handed;
        manager->setPreparePaperHook([&](const QString &paperId) { handed << paperId; });
        QSignalSpy pendingChanged(manager.get(), &TaskManager::pendingChanged);

        manager->retryPending(); // paperCacheReady: the list is still empty
        QCOMPARE(manager->pendingCount(), 1);
        paragraphsLoaded = true;
        manager->retryPending(); // blocksChanged: the paragraphs are in
        QCOMPARE(manager->pendingCount(), 0);
        QCOMPARE(pendingChanged.count(), 1);
        manager->flushPending(); // written on the writer's thread
        QCOMPARE(fileWorks(), QStringList { QStringLiteral("a") });
        QVERIFY(manager->isActive(QStringLiteral("translate"), kPaperA));
        // The open request posted by the first retry is dropped: nothing waits for that paper now.
        QTest::qWait(20);
        QVERIFY(handed.isEmpty());
    }

    // Work held back for want of a model says so, and resumes by itself once
    // a key makes the model usable, its paper opened again if need be.
    void workWaitingForAModelResumesWhenOneIsSet()
    {
        settings.setApiKey(QString());
        QVERIFY(!settings.isConfigured());
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("translate"), kPaperA, QStringLiteral("a")),
            entry(QStringLiteral("2"), QStringLiteral("segment"), kPaperB, QStringLiteral("b")),
            entry(QStringLiteral("3"), QStringLiteral("library_analysis"), QString(), QStringLiteral("c")) });
        auto manager = makeManager();
        manager->setHooks([] { return QStringLiteral("p1"); }, {});
        bool paperOpen = false;
        manager->registerResumer(Kind::Translate, [&](const QJsonObject &resume) {
            if (!settings.isConfigured() || !paperOpen)
                return false;
            TaskSpec spec;
            spec.kind = Kind::Translate;
            spec.paperId = kPaperA;
            spec.resume = resume;
            return !manager->submit(spec).isEmpty();
        });
        QStringList handed;
        manager->setPreparePaperHook([&](const QString &paperId) {
            handed << paperId;
            if (paperId == kPaperA)
                paperOpen = true;
        });

        const auto reasons = [&] {
            QStringList list;
            for (const QVariant &item : manager->pending())
                list << item.toMap().value(QStringLiteral("reason")).toString();
            return list;
        };
        manager->resumePending();
        const QString noModel
            = QStringLiteral("No model is configured. Add an API key in Settings; this work then resumes by itself.");
        QCOMPARE(reasons(), (QStringList { noModel, QStringLiteral("Resumes when its paper is open."), noModel }));
        QTRY_COMPARE_WITH_TIMEOUT(handed, QStringList { kPaperA }, TestWaits::SlowMs);
        QCOMPARE(manager->pendingCount(), 3);

        // The paper was opened while no model was usable; the key arrives later.
        QSignalSpy pendingChanged(manager.get(), &TaskManager::pendingChanged);
        settings.setApiKey(QStringLiteral("key"));
        QVERIFY(settings.isConfigured());
        QCOMPARE(manager->pendingCount(), 2);
        QCOMPARE(pendingChanged.count(), 1);
        QVERIFY(manager->isActive(QStringLiteral("translate"), kPaperA));
        QCOMPARE(reasons(),
            (QStringList { QStringLiteral("Resumes when its paper is open."),
                QStringLiteral("Resumes when its project is open.") }));
        // The next paper is offered for opening.
        QTRY_COMPARE_WITH_TIMEOUT(handed, (QStringList { kPaperA, kPaperB }), TestWaits::SlowMs);
        manager->cancelAll();
        settings.setApiKey(QString());
    }

    // Work that waits for a sign-in or for its project says so, and is
    // offered again, its paper included, at each sign-in and project switch.
    void workWaitingForItsProjectResumesWhenItIsOpen()
    {
        settings.setApiKey(QStringLiteral("key"));
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("library_analysis"), QString(), QStringLiteral("c")),
            entry(QStringLiteral("2"), QStringLiteral("translate"), kPaperA, QStringLiteral("a")) });
        auto manager = makeManager();
        QString currentProject; // signed out
        manager->setHooks([&] { return currentProject; }, {});
        manager->registerResumer(
            Kind::LibraryAnalysis, [&](const QJsonObject &) { return currentProject == QStringLiteral("p1"); });
        manager->registerResumer(Kind::Translate, [](const QJsonObject &) { return false; });
        QStringList handed;
        manager->setPreparePaperHook([&](const QString &paperId) { handed << paperId; });
        const auto reasons = [&] {
            QStringList list;
            for (const QVariant &item : manager->pending())
                list << item.toMap().value(QStringLiteral("reason")).toString();
            return list;
        };
        const QString paperReason = QStringLiteral("Resumes when its paper is open.");

        manager->resumePending();
        QCOMPARE(reasons(),
            (QStringList { QStringLiteral("Resumes when you are signed in and its project is open."), paperReason }));
        QTRY_COMPARE_WITH_TIMEOUT(handed, QStringList { kPaperA }, TestWaits::SlowMs);
        // A paper that could not be opened is not asked for at every retry.
        manager->retryPending();
        QCoreApplication::processEvents();
        QCOMPARE(handed, QStringList { kPaperA });

        // Signed in, another project is current: the paper may be in its library.
        currentProject = QStringLiteral("p2");
        manager->offerPendingAgain();
        QCOMPARE(manager->pendingCount(), 2);
        QCOMPARE(reasons(), (QStringList { QStringLiteral("Resumes when its project is open."), paperReason }));
        QTRY_COMPARE_WITH_TIMEOUT(handed, (QStringList { kPaperA, kPaperA }), TestWaits::SlowMs);

        // Its project: the work resumes, and is gone from the pending file.
        QSignalSpy pendingChanged(manager.get(), &TaskManager::pendingChanged);
        currentProject = QStringLiteral("p1");
        manager->offerPendingAgain();
        QCOMPARE(manager->pendingCount(), 1);
        QCOMPARE(pendingChanged.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(fileWorks(), QStringList { QStringLiteral("a") }, TestWaits::SlowMs);
        settings.setApiKey(QString());
    }

    void onlyPaperIdsAreHandedOver()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("toc"), QStringLiteral("../../etc/passwd"),
                           QStringLiteral("a")),
            entry(QStringLiteral("2"), QStringLiteral("toc"), kPaperA.toUpper(), QStringLiteral("b")),
            entry(QStringLiteral("3"), QStringLiteral("library_analysis"), QString(), QStringLiteral("c")),
            entry(QStringLiteral("4"), QStringLiteral("toc"), kPaperB, QStringLiteral("d")) });
        auto manager = makeManager();
        QStringList handed;
        manager->setPreparePaperHook([&](const QString &paperId) { handed << paperId; });
        manager->retryPending();
        QTRY_COMPARE_WITH_TIMEOUT(handed, QStringList { kPaperB }, TestWaits::SlowMs);
        manager->retryPending();
        QTest::qWait(20);
        QCOMPARE(handed, QStringList { kPaperB });
        QCOMPARE(manager->pendingCount(), 4);
    }

    void discardEmptiesListAndFile()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("a")) });
        auto manager = makeManager();
        QSignalSpy pendingChanged(manager.get(), &TaskManager::pendingChanged);
        manager->discardPending();
        QCOMPARE(manager->pendingCount(), 0);
        QCOMPARE(pendingChanged.count(), 1);
        manager->flushPending(); // written on the writer's thread
        QVERIFY(!QFile::exists(TaskStore::filePath()));
        QCOMPARE(manager->interruptAll(), 0);
        QVERIFY(!QFile::exists(TaskStore::filePath()));
    }

    // Throwing the list away from inside a resumer (the user pressed Discard
    // while work was being picked up) ends the pass: no later entry is offered.
    void discardDuringResumeEndsThePass()
    {
        writeEntries({ entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("first")),
            entry(QStringLiteral("2"), QStringLiteral("toc"), kPaperA, QStringLiteral("second")),
            entry(QStringLiteral("3"), QStringLiteral("vision"), kPaperB, QStringLiteral("third")) });
        auto manager = makeManager();
        QStringList offered;
        const auto resumer = [&](const QJsonObject &resume) {
            offered << resume.value(QStringLiteral("work")).toString();
            manager->discardPending();
            return false;
        };
        manager->registerResumer(Kind::Toc, resumer);
        manager->registerResumer(Kind::Vision, resumer);
        manager->resumePending();
        QCOMPARE(offered, QStringList { QStringLiteral("first") });
        QCOMPARE(manager->pendingCount(), 0);
        manager->flushPending(); // written on the writer's thread
        QVERIFY(!QFile::exists(TaskStore::filePath()));
    }

    // The file is replaced, never rewritten in place: a reader holding the old
    // file (here a hard link to it) still sees complete old content.
    void writesReplaceTheFileAtomically()
    {
        const PendingTask first
            = PendingTask::fromJson(entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("old")));
        QVERIFY(TaskStore::save({ first }));
        const QString path = TaskStore::filePath();
        const QString snapshot = path + QStringLiteral(".snapshot");
        QFile::remove(snapshot);
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(snapshot).constData()), 0);
        QFile before(snapshot);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldBytes = before.readAll();
        before.close();

        const PendingTask second
            = PendingTask::fromJson(entry(QStringLiteral("2"), QStringLiteral("toc"), kPaperB, QStringLiteral("new")));
        QVERIFY(TaskStore::save({ first, second }));
        QCOMPARE(fileWorks(), (QStringList { QStringLiteral("old"), QStringLiteral("new") }));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), oldBytes);
        before.close();
        QFile::remove(snapshot);

        const QStringList leftovers = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
        QCOMPARE(leftovers, QStringList { QStringLiteral("pending.json") });

        const QJsonObject root = [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(file.readAll()).object();
        }();
        QCOMPARE(root.value(u"version").toInt(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(root.value(u"savedAt").toString())
                    .hasMatch());
    }

    void failedWriteKeepsMemoryAndWarns()
    {
        // A folder where the file should be: nothing can be written there.
        const QString path = TaskStore::filePath();
        QDir().mkpath(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TaskStore: cannot write .*pending")));
        const PendingTask task
            = PendingTask::fromJson(entry(QStringLiteral("1"), QStringLiteral("toc"), kPaperA, QStringLiteral("x")));
        QVERIFY(!TaskStore::save({ task }));
        QVERIFY(QFileInfo(path).isDir());
        QDir(path).removeRecursively();
    }

    // Closing the window asks whether the list of unfinished work reaches
    // the disk now: on a full disk it does not, the file keeps what it held
    // and the answer says why in words; once there is room, the same
    // question writes it.
    void writingNowSaysWhyTheListIsNotSaved()
    {
        const QString folder = QFileInfo(TaskStore::filePath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        SmallDisk disk(folder, 64 * 1024);
        if (!disk.isActive())
            QSKIP(qPrintable(QStringLiteral("no small disk can be mounted here: ") + disk.problem()));
        // Its writer's thread is started after the disk, and so sees it.
        auto manager = makeManager();
        const QString id = submitResumableRun(*manager);
        QCOMPARE(manager->writePendingNow(), QString());
        const QByteArray saved = [] {
            QFile file(TaskStore::filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QCOMPARE(fileEntries().first().toObject().value(u"done").toInt(), 2);

        QVERIFY(disk.fill());
        manager->setProgress(id, 5, 10);
        QCOMPARE(manager->writePendingNow(), QStringLiteral("the disk is full"));
        QFile file(TaskStore::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        file.close();

        disk.makeRoom();
        QCOMPARE(manager->writePendingNow(), QString());
        QCOMPARE(fileEntries().first().toObject().value(u"done").toInt(), 5);
        manager->finish(id, true);
        manager->flushPending();
    }

    void entriesWithoutResumeObjectAreNotWritten()
    {
        PendingTask bare;
        bare.id = QStringLiteral("1");
        PendingTask full
            = PendingTask::fromJson(entry(QStringLiteral("2"), QStringLiteral("toc"), kPaperA, QStringLiteral("x")));
        QVERIFY(TaskStore::save({ bare, full }));
        QCOMPARE(fileWorks(), QStringList { QStringLiteral("x") });
    }
};

// The child of survivesKillNine: submits work and runs until it is killed.
int runChild(int argc, char **argv)
{
    // Same program, same isolated folders as the test that started it.
    QCoreApplication app(argc, argv);
    Settings settings;
    TaskManager manager(&settings);
    for (int i = 1; i <= 2; ++i) {
        TaskSpec spec;
        spec.kind = Kind::BatchInterpret;
        spec.exclusiveKey = QStringLiteral("batch_interpret|%1").arg(i);
        spec.title = QStringLiteral("Interpret %1").arg(i);
        spec.steps = 8;
        spec.resume = QJsonObject { { QStringLiteral("work"), QStringLiteral("interpret %1").arg(i) } };
        const QString id = manager.submit(
            spec, [] {}, [] {});
        if (i == 1)
            manager.setProgress(id, 3, 8);
    }
    fputs("submitted\n", stdout);
    fflush(stdout);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildSwitch) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    TestPendingTasks test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_pendingtasks.moc"
