// Speed of an edit of many papers at once (tagging 500 or 2,000 papers of a
// project in one change) while "Edits not saved" lists no entry, and while it
// lists 100 entries of the project's other papers: the edit's whole cost on
// the window's thread, the list's own work after it included.
//
//   bench_setaside [rounds]

#include "benchprobes.h"
#include "library/conflictmerge.h"
#include "library/librarydb.h"
#include "library/setasideedits.h"
#include "library/syncengine.h"
#include "libraryfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Listed = 100;

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Figures
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Tags `edited` papers of a project of edited + Listed papers, `rounds`
// times, with `listed` entries under "Edits not saved"; medians.
std::optional<Figures> tagPapers(int edited, int listed, int rounds)
{
    LibraryFixture f;
    QStringList ids;
    f.db->beginBatch();
    for (int i = 0; i < edited + Listed; ++i) {
        ids << QStringLiteral("item-%1").arg(i);
        f.db->localUpsert(QStringLiteral("p1"), ids.last(), QStringLiteral("item"),
            QJsonObject { { QStringLiteral("title"), QStringLiteral("A study of attention, part %1").arg(i) },
                { QStringLiteral("paperId"), QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')) } },
            false, QStringLiteral("u1"));
    }
    f.db->commitBatch();
    Q_EMIT f.sync->projectSynced(QStringLiteral("p1"));
    if (!QTest::qWaitFor([&] { return f.model->rowCount() == edited + Listed; }, 60000)) {
        std::fprintf(stderr, "the paper list did not show the project\n");
        return std::nullopt;
    }
    for (const QString &id : ids.mid(edited, listed)) {
        SyncObject copy;
        f.db->getObject(QStringLiteral("p1"), id, copy);
        copy.data.insert(QStringLiteral("title"), QStringLiteral("Kept aside"));
        f.db->keepAside(copy, ConflictMerge::LostHere, LostTo { QJsonObject() });
    }
    f.sync->setAside()->reload();
    if (f.sync->setAside()->count() != listed) {
        std::fprintf(stderr, "%d entries listed, expected %d\n", f.sync->setAside()->count(), listed);
        return std::nullopt;
    }
    const QStringList tagged = ids.mid(0, edited);
    QList<double> wall;
    QList<double> cpu;
    // Round 0 warms the store's statements and caches up, and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const QVariantMap fields { { QStringLiteral("tags"), QStringList { QStringLiteral("round %1").arg(round) } } };
        const double cpuBefore = cpuMs();
        QElapsedTimer clock;
        clock.start();
        const int written = f.model->updateItems(tagged, fields);
        QCoreApplication::sendPostedEvents();
        if (round > 0) {
            wall.append(clock.nsecsElapsed() / 1e6);
            cpu.append(cpuMs() - cpuBefore);
        }
        if (written != edited) {
            std::fprintf(stderr, "tagged %d papers, expected %d\n", written, edited);
            return std::nullopt;
        }
        // The list's own read of the edited rows, between two edits.
        QTest::qWait(50);
    }
    return Figures { median(wall), median(cpu) };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("tagging papers in one change, medians of %d rounds: wall clock (CPU time of the process)\n", rounds);
    for (const int edited : { 500, 2000 }) {
        const std::optional<Figures> none = tagPapers(edited, 0, rounds);
        const std::optional<Figures> some = tagPapers(edited, Listed, rounds);
        if (!none || !some)
            return 1;
        std::printf("%5d papers, no entry listed:   %8.1f ms (%8.1f ms)\n", edited, none->wallMs, none->cpuMs);
        std::printf("%5d papers, %d entries listed: %8.1f ms (%8.1f ms), %.2fx\n", edited, Listed, some->wallMs,
            some->cpuMs, some->cpuMs / none->cpuMs);
    }
    return 0;
}
