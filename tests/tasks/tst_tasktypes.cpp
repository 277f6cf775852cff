/*
 * Checks the plain task types on their own, without a manager: the keys and labels of kinds and
 * states, the defaults of a spec, how its exclusive key is formed, and the JSON form of a pending
 * task. Enum values travel through the data tables as int, so that numbers outside the enum can be
 * cast in and their fallbacks compared too.
 */
#include "tasks/tasktypes.h"

#include <QTest>

using Tasks::Kind;
using Tasks::State;

class TestTaskTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the number of each kind together with its key and label, so reordering the enum fails
    // here. Values outside 0 to 8 share the key and label of Other.
    void kinds_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("translate") << 0 << "translate"
                                   << "Translation";
        QTest::newRow("segment") << 1 << "segment"
                                 << "Paragraph segmentation";
        QTest::newRow("toc") << 2 << "toc"
                             << "Table of contents";
        QTest::newRow("vision") << 3 << "vision"
                                << "Page reading";
        QTest::newRow("quick") << 4 << "quick_interpret"
                               << "Quick interpretation";
        QTest::newRow("deep") << 5 << "deep_interpret"
                              << "Deep reading";
        QTest::newRow("batch") << 6 << "batch_interpret"
                               << "Batch interpretation";
        QTest::newRow("library") << 7 << "library_analysis"
                                 << "Library analysis";
        QTest::newRow("other") << 8 << "other"
                               << "Task";
        QTest::newRow("out of range") << 42 << "other"
                                      << "Task";
        QTest::newRow("negative") << -1 << "other"
                                  << "Task";
    }
    void kinds()
    {
        QFETCH(int, value);
        QFETCH(QString, key);
        QFETCH(QString, label);
        const auto kind = static_cast<Kind>(value);
        QCOMPARE(Tasks::kindKey(kind), key);
        QCOMPARE(Tasks::kindLabel(kind), label);
        // The way back from the key holds only for real kinds: 42 yields "other", which reads back
        // as 8 and not as 42.
        if (value >= 0 && value <= 8)
            QCOMPARE(Tasks::kindFromKey(key), kind);
    }

    // Keys match exactly. Case, surrounding spaces or a trailing separator make a key unknown, and
    // it then falls back to Other.
    void unknownKeysAreOther_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("capitalised") << "Translate";
        QTest::newRow("leading space") << " translate";
        QTest::newRow("empty") << "";
        QTest::newRow("with separator") << "translate|";
    }
    void unknownKeysAreOther()
    {
        QFETCH(QString, key);
        QCOMPARE(Tasks::kindFromKey(key), Kind::Other);
    }

    void states_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("finished");
        QTest::newRow("queued") << 0 << "Waiting" << true << false;
        QTest::newRow("running") << 1 << "Running" << true << false;
        QTest::newRow("succeeded") << 2 << "Done" << false << true;
        QTest::newRow("failed") << 3 << "Failed" << false << true;
        QTest::newRow("canceled") << 4 << "Canceled" << false << true;
        // Interrupted is neither active nor finished, so code must not treat one as the opposite
        // of the other. An unknown number such as 9 is read as Interrupted as well.
        QTest::newRow("interrupted") << 5 << "Interrupted" << false << false;
        QTest::newRow("out of range") << 9 << "Interrupted" << false << false;
    }
    void states()
    {
        QFETCH(int, value);
        QFETCH(QString, label);
        QFETCH(bool, active);
        QFETCH(bool, finished);
        const auto state = static_cast<State>(value);
        QCOMPARE(Tasks::stateLabel(state), label);
        QCOMPARE(Tasks::isActive(state), active);
        QCOMPARE(Tasks::isFinished(state), finished);
    }

    void defaultSpec()
    {
        const TaskSpec spec;
        QCOMPARE(spec.kind, Kind::Other);
        QCOMPARE(spec.group, QStringLiteral("llm"));
        QCOMPARE(spec.steps, 0);
        QVERIFY(spec.title.isEmpty() && spec.paperId.isEmpty() && spec.paperTitle.isEmpty() && spec.projectId.isEmpty()
            && spec.exclusiveKey.isEmpty());
        QVERIFY(spec.resume.isEmpty());
        // The separator is written even without a paper, so all default specs share this key.
        QCOMPARE(spec.effectiveExclusiveKey(), QStringLiteral("other|"));
    }

    void exclusiveKeys()
    {
        TaskSpec spec;
        spec.kind = Kind::Segment;
        spec.paperId = QStringLiteral("abc");
        QCOMPARE(spec.effectiveExclusiveKey(), QStringLiteral("segment|abc"));
        spec.exclusiveKey = QStringLiteral("segment|abc#2");
        QCOMPARE(spec.effectiveExclusiveKey(), QStringLiteral("segment|abc#2"));
        // The default key is still derived from kind and paper after an explicit key has been set;
        // only the effective key follows the override.
        QCOMPARE(spec.defaultExclusiveKey(), QStringLiteral("segment|abc"));
    }

    // Gives nearly every field a value unlike its default, so that a field lost on the way out or
    // back shows up as a mismatch.
    void pendingTaskJsonRoundTrip()
    {
        PendingTask task;
        task.id = QStringLiteral("5f0c7a1e-0000-4000-8000-000000000001");
        task.spec.kind = Kind::DeepInterpret;
        task.spec.title = QStringLiteral("Read closely");
        task.spec.paperId = QString(64, u'b');
        task.spec.paperTitle = QStringLiteral("On Things");
        task.spec.projectId = QStringLiteral("p1");
        task.spec.group = QStringLiteral("vision");
        task.spec.steps = 12;
        task.spec.resume = QJsonObject { { QStringLiteral("page"), 3 } };
        task.done = 4;
        const QJsonObject json = task.toJson();
        // The id, the done count and nine spec fields. The exclusive key is written although it is
        // empty here, and a new field means raising this number.
        QCOMPARE(json.size(), 11);
        // The kind is stored by its text key and not by its enum number.
        QCOMPARE(json.value(u"kind").toString(), QStringLiteral("deep_interpret"));
        const PendingTask back = PendingTask::fromJson(json);
        QCOMPARE(back.id, task.id);
        QCOMPARE(back.spec.kind, task.spec.kind);
        QCOMPARE(back.spec.title, task.spec.title);
        QCOMPARE(back.spec.paperId, task.spec.paperId);
        QCOMPARE(back.spec.paperTitle, task.spec.paperTitle);
        QCOMPARE(back.spec.projectId, task.spec.projectId);
        QCOMPARE(back.spec.exclusiveKey, task.spec.exclusiveKey);
        QCOMPARE(back.spec.group, task.spec.group);
        QCOMPARE(back.spec.steps, 12);
        QCOMPARE(back.done, 4);
        QCOMPARE(back.spec.resume, task.spec.resume);
    }

    void pendingTaskJsonDefaults()
    {
        // Fields that are missing or of the wrong type fall back to defaults and do not make the
        // read fail. The unknown kind becomes Other and the empty group becomes "llm". The string
        // "12" is not parsed as a number, and 2.5 is not a whole one, so both counts end up as 0.
        const PendingTask task = PendingTask::fromJson(QJsonObject {
            { QStringLiteral("kind"), QStringLiteral("sing") },
            { QStringLiteral("group"), QString() },
            { QStringLiteral("steps"), QStringLiteral("12") },
            { QStringLiteral("done"), 2.5 },
        });
        QCOMPARE(task.spec.kind, Kind::Other);
        QCOMPARE(task.spec.group, QStringLiteral("llm"));
        QCOMPARE(task.spec.steps, 0);
        QCOMPARE(task.done, 0);
        QVERIFY(task.id.isEmpty());
        QVERIFY(task.spec.resume.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTaskTypes)
#include "tst_tasktypes.moc"
