// Speed of the local library store: 10,000 objects written as local changes
// in one transaction, and opening a store that holds 10,000 items (the open
// with its migration, then reading every item of the project as the paper
// list does).
//
//   bench_librarydb [rounds]

#include "benchprobes.h"
#include "library/librarydb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Items = 10000;

QJsonObject item(int i)
{
    return QJsonObject {
        { QStringLiteral("title"), QStringLiteral("A study of attention in long documents, part %1").arg(i) },
        { QStringLiteral("creators"), QJsonArray { QStringLiteral("Ada Lovelace"), QStringLiteral("Alan Turing") } },
        { QStringLiteral("year"), QStringLiteral("2024") },
        { QStringLiteral("publication"), QStringLiteral("Journal of Reading Machines") },
        { QStringLiteral("paperId"), QString(64, QLatin1Char('a' + i % 6)) },
        { QStringLiteral("doi"), QStringLiteral("10.1234/jrm.%1").arg(i) },
        { QStringLiteral("localPath"), QStringLiteral("/home/reader/papers/paper-%1.pdf").arg(i) },
    };
}

// CPU time of the process: the figures hold on a busy machine too.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<double> upsertMs, openMs, openReadMs, upsertCpu, openCpu, openReadCpu;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library/library.db"));
        const QString project = QStringLiteral("bench-project");
        {
            LibraryDb db(path, nullptr);
            QList<QString> ids;
            QList<QJsonObject> items;
            for (int i = 0; i < Items; ++i) {
                ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
                items.append(item(i));
            }
            const double cpu = cpuMs();
            QElapsedTimer clock;
            clock.start();
            QSqlDatabase connection = QSqlDatabase::database(db.connectionName());
            connection.transaction();
            for (int i = 0; i < Items; ++i)
                db.localUpsert(project, ids[i], QStringLiteral("item"), items[i], false, QStringLiteral("u1"));
            connection.commit();
            upsertMs.append(clock.nsecsElapsed() / 1e6);
            upsertCpu.append(cpuMs() - cpu);
        }
        {
            const double cpu = cpuMs();
            QElapsedTimer clock;
            clock.start();
            LibraryDb db(path, nullptr);
            openMs.append(clock.nsecsElapsed() / 1e6);
            openCpu.append(cpuMs() - cpu);
            const int n = db.objectsOfType(project, QStringLiteral("item"), false).size();
            openReadMs.append(clock.nsecsElapsed() / 1e6);
            openReadCpu.append(cpuMs() - cpu);
            if (n != Items) {
                std::fprintf(stderr, "read %d items, expected %d\n", n, Items);
                return 1;
            }
        }
    }
    std::printf("medians of %d rounds, wall clock (CPU time of the process)\n", rounds);
    std::printf("10000 upserts in one transaction: %.1f ms (%.1f ms)\n", median(upsertMs), median(upsertCpu));
    std::printf("open with 10000 items: %.1f ms (%.1f ms)\n", median(openMs), median(openCpu));
    std::printf("open and read every item: %.1f ms (%.1f ms)\n", median(openReadMs), median(openReadCpu));
    return 0;
}
